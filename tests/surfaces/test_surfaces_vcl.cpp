// Surfaces over VCL bitmaps, whole-bitmap fill and blend, colour conversions.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "core/qsf_base_exception_log.h"
#include "render/qsf_renderer_surface.h"
#include "surfaces/qsf_surfaces_vcl.h"

namespace {

// The format is set before the size, so the pixel store is created in the wanted format at once.
// The caller owns the result. The tests hand out raw pointers from it and declare the bitmap
// before the surface bound to it, so the surface is destroyed first.
std::unique_ptr<TBitmap> make_bitmap(TPixelFormat format, int32_t width, int32_t height,
                                     bool bottom_up = false) {
  auto bitmap = std::make_unique<TBitmap>(bottom_up);
  bitmap->SetPixelFormat(format);
  bitmap->SetSize(width, height);
  return bitmap;
}

// Records are numbered from 1, so the newest one is at Count(). A null or empty log gives an empty
// text, which makes a search for a tag fail as an ordinary expectation.
std::string last_log_text(const cException& object) {
  cExceptionLog* log = object.ExceptionLog();
  if (log == nullptr || log->Count() == 0) return "";
  return log->Record(log->Count())->text;
}

// A valid bitmap is bound first, so each refusal that follows can be checked for two things: the
// reason it logs, and that it leaves this earlier binding in place.
TEST(AttachBitmap, RefusesNilEmptyAndOtherFormatsAndKeepsTheBinding) {
  auto good = make_bitmap(pf32bit, 4, 3);
  cSurfaceTBitmap surface;
  ASSERT_TRUE(surface.AttachBitmap(good.get(), 1));
  TBitmap empty;
  empty.SetPixelFormat(pf32bit);
  // Only the width is set, so the bitmap has no rows and counts as empty although one of its
  // dimensions is not zero.
  empty.SetWidth(5);
  auto grey = make_bitmap(pf8bit, 4, 3);
  auto device = make_bitmap(pfDevice, 4, 3);
  struct {
    TBitmap* bitmap;
    const char* tag;
  } const cases[] = {
      {nullptr, "{bitmap=NIL}"},
      {&empty, "{bitmap.Empty}"},
      {grey.get(), "{bitmap.PixelFormat}"},
      {device.get(), "{bitmap.PixelFormat}"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(surface.AttachBitmap(c.bitmap, 1)) << c.tag;
    // The cases share one surface and therefore one log, so the newest record is the one to look
    // at.
    EXPECT_NE(last_log_text(surface).find(c.tag), std::string::npos) << last_log_text(surface);
    EXPECT_EQ(surface.ExceptionLog()->Record(surface.ExceptionLog()->Count())->code, errPreCondition);
    EXPECT_TRUE(surface.IsAssigned());
    EXPECT_EQ(surface.Bitmap(), good.get());
    // The good bitmap was attached with top-down 1, so row 0 must still be its top scan line.
    EXPECT_EQ(surface.FirstRow(), good->ScanLine(0));
  }
}

struct rBindCase {
  TPixelFormat format;
  bool bottom_up;
  // Passed to AttachBitmap as it stands: 1 puts the top row first, 0 the bottom row. It is
  // independent of bottom_up, which goes to the bitmap's constructor.
  uint8_t top_down;
  uint8_t framework_format;
};

class BindRows : public testing::TestWithParam<rBindCase> {};

// Whatever the bitmap's order in memory, top-down 1 makes row 0 the
// picture's top row and top-down 0 its bottom row.
TEST_P(BindRows, RowZeroFollowsTheTopDownArgument) {
  const rBindCase c = GetParam();
  auto bitmap = make_bitmap(c.format, 5, 4, c.bottom_up);
  cSurfaceTBitmap surface;
  ASSERT_TRUE(surface.AttachBitmap(bitmap.get(), c.top_down));
  EXPECT_EQ(surface.PixelFormat(), c.framework_format);
  EXPECT_EQ(surface.Width(), 5u);
  EXPECT_EQ(surface.Height(), 4u);
  EXPECT_EQ(surface.IsTopDown(), c.top_down == 1);
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(surface.Rows().row_ptr(row), bitmap->ScanLine(c.top_down ? row : 3 - row)) << row;
  }
  // Roles 0 and 4 always; the composition role only for 32 bits.
  EXPECT_NE(surface.GetPixfmt(cnRolePlain), nullptr);
  EXPECT_NE(surface.GetPixfmt(cnRolePremultiplied), nullptr);
  EXPECT_EQ(surface.GetPixfmt(cnRoleComposition) != nullptr, c.format == pf32bit);
  // Drawing through the surface lands on the bitmap's pixel.
  surface.GetPixfmt(cnRolePlain)->copy_pixel(2, 1, agg::rgba8(10, 20, 30, 255));
  const uint8_t* pixel = bitmap->ScanLine(c.top_down ? 1 : 2) + 2 * (c.format == pf32bit ? 4 : 3);
  EXPECT_EQ(pixel[0], 30);  // blue first
  EXPECT_EQ(pixel[2], 10);
}

INSTANTIATE_TEST_SUITE_P(Orders, BindRows,
                         testing::Values(rBindCase{pf32bit, true, 1, px32BGRA},
                                         rBindCase{pf32bit, false, 1, px32BGRA},
                                         rBindCase{pf24bit, true, 1, px24BGR},
                                         rBindCase{pf24bit, false, 0, px24BGR},
                                         rBindCase{pf32bit, true, 0, px32BGRA}));

// The same TBitmap object is attached throughout, so its address alone cannot tell the surface
// whether to bind again. The direction, the height and the pixel format are changed one after
// another, and each change must be noticed.
TEST(AttachBitmap, AnUnchangedBitmapBindsOnceAndAChangedOneAgain) {
  auto bitmap = make_bitmap(pf32bit, 6, 5, true);
  cSurfaceTBitmap surface;
  ASSERT_TRUE(surface.AttachBitmap(bitmap.get(), 1));
  pixfmt_any* bound = surface.GetPixfmt(cnRolePlain);
  ASSERT_TRUE(surface.AttachBitmap(bitmap.get(), 1));
  EXPECT_EQ(surface.GetPixfmt(cnRolePlain), bound);  // nothing rebuilt
  ASSERT_TRUE(surface.AttachBitmap(bitmap.get(), 0));
  EXPECT_FALSE(surface.IsTopDown());
  bitmap->SetHeight(7);
  ASSERT_TRUE(surface.AttachBitmap(bitmap.get(), 1));
  EXPECT_EQ(surface.Height(), 7u);
  // Row 6 exists only since the height grew from 5 to 7, so a binding kept from before could not
  // supply it.
  EXPECT_EQ(surface.Rows().row_ptr(6), bitmap->ScanLine(6));
  bitmap->SetPixelFormat(pf24bit);
  ASSERT_TRUE(surface.AttachBitmap(bitmap.get(), 1));
  EXPECT_EQ(surface.PixelFormat(), px24BGR);
  // A null log shows that none of the attachments above recorded an error.
  EXPECT_EQ(surface.ExceptionLog(), nullptr);
}

// With one row there is no second scan line from which the distance between rows could be
// measured, so binding must work without one.
TEST(AttachBitmap, ABitmapOfOneRowBinds) {
  auto bitmap = make_bitmap(pf32bit, 9, 1, true);
  cSurfaceTBitmap surface;
  ASSERT_TRUE(surface.AttachBitmap(bitmap.get(), 1)) << last_log_text(surface);
  EXPECT_EQ(surface.Rows().row_ptr(0), bitmap->ScanLine(0));
}

// The fill value is ARGB: 0x80102030 is alpha 0x80, red 0x10, green 0x20, blue 0x30. Bytes in
// memory run blue, green, red, alpha, and the colours are stored as given, not multiplied by the
// alpha. A null bitmap is accepted and an 8-bit one is left alone.
TEST(BitmapFill, SetsColoursAndForThirtyTwoBitsAlpha) {
  auto rgb = make_bitmap(pf24bit, 3, 2);
  auto rgba = make_bitmap(pf32bit, 3, 2, true);
  auto grey = make_bitmap(pf8bit, 3, 2);
  tbitmap_fill(rgb.get(), 0x80102030);
  tbitmap_fill(rgba.get(), 0x80102030);
  tbitmap_fill(grey.get(), 0x80102030);
  tbitmap_fill(nullptr, 0);
  for (int row = 0; row < 2; ++row) {
    for (int x = 0; x < 3; ++x) {
      const uint8_t* p = rgb->ScanLine(row) + 3 * x;
      EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{0x30, 0x20, 0x10}));
      const uint8_t* q = rgba->ScanLine(row) + 4 * x;
      EXPECT_EQ((std::vector<int>{q[0], q[1], q[2], q[3]}), (std::vector<int>{0x30, 0x20, 0x10, 0x80}));
    }
    EXPECT_EQ(grey->ScanLine(row)[0], 0);
  }
}

