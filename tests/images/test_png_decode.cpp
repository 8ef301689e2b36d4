// Pixel decoding: sample expansion, palettes and transparency, background,
// gamma, and the streaming of the IDAT run.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "png_test_support.h"

namespace {

tBytes one_row(std::initializer_list<uint8_t> samples) {
  tBytes row{0};
  row.insert(row.end(), samples);
  return row;
}

std::vector<uint32_t> row_pixels(cImagePNG& png) {
  std::vector<uint32_t> out;
  for (int32_t x = 0; x < png.Bitmap(0)->Width(); ++x) out.push_back(argb_at(png, x, 0));
  return out;
}

std::vector<uint32_t> decode_row(const tBytes& bytes, bool blend = false) {
  cImagePNG png;
  png.mBlendBackground = blend;
  EXPECT_TRUE(open_png(png, bytes)) << last_text(png);
  return png.IsOpened() ? row_pixels(png) : std::vector<uint32_t>{};
}

uint32_t grey(uint8_t v, uint8_t a = 255) {
  return static_cast<uint32_t>(a) << 24 | v << 16 | v << 8 | v;
}

}  // namespace

TEST(PngDecode, LowDepthGreySpansTheFullRange) {
  struct rCase {
    uint8_t depth;
    uint32_t width;
    tBytes row;
    std::vector<uint32_t> pixels;
  };
  const rCase cases[] = {
      {1, 2, one_row({0x80}), {grey(255), grey(0)}},
      {2, 4, one_row({0x1B}), {grey(0), grey(85), grey(170), grey(255)}},
      {4, 3, one_row({0x0F, 0x80}), {grey(0), grey(255), grey(136)}},
  };
  for (const rCase& c : cases) {
    PngWriter w;
    w.IHDR(c.width, 1, c.depth, cnCM_Grey).IDAT(c.row).IEND();
    EXPECT_EQ(decode_row(w.bytes), c.pixels) << int(c.depth);
  }
}

TEST(PngDecode, SixteenBitSamplesKeepTheirHighByte) {
  PngWriter w;
  w.IHDR(2, 1, 16, cnCM_Grey).IDAT(one_row({0x12, 0xFF, 0x12, 0x00})).IEND();
  EXPECT_EQ(decode_row(w.bytes), (std::vector<uint32_t>{grey(0x12), grey(0x12)}));
  PngWriter rgba;
  rgba.IHDR(1, 1, 16, cnCM_RGBA).IDAT(one_row({1, 2, 3, 4, 5, 6, 7, 8})).IEND();
  EXPECT_EQ(decode_row(rgba.bytes), (std::vector<uint32_t>{0x07010305u}));
}

TEST(PngDecode, PaletteAlphasComeFromTRNS) {
  PngWriter three;
  three.IHDR(4, 1, 4, cnCM_Palette)
      .Chunk("PLTE", {10, 0, 0, 20, 0, 0, 30, 0, 0, 40, 0, 0})
      .Chunk("tRNS", {0, 100, 200})
      .IDAT(one_row({0x01, 0x23}))
      .IEND();
  EXPECT_EQ(decode_row(three.bytes),
            (std::vector<uint32_t>{0x000A0000u, 0x64140000u, 0xC81E0000u, 0xFF280000u}));

  // One alpha byte belongs to index 0 alone, even where another entry has the
  // same colour; alpha 255 keeps index 0 opaque.
  for (uint8_t alpha : {0, 255}) {
    PngWriter one;
    one.IHDR(2, 1, 8, cnCM_Palette)
        .Chunk("PLTE", {5, 5, 5, 5, 5, 5})
        .Chunk("tRNS", {alpha})
        .IDAT(one_row({0, 1}))
        .IEND();
    EXPECT_EQ(decode_row(one.bytes), (std::vector<uint32_t>{grey(5, alpha), grey(5)})) << int(alpha);
  }
}

TEST(PngDecode, PaletteIndexBeyondTheEntriesIsBlack) {
  PngWriter w;
  w.IHDR(2, 1, 8, cnCM_Palette).Chunk("PLTE", {9, 9, 9}).IDAT(one_row({0, 7})).IEND();
  EXPECT_EQ(decode_row(w.bytes), (std::vector<uint32_t>{grey(9), 0xFF000000u}));
}

