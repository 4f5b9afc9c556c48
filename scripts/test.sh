#!/bin/sh
# The whole test suite: installs what it needs, builds, and runs every test.
# Ends non-zero on any failure.
set -u
cd "$(dirname "$0")/.."

scripts/install-deps.sh || { echo "installing the test dependencies failed"; exit 1; }

passed=0
failed=0
skipped=0
failures=""

# Runs a command where nothing it sends can leave this machine: as root, in
# a network namespace of its own with only its loopback up. The tests talk to
# 127.0.0.1 alone, and a host name that only a resolver could answer then
# fails at once instead of reaching one.
isolated() {
    if [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
        unshare --net sh -c 'ip link set lo up && exec "$@"' isolated "$@"
    else
        "$@"
    fi
}

# Runs one test preset, with any further ctest arguments, and adds the
# outcomes CTest recorded in its JUnit file to the totals.
run_ctest() {
    label=$1
    preset=$2
    shift 2
    junit=$(mktemp)
    rm -f "$junit"
    isolated ctest --preset "$preset" --output-junit "$junit" "$@"
    set -- $(/usr/bin/python3 scripts/ctest_totals.py "$junit")
    rm -f "$junit"
    passed=$((passed + $1))
    failed=$((failed + $2))
    skipped=$((skipped + $3))
    [ "$2" -ne 0 ] && failures="$failures $label($4)"
}

# Counts one check that is not a ctest run.
count() {
    if [ "$1" -eq 0 ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        failures="$failures $2"
    fi
}

build() {
    cmake --preset "$1" >/dev/null && cmake --build --preset "$1"
}

# Prints how long the phase that just ended took.
phase_start=$(date +%s)
phase_done() {
    now=$(date +%s)
    echo "== $1: $((now - phase_start)) s"
    phase_start=$now
}

if build default; then
    run_ctest "tests" default
else
    count 1 build
fi
phase_done "build and tests"

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
# A finding aborts the process that made it, so its test fails. An address
# or leak report also lands in build-asan/sanitizer-logs, shown here and
# counted as a failure of its own; an undefined-behaviour report goes to the
# process's standard error. The asan test preset leaves out the long run: it
# measures the service's memory, which under the sanitizer is mostly the
# sanitizer's own. The fake clock of
# some tests is preloaded ahead of the sanitizer's runtime, which the link
# order check would refuse. It leaves out the benchmark's smoke run too: it
# only shows that the benchmark works, which the plain build has shown.
sanitizer_logs=$PWD/build-asan/sanitizer-logs
rm -rf "$sanitizer_logs"
if build asan && mkdir -p "$sanitizer_logs"; then
    export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:\
detect_stack_use_after_return=1:check_initialization_order=1:strict_string_checks=1:\
verify_asan_link_order=0:log_path=$sanitizer_logs/asan"
    export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
    run_ctest "sanitizers" asan
    unset ASAN_OPTIONS UBSAN_OPTIONS
    reports=$(find "$sanitizer_logs" -type f)
    if [ -n "$reports" ]; then
        for report in $reports; do
            echo "--- $report"
            cat "$report"
        done
        count 1 sanitizer-reports
    fi
else
    count 1 build-asan
fi
phase_done "sanitizers"

# Short fuzz runs: each target for 10 s from its seed corpus, with what they
# find kept in build-fuzz/out.
for target in site_list reply report_page log; do
    FUZZ_OUT=build-fuzz/out scripts/fuzz.sh 10 "$target"
    count $? "fuzz-$target"
done
phase_done "fuzzing"

# The Python tests, the benchmark and their helpers against the lint
# settings in .flake8: one check, its findings printed as they are found.
/usr/bin/python3 -m flake8 .
count $? python-lint
phase_done "python lint"

# The Windows build, cross-built and run under Wine against the Linux one;
# its counts come from the JUnit file of the Windows build's CTest run.
METER_WINDOWS_JUNIT=$(mktemp -u)
export METER_WINDOWS_JUNIT
isolated scripts/test-windows.sh
windows_status=$?
windows_failed=0
if [ -f "$METER_WINDOWS_JUNIT" ]; then
    set -- $(/usr/bin/python3 scripts/ctest_totals.py "$METER_WINDOWS_JUNIT")
    rm -f "$METER_WINDOWS_JUNIT"
    passed=$((passed + $1))
    windows_failed=$2
    failed=$((failed + $2))
    skipped=$((skipped + $3))
    [ "$2" -ne 0 ] && failures="$failures windows($4)"
fi
unset METER_WINDOWS_JUNIT
# A build or Wine set-up that failed before any test ran.
[ "$windows_status" -ne 0 ] && [ "$windows_failed" -eq 0 ] && count 1 windows
phase_done "windows"

# Every harness stops what it started, also when a test fails: a program of
# this checkout that still runs now is a failure of its own, and is ended.
left=""
for exe in /proc/[0-9]*/exe; do
    target=$(readlink "$exe" 2>/dev/null) || continue
    case $target in
    "$PWD"/build*)
        pid=${exe#/proc/}
        pid=${pid%/exe}
        left="$left $pid:${target#"$PWD"/}"
        kill -KILL "$pid" 2>/dev/null
        ;;
    esac
done
if [ -n "$left" ]; then
    echo "left running after the tests, now ended:$left"
    count 1 processes-left-running
fi

echo
[ -n "$failures" ] && echo "failed in:$failures"
echo "suite: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