// Returns the channels in memory order, B, G, R and, for 32 bits, A. Other formats are read as
// three bytes, so use it for 24 and 32 bits only.
std::vector<int> pixel_at(TBitmap& bitmap, int x, int y) {
  const int bytes = bitmap.PixelFormat() == pf32bit ? 4 : 3;
  const uint8_t* p = bitmap.ScanLine(y) + x * bytes;
  return std::vector<int>(p, p + bytes);
}

// The length of value doubles as the pixel size in bytes, so it must match the bitmap's format: 3
// for 24 bits, 4 for 32. With another length, a pixel at x above 0 would land at the wrong offset.
void set_pixel(TBitmap& bitmap, int x, int y, std::vector<int> value) {
  uint8_t* p = bitmap.ScanLine(y) + x * value.size();
  for (size_t i = 0; i < value.size(); ++i) p[i] = static_cast<uint8_t>(value[i]);
}

struct rBlendCase {
  // Becomes the suffix of the generated test's name, so it must be unique and made of characters
  // GoogleTest accepts there.
  const char* name;
  TPixelFormat source_format;
  std::vector<int> source;  // B, G, R(, A)
  TPixelFormat destination_format;
  std::vector<int> destination;
  // Has as many channels as the destination format, since the comparison also covers the vector's
  // length.
  std::vector<int> expected;
};