TEST(PngDecode, KeyColoursBecomeTransparentBySample) {
  // Grey 16: only the exact 16-bit key is transparent, not its high byte.
  PngWriter g16;
  g16.IHDR(2, 1, 16, cnCM_Grey).Chunk("tRNS", {0x12, 0x34}).IDAT(one_row({0x12, 0x34, 0x12, 0x35})).IEND();
  EXPECT_EQ(decode_row(g16.bytes), (std::vector<uint32_t>{grey(0x12, 0), grey(0x12)}));
  // RGB under gamma: two samples that map to one colour keep their own alpha.
  PngWriter rgb;
  rgb.IHDR(2, 1, 8, cnCM_RGB)
      .Chunk("gAMA", {0, 1, 0x86, 0xA0})
      .Chunk("tRNS", {0, 0, 0, 0, 0, 254})
      .IDAT(one_row({0, 0, 254, 0, 0, 255}))
      .IEND();
  const auto pixels = decode_row(rgb.bytes);
  ASSERT_EQ(pixels.size(), 2u);
  EXPECT_EQ(pixels[0] >> 24, 0u);
  EXPECT_EQ(pixels[1] >> 24, 255u);
  // Low-depth grey keys are levels.
  PngWriter g2;
  g2.IHDR(4, 1, 2, cnCM_Grey).Chunk("tRNS", {0, 2}).IDAT(one_row({0x1B})).IEND();
  EXPECT_EQ(decode_row(g2.bytes), (std::vector<uint32_t>{grey(0), grey(85), grey(170, 0), grey(255)}));
}

TEST(PngDecode, BackgroundIsKeptAsColourAndBlendedOnlyOnRequest) {
  PngWriter w;
  w.IHDR(3, 1, 8, cnCM_RGBA)
      .Chunk("bKGD", {0, 100, 0, 100, 0, 100})
      .IDAT(one_row({200, 200, 200, 255, 10, 20, 30, 0, 200, 0, 0, 128}))
      .IEND();
  EXPECT_EQ(decode_row(w.bytes), (std::vector<uint32_t>{grey(200), 0x000A141Eu, 0x80C80000u}));
  EXPECT_EQ(decode_row(w.bytes, true), (std::vector<uint32_t>{grey(199), grey(100, 0), 0x80963232u}));

  PngWriter rgb;
  rgb.IHDR(1, 1, 8, cnCM_RGB).Chunk("bKGD", {0, 1, 0, 2, 0, 3}).IDAT(one_row({9, 9, 9})).IEND();
  cImagePNG png;
  ASSERT_TRUE(open_png(png, rgb.bytes));
  EXPECT_EQ(png.Bitmap(0)->BackgroundColor(), 0xFF010203u);
  EXPECT_EQ(argb_at(png, 0, 0), grey(9));
}

TEST(PngDecode, BackgroundValuesAreReadLikeSamples) {
  struct rCase {
    uint8_t depth, color_type;
    tBytes bkgd, row;
    uint32_t background;
  };
  const rCase cases[] = {
      {2, cnCM_Grey, {0, 3}, {0, 0}, 0xFFFFFFFFu},                                   // a level, not a byte
      {16, cnCM_RGB, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, tBytes(7), 0xFF12569Au},  // high bytes
      {8, cnCM_Palette, {1}, {0, 0}, 0xFF040506u},
  };
  for (const rCase& c : cases) {
    PngWriter w;
    w.IHDR(1, 1, c.depth, c.color_type);
    if (c.color_type == cnCM_Palette) w.Chunk("PLTE", {1, 2, 3, 4, 5, 6});
    w.Chunk("bKGD", c.bkgd).IDAT(c.row).IEND();
    cImagePNG png;
    ASSERT_TRUE(open_png(png, w.bytes)) << last_text(png);
    EXPECT_EQ(png.Bitmap(0)->BackgroundColor(), c.background) << int(c.depth);
  }
}

