#!/usr/bin/env bash
# xdesk: --wm --composite --tray
# The Settings dialog as a user drives it: opened from the clock's menu,
# each page, box, number, colour button, the colour reset, the track bar,
# Help and Close, by the mouse and by the keyboard; the effects read from
# the settings file after Close, from the window's properties and from
# screenshots.
#   settings_x.sh PROGRAM DEFAULT_SETTINGS SHOTS_FOLDER
set -uo pipefail
. "$(dirname "$0")/journey_lib.sh"

# A stand-in for the desktop's opener of web pages: it notes what it was
# asked to open.
stand_in_web_opener
export PATH="$scratch/bin:$PATH"

dlg=""
# The dialog's client origin on the screen.
dlg_x=0 dlg_y=0
# Layout of the dialog, in client coordinates: the tabs, the rows of boxes
# on a page, the colour buttons, the numbers and the bottom buttons.
tab_x=(80 240 400)
tab_y=82
row_y() { echo $((95 + 8 + 25 * $1 + 11)); }
# box COLUMN_X ROW: a click on a check box's caption.
box() { click_in "$dlg" $(($1 + 40)) "$(row_y "$2")"; }
page() { click_in "$dlg" "${tab_x[$1]}" "$tab_y"; }
help_xy=(55 395) close_xy=(425 395)
color_text_xy=(292 257) color_shadow_xy=(387 257) color_reset_xy=(450 257)

park_pointer() { move_to 1270 5; }

# The menu of the clock, and a click on one of its items (rows of 22 pixels
# from its top, separators 2 pixels more).
declare -A menu_item_y=([about]=10 [settings]=32 [help]=56 [setalarm]=122 [exit]=168)
# The tray icon: the process's small window in the dock.
tray_icon() {
  local id x y w h
  for id in $(all_windows); do
    read -r x y w h <<<"$(geometry "$id")"
    [ "$y" -ge 760 ] && [ "$w" -le 40 ] && { echo "$id"; return 0; }
  done
  return 1
}
# menu_click ITEM [tray]: from the clock, or from the tray icon when the
# clock lets the clicks through.
menu_click() {
  note_windows
  if [ "${2:-}" = tray ]; then
    local icon
    icon=$(tray_icon) || fail "no tray icon"
    click_in "$icon" 10 19 3
  else
    click_in "$wid" 150 250 3
  fi
  local menu
  menu=$(await_new_window) || fail "no menu opened"
  local mx my mw mh
  read -r mx my mw mh <<<"$(geometry "$menu")"
  click_at $((mx + 40)) $((my + ${menu_item_y[$1]}))
}

open_settings() {
  menu_click settings "${1:-}"
  wait_for has_dialog || fail "no Settings dialog opened"
  dlg=$(dialogs | head -1)
  read -r dlg_x dlg_y _ _ <<<"$(geometry "$dlg")"
  park_pointer
}
has_dialog() { [ "$(dialog_count)" -ge 1 ]; }
no_dialog() { [ "$(dialog_count)" -eq 0 ]; }
close_settings() {
  click_in "$dlg" "${close_xy[@]}"
  wait_for no_dialog || fail "Close left the dialog open"
}
expect() {  # KEY VALUE
  local got
  got=$(setting "$1")
  [ "$got" = "$2" ] || fail "$1 is '$got', not '$2'"
}

# Screenshots of the dialog, and crops of its parts from them.
dialog_shot() { shot_of "$dlg" "$1"; }
crop() {  # PICTURE X Y W H OUT
  convert "$1" -crop "${4}x${5}+${2}+${3}" +repage "$6"
}
# The rectangles of the stops of the Tab key, in client coordinates.
box_rect() { echo "$1 $((95 + 8 + 25 * $2)) $3 22"; }

# The face's tint tells the ringing preview: the cream dial turns red.
face_ringing() {
  local r g b x y
  read -r x y _ _ <<<"$(geometry "$wid")"
  shot "$scratch/face.png"
  read -r r g b <<<"$(pixel "$scratch/face.png" $((x + 70)) $((y + 130)))"
  [ $((r - g)) -gt 30 ]
}
face_plain() { ! face_ringing; }

step "the clock starts"
write_settings x=100 y=100
start_clock
wait_for face_plain || fail "the face rings before any preview"

step "Settings opens from the clock's menu, titled as the program"
open_settings
read -r _ _ w h <<<"$(geometry "$dlg")"
[ "$w $h" = "480 410" ] || fail "the dialog is ${w}x${h}"
[[ $(xprop -id "$dlg" WM_NAME) == *"\"$title\""* ]] || fail "WM_NAME $(xprop -id "$dlg" WM_NAME)"
keep_shot settings-clock-options

