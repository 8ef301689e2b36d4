#!/usr/bin/env bash
# Under tests/xdesk.sh --wm --composite --tray: the information balloon on a
# real X server. A click on the clock's tray icon opens it above the icon
# (the dock is at the bottom); the clock's info button opens it to the left of
# a point near the right edge of the screen. For both, the window's geometry
# puts the pin's tip where the layout says (on the click, or as far towards
# it as the screen's edges let the pin slide), the frame covers a pixel 3
# pixels inside the pin from its tip, and 3 pixels beyond the tip the screen
# shows what it showed before the balloon. With SHOTS set to a folder, both
# screenshots are kept there.
#   balloon_x.sh PROBE DEFAULT_SETTINGS
set -uo pipefail
. "$(dirname "$0")/x_common.sh"
cp "$1" "$scratch/larkspur-clock"
program="$scratch/larkspur-clock"
sed -e 's/~<x=-1>/~<x=400>/' -e 's/~<y=-1>/~<y=150>/' "$2" >"$scratch/larkspur-clock.config"
title="Larkspur Keepsake 2.00"
shown() { xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; }
balloon_id() { xdotool search --onlyvisible --name FormPinPopup 2>/dev/null | head -1; }
balloon_shown() { [ -n "$(balloon_id)" ]; }
balloon_gone() { [ -z "$(balloon_id)" ]; }
pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)] %[fx:int(255*p{$2,$3}.g)] %[fx:int(255*p{$2,$3}.b)]" info:; }
# geometry WINDOW: x y width height
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}
# Two screenshots in a row agree: the compositor has drawn what changed.
# The last is kept as FILE.
settled() {
  import -window root "$scratch/settle.png" 2>/dev/null || return 1
  import -window root "$1" 2>/dev/null || return 1
  [ "$(compare -metric AE "$scratch/settle.png" "$1" null: 2>&1 | tr -dc '0-9.' | cut -d. -f1)" = 0 ]
}
running() { grep -q '^running$' "$scratch/clock.out"; }
# The clock's icon is docked in the tray's panel.
docked() {
  local panel
  panel=$(xwininfo -root -tree | awk '/\("panel" "trayer"\)/ {print $1; exit}')
  [ -n "$panel" ] && xwininfo -tree -id "$panel" | grep -q '"larkspur-clock"'
}
start() {
  "$program" "$@" >"$scratch/clock.out" 2>"$scratch/clock.err" &
  clock=$!
  pids+=($clock)
  wait_for shown || { cat "$scratch/clock.err" >&2; fail "the clock did not show"; }
  wait_for running || { cat "$scratch/clock.err" >&2; fail "the clock did not start running"; }
  wait_for docked || fail "the clock's icon is not in the tray"
}
stop() {
  kill -TERM $clock
  wait $clock
  unset 'pids[-1]'
}

# check NAME SIDE ANCHOR_X ANCHOR_Y: the balloon's place against the layout's
# rule for the side, then the pixels around the tip against the screen
# before the balloon (before.png).
check() {
  local name=$1 side=$2 ax=$3 ay=$4 id
  wait_for balloon_shown || { cat "$scratch/clock.err" >&2; fail "$name: no balloon"; }
  id=$(balloon_id)
  wait_for settled "$scratch/$name.png" || fail "$name: the screen does not settle with the balloon"
  if [ -n "${SHOTS:-}" ]; then cp "$scratch/$name.png" "$SHOTS/$name.png"; fi
  read -r x y w h <<<"$(geometry "$id")"
  # The window where the layout puts it (10 pixels inside the 1280 x 800
  # screen), and the tip that the pin reaches from there: along its edge it
  # slides back towards the anchor by at most half the content less the pin's
  # half base and the corner radius.
  read -r ex ey tx ty <<<"$(awk -v s="$side" -v ax="$ax" -v ay="$ay" -v w="$w" -v h="$h" 'BEGIN {
    if (s == 0) { x = ax - int(w / 2); y = ay - (h - 20) } else { x = ax - (w - 20); y = ay - int(h / 2) }
    cx = x; cy = y
    if (x > 1280 - w - 10) x = 1280 - w - 10; if (x < 10) x = 10
    if (y > 800 - h - 10) y = 800 - h - 10; if (y < 10) y = 10
    if (s == 0) {
      W = w - 40; e = int(W / 2 - 20); m = x - cx; d = (m < 0 ? -m : m); if (d > e) d = e
      tx = ax + m - (m > 0 ? d : -d); ty = y + h - 20
    } else {
      H = h - 40; e = int(H / 2 - 20); m = y - cy; d = (m < 0 ? -m : m); if (d > e) d = e
      tx = x + w - 20; ty = ay + m - (m > 0 ? d : -d)
    }
    print x, y, tx, ty }')"
  [ "$x" -eq "$ex" ] && [ "$y" -eq "$ey" ] || fail "$name: the balloon is at $x,$y ($w x $h), not at $ex,$ey"
  echo "$name: balloon $w x $h at $x,$y, tip at $tx,$ty for the anchor $ax,$ay"
  local inside beyond before
  if [ "$side" -eq 0 ]; then
    inside=$(pixel "$scratch/$name.png" "$tx" $((ty - 3)))
    beyond=$(pixel "$scratch/$name.png" "$tx" $((ty + 3)))
    before=$(pixel "$scratch/before.png" "$tx" $((ty + 3)))
  else
    inside=$(pixel "$scratch/$name.png" $((tx - 3)) "$ty")
    beyond=$(pixel "$scratch/$name.png" $((tx + 3)) "$ty")
    before=$(pixel "$scratch/before.png" $((tx + 3)) "$ty")
  fi
  read -r r g b <<<"$inside"
  [ "$b" -gt $((r + 40)) ] || fail "$name: the frame does not cover the pin inside its tip: $inside"
  read -r r g b <<<"$beyond"
  read -r r0 g0 b0 <<<"$before"
  local diff
  diff=$(awk -v a="$r$IFS$g$IFS$b" -v c="$r0 $g0 $b0" 'BEGIN {
    split(a, p, " "); split(c, q, " "); m = 0
    for (i = 1; i <= 3; i++) { d = p[i] - q[i]; if (d < 0) d = -d; if (d > m) m = d }
    print m }')
  [ "$diff" -le 40 ] || fail "$name: beyond the tip the screen changed: $beyond, before $before"
}

# The tray: the icon is the one window that trayer's panel holds; the click
# goes near its top, so the balloon fits above it.
start
wait_for settled "$scratch/before.png" || fail "the screen does not settle with the clock"
panel=$(xwininfo -root -tree | awk '/\("panel" "trayer"\)/ {print $1; exit}')
[ -n "$panel" ] || fail "no tray"
read -r ix iy iw ih <<<"$(xwininfo -tree -id "$panel" | awk '/"larkspur-clock"/ {
  split($(NF), a, "+"); split($(NF-1), s, "[x+]"); print a[2], a[3], s[1], s[2]; exit }')"
[ -n "${ix:-}" ] || fail "the clock's icon is not in the tray: $(xwininfo -tree -id "$panel")"
cx=$((ix + iw / 2))
cy=$((iy + 5))
xdotool mousemove "$cx" "$cy" click 1
check tray 0 "$cx" "$cy"
# A second click on the icon takes the balloon away.
xdotool mousemove "$cx" "$cy" click 1
wait_for balloon_gone || fail "a second click on the icon left the balloon"
stop

# The info button with the cursor near the right edge: the balloon stands 10
# pixels left of the cursor.
xdotool mousemove 1250 300
start button
check info 2 1240 300
stop
echo "balloon checks passed"
