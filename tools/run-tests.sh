#!/usr/bin/env bash
# Sets up the machine, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test; fails when any test fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/install-deps.sh"

build="$root/build-test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLOCK_SANITIZE=ON -DCLOCK_TESTS=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)"

# Every run gets fresh per-user folders, so tests never see a real desktop's files.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/runtime" "$scratch/config"
chmod 700 "$scratch/runtime"
export XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/config"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy QT_ENABLE_HIGHDPI_SCALING=0
export ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600

# The skin tests that run threads (web-image downloads, the loader thread)
# once more under ThreadSanitizer, in a build of their own.
tsan="$root/build-tsan"
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLOCK_TSAN=ON -DCLOCK_TESTS=ON >/dev/null
cmake --build "$tsan" --parallel "$(nproc)" --target test_skins
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/skins/tsan.supp" \
  "$tsan/tests/test_skins" --gtest_filter='WebImage*:SkinLoaderThread*:Worker*'

# Then every fuzz target over its seeds (clang, sanitizers; see run-fuzz.sh).
bash "$root/tools/run-fuzz.sh"
