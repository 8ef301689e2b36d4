#!/usr/bin/env bash
# xdesk: --wm --composite --tray
# The clock's windows on the desktop, driven as a user drives them: the tray
# icon's menu item by item (each dialog inside the work area, above the
# dock, a dialog to the window manager with the clock's icon), the
# transparency track bar inside the screen, window mode (the frame keeps the
# clock's size against the window manager's resize and maximise, leaving it
# leaves nothing behind, a restart brings the clock back whole), Exit through
# its question, and the places a settings file may hold.
#   desk_x.sh PROGRAM DEFAULT_SETTINGS SHOTS_FOLDER
set -uo pipefail
. "$(dirname "$0")/journey_lib.sh"

icons="$(cd "$(dirname "$journey_program_source")/.." && pwd)/data/icons"
work_bottom=760 # the dock takes the screen's bottom 40 rows

# The web pages go to a stand-in browser that notes what it was asked.
stand_in_web_opener
export CLOCK_ENV="PATH=$scratch/bin:$PATH"

# The frame's rectangle on the screen: x y width height of the client grown
# by _NET_FRAME_EXTENTS.
frame_of() {
  local x y w h l r t b
  read -r x y w h <<<"$(geometry "$1")"
  read -r l r t b <<<"$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ,)"
  echo $((x - ${l:-0})) $((y - ${t:-0})) $((w + ${l:-0} + ${r:-0})) $((h + ${t:-0} + ${b:-0}))
}
# inside_work_area ID: the window with its frame lies inside the screen
# above the dock.
inside_work_area() {
  local x y w h
  read -r x y w h <<<"$(frame_of "$1")"
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1280 ] && [ $((y + h)) -le $work_bottom ]
}
# The window manager draws a frame around it (extents that are not all 0).
# One screenshot into the shots folder: the clock's hands move, so two in a
# row never agree.
snap() { shot "$shots/$1.png"; }
framed() { xprop -id "$1" _NET_FRAME_EXTENTS | grep -qE '= .*[1-9]'; }
is_dialog() { [[ $(xprop -id "$1" _NET_WM_WINDOW_TYPE) == *_NET_WM_WINDOW_TYPE_DIALOG* ]]; }
may() { [[ $(xprop -id "$1" _NET_WM_ALLOWED_ACTIONS) == *"_NET_WM_ACTION_$2"* ]]; }
size_is() { local x y w h; read -r x y w h <<<"$(geometry "$1")"; [ "$w $h" = "$2 $3" ]; }

# The icon a window shows: the 16 x 16 picture of its _NET_WM_ICON against
# the clock's PNG, pixel by pixel (a channel may differ by 2 after Qt's
# premultiplied round trip).
icon_is_the_clocks() {
  local want got
  want=$(convert "$icons/larkspur-clock-16.png" -depth 8 rgba:- | od -An -v -tu1 |
    awk '{for (i = 1; i <= NF; i++) v[n++] = $i} END {for (i = 0; i < n; i += 4) print v[i+3], v[i], v[i+1], v[i+2]}')
  got=$(xprop -id "$1" -notype -f _NET_WM_ICON 32c _NET_WM_ICON | sed 's/^[^=]*= *//' | tr -d ' ' | tr , '\n' |
    awk 'NR == 1 {w = $1} NR == 2 {h = $1} NR > 2 && NR <= 2 + w * h && w == 16 && h == 16 {
      print int($1 / 16777216) % 256, int($1 / 65536) % 256, int($1 / 256) % 256, $1 % 256 }')
  [ -n "$got" ] || return 1
  paste -d' ' <(echo "$want") <(echo "$got") | awk '
    NF != 8 { bad++; next }
    { for (i = 1; i <= 4; i++) { d = $i - $(i + 4); if (d < 0) d = -d; if (d > 2) { bad++; next } } }
    END { exit (NR != 256 || bad > 0) }'
}

