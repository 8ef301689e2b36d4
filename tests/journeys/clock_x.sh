#!/usr/bin/env bash
# xdesk: --wm --composite --tray
# The clock window as a user handles it: the face at its default size, the
# buttons that show under the pointer, every item of the clock's menu, the
# Settings dialog's "Show Clock Image", the face dragged, resized, turned and
# tilted (each kept in the settings file), the 3-D frame, the access-key
# chord over a click-through clock, hide on mouse over (click-through, then
# taking clicks), the tray bringing a hidden clock back, an event and an
# alarm rung and stopped (the time set through libfaketime) and Exit through
# its question.
#   clock_x.sh PROGRAM DEFAULT_SETTINGS SHOTS_FOLDER
set -uo pipefail
. "$(dirname "$0")/journey_lib.sh"
# A deadline only bounds a failure: on a busy machine a sanitized start
# alone can take more than the usual ten seconds.
WAIT_SECONDS=${WAIT_SECONDS:-30}
export TZ=UTC

# Web pages open through the desktop's opener: a stand-in first on PATH
# writes down each address it is given.
stand_in_web_opener
export PATH="$scratch/bin:$PATH"

# The clock's time through libfaketime, read from a file: "@2026-12-19
# 10:08:30" runs on from that moment; a moment without "@" holds the clock
# there until the file is written again (set_clock_time). The monotonic
# clock under the program's timers stays real.
faketime_lib=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -1)
[ -n "$faketime_lib" ] || fail "libfaketime is not installed"
fake_time="$scratch/faketime"
# Written whole and then put in place: the clock reads the file at every
# look at the time, and must never find it half written.
set_clock_time() { echo "$1" >"$fake_time.new" && mv -f "$fake_time.new" "$fake_time"; }
CLOCK_ENV="LD_PRELOAD=$faketime_lib FAKETIME_TIMESTAMP_FILE=$fake_time FAKETIME_NO_CACHE=1"
CLOCK_ENV+=" FAKETIME_DONT_FAKE_MONOTONIC=1"
CLOCK_ENV+=" ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

# The clock's menu, opened with the right button on the face; its items
# are clicked by place: 22 pixels an item, 2 a separator. LAYOUT lists the
# items the menu must show, "-" for a separator.
# Menus follow each other quickly: each right click lands 8 pixels from the
# last, so that two are never taken for a double click.
menu_layout=()
menu_clicks=0
next_offset() { menu_clicks=$((menu_clicks + 1)); offset=$((menu_clicks % 2 * 8)); }
open_menu() {
  local x y
  next_offset
  x=$(at 190) y=$(($(at 120) + offset))
  note_windows
  move_in "$wid" "$x" "$y"
  xdotool click 3
  menu=$(await_new_window) || fail "the right button opened no menu"
  read -r mx my mw mh <<<"$(geometry "$menu")"
  local want=0 item
  for item in "${menu_layout[@]}"; do
    if [ "$item" = "-" ]; then want=$((want + 2)); else want=$((want + 22)); fi
  done
  menu_is_laid() { read -r mx my mw mh <<<"$(geometry "$menu")"; [ "$mh" -eq "$want" ]; }
  wait_for menu_is_laid || fail "the menu is $mh pixels high, not $want for: ${menu_layout[*]}"
}
menu_has() { local item; for item in "${menu_layout[@]}"; do [ "$item" = "$1" ] && return 0; done; return 1; }
choose() {
  local offset=0 item
  for item in "${menu_layout[@]}"; do
    if [ "$item" = "$1" ]; then
      click_at $((mx + 40)) $((my + offset + 11))
      menu_gone() { ! xwininfo -id "$menu" 2>/dev/null | grep -q IsViewable; }
      wait_for menu_gone || fail "the menu stayed after \"$1\""
      return 0
    fi
    if [ "$item" = "-" ]; then offset=$((offset + 2)); else offset=$((offset + 22)); fi
  done
  fail "no \"$1\" in the menu"
}
menu_item() { open_menu && choose "$1"; }
base_menu=(About Settings - Help "More Clocks ..." "Build Your Own Clock" "Set Alarm" - "Hide Clock" Exit)

