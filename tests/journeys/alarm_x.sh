#!/usr/bin/env bash
# xdesk: --wm --composite --tray
# The alarm as a user sets, tests and stops it, and the Event sound dialog:
# both dialogs opened from the clock's menu, the tray's menu and the balloon,
# every control worked with the pointer and the keys, the face ringing for a
# test and for the alarm at its second, and Stop Alarm from the menu ending
# either. Checked through the settings file, the window's state, the menu's
# rows and screenshots (kept in the shots folder as alarm-*.png and
# event-*.png).
#   alarm_x.sh PROGRAM DEFAULT_SETTINGS SHOTS_FOLDER
set -uo pipefail
. "$(dirname "$0")/journey_lib.sh"
# A failure keeps the screen as it was, as failed.png.
eval "lib_$(declare -f fail)"
fail() {
  snap failed
  lib_fail "$@"
}

# ---------------------------------------------------------------------------
# What the journey needs around the clock

# A sound of the user's, long enough to be stopped while it plays: 20 s of a
# 500 Hz square wave, 8-bit mono at 8 kHz.
tune="$scratch/sounds/tune.wav"
mkdir -p "$scratch/sounds"
printf 'RIFF\x24\x71\x02\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00\x40\x1f\x00\x00\x01\x00\x08\x00data\x00\x71\x02\x00' >"$tune"
printf '\300\300\300\300\300\300\300\300\100\100\100\100\100\100\100\100' >"$scratch/wave"
for _ in $(seq 14); do cat "$scratch/wave" "$scratch/wave" >"$scratch/wave2" && mv "$scratch/wave2" "$scratch/wave"; done
head -c 160000 "$scratch/wave" >>"$tune"
# The desktop's page opener, which notes the address it was asked for; it is
# the only one the clock finds, and once it is gone no page can be opened.
stand_in_web_opener
CLOCK_ENV="PATH=$scratch/bin"

# The skin's temporary copies of its sounds, in the runtime folder.
copies() { find "$XDG_RUNTIME_DIR" -maxdepth 1 -name 'Larkspur-Timer-snd-*' | wc -l; }
has_copy() { [ "$(copies)" -ge 1 ]; }
no_copy() { [ "$(copies)" -eq 0 ]; }

# Keeps a screenshot as NAME.png once two in a row agree, or after ten tries
# for a screen that never rests (a ringing face, a blinking text cursor).
snap() {
  local n
  shot "$scratch/snap.png"
  for ((n = 0; n < 10; n++)); do
    shot "$shots/$1.png"
    [ "$(pixels_differing "$scratch/snap.png" "$shots/$1.png")" = "0" ] && return 0
    cp "$shots/$1.png" "$scratch/snap.png"
  done
}
# A region of a window's screenshot: crop FILE W H X Y OUT.
crop() { convert "$1" -crop "${2}x${3}+${4}+${5}" +repage "$6"; }
# The face's mean redness (red minus green) over its middle: the ring tints
# the dial red.
redness() { face_redness 200 200 55 55; }
rings() { [ "$(redness)" -gt 18 ]; }
quiet() { [ "$(redness)" -lt 12 ]; }

# The clock's menu from a right click on the face; `menu` is its window. The
# pointer leaves it, so only the keys choose.
clock_menu() {
  note_windows
  click_in "$wid" 154 154 3
  menu=$(await_new_window) || fail "no menu from a right click on the clock"
  park 640 20
}
tray_icon() {
  local id x y w h
  for id in $(all_windows); do
    read -r x y w h <<<"$(geometry "$id")"
    if [ "$y" -ge 760 ]; then echo "$id"; return 0; fi
  done
  return 1
}
tray_menu() {
  local icon
  icon=$(tray_icon) || fail "no tray icon"
  note_windows
  click_in "$icon" 11 19 3
  menu=$(await_new_window) || fail "no menu from a right click on the tray icon"
  # Off the menu, over the dock: a dialog asked for from the tray is centred
  # on the pointer.
  park 250 790
}
# The menu's rows beyond the eight it always has (About, Settings, Help,
# More Clocks, Build Your Own Clock, Set Alarm, Hide Clock, Exit): one for
# "Stop Alarm" while the clock rings, one for "Stop Sound" while a sound
# plays.
menu_extra() {
  local h
  h=$(geometry "$menu" | cut -d' ' -f4)
  echo $(((h - base_menu_height) / 22))
}
menu_gone() { ! xwininfo -id "$menu" -stats 2>/dev/null | grep -q IsViewable; }
# Picks the Nth row from the top (1 is About); separators are not rows.
menu_pick() {
  local i
  for ((i = 0; i < $1; i++)); do keys Down; done
  keys Return
  wait_for menu_gone || fail "the menu stayed open"
}
menu_close() {
  keys Escape
  wait_for menu_gone || fail "the menu stayed open after Esc"
}
# The rows of the menu while the clock is quiet and no sound plays: Set Alarm
# is the sixth; Stop Alarm the seventh while the clock rings; Stop Sound
# follows, or takes the seventh place when only the sound is left.
ROW_SET_ALARM=6 ROW_STOP=7

