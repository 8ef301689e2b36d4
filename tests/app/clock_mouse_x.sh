#!/usr/bin/env bash
# Under tests/xdesk.sh --wm --composite: the clock handled with a real
# pointer and kept in its place among the windows. A KEEPTOP clock is above
# the others; a face drag moves it by the pointer's movement; the 3-D button
# opens the editing frame, whose dragged corner glows red under the pointer;
# the resize button sizes it. A PINDESK clock is below the others and comes
# above them while the desktop is shown. Each press waits until the clock
# shows that it sees the pointer where the press goes.
#   clock_mouse_x.sh PROGRAM DEFAULT_SETTINGS SHOTS_FOLDER
set -uo pipefail
. "$(dirname "$0")/../journeys/journey_lib.sh"
# A deadline only bounds a failure: on a busy machine a sanitized start
# alone can take more than the usual ten seconds.
WAIT_SECONDS=${WAIT_SECONDS:-30}

step "a KEEPTOP clock is above the others"
write_settings x=300 y=200 clockpos=KEEPTOP
start_clock
move_to 1200 20
shot "$scratch/desk.png"
desk_grey=$(pixel "$scratch/desk.png" 5 5)
wait_for has_state "$wid" ABOVE || fail "a KEEPTOP clock is not above: $(wm_state "$wid")"

step "the face drag moves the window by the pointer's movement"
pointer_to_face 88 88 "$scratch/on-face.png"
moved() { [ "$(geometry "$wid")" = "400 250 309 309" ]; }
drag "$wid" "$(at 190)" "$(at 100)" 100 50 moved
wait_for moved || fail "the face drag of (+100, +50) left the window at $(geometry "$wid")"

step "the 3-D frame: its button, then corner 1 dragged outwards glows red under the pointer"
square_at 88 292 "$scratch/3d-on-face.png"
square_at 64 64 "$scratch/corner-closed.png"
shot "$shots/clock-mouse-before.png"
read -r wx wy ww wh <<<"$(geometry "$wid")"
move_in "$wid" "$(at 88)" "$(at 292)"
await_square 88 292 "$scratch/3d-on-face.png" "$scratch/3d-lit.png"
xdotool click 1
await_square 64 64 "$scratch/corner-closed.png" "$scratch/corner-open.png"
move_in "$wid" "$(at 64)" "$(at 64)"
await_square 64 64 "$scratch/corner-open.png" "$scratch/corner-lit.png"
drag "$wid" "$(at 64)" "$(at 64)" -20 -20
# Green while it is dragged, red once it is let go under the pointer.
read -r r0 g0 b0 < <(pixel "$shots/clock-mouse-before.png" $((wx + 25)) $((wy + 25)))
glows_red() {
  shot "$shots/clock-mouse-corner.png" || return 1
  read -r r1 g1 b1 < <(pixel "$shots/clock-mouse-corner.png" $((wx + 25)) $((wy + 25)))
  [ $((r1 - g1)) -gt $((r0 - g0 + 40)) ]
}
wait_for glows_red || fail "no red glow beside the dragged handle: ($r0,$g0,$b0) before, ($r1,$g1,$b1) after"
for at_point in "$((wx + 20)) $((wy + 150))" "$((wx - 40)) $((wy + 100))" "$((wx + 150)) $((wy + 340))"; do
  # shellcheck disable=SC2086
  [ "$(pixel "$shots/clock-mouse-before.png" $at_point)" = "$(pixel "$shots/clock-mouse-corner.png" $at_point)" ] ||
    fail "a pixel away from the frame changed at $at_point"
done

step "the resize button, 40 pixels to the right and a little down, sizes it 349 x 349"
pointer_to_face 292 292 "$scratch/resize-on-face.png"
move_in "$wid" "$(at 292)" "$(at 292)"
await_square 292 292 "$scratch/resize-on-face.png" "$scratch/resize-lit.png"
sized() { [ "$(geometry "$wid")" = "400 250 349 349" ]; }
drag "$wid" "$(at 292)" "$(at 292)" 40 9 sized
wait_for sized || fail "the resize drag gave $(geometry "$wid"), not 349 x 349"
shot_settled "$shots/clock-mouse-resized.png"
stop_clock

step "a PINDESK clock is below, above while the desktop shows, below again after"
write_settings x=300 y=200 clockpos=PINDESK
start_clock
wait_for has_state "$wid" BELOW || fail "a PINDESK clock is not below: $(wm_state "$wid")"
wmctrl -k on
wait_for has_state "$wid" ABOVE || fail "the shown desktop did not lift the pinned clock: $(wm_state "$wid")"
wmctrl -k off
pinned_again() { has_state "$wid" BELOW && lacks_state "$wid" ABOVE; }
wait_for pinned_again || fail "the pinned clock did not go back below: $(wm_state "$wid")"
stop_clock
echo "clock_mouse_x: passed"
