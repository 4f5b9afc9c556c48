#!/bin/sh
# The Windows build, checked under Wine: cross-builds build-windows/ and its
# zip with mingw-w64, builds the Linux build in build/ to hold it to, then
# runs the Windows build's CTest tests in a fresh Wine prefix: the unit tests
# (meter-unit-tests.exe), meter-service.exe and the companions against the
# simulator on 127.0.0.1, and (in a prefix of its own) the service from the
# zip under Wine's service manager.
# Ends with a line "windows: N passed, M failed, K skipped"; exits non-zero
# on any failure.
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
    echo "windows: $passed passed, $failed failed, ${skipped:-0} skipped"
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
if ! { cmake --preset default >/dev/null && cmake --build --preset default; }; then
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

# The unit tests (meter-unit-tests.exe) and the Python tests of
# tests/windows, as the Windows build's CTest tests; the counts come from the
# JUnit file CTest writes (kept at $METER_WINDOWS_JUNIT when that is set).
began=$(date +%s)
junit=${METER_WINDOWS_JUNIT:-$(mktemp -u)}
ctest --preset windows --output-junit "$junit"
set -- $("$python" scripts/ctest_totals.py "$junit")
[ -z "${METER_WINDOWS_JUNIT:-}" ] && rm -f "$junit"
passed=$((passed + $1))
failed=$((failed + $2))
skipped=$3
[ "$2" -ne 0 ] && failures="$failures $4"
elapsed "tests under Wine" "$began"

finish