class BlendPixel : public testing::TestWithParam<rBlendCase> {};

TEST_P(BlendPixel, OneSourcePixelOverTheDestination) {
  const rBlendCase& c = GetParam();
  auto source = make_bitmap(c.source_format, 1, 1);
  auto destination = make_bitmap(c.destination_format, 1, 1, true);
  set_pixel(*source, 0, 0, c.source);
  set_pixel(*destination, 0, 0, c.destination);
  ASSERT_TRUE(tbitmap_blend(destination.get(), 0, 0, source.get(), 0, 0));
  EXPECT_EQ(pixel_at(*destination, 0, 0), c.expected);
}

// The factor for the destination is 256 minus the source alpha. For a clear source it is 256, so 9
// * 256 >> 8 gives back 9 exactly; for an opaque one it is 1, so 200 * 1 >> 8 is 0 and only the
// source remains. A 24-bit source counts as opaque and raises the destination's alpha from 0 to
// 255.
INSTANTIATE_TEST_SUITE_P(
    Sources, BlendPixel,
    testing::Values(
        rBlendCase{"Opaque", pf32bit, {10, 20, 30, 255}, pf32bit, {200, 200, 200, 7}, {10, 20, 30, 255}},
        // g = 128: 128 * 200 >> 8 = 100, plus the source; alpha 255 ^ (155 * 128 >> 8) = 178.
        rBlendCase{"Translucent", pf32bit, {64, 0, 32, 128}, pf32bit, {200, 100, 0, 100}, {164, 50, 32, 178}},
        rBlendCase{
            "TransparentKeepsEverything", pf32bit, {0, 0, 0, 0}, pf32bit, {9, 99, 199, 77}, {9, 99, 199, 77}},
        // Colour above alpha (not premultiplied): 156 * 200 >> 8 = 121 + 200 holds at 255.
        rBlendCase{"NotPremultipliedSaturates",
                   pf32bit,
                   {200, 10, 255, 100},
                   pf32bit,
                   {200, 0, 255, 255},
                   {255, 10, 255, 255}},
        rBlendCase{"OntoTwentyFourBits", pf32bit, {64, 0, 32, 128}, pf24bit, {200, 100, 0}, {164, 50, 32}},
        rBlendCase{"TwentyFourBitSource", pf24bit, {1, 2, 3}, pf32bit, {9, 9, 9, 0}, {1, 2, 3, 255}}),
    [](const testing::TestParamInfo<rBlendCase>& info) { return std::string(info.param.name); });