# tray_item N: the Nth item of the tray icon's menu, by keys, as the menu
# opens with nothing chosen (About 1, Settings 2, Help 3, More Clocks 4,
# Build Your Own Clock 5, Set Alarm 6, Hide or Show Clock 7, Exit 8).
tray_item() {
  local tx ty downs=() i menu
  read -r tx ty <<<"$(tray_icon_middle)"
  [ -n "${tx:-}" ] || fail "the clock's icon is not in the tray"
  note_windows
  # Two clicks on one spot within the double-click time make a double click,
  # which opens no menu: the clicks take turns 4 pixels either side of the
  # icon's middle, further apart than a double click may be.
  tray_side=$((-${tray_side:-4}))
  xdotool mousemove "$((tx + tray_side))" "$ty" click 3
  # Under a heavy load a right click on the icon now and then opens no menu
  # (once in some thirty starts, always right after a dialog or the clock
  # went); a user clicks again, and so does the journey, once.
  if ! menu=$(WAIT_SECONDS=10 await_new_window); then
    tray_side=$((-tray_side))
    xdotool mousemove "$((tx + tray_side))" "$ty" click 3
    menu=$(WAIT_SECONDS=20 await_new_window) || fail "no menu from the tray icon"
  fi
  for ((i = 0; i < $1; i++)); do downs+=(Down); done
  keys "${downs[@]}" Return
  # A click while the menu is still going would go to the menu.
  menu_gone() { ! all_windows | grep -qx "$menu"; }
  wait_for menu_gone || fail "the tray menu stayed open"
}
# Waits for the one dialog and answers it.
await_dialog() {
  one_dialog() { [ "$(dialog_count)" -eq 1 ]; }
  wait_for one_dialog || fail "no dialog opened"
  dialogs
}
no_dialog() { [ "$(dialog_count)" -eq 0 ]; }
# check_dialog NAME ID: placed inside the work area once framed, a dialog
# with the clock's icon.
check_dialog() {
  framed "$2" || wait_for framed "$2" || fail "$1: the window manager never framed it"
  wait_for inside_work_area "$2" || fail "$1: the frame $(frame_of "$2") is not inside 0,0-1280,$work_bottom"
  is_dialog "$2" || fail "$1: not a dialog to the window manager: $(xprop -id "$2" _NET_WM_WINDOW_TYPE)"
  icon_is_the_clocks "$2" || fail "$1: its icon is not the clock's"
}
close_dialog() {
  focus_window "$1"
  keys Escape
  wait_for no_dialog || fail "Esc left the dialog open"
}

step "the clock starts with the clock's icon on its window"
# Full transparency value: its track bar's thumb sits at the bottom, so the
# bar drops far above the pointer.
write_settings x=400 y=150 usectran=yes trnclock=255
start_clock
icon_is_the_clocks "$wid" || fail "the clock window's icon is not the clock's picture"

step "tray menu: About opens above the dock, a sizeable dialog"
tray_item 1
about=$(await_dialog)
check_dialog About "$about"
may "$about" RESIZE || fail "About lost its sizing frame"
snap desk-about-from-tray
close_dialog "$about"

step "tray menu: Settings opens above the dock, fixed in size, no maximise"
tray_item 2
settings_dlg=$(await_dialog)
check_dialog Settings "$settings_dlg"
! may "$settings_dlg" MAXIMIZE_HORZ && ! may "$settings_dlg" RESIZE ||
  fail "Settings may be resized or maximised: $(xprop -id "$settings_dlg" _NET_WM_ALLOWED_ACTIONS)"
# The frame's maximise button (second from the right) and the window manager
# asked directly change nothing.
read -r fx fy fw fh <<<"$(frame_of "$settings_dlg")"
click_at $((fx + fw - 27)) $((fy + 9))
wmctrl -i -r "$settings_dlg" -b add,maximized_vert,maximized_horz
size_is "$settings_dlg" 480 410 || fail "Settings changed its size: $(geometry "$settings_dlg")"

step "Settings: the transparency track bar drops inside the screen"
# Move the dialog to the top of the screen first, where the bar once opened
# above it.
xdotool windowmove "$settings_dlg" 700 0
at_top() { local x y w h; read -r x y w h <<<"$(geometry "$settings_dlg")"; [ "$y" -le 30 ]; }
wait_for at_top || fail "the Settings dialog did not move to the top"
click_in "$settings_dlg" 240 81 # "Desktop Integration"
note_windows
move_in "$settings_dlg" 409 138 # the transparency edit's drop button
xdotool mousedown 1
drop=$(await_new_window) || { xdotool mouseup 1; fail "the track bar did not drop"; }
read -r bx by bw bh <<<"$(geometry "$drop")"
snap desk-track-bar
xdotool mouseup 1
[ "$by" -ge 0 ] && [ $((by + bh)) -le $work_bottom ] && [ "$bx" -ge 0 ] && [ $((bx + bw)) -le 1280 ] ||
  fail "the track bar dropped at $bx,$by ($bw x $bh), outside the work area"

step "Settings: Show Clock in Window frames the clock, which keeps its size"
click_in "$settings_dlg" 30 239 # "Show Clock in Window"
wait_for framed "$wid" || fail "the clock got no frame"
! may "$wid" MAXIMIZE_HORZ && ! may "$wid" RESIZE ||
  fail "the framed clock may be resized or maximised: $(xprop -id "$wid" _NET_WM_ALLOWED_ACTIONS)"
xdotool windowsize "$wid" 509 389
wmctrl -i -r "$wid" -b add,maximized_vert,maximized_horz
size_is "$wid" 309 309 || fail "the frame did not keep the clock's size: $(geometry "$wid")"
snap desk-window-mode

