#!/usr/bin/env bash
# What the clock costs while nobody touches it, against xclock on the same X
# server: CPU (% of one core), wake-ups a second and the X server's CPU while
# each runs alone on a private Xvfb with openbox and xcompmgr (tests/xdesk.sh
# --wm --composite, started by this script). The two take turns, the order
# swapped every round; each runs SETTLE seconds before a WINDOW of seconds is
# measured, and the medians over the rounds are printed, one figure a line,
# the ratio of the two CPU figures last.
#
#   bench/idle_x.sh PROGRAM [KEY=VALUE ...]
#     PROGRAM     the clock (best a Release build: build-rel/app/larkspur-clock)
#     KEY=VALUE   settings changed from tests/app/data/default_settings.config,
#                 for example sh_shand=no (no second hand) or dx=800 dy=800
#                 (an 800 px clock)
#   ROUNDS=5 SETTLE=10 WINDOW=60   (the defaults; ROUNDS=1 SETTLE=2 WINDOW=5
#                                   for a quick look)
#
# Both figures come from /proc: a process's CPU is the run time of its
# threads (/proc/PID/task/*/schedstat, first field), its wake-ups the growth
# of the number of times its threads were scheduled in (third field) a
# second; the X server's CPU is its own run time the same way. The pointer
# stays in the screen's bottom-right corner, off both. Not a test:
# ctest does not run it. Exits 2 on a usage error, 1 when something does not
# start.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
usage() {
  echo "usage: bench/idle_x.sh PROGRAM [KEY=VALUE ...]   (ROUNDS, SETTLE, WINDOW from the environment)" >&2
  exit 2
}
[ $# -ge 1 ] || usage
for v in ROUNDS SETTLE WINDOW; do
  [ -z "${!v:-}" ] || [[ ${!v} =~ ^[1-9][0-9]*$ ]] || {
    echo "idle_x.sh: $v must be a whole number of at least 1, not \"${!v}\"" >&2
    exit 2
  }
done
if [ ! -f "$1" ] || [ ! -x "$1" ]; then echo "idle_x.sh: no program at $1" >&2; exit 2; fi
for kv in "${@:2}"; do [[ $kv == ?*=* ]] || usage; done

# Once on a private desktop of its own.
if [ -z "${IDLE_X_DESK:-}" ]; then
  command -v xclock >/dev/null || { echo "idle_x.sh: xclock is missing (Debian: x11-apps)" >&2; exit 1; }
  IDLE_X_DESK=1 exec bash "$here/../tests/xdesk.sh" --wm --composite -- bash "${BASH_SOURCE[0]}" "$@"
fi

rounds=${ROUNDS:-5} settle=${SETTLE:-10} window=${WINDOW:-60}
fail() { echo "idle_x.sh: $*" >&2; exit 1; }

# The X server is the Xvfb that xdesk.sh, our parent, started.
xserver=$(pgrep -P "$PPID" -x Xvfb | head -1)
[ -n "$xserver" ] || fail "cannot find the X server started for this run"

scratch=$(mktemp -d)
running=""
stop_running() {
  if [ -n "$running" ]; then
    kill -TERM "$running" 2>/dev/null
    wait "$running" 2>/dev/null
    running=""
  fi
}
trap 'stop_running; rm -rf "$scratch"' EXIT

# The clock runs as a copy with its settings file beside it.
export XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/config" QT_QPA_PLATFORM=xcb
export QT_ENABLE_HIGHDPI_SCALING=0 SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME"
cp "$1" "$scratch/larkspur-clock"
settings="$scratch/larkspur-clock.config"
cp "$here/../tests/app/data/default_settings.config" "$settings"
for kv in "${@:2}"; do
  key=${kv%%=*} value=${kv#*=}
  grep -qE "~<$key *=" "$settings" || { echo "idle_x.sh: no setting $key" >&2; exit 2; }
  sed -i -E "s/~<$key *= *[^>]*>/~<$key = $value >/" "$settings"
done

# Run time (ns) and times scheduled of all threads of a process (%.0f: an
# awk may print %d no larger than 2^31, two seconds of run time).
sample() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{r += $1; n += $3} END {printf "%.0f %.0f\n", r, n}'; }
now_ns() { date +%s%N; }

# run NAME COMMAND...: starts it, waits for its window, lets it settle,
# measures, stops it; appends "cpu wakeups xcpu" to $scratch/NAME.
run() {
  local name=$1
  shift
  "$@" >"$scratch/$name.out" 2>&1 &
  running=$!
  xdotool search --sync --onlyvisible --pid "$running" --name . >/dev/null 2>&1 &
  local finder=$! limit=$((SECONDS + 20))
  while kill -0 "$finder" 2>/dev/null; do
    if [ $SECONDS -ge $limit ] || ! kill -0 "$running" 2>/dev/null; then
      kill "$finder" 2>/dev/null
      wait "$finder" 2>/dev/null
      tail -n 5 "$scratch/$name.out" >&2
      fail "$name showed no window"
    fi
    sleep 0.1
  done
  wait "$finder" 2>/dev/null
  # Idle means nobody near it: the pointer in the screen's far corner, off
  # every window the program shows (a pointer over the clock starts its
  # hover reactions).
  xdotool mousemove --sync 1279 799
  local under
  under=$(xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p')
  xdotool search --onlyvisible --pid "$running" --name . 2>/dev/null | grep -qx "$under" &&
    fail "$name covers the screen's corner: the pointer cannot be kept off it"
  sleep "$settle"
  local t0 p0 x0 t1 p1 x1
  t0=$(now_ns) p0=$(sample "$running") x0=$(sample "$xserver")
  sleep "$window"
  t1=$(now_ns) p1=$(sample "$running") x1=$(sample "$xserver")
  kill -0 "$running" 2>/dev/null || fail "$name ended while it was measured"
  stop_running
  echo "$t0 $p0 $x0 $t1 $p1 $x1" | awk '{
      s = ($6 - $1) / 1e9
      printf "%.4f %.2f %.4f\n", ($7 - $2) / ($6 - $1) * 100, ($8 - $3) / s, ($9 - $4) / ($6 - $1) * 100
    }' >>"$scratch/$name"
  read -r cpu wakeups xcpu < <(tail -n 1 "$scratch/$name")
  echo "round $round: $name: cpu $cpu %, wake-ups $wakeups/s, X server $xcpu %"
}

ours() { run ours "$scratch/larkspur-clock"; }
reference() { run xclock xclock -render -update 1; }

for ((round = 1; round <= rounds; round++)); do
  if ((round % 2)); then ours && reference; else reference && ours; fi
done

# The median of column COL of file NAME.
median() {
  cut -d' ' -f"$2" "$scratch/$1" | sort -g | awk '{v[NR] = $1} END {
      printf "%.4f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
for name in ours xclock; do
  printf '%s: cpu, %% of one core: %.3f\n' "$name" "$(median "$name" 1)"
  printf '%s: wake-ups a second: %.1f\n' "$name" "$(median "$name" 2)"
  printf '%s: X server cpu, %% of one core: %.3f\n' "$name" "$(median "$name" 3)"
done
awk -v a="$(median ours 1)" -v b="$(median xclock 1)" \
  'BEGIN { if (b > 0) printf "idle ours/xclock cpu ratio: %.2f\n", a / b; else print "idle ours/xclock cpu ratio: inf" }'