# Opens a dialog through a menu row and sets `dlg` to it.
open_from_menu() {
  note_windows
  menu_pick "$1"
  dlg=$(await_new_window) || fail "no dialog from menu row $1"
}
dialog_gone() { ! xwininfo -id "$dlg" -stats 2>/dev/null | grep -q IsViewable; }
size_is() { [ "$(geometry "$1" | cut -d' ' -f3-)" = "$2 $3" ]; }

# The dialog's client area, kept as FILE.
dshot() { shot_of "$dlg" "$1"; }
# region_changes NAME X Y W H ACTION...: runs the action and waits until that
# region of the dialog looks different.
region_changes() {
  local name=$1 x=$2 y=$3 w=$4 h=$5
  shift 5
  dshot "$scratch/before.png"
  crop "$scratch/before.png" "$w" "$h" "$x" "$y" "$scratch/region-before.png"
  "$@"
  changed() {
    dshot "$scratch/after.png"
    crop "$scratch/after.png" "$w" "$h" "$x" "$y" "$scratch/region-after.png"
    [ "$(pixels_differing "$scratch/region-before.png" "$scratch/region-after.png")" -gt 0 ]
  }
  wait_for changed || fail "$name did not change"
}
# The dialog's button region looks as it did in the reference picture.
button_reads() {
  dshot "$scratch/button.png"
  crop "$scratch/button.png" "${@:2}" "$scratch/button-now.png"
  [ "$(pixels_differing "$1" "$scratch/button-now.png")" -lt 30 ]
}
button_differs() { ! button_reads "$@"; }
# A point of a picture is bluish (a focus frame) or yellow (an enabled
# yellow button).
is_blue() { local r g b; read -r r g b <<<"$(pixel "$1" "$2" "$3")"; [ "$b" -gt 200 ] && [ "$r" -lt 120 ]; }
is_yellow() { local r g b; read -r r g b <<<"$(pixel "$1" "$2" "$3")"; [ "$r" -gt 200 ] && [ "$g" -gt 130 ] && [ "$b" -lt 110 ]; }
settings_say() { [ "$(setting "$1")" = "$2" ]; }
expect_setting() { wait_for settings_say "$1" "$2" || fail "$1 is $(setting "$1"), not $2"; }

# The Alarm dialog's controls (client points to click, and rectangles
# x y w h that show the focus).
A_USE=(25 65) A_TIME=(30 114) A_NOW=(160 115) A_COUNT=(270 114) A_HRS=(160 143) A_MIN=(232 143)
A_SEC=(310 143) A_TEXT=(100 190) A_SOUND=(100 238) A_BROWSE=(345 239) A_KEEP=(30 269) A_EVENT=(30 295)
A_TEST=(60 341) A_OK=(225 341) A_CANCEL=(325 341) A_MORE=(318 20)
R_USE=(15 54 200 22) R_TIME=(20 102 110 24) R_NOW=(150 104 90 22) R_COUNT=(242 102 80 24)
R_HRS=(150 132 70 22) R_MIN=(222 132 76 22) R_SEC=(300 132 74 22) R_TEXT=(20 178 345 24)
R_SOUND=(20 226 300 24) R_BROWSE=(325 224 40 30) R_KEEP=(20 258 345 22) R_EVENT=(20 284 345 22)
R_TEST=(15 326 90 30) R_OK=(180 326 90 30) R_CANCEL=(280 326 90 30)
# The Event dialog's.
E_SOUND=(100 92) E_BROWSE=(340 92) E_KEEP=(30 127) E_TEST=(60 195) E_OK=(225 195) E_CANCEL=(325 195)
ER_SOUND=(20 80 295 24) ER_BROWSE=(320 78 40 28) ER_KEEP=(20 116 340 22) ER_TEST=(15 180 90 30)
ER_OK=(180 180 90 30) ER_CANCEL=(280 180 90 30)

