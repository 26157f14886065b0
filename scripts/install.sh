#!/usr/bin/env bash
# Builds the deliverables in Release (no debug information in the binaries) and installs them
# where Linux hosts look for them:
#   a user:  ~/.vst3/Korvath.vst3, ~/.clap/Korvath.clap, ~/.local/bin/Korvath
#   root:    /usr/local/lib/vst3/Korvath.vst3, /usr/lib/clap/Korvath.clap, /usr/local/bin/Korvath
# KORVATH_VST3_DIR, KORVATH_CLAP_DIR and KORVATH_BIN_DIR choose other folders.
# KORVATH_INSTALL_SKIP_BUILD=1 installs an existing build ($KORVATH_BUILD_DIR) as it is.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVATH_BUILD_DIR:-$root/build-release}"

if [ "${KORVATH_INSTALL_SKIP_BUILD:-0}" != "1" ]; then
    "$root/scripts/setup.sh"
    KORVATH_BUILD_DIR="$build" KORVATH_BUILD_TYPE=Release \
        KORVATH_CMAKE_ARGS="-DKORVATH_BUILD_TESTS=OFF -DKORVATH_BUILD_BENCH=OFF ${KORVATH_CMAKE_ARGS:-}" \
        "$root/scripts/build.sh" Korvath_VST3 Korvath_CLAP Korvath_Standalone
fi

if [ "$(id -u)" -eq 0 ]; then
    vst3_dir="${KORVATH_VST3_DIR:-/usr/local/lib/vst3}"
    clap_dir="${KORVATH_CLAP_DIR:-/usr/lib/clap}"
    bin_dir="${KORVATH_BIN_DIR:-/usr/local/bin}"
else
    vst3_dir="${KORVATH_VST3_DIR:-$HOME/.vst3}"
    clap_dir="${KORVATH_CLAP_DIR:-$HOME/.clap}"
    bin_dir="${KORVATH_BIN_DIR:-$HOME/.local/bin}"
fi

# A bundle left from an earlier version must not keep files this one no longer ships.
rm -rf "$vst3_dir/Korvath.vst3"
cmake --install "$build" --strip --component vst3 --prefix "$vst3_dir"
cmake --install "$build" --strip --component clap --prefix "$clap_dir"
cmake --install "$build" --strip --component standalone --prefix "$bin_dir"

echo "Installed Korvath.vst3 in $vst3_dir, Korvath.clap in $clap_dir and Korvath in $bin_dir"
case ":$PATH:" in
    *":$bin_dir:"*) ;;
    *) echo "Note: $bin_dir is not on your PATH" ;;
esac
