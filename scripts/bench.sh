#!/usr/bin/env bash
# Runs every benchmark of an existing build (build/bench, or $KORVATH_BUILD_DIR/bench) and prints
# their figures: times faster than real time for the engine, the share of one core for the editor's
# pages. Nothing is asserted; a benchmark that crashes fails the run. The editor benchmark paints
# into images and needs no display.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/common.sh"
stage_begin "Benchmarks"
bench="${KORVATH_BUILD_DIR:-$root/build}/bench"

echo "== benchmarks on $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(nproc) cores"
for program in render_bench stage_bench analysis_chain_bench analyze_capture_bench capture_service_bench note_statistics_bench editor_bench; do
    echo "== $program"
    "$bench/$program"
done
