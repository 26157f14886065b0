# Sourced by the build and test scripts: the parallelism that fits the cores this process may use,
# installing Debian packages, the wall time of each stage of a run, and exit hooks that do not
# overwrite each other.

# nproc counts the cores in this process's affinity mask (taskset, a container's cpuset), not the
# machine's.
korvath_jobs() {
  echo "${KORVATH_JOBS:-$(nproc)}"
}

# Ninja's load limit keeps several builds that may use every core from oversubscribing the machine.
# The load average counts the whole machine, so a build confined to some of its cores would be held
# back by work on the others; its affinity mask already bounds it, and it gets no load limit.
korvath_load_limit() {
  [ "$(nproc)" -lt "$(nproc --all)" ] || echo "-l $(( $(nproc) + 2 ))"
}

# Installs those of the named Debian packages that are missing.
korvath_install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "Installing: ${missing[*]}"
  korvath_apt_get update -q
  korvath_apt_get install -y -q --no-install-recommends "${missing[@]}"
}

# apt-get, as root, waiting for another apt or dpkg run to release its locks: dpkg's lock is waited
# for by apt itself, the package lists' lock (apt-get update) by trying again.
korvath_apt_get() {
  local sudo_cmd=() try
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  for try in 1 2 3 4 5; do
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@" && return 0
    echo "apt-get $1 failed (attempt $try); trying again in 30 s"
    sleep 30
  done
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"
}

# Runs FUNCTION 0 to FUNCTION N-1 side by side, N being the cores this process may use; prints the
# output of each when it is over; fails if any failed.
korvath_side_by_side() {
  local function="$1" lanes i rc=0 logs pids=()
  lanes="$(korvath_jobs)"
  logs="$(mktemp -d)"
  for ((i = 0; i < lanes; i++)); do
    "$function" "$i" >"$logs/$i" 2>&1 &
    pids+=("$!")
  done
  for ((i = 0; i < lanes; i++)); do
    wait "${pids[$i]}" || rc=1
    echo "-- $function $((i + 1)) of $lanes"
    cat "$logs/$i"
  done
  rm -rf "$logs"
  return "$rc"
}

# Runs a GoogleTest program split into one shard for each core this process may use.
korvath_run_gtest_sharded() {
  local command=("$@")
  gtest_shard() {
    GTEST_TOTAL_SHARDS="$(korvath_jobs)" GTEST_SHARD_INDEX="$1" "${command[@]}"
  }
  korvath_side_by_side gtest_shard
}

korvath_exit_hooks=()
korvath_at_exit() {
  korvath_exit_hooks+=("$1")
}

# The run's stage times go to KORVATH_STAGE_LOG, one line per stage (name, wall and CPU seconds,
# status). The outermost script creates it and prints the table when it exits, passed or failed.
korvath_stage_owner=""
if [ -z "${KORVATH_STAGE_LOG:-}" ]; then
  KORVATH_STAGE_LOG="$(mktemp)"
  export KORVATH_STAGE_LOG
  korvath_stage_owner=1
  korvath_run_start="${EPOCHREALTIME/./}"
fi
stage_name=""

# CPU time (user and system, in clock ticks) of this shell's finished children and of theirs.
korvath_children_cpu() {
  local fields
  fields="$(< "/proc/$$/stat")"
  fields="${fields##*) }"
  # shellcheck disable=SC2086
  set -- $fields
  echo $(( ${14} + ${15} ))
}

stage_begin() {
  [ -z "$stage_name" ] || stage_end
  stage_name="$1"
  stage_start="${EPOCHREALTIME/./}"
  stage_cpu_start="$(korvath_children_cpu)"
  echo "== $stage_name"
}

stage_end() {
  local status="${1:-passed}" wall cpu
  [ -n "$stage_name" ] || return 0
  wall=$(( (${EPOCHREALTIME/./} - stage_start + 500000) / 1000000 ))
  cpu=$(( ($(korvath_children_cpu) - stage_cpu_start + $(getconf CLK_TCK) / 2) / $(getconf CLK_TCK) ))
  printf '%s\t%d\t%d\t%s\n' "$stage_name" "$wall" "$cpu" "$status" >>"$KORVATH_STAGE_LOG"
  echo "== $stage_name: $(korvath_minutes "$wall") ($status)"
  stage_name=""
}

korvath_minutes() {
  printf '%d:%02d' $(( $1 / 60 )) $(( $1 % 60 ))
}

# The table of a run's stages, from a stage log and the run's total wall seconds.
stage_table() {
  local log="$1" total="$2" name wall cpu status
  echo "| Stage | Wall (m:s) | CPU (m:s) | |"
  echo "|---|---:|---:|---|"
  while IFS=$'\t' read -r name wall cpu status; do
    echo "| $name | $(korvath_minutes "$wall") | $(korvath_minutes "$cpu") | $status |"
  done <"$log"
  echo "| Total | $(korvath_minutes "$total") | | |"
}

korvath_on_exit() {
  local rc=$? hook
  if [ "$rc" -eq 0 ]; then stage_end; else stage_end failed; fi
  for hook in ${korvath_exit_hooks[@]+"${korvath_exit_hooks[@]}"}; do
    $hook || true
  done
  if [ -n "$korvath_stage_owner" ] && [ -s "$KORVATH_STAGE_LOG" ]; then
    echo
    stage_table "$KORVATH_STAGE_LOG" $(( (${EPOCHREALTIME/./} - korvath_run_start) / 1000000 ))
  fi
  [ -z "$korvath_stage_owner" ] || rm -f "$KORVATH_STAGE_LOG"
  exit "$rc"
}
trap korvath_on_exit EXIT