// A source pixel lands at its own position plus the source origin minus the view origin: 12 - 10 =
// 2 columns right and 19 - 20 = -1, one row up. Each source pixel carries its x in blue and its y
// in green, so the result tells which pixel arrived where.
TEST(BitmapBlend, PlacesTheSourceByContentAndViewCoordinates) {
  auto destination = make_bitmap(pf32bit, 4, 3);
  auto source = make_bitmap(pf32bit, 3, 3, true);
  tbitmap_fill(destination.get(), 0xFF000000);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) set_pixel(*source, x, y, {x, y, 7, 255});
  // The view shows content from (10, 20); the source sits at (12, 19): its
  // rows 1 and 2 and columns 0 and 1 fall inside.
  ASSERT_TRUE(tbitmap_blend(destination.get(), 10, 20, source.get(), 12, 19));
  // Destination (2, 0) takes source (0, 1), and (3, 1) below takes source (1, 2).
  EXPECT_EQ(pixel_at(*destination, 2, 0), (std::vector<int>{0, 1, 7, 255}));
  EXPECT_EQ(pixel_at(*destination, 3, 1), (std::vector<int>{1, 2, 7, 255}));
  // Column 1 lies left of the source, and row 2 would need source row 3, which does not exist.
  // Both keep the opaque black of the fill.
  EXPECT_EQ(pixel_at(*destination, 1, 0), (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ(pixel_at(*destination, 2, 2), (std::vector<int>{0, 0, 0, 255}));
}

TEST(BitmapBlend, RunsOfClearPixelsOfAnyLengthAndPlaceBlendAsEachPixelAlone) {
  // Rows of clear runs (odd and even, at the start, the end, between
  // translucent and opaque pixels, and pixels whose colours pass their
  // alpha), blended whole and cut by a clip, against every pixel blended on
  // its own.
  uint32_t seed = 7;
  // A fixed seed makes each run repeat the same pixels. The low eight bits are dropped because
  // they repeat after short periods in a generator of this kind.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (int round = 0; round < 80; ++round) {
    // Widths run from 1 to 23, and 80 rounds visit each at least three times.
    const int width = 1 + round % 23, height = 3;
    auto source = make_bitmap(pf32bit, width, height, true);
    auto destination = make_bitmap(pf32bit, width, height, true);
    auto expected = make_bitmap(pf32bit, width, height, true);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // Kinds 0 and 1 are clear, 2 is translucent with no colour above its alpha, 3 is opaque,
        // and 4 has free colours that may exceed the alpha, including alpha 0 with colours left in
        // place.
        const int kind = next() % 5, a = kind == 3 ? 255 : static_cast<int>(next() % 256);
        std::vector<int> over{a / 2, a / 3, a, a};
        if (kind < 2) over = {0, 0, 0, 0};
        if (kind == 4) over = {int(next() % 256), int(next() % 256), int(next() % 256), a % 3 == 0 ? 0 : a};
        set_pixel(*source, x, y, over);
        const std::vector<int> under{int(next() % 256), int(next() % 256), int(next() % 256), int(next() % 256)};
        set_pixel(*destination, x, y, under);
        set_pixel(*expected, x, y, under);
      }
    // Cuts up to two columns at the left and, in odd rounds, the last row. Round 5 has width 6 and
    // clip {2, 0, 6, 2}, which also reaches past the right edge.
    const rTileRect clip{round % 3, 0, width, height - round % 2};
    // False is accepted only if the clip misses the bitmap, as in round 23: the width is 1 and the
    // clip starts at column 2.
    ASSERT_TRUE(tbitmap_blend_rect(destination.get(), 0, 0, source.get(), 0, 0, clip) ||
                tile_rect_intersect(clip, {0, 0, width, height}).Empty());
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // Pixels outside the clip keep their starting value in expected. The right edge needs no
        // check, because the clip ends at or beyond it.
        if (x < clip.x || y >= clip.y + clip.height) continue;
        auto one = make_bitmap(pf32bit, 1, 1, true), under = make_bitmap(pf32bit, 1, 1, true);
        set_pixel(*one, 0, 0, pixel_at(*source, x, y));
        set_pixel(*under, 0, 0, pixel_at(*expected, x, y));
        // The reference uses the same blend on single pixels, so this test covers runs and
        // clipping; the arithmetic itself is pinned by the BlendPixel cases.
        ASSERT_TRUE(tbitmap_blend(under.get(), 0, 0, one.get(), 0, 0));
        set_pixel(*expected, x, y, pixel_at(*under, 0, 0));
      }
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        ASSERT_EQ(pixel_at(*destination, x, y), pixel_at(*expected, x, y)) << round << ": " << x << "," << y;
  }
}

