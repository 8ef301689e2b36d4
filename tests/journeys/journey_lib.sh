# Shared by the journeys: scripts that drive the real larkspur-clock with X
# input (XTest through xdotool) under tests/xdesk.sh and check what a user
# would see: windows found by process and title, their geometry from
# xwininfo, the settings file, xprop, the process's exit and screenshots.
# Sourced after `set -uo pipefail`. Every wait has a deadline; none sleeps a
# fixed time to let something happen.
#   journey.sh PROGRAM DEFAULT_SETTINGS SHOTS_FOLDER
# Without a scratch folder every path below would name the root.
scratch=$(mktemp -d) && [ -n "$scratch" ] || { echo "journey: no scratch folder can be made" >&2; exit 1; }
export XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/config" QT_QPA_PLATFORM=xcb
export QT_ENABLE_HIGHDPI_SCALING=0 SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME"
journey_program_source=$1
journey_defaults=$2
shots=$3
mkdir -p "$shots"
program="$scratch/larkspur-clock"
settings="$scratch/larkspur-clock.config"
cp "$journey_program_source" "$program"
title="Larkspur Keepsake 2.00"
clock="" wid=""
pids=()
journey_step="start"
stop_all() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -KILL "${pids[i]}" 2>/dev/null
    wait "${pids[i]}" 2>/dev/null
  done
  rm -rf "$scratch"
}
trap stop_all EXIT

fail() {
  echo "FAILED: [$journey_step] $*" >&2
  # Where each of the clock's threads stands, for a failure that a wait
  # behind something else explains.
  if [ -n "${clock:-}" ] && kill -0 "$clock" 2>/dev/null && command -v gdb >/dev/null; then
    gdb -batch -p "$clock" -ex "thread apply all bt" 2>&1 | grep -E '^(Thread|#)' >&2
  fi
  if [ -s "$scratch/clock.err" ]; then tail -n 20 "$scratch/clock.err" >&2; fi
  exit 1
}
# Names the step the journey is on; a failure names it.
step() {
  journey_step=$*
  echo "journey: [${SECONDS}s] $*"
}

# Runs the command until it succeeds or WAIT_SECONDS (10) have passed;
# whether it succeeded.
wait_for() {
  local limit=$((SECONDS + ${WAIT_SECONDS:-10}))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $limit ] || return 1
    sleep 0.05
  done
}

