#!/usr/bin/env bash
# Times a clean CI run: clones COMMIT (HEAD by default) into a temporary folder, gives it an empty
# compiler cache, pins it to the cores in KORVATH_TIMING_CORES (0,1 by default), runs .ci/run with
# CI=true and prints the machine and the wall time of each stage.
#   ci-timing.sh [COMMIT]
# KORVATH_TIMING_PATCH names a patch applied to the clone first (to time sources not committed yet).
# The run's log stays in the temporary folder; KORVATH_TIMING_KEEP=1 keeps the clone and its builds.
# Debian packages that are already installed are not installed again, so their download and
# installation are not part of the figures.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
commit="$(git -C "$root" rev-parse --verify "${1:-HEAD}^{commit}")"
cores="${KORVATH_TIMING_CORES:-0,1}"

work="$(mktemp -d "${TMPDIR:-/tmp}/korvath-ci-timing.XXXXXX")"
git clone --quiet --no-checkout "$root" "$work/src"
git -C "$work/src" checkout --quiet --detach "$commit"
[ -z "${KORVATH_TIMING_PATCH:-}" ] || git -C "$work/src" apply --whitespace=nowarn "$(realpath "$KORVATH_TIMING_PATCH")"

remove_clone() {
  [ -n "${KORVATH_TIMING_KEEP:-}" ] || rm -rf "$work/src" "$work/ccache"
}

# Sourced after the clone so that the table covers the run alone.
source "$root/scripts/common.sh"
korvath_at_exit remove_clone

echo "Commit:   $(git -C "$work/src" log -1 --format='%h %s' | cut -c1-100)"
[ -z "${KORVATH_TIMING_PATCH:-}" ] || echo "Patch:    $KORVATH_TIMING_PATCH ($(git -C "$work/src" status --short --untracked-files=all | wc -l) files)"
echo "Machine:  $(lscpu | sed -n 's/^Model name: *//p'), $(nproc --all) cores, $(free -g | awk '/^Mem:/ {print $2}') GB;" \
     "run pinned to cores $cores ($(taskset -c "$cores" nproc) of them)"
echo "System:   $(. /etc/os-release && echo "$PRETTY_NAME"), $(gcc -dumpfullversion 2>/dev/null | sed 's/^/GCC /')"
echo "Load:     $(cut -d' ' -f1-3 /proc/loadavg) at the start"
echo "Log:      $work/ci.log"

# Nothing of this shell's build settings may leak into the run.
unset_vars=()
for v in $(compgen -e | grep -E '^(KORVATH_|CCACHE_)' | grep -v '^KORVATH_STAGE_LOG$' || true); do
  unset_vars+=(-u "$v")
done
# The whole output goes to the log; the stages' own lines are shown as they pass.
set +e
taskset -c "$cores" env ${unset_vars[@]+"${unset_vars[@]}"} CI=true CCACHE_DIR="$work/ccache" \
  bash "$work/src/.ci/run" 2>&1 | tee "$work/ci.log" | grep --line-buffered '^== '
rc="${PIPESTATUS[0]}"
set -e

echo "Load:     $(cut -d' ' -f1-3 /proc/loadavg) at the end"
if [ "$rc" -eq 0 ]; then echo "Result:   passed"; else echo "Result:   FAILED (status $rc), see $work/ci.log"; fi
exit "$rc"
