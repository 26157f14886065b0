#!/usr/bin/env bash
# Builds the unit tests with AddressSanitizer plus UndefinedBehaviorSanitizer, and with
# ThreadSanitizer, and runs them. Expects an X display in DISPLAY (scripts/test.sh provides one).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

run_sanitized() {
    local kind="$1" dir="$2"
    KORVATH_BUILD_DIR="$dir" KORVATH_BUILD_TYPE=RelWithDebInfo \
        KORVATH_CMAKE_ARGS="-DKORVATH_SANITIZE=$kind -DKORVATH_BUILD_BENCH=OFF" \
        "$root/scripts/build.sh" korvath_tests
    echo "== korvath_tests under the $kind sanitizer"
    if [ "$kind" = thread ]; then
        # gcc 12's ThreadSanitizer cannot map its shadow memory under full address-space randomisation.
        setarch "$(uname -m)" -R "$dir/tests/korvath_tests" --gtest_brief=1
    else
        "$dir/tests/korvath_tests" --gtest_brief=1
    fi
}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/support/tsan.supp"

run_sanitized address "${KORVATH_ASAN_BUILD_DIR:-$root/build-asan}"
run_sanitized thread "${KORVATH_TSAN_BUILD_DIR:-$root/build-tsan}"
