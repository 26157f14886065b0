#!/usr/bin/env bash
# Sets up, builds and starts the standalone application.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" Korvath_Standalone
build="${KORVATH_BUILD_DIR:-$root/build}"
exec "$build/Korvath_artefacts/${KORVATH_BUILD_TYPE:-RelWithDebInfo}/Standalone/Korvath" "$@"
