/*
 * Answers questions about pixel layouts from constant tables: the descriptor of a format id, the
 * bytes a row and a whole image take, and where the colour bytes sit within a pixel. A caller
 * usually turns a bitmap type into a format id, has the descriptor filled from that id, and passes
 * the descriptor with a width and height to the stride arithmetic. The run table decides which ids
 * exist, and both the descriptor and the stride function consult it through the same lookup. An
 * unknown type becomes id 0, which the other functions answer with a bare descriptor, false or
 * nullptr. Nothing here changes after start-up, so calls share no mutable state.
 */
#include "core/qsf_bitmaps_formats.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace {

// One run of consecutive ids with equal descriptor values, as the format table
// lists them.
struct rFormatRun {
  // Both ends are inclusive. The runs follow each other without gap or overlap from 1 to 187, so
  // an id matches at most one row; a new format needs a row here, a name at the same position in
  // the name list and a matching last id.
  uint8_t first, last;
  // The table rows fill these by position, so reordering the members silently changes their
  // meaning. Storage is given as bytes per block of pixels because one pixel may take a fraction
  // of a byte: ids 1 to 3 put 8 pixels in 1 byte, id 23 puts 4 pixels in 6 bytes. The pixel bits
  // cannot replace that ratio, since ids 19 and 20 count 9 bits but occupy 2 bytes.
  uint8_t channels, channel_bits, pixel_bits, spare_bits, extra_bits, block_bytes, block_pixels, row_align;
};

// clang-format off
// first, last, channels, channel_bits, pixel_bits, spare_bits, extra_bits, block_bytes, block_pixels, row_align
constexpr rFormatRun kFormatRuns[] = {
    {1, 3, 1, 1, 1, 0, 0, 1, 8, 0},
    {4, 4, 1, 2, 2, 0, 0, 1, 4, 0},
    {5, 6, 3, 1, 3, 0, 0, 1, 2, 0},
    {7, 10, 4, 1, 4, 0, 0, 1, 2, 0},
    {11, 11, 1, 4, 4, 0, 0, 1, 2, 0},
    {12, 13, 3, 2, 6, 0, 0, 1, 1, 0},
    {14, 15, 1, 8, 8, 0, 0, 1, 1, 0},
    {16, 16, 1, 8, 8, 7, 0, 1, 1, 0},
    {17, 17, 3, 8, 8, 0, 0, 4, 4, 0},
    {18, 18, 1, 8, 8, 0, 0, 1, 1, 0},
    {19, 20, 3, 3, 9, 0, 0, 2, 1, 0},
    {21, 22, 3, 4, 12, 0, 0, 2, 1, 0},
    {23, 23, 3, 8, 12, 0, 4, 6, 4, 4},
    {24, 29, 1, 16, 16, 0, 0, 2, 1, 0},
    {30, 31, 2, 8, 16, 0, 0, 2, 1, 0},
    {32, 33, 2, 8, 9, 7, 0, 2, 1, 0},
    {34, 35, 3, 5, 15, 1, 0, 2, 1, 0},
    {36, 37, 3, 5, 16, 0, 0, 2, 1, 0},
    {38, 38, 3, 8, 16, 0, 8, 8, 4, 0},
    {39, 42, 4, 4, 16, 0, 0, 2, 1, 0},
    {43, 46, 4, 4, 13, 3, 0, 2, 1, 0},
    {47, 50, 4, 5, 16, 0, 0, 2, 1, 0},
    {51, 52, 3, 6, 18, 0, 0, 3, 1, 0},
    {53, 54, 3, 8, 24, 0, 0, 3, 1, 4},
    {55, 55, 3, 8, 24, 0, 16, 12, 4, 0},
    {56, 61, 1, 32, 32, 0, 0, 4, 1, 0},
    {62, 63, 3, 8, 24, 8, 0, 4, 1, 0},
    {64, 65, 3, 10, 30, 2, 0, 4, 1, 0},
    {66, 69, 3, 16, 48, 0, 8, 4, 1, 0},
    {70, 73, 4, 10, 32, 0, 0, 4, 1, 0},
    {74, 77, 4, 10, 31, 1, 0, 4, 1, 0},
    {78, 81, 4, 8, 32, 0, 0, 4, 1, 0},
    {82, 85, 4, 8, 25, 7, 0, 4, 1, 0},
    {86, 86, 4, 8, 32, 0, 0, 4, 1, 0},
    {87, 88, 4, 8, 32, 0, 16, 12, 4, 0},
    {89, 90, 3, 12, 36, 4, 0, 5, 1, 4},
    {91, 92, 5, 8, 40, 0, 0, 5, 1, 4},
    {93, 94, 5, 8, 33, 7, 0, 5, 1, 4},
    {95, 100, 3, 16, 48, 0, 0, 6, 1, 4},
    {101, 104, 4, 12, 48, 0, 0, 6, 1, 4},
    {105, 108, 4, 12, 41, 7, 0, 6, 1, 4},
    {109, 112, 4, 16, 64, 0, 0, 8, 1, 0},
    {113, 116, 4, 16, 49, 15, 0, 8, 1, 0},
    {117, 120, 4, 16, 64, 0, 0, 8, 1, 0},
    {121, 124, 4, 16, 49, 15, 0, 8, 1, 0},
    {125, 128, 4, 16, 64, 0, 0, 8, 1, 0},
    {129, 132, 4, 16, 49, 15, 0, 8, 1, 0},
    {133, 133, 4, 16, 64, 0, 0, 8, 1, 0},
    {134, 135, 5, 16, 80, 0, 0, 10, 1, 0},
    {136, 137, 5, 16, 65, 15, 0, 10, 1, 0},
    {138, 149, 3, 32, 96, 0, 0, 12, 1, 0},
    {150, 155, 4, 32, 104, 0, 0, 13, 1, 0},
    {156, 161, 3, 32, 96, 32, 0, 16, 1, 0},
    {162, 165, 4, 32, 128, 0, 0, 16, 1, 0},
    {166, 169, 4, 32, 97, 15, 0, 16, 1, 0},
    {170, 173, 4, 32, 128, 0, 0, 16, 1, 0},
    {174, 177, 4, 32, 97, 15, 0, 16, 1, 0},
    {178, 181, 4, 32, 128, 0, 0, 16, 1, 0},
    {182, 185, 4, 32, 97, 15, 0, 16, 1, 0},
    {186, 186, 4, 32, 128, 0, 0, 16, 1, 0},
    {187, 187, 5, 32, 136, 0, 0, 17, 1, 0},
};
// clang-format on