step "the Tab key stops at each usable control of Clock Options, in order, and shows it"
# The rows and parts, in the form's order; the face digits 13-24 are
# disabled with this skin and are passed over.
stops=(
  "$(box_rect 10 0 225)" "$(box_rect 10 1 225)" "$(box_rect 10 2 225)" "$(box_rect 10 4 225)"
  "$(box_rect 10 5 225)" "$(box_rect 10 6 225)" "$(box_rect 10 7 225)" "$(box_rect 10 8 225)"
  "$(box_rect 245 0 225)" "$(box_rect 245 1 225)" "$(box_rect 245 2 225)" "$(box_rect 245 3 225)"
  "$(box_rect 245 4 225)" "245 235 95 44" "345 235 85 44" "435 235 30 44" "10 382 90 26" "380 382 90 26"
)
names=(date second ampm digits digits24 glass image anniversary preview info infobutton infoclick
  switch3d colortext colorshadow reset help close)
# The first control (the tabs) has the focus; nothing else shows one.
dialog_shot "$scratch/base.png"
for i in "${!stops[@]}"; do
  read -r x y cw ch <<<"${stops[i]}"
  crop "$scratch/base.png" "$x" "$y" "$cw" "$ch" "$scratch/base-$i.png"
done
differs() {  # INDEX: the stop's crop of now.png differs from its look without the focus
  local x y cw ch
  read -r x y cw ch <<<"${stops[$1]}"
  crop "$scratch/now.png" "$x" "$y" "$cw" "$ch" "$scratch/now-$1.png"
  [ "$(pixels_differing "$scratch/base-$1.png" "$scratch/now-$1.png")" -gt 20 ]
}
focus_shows() { dialog_shot "$scratch/now.png" && differs "$1"; }
# The focus shows on stop INDEX and no more on the one before it.
tab_landed() {
  dialog_shot "$scratch/now.png" && differs "$1" && { [ "$1" -eq 0 ] || ! differs $(($1 - 1)); }
}
for i in "${!stops[@]}"; do
  keys Tab
  wait_for tab_landed "$i" || fail "Tab $((i + 1)) did not move the focus, shown, to ${names[i]}"
  [ "${names[i]}" = "colortext" ] && keep_shot settings-focus-colour