# A dialog opened from the menu: the one new titled window of WIDTH x
# HEIGHT, right of the clock at its top (the frame between); Esc closes it.
dialog_is_open() { [ "$(dialog_count)" -ge 1 ]; }
no_dialog() { [ "$(dialog_count)" -eq 0 ]; }
# Whether the dialog is WIDTH x HEIGHT; its place and size in x y w h.
dialog_sized() { read -r x y w h <<<"$(geometry "$dialog")"; [ "$w" -eq "$1" ] && [ "$h" -eq "$2" ]; }
await_dialog() {
  wait_for dialog_is_open || fail "no dialog opened"
  dialog=$(dialogs | head -1)
  local x y w h cx cy cw ch
  # About lays its pages out once it shows, a pixel wider.
  wait_for dialog_sized "$1" "$2" || fail "the dialog is ${w}x$h, not $1x$2"
  read -r cx cy cw ch <<<"$(geometry "$wid")"
  local ex=$((cx + cw + 15))
  [ $((x - ex)) -ge 0 ] && [ $((x - ex)) -le 10 ] || fail "the dialog is at x $x; beside the clock is $ex"
  [ $((y - cy)) -ge 0 ] && [ $((y - cy)) -le 40 ] || fail "the dialog is at y $y; the clock's top is $cy"
}
close_dialog() {
  focus_window "$dialog" || fail "the dialog takes no focus"
  keys Escape
  wait_for no_dialog || fail "Esc left the dialog open"
}

# ---------------------------------------------------------------------------
step "the clock shows at its place and default size"
write_settings x=300 y=200 sh_climg=no use_acck=yes
# Ten past ten: the hands stay clear of the 9 and of the name.
set_clock_time "@2026-12-19 10:08:30"
start_clock
pointer_away
shot "$scratch/desk.png"
desk_grey=$(pixel "$scratch/desk.png" 5 5)
placed() { [ "$(geometry "$wid")" = "300 200 309 309" ]; }
wait_for placed || fail "the clock is at $(geometry "$wid"), not 300 200 309 309"
keep_shot face-default
crop_of 0 0 309 "$shots/face-default-crop.png"
# Between the 9 and the digital time's window the dial shows through: no
# pixel of the numeral or the window in columns 89 to 92 (looked at again
# while the seconds hand passes there).
gap_clear() {
  local x v
  crop_of 0 0 309 "$scratch/face-now.png" || return 1
  for x in 89 90 91 92; do
    v=$(convert "$scratch/face-now.png" -crop "1x14+$x+147" +repage -colorspace gray \
      -format '%[fx:int(minima.r*255)]' info:)
    [ "$v" -ge 200 ] || return 1
  done
}
wait_for gap_clear || fail "the digital time's window runs into the numeral 9"
convert "$shots/face-default-crop.png" -crop 120x70+80+95 +repage -filter point -scale 400% \
  "$shots/face-default-name-and-nine.png"

step "the buttons show while the pointer is on the face, and a button lights under it"
square_at 88 88 "$shots/hover-none-rotate.png"
move_in "$wid" "$(at 190)" "$(at 100)"
await_square 88 88 "$shots/hover-none-rotate.png" "$shots/hover-face-rotate.png"
keep_shot hover-face
square_at 88 292 "$shots/hover-face-3d.png"
move_in "$wid" "$(at 88)" "$(at 292)"
await_square 88 292 "$shots/hover-face-3d.png" "$shots/hover-3d-3d.png"
pointer_away
no_buttons() {
  square_at 88 88 "$scratch/now.png" && [ "$(pixels_differing "$scratch/now.png" "$shots/hover-none-rotate.png")" -le 8 ]
}
wait_for no_buttons || fail "the buttons stayed after the pointer left the clock"

step "About opens beside the clock and Esc closes it"
menu_layout=("${base_menu[@]}")
menu_item About
await_dialog 551 530
keep_shot about
close_dialog

step "the web pages of the menu open through the desktop's opener"
menu_item Help
menu_item "More Clocks ..."
menu_item "Build Your Own Clock"
three_opened() { [ "$(wc -l <"$opened")" -eq 3 ]; }
wait_for three_opened || fail "the opener was asked for: $(cat "$opened")"
printf '%s\n' https://larkspur-keepsake.example/help/ https://larkspur-keepsake.example/clocks/ \
  https://larkspur-keepsake.example/build-your-own/ | cmp -s - "$opened" ||
  fail "the pages opened were: $(cat "$opened")"
[ "$(dialog_count)" -eq 0 ] || fail "a page that opened showed a message"

