#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite through CTest, under a private X display.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build="${KORVATH_BUILD_DIR:-$root/build}"

# JUCE's message manager and the standalone need an X server; tests get one of their own.
display_num=$(( 90 + RANDOM % 400 ))
Xvfb ":$display_num" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
export DISPLAY=":$display_num"
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display_num" ] && break; sleep 0.1; done

cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