done
keys Tab
last=$((${#stops[@]} - 1))
left_last() { dialog_shot "$scratch/now.png" && ! differs "$last"; }
wait_for left_last || fail "the last stop kept the focus"

step "the focused colour button rings the clock; leaving it ends the preview"
keys shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab
wait_for face_ringing || fail "a focused colour button did not start the preview"
keys shift+Tab
wait_for face_plain || fail "the preview did not end when the focus left"

step "space and clicks tick the boxes of Clock Options"
# Twelve stops back is "Show Date"; the space bar ticks it.
for _ in $(seq 12); do keys shift+Tab; done
wait_for focus_shows 0 || fail "walking back did not reach Show Date"
keys space
box 10 1                 # Show Second Hand
box 10 2                 # Show AM/PM
box 10 3                 # Show Face Digits 13-24 Hours: disabled
box 10 6                 # Show Glass
box 10 8                 # Show Annual Anniversary
box 245 0                # Preview Clock Buttons
box 245 4                # 3D button switches countdowns
park_pointer
close_settings
expect sh_date no
expect sh_shand no
expect sh_ampm no
expect sh_d1324 no
expect sh_glass no
expect use_cann yes
expect prevbtns no
expect use_3dsw yes
keep_shot clock-without-date-and-glass

step "the colour chooser opens and is cancelled; a colour picked by keys; the reset"
open_settings
note_windows
click_in "$dlg" "${color_text_xy[@]}"
chooser=$(await_new_window) || fail "the colour chooser did not open"
keep_shot colour-chooser
keys Escape
chooser_gone() { ! xdotool getwindowname "$chooser" >/dev/null 2>&1 || ! all_windows | grep -qx "$chooser"; }
wait_for chooser_gone || fail "Esc did not cancel the colour chooser"
note_windows
click_in "$dlg" "${color_text_xy[@]}"
chooser=$(await_new_window) || fail "the colour chooser did not open again"
keys alt+h ctrl+a
type_text "#00ff00"
keys Return
wait_for chooser_gone || fail "Enter did not take the colour"
close_settings
expect color_tx "[0,255,0,255]"
open_settings
click_in "$dlg" "${color_reset_xy[@]}"
close_settings
[ "$(setting color_tx)" != "[0,255,0,255]" ] || fail "the reset left color_tx at the picked colour"
skin_text=$(setting color_tx)
[[ $skin_text == "["* ]] || fail "the reset gave color_tx '$skin_text'"

step "Desktop Integration: positions, taskbar, click-through and the transparency"
open_settings
page 1
keep_shot settings-desktop
box 10 2                 # Keep On Top
wait_for has_state "$wid" ABOVE || fail "Keep On Top did not raise the clock's layer"
box 10 4                 # Show Clock on Taskbar
wait_for lacks_state "$wid" SKIP_TASKBAR || fail "the clock did not come on the taskbar"
box 10 6                 # Click-Through
box 10 3                 # Force to Front, enabled by click-through
box 250 0                # Clock Transparency
# The number's arrows, then a typed 300, stored as 255.
click_in "$dlg" 398 133
click_in "$dlg" 398 133
close_settings
expect clockpos FFRONT
expect isontask yes
expect clk_thru yes
expect usectran yes
expect trnclock 127
expect isinflip no
# The clock lets the clicks through now: the tray's menu opens the dialog.
open_settings tray
page 1
box 10 6                 # Click-Through off: Force to Front becomes Keep On Top
box 10 1                 # Normal Window Position
wait_for lacks_state "$wid" ABOVE || fail "Normal did not bring the clock back among the others"
close_settings
expect clk_thru no
expect clockpos NORMAL

step "the transparency number takes typing, and its track bar opens, moves and closes"
open_settings
page 1
click_in "$dlg" 320 140
keys ctrl+a
type_text "300"
keys Tab
note_windows
move_in "$dlg" 410 136
xdotool mousedown 1
bar=$(await_new_window) || fail "the track bar did not open"
keep_shot track-bar
xdotool mousemove_relative --sync -- 0 40
xdotool mouseup 1
bar_gone() { ! all_windows | grep -qx "$bar"; }
wait_for bar_gone || fail "the track bar stayed open after the release"
park_pointer
close_settings
value=$(setting trnclock)
[ "$value" -lt 255 ] && [ "$value" -gt 100 ] || fail "a short drag down the track bar gave trnclock $value"

step "Miscellaneous: login start, smooth alarm, sounds; the CPU number previews the ring"
open_settings
page 2
keep_shot settings-misc
box 10 0                 # Start Clock at Login
wait_for test -s "$XDG_CONFIG_HOME/autostart/"*.desktop || fail "no autostart entry written"
box 10 2                 # Use Embedded Sounds
click_in "$dlg" 260 204  # the CPU endurance number
wait_for face_ringing || fail "a focused CPU number did not start the preview"
keys ctrl+a
type_text "150"
keys Tab
wait_for face_plain || fail "the preview did not end when the focus left the number"
close_settings
expect start_ww yes
expect use_csnd no
expect int_anim 100

step "the preview keeps the dialog above the clock, its tabs in sight"
open_settings
# The dialog dragged by its title over the clock.
move_in "$dlg" 240 -10
xdotool mousedown 1
xdotool mousemove_relative --sync -- -100 0
xdotool mousemove_relative --sync -- -100 0
xdotool mouseup 1
park_pointer
read -r dlg_x dlg_y _ _ <<<"$(geometry "$dlg")"
note_windows
click_in "$dlg" "${color_shadow_xy[@]}"
chooser=$(await_new_window) || fail "the colour chooser did not open"
keys Escape
wait_for chooser_gone || fail "Esc did not cancel the colour chooser"
wait_for face_ringing || { keep_shot preview-not-started; fail "the preview did not start"; }
wait_for has_state "$wid" ABOVE || fail "the ringing clock did not go on top"
dialog_over_clock() {
  local order
  order=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')
  local pos_clock=-1 pos_dialog=-1 i=0 id
  for id in $order; do
    [ $((id)) -eq "$wid" ] && pos_clock=$i
    [ $((id)) -eq "$dlg" ] && pos_dialog=$i
    i=$((i + 1))
  done
  [ "$pos_dialog" -gt "$pos_clock" ]
}
wait_for dialog_over_clock || { keep_shot preview-failed; xprop -root _NET_CLIENT_LIST_STACKING >&2; echo "clock $wid dialog $dlg" >&2; xprop -id "$dlg" WM_TRANSIENT_FOR >&2; fail "the ringing clock covers the dialog"; }
keep_shot settings-preview-over-clock

step "Help opens the help page; without an opener the box says so, titled as the program"
click_in "$dlg" "${help_xy[@]}"
wait_for grep -q "^https://" "$opened" || fail "Help opened no page"
rm "$scratch/bin/xdg-open"
note_windows
click_in "$dlg" "${help_xy[@]}"
box=$(await_new_window) || fail "no box told of the page that did not open"
[[ $(xprop -id "$box" WM_NAME) == *"\"$title\""* ]] || fail "the box is titled $(xprop -id "$box" WM_NAME)"
keep_shot help-failure-box
keys Return
box_gone() { ! all_windows | grep -qx "$box"; }
wait_for box_gone || fail "Enter did not close the box"

step "Esc closes the dialog, and Enter on Close does"
focus_window "$dlg" || fail "the dialog did not take the focus back"
keys Escape
wait_for no_dialog || fail "Esc left the dialog open"
open_settings
keys shift+Tab
keys Return
wait_for no_dialog || fail "Enter on Close left the dialog open"
clock_running || fail "the clock ended"
echo "settings journey: passed"