TEST(BitmapBlend, ACoverageChangeIsFoundAndKeptWhereverItLies) {
  // Rows of every length up to 23 from every place in a byte of bits (eight
  // pixels at a time and the ones around them alone), alike in coverage but
  // for the colours and the amount of alpha; then one pixel, at each place
  // in turn, turned clear or turned showing. The bits around the row stay.
  uint32_t seed = 11;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  // Starts 0 to 9 cover each bit position within a byte and also rows that begin in the second
  // byte.
  for (size_t x = 0; x < 10; ++x) {
    for (size_t count = 0; count <= 23; ++count) {
      SCOPED_TRACE("from " + std::to_string(x) + ", " + std::to_string(count) + " pixels");
      std::vector<uint32_t> was(x + count + 3), now(was.size());
      for (size_t i = 0; i < was.size(); ++i) {
        // One draw decides coverage for both rows, while alpha amounts and colours are drawn
        // separately. A clear pixel keeps random colours, so only the alpha may decide its bit.
        const bool shows = next() % 2 == 0;
        was[i] = (shows ? (1 + next() % 255) << 24 : 0) | (next() & 0xFFFFFF);
        now[i] = (shows ? (1 + next() % 255) << 24 : 0) | (next() & 0xFFFFFF);
      }
      // Builds the expected bits one pixel at a time, lowest bit first: pixel 10 is bit 2 of byte
      // 1. Bits outside the row keep the 0xA5 background, whose mix of ones and zeros reveals a
      // stray write of either kind.
      auto bits_of = [&](const std::vector<uint32_t>& row) {
        std::vector<uint8_t> bits((row.size() + 7) / 8, 0xA5);
        for (size_t i = x; i < x + count; ++i) {
          const auto bit = static_cast<uint8_t>(1u << (i % 8));
          bits[i / 8] = (row[i] >> 24) != 0 ? bits[i / 8] | bit : bits[i / 8] & ~bit;
        }
        return bits;
      };
      std::vector<uint8_t> bits((was.size() + 7) / 8, 0xA5);
      // The result is not checked here, since whether the background already matches depends on
      // the random row.
      coverage_bits_update(bits.data(), was.data(), x, count);
      ASSERT_EQ(bits, bits_of(was));
      EXPECT_FALSE(coverage_bits_update(bits.data(), now.data(), x, count));
      EXPECT_EQ(bits, bits_of(was));
      for (size_t at = x; at < x + count; ++at) {
        std::vector<uint32_t> changed = now;
        // A clear pixel gets alpha 1, the smallest amount that shows; a showing one loses its
        // alpha but keeps its colours.
        changed[at] = (changed[at] >> 24) == 0 ? changed[at] | 0x01000000u : changed[at] & 0x00FFFFFFu;
        EXPECT_TRUE(coverage_bits_update(bits.data(), changed.data(), x, count)) << at;
        EXPECT_EQ(bits, bits_of(changed)) << at;
        // Going back to the first row tests the opposite change and restores the bits for the next
        // place.
        EXPECT_TRUE(coverage_bits_update(bits.data(), was.data(), x, count)) << at;
        EXPECT_EQ(bits, bits_of(was)) << at;
      }
    }
  }
}

