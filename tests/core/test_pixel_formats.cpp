/*
 * Checks the pixel format table and the helpers built on it. A format id is turned into a geometry
 * record, and that record goes to the stride calculation, which yields the bytes of one row and of
 * the whole picture. Channel orders and bitmap types are looked up from the id or type alone,
 * without a record. The tests share no state: each lookup through the helper fills a new record,
 * and an unknown id gives an empty record that the stride calculation must refuse.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/qsf_bitmaps_formats.h"

namespace {

rPixelGeometry info(tPixelFormat format) {
  rPixelGeometry g;
  std::memset(&g, 0xAB, sizeof(g));  // every byte must be written
  pixel_format_info(format, g);
  return g;
}

TEST(PixelFormats, DescriptorIsPackedBytes) {
  // Padding between the fields would raise the size above 33, and UnknownIdsCarryOnlyTheId reads
  // the record as a plain run of bytes.
  EXPECT_EQ(sizeof(rPixelGeometry), 33u);
}

TEST(PixelFormats, RowsGiveTheTableValues) {
  struct Case {
    tPixelFormat id;
    const char* name;
    uint8_t channels, channel_bits, pixel_bits, spare_bits, extra_bits, block_bytes, block_pixels, row_align;
  };
  // First and last id of runs, and the rows whose values look odd but are data.
  const Case cases[] = {
      {1, "px1BW", 1, 1, 1, 0, 0, 1, 8, 0},
      {3, "px1LUT", 1, 1, 1, 0, 0, 1, 8, 0},
      {4, "px2LUT", 1, 2, 2, 0, 0, 1, 4, 0},
      {6, "px3BGR", 3, 1, 3, 0, 0, 1, 2, 0},
      {16, "px8T", 1, 8, 8, 7, 0, 1, 1, 0},
      {17, "px8YUV_4_0_0", 3, 8, 8, 0, 0, 4, 4, 0},
      {20, "px9BGR", 3, 3, 9, 0, 0, 2, 1, 0},
      {23, "px12YUV_4_2_0", 3, 8, 12, 0, 4, 6, 4, 4},
      {38, "px16YUV_4_2_2", 3, 8, 16, 0, 8, 8, 4, 0},
      {53, "px24RGB", 3, 8, 24, 0, 0, 3, 1, 4},
      {54, "px24BGR", 3, 8, 24, 0, 0, 3, 1, 4},
      {55, "px24YUV_4_4_4", 3, 8, 24, 0, 16, 12, 4, 0},
      {69, "px32EBGR_Half", 3, 16, 48, 0, 8, 4, 1, 0},
      {79, "px32BGRA", 4, 8, 32, 0, 0, 4, 1, 0},
      {87, "px32AYUV_4_4_4", 4, 8, 32, 0, 16, 12, 4, 0},
      {89, "px36RGB", 3, 12, 36, 4, 0, 5, 1, 4},
      {108, "px48TBGR", 4, 12, 41, 7, 0, 6, 1, 4},
      {150, "px96PixelHLSA", 4, 32, 104, 0, 0, 13, 1, 0},
      {169, "px128TBGR", 4, 32, 97, 15, 0, 16, 1, 0},
      {187, "px136PixelCMYKA", 5, 32, 136, 0, 0, 17, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rPixelGeometry g = info(c.id);
    EXPECT_EQ(g.pixel_format, c.id);
    EXPECT_STREQ(g.format_name, c.name);
    EXPECT_EQ(g.channels, c.channels);
    EXPECT_EQ(g.channel_bits, c.channel_bits);
    // Pixel bits are not always channels times channel bits: px48TBGR has 4 channels of 12 but
    // only 41 used bits, which with the 7 spare ones fill its 6 bytes.
    EXPECT_EQ(g.pixel_bits, c.pixel_bits);
    EXPECT_EQ(g.spare_bits, c.spare_bits);
    EXPECT_EQ(g.extra_bits, c.extra_bits);
    // Bytes are counted per block, not per pixel: 6 bytes for 4 pixels make the 12 bits per pixel
    // of px12YUV_4_2_0.
    EXPECT_EQ(g.block_bytes, c.block_bytes);
    EXPECT_EQ(g.block_pixels, c.block_pixels);
    EXPECT_EQ(g.row_align, c.row_align);
  }
}

TEST(PixelFormats, EveryIdHasADistinctShortName) {
  std::string previous;
  // Ids start at 1, because 0 is an unknown id whose name comes back empty.
  for (int id = 1; id <= cnPixelFormatLast; ++id) {
    rPixelGeometry g = info(static_cast<tPixelFormat>(id));
    std::string name = g.format_name;
    EXPECT_FALSE(name.empty()) << id;
    EXPECT_LE(name.size(), 19u) << id;
    EXPECT_NE(name, previous) << id;
    EXPECT_GT(g.block_bytes, 0) << id;
    // The row length is width / block_pixels x block_bytes, so a zero here would leave it
    // undefined.
    EXPECT_GT(g.block_pixels, 0) << id;
    previous = name;
  }
}

TEST(PixelFormats, UnknownIdsCarryOnlyTheId) {
  for (int id : {0, 188, 200, 255}) {
    rPixelGeometry g = info(static_cast<tPixelFormat>(id));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&g);
    EXPECT_EQ(bytes[0], id);
    // The 0xAB fill in the helper makes a skipped byte show up as non-zero here. The zeroed name
    // reads as an empty string.
    for (size_t i = 1; i < sizeof(g); ++i) EXPECT_EQ(bytes[i], 0) << "id " << id << " byte " << i;
    // Starting at -1 shows that a refused call still writes both results.
    int32_t stride = -1, size = -1;
    EXPECT_FALSE(pixel_geometry_stride(&g, 10, 10, stride, size));
    EXPECT_EQ(stride, 0);
    EXPECT_EQ(size, 0);
  }
  int32_t stride = -1, size = -1;
  EXPECT_FALSE(pixel_geometry_stride(nullptr, 10, 10, stride, size));
  EXPECT_EQ(stride, 0);
  EXPECT_EQ(size, 0);
}

TEST(PixelFormats, StrideAndSize) {
  struct Case {
    tPixelFormat id;
    int32_t width, height, stride, size;
  };
  // Stride is width / block_pixels x block_bytes rounded up, then padded to a multiple of
  // row_align where that is not 0; size is stride x height.
  const Case cases[] = {
      {px24BGR, 10, 3, 32, 96},                               // 30 padded to 32
      {px24RGB, 4, 2, 12, 24},                                // already aligned
      {px24BGR, 1, 1, 4, 4},          {px1BW, 10, 5, 2, 10},  // 8 pixels per byte, rounded up
      {px1BW, 16, 1, 2, 2},           {px2LUT, 5, 1, 2, 2},
      {px4LUT, 3, 1, 2, 2},           {px12YUV_4_2_0, 10, 2, 16, 32},  // ceil(10 / 4 x 6) = 15, padded to 16
      {px16YUV_4_2_2, 10, 1, 20, 20},  // ceil(10 / 4 x 8): the fraction is taken before rounding up
      {px32AYUV_4_4_4, 5, 1, 15, 15}, {px32BGRA, 10, 3, 40, 120},  // never padded
      {px32ABGR, 1, 1, 4, 4},         {px36RGB, 3, 1, 16, 16},     // 15 padded to 16
      {px96PixelHLSA, 3, 1, 39, 39},  {px32BGRA, 0, 5, 0, 0},      // no alignment: an empty row
      {px24BGR, 0, 5, 4, 20},                                      // alignment adds one step to an empty row
      {px24BGR, 10, 0, 32, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << int(c.id) << " width " << c.width);
    rPixelGeometry g = info(c.id);
    int32_t stride = -1, size = -1;
    EXPECT_TRUE(pixel_geometry_stride(&g, c.width, c.height, stride, size));
    EXPECT_EQ(stride, c.stride);
    EXPECT_EQ(size, c.size);
  }
}

TEST(PixelFormats, StrideRefusesWhatThirtyTwoBitsCannotHold) {
  rPixelGeometry g = info(px32BGRA);
  int32_t stride = -1, size = -1;
  // 65536 x 65536 x 4 wraps to 0 in 32 bits; it must be refused, not allocated small.
  EXPECT_FALSE(pixel_geometry_stride(&g, 65536, 65536, stride, size));
  EXPECT_EQ(stride, 0);
  EXPECT_EQ(size, 0);
  // INT32_MAX x 4 overflows within a single row, before the height counts.
  EXPECT_FALSE(pixel_geometry_stride(&g, INT32_MAX, 1, stride, size));
  EXPECT_FALSE(pixel_geometry_stride(&g, -1, 1, stride, size));
  EXPECT_FALSE(pixel_geometry_stride(&g, 1, -1, stride, size));
  // Just inside the limit: 16384 x 4 = 65536 per row, and 32767 rows give 2147418112. One more row
  // would reach 2^31.
  EXPECT_TRUE(pixel_geometry_stride(&g, 16384, 32767, stride, size));
  EXPECT_EQ(stride, 65536);
  EXPECT_EQ(size, 65536 * 32767);
}

TEST(PixelFormats, ChannelOrders) {
  struct Case {
    tPixelFormat id;
    rChannelOrder order;
  };
  // Each record holds the positions of red, green, blue and alpha within the pixel: px32BGRA
  // starts with blue, so red is 2 and alpha 3.
  const Case cases[] = {
      {px24RGB, {0, 1, 2, 0}},  {px24BGR, {2, 1, 0, 0}},  {px32RGBA, {0, 1, 2, 3}},
      {px32BGRA, {2, 1, 0, 3}}, {px32ARGB, {1, 2, 3, 0}}, {px32ABGR, {3, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    const rChannelOrder* order = pixel_format_order(c.id);
    ASSERT_NE(order, nullptr) << int(c.id);
    EXPECT_EQ(order->red, c.order.red);
    EXPECT_EQ(order->green, c.order.green);
    EXPECT_EQ(order->blue, c.order.blue);
    EXPECT_EQ(order->alpha, c.order.alpha);
    EXPECT_EQ(pixel_format_order(c.id), order) << "one shared record per format";
  }
  int ordered = 0;
  // The int counter can reach 256 and end the loop, whatever the width of tPixelFormat.
  for (int id = 0; id <= 255; ++id) ordered += pixel_format_order(static_cast<tPixelFormat>(id)) != nullptr;
  EXPECT_EQ(ordered, 6);
  // An alpha position of 0 is ambiguous: px24RGB has it without any alpha, px32ARGB because alpha
  // comes first. So the presence of alpha is asked separately.
  EXPECT_FALSE(pixel_format_has_alpha(px24BGR));
  EXPECT_TRUE(pixel_format_has_alpha(px32RGBA));
  EXPECT_TRUE(pixel_format_has_alpha(px32ABGR));
  EXPECT_FALSE(pixel_format_has_alpha(px32RGBT));
}

TEST(PixelFormats, BitmapTypes) {
  EXPECT_EQ(platform_pixel_format(), 54);
  // Indexed by bitmap type; 53 is px24RGB, 54 px24BGR and 79 px32BGRA. A type without a format
  // gives 0.
  const tPixelFormat expected[] = {0, 54, 53, 54, 78, 79, 80, 81, 0};
  for (int type = 0; type <= 8; ++type)
    EXPECT_EQ(bitmap_type_format(static_cast<tBitmapType>(type)), expected[type]);
  EXPECT_EQ(bitmap_type_format(255), 0);
}

}  // namespace
