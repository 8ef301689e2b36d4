#!/usr/bin/env bash
# Under tests/xdesk.sh --wm: the clock itself on a real X server. It maps one
# window under its title, keeps out of the taskbar, a second start ends at
# once, and after the window is moved a SIGTERM ends it with 0 and writes the
# settings file with the window's new place.
#   clock_x.sh PROGRAM DEFAULT_SETTINGS
set -uo pipefail
. "$(dirname "$0")/x_common.sh"
# A copy of its own, so the settings file is written beside it, in the scratch
# folder.
cp "$1" "$scratch/larkspur-clock"
program="$scratch/larkspur-clock"
settings="$scratch/larkspur-clock.config"
sed -e 's/~<x=-1>/~<x=321>/' -e 's/~<y=-1>/~<y=45>/' "$2" >"$settings"
title="Larkspur Keepsake 2.00"
one_window() { [ "$(xdotool search --onlyvisible --name "$title" 2>/dev/null | wc -l)" -eq 1 ]; }

"$program" 2>"$scratch/clock.err" &
clock=$!
pids+=($clock)
wait_for one_window || { cat "$scratch/clock.err" >&2; fail "no window named \"$title\""; }
wid=$(xdotool search --onlyvisible --name "$title" | head -1)

skips_taskbar() { xprop -id "$wid" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR; }
wait_for skips_taskbar || fail "the clock has a taskbar button with isontask off: $(xprop -id "$wid" _NET_WM_STATE)"

start=$(date +%s%N)
"$program" 2>/dev/null
status=$?
elapsed=$((($(date +%s%N) - start) / 1000000))
[ $status -eq 0 ] || fail "the second start ended with $status"
# It ends at once; the bound only tells a start that hangs from one that
# ends, on however busy a machine.
[ $elapsed -lt 15000 ] || fail "the second start took $elapsed ms"
one_window || fail "a second window came to be"

xdotool windowmove "$wid" 123 77
moved() { xwininfo -id "$wid" | grep -q "Absolute upper-left X:  123"; }
wait_for moved || fail "the window did not move: $(xwininfo -id "$wid" | grep Absolute)"
kill -TERM $clock
wait $clock
status=$?
pids=()
[ $status -eq 0 ] || fail "SIGTERM ended the clock with $status"
grep -q "19.12.2026;10:08:30" "$settings" && fail "the settings file was not written again"
grep -q "~<x=123>" "$settings" || fail "the new place was not saved: $(grep -A3 ClockState "$settings")"
grep -q "~<y=77>" "$settings" || fail "the new place was not saved: $(grep -A3 ClockState "$settings")"
echo "clock_x: passed"
