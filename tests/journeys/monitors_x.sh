#!/usr/bin/env bash
# xdesk: --wm --composite --tray --monitors 2
# Two 1280 x 800 monitors side by side with the tray's dock at the bottom of
# the right one, the clock on the left one: the balloon and the dialogs asked
# for from the tray open on the tray's monitor, above its dock; the clock's
# own menu still opens them beside the clock; a clock saved beyond the
# screen starts on a monitor.
#   monitors_x.sh PROGRAM DEFAULT_SETTINGS SHOTS_FOLDER
set -uo pipefail
. "$(dirname "$0")/journey_lib.sh"

# The right monitor's work area: x 1280..2559, y 0..759.
frame_of() {
  local x y w h l r t b
  read -r x y w h <<<"$(geometry "$1")"
  read -r l r t b <<<"$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ,)"
  echo $((x - ${l:-0})) $((y - ${t:-0})) $((w + ${l:-0} + ${r:-0})) $((h + ${t:-0} + ${b:-0}))
}
framed() { xprop -id "$1" _NET_FRAME_EXTENTS | grep -qE '= .*[1-9]'; }
# inside LEFT RIGHT BOTTOM ID: the window, frame and all, within x LEFT..RIGHT
# and y 0..BOTTOM.
inside() {
  local x y w h
  read -r x y w h <<<"$(frame_of "$4")"
  [ "$x" -ge "$1" ] && [ $((x + w)) -le "$2" ] && [ "$y" -ge 0 ] && [ $((y + h)) -le "$3" ]
}
# menu_item BUTTON_AT N: the Nth item (About 1, Settings 2, ... Set Alarm 6)
# of the menu a right click at the point opens.
menu_item() {
  local downs=() i menu
  note_windows
  xdotool mousemove "$1" "$2" click 3
  menu=$(WAIT_SECONDS=30 await_new_window) || fail "no menu at $1,$2"
  for ((i = 0; i < $3; i++)); do downs+=(Down); done
  keys "${downs[@]}" Return
  menu_gone() { ! all_windows | grep -qx "$menu"; }
  wait_for menu_gone || fail "the menu stayed open"
}
one_dialog() { [ "$(dialog_count)" -eq 1 ]; }
no_dialog() { [ "$(dialog_count)" -eq 0 ]; }
await_dialog() {
  wait_for one_dialog || fail "no dialog opened"
  dialogs
}
close_dialog() {
  focus_window "$1"
  keys Escape
  wait_for no_dialog || fail "Esc left the dialog open"
}

step "the clock starts on the left monitor, the tray is on the right one"
write_settings x=100 y=100
start_clock
read -r tx ty <<<"$(tray_icon_middle)"
[ -n "${tx:-}" ] && [ "$tx" -ge 1280 ] || fail "the clock's icon is not on the right monitor: ${tx:-none}"

step "a left click on the icon opens the balloon above the right monitor's dock"
note_windows
xdotool mousemove "$tx" "$ty" click 1
balloon=$(await_new_window) || fail "no balloon"
read -r bx by bw bh <<<"$(geometry "$balloon")"
[ "$bx" -ge 1280 ] && [ $((by + bh)) -gt 760 ] && [ $((by + bh)) -le 800 ] ||
  fail "the balloon is at $bx,$by ($bw x $bh), not pointing at the right monitor's dock"
shot "$shots/monitors-balloon.png"

for item in "1 About" "2 Settings" "6 Set Alarm"; do
  read -r n name <<<"$item"
  step "tray menu: $name opens on the right monitor, above its dock"
  menu_item "$tx" "$ty" "$n"
  d=$(await_dialog)
  wait_for framed "$d" || fail "$name: never framed"
  on_right() { inside 1280 2560 760 "$d"; }
  wait_for on_right || fail "$name: the frame $(frame_of "$d") is not inside 1280,0-2560,760"
  shot "$shots/monitors-${name// /-}.png"
  close_dialog "$d"
done

step "the clock's own menu opens Settings beside the clock on the left monitor"
read -r cx cy cw ch <<<"$(geometry "$wid")"
menu_item $((cx + cw / 2)) $((cy + ch / 2)) 2
d=$(await_dialog)
wait_for framed "$d" || fail "Settings: never framed"
on_left() { inside 0 1280 800 "$d"; }
wait_for on_left || fail "Settings from the clock: the frame $(frame_of "$d") is not on the left monitor"
close_dialog "$d"
stop_clock

step "a clock saved beyond the right monitor starts on a monitor"
write_settings x=2600 y=300
start_clock
on_a_monitor() {
  local x y w h
  read -r x y w h <<<"$(geometry "$wid")"
  [ "$x" -ge 0 ] && [ $((x + w)) -le 2560 ] && [ "$y" -ge 0 ] && [ $((y + h)) -le 800 ]
}
wait_for on_a_monitor || fail "the clock starts at $(geometry "$wid")"
read -r x y w h <<<"$(geometry "$wid")"
stop_clock
[ "$(setting x) $(setting y)" = "$x $y" ] || fail "saved $(setting x),$(setting y), shown $x,$y"
