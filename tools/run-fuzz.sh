#!/usr/bin/env bash
# Builds every libFuzzer target (fuzz/) with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz, and runs each over its seeds for a
# while (FUZZ_SECONDS, 30 by default). Fails on any crash, leak, timeout or
# sanitizer report. A target's seeds are fuzz/corpus/<target>/ plus the
# test files under tests/data named, one per line, in fuzz/corpus/<target>.testdata.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
testdata="$root/tests/data"
seconds="${FUZZ_SECONDS:-30}"

# FUZZ_CC and FUZZ_CXX choose another clang.
cc="${FUZZ_CC:-clang}"
cxx="${FUZZ_CXX:-clang++}"

build="$root/build-fuzz"
CC="$cc" CXX="$cxx" cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCLOCK_FUZZ=ON -DCLOCK_SANITIZE=ON -DCLOCK_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
found=0
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  found=1
  corpus="$scratch/$name"
  mkdir -p "$corpus" "$build/artifacts/$name"
  [ -d "$root/fuzz/corpus/$name" ] && cp "$root/fuzz/corpus/$name"/* "$corpus"/
  if [ -f "$root/fuzz/corpus/$name.testdata" ]; then
    while read -r file; do
      [ -n "$file" ] && [ -f "$testdata/$file" ] && cp "$testdata/$file" "$corpus/"
    done <"$root/fuzz/corpus/$name.testdata"
  fi
  echo "run-fuzz: $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$name/" "$corpus" 2>"$scratch/$name.log" || {
    tail -n 60 "$scratch/$name.log" >&2
    echo "run-fuzz: $name failed; the input is in $build/artifacts/$name/" >&2
    exit 1
  }
  grep -E "^stat::number_of_executed_units" "$scratch/$name.log" || true
done
[ "$found" -eq 1 ] || { echo "run-fuzz: no fuzz targets were built" >&2; exit 1; }
