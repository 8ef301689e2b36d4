// Feeds arbitrary bytes to the reader that takes a MIDI file's playing time
// from its tempo map, as a skin's or a user's sound file arrives.
#include <cstddef>
#include <climits>
#include <cstdint>

#include "core/qsf_base_units.h"
#include "fuzz/fuzz_stage.h"
#include "platform/mci.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  framework_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int64_t length_ms = 0;
  if (!midi_file_length_ms(data, size, length_ms)) return 0;
  if (length_ms < 0 || length_ms > INT32_MAX) __builtin_trap();
  fuzz_reached(1);
  fuzz_reached(2);
  return 0;
}