constexpr const char* kFormatNames[cnPixelFormatLast] = {
    "px1BW",
    "px1T",
    "px1LUT",
    "px2LUT",
    "px3RGB",
    "px3BGR",
    "px4RGBI",
    "px4BGRI",
    "px4IRGB",
    "px4IBGR",
    "px4LUT",
    "px6RGB",
    "px6BGR",
    "px8GRAY",
    "px8A",
    "px8T",
    "px8YUV_4_0_0",
    "px8LUT",
    "px9RGB",
    "px9BGR",
    "px12RGB",
    "px12BGR",
    "px12YUV_4_2_0",
    "px16GRAY",
    "px16GRAY_Fix16",
    "px16GRAY_Half",
    "px16A",
    "px16A_Fix16",
    "px16A_Half",
    "px16GRAYA",
    "px16AGRAY",
    "px16GRAYT",
    "px16TGRAY",
    "px16RGB_5_5_5",
    "px16BGR_5_5_5",
    "px16RGB_5_6_5",
    "px16BGR_5_6_5",
    "px16YUV_4_2_2",
    "px16RGBA_4_4_4_4",
    "px16BGRA_4_4_4_4",
    "px16ARGB_4_4_4_4",
    "px16ABGR_4_4_4_4",
    "px16RGBT_4_4_4_1",
    "px16BGRT_4_4_4_1",
    "px16TRGB_1_4_4_4",
    "px16TBGR_1_4_4_4",
    "px16RGBT_5_5_5_1",
    "px16BGRT_5_5_5_1",
    "px16TRGB_1_5_5_5",
    "px16TBGR_1_5_5_5",
    "px18RGB",
    "px18BGR",
    "px24RGB",
    "px24BGR",
    "px24YUV_4_4_4",
    "px32GRAY",
    "px32GRAY_Fix32",
    "px32GRAY_Float",
    "px32A",
    "px32A_Fix32",
    "px32A_Float",
    "px32RGBW",
    "px32BGRW",
    "px32RGB_10_10_10",
    "px32BGR_10_10_10",
    "px32RGBE_Half",
    "px32BGRE_Half",
    "px32ERGB_Half",
    "px32EBGR_Half",
    "px32RGBA_10_10_10_2",
    "px32BGRA_10_10_10_2",
    "px32ARGB_2_10_10_10",
    "px32ABGR_2_10_10_10",
    "px32RGBT_10_10_10_1",
    "px32BGRT_10_10_10_1",
    "px32TRGB_1_10_10_10",
    "px32TBGR_1_10_10_10",
    "px32RGBA",
    "px32BGRA",
    "px32ARGB",
    "px32ABGR",
    "px32RGBT",
    "px32BGRT",
    "px32TRGB",
    "px32TBGR",
    "px32CMYK",
    "px32AYUV_4_4_4",
    "px32YUVA_4_4_4",
    "px36RGB",
    "px36BGR",
    "px40CMYKA",
    "px40ACMYK",
    "px40CMYKT",
    "px40TCMYK",
    "px48RGB",
    "px48BGR",
    "px48RGB_Fix16",
    "px48BGR_Fix16",
    "px48RGB_Half",
    "px48BGR_Half",
    "px48RGBA",
    "px48BGRA",
    "px48ARGB",
    "px48ABGR",
    "px48RGBT",
    "px48BGRT",
    "px48TRGB",
    "px48TBGR",
    "px64RGBA",
    "px64BGRA",
    "px64ARGB",
    "px64ABGR",
    "px64RGBT",
    "px64BGRT",
    "px64TRGB",
    "px64TBGR",
    "px64RGBA_Fix16",
    "px64BGRA_Fix16",
    "px64ARGB_Fix16",
    "px64ABGR_Fix16",
    "px64RGBT_Fix16",
    "px64BGRT_Fix16",
    "px64TRGB_Fix16",
    "px64TBGR_Fix16",
    "px64RGBA_Half",
    "px64BGRA_Half",
    "px64ARGB_Half",
    "px64ABGR_Half",
    "px64RGBT_Half",
    "px64BGRT_Half",
    "px64TRGB_Half",
    "px64TBGR_Half",
    "px64CMYK",
    "px80CMYKA",
    "px80ACMYK",
    "px80CMYKT",
    "px80TCMYK",
    "px96RGB",
    "px96BGR",
    "px96RGB_Fix32",
    "px96BGR_Fix32",
    "px96RGB_Float",
    "px96BGR_Float",
    "px96PixelHLS",
    "px96PixelHSV",
    "px96PixelXYZ",
    "px96PixelLab",
    "px96PixelYUV",
    "px96PixelYCbCr",
    "px96PixelHLSA",
    "px96PixelHSVA",
    "px96PixelXYZA",
    "px96PixelLabA",
    "px96PixelYUVA",
    "px96PixelYCbCrA",
    "px128RGBW",
    "px128BGRW",
    "px128RGBW_Fix32",
    "px128BGRW_Fix32",
    "px128RGBW_Float",
    "px128BGRW_Float",
    "px128RGBA",
    "px128BGRA",
    "px128ARGB",
    "px128ABGR",
    "px128RGBT",
    "px128BGRT",
    "px128TRGB",
    "px128TBGR",
    "px128RGBA_Fix32",
    "px128BGRA_Fix32",
    "px128ARGB_Fix32",
    "px128ABGR_Fix32",
    "px128RGBT_Fix32",
    "px128BGRT_Fix32",
    "px128TRGB_Fix32",
    "px128TBGR_Fix32",
    "px128RGBA_Float",
    "px128BGRA_Float",
    "px128ARGB_Float",
    "px128ABGR_Float",
    "px128RGBT_Float",
    "px128BGRT_Float",
    "px128TRGB_Float",
    "px128TBGR_Float",
    "px128PixelCMYK",
    "px136PixelCMYKA",
};