TEST(PngDecode, BackgroundOverridesReplaceTheFileColour) {
  PngWriter grey_file, rgb_file;
  grey_file.IHDR(1, 1, 8, cnCM_Grey).Chunk("bKGD", {0, 50}).IDAT({0, 0}).IEND();
  rgb_file.IHDR(1, 1, 8, cnCM_RGB).Chunk("bKGD", {0, 1, 0, 2, 0, 3}).IDAT({0, 0, 0, 0}).IEND();
  struct rCase {
    const tBytes* bytes;
    int32_t red, green, blue;
    uint32_t background;
  };
  const rCase cases[] = {
      {&grey_file.bytes, 0, 0, 0, 0xFF323232u},
      {&grey_file.bytes, 300, 7, 8, 0xFFFF0708u},  // all three set: the override, clamped
      {&grey_file.bytes, 9, 0, 8, 0xFF323232u},    // grey takes the overrides only together
      {&rgb_file.bytes, 9, 0, 0, 0xFF090203u},     // colour takes each one alone
  };
  for (const rCase& c : cases) {
    cImagePNG png;
    png.mBackgroundRed = c.red;
    png.mBackgroundGreen = c.green;
    png.mBackgroundBlue = c.blue;
    ASSERT_TRUE(open_png(png, *c.bytes)) << last_text(png);
    EXPECT_EQ(png.Bitmap(0)->BackgroundColor(), c.background) << c.red << "," << c.green << "," << c.blue;
  }
}

TEST(PngDecode, GammaFollowsTheFileValue) {
  for (auto [gamma, expected] : {std::pair<uint32_t, uint8_t>{45455, 128}, {100000, 186}}) {
    tBytes g;
    put32(g, gamma);
    PngWriter w;
    w.IHDR(1, 1, 8, cnCM_RGB).Chunk("gAMA", g).IDAT(one_row({128, 0, 255})).IEND();
    EXPECT_EQ(decode_row(w.bytes), (std::vector<uint32_t>{0xFF000000u | expected << 16 | 0xFF})) << gamma;
  }
}

TEST(PngDecode, InterlacedOnePixelReadsOnlyTheFirstPass) {
  PngWriter w;
  w.IHDR(1, 1, 8, cnCM_RGB, 1).IDAT(one_row({1, 2, 3})).IEND();
  EXPECT_EQ(decode_row(w.bytes), (std::vector<uint32_t>{0xFF010203u}));
}

TEST(PngDecode, RowFiltersUndoAgainstTheRowAbove) {
  // Two rows of 2 RGB pixels; row 2 uses each filter in turn.
  const tBytes first{0, 10, 20, 30, 40, 50, 60};
  struct rCase {
    uint8_t filter;
    tBytes row;
  };
  const rCase cases[] = {
      {1, {1, 1, 2, 3, 4, 5, 6}},  // Sub: 1 2 3 5 7 9
      {2, {2, 1, 2, 3, 4, 5, 6}},  // Up: 11 22 33 44 55 66
      {3, {3, 1, 2, 3, 4, 5, 6}},  // Average
      {4, {4, 1, 2, 3, 4, 5, 6}},  // Paeth
  };
  for (const rCase& c : cases) {
    tBytes rows = first;
    rows.insert(rows.end(), c.row.begin(), c.row.end());
    PngWriter w;
    w.IHDR(2, 2, 8, cnCM_RGB).IDAT(rows).IEND();
    cImagePNG png;
    ASSERT_TRUE(open_png(png, w.bytes));
    uint8_t expect[6];
    const uint8_t* raw = c.row.data() + 1;
    const uint8_t* up = first.data() + 1;
    for (int i = 0; i < 6; ++i) {
      const uint8_t left = i >= 3 ? expect[i - 3] : 0;
      const uint8_t upper_left = i >= 3 ? up[i - 3] : 0;
      const uint8_t predictor[5] = {0, left, up[i], static_cast<uint8_t>((left + up[i]) / 2),
                                    paeth_predictor(left, up[i], upper_left)};
      expect[i] = static_cast<uint8_t>(raw[i] + predictor[c.filter]);
    }
    EXPECT_EQ(argb_at(png, 0, 1), color_rgb(expect[0], expect[1], expect[2])) << int(c.filter);
    EXPECT_EQ(argb_at(png, 1, 1), color_rgb(expect[3], expect[4], expect[5])) << int(c.filter);
  }
  EXPECT_EQ(paeth_predictor(10, 20, 15), 15);
  EXPECT_EQ(paeth_predictor(10, 20, 5), 20);
  EXPECT_EQ(paeth_predictor(10, 20, 25), 10);
}

