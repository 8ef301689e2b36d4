#!/usr/bin/env bash
# Under tests/xdesk.sh --wm: each dialog opened from the clock's menu on a
# real X server. Each has its size (About one pixel wider: it widens itself
# once to lay its pages out), sits right of the clock (the Exit prompt
# a fifth of the clock's height lower) and carries the program's title. With
# SHOT_DIR set, a picture of the screen is kept for each page.
#   dialogs_x.sh PROBE DEFAULT_SETTINGS
set -uo pipefail
scratch=$(mktemp -d)
export XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/config" QT_QPA_PLATFORM=xcb
export QT_ENABLE_HIGHDPI_SCALING=0
mkdir -m 700 "$XDG_RUNTIME_DIR"
cp "$1" "$scratch/larkspur-clock"
program="$scratch/larkspur-clock"
settings="$scratch/larkspur-clock.config"
pid=""
stop_probe() {
  if [ -n "$pid" ]; then
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  pid=""
}
trap 'stop_probe; rm -rf "$scratch"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
wait_for() {
  local tries=300
  until "$@"; do
    tries=$((tries - 1))
    [ $tries -gt 0 ] || return 1
    sleep 0.1
  done
}
title="Larkspur Keepsake 2.00"
clock_x=321 clock_y=45 side=309

# The visible window of the program with that client size.
window_of_size() {
  local id
  for id in $(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null); do
    if xwininfo -id "$id" | grep -q "Width: $1\$" && xwininfo -id "$id" | grep -q "Height: $2\$"; then
      echo "$id"
      return 0
    fi
  done
  return 1
}
found() { window_of_size "$1" "$2" >/dev/null; }

check() {  # name page width height dy
  local name=$1 page=$2 w=$3 h=$4 dy=$5
  rm -f "$settings"
  sed -e "s/~<x=-1>/~<x=$clock_x>/" -e "s/~<y=-1>/~<y=$clock_y>/" "$DEFAULTS" >"$settings"
  "$PROBE" "$name" "$page" >"$scratch/out" 2>"$scratch/err" &
  pid=$!
  wait_for found "$w" "$h" || { cat "$scratch/err" >&2; fail "$name: no ${w}x${h} window"; }
  local id x y
  id=$(window_of_size "$w" "$h")
  # The window manager's frame stands between the point and the client; it
  # may place the window a moment after it maps.
  local ex=$((clock_x + side + 15)) ey=$((clock_y + dy))
  placed() {
    x=$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print $4}')
    y=$(xwininfo -id "$id" | awk '/Absolute upper-left Y/ {print $4}')
    [ $((x - ex)) -ge 0 ] && [ $((x - ex)) -le 10 ] && [ $((y - ey)) -ge 0 ] && [ $((y - ey)) -le 40 ]
  }
  wait_for placed || fail "$name: at $x $y, the rule gives $ex $ey"
  xprop -id "$id" WM_NAME | grep -q "\"$title\"" || fail "$name: WM_NAME $(xprop -id "$id" WM_NAME)"
  if [ -n "${SHOT_DIR:-}" ]; then
    mkdir -p "$SHOT_DIR"
    import -window root "$SHOT_DIR/$name-$page.png" 2>/dev/null
  fi
  stop_probe
}

PROBE=$program DEFAULTS=$2
cp "$1" "$program"
check settings 0 480 410 0
check settings 1 480 410 0
check settings 2 480 410 0
check alarm 0 385 370 0
check event 0 380 230 0
check exit 0 380 200 $((side / 5))
check about 0 551 530 0
check about 1 551 530 0
check about 2 551 530 0
echo "dialogs: 9 passed, 0 failed"