click_d() { click_in "$dlg" "$1" "$2"; }
# Moves the pointer to a point unless it is there (xdotool's --sync waits for
# a movement that would never come).
park() {
  local X Y SCREEN WINDOW
  eval "$(xdotool getmouselocation --shell)"
  [ "$X" = "$1" ] && [ "$Y" = "$2" ] || move_to "$1" "$2"
}
away() { park 640 20; }
# Clicks and takes the pointer away again, so no hover effect lingers.
press() { click_d "$@" && away; }

# A file chooser of the program titled "Set Sound File".
chooser() { windows_of "Set Sound File" | head -1; }
# The chooser runs while the dialog waits for it: the dialog takes input
# again once the chooser's window is gone, not merely hidden.
has_chooser() {
  chooser_id=$(chooser)
  [ -n "$chooser_id" ]
}
no_chooser() { ! xwininfo -id "$chooser_id" >/dev/null 2>&1; }
# Closes the chooser with KEY and waits until the dialog is the active
# window again: its buttons take a press only then.
close_chooser() {
  keys "$1"
  # A typed path may have opened the chooser's completion list, which takes
  # the first Return; a user presses it again.
  if [ "$1" = Return ] && ! WAIT_SECONDS=2 wait_for no_chooser; then keys Return; fi
  wait_for no_chooser || fail "$1 left the file chooser open"
  focus_window "$dlg" || fail "the dialog did not take the focus back from the chooser"
}
question() { local id; for id in $(dialogs); do [ "$id" != "$dlg" ] && echo "$id" && return 0; done; return 1; }
has_question() { question >/dev/null; }
no_question() { ! has_question; }

# ---------------------------------------------------------------------------
step "the clock starts with the alarm off and the yearly countdown ahead"
write_settings x=200 y=150 use_cann=yes
start_clock
wait_for quiet || fail "the face is tinted before any alarm ($(redness))"
clock_menu
base_menu_height=$(geometry "$menu" | cut -d' ' -f4)
snap alarm-menu

step "Set Alarm from the clock's menu opens the Alarm dialog beside the clock"
open_from_menu $ROW_SET_ALARM
wait_for size_is "$dlg" 385 370 || fail "the Alarm dialog is $(geometry "$dlg")"
read -r dx dy _ _ <<<"$(geometry "$dlg")"
[ "$dx" -ge $((200 + 309 + 15)) ] && [ "$dx" -le $((200 + 309 + 25)) ] || fail "the dialog is at x $dx"
[ "$(xprop -id "$dlg" WM_NAME)" = "WM_NAME(STRING) = \"$title\"" ] || fail "the dialog's title: $(xprop -id "$dlg" WM_NAME)"
snap alarm-open

step "its heading shows the \"More Alarms ?\" button"
# The heading's bar is a light grey-blue gradient; the button is a darker
# box near its right end, with light text.
heading_button() {
  local r g b r0 g0 b0
  dshot "$scratch/open.png"
  read -r r g b <<<"$(pixel "$scratch/open.png" 270 20)"
  read -r r0 g0 b0 <<<"$(pixel "$scratch/open.png" 200 20)"
  [ $((r0 - r)) -gt 30 ]
}
wait_for heading_button || fail "no button on the heading"

step "the dialog opens with the focus on Set Alarm, so Enter asks nothing and Space ticks it"
use_focused() { dshot "$scratch/open.png" && is_blue "$scratch/open.png" 16 65; }
wait_for use_focused || fail "Set Alarm shows no focus: $(pixel "$scratch/open.png" 16 65)"
keys Return
keys space
test_enabled() { dshot "$scratch/d.png" && is_yellow "$scratch/d.png" 30 334; }
wait_for test_enabled || fail "Space did not tick Set Alarm (Test stays grey)"
no_question || fail "the first Enter opened the multiple-alarms question"

step "the alarm time is typed, Enter goes on to the text; OK stores both and the settings file holds them"
# Half a day away, so it never rings during the journey.
later=$(date -d "+12 hours" +%H%M%S)
click_d "${A_TIME[@]}"
keys Home shift+Right shift+Right
type_text "$later"
# Enter in the time goes on to the text.
region_changes "the alarm text's focus" "${R_TEXT[@]}" keys Return
type_text "Tea time"
press "${A_OK[@]}"
wait_for dialog_gone || fail "OK did not close the dialog"
expect_setting alarm_is yes
expect_setting alarm_tm "\"${later:0:2}:${later:2:2}:${later:4:2}\""
expect_setting alarm_tx '"Tea time"'
expect_setting alarm_go no

