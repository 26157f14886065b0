#!/usr/bin/env bash
# Configures and builds into build/ (or $KORVATH_BUILD_DIR). Extra arguments are build targets.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVATH_BUILD_DIR:-$root/build}"
build_type="${KORVATH_BUILD_TYPE:-RelWithDebInfo}"

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" ${KORVATH_CMAKE_ARGS:-}
jobs="${KORVATH_JOBS:-$(nproc)}"
targets=()
for t in "$@"; do targets+=(--target "$t"); done
# The load limit keeps several builds on one machine from starving each other of memory.
cmake --build "$build" --parallel "$jobs" ${targets[@]+"${targets[@]}"} -- -l "$(( $(nproc) + 2 ))"
