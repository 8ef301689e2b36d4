#!/usr/bin/env bash
# xdesk: --wm --composite --tray
# The information balloon as a user meets it: opened from the clock's info
# button before the alarm and following the clock when the alarm rings, its
# Stop Alarm row, then opened from the tray icon (left click) with each of
# its rows clicked (Play Event rings the event, the countdown row opens the
# Event dialog, Set Alarm the Alarm dialog, the plain rows do nothing), its
# close button, a second click on the icon, and Enter and Esc, which leave
# it open. The heading names the product once. The clock runs at a fixed
# moment under libfaketime (15 June 2027, 10:00:00 at its start), so what
# the balloon tells is known. Rows are read from the balloon's pixels: a
# column just inside its left edge gives the frame's head, the rows and the
# lines between them, each row by its fill (yellow: now, green: an alarm
# ahead, light blue: the countdown ahead, grey: the others). Screenshots in
# the shots folder as balloon-*.png.
#   balloon_x.sh PROGRAM DEFAULT_SETTINGS SHOTS_FOLDER
set -uo pipefail
. "$(dirname "$0")/journey_lib.sh"

faketime_lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1
[ -r "$faketime_lib" ] || fail "libfaketime is not installed (tools/install-deps.sh)"
# Only the clock loads the library, so only its time is moved; the
# sanitizers' run time tolerates the library loaded before it.
export FAKETIME="@2027-06-15 10:00:00"
CLOCK_ENV="TZ=UTC LD_PRELOAD=$faketime_lib ASAN_OPTIONS=${ASAN_OPTIONS:-}:verify_asan_link_order=0"

# The pointer moved only when it is not there already: xdotool's --sync
# waits 15 seconds for a move that does not happen.
pointer_at() { [ "$(xdotool getmouselocation | cut -d' ' -f1-2)" = "x:$1 y:$2" ]; }
move_to() { pointer_at "$1" "$2" || xdotool mousemove --sync "$1" "$2"; }
move_in() {
  local x y w h
  read -r x y w h <<<"$(geometry "$1")"
  move_to $((x + $2)) $((y + $3))
}

balloon_id() { xdotool search --all --onlyvisible --pid "$clock" --name '^FormPinPopup$' 2>/dev/null | head -1; }
balloon_shown() { [ -n "$(balloon_id)" ]; }
balloon_gone() { [ -z "$(balloon_id)" ]; }

