// Decoding speed of the PNG codec against libspng in one run, on the sets of
// bench_png_sets.h. libspng is asked for what the codec produces: 8-bit RGBA,
// tRNS as alpha, gamma corrected; its checks are its defaults (chunk CRCs and
// the zlib Adler-32). Interleaved rounds give the ratio of the times
// (codec / libspng) per set, the last line their median; below 1 means the
// codec is faster.
#include <spng.h>

#include <memory>

#include "bench/bench_png_sets.h"
#include "core/qsf_base_units.h"

namespace {

using bench_png::tBytes;

struct rSpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// Like the codec, libspng makes a new picture for every file.
bool spng_decode(const tBytes& bytes) {
  std::unique_ptr<spng_ctx, rSpngFree> ctx(spng_ctx_new(0));
  if (ctx == nullptr || spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()) != 0) return false;
  size_t size = 0;
  if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) return false;
  tBytes pixels(size);
  return spng_decode_image(ctx.get(), pixels.data(), size, SPNG_FMT_RGBA8,
                           SPNG_DECODE_TRNS | SPNG_DECODE_GAMMA) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  framework_start(argc, argv);
  qsf_png_start();
  const int result = bench::run(argc, argv, bench_png::cases_against(spng_decode), "codec", "libspng");
  framework_stop();
  return result;
}
