#!/bin/sh
# The Windows build, checked under Wine: cross-builds build-windows/ and its
# zip with mingw-w64, builds the Linux service and simulator in build/ to
# hold it to, then in one fresh Wine prefix runs the unit tests
# (meter-unit-tests.exe) and meter-service.exe against the simulator on
# 127.0.0.1, and in another the service from the zip under Wine's service
# manager.
# Ends with a line "N passed, M failed"; exits non-zero on any failure.
set -u
cd "$(dirname "$0")/.."
root=$(pwd)

passed=0
failed=0
failures=""
fail() {
    failed=$((failed + 1))
    failures="$failures $1"
}
finish() {
    echo
    [ -n "$failures" ] && echo "failed in:$failures"
    echo "windows: $passed passed, $failed failed"
    [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
    exit $?
}
elapsed() {
    echo "-- $1: $(($(date +%s) - $2)) s"
}

if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null ||
    [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
    scripts/install-deps.sh || { fail install; finish; }
fi
python=/usr/bin/python3
[ -x "$python" ] || python=python3

began=$(date +%s)
if ! { cmake --preset default >/dev/null &&
    cmake --build --preset default --target meter-service quorvane-sim meter-check; }; then
    fail "linux-build"
    finish
fi
if ! { cmake --preset windows >/dev/null && cmake --build --preset windows --target all package; }; then
    fail "windows-build"
    finish
fi
elapsed "builds" "$began"

# Wine headless in a prefix of its own, removed afterwards. Without
# winedbg, a crash ends the program with an error status instead of a
# debugger waiting for input.
WINEPREFIX=$(mktemp -d /tmp/meter-wine.XXXXXX)
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
cleanup() {
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

began=$(date +%s)
wine wineboot.exe --init >/dev/null 2>&1 || { fail "wine-prefix"; finish; }
elapsed "new Wine prefix" "$began"

began=$(date +%s)
log=$(mktemp)
wine build-windows/tests/meter-unit-tests.exe >"$log" 2>&1
status=$?
ok=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' "$log" | tail -1)
bad=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\{0,1\}, listed below:.*/\1/p' "$log" | tail -1)
grep -E '^\[  (FAILED|PASSED)  \]|Failure' "$log"
if [ -z "$ok" ] && [ -z "$bad" ]; then
    cat "$log"
    fail "unit-tests"
else
    passed=$((passed + ${ok:-0}))
    failed=$((failed + ${bad:-0}))
    if [ "${bad:-0}" -ne 0 ]; then
        failures="$failures unit-tests"
    elif [ "$status" -ne 0 ]; then
        fail "unit-tests(exit-status-$status)"
    fi
fi
rm -f "$log"
elapsed "unit tests under Wine" "$began"

# Runs a Python test file of tests/windows; it ends with a line
# "WHAT: N passed, M failed", whose counts are added to the totals.
python_test() { # FILE WHAT NAME
    began=$(date +%s)
    log=$(mktemp)
    (cd tests/windows && METER_BUILD_DIR="$root/build" METER_WINDOWS_DIR="$root/build-windows" \
        PYTHONDONTWRITEBYTECODE=1 "$python" "$1") 2>&1 | tee "$log"
    counts=$(sed -n "s/^$2: \\([0-9]*\\) passed, \\([0-9]*\\) failed\$/\\1 \\2/p" "$log")
    rm -f "$log"
    if [ -z "$counts" ]; then
        fail "$3"
    else
        set -- $counts "$3"
        passed=$((passed + $1))
        failed=$((failed + $2))
        [ "$2" -ne 0 ] && failures="$failures $3"
    fi
    elapsed "$3" "$began"
}

python_test test_under_wine.py "service under wine" service-under-wine
# The service under Wine's own service manager, in a prefix of its own.
python_test test_service_under_wine.py "service manager under wine" service-manager-under-wine

finish
