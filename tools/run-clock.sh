#!/usr/bin/env bash
# Sets up the machine, builds the clock and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/install-deps.sh"

build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCLOCK_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)"

program="$build/app/clock"
if [ ! -x "$program" ]; then
  echo "The clock program is not built yet: only the framework libraries exist so far." >&2
  exit 1
fi
export QT_ENABLE_HIGHDPI_SCALING=0
exec "$program"