step "Set Alarm from the tray's menu opens the dialog above the tray"
tray_menu
open_from_menu $ROW_SET_ALARM
wait_for size_is "$dlg" 385 370 || fail "the Alarm dialog from the tray is $(geometry "$dlg")"
read -r dx dy _ _ <<<"$(geometry "$dlg")"
# The rule places the frame 10 px above the dock; the client is then within
# the frame's height of the dock's top.
[ "$dx" -ge $((250 - 385 / 2)) ] && [ "$dx" -le $((250 - 385 / 2 + 10)) ] && [ $((dy + 370)) -ge 740 ] &&
  [ $((dy + 370)) -le 790 ] || fail "the dialog from the tray is at $dx $dy"
snap alarm-from-tray

step "Now Plus takes a count typed past its maximum as the maximum; Enter, Enter, Enter is OK"
press "${A_NOW[@]}"
# Ticking Now Plus gives the count the focus.
keys ctrl+a
type_text "5000"
region_changes "the alarm text's focus" "${R_TEXT[@]}" keys Return
region_changes "the OK button's focus" "${R_OK[@]}" keys Return
keys Return
wait_for dialog_gone || fail "Enter on OK did not close the dialog"
expect_setting alarm_go yes
expect_setting alarm_mn MIN
expect_setting alarm_cd 1439

step "the unit boxes: Hours caps the count at 23, Seconds is kept"
tray_menu
open_from_menu $ROW_SET_ALARM
press "${A_HRS[@]}"
keys ctrl+a
type_text "99"
press "${A_OK[@]}"
wait_for dialog_gone || fail "OK did not close the dialog"
expect_setting alarm_mn HRS
expect_setting alarm_cd 23

step "Tab walks the controls in the form's order and wraps through the heading"
clock_menu
open_from_menu $ROW_SET_ALARM
away
walk=(R_NOW R_COUNT R_HRS R_MIN R_SEC R_TEXT R_SOUND R_BROWSE R_KEEP R_EVENT R_TEST R_OK R_CANCEL)
for r in "${walk[@]}"; do
  rect="$r[@]"
  region_changes "Tab onto ${r#R_}" "${!rect}" keys Tab
done
# The heading shows no focus of its own: Cancel loses it, then Set Alarm
# takes it.
region_changes "Tab from Cancel" "${R_CANCEL[@]}" keys Tab
region_changes "Tab onto Set Alarm" "${R_USE[@]}" keys Tab

step "Enter on the heading asks about multiple alarms; No answers nothing"
keys shift+Tab
note_windows
keys Return
wait_for has_question || fail "Enter on the heading asked nothing"
q=$(question)
wait_for size_is "$q" 380 200 || fail "the question is $(geometry "$q")"
snap alarm-question
read -r qx _ _ qh <<<"$(geometry "$q")"
# No: the second button of the question.
click_in "$q" 242 163
away
wait_for no_question || fail "No did not close the question"
[ ! -s "$scratch/opened" ] || fail "No opened a page: $(cat "$scratch/opened")"

step "the heading's button asks again; Yes opens the page"
press "${A_MORE[@]}"
wait_for has_question || fail "the heading's button asked nothing"
q=$(question)
read -r qx qy _ _ <<<"$(geometry "$q")"
read -r dx dy _ _ <<<"$(geometry "$dlg")"
[ "$qx" -ge $((dx + 30)) ] && [ "$qx" -le $((dx + 40)) ] || fail "the question is at x $qx, the dialog at $dx"
click_in "$q" 131 163
away
wait_for no_question || fail "Yes did not close the question"
opened() { [ -s "$scratch/opened" ]; }
wait_for opened || fail "Yes opened no page"
grep -q '^https://larkspur-keepsake.example/alarms/$' "$scratch/opened" || fail "Yes opened $(cat "$scratch/opened")"

