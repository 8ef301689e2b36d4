// Pixel surfaces: adaptor roles over every format, the row operations of
// clipped drawing, and the 28 composition operations.
#include <gtest/gtest.h>

#include <vector>

#include "agg_renderer_base.h"
#include "render/qsf_agg_extensions.h"
#include "render/qsf_renderer_ids.h"
#include "render/qsf_renderer_surface.h"
#include "tests/render/test_raster_support.h"

namespace {

// Binds any format over caller memory, as the concrete surfaces do.
class TestSurface : public cSurface {
 public:
  using cSurface::BindPixels;
};

// Red is the top byte and alpha the lowest, the order in which bytes4 reads an RGBA pixel. The
// same literal can therefore be drawn and then expected: 0x0A141E28 is red 10, green 20, blue 30,
// alpha 40.
agg::rgba8 rgba(uint32_t word) {
  return agg::rgba8(word >> 24, (word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF);
}

}  // namespace

// Before anything is attached the surface must answer queries without a buffer: zero width, format
// 0, top-down, and a null adaptor for role numbers inside and outside 0 to 5.
TEST(Surface, FreshSurfaceHasNoRoles) {
  cSurfaceBitmapRGBA surface;
  EXPECT_TRUE(surface.Identify(id_cSurface));
  EXPECT_TRUE(surface.Identify(id_cException));
  EXPECT_FALSE(surface.IsAssigned());
  EXPECT_TRUE(surface.IsTopDown());
  EXPECT_EQ(surface.Width(), 0u);
  EXPECT_EQ(surface.PixelFormat(), 0);
  for (int32_t role : {0, 1, 2, 3, 4, 5, -1, 6}) EXPECT_EQ(surface.GetPixfmt(role), nullptr) << role;
}

// A buffer object without pixels is refused in the same way as a null pointer, and a refused
// attach leaves the surface unassigned with no adaptor bound.
TEST(Surface, AttachRefusesABufferThatWasNeverSized) {
  cSurfaceBitmapRGBA surface;
  owned_rgba_buffer buffer;
  EXPECT_FALSE(surface.Attach(&buffer));
  EXPECT_FALSE(surface.Attach(nullptr));
  EXPECT_FALSE(surface.IsAssigned());
  EXPECT_EQ(surface.GetPixfmt(0), nullptr);
}

TEST(Surface, AttachBindsTheRgbaRolesOverTheBuffer) {
  owned_rgba_buffer buffer;
  // The buffer must be sized before Attach, which refuses it otherwise.
  ASSERT_TRUE(buffer.Resize(3, 2));
  cSurfaceBitmapRGBA surface;
  ASSERT_TRUE(surface.Attach(&buffer));
  EXPECT_TRUE(surface.IsAssigned());
  EXPECT_EQ(surface.Width(), 3u);
  EXPECT_EQ(surface.Height(), 2u);
  EXPECT_EQ(surface.PixelFormat(), px32RGBA);
  EXPECT_EQ(surface.FirstRow(), buffer.Memory());
  // The stride is in bytes: 3 pixels of 4 bytes each.
  EXPECT_EQ(surface.Stride(), 12);
  EXPECT_TRUE(surface.IsTopDown());
  // Attach alone binds the even roles; the odd ones stay null, so a caller has to check them
  // before use.
  for (int32_t role : {0, 2, 4}) EXPECT_NE(surface.GetPixfmt(role), nullptr) << role;
  for (int32_t role : {1, 3, 5}) EXPECT_EQ(surface.GetPixfmt(role), nullptr) << role;
  // On a bound surface a role number out of range falls back to role 0 instead of giving null.
  EXPECT_EQ(surface.GetPixfmt(9), surface.GetPixfmt(0));
  EXPECT_EQ(surface.GetPixfmt(2)->comp_op(), 3);  // source-over until a mode is set
  // An adaptor without composition reports -1, which tells it apart from operation 0.
  EXPECT_EQ(surface.GetPixfmt(0)->comp_op(), -1);

  // Pixel 2 of row 1 starts at byte 2 * 4 = 8 of that row, which is where the next line reads it
  // back.
  surface.GetPixfmt(0)->copy_pixel(2, 1, rgba(0x0A141E28u));
  EXPECT_EQ(bytes4(buffer.row_ptr(1) + 8), 0x0A141E28u);
}

// One colour with four different channels is drawn in each format, so any swapped pair of channels
// changes the stored bytes. The layer roles are then checked in the same way on a second buffer.
TEST(Surface, EachFormatBindsItsAdaptorsInItsChannelOrder) {
  struct rCase {
    uint8_t format;
    // Written in memory order with the first byte on top. The 3-byte formats have no alpha, so
    // their last byte is zero here and is masked out of the comparison.
    uint32_t bytes;  // red 10, green 20, blue 30, alpha 40 as stored
    uint32_t pixel_bytes;
  };
  const rCase cases[] = {
      {px24RGB, 0x0A141E00u, 3},  {px24BGR, 0x1E140A00u, 3},  {px32RGBA, 0x0A141E28u, 4},
      {px32BGRA, 0x1E140A28u, 4}, {px32ARGB, 0x280A141Eu, 4}, {px32ABGR, 0x281E140Au, 4},
  };
  for (const rCase& c : cases) {
    SCOPED_TRACE(int(c.format));
    // Two pixels with a stride of 8 fit both pixel sizes: the 3-byte formats use 6 bytes of the
    // row and leave 2 unused.
    uint8_t pixels[8] = {};
    agg::rendering_buffer layer_rows;
    uint8_t layer[8] = {};
    layer_rows.attach(layer, 2, 1, 8);
    TestSurface surface;
    ASSERT_TRUE(surface.BindPixels(pixels, 2, 1, 8, c.format));
    EXPECT_EQ(surface.BytesPerPixel(), c.pixel_bytes);
    surface.GetPixfmt(cnRolePlain)->copy_pixel(0, 0, rgba(0x0A141E28u));
    // For a 3-byte format the fourth byte read by bytes4 lies outside the pixel, so it is masked
    // off: 0x0A141E00 compares only red, green and blue.
    const uint32_t mask = c.pixel_bytes == 3 ? 0xFFFFFF00u : 0xFFFFFFFFu;
    EXPECT_EQ(bytes4(pixels) & mask, c.bytes);
    // Composition roles exist only for the formats with 4 bytes per pixel. Code that asks for one
    // on a 24-bit surface gets null, while the plain and premultiplied roles are there for all
    // six.
    const bool composes = c.pixel_bytes == 4;
    EXPECT_EQ(surface.GetPixfmt(cnRoleComposition) != nullptr, composes);
    EXPECT_NE(surface.GetPixfmt(cnRolePremultiplied), nullptr);

    // The layer rows carry no pixel format of their own, so the layer adaptors take the one given
    // to BindPixels, which has to come first.
    surface.BindLayer(layer_rows);
    ASSERT_NE(surface.GetPixfmt(cnRoleLayer), nullptr);
    EXPECT_NE(surface.GetPixfmt(cnRoleLayerPremultiplied), nullptr);
    EXPECT_EQ(surface.GetPixfmt(cnRoleLayerComposition) != nullptr, composes);
    // The layer is drawn at pixel 1, while the surface was drawn at pixel 0. Pixel 1 of the
    // surface must then still be zero, which shows that the two sets of roles do not share memory.
    surface.GetPixfmt(cnRoleLayer)->copy_pixel(1, 0, rgba(0x0A141E28u));
    EXPECT_EQ(bytes4(layer + c.pixel_bytes) & mask, c.bytes);
    EXPECT_EQ(bytes4(pixels + c.pixel_bytes), 0u) << "the layer roles draw into the layer";
  }
}

// The first row pointer names row 0, not the lowest address. With a stride of -8 from memory + 8,
// row 1 lies at memory + 0.
TEST(Surface, RowsMayRunBackwardsInMemory) {
  uint8_t memory[2 * 8] = {};
  TestSurface surface;
  // Row 0 is the second row in memory, as in a bottom-up bitmap.
  ASSERT_TRUE(surface.BindPixels(memory + 8, 2, 2, -8, px32RGBA));
  EXPECT_EQ(surface.FirstRow(), memory + 8);
  EXPECT_EQ(surface.Rows().row_ptr(0), memory + 8);
  // Pixel 1 of row 0 is found at 8 + 4 = byte 12 of the memory, and pixel 0 of row 1 at byte 0.
  surface.GetPixfmt(0)->copy_pixel(1, 0, rgba(0x01020304u));
  surface.GetPixfmt(0)->copy_pixel(0, 1, rgba(0x05060708u));
  EXPECT_EQ(bytes4(memory + 12), 0x01020304u);
  EXPECT_EQ(bytes4(memory), 0x05060708u);
  std::vector<uint8_t> saved(2 * 2 * 4);
  // The saved copy is in row order whatever the direction in memory: row 0 fills bytes 0 to 7 and
  // row 1 starts at byte 8.
  surface.SaveRows(saved.data(), 2);
  EXPECT_EQ(bytes4(&saved[4]), 0x01020304u);
  EXPECT_EQ(bytes4(&saved[8]), 0x05060708u);
}

// A refused format leaves the surface unbound. Binding a layer afterwards must not create adaptors
// either, since no pixel format has been set for them.
TEST(Surface, OtherFormatsAndUnboundSurfacesBindNothing) {
  uint8_t pixels[4] = {};
  TestSurface surface;
  EXPECT_FALSE(surface.BindPixels(pixels, 1, 1, 4, px8GRAY));
  EXPECT_FALSE(surface.IsAssigned());
  agg::rendering_buffer layer_rows(pixels, 1, 1, 4);
  surface.BindLayer(layer_rows);
  for (int32_t role = 0; role < 6; ++role) EXPECT_EQ(surface.GetPixfmt(role), nullptr) << role;
}

TEST(Surface, PlainAndPremultipliedRolesBlendDifferently) {
  owned_rgba_buffer buffer;
  ASSERT_TRUE(buffer.Resize(2, 1));
  cSurfaceBitmapRGBA surface;
  ASSERT_TRUE(surface.Attach(&buffer));
  // An opaque black target leaves only the source's share in the colour channels, so the two ways
  // of weighting can be read directly from the result.
  for (int x = 0; x < 2; ++x) surface.GetPixfmt(0)->copy_pixel(x, 0, rgba(0x000000FFu));
  // Plain colours are weighted by their alpha; premultiplied ones already are.
  surface.GetPixfmt(cnRolePlain)->blend_pixel(0, 0, rgba(0xC8640080u), 255);
  // The source is 200, 100, 0 with alpha 128. The plain role scales it to 200 * 128 / 255 = 100
  // and 100 * 128 / 255 = 50, or 0x64 and 0x32; the premultiplied role adds 200 and 100 as they
  // are, or 0xC8 and 0x64. Alpha stays 255 in both.
  surface.GetPixfmt(cnRolePremultiplied)->blend_pixel(1, 0, rgba(0xC8640080u), 255);
  EXPECT_EQ(bytes4(buffer.row_ptr(0)), 0x643200FFu);
  EXPECT_EQ(bytes4(buffer.row_ptr(0) + 4), 0xC86400FFu);
}

TEST(Surface, TheRoleWorksUnderAnAggRendererBase) {
  owned_rgba_buffer buffer;
  ASSERT_TRUE(buffer.Resize(4, 2));
  cSurfaceBitmapRGBA surface;
  ASSERT_TRUE(surface.Attach(&buffer));
  // The AGG renderer clips and forwards to the adaptor, so pixfmt_any has to offer the pixel
  // format interface that renderer_base expects.
  agg::renderer_base<pixfmt_any> base(*surface.GetPixfmt(0));
  base.clear(rgba(0x11223344u));
  // Both end columns are included: x 1 to 2 on row 1. Pixel 3, at byte 12, must keep the clear
  // colour, and so must row 0.
  base.blend_hline(1, 1, 2, rgba(0xFF0000FFu), 255);
  EXPECT_EQ(bytes4(buffer.row_ptr(0) + 12), 0x11223344u);
  EXPECT_EQ(bytes4(buffer.row_ptr(1) + 4), 0xFF0000FFu);
  EXPECT_EQ(bytes4(buffer.row_ptr(1) + 12), 0x11223344u);
}

// The pitch counts pixels of the destination and may exceed the surface width; the bytes between
// the rows are left alone.
TEST(Surface, SaveRowsCopiesEachRowAtThePitch) {
  owned_rgba_buffer buffer;
  ASSERT_TRUE(buffer.Resize(2, 2));
  cSurfaceBitmapRGBA surface;
  ASSERT_TRUE(surface.Attach(&buffer));
  for (int y = 0; y < 2; ++y) {
    // Each pixel gets a multiple of the same word, from 1 to 4. No byte exceeds 16, so nothing
    // carries into its neighbour and the pixels stay distinct: x = 1, y = 1 gives 0x04080C10.
    for (int x = 0; x < 2; ++x) surface.GetPixfmt(0)->copy_pixel(x, y, rgba(0x01020304u * (1 + x + 2 * y)));
  }
  std::vector<uint8_t> saved(3 * 2 * 4, 0xEE);  // pitch 3 pixels
  surface.SaveRows(saved.data(), 3);
  EXPECT_EQ(bytes4(&saved[0]), 0x01020304u);
  EXPECT_EQ(bytes4(&saved[4]), 0x02040608u);
  // The third column belongs to the pitch but not to the surface, so it keeps its fill. Row 1
  // starts after 3 * 4 = 12 bytes.
  EXPECT_EQ(bytes4(&saved[8]), 0xEEEEEEEEu);
  EXPECT_EQ(bytes4(&saved[12]), 0x0306090Cu);
  EXPECT_EQ(bytes4(&saved[16]), 0x04080C10u);
}

// The mask says how much of the saved pixel comes back: 0 keeps what was drawn, 255 restores the
// saved bytes exactly, and values between mix the two. Going both up and down matters because the
// difference changes sign.
TEST(Surface, BlendBackMovesEveryChannelTowardsTheSavedPixelByTheMask) {
  owned_rgba_buffer buffer;
  ASSERT_TRUE(buffer.Resize(4, 1));
  cSurfaceBitmapRGBA surface;
  ASSERT_TRUE(surface.Attach(&buffer));
  // Drawn (target) pixels transparent black; saved ones opaque white-ish.
  for (int x = 0; x < 4; ++x) surface.GetPixfmt(0)->copy_pixel(x, 0, rgba(0x00000000u));
  std::vector<uint8_t> saved(4 * 4, 255);
  saved[8] = 10;  // a darker saved red: full coverage must still give it exactly
  // One mask byte serves all four channels of a pixel. Pixels 1 and 2 both have full coverage but
  // different saved reds.
  const uint8_t mask[4] = {0, 255, 255, 128};
  surface.BlendBack(saved.data(), mask, 4);
  EXPECT_EQ(bytes4(buffer.row_ptr(0)), 0x00000000u) << "mask 0 leaves the pixel";
  EXPECT_EQ(bytes4(buffer.row_ptr(0) + 4), 0xFFFFFFFFu) << "alpha blends too";
  EXPECT_EQ(bytes4(buffer.row_ptr(0) + 8), 0x0AFFFFFFu);
  // Half coverage from 0 towards 255 gives 255 * 128 / 255 = 128, or 0x80, in alpha as well as in
  // the colours.
  EXPECT_EQ(bytes4(buffer.row_ptr(0) + 12), 0x80808080u);

  // And from a brighter target down to a darker saved value.
  for (int x = 0; x < 4; ++x) surface.GetPixfmt(0)->copy_pixel(x, 0, rgba(0xFFFFFFFFu));
  std::vector<uint8_t> dark(4 * 4, 0);
  surface.BlendBack(dark.data(), mask, 4);
  EXPECT_EQ(bytes4(buffer.row_ptr(0)), 0xFFFFFFFFu);
  EXPECT_EQ(bytes4(buffer.row_ptr(0) + 4), 0x00000000u);
  // The way down gives 255 - 128 = 127, or 0x7F: the same distance moved as on the way up.
  EXPECT_EQ(bytes4(buffer.row_ptr(0) + 12), 0x7F7F7F7Fu);
}

// Zero coverage must leave the drawn pixels exact, with no rounding drift.
TEST(Surface, BlendBackWithAnEmptyMaskLeavesTheSurface) {
  owned_rgba_buffer buffer;
  ASSERT_TRUE(buffer.Resize(3, 2));
  cSurfaceBitmapRGBA surface;
  ASSERT_TRUE(surface.Attach(&buffer));
  agg::renderer_base<pixfmt_any>(*surface.GetPixfmt(0)).clear(rgba(0x10203040u));
  // The saved rows are white, unlike the surface, so any leak through the mask would show. Saved
  // rows take 4 bytes per pixel and the mask takes 1, but one pitch of 3 pixels is passed for
  // both.
  std::vector<uint8_t> saved(3 * 2 * 4, 0xFF), mask(3 * 2, 0);
  surface.BlendBack(saved.data(), mask.data(), 3);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(bytes4(buffer.row_ptr(y) + 4 * x), 0x10203040u);
  }
}

