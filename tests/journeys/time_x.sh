#!/usr/bin/env bash
# xdesk: --wm --composite --tray
# The clock through time, as a user lives with it, under libfaketime and a
# time zone given to the clock alone: a half-hour zone (the hands, the
# digital time and the countdown show local time), the night the clocks go
# forward (the hour jumps, the countdown stays right), midnight (the date
# changes and an alarm set for just after midnight rings, so the day's tasks
# were built anew), and New Year passing with the yearly countdown on (the
# last hour's countdown, the event ringing, stopped with the clock's own stop
# button, then the countdown to the next New Year, never below zero, also a
# day and months later and in the last hour of that year).
#
# The face is checked against skinrender's picture of the same local moment,
# in regions (the dial without the buttons and the hover text that only a
# pointer shows, the digital time, the date, the countdown lines), each
# tolerant of antialiasing. skinrender draws the skin's own countdown
# template, so for the countdown after the event the reference is a moment a
# year earlier at which every template reads the same (the event then lies
# ahead by the same span), or the real clock itself at such a moment.
# Screenshots in the shots folder as time-*.png.
#   time_x.sh PROGRAM DEFAULT_SETTINGS SHOTS_FOLDER
set -uo pipefail
. "$(dirname "$0")/journey_lib.sh"

faketime_lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1
[ -r "$faketime_lib" ] || fail "libfaketime is not installed (tools/install-deps.sh)"
skinrender=${SKINRENDER:-$(dirname "$1")/../tools/skinrender}
builtin_skin=$(dirname "$1")/../data/skin/ec.qm
[ -x "$skinrender" ] || fail "no skinrender beside the program: $skinrender"
[ -r "$builtin_skin" ] || fail "no built-in skin beside the program: $builtin_skin"
# FAKETIME is read by the library only, which only the clock loads; the
# moment is given as seconds since the epoch, so it means the same in every
# zone.
export FAKETIME_FMT=%s

# start_at ZONE "YYYY-MM-DD HH:MM:SS" frozen|running [KEY=VALUE...]: the clock
# in ZONE at that local moment, its time standing still or running on from
# it, with the settings given; sets size (the clock's width and height).
start_at() {
  local zone=$1 local_time=$2 mode=$3 epoch
  shift 3
  epoch=$(TZ=$zone date -d "$local_time" +%s) || fail "no moment $local_time in $zone"
  [ "$(TZ=$zone date -d "@$epoch" '+%F %T')" = "$local_time" ] || fail "$local_time does not exist in $zone"
  if [ "$mode" = frozen ]; then export FAKETIME=$epoch; else export FAKETIME=@$epoch; fi
  # The face as skinrender draws it: 12-hour digits, no clock picture.
  write_settings x=300 y=150 use_cann=yes sh_24hrs=no sh_climg=no "$@"
  CLOCK_ENV="TZ=$zone LD_PRELOAD=$faketime_lib ASAN_OPTIONS=${ASAN_OPTIONS:-}:verify_asan_link_order=0"
  start_clock
  local x y w h
  read -r x y w h <<<"$(geometry "$wid")"
  [ "$w" -eq "$h" ] && [ "$w" -gt 100 ] || fail "the clock is $w x $h"
  size=$w
  pointer_away
  # The desktop's colour, beside the clock.
  shot "$scratch/desk.png"
  desktop_colour="rgb($(pixel "$scratch/desk.png" $((x - 2)) $((y - 2)) | tr ' ' ','))"
}
# The pointer off the clock, where it shows no buttons and no hover text
# (xdotool's --sync waits long when the pointer is there already).
pointer_away() {
  [ "$(xdotool getmouselocation | cut -d' ' -f1-2)" = "x:1200 y:60" ] || move_to 1200 60
}

# render NAME "YYYY-MM-DD HH:MM:SS" STATE: skinrender's picture of the
# built-in skin at the clock's size, as $scratch/NAME.png.
render() {
  [ -s "$scratch/$1.png" ] && return 0
  "$skinrender" "$builtin_skin" "$scratch/$1.png" --size "$size" --at "$2" --state "$3" ||
    fail "skinrender could not draw $2 ($3)"
}