step "a page that cannot be opened says so in a box beside the dialog; Enter closes it"
rm "$scratch/bin/xdg-open"
press "${A_MORE[@]}"
wait_for has_question || fail "the heading's button asked nothing"
q=$(question)
note_windows
click_in "$q" 131 163
away
b=$(await_new_window) || fail "no box says the page cannot be opened"
read -r bx by _ _ <<<"$(geometry "$b")"
# No room right of the dialog on this screen: the box goes 500 px left of
# it, a third of its height down.
[ "$bx" -ge $((dx - 500 - 10)) ] && [ "$bx" -le $((dx - 500 + 10)) ] || fail "the box is at x $bx, the dialog at $dx"
[ "$by" -ge $((dy + 370 / 3 - 30)) ] && [ "$by" -le $((dy + 370 / 3 + 30)) ] || fail "the box is at y $by, the dialog at $dy"
snap alarm-no-page
focus_window "$b" || fail "the box does not take the focus"
keys Return
box_gone() { ! xwininfo -id "$b" -stats 2>/dev/null | grep -q IsViewable; }
wait_for box_gone || fail "Enter did not close the box"

step "the sound's \"...\" opens the file chooser; Esc cancels it and the sound stays empty"
press "${A_BROWSE[@]}"
wait_for has_chooser || fail "\"...\" opened no file chooser"
snap alarm-chooser
close_chooser Escape

step "a Test with no sound of the user's rings the face and plays the skin's sound from a temporary copy"
away
press "${A_TEST[@]}"
# Hovering the button gave it the focus; the reference is the focused
# "Test".
dshot "$scratch/t.png"
wait_for has_copy || fail "the test made no copy of the skin's sound"
wait_for rings || fail "the face does not ring for the test ($(redness))"
crop "$scratch/t.png" "${R_TEST[2]}" "${R_TEST[3]}" "${R_TEST[0]}" "${R_TEST[1]}" "$scratch/stop-ref.png"
snap alarm-test
press "${A_TEST[@]}"
wait_for quiet || fail "Stop did not end the ring ($(redness))"
dshot "$scratch/t.png"
crop "$scratch/t.png" "${R_TEST[2]}" "${R_TEST[3]}" "${R_TEST[0]}" "${R_TEST[1]}" "$scratch/test-ref.png"
[ "$(pixels_differing "$scratch/stop-ref.png" "$scratch/test-ref.png")" -gt 30 ] ||
  fail "the test's button reads the same while it runs and after"
wait_for no_copy || fail "the copy of the skin's sound stayed"

step "a sound file chosen by typing its path; Test plays it until Stop"
press "${A_BROWSE[@]}"
wait_for has_chooser || fail "\"...\" opened no file chooser"
chooser_focused() { [ "$(focused_window)" = "$chooser_id" ]; }
wait_for chooser_focused || fail "the file chooser did not take the focus"
type_text "$tune"
close_chooser Return
press "${A_TEST[@]}"
wait_for rings || fail "the face does not ring for the test"
wait_for button_differs "$scratch/test-ref.png" "${R_TEST[2]}" "${R_TEST[3]}" "${R_TEST[0]}" "${R_TEST[1]}" ||
  fail "the test's button does not read Stop"
clock_menu
[ "$(menu_extra)" -eq 2 ] || fail "the menu offers $(menu_extra) of Stop Alarm and Stop Sound during the test"
menu_close
no_copy || fail "the user's file was copied"
press "${A_TEST[@]}"
wait_for quiet || fail "Stop did not end the ring"
wait_for button_reads "$scratch/test-ref.png" "${R_TEST[2]}" "${R_TEST[3]}" "${R_TEST[0]}" "${R_TEST[1]}" ||
  fail "the button does not read Test after Stop"
clock_menu
[ "$(menu_extra)" -eq 0 ] || fail "Stop left the sound playing"
menu_close

step "Stop Alarm from the menu ends a running test: the face is quiet, the button reads Test, the kept sound plays on"
press "${A_KEEP[@]}"
press "${A_TEST[@]}"
wait_for rings || fail "the face does not ring for the test"
clock_menu
menu_pick $ROW_STOP
wait_for quiet || fail "Stop Alarm left the test's ring on the face"
# The menu took the focus from the dialog; the user comes back to it.
focus_window "$dlg" || fail "the dialog did not take the focus back"
wait_for button_reads "$scratch/test-ref.png" "${R_TEST[2]}" "${R_TEST[3]}" "${R_TEST[0]}" "${R_TEST[1]}" ||
  fail "after Stop Alarm the dialog's button still reads Stop"
