#!/usr/bin/env bash
# Pictures of the editor for README.md, from the real program: builds korvath_screenshots, which
# shows the processor's editor in a window on a private 1920 x 1080 X display and plays a synthesised
# bass performance through the processor in real time (the display has no sound card to drive the
# standalone with), then writes each tab at 100 % into docs/images/ (monitor.png, setup.png).
#   screenshots.sh [seconds of playing before the pictures, 40 by default]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVATH_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" korvath_screenshots

source "$root/scripts/display.sh"
start_display

"$build/tests/korvath_screenshots" "$root/docs/images" "${1:-40}" 2> >(grep -v '^X error ignored' >&2)