TEST(PngDecode, ImageDataStreamsAcrossIDATChunks) {
  tBytes rows;
  for (int y = 0; y < 300; ++y) {
    rows.push_back(0);
    for (int x = 0; x < 300 * 4; ++x) rows.push_back(static_cast<uint8_t>(x * 31 + y * 7));
  }
  const tBytes stream = zlib_pack(rows, 0);  // stored: larger than one read buffer
  ASSERT_GT(stream.size(), 2u * cnSafeBlock);
  PngWriter single, split;
  single.IHDR(300, 300, 8, cnCM_RGBA).IDATStream(stream).IEND();
  split.IHDR(300, 300, 8, cnCM_RGBA).IDATStream(stream, 1000).IEND();
  for (const tBytes* bytes : {&single.bytes, &split.bytes}) {
    cImagePNG png;
    ASSERT_TRUE(open_png(png, *bytes)) << last_text(png);
    EXPECT_EQ(argb_at(png, 299, 299), (0u + rows[300 * 1201 - 1]) << 24 | rows[300 * 1201 - 4] << 16 |
                                          rows[300 * 1201 - 3] << 8 | rows[300 * 1201 - 2]);
    EXPECT_EQ(png.ExceptionLog(), nullptr);
  }
  PngWriter tiny;
  tiny.IHDR(1, 1, 8, cnCM_RGBA).IDAT(one_row({1, 2, 3, 4}), 2).IEND();
  EXPECT_EQ(decode_row(tiny.bytes), (std::vector<uint32_t>{0x04010203u}));
}

TEST(PngDecode, StreamEndIsReadBeforeTheChunkCRC) {
  const tBytes stream = zlib_pack(one_row({1, 2, 3}));
  // The zlib checksum alone in a further IDAT: it belongs to the run.
  PngWriter tail;
  tail.IHDR(1, 1, 8, cnCM_RGB).IDATStream(tBytes(stream.begin(), stream.end() - 4));
  tail.Chunk("IDAT", tBytes(stream.end() - 4, stream.end())).IEND();
  cImagePNG png;
  EXPECT_TRUE(open_png(png, tail.bytes)) << last_text(png);
  EXPECT_EQ(png.ExceptionLog(), nullptr);

  // Bytes after the stream inside a chunk larger than the read buffer: the
  // last row completes in the first piece, the rest of the chunk is read
  // before its CRC.
  tBytes padded = stream;
  padded.resize(stream.size() + cnSafeBlock, 0);
  PngWriter big;
  big.IHDR(1, 1, 8, cnCM_RGB).IDATStream(padded).IEND();
  cImagePNG padded_png;
  EXPECT_TRUE(open_png(padded_png, big.bytes)) << last_text(padded_png);

  // The chunk CRCs guard the stream, so its own Adler-32 is not checked a
  // second time: a stream whose checksum alone is wrong still decodes, while
  // the same damage under a chunk CRC that no longer matches fails.
  tBytes damaged = stream;
  damaged.back() ^= 1;
  PngWriter checksum;
  checksum.IHDR(1, 1, 8, cnCM_RGB).IDATStream(damaged).IEND();
  cImagePNG checksum_png;
  EXPECT_TRUE(open_png(checksum_png, checksum.bytes)) << last_text(checksum_png);
  EXPECT_EQ(argb_at(checksum_png, 0, 0), 0xFF010203u);
  PngWriter bad;
  bad.IHDR(1, 1, 8, cnCM_RGB).Chunk("IDAT", damaged, true).IEND();
  cImagePNG bad_png;
  EXPECT_FALSE(open_png(bad_png, bad.bytes));
  const std::vector<int32_t> codes = log_codes(bad_png);
  EXPECT_NE(std::find(codes.begin(), codes.end(), errPNGInvalidCRC), codes.end());
}

TEST(PngDecode, StrayIDATAfterTheImageIsOnlyNoted) {
  const tBytes stream = zlib_pack(one_row({1, 2, 3}));
  PngWriter w;
  w.IHDR(1, 1, 8, cnCM_RGB).IDATStream(stream).Chunk("tEXt", {'a', 0}).IDATStream(stream).IEND();
  cImagePNG png;
  ASSERT_TRUE(open_png(png, w.bytes));
  EXPECT_EQ(log_codes(png), std::vector<int32_t>{errPNGNonConsecutiveIDAT});
  EXPECT_EQ(argb_at(png, 0, 0), 0xFF010203u);
}

