#!/usr/bin/env bash
# xdesk: --wm --composite --tray
# A user's settings file that yields nothing, a save that was killed, and a
# program folder the user may not write: the real clock keeps what the user
# had and starts as on a first start.
#   settings_file_x.sh PROGRAM DEFAULT_SETTINGS SHOTS_FOLDER
set -uo pipefail
. "$(dirname "$0")/journey_lib.sh"

# The settings as saved, without the moment of the save and the placement.
saved_settings() { sed -e '/#LastSave/d' -e '/~\[ClockState\]/,/~\]/d' "$1"; }
# What the clock said on standard error (the sanitizer's lines aside).
said_lines() { grep '^larkspur-clock: ' "$scratch/clock.err"; }
said() { said_lines | grep -c .; }
face_shot() { shot_of "$wid" "$1"; }

# The faces are compared at one moment, held still by libfaketime, which only
# the clock loads.
faketime_lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1
[ -r "$faketime_lib" ] || fail "libfaketime is not installed (tools/install-deps.sh)"
export FAKETIME_FMT=%s FAKETIME=1797674910  # 2026-12-19 10:08:30 UTC
CLOCK_ENV="TZ=UTC LD_PRELOAD=$faketime_lib ASAN_OPTIONS=${ASAN_OPTIONS:-}:verify_asan_link_order=0"

step "a first start: no settings file"
rm -f "$settings"
start_clock
keep_shot first-start
face_shot "$scratch/first.png"
stop_clock
[ "$(said)" = 0 ] || fail "a first start says: $(said_lines)"
[ -s "$settings" ] || fail "a first start saves no settings"
saved_settings "$settings" >"$scratch/first.config"

# Files that exist but yield no settings.
printf '' >"$scratch/empty"
head -c 4096 /dev/urandom >"$scratch/garbage"
iconv -f UTF-8 -t UTF-16 "$journey_defaults" >"$scratch/utf16"
grep -v 'config@app_commons' "$journey_defaults" >"$scratch/no-section"
sed 's/config@app_commons/config@app_common2/' "$journey_defaults" >"$scratch/renamed"
for form in empty garbage utf16 no-section renamed; do
  step "a settings file that yields nothing: $form"
  rm -f "$settings.unreadable"
  cp "$scratch/$form" "$settings"
  start_clock
  has_said() { [ "$(said)" -gt 0 ]; }
  wait_for has_said || fail "nothing said of the unreadable file"
  line="larkspur-clock: $settings: the settings file cannot be read"
  said_lines | grep -qF "$line" || fail "said: $(said_lines)"
  [ "$(said)" = 1 ] || fail "said more than one line: $(said_lines)"
  cmp -s "$scratch/$form" "$settings" || fail "the file changed while the clock runs"
  face_shot "$scratch/$form.png"
  [ "$form" = garbage ] && keep_shot "yields-nothing-$form"
  differing=$(pixels_differing "$scratch/first.png" "$scratch/$form.png")
  # At the same moment the face is the first start's, but for a little
  # antialiasing of the compositor.
  [ "${differing:-99999}" -lt 50 ] || fail "the face differs from a first start's in $differing pixels"
  stop_clock
  cmp -s "$scratch/$form" "$settings.unreadable" || fail "the file was not set aside as it was"
  saved_settings "$settings" | diff - "$scratch/first.config" >&2 || fail "the settings saved differ from a first start's"
done

unset FAKETIME FAKETIME_FMT CLOCK_ENV

step "a save that was killed left its temporary file"
leftover="$scratch/.larkspur-clock.config.Ab12Cd"
echo "half a save" >"$leftover"
start_clock
gone() { [ ! -e "$leftover" ]; }
wait_for gone || fail "the leftover of the killed save is still there"
stop_clock

step "a program folder the user may not write"
# Root writes everywhere: the clock runs as nobody, beside a copy of the
# program in a folder only root may write.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  chmod 755 "$scratch"
  ro="$scratch/ro" home="$scratch/nobody-config" runtime="$scratch/nobody-runtime"
  mkdir -p "$ro" "$home" "$runtime"
  cp "$program" "$ro/larkspur-clock"
  write_settings 'alarm_tx="beside the program"'
  cp "$settings" "$ro/larkspur-clock.config"
  chmod 555 "$ro"
  chmod 644 "$ro/larkspur-clock.config"
  chown 65534:65534 "$home" "$runtime"
  chmod 700 "$runtime"
  per_user="$home/larkspur-clock/larkspur-clock.config"
  start_as_nobody() {
    setpriv --reuid=65534 --regid=65534 --clear-groups env XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$home" \
      "$ro/larkspur-clock" >"$scratch/clock.out" 2>"$scratch/clock.err" &
    clock=$!
    pids+=("$clock")
    wait_for window_of "$title" || fail "the clock's window did not show"
    wid=$(window_of "$title")
  }
  start_as_nobody
  keep_shot read-only-folder
  stop_clock
  line="larkspur-clock: $ro/larkspur-clock.config: its folder cannot be written; the settings are saved in $per_user"
  [ "$(said_lines)" = "$line" ] || fail "said: $(said_lines)"
  grep -qF 'alarm_tx = "beside the program"' "$per_user" || fail "the file beside the program was not read"
  cmp -s "$settings" "$ro/larkspur-clock.config" || fail "the file beside the program changed"

  step "a later start reads the newer per-user file"
  sed -i 's/beside the program/saved per user/' "$per_user"
  touch -d '+1 minute' "$per_user"
  start_as_nobody
  stop_clock
  grep -qF 'alarm_tx = "saved per user"' "$per_user" || fail "the newer per-user file was not read"
  [ "$(said)" = 1 ] || fail "said: $(said_lines)"
else
  echo "journey: (not root: the program folder step needs to change users)"
fi
echo "journey: done"