# rows_of ID: the balloon's head and rows, top to bottom, as CLASS:HEIGHT
# words ("F:45 P:26 P:60 Y:40 ..."): F the frame's head, then one word a row,
# classed by the lower half of its fill. The top of the first row and each
# row's middle are noted in row_top and row_mid (window coordinates).
rows_of() {
  local x y w h
  read -r x y w h <<<"$(geometry "$1")"
  import -window root -crop "1x${h}+$((x + balloon_column))+${y}" +repage "$scratch/column.png" 2>/dev/null
  convert "$scratch/column.png" -depth 8 txt:- |
    sed -n 's/^0,\([0-9]*\): *(\([0-9.]*\),\([0-9.]*\),\([0-9.]*\).*/\1 \2 \3 \4/p' | awk -v top="$balloon_top" '{
      yy = $1 + 0; r = $2 + 0; g = $3 + 0; b = $4 + 0
      if (b > r + 50 && r < 100) c = "F"
      else if (r > 200 && g > 140 && b < 110) c = "Y"
      else if (g > r + 25 && g > b + 25) c = "G"
      else if (b > r + 30 && r >= 110) c = "L"
      else if (r + g + b > 300) c = "P"
      else c = "-"
      cls[yy] = c }
    END {
      # The head from the content box'"'"'s top (its upper half glossed) to
      # the end of the first run of frame pixels; rows follow until the
      # frame closes the box (a run of frame longer than a line).
      for (yy = top; yy in cls && cls[yy] != "F"; yy++);
      for (; yy in cls && cls[yy] == "F"; yy++);
      out = "F:" (yy - top); tops = ""; mids = ""
      while (yy in cls) {
        top = yy; for (; yy in cls && cls[yy] != "F"; yy++);
        bottom = yy
        n = 0; delete seen
        for (k = int((top + bottom) / 2); k < bottom; k++) seen[cls[k]]++
        best = "-"; for (c in seen) if (seen[c] > n) { n = seen[c]; best = c }
        out = out " " best ":" (bottom - top); tops = tops " " top; mids = mids " " int((top + bottom) / 2)
        line = yy; for (; yy in cls && cls[yy] == "F"; yy++);
        if (yy - line > 2) break
      }
      print out; print tops; print mids }' >"$scratch/rows.txt"
  sed -n 1p "$scratch/rows.txt"
}
# The middle of row N (0 the first below the head), in window coordinates.
row_mid() { sed -n 3p "$scratch/rows.txt" | awk -v n=$(($1 + 1)) '{ print $n }'; }
# The index of the first row of CLASS.
row_index() { sed -n 1p "$scratch/rows.txt" | awk -v c="$1" '{ for (i = 2; i <= NF; i++) if (substr($i, 1, 1) == c) { print i - 2; exit } }'; }
row_count() { sed -n 1p "$scratch/rows.txt" | awk '{ print NF - 1 }'; }
# The balloon's rows read again until they read as WANT (a pattern).
rows_read() { [[ $(rows_of "$balloon") =~ $1 ]]; }
# The pointer on row N, then a click once the balloon has seen it there: a
# row that takes clicks lights orange (its lower half loses its blue), the
# others show the close button.
click_row() {
  local x y w h mid
  read -r x y w h <<<"$(geometry "$balloon")"
  mid=$(row_mid "$1")
  move_to $((x + w / 2)) $((y + mid))
  if [ "${2:-}" = plain ]; then
    away_from_balloon
    move_to $((x + w / 2)) $((y + mid))
    wait_for hovering || fail "the balloon does not see the pointer on row $1"
  else
    row_lit() {
      shot "$scratch/lit.png"
      read -r r g b <<<"$(pixel "$scratch/lit.png" $((x + balloon_column)) $((y + mid + 4)))"
      [ "$b" -lt $((r - 80)) ]
    }
    wait_for row_lit || fail "row $1 does not light under the pointer"
  fi
  xdotool click 1
}
# The close button's centre on the screen: 18 pixels inside the content
# box's right edge, on its top.
close_x() { read -r x y w h <<<"$(geometry "$balloon")"; echo $((x + w - 20 - 18)); }
close_y() { read -r x y w h <<<"$(geometry "$balloon")"; echo $((y + balloon_top)); }
# The close button's square on the screen, kept as FILE.
close_area() { import -window root -crop "30x30+$(($(close_x) - 15))+$(($(close_y) - 15))" +repage "$1" 2>/dev/null; }
# With the pointer away from the balloon, the close button's square as it
# shows then (nothing but the frame), once two looks agree.
away_from_balloon() {
  move_to 1200 60
  settled() {
    close_area "$scratch/away.png"
    close_area "$scratch/away2.png"
    [ "$(pixels_differing "$scratch/away.png" "$scratch/away2.png")" = 0 ]
  }
  wait_for settled || fail "the balloon does not settle with the pointer away"
}
# The hover timer has seen the pointer on the balloon: the close button
# shows, faintly, where the frame was.
hovering() {
  close_area "$scratch/hover.png"
  [ "$(pixels_differing "$scratch/away.png" "$scratch/hover.png")" -gt 30 ]
}
# The pointer on the close button: it is white, not faint.
over_close() {
  shot "$scratch/hover.png"
  read -r r g b <<<"$(pixel "$scratch/hover.png" $(($(close_x) + 8)) $(($(close_y) + 1)))"
  [ "$r" -gt 220 ] && [ "$g" -gt 220 ] && [ "$b" -gt 220 ]
}