TEST(PngDecode, PixelCapRefusesLargeImagesBeforeAllocating) {
  PngWriter w;
  w.IHDR(2, 2, 8, cnCM_RGB).IDAT({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).IEND();
  cImagePNG png;
  png.SetMaxPixels(3);
  EXPECT_FALSE(open_png(png, w.bytes));
  EXPECT_EQ(log_codes(png), std::vector<int32_t>{errPNGInvalidImageDims});
  EXPECT_FALSE(png.IsOpened());
}

TEST(PngDecode, ImageDataTooLargeForTheFileIsRefusedBeforeAllocating) {
  // 68 bytes that claim 256 MiB of pixels: no deflate stream of ten bytes can
  // hold them, so no bitmap is made.
  PngWriter w;
  w.IHDR(32767, 2048, 8, cnCM_RGBA).IDAT(tBytes(10, 0)).IEND();
  ASSERT_EQ(w.bytes.size(), 68u);
  cImagePNG png;
  EXPECT_FALSE(open_png(png, w.bytes));
  EXPECT_EQ(log_codes(png), std::vector<int32_t>{errPNGTooBigMemRequirement});
  EXPECT_FALSE(png.IsOpened());
}

TEST(PngDecode, CorruptRowLeavesTheBackgroundInTheRowsAfter) {
  tBytes rows = {0, 1, 2, 3, 9, 0, 0, 0, 0, 0, 0, 0};  // the second filter byte is 9
  PngWriter w;
  w.IHDR(1, 3, 8, cnCM_RGB).Chunk("bKGD", {0, 0x40, 0, 0x50, 0, 0x60}).IDAT(rows).IEND();
  cImagePNG png;
  EXPECT_FALSE(open_png(png, w.bytes));
  ASSERT_TRUE(png.IsOpened());
  EXPECT_EQ(argb_at(png, 0, 0), 0xFF010203u);
  EXPECT_EQ(argb_at(png, 0, 1), 0xFF405060u);
  EXPECT_EQ(argb_at(png, 0, 2), 0xFF405060u);
}

TEST(PngDecode, CorruptRowKeepsTheRowsBefore) {
  tBytes rows = {0, 1, 2, 3, 9, 0, 0, 0};  // the second filter byte is 9
  PngWriter w;
  w.IHDR(1, 2, 8, cnCM_RGB).IDAT(rows).IEND();
  cImagePNG png;
  EXPECT_FALSE(open_png(png, w.bytes));
  ASSERT_TRUE(png.IsOpened());
  EXPECT_EQ(argb_at(png, 0, 0), 0xFF010203u);
}

// Rows in file order are written into a bitmap that was not filled first:
// the rows a failure leaves unwritten read as a freshly created bitmap does,
// alpha included, whether the failure comes at the first row or later.
TEST(PngDecode, RowsAFailureLeavesUnwrittenReadAsANewBitmap) {
  struct rCase {
    uint8_t color_type;
    uint32_t channels;
    uint32_t bad_row;
  } const cases[] = {{cnCM_RGB, 3, 0}, {cnCM_RGB, 3, 2}, {cnCM_RGBA, 4, 0}, {cnCM_RGBA, 4, 3}};
  constexpr uint32_t kWidth = 20, kHeight = 12;
  for (const rCase& c : cases) {
    tBytes rows;
    for (uint32_t y = 0; y < kHeight; ++y) {
      rows.push_back(y == c.bad_row ? 9 : 0);
      for (uint32_t x = 0; x < kWidth * c.channels; ++x) rows.push_back(static_cast<uint8_t>(0x80 + y));
    }
    PngWriter w;
    w.IHDR(kWidth, kHeight, 8, c.color_type).IDAT(rows).IEND();
    cImagePNG png;
    EXPECT_FALSE(open_png(png, w.bytes));
    ASSERT_TRUE(png.IsOpened());
    cBitmap* b = png.Bitmap(0);
    std::unique_ptr<cBitmap, rBitmapRelease> fresh(
        cBitmap::New(kWidth, kHeight, c.channels == 4 ? cnBitmap32BGRA : cnBitmapNative));
    ASSERT_EQ(fresh->PixelGeometry()->pixel_format, b->PixelGeometry()->pixel_format);
    fresh->SetBackgroundColor(0xFF000000u);
    ASSERT_TRUE(fresh->Create());
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        const uint8_t v = static_cast<uint8_t>(0x80 + y);
        const uint32_t expected =
            y < c.bad_row ? (c.channels == 4 ? uint32_t{v} << 24 : 0xFF000000u) | uint32_t{v} << 16 |
                                uint32_t{v} << 8 | v
                          : (fresh->GetPixel(x, y) & 0x00FFFFFFu) | uint32_t{fresh->GetAlpha(x, y)} << 24;
        ASSERT_EQ(argb_at(png, x, y), expected) << int(c.color_type) << " " << x << "," << y;
      }
  }
}