step "Set Alarm opens its dialog beside the clock and Esc closes it"
menu_item "Set Alarm"
await_dialog 385 370
keep_shot set-alarm
close_dialog

step "\"Show Clock Image\" in Settings puts the picture behind the dial, and nothing outside it"
menu_item Settings
await_dialog 480 410
read -r dx dy dw dh <<<"$(geometry "$dialog")"
move_to $((dx + 240)) $((dy + 30))
wait_for no_buttons || fail "the buttons stayed with the pointer on the dialog"
shot "$shots/settings.png"  # its banner moves: no still picture to wait for
crop_of 0 0 309 "$scratch/image-off.png"
# The check box's square: the eighth row of the first page.
click_at $((dx + 20)) $((dy + 69 + 26 + 8 + 7 * 25 + 11))
image_shown() {
  crop_of 0 0 309 "$scratch/image-on.png" &&
    [ "$(pixels_differing "$scratch/image-off.png" "$scratch/image-on.png")" -gt 20000 ]
}
wait_for image_shown || fail "the face did not change after \"Show Clock Image\" was checked"
shot "$shots/settings-image-on.png"
crop_of 0 0 309 "$shots/face-image-on.png"
# Outside the dial's round clip (radius 102 pixels about the centre; the
# picture's frame is drawn on its edge) nothing may change but the seconds
# hand's shadow, which stays inside the face; so the ring past 104 pixels
# is compared.
for f in image-off image-on; do
  convert "$scratch/$f.png" -fill black -draw "circle 154.5,154.5 154.5,50" "$scratch/$f-ring.png"
done
changed=$(pixels_differing "$scratch/image-off-ring.png" "$scratch/image-on-ring.png")
[ "$changed" -le 4 ] || fail "the clock image changed $changed pixels outside the dial"
close_dialog
grep -q '~<sh_climg = yes >' "$settings" || fail "closing Settings did not save sh_climg: $(setting sh_climg)"

step "a drag on the face moves the clock by the pointer's way and keeps its size"
pointer_to_face 88 88 "$scratch/shown.png"
moved() { [ "$(geometry "$wid")" = "400 250 309 309" ]; }
drag "$wid" "$(at 190)" "$(at 100)" 100 50 moved
wait_for moved || fail "the drag of (+100, +50) left the clock at $(geometry "$wid")"
keep_shot moved

step "a drag on the resize button sizes the clock by the horizontal way"
square_at 292 292 "$scratch/resize-on-face.png"
move_in "$wid" "$(at 292)" "$(at 292)"
await_square 292 292 "$scratch/resize-on-face.png" "$shots/hover-resize.png"
sized() { [ "$(geometry "$wid")" = "400 250 349 349" ]; }
drag "$wid" "$(at 292)" "$(at 292)" 40 9 sized
wait_for sized || fail "the resize drag of (+40, +9) gave $(geometry "$wid"), not 349 x 349 at 400 250"
size_now
keep_shot resized

step "the close button pressed and let go off it does nothing; clicked, it asks to exit"
pointer_to_face 292 88 "$scratch/close-on-face.png"
move_in "$wid" "$(at 292)" "$(at 88)"
await_square 292 88 "$scratch/close-on-face.png" "$scratch/close-lit.png"
xdotool mousedown 1
await_square 292 88 "$scratch/close-lit.png" "$shots/close-pressed.png"
move_in "$wid" "$(at 190)" "$(at 100)"
await_square 292 88 "$shots/close-pressed.png" "$scratch/close-let-go.png"
xdotool mouseup 1
# Let go on the face: the pointer's zone is found again, and the button
# shows as every button does over the face.
close_as_on_face() {
  square_at 292 88 "$scratch/close-now.png" &&
    [ "$(pixels_differing "$scratch/close-now.png" "$scratch/close-on-face.png")" -le 8 ]
}
wait_for close_as_on_face || fail "the close button kept its look after the press was let go off it"
[ "$(dialog_count)" -eq 0 ] || fail "a press let go off the close button asked to exit"
move_in "$wid" "$(at 292)" "$(at 88)"
await_square 292 88 "$scratch/close-on-face.png" "$scratch/close-lit.png"
xdotool click 1
wait_for dialog_is_open || fail "the close button did not ask"
dialog=$(dialogs | head -1)
wait_for dialog_sized 380 200 || fail "the question is ${w}x$h, not 380x200"
read -r cx cy cw ch <<<"$(geometry "$wid")"
[ $((x - cx - cw - 15)) -ge 0 ] && [ $((x - cx - cw - 15)) -le 10 ] &&
  [ $((y - cy - ch / 5)) -ge 0 ] && [ $((y - cy - ch / 5)) -le 40 ] ||
  fail "the question is at $x $y; beside the clock, a fifth down, is $((cx + cw + 15)) $((cy + ch / 5))"