tray_icon() {
  local id x y w h
  for id in $(all_windows); do
    read -r x y w h <<<"$(geometry "$id")"
    if [ "$y" -ge 760 ]; then echo "$id"; return 0; fi
  done
  return 1
}
# A click on the icon, each a few pixels to the other side of its middle
# from the last: two clicks in a row at one spot would be a double click,
# which the tray does not take for a click.
tray_side=4
click_tray() {
  local x y w h
  read -r x y w h <<<"$(geometry "$icon")"
  [ "$w" -ge 16 ] || fail "the tray icon is $w pixels wide"
  tray_side=$((-tray_side))
  click_at $((x + w / 2 + tray_side)) $((y + 8))
}
open_from_tray() {
  click_tray
  wait_for balloon_shown || fail "a click on the tray icon opened no balloon"
  balloon=$(balloon_id)
  # Above the icon: the pin's tip on the click.
  balloon_column=34 balloon_top=20 balloon_right=0
  wait_for rows_read "^F:[0-9]+ " || fail "the balloon shows no rows: $(rows_of "$balloon")"
}
dialog_opened() { [ "$(dialog_count)" -ge 1 ]; }
no_dialog() { [ "$(dialog_count)" -eq 0 ]; }
close_dialog() {
  local dlg
  dlg=$(dialogs | head -1)
  focus_window "$dlg" || fail "the dialog takes no focus"
  keys Escape
  wait_for no_dialog || fail "Esc left the dialog open"
}
# The mean redness (red minus green) of the face left of its middle, where
# no balloon beside the info button covers it: ringing tints
# the dial red.
redness() { face_redness 100 160 25 75; }
rings() { [ "$(redness)" -gt 18 ]; }
quiet() { [ "$(redness)" -lt 12 ]; }

# The rows while the clock rings and its sound has ended: Play Event, the
# past event, now, the countdown ahead, Set Alarm, Stop Alarm, the tip.
ringing_rows='^F:[0-9]+ P:[0-9]+ P:[0-9]+ Y:[0-9]+ L:[0-9]+ P:[0-9]+ P:[0-9]+ P:[0-9]+$'

# ---------------------------------------------------------------------------

step "start: the clock at 10:00:00 with the alarm at 10:00:10 and the yearly countdown on"
write_settings x=300 y=150 use_cann=yes alarm_is=yes 'alarm_tm="10:00:10"' 'alarm_tx="Tea"'
start_clock
icon=$(tray_icon) || fail "no tray icon"
read -r cx cy cw ch <<<"$(geometry "$wid")"

step "the info button opens the balloon beside the pointer"
skinrender=${SKINRENDER:-$(dirname "$1")/../tools/skinrender}
[ -x "$skinrender" ] || fail "no skinrender beside the program: $skinrender"
"$skinrender" "$(dirname "$1")/../data/skin/ec.qm" "$scratch/info-mask.png" --size "$cw" --hitmask info ||
  fail "skinrender made no mask of the info button"
read -r bw bh bx by <<<"$(convert "$scratch/info-mask.png" -trim -format '%w %h %X %Y' info: | tr -d '+')"
[ "$bw" -gt 4 ] && [ "$bw" -lt 80 ] || fail "the info button's mask is $bw x $bh"
ix=$((cx + bx + bw / 2)) iy=$((cy + by + bh / 2))
move_in "$wid" $((cw / 2)) $((ch / 2))
keep_shot balloon-clock
move_to "$ix" "$iy"
keep_shot balloon-info-hover
xdotool click 1
wait_for balloon_shown || fail "the info button opened no balloon"
balloon=$(balloon_id)
read -r x y w h <<<"$(geometry "$balloon")"
# Right of the pointer, the pin's tip 10 pixels from it: the window starts 20
# pixels left of the tip.
[ "$x" -eq $((ix + 10 - 20)) ] || fail "the balloon stands at x $x, not beside the pointer at $ix"
balloon_column=54 balloon_top=20 balloon_right=0
# Head, Play Event, the past event, now, the alarm ahead, the countdown
# ahead, the tip.
wait_for rows_read '^F:[0-9]+ P:[0-9]+ P:[0-9]+ Y:[0-9]+ G:[0-9]+ L:[0-9]+ P:[0-9]+$' ||
  fail "the balloon's rows before the alarm: $(rows_of "$balloon")"
keep_shot balloon-before-alarm

step "the heading names the product once, as high as a one-line row"
rows_of "$balloon" >/dev/null
head=$(sed -n 1p "$scratch/rows.txt" | awk '{ split($1, a, ":"); print a[2] }')
now_row=$(sed -n 1p "$scratch/rows.txt" | awk '{ for (i = 2; i <= NF; i++) if ($i ~ /^Y:/) { split($i, a, ":"); print a[2] } }')
[ $((head - now_row)) -le 3 ] && [ $((now_row - head)) -le 3 ] ||
  fail "the heading is $head pixels high, a one-line row $now_row: it says more than the product's name"

