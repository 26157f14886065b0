#!/usr/bin/env bash
# Configures and builds into build/ (or $KORVATH_BUILD_DIR). Extra arguments are build targets.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVATH_BUILD_DIR:-$root/build}"
build_type="${KORVATH_BUILD_TYPE:-RelWithDebInfo}"
source "$root/scripts/common.sh"

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" ${KORVATH_CMAKE_ARGS:-}
targets=()
for t in "$@"; do targets+=(--target "$t"); done
# shellcheck disable=SC2046
cmake --build "$build" --parallel "$(korvath_jobs)" ${targets[@]+"${targets[@]}"} -- $(korvath_load_limit)
