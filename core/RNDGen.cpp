/*
 * Keeps one Mersenne Twister for the whole process behind a lock; byte requests first skip it
 * ahead by a counter-derived amount, while bounded integers draw from it directly.
 */
#include "core/RNDGen.h"

#include <mutex>
#include <random>

#include "core/qsf_platform.h"

namespace {

struct rGenerator {
  // Recursive because random_bytes holds it while random_stir locks it again; a plain mutex would
  // deadlock there.
  std::recursive_mutex lock;
  std::mt19937 engine;
  rGenerator() {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    engine.seed(seed);
  }
};

rGenerator& generator() {
  static rGenerator instance;
  return instance;
}

}  // namespace

// A zero byte still skips one output; 255 skips 256.
void random_stir(uint8_t a) {
  rGenerator& g = generator();
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  // Mixing a byte in moves the engine along by a byte-dependent number of
  // steps; it never lowers the engine's entropy.
  g.engine.discard(1u + a);
}

void random_stir_counter() {
  int64_t counter = 0;
  perf_counter(counter);
  random_stir(static_cast<uint8_t>(counter & 0xFF));
}

void random_bytes(void* buffer, int32_t length) {
  if (buffer == nullptr || length <= 0) return;
  rGenerator& g = generator();
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  random_stir_counter();
  auto* out = static_cast<uint8_t*>(buffer);
  // Each byte uses up one 32-bit output and keeps its top eight bits.
  for (int32_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(g.engine() >> 24);
}

int32_t random_below(int32_t n) {
  rGenerator& g = generator();
  std::lock_guard<std::recursive_mutex> hold(g.lock);
  // Clearing the sign bit keeps the result non-negative; returning here also spares the
  // distribution an upper bound below 0.
  if (n <= 0) return static_cast<int32_t>(g.engine() & 0x7FFFFFFFu);
  std::uniform_int_distribution<int32_t> draw(0, n - 1);
  return draw(g.engine);
}

void random_begin() {}
void random_end() {}