keep_shot exit-question
click_at $((x + 245)) $((y + 167))
wait_for no_dialog || fail "\"No\" left the question open"
clock_running || fail "\"No\" ended the clock"

step "a quarter turn dragged on the rotate button turns the clock a quarter"
pointer_to_face 88 88 "$scratch/rotate-on-face.png"
move_in "$wid" "$(at 88)" "$(at 88)"
await_square 88 88 "$scratch/rotate-on-face.png" "$shots/hover-rotate.png"
drag "$wid" "$(at 88)" "$(at 88)" $(($(at 292) - $(at 88))) 0
keep_shot rotated

step "the 3-D button opens the frame, whose dragged corner follows the pointer and glows"
# The clock is turned a quarter right: the 3-D button is at the top left,
# corner 1 of the frame (the skin's top left) at the top right.
pointer_to_face 88 88 "$scratch/3d-on-face.png"
square_at 316 64 "$scratch/corner-closed.png"
move_in "$wid" "$(at 88)" "$(at 88)"
await_square 88 88 "$scratch/3d-on-face.png" "$shots/hover-3d-turned.png"
xdotool click 1
await_square 316 64 "$scratch/corner-closed.png" "$scratch/corner-open.png"
keep_shot frame-open
move_in "$wid" "$(at 316)" "$(at 64)"
await_square 316 64 "$scratch/corner-open.png" "$shots/frame-corner-glows.png"
square_at 340 40 "$scratch/corner-away.png"
drag "$wid" "$(at 316)" "$(at 64)" 20 -20
await_square 340 40 "$scratch/corner-away.png" "$shots/frame-corner-dragged.png"
keep_shot frame-corner-dragged
# The 3-D button again closes the frame; the tilt stays.
square_at 340 40 "$scratch/frame-on.png"
square_at 88 88 "$scratch/3d-off-face.png"
move_in "$wid" "$(at 88)" "$(at 88)"
await_square 88 88 "$scratch/3d-off-face.png" "$scratch/3d-lit-again.png"
xdotool click 1
await_square 340 40 "$scratch/frame-on.png" "$scratch/frame-off.png"
keep_shot frame-closed-tilted

step "SIGTERM ends the clock and keeps its place, size, turn and tilt in the settings file"
stop_clock
grep -q '~<x=400>' "$settings" && grep -q '~<y=250>' "$settings" || fail "the place was not kept: $(grep -A3 ClockState "$settings")"
grep -q '~<dx=349>' "$settings" && grep -q '~<dy=349>' "$settings" || fail "the size was not kept: $(grep -A5 ClockState "$settings")"
angle=$(sed -n -E 's/.*~<angle=([-0-9.]+)>.*/\1/p' "$settings")
awk -v a="$angle" 'BEGIN { exit !(a > 89 && a < 91) }' || fail "the angle kept is $angle, not 90"
grep -q '~<use3d=yes>' "$settings" || fail "the tilt was not kept: $(grep use3d "$settings")"
read -r c1x c1y rest <<<"$(sed -n -E 's/.*~<arr3d=\[([-0-9.]+),([-0-9.]+),(.*)\]>.*/\1 \2 \3/p' "$settings")"
awk -v x="$c1x" -v y="$c1y" 'BEGIN { exit !(x < -10 && y < -10) }' &&
  [ "$rest" = "0.0000,0.0000,0.0000,0.0000,0.0000,0.0000" ] ||
  fail "corner 1 alone should have moved out, up and left of the skin: $(grep arr3d "$settings")"