// Each mode on three pixel pairs (premultiplied target, plain source colour,
// full coverage): an opaque target, a transparent one, and a translucent
// target under a translucent source.
TEST(Composition, TheTwentyEightModesOnPixelPairs) {
  struct rCase {
    // Counted from 1, whereas comp_op counts from 0.
    uint8_t mode;
    // Red, green, blue, alpha as stored in the buffer, with the colours already multiplied by
    // alpha: no colour exceeds the alpha beside it.
    uint8_t target[4];
    // Not multiplied by alpha; the blend does that itself. 255, 0, 102 with alpha 153 takes part
    // as 153, 0, 61.
    uint8_t source[4];
    // Premultiplied like the target, since it is compared with the raw buffer bytes.
    uint8_t expected[4];
  };
  // The third SRC_OVER row shows the arithmetic: the source becomes 153, 0, 61, 153 and the target
  // keeps (255 - 153) / 255 = 0.4 of itself, 41, 20, 0, 61, which adds up to 194, 20, 61, 214.
  // Rounding each part matters: red in the third INVERT row is 31 + 41 = 72, though the unrounded
  // sum is 71.4.
  const rCase cases[] = {
      {1, {204, 102, 0, 255}, {51, 153, 255, 255}, {0, 0, 0, 0}},           // CLEAR
      {1, {0, 0, 0, 0}, {51, 153, 255, 255}, {0, 0, 0, 0}},                 // CLEAR
      {1, {102, 51, 0, 153}, {255, 0, 102, 153}, {0, 0, 0, 0}},             // CLEAR
      {2, {204, 102, 0, 255}, {51, 153, 255, 255}, {51, 153, 255, 255}},    // SRC
      {2, {0, 0, 0, 0}, {51, 153, 255, 255}, {51, 153, 255, 255}},          // SRC
      {2, {102, 51, 0, 153}, {255, 0, 102, 153}, {153, 0, 61, 153}},        // SRC
      {3, {204, 102, 0, 255}, {51, 153, 255, 255}, {204, 102, 0, 255}},     // DST
      {3, {0, 0, 0, 0}, {51, 153, 255, 255}, {0, 0, 0, 0}},                 // DST
      {3, {102, 51, 0, 153}, {255, 0, 102, 153}, {102, 51, 0, 153}},        // DST
      {4, {204, 102, 0, 255}, {51, 153, 255, 255}, {51, 153, 255, 255}},    // SRC_OVER
      {4, {0, 0, 0, 0}, {51, 153, 255, 255}, {51, 153, 255, 255}},          // SRC_OVER
      {4, {102, 51, 0, 153}, {255, 0, 102, 153}, {194, 20, 61, 214}},       // SRC_OVER
      {5, {204, 102, 0, 255}, {51, 153, 255, 255}, {204, 102, 0, 255}},     // DST_OVER
      {5, {0, 0, 0, 0}, {51, 153, 255, 255}, {51, 153, 255, 255}},          // DST_OVER
      {5, {102, 51, 0, 153}, {255, 0, 102, 153}, {163, 51, 24, 214}},       // DST_OVER
      {6, {204, 102, 0, 255}, {51, 153, 255, 255}, {51, 153, 255, 255}},    // SRC_IN
      {6, {0, 0, 0, 0}, {51, 153, 255, 255}, {0, 0, 0, 0}},                 // SRC_IN
      {6, {102, 51, 0, 153}, {255, 0, 102, 153}, {92, 0, 37, 92}},          // SRC_IN
      {7, {204, 102, 0, 255}, {51, 153, 255, 255}, {204, 102, 0, 255}},     // DST_IN
      {7, {0, 0, 0, 0}, {51, 153, 255, 255}, {0, 0, 0, 0}},                 // DST_IN
      {7, {102, 51, 0, 153}, {255, 0, 102, 153}, {61, 31, 0, 92}},          // DST_IN
      {8, {204, 102, 0, 255}, {51, 153, 255, 255}, {0, 0, 0, 0}},           // SRC_OUT
      {8, {0, 0, 0, 0}, {51, 153, 255, 255}, {51, 153, 255, 255}},          // SRC_OUT
      {8, {102, 51, 0, 153}, {255, 0, 102, 153}, {61, 0, 24, 61}},          // SRC_OUT
      {9, {204, 102, 0, 255}, {51, 153, 255, 255}, {0, 0, 0, 0}},           // DST_OUT
      {9, {0, 0, 0, 0}, {51, 153, 255, 255}, {0, 0, 0, 0}},                 // DST_OUT
      {9, {102, 51, 0, 153}, {255, 0, 102, 153}, {41, 20, 0, 61}},          // DST_OUT
      {10, {204, 102, 0, 255}, {51, 153, 255, 255}, {51, 153, 255, 255}},   // SRC_ATOP
      {10, {0, 0, 0, 0}, {51, 153, 255, 255}, {0, 0, 0, 0}},                // SRC_ATOP
      {10, {102, 51, 0, 153}, {255, 0, 102, 153}, {133, 20, 37, 153}},      // SRC_ATOP
      {11, {204, 102, 0, 255}, {51, 153, 255, 255}, {204, 102, 0, 255}},    // DST_ATOP
      {11, {0, 0, 0, 0}, {51, 153, 255, 255}, {51, 153, 255, 255}},         // DST_ATOP
      {11, {102, 51, 0, 153}, {255, 0, 102, 153}, {122, 31, 24, 153}},      // DST_ATOP
      {12, {204, 102, 0, 255}, {51, 153, 255, 255}, {0, 0, 0, 0}},          // XOR
      {12, {0, 0, 0, 0}, {51, 153, 255, 255}, {51, 153, 255, 255}},         // XOR
      {12, {102, 51, 0, 153}, {255, 0, 102, 153}, {102, 20, 24, 122}},      // XOR
      {13, {204, 102, 0, 255}, {51, 153, 255, 255}, {255, 255, 255, 255}},  // PLUS
      {13, {0, 0, 0, 0}, {51, 153, 255, 255}, {51, 153, 255, 255}},         // PLUS
      {13, {102, 51, 0, 153}, {255, 0, 102, 153}, {255, 51, 61, 255}},      // PLUS
      {14, {204, 102, 0, 255}, {51, 153, 255, 255}, {153, 0, 0, 255}},      // MINUS
      {14, {0, 0, 0, 0}, {51, 153, 255, 255}, {0, 0, 0, 255}},              // MINUS
      {14, {102, 51, 0, 153}, {255, 0, 102, 153}, {0, 51, 0, 214}},         // MINUS
      {15, {204, 102, 0, 255}, {51, 153, 255, 255}, {41, 61, 0, 255}},      // MULTIPLY
      {15, {0, 0, 0, 0}, {51, 153, 255, 255}, {51, 153, 255, 255}},         // MULTIPLY
      {15, {102, 51, 0, 153}, {255, 0, 102, 153}, {163, 20, 24, 214}},      // MULTIPLY
      {16, {204, 102, 0, 255}, {51, 153, 255, 255}, {214, 194, 255, 255}},  // SCREEN
      {16, {0, 0, 0, 0}, {51, 153, 255, 255}, {51, 153, 255, 255}},         // SCREEN
      {16, {102, 51, 0, 153}, {255, 0, 102, 153}, {194, 51, 61, 214}},      // SCREEN
      {17, {204, 102, 0, 255}, {51, 153, 255, 255}, {173, 122, 0, 255}},    // OVERLAY
      {17, {0, 0, 0, 0}, {51, 153, 255, 255}, {51, 153, 255, 255}},         // OVERLAY
      {17, {102, 51, 0, 153}, {255, 0, 102, 153}, {194, 20, 24, 214}},      // OVERLAY
      {18, {204, 102, 0, 255}, {51, 153, 255, 255}, {51, 102, 0, 255}},     // DARKEN
      {18, {0, 0, 0, 0}, {51, 153, 255, 255}, {51, 153, 255, 255}},         // DARKEN
      {18, {102, 51, 0, 153}, {255, 0, 102, 153}, {163, 20, 24, 214}},      // DARKEN
      {19, {204, 102, 0, 255}, {51, 153, 255, 255}, {204, 153, 255, 255}},  // LIGHTEN
      {19, {0, 0, 0, 0}, {51, 153, 255, 255}, {51, 153, 255, 255}},         // LIGHTEN
      {19, {102, 51, 0, 153}, {255, 0, 102, 153}, {194, 51, 61, 214}},      // LIGHTEN
      {20, {204, 102, 0, 255}, {51, 153, 255, 255}, {255, 255, 0, 255}},    // COLOR_DODGE
      {20, {0, 0, 0, 0}, {51, 153, 255, 255}, {51, 153, 255, 255}},         // COLOR_DODGE
      {20, {102, 51, 0, 153}, {255, 0, 102, 153}, {194, 51, 24, 214}},      // COLOR_DODGE
      {21, {204, 102, 0, 255}, {51, 153, 255, 255}, {0, 0, 0, 255}},        // COLOR_BURN
      {21, {0, 0, 0, 0}, {51, 153, 255, 255}, {51, 153, 255, 255}},         // COLOR_BURN
      {21, {102, 51, 0, 153}, {255, 0, 102, 153}, {163, 20, 24, 214}},      // COLOR_BURN
      {22, {204, 102, 0, 255}, {51, 153, 255, 255}, {82, 133, 255, 255}},   // HARD_LIGHT
      {22, {0, 0, 0, 0}, {51, 153, 255, 255}, {51, 153, 255, 255}},         // HARD_LIGHT
      {22, {102, 51, 0, 153}, {255, 0, 102, 153}, {194, 20, 24, 214}},      // HARD_LIGHT
      {23, {204, 102, 0, 255}, {51, 153, 255, 255}, {180, 114, 0, 255}},    // SOFT_LIGHT
      {23, {0, 0, 0, 0}, {51, 153, 255, 255}, {51, 153, 255, 255}},         // SOFT_LIGHT
      {23, {102, 51, 0, 153}, {255, 0, 102, 153}, {186, 48, 24, 214}},      // SOFT_LIGHT
      {24, {204, 102, 0, 255}, {51, 153, 255, 255}, {153, 51, 255, 255}},   // DIFFERENCE
      {24, {0, 0, 0, 0}, {51, 153, 255, 255}, {51, 153, 255, 255}},         // DIFFERENCE
      {24, {102, 51, 0, 153}, {255, 0, 102, 153}, {133, 51, 61, 214}},      // DIFFERENCE
      {25, {204, 102, 0, 255}, {51, 153, 255, 255}, {173, 133, 255, 255}},  // EXCLUSION
      {25, {0, 0, 0, 0}, {51, 153, 255, 255}, {51, 153, 255, 255}},         // EXCLUSION
      {25, {102, 51, 0, 153}, {255, 0, 102, 153}, {133, 51, 61, 214}},      // EXCLUSION
      {26, {204, 102, 0, 255}, {51, 153, 255, 255}, {157, 97, 0, 255}},     // CONTRAST
      {26, {0, 0, 0, 0}, {51, 153, 255, 255}, {0, 0, 0, 0}},                // CONTRAST
      {26, {102, 51, 0, 153}, {255, 0, 102, 153}, {117, 65, 9, 153}},       // CONTRAST
      {27, {204, 102, 0, 255}, {51, 153, 255, 255}, {51, 153, 255, 255}},   // INVERT
      {27, {0, 0, 0, 0}, {51, 153, 255, 255}, {0, 0, 0, 255}},              // INVERT
      {27, {102, 51, 0, 153}, {255, 0, 102, 153}, {72, 82, 92, 214}},       // INVERT
      {28, {204, 102, 0, 255}, {51, 153, 255, 255}, {11, 92, 255, 255}},    // INVERT_RGB
      {28, {0, 0, 0, 0}, {51, 153, 255, 255}, {0, 0, 0, 255}},              // INVERT_RGB
      {28, {102, 51, 0, 153}, {255, 0, 102, 153}, {72, 21, 37, 214}},       // INVERT_RGB
  };
  owned_rgba_buffer buffer;
  ASSERT_TRUE(buffer.Resize(1, 1));
  cSurfaceBitmapRGBA surface;
  ASSERT_TRUE(surface.Attach(&buffer));
  // One adaptor is used for the whole table; its operation is switched between cases, while the
  // buffer it draws into stays the same.
  pixfmt_any* composition = surface.GetPixfmt(cnRoleComposition);
  ASSERT_NE(composition, nullptr);
  for (const rCase& c : cases) {
    // Mode 4, SRC_OVER, becomes operation 3, the value that a newly attached surface reports.
    composition->comp_op(c.mode - 1u);
    // The previous case has overwritten the only pixel, so the target is written afresh. Copying
    // raw bytes puts the premultiplied values in place without any blending.
    std::memcpy(buffer.row_ptr(0), c.target, 4);
    composition->blend_pixel(0, 0, agg::rgba8(c.source[0], c.source[1], c.source[2], c.source[3]), 255);
    EXPECT_EQ(bytes4(buffer.row_ptr(0)), bytes4(c.expected)) << "mode " << int(c.mode);
  }
  // Ties the constant to the highest mode in the table, so adding an operation calls for new rows
  // here.
  EXPECT_EQ(cnCompositionOperations, 28u);
}