snap alarm-stopped-from-menu
clock_menu
[ "$(menu_extra)" -eq 1 ] || fail "with keep playing on, the menu offers $(menu_extra) extra rows, not Stop Sound alone"
menu_pick $ROW_STOP
clock_menu
[ "$(menu_extra)" -eq 0 ] || fail "Stop Sound left $(menu_extra) extra rows"
menu_close

step "OK keeps the sound, keep playing and the chosen folder"
focus_window "$dlg" || fail "the dialog did not take the focus back"
press "${A_OK[@]}"
wait_for dialog_gone || fail "OK did not close the dialog"
expect_setting alarm_sf "\"$tune\""
expect_setting alarm_af yes
expect_setting path_snd "\"$scratch/sounds\""

step "Use Event animation is kept at once, even by Cancel; a changed text is not; nor by Esc"
clock_menu
open_from_menu $ROW_SET_ALARM
away
region_changes "the alarm text's enabling" "${R_TEXT[@]}" press "${A_EVENT[@]}"
press "${A_CANCEL[@]}"
wait_for dialog_gone || fail "Cancel did not close the dialog"
clock_menu
open_from_menu $ROW_SET_ALARM
dshot "$scratch/use-eval.png"
crop "$scratch/use-eval.png" "${R_EVENT[@]:2:2}" "${R_EVENT[@]:0:2}" "$scratch/event-ticked.png"
region_changes "Use Event animation" "${R_EVENT[@]}" press "${A_EVENT[@]}"
click_d "${A_TEXT[@]}"
keys End
type_text " NOT"
keys Escape
wait_for dialog_gone || fail "Esc did not close the dialog"
clock_menu
open_from_menu $ROW_SET_ALARM
away
dshot "$scratch/use-eval2.png"
crop "$scratch/use-eval2.png" "${R_EVENT[@]:2:2}" "${R_EVENT[@]:0:2}" "$scratch/event-after.png"
[ "$(pixels_differing "$scratch/event-ticked.png" "$scratch/event-after.png")" -gt 0 ] ||
  fail "Use Event animation, unticked before Esc, shows ticked again"

step "Now Plus 3 Seconds: OK sets the alarm that far ahead, and it rings at its second"
press "${A_KEEP[@]}"
press "${A_SEC[@]}"
keys ctrl+a
type_text "3"
press "${A_OK[@]}"
wait_for dialog_gone || fail "OK did not close the dialog"
expect_setting alarm_mn SEC
expect_setting alarm_cd 3
expect_setting alarm_af no
set_at=$SECONDS
wait_for rings || fail "the alarm did not ring"
[ $((SECONDS - set_at)) -le 6 ] || fail "the alarm rang $((SECONDS - set_at)) s after it was set for 3 s"
wait_for has_state "$wid" ABOVE || fail "the ringing clock is not above the other windows"
snap alarm-rings
clock_menu
[ "$(menu_extra)" -eq 2 ] || fail "the ringing alarm's menu has $(menu_extra) extra rows"

step "Stop Alarm from the menu ends the ring and its sound"
menu_pick $ROW_STOP
wait_for quiet || fail "Stop Alarm did not end the ring"
wait_for lacks_state "$wid" ABOVE || fail "the clock stays above after the ring"
clock_menu
[ "$(menu_extra)" -eq 0 ] || fail "Stop Alarm left $(menu_extra) extra rows"
menu_close

# ---------------------------------------------------------------------------
# The countdown row lights up under the pointer; a click then opens the
# Event dialog as `dlg`.
row_lit() {
  shot_of "$balloon" "$scratch/balloon-now.png"
  local r g b
  read -r r g b <<<"$(pixel "$scratch/balloon-now.png" $((bw / 2 - 80)) "$row")"
  [ "$r" -gt 245 ] && [ "$b" -lt 200 ]
}
click_countdown_row() {
  move_in "$balloon" $((bw / 2)) $((row + 20))
  wait_for row_lit || fail "the countdown row does not light up under the pointer"
  note_windows
  xdotool click 1
  dlg=$(await_new_window) || fail "the countdown row opened nothing"
  wait_for size_is "$dlg" 380 230 || fail "the Event dialog is $(geometry "$dlg")"
}

