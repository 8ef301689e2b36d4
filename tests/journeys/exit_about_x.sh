#!/usr/bin/env bash
# xdesk: --wm --composite --tray
# The Exit question and the About dialog as a user meets them: the question
# from the clock's menu answered No, by Esc, by Enter on No, then "Don't ask
# next time" and Yes, which ends the clock and is kept in the settings file,
# so that a second start exits without asking; About with its pages, its
# banner's link, its Close, Esc and its sizeable frame.
#   exit_about_x.sh PROGRAM DEFAULT_SETTINGS SHOTS_FOLDER
set -uo pipefail
. "$(dirname "$0")/journey_lib.sh"

# A stand-in for the desktop's opener of web pages: it notes what it was
# asked to open.
stand_in_web_opener
export PATH="$scratch/bin:$PATH"

declare -A menu_item_y=([about]=10 [settings]=32 [exit]=168)
menu_click() {
  note_windows
  click_in "$wid" 150 250 3
  local menu mx my
  menu=$(await_new_window) || fail "no menu opened"
  read -r mx my _ _ <<<"$(geometry "$menu")"
  click_at $((mx + 40)) $((my + ${menu_item_y[$1]}))
}
park_pointer() { move_to 1270 5; }
has_dialog() { [ "$(dialog_count)" -ge 1 ]; }
no_dialog() { [ "$(dialog_count)" -eq 0 ]; }
dlg=""
open_dialog() {
  menu_click "$1"
  wait_for has_dialog || fail "no dialog opened from $1"
  dlg=$(dialogs | head -1)
  park_pointer
}
size_of() { local w h; read -r _ _ w h <<<"$(geometry "$1")"; echo "$w $h"; }
crop_of() {  # X Y W H OUT: a part of the dialog now
  local x y
  read -r x y _ _ <<<"$(geometry "$dlg")"
  import -window root -crop "${3}x${4}+$((x + $1))+$((y + $2))" +repage "$5" 2>/dev/null
}
# The Exit question's parts, in client coordinates.
dont_ask_xy=(60 129) yes_xy=(135 167) no_xy=(245 167)
# The stops of its Tab key: the box, Yes, No.
exit_stops=("20 118 220 22" "90 152 90 30" "200 152 90 30")
# Whether the stop shows the focus: it differs from its look in base-N.
exit_focus_on() {
  local x y w h
  read -r x y w h <<<"${exit_stops[$1]}"
  crop_of "$x" "$y" "$w" "$h" "$scratch/now-$1.png"
  [ "$(pixels_differing "$scratch/base-$1.png" "$scratch/now-$1.png")" -gt 20 ]
}

step "the clock starts"
write_settings x=100 y=100
start_clock

step "Exit asks, titled as the program; the focus starts on the box; No keeps the clock"
open_dialog exit
[ "$(size_of "$dlg")" = "380 200" ] || fail "the question is $(size_of "$dlg")"
[[ $(xprop -id "$dlg" WM_NAME) == *"\"$title\""* ]] || fail "WM_NAME $(xprop -id "$dlg" WM_NAME)"
keep_shot exit-question
click_in "$dlg" "${no_xy[@]}"
wait_for no_dialog || fail "No left the question open"
clock_running || fail "No ended the clock"

step "Esc answers No"
open_dialog exit
keys Escape
wait_for no_dialog || fail "Esc left the question open"
clock_running || fail "Esc ended the clock"

step "the Tab key walks the box, Yes and No, each showing its focus; Enter on No"
open_dialog exit
# The box has the focus at the start; Yes and No show none yet.
for i in 1 2; do
  read -r x y w h <<<"${exit_stops[i]}"
  crop_of "$x" "$y" "$w" "$h" "$scratch/base-$i.png"