step "the open balloon follows the alarm: Set Alarm and Stop Alarm in the same window"
WAIT_SECONDS=30 wait_for rows_read '^F:[0-9]+ P:[0-9]+ P:[0-9]+ Y:[0-9]+ L:[0-9]+ P:[0-9]+ P:[0-9]+( P:[0-9]+)? P:[0-9]+$' ||
  fail "after the alarm the balloon still shows: $(rows_of "$balloon")"
[ "$(balloon_id)" = "$balloon" ] || fail "the balloon was opened anew, not kept"
wait_for rings || fail "the face does not ring"
shot "$shots/balloon-after-alarm.png" # it rings: the picture never settles

step "Stop Alarm in the balloon stops the ringing and closes it"
# The balloon loses its Stop Sound row when the short sound ends and lays
# itself out anew; the rows are counted once it holds still.
wait_for rows_read "$ringing_rows" || fail "the alarm's sound does not end: $(rows_of "$balloon")"
now_at=$(row_index Y)
click_row $((now_at + 3))
wait_for balloon_gone || fail "Stop Alarm left the balloon open"
wait_for quiet || fail "the face still rings after Stop Alarm"
no_dialog || fail "the click meant for Stop Alarm opened a dialog"

step "the tray icon opens the balloon above it; the alarm is gone, Set Alarm offered"
open_from_tray
read -r x y w h <<<"$(geometry "$balloon")"
read -r tx ty tw th <<<"$(geometry "$icon")"
[ $((y + h)) -le $((ty + 30)) ] || fail "the balloon ($x,$y $w x $h) is not above the icon at $ty"
wait_for rows_read '^F:[0-9]+ P:[0-9]+ P:[0-9]+ Y:[0-9]+ L:[0-9]+ P:[0-9]+ P:[0-9]+$' ||
  fail "the balloon's rows after the alarm: $(rows_of "$balloon")"
keep_shot balloon-tray

step "the plain rows take no click; Enter and Esc leave the balloon open"
click_row 1 plain
click_row "$(row_index Y)" plain
keys Return Escape
# The balloon has handled all that once it answers the pointer moved on.
move_to "$(close_x)" "$(close_y)"
wait_for over_close || fail "the close button does not light under the pointer"
balloon_shown || fail "a click on a plain row, Enter or Esc closed the balloon"
[ "$(dialog_count)" -eq 0 ] || fail "a plain row opened a dialog"
keep_shot balloon-close-button

step "the close button closes the balloon"
xdotool click 1
wait_for balloon_gone || fail "the close button left the balloon open"

step "a second click on the tray icon closes it"
open_from_tray
click_tray
wait_for balloon_gone || fail "a second click on the icon left the balloon open"

step "the countdown row opens the Event dialog"
open_from_tray
click_row "$(row_index L)"
wait_for balloon_gone || fail "the countdown row left the balloon open"
wait_for dialog_opened || fail "the countdown row opened no dialog"
keep_shot balloon-event-dialog
close_dialog

step "Set Alarm opens the Alarm dialog"
open_from_tray
click_row $(($(row_count) - 2))
wait_for balloon_gone || fail "Set Alarm left the balloon open"
wait_for dialog_opened || fail "Set Alarm opened no dialog"
keep_shot balloon-alarm-dialog
close_dialog

step "Play Event rings the event; the balloon offers Stop Alarm"
open_from_tray
click_row 0
wait_for balloon_gone || fail "Play Event left the balloon open"
wait_for rings || fail "the face does not ring for the event"
shot "$shots/balloon-event-rings.png" # it rings: the picture never settles
open_from_tray
wait_for rows_read '^F:[0-9]+ P:[0-9]+ P:[0-9]+ Y:[0-9]+ L:[0-9]+ P:[0-9]+ P:[0-9]+( P:[0-9]+)? P:[0-9]+$' ||
  fail "while the event rings the balloon shows: $(rows_of "$balloon")"
wait_for rows_read "$ringing_rows" || fail "the event's sound does not end: $(rows_of "$balloon")"
click_row $(($(row_index Y) + 3))
wait_for balloon_gone || fail "Stop Alarm left the balloon open"
wait_for quiet || fail "the face still rings after Stop Alarm"
no_dialog || fail "the click meant for Stop Alarm opened a dialog"

step "the clock ends"
stop_clock
echo "balloon journey passed"
