// Random bytes and random integers below a bound, for picking an entry at
// random. The bytes come from a seeded pseudo-random engine, stirred with the
// high-resolution counter; the generator is locked, so any thread may use it.
#pragma once

#include <cstdint>

void random_stir(uint8_t a);
void random_stir_counter();
void random_bytes(void* buffer, int32_t length);
// Uniform in 0..n-1 for n > 0; for n <= 0 any value in 0..2147483647.
int32_t random_below(int32_t n);
void random_begin();
void random_end();