// Each value is the offset of a channel, in the order red, green, blue, alpha; it is not the
// sequence of channels in memory. The last 0 here equals the red offset, so the record alone
// cannot show that alpha is absent; pixel_format_has_alpha tells.
constexpr rChannelOrder kOrderRGB{0, 1, 2, 0};
constexpr rChannelOrder kOrderBGR{2, 1, 0, 0};
constexpr rChannelOrder kOrderRGBA{0, 1, 2, 3};
constexpr rChannelOrder kOrderBGRA{2, 1, 0, 3};
// Memory holds alpha, red, green, blue, so red is found at byte 1, green at 2, blue at 3 and alpha
// at 0.
constexpr rChannelOrder kOrderARGB{1, 2, 3, 0};
constexpr rChannelOrder kOrderABGR{3, 2, 1, 0};

// Scans the runs in order and returns a pointer into the constant table, which callers must not
// free. Id 54 stops at the run 53 to 54; ids 0 and 188 to 255 fall through to nullptr, which makes
// this the validity test for ids as well.
const rFormatRun* format_run(tPixelFormat format) {
  for (const rFormatRun& run : kFormatRuns) {
    if (format >= run.first && format <= run.last) return &run;
  }
  return nullptr;
}

}  // namespace

void pixel_format_info(tPixelFormat format, rPixelGeometry& geometry) {
  // Clearing first gives an unknown id an empty name and zero block sizes, and supplies the
  // terminator that strncpy may leave out.
  std::memset(&geometry, 0, sizeof(geometry));
  geometry.pixel_format = format;
  const rFormatRun* run = format_run(format);
  // Must come before the name lookup: id 0 would index entry -1, and ids above 187 would read past
  // the end of the list.
  if (run == nullptr) return;
  // Names are found by position, id minus one: id 53 reads entry 52, "px24RGB". A name inserted or
  // dropped in the middle would shift every later one. At most 23 characters are copied, so the
  // last byte stays zero.
  std::strncpy(geometry.format_name, kFormatNames[format - 1], sizeof(geometry.format_name) - 1);
  geometry.channels = run->channels;
  geometry.channel_bits = run->channel_bits;
  geometry.pixel_bits = run->pixel_bits;
  geometry.spare_bits = run->spare_bits;
  geometry.extra_bits = run->extra_bits;
  geometry.block_bytes = run->block_bytes;
  geometry.block_pixels = run->block_pixels;
  geometry.row_align = run->row_align;
}

