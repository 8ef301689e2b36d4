// Decoding speed of the PNG codec against libpng in one run, on the sets of
// bench_png_sets.h. libpng is asked for what the codec produces: 8-bit
// samples, palettes and low-depth grey expanded, tRNS as alpha, gamma
// corrected. Interleaved rounds give the ratio of the times (codec / libpng)
// per set, the last line their median; below 1 means the codec is faster.
#include "bench/bench_png_sets.h"
#include "core/qsf_base_units.h"
#include "tests/images/libpng_memory.h"

namespace {

using bench_png::tBytes;

// Like the codec, libpng makes a new picture for every file.
bool libpng_decode(const tBytes& bytes) {
  rLibpngPicture picture;
  return libpng_decode_8bit(bytes, picture, false, true);
}

}  // namespace

int main(int argc, char** argv) {
  framework_start(argc, argv);
  qsf_png_start();
  const int result = bench::run(argc, argv, bench_png::cases_against(libpng_decode), "codec", "libpng");
  framework_stop();
  return result;
}
