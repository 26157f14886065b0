#!/usr/bin/env bash
# Runs the unit tests under AddressSanitizer plus UndefinedBehaviorSanitizer (one clang build that
# also runs the fuzzers, scripts/fuzz.sh) and under ThreadSanitizer (gcc). Expects an X display in
# DISPLAY (scripts/test.sh provides one).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/common.sh"

"$root/scripts/fuzz.sh"

tsan_build="${KORVATH_TSAN_BUILD_DIR:-$root/build-tsan}"
stage_begin "Build: ThreadSanitizer (gcc)"
KORVATH_BUILD_DIR="$tsan_build" KORVATH_BUILD_TYPE=RelWithDebInfo \
    KORVATH_CMAKE_ARGS="-DKORVATH_SANITIZE=thread -DKORVATH_BUILD_BENCH=OFF" \
    "$root/scripts/build.sh" korvath_tests

stage_begin "Tests: unit tests under ThreadSanitizer"
# gcc 12's ThreadSanitizer cannot map its shadow memory under full address-space randomisation.
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
    korvath_run_gtest_sharded setarch "$(uname -m)" -R "$tsan_build/tests/korvath_tests" --gtest_brief=1