// Copy calls on the composition role still apply the current operation and do not simply
// overwrite. INVERT shows this for a clear, and DST, which keeps the target, for single pixels,
// spans and vertical lines.
TEST(Composition, CopiesThroughTheCompositionRoleCompose) {
  // Clearing under a mode combines the colour with every pixel, as a full
  // coverage blend does.
  owned_rgba_buffer buffer;
  ASSERT_TRUE(buffer.Resize(2, 2));
  cSurfaceBitmapRGBA surface;
  ASSERT_TRUE(surface.Attach(&buffer));
  // The starting colour goes through the plain role, which stores it whatever operation the
  // composition role has.
  agg::renderer_base<pixfmt_any>(*surface.GetPixfmt(cnRolePlain)).clear(rgba(0xCC6600FFu));
  pixfmt_any* composition = surface.GetPixfmt(cnRoleComposition);
  composition->comp_op(cmInvert - 1u);
  agg::renderer_base<pixfmt_any>(*composition).clear(rgba(0x090909FFu));  // inverts the target
  for (int y = 0; y < 2; ++y) {
    // The opaque target 204, 102, 0 turns into 51, 153, 255, or 0x3399FF. The colour passed to
    // clear, 9, 9, 9, does not appear in the result; a true copy would have left it there.
    for (int x = 0; x < 2; ++x) EXPECT_EQ(bytes4(buffer.row_ptr(y) + 4 * x), 0x3399FFFFu);
  }
  // Under DST nothing that is drawn may show, so any of the three copies below that really
  // overwrote would be seen in the bytes checked after them.
  composition->comp_op(cmDst - 1u);
  const agg::rgba8 colors[2] = {rgba(0x01020304u), rgba(0x05060708u)};
  composition->copy_pixel(0, 0, colors[0]);
  // Covers both pixels of row 1, and the vertical line after it covers both rows of column 1. They
  // meet at pixel 1,1, so that single check catches either one.
  composition->copy_color_hspan(0, 1, 2, colors);
  composition->copy_vline(1, 0, 2, colors[1]);
  EXPECT_EQ(bytes4(buffer.row_ptr(0)), 0x3399FFFFu);
  EXPECT_EQ(bytes4(buffer.row_ptr(1) + 4), 0x3399FFFFu);
  // The plain role copies.
  surface.GetPixfmt(cnRolePlain)->copy_pixel(0, 0, colors[0]);
  // The operation belongs to the composition adaptor; the plain role over the same buffer still
  // overwrites.
  EXPECT_EQ(bytes4(buffer.row_ptr(0)), 0x01020304u);
}

