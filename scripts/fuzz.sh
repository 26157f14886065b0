#!/usr/bin/env bash
# Builds the unit tests and the libFuzzer targets with clang, the engine instrumented under
# AddressSanitizer and UndefinedBehaviorSanitizer, in build-fuzz (or $KORVATH_FUZZ_BUILD_DIR); runs
# the unit tests, writes a seed corpus of real states, texts and measurement files and runs each fuzzer for KORVATH_FUZZ_SECONDS
# seconds (30 by default). Installs clang and its fuzzer runtime from Debian's packages when they are
# missing. Fails on the first finding; the input that caused it is left in the build folder under
# fuzz-artifacts/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVATH_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${KORVATH_FUZZ_SECONDS:-30}"
source "$root/scripts/common.sh"

korvath_install_missing clang libclang-rt-14-dev

fuzzers=(state envelopetext analysistext curvetext measurement editorstate)
targets=(korvath_tests korvath_fuzz_seeds)
for f in "${fuzzers[@]}"; do targets+=("korvath_fuzz_$f"); done

stage_begin "Build: AddressSanitizer, UBSan and fuzzers (clang)"
CC=clang CXX=clang++ KORVATH_BUILD_DIR="$build" KORVATH_BUILD_TYPE=RelWithDebInfo \
    KORVATH_CMAKE_ARGS="-DKORVATH_SANITIZE=address -DKORVATH_FUZZ=ON -DKORVATH_BUILD_BENCH=OFF" \
    "$root/scripts/build.sh" "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

stage_begin "Tests: unit tests under AddressSanitizer and UBSan"
korvath_run_gtest_sharded "$build/tests/korvath_tests" --gtest_brief=1

stage_begin "Fuzzers: ${#fuzzers[@]} targets, ${seconds} s each"
seeds="$build/fuzz-seeds"
rm -rf "$seeds"
"$build/tests/fuzz/korvath_fuzz_seeds" "$seeds"
mkdir -p "$build/fuzz-artifacts"

run_fuzzer() {
    local f="$1" seed_dir dict corpus
    case "$f" in
        state)        seed_dir="$seeds/state"; dict=(-dict="$root/tests/fuzz/state.dict") ;;
        envelopetext) seed_dir="$seeds/envelope"; dict=() ;;
        analysistext) seed_dir="$seeds/analysis"; dict=() ;;
        curvetext)    seed_dir="$seeds/curve"; dict=() ;;
        measurement)  seed_dir="$seeds/measurement"; dict=(-dict="$root/tests/fuzz/measurement.dict") ;;
        editorstate)  seed_dir="$seeds/editorstate"; dict=() ;;
    esac
    corpus="$build/fuzz-corpus/$f"
    mkdir -p "$corpus"
    echo "== fuzzing $f for ${seconds}s"
    "$build/tests/fuzz/korvath_fuzz_$f" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$f-" ${dict[@]+"${dict[@]}"} "$corpus" "$seed_dir"
}

# Each fuzzer runs on a core of its own for its whole time; the cores share the fuzzers out.
fuzz_lane() {
    local i
    for ((i = $1; i < ${#fuzzers[@]}; i += $(korvath_jobs))); do
        run_fuzzer "${fuzzers[$i]}" || return 1
    done
}
korvath_side_by_side fuzz_lane
