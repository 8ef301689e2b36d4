// Decoding speed of the PNG codec against libpng in one run, on the sets of
// bench_png_sets.h. libpng is asked for what the codec produces: 8-bit
// samples, palettes and low-depth grey expanded, tRNS as alpha, gamma
// corrected. Interleaved rounds give the ratio of the times (codec / libpng)
// per set, the last line their median; below 1 means the codec is faster.
#include "bench/bench_png_sets.h"
#include "core/qsf_base_units.h"

namespace {

using bench_png::tBytes;

struct rMemoryRead {
  const tBytes* bytes;
  size_t at;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<rMemoryRead*>(png_get_io_ptr(png));
  if (source->at + count > source->bytes->size()) png_error(png, "read past the end");
  std::memcpy(out, source->bytes->data() + source->at, count);
  source->at += count;
}

// Like the codec, libpng makes a new picture for every file.
bool libpng_decode(const tBytes& bytes) {
  tBytes pixels;
  std::vector<png_bytep> rows;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  rMemoryRead source{&bytes, 0};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, read_from_memory);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  double gamma = 0;
  if (png_get_gAMA(png, info, &gamma)) png_set_gamma(png, 2.2, gamma);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t row_bytes = png_get_rowbytes(png, info);
  const uint32_t height = png_get_image_height(png, info);
  pixels.resize(row_bytes * height);
  rows.resize(height);
  for (uint32_t y = 0; y < height; ++y) rows[y] = pixels.data() + y * row_bytes;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  framework_start(argc, argv);
  qsf_png_start();
  const int result = bench::run(argc, argv, bench_png::cases_against(libpng_decode), "codec", "libpng");
  framework_stop();
  return result;
}
