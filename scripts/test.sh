#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite through CTest, under a private X display.
# In CI (CI=true) the benchmarks print their figures (KORVATH_BENCH=1 does that locally), and, there
# or with KORVATH_SANITIZERS=1, the unit tests also run under ASan+UBSan and TSan, and the fuzzers
# run for a bounded time. Prints the wall time of each stage at the end.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/common.sh"

stage_begin "Set-up: Debian packages"
"$root/scripts/setup.sh"
stage_begin "Build: main (gcc, RelWithDebInfo)"
"$root/scripts/build.sh"
build="${KORVATH_BUILD_DIR:-$root/build}"

# JUCE's message manager and the standalone need an X server; tests get one of their own.
stage_begin "Tests: CTest"
source "$root/scripts/display.sh"
start_display

(cd "$build" && ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@")
stage_end

# The benchmarks' figures, printed for the record in CI (or with KORVATH_BENCH=1), never asserted.
if [ "${CI:-}" = "true" ] || [ "${KORVATH_BENCH:-0}" = "1" ]; then
    "$root/scripts/bench.sh"
fi

if [ "${CI:-}" = "true" ] || [ "${KORVATH_SANITIZERS:-0}" = "1" ]; then
    "$root/scripts/sanitize.sh"
fi

# The Windows deliverables, cross-built with mingw-w64 and tested under wine: always in CI, and
# wherever the cross toolchain and wine are installed (KORVATH_SKIP_WINDOWS=1 leaves them out).
if [ -z "${KORVATH_SKIP_WINDOWS:-}" ] && { [ "${CI:-}" = "true" ] \
    || { command -v x86_64-w64-mingw32-g++-posix && [ -x /usr/lib/wine/wine64 ]; } >/dev/null; }; then
    "$root/scripts/windows.sh"
fi
