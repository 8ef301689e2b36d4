#!/usr/bin/env bash
# Under tests/xdesk.sh --wm --composite: the clock handled with a real
# pointer and kept in its place among the windows. A KEEPTOP clock is above
# the others; a face drag moves it by the pointer's movement; the 3-D button
# opens the editing frame, whose dragged corner glows red under the pointer;
# the resize button sizes it. A PINDESK clock is below the others and comes
# above them while the desktop is shown.
#   clock_mouse_x.sh PROGRAM DEFAULT_SETTINGS SHOTS_FOLDER
set -uo pipefail
. "$(dirname "$0")/x_common.sh"
TRIES=100
cp "$1" "$scratch/larkspur-clock"
program="$scratch/larkspur-clock"
settings="$scratch/larkspur-clock.config"
shots="$3"
mkdir -p "$shots"
title="Larkspur Keepsake 2.00"
clock=0 wid=0
start_clock() {
  sed -e 's/~<x=-1>/~<x=300>/' -e 's/~<y=-1>/~<y=200>/' -e "s/~<clockpos = NORMAL >/~<clockpos = $1 >/" \
    "$2" >"$settings"
  "$program" 2>"$scratch/clock.err" &
  clock=$!
  pids+=($clock)
  one_window() { [ "$(xdotool search --onlyvisible --name "$title" 2>/dev/null | wc -l)" -eq 1 ]; }
  wait_for one_window || { cat "$scratch/clock.err" >&2; fail "no window named \"$title\""; }
  wid=$(xdotool search --onlyvisible --name "$title" | head -1)
}
stop_clock() {
  kill -TERM $clock
  wait $clock
  pids=()
}
state() { xprop -id "$wid" _NET_WM_STATE; }
has_state() { [[ $(state) == *"_NET_WM_STATE_$1"* ]]; }
lacks_state() { [[ $(state) != *"_NET_WM_STATE_$1"* ]]; }
corner() { xwininfo -id "$wid" | awk -v k="Absolute upper-left $1:" 'index($0, k) { print $NF }'; }
size() { xwininfo -id "$wid" | awk -v k="$1:" '$1 == k { print $2 }'; }
# The pointer on a point of the window, held still for a few frames so the
# clock sees what is under it.
point_at() {
  xdotool mousemove --sync "$(($(corner X) + $1))" "$(($(corner Y) + $2))"
  sleep 0.3
}
drag_by() {
  xdotool mousedown 1
  sleep 0.2
  xdotool mousemove_relative --sync -- $(($1 / 2)) $(($2 / 2))
  sleep 0.1
  xdotool mousemove_relative --sync -- $(($1 - $1 / 2)) $(($2 - $2 / 2))
  sleep 0.3
  xdotool mouseup 1
  sleep 0.5
}
# The red, green and blue of a pixel of a picture.
pixel() { convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'; }

start_clock KEEPTOP "$2"
wait_for has_state ABOVE || fail "a KEEPTOP clock is not above: $(state)"

# The face drag.
x0=$(corner X) y0=$(corner Y)
point_at 154 60
drag_by 100 50
moved() { [ "$(corner X)" -eq $((x0 + 100)) ] && [ "$(corner Y)" -eq $((y0 + 50)) ]; }
wait_for moved || fail "the face drag of (+100, +50) moved the window from ($x0, $y0) to ($(corner X), $(corner Y))"
[ "$(size Width)" -eq 309 ] && [ "$(size Height)" -eq 309 ] || fail "the face drag changed the size"

# The 3-D frame: its button, then corner 1 dragged outwards; the pointer
# stays on the handle, which glows red.
import -window root "$shots/clock-mouse-before.png"
wx=$(corner X) wy=$(corner Y)
point_at 71 237
xdotool click 1
sleep 0.5
point_at 52 52
drag_by -20 -20
import -window root "$shots/clock-mouse-corner.png"
read -r r0 g0 b0 < <(pixel "$shots/clock-mouse-before.png" $((wx + 25)) $((wy + 25)))
read -r r1 g1 b1 < <(pixel "$shots/clock-mouse-corner.png" $((wx + 25)) $((wy + 25)))
[ $((r1 - g1)) -gt $((r0 - g0 + 40)) ] ||
  fail "no red glow beside the dragged handle: ($r0,$g0,$b0) before, ($r1,$g1,$b1) after"
for at in "$((wx + 20)) $((wy + 150))" "$((wx - 40)) $((wy + 100))" "$((wx + 150)) $((wy + 340))"; do
  # shellcheck disable=SC2086
  [ "$(pixel "$shots/clock-mouse-before.png" $at)" = "$(pixel "$shots/clock-mouse-corner.png" $at)" ] ||
    fail "a pixel away from the frame changed at $at"
done

# The resize button, 40 pixels to the right and a little down.
point_at 237 237
drag_by 40 9
sized() { [ "$(size Width)" -eq 349 ] && [ "$(size Height)" -eq 349 ]; }
wait_for sized || fail "the resize drag gave $(size Width) x $(size Height), not 349 x 349"
import -window root "$shots/clock-mouse-resized.png"
stop_clock

# Pinned: below, above while the desktop shows, below again after.
start_clock PINDESK "$2"
wait_for has_state BELOW || fail "a PINDESK clock is not below: $(state)"
wmctrl -k on
wait_for has_state ABOVE || fail "the shown desktop did not lift the pinned clock: $(state)"
wmctrl -k off
pinned_again() { has_state BELOW && lacks_state ABOVE; }
wait_for pinned_again || fail "the pinned clock did not go back below: $(state)"
stop_clock
echo "clock_mouse_x: passed"