step "Settings: leaving window mode leaves no stripe beside the clock"
click_in "$settings_dlg" 30 239
unframed() { ! framed "$wid"; }
wait_for unframed || fail "the clock kept its frame"
size_is "$wid" 309 309 || fail "the clock window is $(geometry "$wid") after window mode"
close_dialog "$settings_dlg"
snap desk-window-mode-left
read -r cx cy cw ch <<<"$(geometry "$wid")"
# The desktop's grey 20 pixels right of the window and at its right column's
# middle, where a stripe of the frame's white would show.
for px in $((cx + cw + 20)) $((cx + cw - 1)); do
  [ "$(pixel "$shots/desk-window-mode-left.png" "$px" $((cy + 5)))" != "255 255 255" ] ||
    fail "white at $px,$((cy + 5)) beside the clock after leaving window mode"
done

step "tray menu: Help, More Clocks and Build Your Own Clock open their pages"
for item in 3 4 5; do tray_item $item; done
three_pages() { [ "$(wc -l <"$scratch/opened" 2>/dev/null)" -eq 3 ]; }
wait_for three_pages || fail "the pages opened: $(cat "$scratch/opened" 2>/dev/null)"
grep -q /help/ "$scratch/opened" && grep -q /clocks/ "$scratch/opened" && grep -q /build-your-own/ "$scratch/opened" ||
  fail "not the three pages: $(cat "$scratch/opened")"

step "tray menu: Set Alarm opens above the dock"
tray_item 6
alarm=$(await_dialog)
check_dialog "Set Alarm" "$alarm"
snap desk-alarm-from-tray
close_dialog "$alarm"

step "tray menu: Hide Clock, then Show Clock"
tray_item 7
hidden() { [ -z "$(windows_of "$title")" ]; }
wait_for hidden || fail "Hide Clock left the clock shown"
tray_item 7
wait_for window_of "$title" || fail "Show Clock did not bring the clock back"
wid=$(window_of "$title")

step "tray menu: Exit asks, above the dock, and Yes ends the clock"
tray_item 8
question=$(await_dialog)
check_dialog "Exit question" "$question"
snap desk-exit-question
click_in "$question" 135 167 # "Yes"
wait_for clock_ended || fail "Yes did not end the clock"
wait "$clock" 2>/dev/null
stop_clock

# start_at KEY=VALUE...: the clock started from a settings file holding these.
start_at() {
  write_settings "$@"
  start_clock
}
# Half of the clock inside the work area, and the window no larger than the
# screen's height.
half_inside() {
  local x y w h
  read -r x y w h <<<"$(geometry "$wid")"
  awk -v x="$x" -v y="$y" -v w="$w" -v h="$h" -v b=$work_bottom 'BEGIN {
    ix = (x + w < 1280 ? x + w : 1280) - (x > 0 ? x : 0); iy = (y + h < b ? y + h : b) - (y > 0 ? y : 0)
    exit !(ix > 0 && iy > 0 && 2 * ix * iy >= w * h && w <= 800 && h <= 800) }'
}
# What SIGTERM saves is what was shown: the window's place (its frame's, when
# it has one) and its client area's size.
saved_is_shown() {
  local x y w h fx fy fw fh
  read -r x y w h <<<"$(geometry "$wid")"
  read -r fx fy fw fh <<<"$(frame_of "$wid")"
  x=$fx y=$fy
  stop_clock
  [ "$(setting x) $(setting y) $(setting dx) $(setting dy)" = "$x $y $w $h" ] ||
    fail "saved $(setting x),$(setting y) $(setting dx)x$(setting dy), shown $x,$y ${w}x$h"
}

step "placement: 30 pixels of the clock on the screen come back whole"
start_at x=1250 y=150
wait_for half_inside || fail "the clock starts at $(geometry "$wid")"
saved_is_shown

step "placement: a 1280 x 1280 clock fits the 1280 x 800 screen"
start_at x=0 y=0 dx=1280 dy=1280
wait_for half_inside || fail "the clock starts at $(geometry "$wid")"
snap desk-largest-clock
saved_is_shown

step "placement: x = 2147483647 is not saved back"
start_at x=2147483647 y=100
wait_for half_inside || fail "the clock starts at $(geometry "$wid")"
saved_is_shown
[ "$(setting x)" != 2147483647 ] || fail "the far position was saved back"

step "window mode: a 509 x 389 window from an older file starts square and whole"
start_at isin_win=yes x=300 y=100 dx=509 dy=389
wait_for framed "$wid" || fail "the clock got no frame"
wait_for size_is "$wid" 389 389 || fail "the framed clock is $(geometry "$wid")"
snap desk-window-mode-restart
saved_is_shown