TEST(BitmapBlend, FalseAndNothingDrawnWithoutOverlapOrForOtherFormats) {
  auto destination = make_bitmap(pf32bit, 4, 4);
  auto source = make_bitmap(pf32bit, 2, 2);
  // Opaque white would be visible on the untouched, all-zero destination if any refused call drew
  // something.
  tbitmap_fill(source.get(), 0xFFFFFFFF);
  auto grey = make_bitmap(pf8bit, 2, 2);
  EXPECT_FALSE(tbitmap_blend(destination.get(), 0, 0, source.get(), 4, 0));   // just right of the view
  EXPECT_FALSE(tbitmap_blend(destination.get(), 0, 0, source.get(), -2, 1));  // just left
  EXPECT_FALSE(tbitmap_blend(destination.get(), 0, 0, source.get(), 0, 40));
  // The true offsets do not fit in 32 bits. Here the distance is 4294967295, which would wrap to
  // -1 and seem to overlap column 0; in the next call it would wrap to 2.
  EXPECT_FALSE(tbitmap_blend(destination.get(), INT32_MIN, 0, source.get(), INT32_MAX, 0));
  EXPECT_FALSE(tbitmap_blend(destination.get(), INT32_MAX - 1, 0, source.get(), INT32_MIN, 0));
  EXPECT_FALSE(tbitmap_blend(destination.get(), 0, 0, grey.get(), 0, 0));
  EXPECT_FALSE(tbitmap_blend(grey.get(), 0, 0, source.get(), 0, 0));
  EXPECT_FALSE(tbitmap_blend(nullptr, 0, 0, source.get(), 0, 0));
  EXPECT_FALSE(tbitmap_blend(destination.get(), 0, 0, nullptr, 0, 0));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(pixel_at(*destination, x, y), (std::vector<int>{0, 0, 0, 0}));
  // Near the top of the integer range the overlap is still found.
  EXPECT_TRUE(tbitmap_blend(destination.get(), INT32_MAX - 3, 0, source.get(), INT32_MAX - 2, 0));
  // The offset is 1, so the two source columns cover columns 1 and 2 and leave column 3 alone,
  // although the view's right edge passes INT32_MAX.
  EXPECT_EQ(pixel_at(*destination, 1, 0), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_EQ(pixel_at(*destination, 3, 0), (std::vector<int>{0, 0, 0, 0}));
}

// TColor holds red in its lowest byte and ARGB holds blue there, so 0x00563412 becomes 0x123456
// with alpha 0xFF added. The way back drops the alpha.
TEST(Colors, TColorAndArgbConvertBothWays) {
  // This and the next are symbolic system colours, so the expected values depend on the palette
  // they are resolved with.
  EXPECT_EQ(color_from_tcolor(clWindow), 0xFFFFFFFFu);
  EXPECT_EQ(color_from_tcolor(clHighlight), 0xFF0078D7u);
  EXPECT_EQ(color_from_tcolor(clRed), 0xFFFF0000u);
  EXPECT_EQ(color_from_tcolor(0x00563412), 0xFF123456u);
  EXPECT_EQ(color_to_tcolor(0x80123456u), 0x00563412);
  EXPECT_EQ(color_to_tcolor(0xFFFF0000u), clRed);
  // The round trip yields the resolved colour, not the symbolic constant, hence the comparison
  // with ColorToRGB.
  EXPECT_EQ(color_to_tcolor(color_from_tcolor(cl3DLight)), ColorToRGB(cl3DLight));
}

// Holds only while no test run earlier in the same process has changed the signal.
TEST(Surfaces, SignalStartsAtZero) {
  EXPECT_EQ(SurfacesSignal, 0);
}

}  // namespace
