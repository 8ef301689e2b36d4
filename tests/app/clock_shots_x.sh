#!/usr/bin/env bash
# Under tests/xdesk.sh --wm --composite --tray: the clock with a skin over a
# solid root and a checkerboard window, read back from the screen. The root
# colour shows at the clock's transparent corners, the face inside it, the
# checkerboard around the face where the clock overlaps the board, and the
# tray holds the clock's icon. A second run turns the clock by 30 degrees
# and pulls its corners in 3-D; the last ones click on it and move it.
# With SHOTS set to a folder, both screenshots are kept there.
#   clock_shots_x.sh PROBE SKIN_DOCUMENT DEFAULT_SETTINGS
set -uo pipefail
. "$(dirname "$0")/x_common.sh"
cp "$1" "$scratch/larkspur-clock"
program="$scratch/larkspur-clock"
skin=$2
settings="$scratch/larkspur-clock.config"
pixel() { convert "$scratch/shot.png" -format "%[pixel:p{$1,$2}]" info:; }
title="Larkspur Keepsake 2.00"
shown() { xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; }

# The board covers the clock's top-left corner, not its bottom-right one.
convert -size 240x240 pattern:checkerboard -scale 150% "$scratch/board.png"
display -title board -geometry +0+0 "$scratch/board.png" &
pids+=($!)
board_shown() { xdotool search --onlyvisible --name board >/dev/null 2>&1; }
wait_for board_shown || fail "the checkerboard window did not show"

# run ANGLE SHOT SETTINGS [CLICK_THROUGH [OFFSETS USE3D]]: the clock at 200,150 (309 x 309),
# overlapping the board; the 3-D corner offsets and switch may follow.
run() {
  sed -e 's/~<x=-1>/~<x=200>/' -e 's/~<y=-1>/~<y=150>/' -e "s/~<angle=0.0000>/~<angle=$1>/" \
    -e "s/~<clk_thru = no >/~<clk_thru = ${4:-no} >/" -e "s/~<arr3d=[^>]*>/~<arr3d=[${5:-0,0,0,0,0,0,0,0}]>/" \
    -e "s/~<use3d=no>/~<use3d=${6:-no}>/" "$3" >"$settings"
  "$program" "$skin" >"$scratch/clock.out" 2>"$scratch/clock.err" &
  clock=$!
  pids+=($clock)
  wait_for shown || { cat "$scratch/clock.err" >&2; fail "the clock did not show"; }
  # Until the compositor has painted the face.
  face_on_screen() { import -window root "$scratch/shot.png" && face_shows; }
  wait_for face_on_screen || fail "the screen never showed the clock's face"
  if [ -n "${SHOTS:-}" ]; then cp "$scratch/shot.png" "$SHOTS/$2"; fi
}

# The face is light; of four points halfway out at least three miss the hands.
face_shows() {
  local hits=0 p
  for p in "310 260" "398 260" "310 348" "398 348"; do
    case "$(pixel $p)" in srgb\(2[3-5]?,2[3-5]?,2[2-5]?\)) hits=$((hits + 1)) ;; esac
  done
  [ $hits -ge 3 ]
}

run 0.0000 clock.png "$3"
# The clock spans 200..508 x 150..458; its face is the circle in the middle.
root=$(pixel 1000 300)
[ "$(pixel 505 455)" = "$root" ] || fail "the root ($root) does not show at the corner: $(pixel 505 455)"
face_shows || fail "no face inside: $(pixel 310 260) $(pixel 398 348)"
board_at() { convert "$scratch/shot.png" -crop 20x20+$1+$2 +repage -format %k info:; }
[ "$(board_at 203 153)" -ge 2 ] || fail "the board does not show beside the face at the top-left corner"
[ "$(pixel 505 455)" = "$(pixel 500 450)" ] || fail "the clock's corner is not transparent"
# trayer holds one docked icon: the clock's.
tree=$(xwininfo -root -tree)
echo "$tree" | grep -A3 '("panel" "trayer")' | grep -Eq '[1-9][0-9]* child' ||
  fail "no icon in the tray: $(echo "$tree" | grep -A3 trayer)"
kill -TERM $clock
wait $clock
pids=("${pids[@]:0:1}")
run 30.0000 turned.png "$3" no "30,20,10,-15,-25,-10,-20,25" yes
face_shows || fail "no face inside the turned clock"
kill -TERM $clock
wait $clock
pids=("${pids[@]:0:1}")

# A click on the face where it lies over another window: the clock takes it,
# and in click-through mode that window does. xev's own window is the one
# under the clock, as it reports the presses it gets.
xev -name under -geometry 300x300+250+200 -event button >>"$scratch/under.events" 2>&1 &
pids+=($!)
under_shown() { xdotool search --onlyvisible --name under >/dev/null 2>&1; }
wait_for under_shown || fail "the window under the clock did not show"
# A second click where only that window lies (530,480) comes after the
# first wherever the first went, so once xev reports it, it has reported
# the first too, if that reached it.
clicks_reach_under() {
  : >"$scratch/under.events"
  xdotool mousemove 354 304 click 1 mousemove 530 480 click 1
  marker_seen() { grep -q 'root:(530,480)' "$scratch/under.events"; }
  wait_for marker_seen || fail "the window under the clock got no click where nothing covers it"
  grep -q 'root:(354,304)' "$scratch/under.events"
}
run 0.0000 opaque.png "$3" no
clicks_reach_under && fail "a click on the face went through the clock"
kill -TERM $clock
wait $clock
pids=("${pids[@]:0:2}")
run 0.0000 through.png "$3" yes
clicks_reach_under || fail "in click-through mode a click on the face did not reach the window under it"

# Moved by the window manager, the clock keeps its new place over SIGTERM.
wid=$(xdotool search --onlyvisible --name "$title" | head -1)
xdotool windowmove "$wid" 123 77
moved() { xwininfo -id "$wid" | grep -q "Absolute upper-left X:  123"; }
wait_for moved || fail "the window did not move: $(xwininfo -id "$wid" | grep Absolute)"
kill -TERM $clock
wait $clock
status=$?
[ $status -eq 0 ] || fail "SIGTERM ended the clock with $status"
grep -q "~<x=123>" "$settings" && grep -q "~<y=77>" "$settings" ||
  fail "the settings file does not hold the new place: $(grep -A3 ClockState "$settings")"
echo "clock_shots_x: passed"
