#!/usr/bin/env bash
# Runs the benchmarks of an existing build (build/bench, or $KORVATH_BUILD_DIR/bench) and prints their
# figures: times faster than real time for the engine, the share of one core for the editor. Nothing
# is asserted; a benchmark that crashes fails the run. With program names as arguments, only those run.
#
# editor_window_bench shows the editor in a real window while a performance plays in real time: at
# 100 % on a private 1920 x 1080 X display and at 200 % on a 3840 x 2160 one, each started here.
# editor_page_paint_bench paints the pages into images and needs no display.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/common.sh"
source "$root/scripts/display.sh"
stage_begin "Benchmarks"
bench="${KORVATH_BUILD_DIR:-$root/build}/bench"

window_bench() {
  local scale size
  for scale in 100 200; do
    size=1920x1080
    [ "$scale" = 200 ] && size=3840x2160
    KORVATH_DISPLAY_SIZE="$size" start_display
    "$bench/editor_window_bench" --scale "$scale" --x-server-pid "$xvfb_pid" 2> >(grep -v '^X error ignored' >&2)
    stop_display
  done
}

programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(render_bench stage_bench analysis_chain_bench analyze_capture_bench
  capture_service_bench note_statistics_bench editor_page_paint_bench editor_window_bench)

echo "== benchmarks on $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for program in "${programs[@]}"; do
  echo "== $program"
  if [ "$program" = editor_window_bench ]; then window_bench; else "$bench/$program"; fi
done