step "the balloon's countdown row opens the Event sound dialog"
icon=$(tray_icon)
note_windows
click_in "$icon" 11 19
balloon=$(await_new_window) || fail "no balloon from the tray icon"
shot_of "$balloon" "$scratch/balloon.png"
read -r _ _ bw bh <<<"$(geometry "$balloon")"
row=""
for ((y = 0; y < bh; y += 2)); do
  read -r r g b <<<"$(pixel "$scratch/balloon.png" $((bw / 2 - 80)) "$y")"
  if [ $((r - 199)) -le 12 ] && [ $((199 - r)) -le 12 ] && [ $((g - 222)) -le 12 ] && [ $((222 - g)) -le 12 ] &&
    [ "$b" -ge 238 ]; then
    row=$y
    break
  fi
done
[ -n "$row" ] || fail "the balloon shows no countdown row"
click_countdown_row
snap event-open

step "the Event dialog opens with the focus on its sound, so typing fills it"
type_text "/no/such/gong.wav"
press "${E_OK[@]}"
wait_for dialog_gone || fail "OK did not close the Event dialog"
expect_setting event_sf '"/no/such/gong.wav"'
expect_setting event_af no

step "Tab walks the Event dialog's controls"
open_event() {
  note_windows
  click_in "$(tray_icon)" 11 19
  balloon=$(await_new_window) || fail "no balloon from the tray icon"
  click_countdown_row
  away
}
open_event
for r in ER_BROWSE ER_KEEP ER_TEST ER_OK ER_CANCEL; do
  rect="$r[@]"
  region_changes "Tab onto ${r#ER_}" "${!rect}" keys Tab
done
region_changes "Tab from Cancel" "${ER_CANCEL[@]}" keys Tab
region_changes "Tab onto the sound" "${ER_SOUND[@]}" keys Tab

step "the Event dialog's \"...\" opens the chooser and Esc cancels it; Cancel keeps nothing"
press "${E_BROWSE[@]}"
wait_for has_chooser || fail "\"...\" opened no file chooser"
close_chooser Escape
press "${E_KEEP[@]}"
press "${E_CANCEL[@]}"
wait_for dialog_gone || fail "Cancel did not close the Event dialog"
expect_setting event_af no

step "the Event Test rings with the skin's sound for a missing file, Stop ends it"
open_event
press "${E_TEST[@]}"
dshot "$scratch/t.png"
wait_for rings || fail "the face does not ring for the event test"
wait_for has_copy || fail "the event test made no copy of the skin's sound"
snap event-test
press "${E_TEST[@]}"
wait_for quiet || fail "Stop did not end the event test"
dshot "$scratch/t.png"
crop "$scratch/t.png" "${ER_TEST[2]}" "${ER_TEST[3]}" "${ER_TEST[0]}" "${ER_TEST[1]}" "$scratch/etest-ref.png"

step "Stop Alarm from the menu ends the Event test"
click_d "${E_SOUND[@]}"
keys ctrl+a
type_text "$tune"
press "${E_TEST[@]}"
wait_for rings || fail "the face does not ring for the event test"
wait_for button_differs "$scratch/etest-ref.png" "${ER_TEST[2]}" "${ER_TEST[3]}" "${ER_TEST[0]}" "${ER_TEST[1]}" ||
  fail "the event test's button does not read Stop"
clock_menu
menu_pick $ROW_STOP
wait_for quiet || fail "Stop Alarm left the event test's ring on the face"
focus_window "$dlg" || fail "the Event dialog did not take the focus back"
wait_for button_reads "$scratch/etest-ref.png" "${ER_TEST[2]}" "${ER_TEST[3]}" "${ER_TEST[0]}" "${ER_TEST[1]}" ||
  fail "after Stop Alarm the Event dialog's button still reads Stop"
clock_menu
[ "$(menu_extra)" -eq 0 ] || fail "Stop Alarm left the event test's sound playing"
menu_close

step "Event OK keeps the sound and keep playing; Esc closes the next one"
focus_window "$dlg" || fail "the Event dialog did not take the focus back"
press "${E_KEEP[@]}"
press "${E_OK[@]}"
wait_for dialog_gone || fail "OK did not close the Event dialog"
expect_setting event_sf "\"$tune\""
expect_setting event_af yes
open_event
keys Escape
wait_for dialog_gone || fail "Esc did not close the Event dialog"

step "the clock closes and its settings keep what the dialogs stored"
stop_clock
expect_setting alarm_is no
expect_setting alarm_tx '"Tea time"'
expect_setting use_eval no
expect_setting event_af yes
echo "alarm journey: passed"