# The regions compared, as fractions of the clock's size: the dial, the
# digital time's window, the date's window, the countdown lines.
region() {
  awk -v s="$1" -v r="$2" 'BEGIN {
    if (r == "dial") { x0 = .12; x1 = .88; y0 = .12; y1 = .88 }
    if (r == "digits") { x0 = .30; x1 = .45; y0 = .46; y1 = .53 }
    if (r == "date") { x0 = .57; x1 = .70; y0 = .46; y1 = .53 }
    if (r == "countdown") { x0 = .28; x1 = .72; y0 = .625; y1 = .70 }
    printf "%dx%d+%d+%d", (x1 - x0) * s, (y1 - y0) * s, x0 * s, y0 * s }'
}
# What only a pointer over the clock shows (the four corner buttons, the
# info button on the hands' centre, the hover text) is left out.
masks() {
  awk -v s="$1" 'BEGIN {
    split(".15 .15 .31 .31  .69 .15 .85 .31  .15 .69 .31 .85  .69 .69 .85 .85  .43 .43 .57 .57  .28 .585 .72 .625", f, " ")
    for (i = 1; i <= 24; i += 4) printf "rectangle %d,%d %d,%d ", f[i] * s, f[i + 1] * s, f[i + 2] * s, f[i + 3] * s }'
}
# The picture PICTURE's REGION as it would stand on the desktop (its
# transparent parts over the desktop's colour), with what only a pointer
# shows blacked out; kept, as each is compared many times.
picture_region() {
  local out="$scratch/$1.$2.png"
  if [ ! -s "$out" ]; then
    convert "$scratch/$1.png" -background "$desktop_colour" -flatten -alpha off -fill black \
      -draw "$(masks "$size")" -crop "$(region "$size" "$2")" +repage "$out"
  fi
  echo "$out"
}
# The same of the last shot of the face.
face_region() {
  convert "$scratch/face.png" -alpha off -fill black -draw "$(masks "$size")" -crop "$(region "$size" "$1")" \
    +repage "$scratch/face.$1.png"
}
# How many pixels of REGION differ between the last shot of the face and
# the picture PICTURE.
differing() {
  compare -metric AE -fuzz 20% "$scratch/face.$1.png" "$(picture_region "$2" "$1")" null: 2>&1 |
    tr -dc '0-9.' | cut -d. -f1
}
# Pixels allowed to differ per region (antialiasing); a second's step of
# the second hand moves over a hundred in the dial, a digit a few.
# With exact set, none may differ (to tell one second of the small seconds
# digits from the next).
allowed() {
  if [ -n "${exact:-}" ]; then echo 0; return; fi
  case $1 in dial) echo 40 ;; *) echo 2 ;; esac
}
# face_is REGION PICTURE...: a shot of the clock matches one of the pictures
# in REGION; the one matched is noted in matched, the shot kept as
# $scratch/face.png.
face_is() {
  local r=$1 p n
  shift
  shot_of "$wid" "$scratch/face.png"
  face_region "$r"
  for p in "$@"; do
    n=$(differing "$r" "$p")
    if [ -n "$n" ] && [ "$n" -le "$(allowed "$r")" ]; then
      matched=$p
      return 0
    fi
  done
  return 1
}
# How far the last shot is from PICTURE in REGION, for a failure's words.
apart() {
  cp "$scratch/face.png" "$shots/time-failed-face.png"
  echo "$(differing "$1" "$2") pixels from $2 (the face: time-failed-face.png)"
}
# renders_from PREFIX "YYYY-MM-DD HH:MM:" FIRST LAST STATE: pictures for the
# seconds FIRST to LAST of that minute, named PREFIX-SS, drawn side by side;
# their names are left in the array pictures.
renders_from() {
  local s name drawing=() p
  pictures=()
  for ((s = $3; s <= $4; s++)); do
    printf -v name '%s-%02d' "$1" "$s"
    pictures+=("$name")
    "$skinrender" "$builtin_skin" "$scratch/$name.png" --size "$size" --at "$2$(printf %02d "$s")" \
      --state "$5" &
    drawing+=($!)
  done
  for p in "${drawing[@]}"; do wait "$p" || fail "skinrender could not draw $2.. ($5)"; done
}
keep_face() { cp "$scratch/face.png" "$shots/$1.png"; }