# ---------------------------------------------------------------------------
# The second start: the clock comes back as it was left, click-through and
# hidden while the pointer is on it, at a moment held still just before the
# New Year, with an alarm ten seconds after it. The event and the alarm
# play a long silent sound, so "Stop Sound" stays in the menu.
change_settings() {
  local kv key value
  for kv in "$@"; do
    key=${kv%%=*} value=${kv#*=}
    sed -i -E "s/~<$key *= *[^>]*>/~<$key = $value >/" "$settings"
    grep -qE "~<$key = " "$settings" || fail "change_settings: no key $key in the settings"
  done
}
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 24 & 255)))"; }
silence=$((22050 * 2 * 60))
{
  printf 'RIFF'; le32 $((36 + silence)); printf 'WAVEfmt '; le32 16
  printf '\x01\x00\x01\x00'; le32 22050; le32 44100; printf '\x02\x00\x10\x00'
  printf 'data'; le32 $silence
  head -c $silence /dev/zero
} >"$scratch/long.wav"
change_settings clk_thru=yes hid_onmo=yes trn_hide=10 alarm_is=yes 'alarm_tm="00:00:10"' \
  'alarm_sf="long.wav"' 'event_sf="long.wav"'

# The tray icon: the one window of the clock that trayer's panel holds.
tray_icon_point() {
  local panel
  panel=$(xwininfo -root -tree | awk '/\("panel" "trayer"\)/ {print $1; exit}')
  [ -n "$panel" ] || return 1
  xwininfo -tree -id "$panel" | awk '/"larkspur-clock"/ {
    split($(NF), a, "+"); split($(NF-1), s, "[x+]"); print a[2] + int(s[1] / 2), a[3] + int(s[2] / 2); exit }'
}
# The clock's menu from the tray icon (click-through lets the clock's own
# right button through to the desktop).
open_tray_menu() {
  local point
  point=$(tray_icon_point) && [ -n "$point" ] || fail "the clock's icon is not in the tray"
  note_windows
  read -r px py <<<"$point"
  next_offset
  click_at "$px" $((py - 4 + offset)) 3
  menu=$(await_new_window) || fail "the tray icon's right button opened no menu"
  local want=0 item
  for item in "${menu_layout[@]}"; do
    if [ "$item" = "-" ]; then want=$((want + 2)); else want=$((want + 22)); fi
  done
  wait_for menu_is_laid || fail "the menu is $mh pixels high, not $want for: ${menu_layout[*]}"
}
tray_item() { open_tray_menu && choose "$1"; }

step "started again, the clock comes back where it was, as large, turned and tilted"
set_clock_time "2026-12-31 23:59:50"
start_clock
pointer_away
restored() { [ "$(geometry "$wid")" = "400 250 349 349" ]; }
wait_for restored || fail "the clock came back at $(geometry "$wid"), not 400 250 349 349"
size_now
keep_shot restored

step "the menu offers the resets of what was changed, and each resets it"
menu_layout=(About Settings - Help "More Clocks ..." "Build Your Own Clock" - "Reset 3D" "Reset Rotation"
  "Reset Size" "Reset All" - "Set Alarm" - "Hide Clock" Exit)
crop_of 0 0 349 "$scratch/before-reset.png"
tray_item "Reset 3D"
await_look 0 0 349 "$scratch/before-reset.png" "$shots/reset-3d.png"
menu_layout=(About Settings - Help "More Clocks ..." "Build Your Own Clock" - "Reset Rotation" "Reset Size"
  "Reset All" - "Set Alarm" - "Hide Clock" Exit)
tray_item "Reset Rotation"
await_look 0 0 349 "$shots/reset-3d.png" "$shots/reset-rotation.png"
menu_layout=(About Settings - Help "More Clocks ..." "Build Your Own Clock" - "Reset Size" - "Set Alarm" -
  "Hide Clock" Exit)
tray_item "Reset Size"
default_size() { [ "$(geometry "$wid")" = "400 250 309 309" ]; }
wait_for default_size || fail "\"Reset Size\" left the clock at $(geometry "$wid")"
size_now
keep_shot reset-size

