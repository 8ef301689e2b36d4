#!/usr/bin/env bash
# Under tests/xdesk.sh --wm --composite: the clock with the built-in skin and
# an alarm a few seconds ahead, its sound going to a file through SDL's
# "disk" audio driver. Checks that the alarm plays the skin's sound through a
# temporary copy of the runtime folder, that the face shows the ring, that
# the file holds about the sound's length of non-silent samples, and that a
# copy left by a clock killed while ringing is gone after the next start.
# With SHOTS set to a folder, the screenshot of the ringing clock is kept
# there as alarm.png.
#   alarm_x.sh PROGRAM DEFAULT_SETTINGS
set -uo pipefail
. "$(dirname "$0")/x_common.sh"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$scratch/audio.raw"
cp "$1" "$scratch/larkspur-clock"
program="$scratch/larkspur-clock"
settings="$scratch/larkspur-clock.config"
title="Larkspur Keepsake 2.00"
shown() { xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; }
copies() { find "$XDG_RUNTIME_DIR" -maxdepth 1 -name 'Larkspur-Timer-snd-*' | wc -l; }
has_copy() { [ "$(copies)" -ge 1 ]; }
# The ring tints the dial red: the mean of the face's middle is redder than
# it is green.
rings() {
  local id
  id=$(xdotool search --onlyvisible --name "^$title\$" | head -1) || return 1
  import -window root -crop "$(xwininfo -id "$id" |
    awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print "200x200+" x + 55 "+" y + 55}')" \
    +repage "$scratch/face.png" 2>/dev/null || return 1
  convert "$scratch/face.png" -resize '1x1!' -depth 8 txt:- |
    sed -n '2s/.*(\([0-9]*\),\([0-9]*\),.*/\1 \2/p' | awk '{ exit !($1 - $2 > 18) }'
}

# start SECONDS_AHEAD: the clock at 200,150 with its alarm that far ahead.
start() {
  local alarm
  alarm_at=$(($(date +%s) + $1))
  alarm=$(date -d "@$alarm_at" +%H:%M:%S)
  sed -e 's/~<x=-1>/~<x=200>/' -e 's/~<y=-1>/~<y=150>/' -e 's/~<alarm_is = no >/~<alarm_is = yes >/' \
    -e "s/~<alarm_tm = \"00:00:00\" >/~<alarm_tm = \"$alarm\" >/" \
    -e 's/~<alarm_tx = "" >/~<alarm_tx = "Wake up" >/' "$2" >"$settings"
  grep -q "alarm_tm = \"$alarm\"" "$settings" || fail "the alarm did not reach the settings file"
  "$program" >"$scratch/clock.out" 2>"$scratch/clock.err" &
  clock=$!
  pids+=($clock)
  wait_for shown || { cat "$scratch/clock.err" >&2; fail "the clock did not show"; }
}

# The alarm lies far enough ahead that a slow start on a busy machine still
# shows the clock before it.
start 8 "$2"
# The copy exists from the alarm's second to the sound's end.
wait_for has_copy || fail "no temporary copy of the skin's sound appeared"
[ "$(stat -c %a "$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -name 'Larkspur-Timer-snd-*' | head -1)")" = 600 ] ||
  fail "the copy is not private to its user"
rang=$(date +%s.%N)
# It rings in its own second, not before (the copy is made as it rings).
awk -v a="$alarm_at" -v b="$rang" 'BEGIN { exit !(b - a > -0.1 && b - a < 3) }' ||
  fail "the alarm rang $(awk -v a="$alarm_at" -v b="$rang" 'BEGIN { print b - a }') s after its moment"
wait_for rings || fail "the face does not show the ring"
import -window root "$scratch/shot.png" || fail "no screenshot"
if [ -n "${SHOTS:-}" ]; then cp "$scratch/shot.png" "$SHOTS/alarm.png"; fi
# The sound ends by itself and its copy goes with it.
no_copy() { [ "$(copies)" -eq 0 ]; }
wait_for no_copy || fail "the copy stayed after the sound ended"

# The driver writes 16-bit stereo frames at 44.1 kHz; the skin's alarm
# lasts 1.6 s. The span from the first to the last loud frame is the sound's;
# the driver may still be writing its last buffers when the copy goes.
span() {
  od -An -v -t d2 -w4 "$SDL_DISKAUDIOFILE" |
    awk '{ n++; if ($1 > 300 || $1 < -300 || $2 > 300 || $2 < -300) { if (!first) first = n; last = n } }
         END { printf "%.3f", (last - first) / 44100 }'
}
whole_sound() { [ -s "$SDL_DISKAUDIOFILE" ] && awk -v s="$(span)" 'BEGIN { exit !(s > 1.2) }'; }
TRIES=50 wait_for whole_sound || fail "the audio file holds $(span) s of sound, not about 1.6 s"
span=$(span)
awk -v s="$span" 'BEGIN { exit !(s < 1.8) }' || fail "the file holds $span s of sound, not about 1.6 s"
kill -TERM $clock
wait $clock
pids=()

# Killed while the sound plays, the clock leaves its copy behind; the next
# start removes it.
rm -f "$SDL_DISKAUDIOFILE"
start 8 "$2"
wait_for has_copy || fail "no temporary copy on the second run"
kill -KILL $clock
wait $clock 2>/dev/null
pids=()
has_copy || fail "the copy vanished with the killed clock"
sed -i 's/~<alarm_is = yes >/~<alarm_is = no >/' "$settings"
"$program" >"$scratch/clock.out" 2>"$scratch/clock.err" &
clock=$!
pids+=($clock)
wait_for shown || { cat "$scratch/clock.err" >&2; fail "the clock did not show again"; }
[ "$(copies)" -eq 0 ] || fail "the killed clock's copy is still there after the next start"
echo "alarm_x: passed"