# The mean redness (red minus green) of a part of the face: ringing tints
# the dial red, the last hour before the event its upper right quarter.
redness_of() {
  shot_of "$wid" "$scratch/red.png"
  convert "$scratch/red.png" -crop "$1" +repage -resize '1x1!' -depth 8 txt:- |
    sed -n '2s/.*(\([0-9]*\),\([0-9]*\),.*/\1 \2/p' | awk '{ print $1 - $2 }'
}
left_part() { awk -v s="$size" 'BEGIN { printf "%dx%d+%d+%d", .3 * s, .5 * s, .08 * s, .25 * s }'; }
upper_right() { awk -v s="$size" 'BEGIN { printf "%dx%d+%d+%d", .12 * s, .11 * s, .53 * s, .36 * s }'; }
upper_left() { awk -v s="$size" 'BEGIN { printf "%dx%d+%d+%d", .12 * s, .11 * s, .35 * s, .36 * s }'; }
rings() { [ "$(redness_of "$(left_part)")" -gt 18 ]; }
quiet() { [ "$(redness_of "$(left_part)")" -lt 12 ]; }
last_hour_shown() { [ $(($(redness_of "$(upper_right)") - $(redness_of "$(upper_left)"))) -gt 8 ]; }

# ---------------------------------------------------------------------------

step "a half-hour zone: at 04:37:30 UTC the face shows 10:07:30 in Kolkata"
start_at Asia/Kolkata "2027-06-15 10:07:30" frozen
render kolkata "2027-06-15 10:07:30" BEFORE
render utc "2027-06-15 04:37:30" BEFORE
render kolkata-hour "2027-06-15 09:37:30" BEFORE
wait_for face_is dial kolkata || fail "the hands do not show Kolkata's time: $(apart dial kolkata)"
keep_face time-kolkata
for r in digits countdown date; do
  face_is "$r" kolkata || fail "the face's $r do not show Kolkata's time: $(apart "$r" kolkata)"
done
# The comparison tells the zone apart, and its offset cut to whole hours.
! face_is dial utc || fail "the Kolkata face matches the UTC time"
! face_is dial kolkata-hour || fail "the Kolkata face matches the offset cut to whole hours"
! face_is digits utc || fail "the Kolkata digits match the UTC time"
stop_clock

step "the clocks go forward: in Berlin 01:59:59 is followed by 03:00:00"
# The clock starts 15 s before the change: a start and the first shots can
# take seconds on a loaded machine, and the face must be seen before it.
renders_from berlin-01 "2027-03-28 01:59:" 45 59 BEFORE
before=("${pictures[@]}")
renders_from berlin-03 "2027-03-28 03:00:" 0 9 BEFORE
after=("${pictures[@]}")
renders_from berlin-02 "2027-03-28 02:00:" 0 9 BEFORE
skipped=("${pictures[@]}")
start_at Europe/Berlin "2027-03-28 01:59:45" running
wait_for face_is dial "${before[@]}" || fail "before the change the face is not at 01:59: $(apart dial "${before[0]}")"
keep_face time-berlin-before
# Every shot until the face shows 03:00 is also held against 02:00, the
# hour that does not exist that night.
forward() {
  if face_is dial "${skipped[@]}"; then echo "$matched" >>"$scratch/skipped-seen"; fi
  face_is dial "${after[@]}"
}
WAIT_SECONDS=25 wait_for forward ||
  fail "after 01:59:59 the face is not at 03:00: $(apart dial "${after[0]}"), $(apart dial "${skipped[0]}")"
keep_face time-berlin-after
echo "the face matches $matched"
[ ! -s "$scratch/skipped-seen" ] || fail "the face showed the hour that does not exist: $(cat "$scratch/skipped-seen")"
step "after the change the digits and the countdown tell summer time"
wait_for face_is countdown "${after[@]}" || fail "the countdown after the change: $(apart countdown "${after[0]}")"
wait_for face_is digits "${after[@]}" || fail "the digits after the change: $(apart digits "${after[0]}")"
stop_clock

step "midnight in Adelaide: the date turns, then the alarm set for 00:00:03 rings"
# Each running clock starts 15 s before the moment it is watched through.
renders_from adelaide-23 "2027-06-15 23:59:" 45 59 BEFORE
evening=("${pictures[@]}")
renders_from adelaide-00 "2027-06-16 00:00:" 0 9 BEFORE
night=("${pictures[@]}")
start_at Australia/Adelaide "2027-06-15 23:59:45" running alarm_is=yes 'alarm_tm="00:00:03"' 'alarm_tx="Midnight"'
wait_for face_is date "${evening[@]}" || fail "the evening's date: $(apart date "${evening[0]}")"
quiet || fail "the face rings before midnight (the alarm of the day that began is past)"
WAIT_SECONDS=25 wait_for face_is dial "${night[@]}" || fail "after midnight the face is not at 00:00: $(apart dial "${night[0]}")"
keep_face time-adelaide-midnight
face_is date "${night[@]}" || fail "the date did not turn at midnight: $(apart date "${night[0]}")"
wait_for rings || fail "the alarm for 00:00:03 did not ring after midnight"
shot "$shots/time-adelaide-alarm.png" # it rings: the picture never settles
stop_clock
# The alarm rings once: the settings the clock kept at its end say so.
[ "$(setting alarm_is)" = no ] || fail "after ringing the alarm is still set: alarm_is $(setting alarm_is)"