# The clock's settings from the default file with each KEY=VALUE given
# replaced (`x=300` turns ~<x=-1> into ~<x=300>).
write_settings() {
  cp "$journey_defaults" "$settings"
  local kv key value
  for kv in "$@"; do
    key=${kv%%=*} value=${kv#*=}
    sed -i -E "s/~<$key *= *[^>]*>/~<$key = $value >/" "$settings"
    grep -qE "~<$key = " "$settings" || fail "write_settings: no key $key in the settings"
  done
}
# The value of KEY in the settings file, as written.
setting() { sed -n -E "s/^ *~<$1 *= *(.*[^ ]) *>.*/\1/p" "$settings" | head -1; }

# Starts the clock (environment as given, with `env` prefixes allowed through
# CLOCK_ENV), waits for its window and sets clock and wid.
start_clock() {
  # shellcheck disable=SC2086
  env ${CLOCK_ENV:-} "$program" >"$scratch/clock.out" 2>"$scratch/clock.err" &
  clock=$!
  pids+=("$clock")
  wait_for window_of "$title" || fail "the clock's window did not show"
  wid=$(window_of "$title")
}
# Ends the clock as the session would (SIGTERM) and waits for it, for at
# most WAIT_SECONDS: a clock that does not end fails the journey.
stop_clock() {
  kill -TERM "$clock" 2>/dev/null
  wait_for clock_ended || {
    kill -KILL "$clock" 2>/dev/null
    fail "the clock did not end on SIGTERM"
  }
  wait "$clock" 2>/dev/null
  local kept=() p
  for p in "${pids[@]}"; do [ "$p" = "$clock" ] || kept+=("$p"); done
  pids=("${kept[@]}")
  clock=""
}
clock_running() { [ -n "$clock" ] && kill -0 "$clock" 2>/dev/null; }
clock_ended() { ! kill -0 "$clock" 2>/dev/null; }

# The visible windows of the clock's process whose title is exactly TITLE,
# one id a line (the first is the oldest).
windows_of() { xdotool search --all --onlyvisible --pid "$clock" --name "^$1\$" 2>/dev/null; }
window_of() { local ids; ids=$(windows_of "$1") && [ -n "$ids" ] && echo "${ids%%$'\n'*}"; }
# All visible windows of the clock's process.
all_windows() { xdotool search --all --onlyvisible --pid "$clock" --class "." 2>/dev/null; }
window_count() { all_windows | wc -l; }

# geometry ID: the client's x y width height on the screen.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}

# Pointer and keys, through XTest. A --sync move to the point the pointer
# is already on waits for a motion that never comes: it is skipped.
move_to() {
  local at
  at=$(xdotool getmouselocation 2>/dev/null)
  [[ $at == "x:$1 y:$2 "* ]] && return 0
  xdotool mousemove --sync "$1" "$2"
}
# move_in ID DX DY: the pointer on a point of a window's client area.
move_in() {
  local x y w h
  read -r x y w h <<<"$(geometry "$1")"
  move_to $((x + $2)) $((y + $3))
}
click_at() { move_to "$1" "$2" && xdotool click "${3:-1}"; }
click_in() { move_in "$1" "$2" "$3" && xdotool click "${4:-1}"; }
# drag_in ID DX DY BY_X BY_Y: press at a point of the window, move in two
# steps, release.
drag_in() {
  move_in "$1" "$2" "$3"
  xdotool mousedown 1
  xdotool mousemove_relative --sync -- $(($4 / 2)) $(($5 / 2))
  xdotool mousemove_relative --sync -- $(($4 - $4 / 2)) $(($5 - $5 / 2))
  xdotool mouseup 1
}
# Keys to the window that has the focus.
keys() { xdotool key --delay 30 "$@"; }
type_text() { xdotool type --delay 30 "$1"; }
focused_window() { xdotool getwindowfocus -f 2>/dev/null; }
# Gives the focus to a window through the window manager and waits for it.
focus_window() {
  xdotool windowactivate "$1" 2>/dev/null
  has_focus() { [ "$(focused_window)" = "$1" ]; }
  wait_for has_focus "$1"
}

# Screenshots: the whole screen, or one window's part of it.
shot() { import -window root "$1" 2>/dev/null; }
shot_of() {
  local x y w h
  read -r x y w h <<<"$(geometry "$1")"
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$2" 2>/dev/null
}
# The red, green and blue of a pixel of a picture.
pixel() { convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'; }
# How many pixels differ between two pictures of one size.
pixels_differing() { compare -metric AE "$1" "$2" null: 2>&1 | tr -dc '0-9.' | cut -d. -f1; }
# Waits until two screenshots in a row agree, so the compositor has drawn
# what changed, for at most SETTLE_SECONDS (2); the last is FILE. Whether
# they agreed: a ringing or animated face never does.
shot_settled() {
  local prev="$scratch/settle.png" limit=$((SECONDS + ${SETTLE_SECONDS:-2}))
  shot "$prev"
  while :; do
    shot "$1"
    [ "$(pixels_differing "$prev" "$1")" = "0" ] && return 0
    [ $SECONDS -lt $limit ] || return 1
    cp "$1" "$prev"
  done
}
# Keeps a screenshot in the shots folder under NAME.png.
keep_shot() { shot_settled "$shots/$1.png" || true; }

# Properties.
wm_state() { xprop -id "$1" _NET_WM_STATE; }
has_state() { [[ $(wm_state "$1") == *"_NET_WM_STATE_$2"* ]]; }
lacks_state() { [[ $(wm_state "$1") != *"_NET_WM_STATE_$2"* ]]; }

# A stand-in for the desktop's opener of web pages, first in $scratch/bin:
# it notes each address it is asked to open in $opened, one a line. Each
# journey puts $scratch/bin on the clock's PATH as it needs.
opened="$scratch/opened"
stand_in_web_opener() {
  mkdir -p "$scratch/bin"
  : >"$opened"
  printf '#!/bin/sh\necho "$1" >>"%s"\n' "$opened" >"$scratch/bin/xdg-open"
  chmod +x "$scratch/bin/xdg-open"
}

# The middle of the clock's icon in trayer's panel, on the screen: X Y.
tray_icon_middle() {
  local panel
  panel=$(xwininfo -root -tree | awk '/\("panel" "trayer"\)/ {print $1; exit}')
  xwininfo -tree -id "$panel" | awk '/"larkspur-clock"/ {
    split($(NF), a, "+"); split($(NF-1), s, "[x+]"); print a[2] + int(s[1] / 2), a[3] + int(s[2] / 2); exit }'
}

# The mean redness (red minus green) of a part W H X Y of the clock window:
# a ringing face tints its dial red.
face_redness() {
  shot_of "$wid" "$scratch/face.png"
  convert "$scratch/face.png" -crop "${1}x${2}+${3}+${4}" +repage -resize '1x1!' -depth 8 txt:- |
    sed -n '2s/.*(\([0-9]*\),\([0-9]*\),.*/\1 \2/p' | awk '{ print $1 - $2 }'
}

# New windows: note_windows remembers what is open now; new_window answers
# the first window of the clock's process opened since (a menu, a dialog).
note_windows() { journey_noted=$(all_windows | sort); }
new_window() { comm -13 <(echo "${journey_noted:-}") <(all_windows | sort) | head -1; }
has_new_window() { [ -n "$(new_window)" ]; }
# Waits for a new window and answers its id.
await_new_window() { wait_for has_new_window && new_window; }
# The program's titled windows other than the clock (its dialogs), one a line.
dialogs() { local id; for id in $(windows_of "$title"); do [ "$id" != "$wid" ] && echo "$id"; done; }
dialog_count() { dialogs | grep -c .; }

# ---------------------------------------------------------------------------
# clock_x.sh (also tests/app/clock_mouse_x.sh): the clock window's own
# looks, waited for through screenshots of squares of it.

# The clock's own skin (scene 380 units square) under the pointer. `at`:
# a point of the skin in window pixels at the window's size `side` (309
# until size_now reads it).
side=309
at() { echo $((($1 * side + 190) / 380)); }
size_now() { local x y w h; read -r x y w h <<<"$(geometry "$wid")"; side=$w; }

# A picture of a square of the clock window: X Y SIZE (window pixels) FILE.
crop_of() {
  local x y w h
  read -r x y w h <<<"$(geometry "$wid")"
  import -window root -crop "${3}x${3}+$((x + $1))+$((y + $2))" +repage "$4" 2>/dev/null
}
# Waits until the square X Y SIZE differs from the picture REF by more than
# a few pixels and holds still; the last picture is FILE.
crop_changed() {
  crop_of "$1" "$2" "$3" "$5" || return 1
  [ "$(pixels_differing "$4" "$5")" -gt 8 ] || return 1
  crop_of "$1" "$2" "$3" "$scratch/again.png" && [ "$(pixels_differing "$5" "$scratch/again.png")" = "0" ]
}
await_look() { wait_for crop_changed "$@" || fail "the clock's look at ($1, $2) did not change"; }
pointer_away() { move_to 1200 20; }
# drag ID DX DY BY_X BY_Y [CHECK...]: press at a point of the window, move
# in two steps to absolute points and release; with a CHECK, as a user
# does, the button is let go once the check holds (or its deadline passed).
drag() {
  local x y w h
  read -r x y w h <<<"$(geometry "$1")"
  x=$((x + $2)) y=$((y + $3))
  move_to "$x" "$y"
  xdotool mousedown 1
  move_to $((x + $4 / 2)) $((y + $5 / 2))
  move_to $((x + $4)) $((y + $5))
  if [ $# -gt 5 ]; then wait_for "${@:6}"; fi
  xdotool mouseup 1
}
# Squares of 32 units about a skin point X Y, such as the corner buttons,
# beyond the reach of the hands.
square_at() { crop_of $(($(at "$1") - $(at 16))) $(($(at "$2") - $(at 16))) "$(at 32)" "$3"; }
square_changed() {
  local x=$(($(at "$1") - $(at 16))) y=$(($(at "$2") - $(at 16)))
  crop_changed "$x" "$y" "$(at 32)" "$3" "$4"
}
await_square() { wait_for square_changed "$@" || fail "the look at ($1, $2) did not change"; }
# Whether the corner button at X Y shows: a point of it beyond the face's
# rim is not the desktop's grey.
desk_grey=""
button_shows() {
  local px py x y w h
  px=$(at $(($1 < 190 ? $1 - 12 : $1 + 12))) py=$(at $(($2 < 190 ? $2 - 12 : $2 + 12)))
  read -r x y w h <<<"$(geometry "$wid")"
  shot "$scratch/probe.png" && [ "$(pixel "$scratch/probe.png" $((x + px)) $((y + py)))" != "$desk_grey" ]
}
# The pointer onto the face, waiting until the corner button at X Y shows
# and holds still; its look then is FILE.
pointer_to_face() {
  move_in "$wid" "$(at 190)" "$(at 100)"
  wait_for button_shows "$1" "$2" || fail "the buttons do not show with the pointer on the face"
  settled_square() {
    square_at "$1" "$2" "$3" && square_at "$1" "$2" "$scratch/again.png" &&
      [ "$(pixels_differing "$3" "$scratch/again.png")" = "0" ]
  }
  wait_for settled_square "$@" || fail "the button at ($1, $2) does not hold still"
}
