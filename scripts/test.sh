#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite through CTest, under a private X display.
# In CI (CI=true), or with KORVATH_SANITIZERS=1, the unit tests also run under ASan+UBSan and TSan,
# and the saved-state and learned-data fuzzers run for a bounded time. Prints the wall time of each
# stage at the end.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/common.sh"

stage_begin "Set-up: Debian packages"
"$root/scripts/setup.sh"
stage_begin "Build: main (gcc, RelWithDebInfo)"
"$root/scripts/build.sh"
build="${KORVATH_BUILD_DIR:-$root/build}"

# JUCE's message manager and the standalone need an X server; tests get one of their own,
# on a display number the server picks itself.
stage_begin "Tests: CTest"
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
stop_display() { kill "$xvfb_pid" 2>/dev/null || true; rm -f "$display_file"; }
korvath_at_exit stop_display
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$display_file")"

(cd "$build" && ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@")
stage_end

if [ "${CI:-}" = "true" ] || [ "${KORVATH_SANITIZERS:-0}" = "1" ]; then
    "$root/scripts/sanitize.sh"
fi

# The Windows deliverables, cross-built with mingw-w64 and tested under wine: always in CI, and
# wherever the cross toolchain and wine are installed (KORVATH_SKIP_WINDOWS=1 leaves them out).
if [ -z "${KORVATH_SKIP_WINDOWS:-}" ] && { [ "${CI:-}" = "true" ] \
    || { command -v x86_64-w64-mingw32-g++-posix && [ -x /usr/lib/wine/wine64 ]; } >/dev/null; }; then
    "$root/scripts/windows.sh"
fi