step "hidden on mouse over: the pointer on the face makes the clock all but vanish"
read -r cx cy cw ch <<<"$(geometry "$wid")"
dial_x=$((cx + $(at 130))) dial_y=$((cy + $(at 250)))
shown_pixel() { shot "$scratch/now-desk.png" && [ "$(pixel "$scratch/now-desk.png" "$dial_x" "$dial_y")" != "$1" ]; }
wait_for shown_pixel "$desk_grey" || fail "the dial does not show over the desktop"
opaque=$(pixel "$scratch/now-desk.png" "$dial_x" "$dial_y")
move_in "$wid" "$(at 190)" "$(at 100)"
# Ten of 255: within a few steps of the desktop's grey.
all_but_gone() {
  shot "$scratch/now-desk.png" || return 1
  read -r r g b <<<"$(pixel "$scratch/now-desk.png" "$dial_x" "$dial_y")"
  read -r r0 g0 b0 <<<"$desk_grey"
  [ $((r - r0)) -le 12 ] && [ $((g - g0)) -le 12 ] && [ $((b - b0)) -le 12 ]
}
wait_for all_but_gone || fail "with the pointer on it the clock still shows: $(pixel "$scratch/now-desk.png" "$dial_x" "$dial_y"), the desktop $desk_grey"
keep_shot hidden-on-mouse-over
pointer_away
back_again() { shot "$scratch/now-desk.png" && [ "$(pixel "$scratch/now-desk.png" "$dial_x" "$dial_y")" = "$opaque" ]; }
wait_for back_again || fail "the clock did not come back when the pointer left"

step "click-through: a drag on the face does not reach the clock; with Shift+Ctrl+Alt held it does"
drag "$wid" "$(at 190)" "$(at 100)" 60 0
pointer_away
xdotool keydown shift+ctrl+alt
wait_for has_state "$wid" ABOVE || fail "the access-key chord did not bring the clock on top: $(wm_state "$wid")"
[ "$(geometry "$wid")" = "400 250 309 309" ] || fail "a drag went through to a click-through clock: $(geometry "$wid")"
pointer_to_face 88 88 "$scratch/chord-face.png"
keep_shot access-key-chord
chord_moved() { [ "$(geometry "$wid")" = "340 250 309 309" ]; }
drag "$wid" "$(at 190)" "$(at 100)" -60 0 chord_moved
wait_for chord_moved || fail "with the chord held the face drag left the clock at $(geometry "$wid")"
# Turned and sized while the chord is held, for "Reset All".
move_in "$wid" "$(at 292)" "$(at 292)"
await_square 292 292 "$scratch/chord-face.png" "$scratch/resize-lit.png"
chord_sized() { [ "$(geometry "$wid")" = "340 250 349 349" ]; }
drag "$wid" "$(at 292)" "$(at 292)" 40 0 chord_sized
wait_for chord_sized || fail "with the chord held the resize drag gave $(geometry "$wid")"
size_now
pointer_to_face 88 88 "$scratch/rotate-face.png"
move_in "$wid" "$(at 88)" "$(at 88)"
await_square 88 88 "$scratch/rotate-face.png" "$scratch/rotate-lit.png"
drag "$wid" "$(at 88)" "$(at 88)" $(($(at 292) - $(at 88))) 0
pointer_away
xdotool keyup shift+ctrl+alt
wait_for lacks_state "$wid" ABOVE || fail "the clock stayed on top after the chord was let go: $(wm_state "$wid")"
keep_shot after-chord

step "\"Reset All\" puts size, turn and tilt back at once"
menu_layout=(About Settings - Help "More Clocks ..." "Build Your Own Clock" - "Reset Rotation" "Reset Size"
  "Reset All" - "Set Alarm" - "Hide Clock" Exit)
tray_item "Reset All"
all_reset() { [ "$(geometry "$wid")" = "340 250 309 309" ]; }
wait_for all_reset || fail "\"Reset All\" left the clock at $(geometry "$wid")"
size_now
keep_shot reset-all
menu_layout=("${base_menu[@]}")
open_tray_menu
keys Escape
menu_gone() { ! xwininfo -id "$menu" 2>/dev/null | grep -q IsViewable; }
wait_for menu_gone || fail "Esc left the menu open"

step "\"Hide Clock\" hides it; the tray's menu shows it again"
tray_item "Hide Clock"
hidden() { [ -z "$(windows_of "$title")" ]; }
wait_for hidden || fail "\"Hide Clock\" left the clock shown"
menu_layout=(About Settings - Help "More Clocks ..." "Build Your Own Clock" "Set Alarm" - "Show Clock" Exit)
tray_item "Show Clock"
shown_again() { [ "$(window_of "$title")" != "" ]; }
wait_for shown_again || fail "\"Show Clock\" did not bring the clock back"
wid=$(window_of "$title")
[ "$(geometry "$wid")" = "340 250 309 309" ] || fail "the clock came back at $(geometry "$wid")"
keep_shot shown-again