// Inflate runs ahead of the rows; damage in the stream still fails at the row
// that holds it, the rows before it standing and the rest showing the file's
// background. The stream: a stored block of whole rows and half a row, then
// a block of the reserved type.
TEST(PngDecode, DamageDeepInTheStreamKeepsTheRowsBeforeIt) {
  constexpr uint32_t kWidth = 8, kGood = 60, kHeight = 100;
  tBytes rows;
  for (uint32_t y = 0; y < kGood; ++y) {
    rows.push_back(0);
    for (uint32_t x = 0; x < kWidth; ++x) rows.insert(rows.end(), {uint8_t(y), uint8_t(x), 7});
  }
  rows.insert(rows.end(), 12, 0);      // half of the row the damage falls in
  tBytes stream = {0x78, 0x01, 0x00};  // zlib header, a stored block that is not the last
  const auto length = static_cast<uint16_t>(rows.size());
  stream.insert(stream.end(),
                {uint8_t(length), uint8_t(length >> 8), uint8_t(~length), uint8_t(~length >> 8)});
  stream.insert(stream.end(), rows.begin(), rows.end());
  stream.push_back(0x07);  // final block of type 3: "invalid block type"
  stream.insert(stream.end(), 8, 0);
  PngWriter w;
  w.IHDR(kWidth, kHeight, 8, cnCM_RGB)
      .Chunk("bKGD", {0, 0x40, 0, 0x50, 0, 0x60})
      .IDATStream(stream, 97)
      .IEND();
  cImagePNG png;
  EXPECT_FALSE(open_png(png, w.bytes));
  ASSERT_TRUE(png.IsOpened());
  const std::vector<int32_t> codes = log_codes(png);
  ASSERT_GE(codes.size(), 3u);
  EXPECT_EQ((std::vector<int32_t>(codes.begin(), codes.begin() + 3)),
            (std::vector<int32_t>{errZLibCall, errPNGLoadRow, errPNGLoadNonInterlaced}));
  for (uint32_t y : {0u, 1u, kGood - 1}) EXPECT_EQ(argb_at(png, 5, y), 0xFF000507u | (y << 16)) << y;
  for (uint32_t y : {kGood, kHeight - 1}) EXPECT_EQ(argb_at(png, 5, y), 0xFF405060u) << y;
}

// Rows longer than the usual stage: the stage grows to one row, and rows of
// the Sub and Up filters still undo against the row before.
TEST(PngDecode, RowsLongerThanTheStageDecode) {
  constexpr uint32_t kWidth = 22000, kHeight = 4;
  tBytes rows;
  for (uint32_t y = 0; y < kHeight; ++y) {
    rows.push_back(static_cast<uint8_t>(y % 3));  // None, Sub, Up, None
    for (uint32_t x = 0; x < kWidth; ++x) rows.insert(rows.end(), {1, uint8_t(x), uint8_t(y)});
  }
  PngWriter w;
  w.IHDR(kWidth, kHeight, 8, cnCM_RGB).IDAT(rows, 4000).IEND();
  cImagePNG png;
  ASSERT_TRUE(open_png(png, w.bytes)) << last_text(png);
  EXPECT_EQ(argb_at(png, 300, 0), 0xFF012C00u);
  // Sub: red counts up along the row, green and blue add up their bytes.
  EXPECT_EQ(argb_at(png, 2, 1), 0xFF030303u);
  // Up: the Sub row plus this one.
  EXPECT_EQ(argb_at(png, 2, 2), 0xFF040505u);
  EXPECT_EQ(argb_at(png, kWidth - 1, 3), 0xFF01EF03u);
}
