#!/usr/bin/env bash
# How long the clock takes from exec to its first window mapped, against
# xclock, on a private Xvfb with openbox and xcompmgr (tests/xdesk.sh --wm
# --composite, started by this script): bench_start runs the two in turn for
# ROUNDS rounds (default 20) and prints each start, the medians in ms and
# the ratio last.
#
#   bench/start_x.sh PROGRAM [KEY=VALUE ...]
#     PROGRAM     the clock, from a build with -DCLOCK_BENCH=ON (best a
#                 Release one: build-rel/app/larkspur-clock); bench_start is
#                 taken from the same build's bench/ folder
#     KEY=VALUE   settings changed from tests/app/data/default_settings.config
#
# The clock runs as a copy with its settings file beside it, in a folder the
# script prepares; KEEP=FOLDER prepares it there and keeps it, so that an
# outside timer can start it alone (on a desktop of its own):
#   XDG_RUNTIME_DIR=FOLDER/runtime XDG_CONFIG_HOME=FOLDER/config \
#     bench_start --once -- FOLDER/larkspur-clock
# Not a test: ctest does not run it. Exits 2 on a usage error, 1 when a
# window does not show.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
usage() {
  echo "usage: bench/start_x.sh PROGRAM [KEY=VALUE ...]   (ROUNDS, KEEP from the environment)" >&2
  exit 2
}
[ $# -ge 1 ] || usage
if [ ! -f "$1" ] || [ ! -x "$1" ]; then echo "start_x.sh: no program at $1" >&2; exit 2; fi
waiter=$(dirname "$1")/../bench/bench_start
[ -x "$waiter" ] || { echo "start_x.sh: no $waiter: build with -DCLOCK_BENCH=ON" >&2; exit 2; }
[ -z "${ROUNDS:-}" ] || [[ $ROUNDS =~ ^[1-9][0-9]*$ ]] || {
  echo "start_x.sh: ROUNDS must be a whole number of at least 1, not \"$ROUNDS\"" >&2
  exit 2
}
for kv in "${@:2}"; do [[ $kv == ?*=* ]] || usage; done

# Once on a private desktop of its own.
if [ -z "${START_X_DESK:-}" ]; then
  command -v xclock >/dev/null || { echo "start_x.sh: xclock is missing (Debian: x11-apps)" >&2; exit 1; }
  START_X_DESK=1 exec bash "$here/../tests/xdesk.sh" --wm --composite -- bash "${BASH_SOURCE[0]}" "$@"
fi

if [ -n "${KEEP:-}" ]; then
  folder=$KEEP
else
  folder=$(mktemp -d)
  trap 'rm -rf "$folder"' EXIT
fi
mkdir -p "$folder/runtime" "$folder/config"
chmod 700 "$folder/runtime"
cp "$1" "$folder/larkspur-clock"
settings="$folder/larkspur-clock.config"
cp "$here/../tests/app/data/default_settings.config" "$settings"
for kv in "${@:2}"; do
  key=${kv%%=*} value=${kv#*=}
  grep -qE "~<$key *=" "$settings" || { echo "start_x.sh: no setting $key" >&2; exit 2; }
  sed -i -E "s/~<$key *= *[^>]*>/~<$key = $value >/" "$settings"
done
export XDG_RUNTIME_DIR="$folder/runtime" XDG_CONFIG_HOME="$folder/config" QT_QPA_PLATFORM=xcb
export QT_ENABLE_HIGHDPI_SCALING=0 SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
"$waiter" --rounds "${ROUNDS:-20}" -- "$folder/larkspur-clock"