TEST(Composition, ChannelOrderDoesNotChangeTheResult) {
  // INVERT on a BGRA pixel: the same colours as in RGBA order.
  uint8_t pixel[4] = {0, 102, 204, 255};  // blue 0, green 102, red 204
  TestSurface surface;
  // The same kind of target as in the mode table, but stored blue first, so a blend that assumed
  // RGBA order would leave the bytes in the wrong places.
  ASSERT_TRUE(surface.BindPixels(pixel, 1, 1, 4, px32BGRA));
  surface.GetPixfmt(cnRoleComposition)->comp_op(cmInvert - 1u);
  surface.GetPixfmt(cnRoleComposition)->blend_pixel(0, 0, agg::rgba8(51, 153, 255, 255), 255);
  // Blue 0 becomes 255, green 102 becomes 153 and red 204 becomes 51, stored as FF 99 33 with the
  // alpha still opaque.
  EXPECT_EQ(bytes4(pixel), 0xFF9933FFu);
}

// Operations run from 0 to 27. A larger number is accepted and draws with source-over instead of
// failing or leaving the pixel alone.
TEST(Composition, AnOperationBeyondTheTableBlendsAsSourceOver) {
  uint8_t pixel[4] = {204, 102, 0, 255};
  TestSurface surface;
  ASSERT_TRUE(surface.BindPixels(pixel, 1, 1, 4, px32RGBA));
  surface.GetPixfmt(cnRoleComposition)->comp_op(40);
  surface.GetPixfmt(cnRoleComposition)->blend_pixel(0, 0, agg::rgba8(51, 153, 255, 255), 255);
  // With an opaque source at full coverage, source-over leaves just the source: 51, 153, 255, 255.
  // An ignored blend would have kept 204, 102, 0.
  EXPECT_EQ(bytes4(pixel), 0x3399FFFFu);
}