step "the New Year rings: on top, its look and sound; the menu stops the sound, the stop button the ringing"
ringing_base=(About Settings - Help "More Clocks ..." "Build Your Own Clock" "Set Alarm" "Stop Alarm")
crop_of 0 0 309 "$scratch/before-event.png"
set_clock_time "2027-01-01 00:00:00"
wait_for has_state "$wid" ABOVE || fail "the New Year did not ring (the clock is not on top): $(wm_state "$wid")"
await_look 0 0 309 "$scratch/before-event.png" "$shots/event-ringing.png"
keep_shot event-ringing
menu_layout=("${ringing_base[@]}" "Stop Sound" - "Hide Clock" Exit)
tray_item "Stop Sound"
menu_layout=("${ringing_base[@]}" - "Hide Clock" Exit)
open_tray_menu
keys Escape
wait_for menu_gone || fail "Esc left the menu open"
# The stop button sits on the centre while the clock rings; the ringing
# clock takes the pointer even in click-through mode. The moment held
# still, nothing on the face moves but what the pointer lights.
square_at 190 190 "$scratch/stop-off.png"
move_in "$wid" "$(at 190)" "$(at 190)"
await_square 190 190 "$scratch/stop-off.png" "$shots/stop-lit.png"
xdotool click 1
wait_for lacks_state "$wid" ABOVE || fail "the stop button left the clock ringing: $(wm_state "$wid")"
pointer_away
await_look 0 0 309 "$shots/event-ringing.png" "$shots/event-stopped.png"
keep_shot event-stopped

step "the alarm rings at its time; \"Stop Alarm\" stops it and its sound"
set_clock_time "2027-01-01 00:00:10"
wait_for has_state "$wid" ABOVE || fail "the alarm did not ring: $(wm_state "$wid")"
await_look 0 0 309 "$shots/event-stopped.png" "$shots/alarm-ringing.png"
keep_shot alarm-ringing
menu_layout=("${ringing_base[@]}" "Stop Sound" - "Hide Clock" Exit)
tray_item "Stop Alarm"
wait_for lacks_state "$wid" ABOVE || fail "\"Stop Alarm\" left the clock ringing: $(wm_state "$wid")"
menu_layout=("${base_menu[@]}")
open_tray_menu
keys Escape
wait_for menu_gone || fail "Esc left the menu open"
keep_shot alarm-stopped

step "Exit asks first; \"Yes\" ends the clock, which keeps what was reset"
menu_layout=("${base_menu[@]}")
tray_item Exit
wait_for dialog_is_open || fail "Exit did not ask"
dialog=$(dialogs | head -1)
wait_for dialog_sized 380 200 || fail "the question is ${w}x$h, not 380x200"
click_at $((x + 135)) $((y + 167))
wait_for clock_ended || fail "\"Yes\" did not end the clock"
wait "$clock"
status=$?
[ "$status" -eq 0 ] || fail "the clock ended with $status"
grep -q '~<dx=309>' "$settings" && grep -q '~<angle=0.0000>' "$settings" &&
  grep -q '~<arr3d=\[0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000\]>' "$settings" ||
  fail "the settings kept: $(grep -A7 ClockState "$settings")"
grep -q '~<alarm_is = no >' "$settings" || fail "the alarm that rang is still set: $(setting alarm_is)"

step "hidden on mouse over, clicks taken: each time the pointer comes onto the face the clock all but vanishes, and each time it leaves it comes back"
write_settings x=300 y=200 sh_climg=no hid_onmo=yes trn_hide=10
set_clock_time "@2026-12-19 10:08:30"
start_clock
pointer_away
side=309
read -r cx cy cw ch <<<"$(geometry "$wid")"
dial_x=$((cx + $(at 130))) dial_y=$((cy + $(at 250)))
wait_for shown_pixel "$desk_grey" || fail "the dial does not show over the desktop"
opaque=$(pixel "$scratch/now-desk.png" "$dial_x" "$dial_y")
for round in 1 2; do
  move_in "$wid" "$(at 190)" "$(at 100)"
  wait_for all_but_gone || fail "round $round: with the pointer on it the clock still shows: $(pixel "$scratch/now-desk.png" "$dial_x" "$dial_y")"
  [ "$round" = 1 ] && keep_shot hidden-taking-clicks
  pointer_away
  wait_for back_again || fail "round $round: the clock did not come back when the pointer left"
done
keep_shot back-taking-clicks
stop_clock
echo "journey clock: passed"
