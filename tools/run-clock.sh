#!/usr/bin/env bash
# Sets up the machine, builds the clock (Release) and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${DISPLAY:-}" ]; then
  echo "run-clock.sh: no X display (DISPLAY is not set): the clock needs an X11 desktop" >&2
  exit 1
fi
bash "$root/tools/install-deps.sh"

build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCLOCK_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target larkspur-clock

program="$build/app/larkspur-clock"
if [ ! -x "$program" ]; then
  echo "run-clock.sh: the build made no $program" >&2
  exit 1
fi
cat <<'NOTE'
Starting larkspur-clock. It shows a borderless clock window with a tray icon;
right-click the tray icon (or the clock) for its menu, and "Exit" ends it, as
Ctrl+C here does. The place and the settings are kept in larkspur-clock.config
beside the program.
NOTE
export QT_ENABLE_HIGHDPI_SCALING=0
exec "$program"