// Scales the width by bytes per block over pixels per block, rounds up to whole bytes, then pads
// the row. Ten pixels of a 1-bit format give 10 / 8 * 1 = 1.25, hence 2 bytes. The table's block
// sizes are 1, 2, 4 or 8 pixels, so the division in double is exact.
bool pixel_geometry_stride(const rPixelGeometry* geometry, int32_t width, int32_t height, int32_t& stride,
                           int32_t& size) {
  // The outputs are cleared before the first test and set again after the last one, so no failing
  // return has to reset them.
  stride = 0;
  size = 0;
  // Just the id is checked against the table; the arithmetic below uses the block and alignment
  // values the descriptor itself carries.
  if (geometry == nullptr || format_run(geometry->pixel_format) == nullptr) return false;
  // A descriptor with a valid id but unfilled fields has 0 block pixels, which would otherwise be
  // a divisor.
  if (width < 0 || height < 0 || geometry->block_pixels == 0) return false;
  // Sizes come from image headers: work in 64 bits and refuse what a 32-bit
  // stride or size cannot hold instead of letting it wrap.
  int64_t row = static_cast<int64_t>(
      std::ceil(static_cast<double>(width) / geometry->block_pixels * geometry->block_bytes));
  // Rounds up to the next multiple: 5 pixels of px24BGR take 15 bytes, and (14 / 4 + 1) * 4 = 16.
  // A row of 16 stays 16, because 15 / 4 is also 3.
  if (geometry->row_align > 0) row = ((row - 1) / geometry->row_align + 1) * geometry->row_align;
  int64_t total = row * height;
  // The row needs its own limit, since a height of 0 makes the total 0 however long the row is.
  if (row > INT32_MAX || total > INT32_MAX) return false;
  stride = static_cast<int32_t>(row);
  size = static_cast<int32_t>(total);
  return true;
}

const rChannelOrder* pixel_format_order(tPixelFormat format) {
  switch (format) {
    case px24RGB:
      return &kOrderRGB;
    case px24BGR:
      return &kOrderBGR;
    case px32RGBA:
      return &kOrderRGBA;
    case px32BGRA:
      return &kOrderBGRA;
    case px32ARGB:
      return &kOrderARGB;
    case px32ABGR:
      return &kOrderABGR;
    // Formats of the same pixel size, such as px32RGBT, also end here, so callers must test for
    // nullptr before using the order.
    default:
      return nullptr;
  }
}

tPixelFormat bitmap_type_format(tBitmapType type) {
  switch (type) {
    case cnBitmapNative:
      // Yields the same id as cnBitmap24BGR, so a format cannot be traced back to a single bitmap
      // type.
      return platform_pixel_format();
    case cnBitmap24RGB:
      return px24RGB;
    case cnBitmap24BGR:
      return px24BGR;
    case cnBitmap32RGBA:
      return px32RGBA;
    case cnBitmap32BGRA:
      return px32BGRA;
    case cnBitmap32ARGB:
      return px32ARGB;
    case cnBitmap32ABGR:
      return px32ABGR;
    default:
      return 0;
  }
}
