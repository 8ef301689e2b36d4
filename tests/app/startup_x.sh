#!/usr/bin/env bash
# Under tests/xdesk.sh: a second start of the clock under the same base name
# ends with 0 and never so much as creates a window on the X server, while a copy under another base name does open the display.
#   startup_x.sh PROBE
set -uo pipefail
probe=$1
. "$(dirname "$0")/x_common.sh"
said_running() { grep -qx running "$1"; }

"$probe" >"$scratch/first.out" &
first=$!
pids+=($first)
wait_for said_running "$scratch/first.out" || fail "the first instance did not start"

# Every window created or mapped on the screen from here on, and a property
# change that tells when the watch is listening.
xev -root -event substructure -event property >"$scratch/events" 2>&1 &
pids+=($!)
listening() { xprop -root -f _STARTUP_X_MARK 8s -set _STARTUP_X_MARK on && grep -q PropertyNotify "$scratch/events"; }
wait_for listening || fail "xev does not report events"

"$probe" >"$scratch/second.out" &
second=$!
second_ended() { ! kill -0 $second 2>/dev/null; }
wait_for second_ended || fail "the second instance still runs"
wait $second
status=$?
[ $status -eq 0 ] || fail "the second instance ended with $status"
[ -s "$scratch/second.out" ] && fail "the second instance reached the message loop"
# A second mark: once xev reports it, it has reported whatever the second
# instance did before it ended.
marks() { grep -c PropertyNotify "$scratch/events"; }
marked=$(marks)
xprop -root -f _STARTUP_X_MARK 8s -set _STARTUP_X_MARK again
marked_again() { [ "$(marks)" -gt "$marked" ]; }
wait_for marked_again || fail "xev did not report the second mark"
if grep -Eq 'CreateNotify|MapNotify' "$scratch/events"; then
  grep -E 'CreateNotify|MapNotify' "$scratch/events" >&2
  fail "a window came to be while the second instance ran"
fi

# The watch does see a program that opens the display: a copy under another
# base name runs.
cp "$probe" "$scratch/larkspur-clock-copy"
"$scratch/larkspur-clock-copy" >"$scratch/copy.out" &
copy=$!
pids+=($copy)
wait_for said_running "$scratch/copy.out" || fail "the copy under another base name did not start"
saw_window() { grep -q CreateNotify "$scratch/events"; }
wait_for saw_window || fail "xev saw no window of the copy, so its silence above proves nothing"

for pid in $copy $first; do
  kill -TERM $pid
  wait $pid
  status=$?
  [ $status -eq 0 ] || fail "instance $pid ended with $status after SIGTERM"
done
pids=("${pids[1]}")
echo "startup_x: passed"
