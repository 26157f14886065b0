#!/usr/bin/env bash
# What the editor costs, in one command: sets up and builds the editor's benchmarks (into build/, or
# $KORVATH_BUILD_DIR) and runs them: editor_window_bench, the editor in a real window on private X
# displays at 100 % (1920 x 1080) and 200 % (3840 x 2160) while a performance plays in real time, and
# editor_page_paint_bench, where a page's time goes without a window. Measure on a quiet machine:
# the figures are shares of a core and rise with what else runs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" editor_window_bench editor_page_paint_bench
"$root/scripts/bench.sh" editor_window_bench editor_page_paint_bench