done
keys Tab
wait_for exit_focus_on 1 || fail "the first Tab did not reach Yes"
keys Tab
wait_for exit_focus_on 2 || fail "the second Tab did not reach No"
keep_shot exit-focus-on-no
keys Return
wait_for no_dialog || fail "Enter on No left the question open"
clock_running || fail "Enter on No ended the clock"

step "\"Don't ask next time\", then Yes, ends the clock and keeps the choice"
open_dialog exit
click_in "$dlg" "${dont_ask_xy[@]}"
keep_shot exit-dont-ask
click_in "$dlg" "${yes_xy[@]}"
wait_for clock_ended || fail "Yes did not end the clock"
[ "$(setting dont_asq)" = yes ] || fail "dont_asq is $(setting dont_asq)"

step "a second start exits at once from the menu"
start_clock
menu_click exit
wait_for clock_ended || fail "Exit asked again, or did not end the clock"

step "About opens, titled as the program, and lays out its pages"
write_settings x=100 y=100
start_clock
open_dialog about
wait_for test "$(size_of "$dlg")" = "551 530" || fail "About is $(size_of "$dlg")"
[[ $(xprop -id "$dlg" WM_NAME) == *"\"$title\""* ]] || fail "WM_NAME $(xprop -id "$dlg" WM_NAME)"
keep_shot about-page
crop_of 20 110 500 300 "$scratch/page-about.png"

step "the arrow keys on the tabs turn the pages"
page_changed() {
  crop_of 20 110 500 300 "$scratch/page-now.png"
  [ "$(pixels_differing "$1" "$scratch/page-now.png")" -gt 1000 ]
}
keys Right
wait_for page_changed "$scratch/page-about.png" || fail "Right did not turn to License"
keep_shot about-license
cp "$scratch/page-now.png" "$scratch/page-license.png"
keys Right
wait_for page_changed "$scratch/page-license.png" || fail "Right did not turn to History"
keep_shot about-history
keys Left Left
page_back() { ! page_changed "$scratch/page-about.png"; }
wait_for page_back || fail "Left did not come back to About"

step "the banner's picture opens the product page"
move_in "$dlg" 100 35
move_in "$dlg" 101 35
xdotool click 1
wait_for grep -q "^https://" "$opened" || fail "the banner opened no page"
park_pointer

step "About is sizeable, down to its least size"
read -r x y w h <<<"$(geometry "$dlg")"
drag_at() {  # FROM_X FROM_Y BY_X BY_Y
  move_to "$1" "$2"
  xdotool mousedown 1
  xdotool mousemove_relative --sync -- $(($3 / 2)) $(($4 / 2))
  xdotool mousemove_relative --sync -- $(($3 - $3 / 2)) $(($4 - $4 / 2))
  xdotool mouseup 1
}
# The grip of the frame's lower right corner, just below the client.
drag_at $((x + w - 10)) $((y + h + 3)) 60 40
grown() { read -r _ _ nw nh <<<"$(geometry "$dlg")"; [ "$nw" -gt "$w" ] && [ "$nh" -gt "$h" ]; }
wait_for grown || fail "dragging the frame did not grow About ($(size_of "$dlg"))"
keep_shot about-grown
read -r x y w h <<<"$(geometry "$dlg")"
drag_at $((x + w - 10)) $((y + h + 3)) -500 -500
least() { read -r _ _ nw nh <<<"$(geometry "$dlg")"; [ "$nw" -lt "$w" ] && [ "$nw" -ge 280 ] && [ "$nh" -ge 280 ]; }
wait_for least || fail "About shrank to $(size_of "$dlg"), below 280 x 280"
keep_shot about-least

step "Close closes About; Esc does too"
read -r _ _ w h <<<"$(geometry "$dlg")"
click_in "$dlg" $((w / 2)) $((h - 20))
wait_for no_dialog || fail "Close left About open"
open_dialog about
keys Escape
wait_for no_dialog || fail "Esc left About open"
clock_running || fail "the clock ended"
echo "exit and about journey: passed"
