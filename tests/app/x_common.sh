# Shared by the shell's X scripts, sourced after `set -uo pipefail`: a scratch
# folder with fresh per-user folders (removed at the end), the processes
# started (their ids in `pids`) killed in reverse order when the script
# ends, and two helpers.
# Without a scratch folder every path below would name the root.
scratch=$(mktemp -d) && [ -n "$scratch" ] || { echo "x check: no scratch folder can be made" >&2; exit 1; }
export XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/config" QT_QPA_PLATFORM=xcb
export QT_ENABLE_HIGHDPI_SCALING=0
mkdir -m 700 "$XDG_RUNTIME_DIR"
pids=()
stop_all() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -KILL "${pids[i]}" 2>/dev/null
    wait "${pids[i]}" 2>/dev/null
  done
  rm -rf "$scratch"
}
trap stop_all EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
# Runs the command every 0.1 s until it succeeds, at most TRIES times (300).
wait_for() {
  local tries=${TRIES:-300}
  until "$@"; do
    tries=$((tries - 1))
    [ $tries -gt 0 ] || return 1
    sleep 0.1
  done
}
