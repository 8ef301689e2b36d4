#!/usr/bin/env bash
# Runs a command on a private X server, for the checks only X can answer.
#   xdesk.sh [--wm] [--composite] [--tray] [--monitors 1|2] -- COMMAND [ARG...]
# Starts Xvfb on a display it picks itself (so parallel runs never share
# one), then openbox, xcompmgr and trayer as asked, runs COMMAND with
# DISPLAY set and answers its exit status. Every helper is stopped by its
# process id, the last started first, also when something fails.
# One monitor is a 1280x800 screen. Two are one 2560x800 screen split into
# two 1280x800 RandR monitors side by side, the left one primary; the tray's
# dock then sits at the bottom of the right one.
set -uo pipefail

usage="usage: xdesk.sh [--wm] [--composite] [--tray] [--monitors 1|2] -- COMMAND [ARG...]"
want_wm=0 want_composite=0 want_tray=0 monitors=1
while [ $# -gt 0 ]; do
  case "$1" in
    --wm) want_wm=1 ;;
    --composite) want_composite=1 ;;
    --tray) want_tray=1 ;;
    --monitors)
      [ $# -gt 1 ] && [[ $2 == [12] ]] || { echo "xdesk.sh: --monitors takes 1 or 2" >&2; exit 2; }
      monitors=$2
      shift
      ;;
    --) shift; break ;;
    *) echo "xdesk.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
[ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }

# Without a scratch folder every path below would name the root.
scratch=$(mktemp -d) && [ -n "$scratch" ] || { echo "xdesk.sh: no scratch folder can be made" >&2; exit 1; }
pids=()
stop_all() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null
    wait "${pids[i]}" 2>/dev/null
  done
  rm -rf "$scratch"
}
trap stop_all EXIT
trap 'exit 130' INT TERM HUP

fail() { echo "xdesk.sh: $*" >&2; exit 1; }

# Polls a condition for up to about ten seconds.
wait_for() {
  local tries=100
  until "$@" >/dev/null 2>&1; do
    tries=$((tries - 1))
    [ $tries -gt 0 ] || return 1
    sleep 0.1
  done
}

# Xvfb writes the number of the display it found free once it listens.
# -noreset: the monitors set below would go with the server's reset when the
# last client leaves.
Xvfb -displayfd 3 -screen 0 $((1280 * monitors))x800x24 -nolisten tcp -noreset 3>"$scratch/display" \
  >"$scratch/xvfb.log" 2>&1 &
pids+=($!)
has_display() { [ -s "$scratch/display" ]; }
wait_for has_display || { cat "$scratch/xvfb.log" >&2; fail "Xvfb did not start"; }
export DISPLAY=":$(head -n1 "$scratch/display" | tr -dc 0-9)"
unset WAYLAND_DISPLAY XAUTHORITY
# A desktop has its session bus; this one has none. Without an address the
# D-Bus library would start one for the display, forking from inside the
# program's threads, and a child forked so can hang before its exec (under
# the sanitizers), its parent waiting for it with the sound's lock held. An
# address that is not there fails at once.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/no-session-bus"
wait_for xprop -root -len 0 _NET_SUPPORTED || fail "X server on $DISPLAY does not answer"
if [ "$monitors" -eq 2 ]; then
  # The physical sizes (338 x 211 mm) give 96 dots per inch.
  xrandr --setmonitor left 1280/338x800/211+0+0 screen >/dev/null &&
    xrandr --setmonitor right 1280/338x800/211+1280+0 none >/dev/null || fail "xrandr could not split the screen"
  two_monitors() { local out; out=$(xrandr --listmonitors) && [[ $out == *"Monitors: 2"* ]]; }
  wait_for two_monitors || fail "the screen is not split in two monitors: $(xrandr --listmonitors)"
fi

if [ $want_wm -eq 1 ]; then
  openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
  pids+=($!)
  # Whole outputs, not pipes into grep -q: under pipefail a reader that quits
  # early makes the writer's broken pipe fail the check.
  # openbox names itself first and sets the work area once it is done
  # starting; a window mapped in between may never be managed.
  wm_ready() {
    local out
    out=$(xprop -root _NET_SUPPORTING_WM_CHECK _NET_WORKAREA) && [[ $out == *"window id"* ]] &&
      [[ $out == *"_NET_WORKAREA(CARDINAL) ="* ]]
  }
  wait_for wm_ready || { cat "$scratch/openbox.log" >&2; fail "openbox did not start"; }
fi
if [ $want_composite -eq 1 ]; then
  xcompmgr >"$scratch/xcompmgr.log" 2>&1 &
  pids+=($!)
  # xcompmgr names the window that owns the compositing selection after
  # itself, once it redirects the screen.
  cm_ready() { local out; kill -0 "${pids[-1]}" && out=$(xwininfo -root -tree) && [[ $out == *'"xcompmgr": ()'* ]]; }
  wait_for cm_ready || { cat "$scratch/xcompmgr.log" >&2; fail "xcompmgr did not start"; }
fi
if [ $want_tray -eq 1 ]; then
  # The strut makes the dock reserve its strip, as a taskbar does.
  trayer --edge bottom --height 40 --SetPartialStrut true --monitor $((monitors - 1)) \
    >"$scratch/trayer.log" 2>&1 &
  pids+=($!)
  # Ready once the panel reserves its strip and the window manager (when
  # there is one) manages it, so the work area already leaves it out.
  tray_ready() {
    local out panel strut clients
    out=$(xwininfo -root -tree) || return 1
    panel=$(awk '/\("panel" "trayer"\)/ {print $1; exit}' <<<"$out")
    [ -n "$panel" ] || return 1
    strut=$(xprop -id "$panel" _NET_WM_STRUT_PARTIAL) && [[ $strut == *"="* ]] || return 1
    [ $want_wm -eq 1 ] || return 0
    clients=$(xprop -root _NET_CLIENT_LIST) && [[ $clients == *"$(printf '0x%x' "$panel")"* ]]
  }
  wait_for tray_ready || { cat "$scratch/trayer.log" >&2; fail "trayer did not start"; }
fi

"$@"
status=$?
exit $status