step "New Year: the last hour counts down, the event rings"
# From 1 January 2027 the next event is 1 January 2028, 365 days away; a
# year earlier the event of 2027 lay as far ahead, and every template
# reads the same then.
renders_from newyear-next "2026-01-01 00:00:" 1 20 BEFORE
year_ahead=("${pictures[@]}")
render newyear-rings-00 "2027-01-01 00:00:00" EVENT
start_at UTC "2026-12-31 23:59:45" running
wait_for last_hour_shown || fail "the last hour before the event is not shown"
shot_of "$wid" "$shots/time-newyear-last-hour.png" # the second hand ticks: no settling
WAIT_SECONDS=25 wait_for rings || fail "the event did not ring at midnight"
shot "$shots/time-newyear-rings.png"

step "the stop button ends the event; the countdown runs to the next New Year, never below zero"
# Stopped within the event's own second the clock would stand in the hour
# after it; a user's click comes later: the digital time has moved on.
past_the_event() { ! exact=1 face_is digits newyear-rings-00; }
wait_for past_the_event || fail "the ringing clock's time does not run on"
read -r cx cy _ _ <<<"$(geometry "$wid")"
# The stop button stands on the hands' centre while the clock rings.
"$skinrender" "$builtin_skin" "$scratch/stop-mask.png" --size "$size" --state EVENT --hitmask stop ||
  fail "skinrender made no mask of the stop button"
read -r bw bh bx by <<<"$(convert "$scratch/stop-mask.png" -trim -format '%w %h %X %Y' info: | tr -d '+')"
[ "$bw" -gt 4 ] && [ "$bw" -lt 100 ] || fail "the stop button's mask is $bw x $bh"
move_to $((cx + bx + bw / 2)) $((cy + by + bh / 2))
# Under the pointer the button shows: a dark disc over the hands' centre.
stop_button_shown() {
  shot_of "$wid" "$scratch/stop.png"
  read -r r g b <<<"$(pixel "$scratch/stop.png" $((bx + bw / 2 - bw * 12 / 53)) $((by + bh / 2 + bh * 8 / 53)))"
  [ $((r + g + b)) -lt 350 ]
}
wait_for stop_button_shown || fail "the stop button does not show under the pointer"
cp "$scratch/stop.png" "$shots/time-newyear-stop-button.png"
xdotool click 1
pointer_away
wait_for quiet || fail "the stop button did not end the event"
wait_for face_is countdown "${year_ahead[@]}" ||
  fail "after the event the countdown is not the next year's: $(apart countdown "${year_ahead[-1]}")"
keep_face time-newyear-next
echo "the countdown reads as at ${matched#newyear-next-} seconds past midnight"
stop_clock

step "the next day and in March, the face counts to the next New Year"
for moment in "2027-01-02 12:00:02" "2027-03-20 10:00:03"; do
  start_at UTC "$moment" frozen
  name=newyear-$(echo "$moment" | tr -dc 0-9)
  render "$name" "2026-${moment#2027-}" BEFORE
  wait_for face_is countdown "$name" || fail "at $moment the countdown: $(apart countdown "$name")"
  keep_face "time-$name"
  stop_clock
done

step "the last half hour of 2027 counts as the first year's did"
start_at UTC "2026-12-31 23:30:00" frozen
wait_for last_hour_shown || fail "the last hour of 2026 is not shown"
shot_of "$wid" "$scratch/first-year.png"
stop_clock
start_at UTC "2027-12-31 23:30:00" frozen
wait_for last_hour_shown || fail "the last hour of 2027 is not shown"
wait_for face_is countdown first-year ||
  fail "the last half hour of 2027 does not read as 2026's did: $(apart countdown first-year)"
keep_face time-newyear-last-half-hour-2027
stop_clock
echo "time journey passed"
