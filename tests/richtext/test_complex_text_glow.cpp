// The glow behind link text, drawn in its three states with the real font and
// compared with a picture checked once by eye (tests/richtext/data).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_surface.h"
#include "render/qsf_renderer_text.h"
#include "richtext/qsf_complex_text.h"

namespace {

const char* kSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

// Highest byte first, as PNG stores its integers.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Writes length, type, data and checksum. The checksum covers the type and data but not the
// length, so its start is noted after the length is out.
void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  put32(out, uint32_t(data.size()));
  size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, uint32_t(crc32(0, out.data() + at, uInt(out.size() - at))));
}

// The pixels as stored (premultiplied RGBA), unfiltered rows.
std::vector<uint8_t> to_png(const owned_rgba_buffer& b) {
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < b.height(); ++y) {
    // Each PNG row begins with its filter type; 0 means that the bytes follow unchanged.
    raw.push_back(0);
    raw.insert(raw.end(), b.row_ptr(int(y)), b.row_ptr(int(y)) + b.width() * 4);
  }
  // compressBound gives the worst case to allocate. compress then sets size to the bytes really
  // written, and the buffer is cut to that.
  uLongf size = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(size);
  compress(packed.data(), &size, raw.data(), uLong(raw.size()));
  packed.resize(size);
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, ihdr;
  put32(ihdr, b.width()), put32(ihdr, b.height());
  // Eight bits a channel, colour type 6 (RGBA), then the standard compression and filter methods
  // and no interlacing.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", {});
  return png;
}

// Reads back what to_png wrote: width, height and the unfiltered rows.
bool from_png(const std::vector<uint8_t>& png, uint32_t& w, uint32_t& h, std::vector<uint8_t>& pixels) {
  // The signature takes 8 bytes and the IHDR chunk 4 + 4 + 13 + 4 = 25, so with 33 the width at 16
  // and the height at 20 can be read.
  if (png.size() < 33) return false;
  w = get32(&png[16]), h = get32(&png[20]);
  std::vector<uint8_t> idat;
  // Twelve bytes are the length, type and checksum around a chunk's data. The IDAT pieces are
  // joined before unpacking, since they form one zlib stream; the checksums are skipped.
  for (size_t i = 8; i + 12 <= png.size();) {
    uint32_t n = get32(&png[i]);
    if (i + 12 + n > png.size()) return false;
    if (std::string(png.begin() + i + 4, png.begin() + i + 8) == "IDAT")
      idat.insert(idat.end(), png.begin() + i + 8, png.begin() + i + 8 + n);
    i += 12 + n;
  }
  std::vector<uint8_t> raw(size_t(h) * (w * 4 + 1));
  uLongf size = raw.size();
  if (uncompress(raw.data(), &size, idat.data(), uLong(idat.size())) != Z_OK || size != raw.size())
    return false;
  pixels.clear();
  for (uint32_t y = 0; y < h; ++y) {
    // A filtered row is refused, not decoded. A golden picture saved again by an image program may
    // use filters and then fails here, so keep the file this test writes.
    if (raw[y * (w * 4 + 1)] != 0) return false;
    pixels.insert(pixels.end(), raw.begin() + y * (w * 4 + 1) + 1, raw.begin() + (y + 1) * (w * 4 + 1));
  }
  return true;
}

TEST(RichTextGlow, ThreeStatesMatchThePictureCheckedByEye) {
  cFontWinTT font;
  font.PinFaceFile("Sans", 0, kSans);
  ASSERT_TRUE(font.Select("Sans", 0, 16));
  owned_rgba_buffer buffer;
  // Wide enough for three pictures side by side, at x 15, 80 and 145.
  ASSERT_TRUE(buffer.Resize(210, 40));
  cSurfaceBitmapRGBA target;
  ASSERT_TRUE(target.Attach(&buffer));
  cRendererSurface surface;
  ASSERT_TRUE(surface.AttachSurface(&target));
  surface.FillSurfaceARGB(0xFFFFFFFFu);
  cComplexText text;
  ASSERT_TRUE(text.SetText("~<href=\"somewhere\">link~>"));
  ASSERT_TRUE(text.Format(&surface, &font, ALIGN_LEFT, ALIGN_TOP, 0, 1));
  ASSERT_TRUE(text.Layout(0));
  surface.SetFont(&font);
  for (uint8_t state = 0; state < 3; ++state) {
    // The state is read while drawing, so changing it needs no new Format or Layout.
    text.FirstLink()->state = state;
    ASSERT_TRUE(text.Render(&surface, 8, 15 + state * 65, 10, nullptr));
  }
  // The link's hit test now covers its text, and only that.
  cHitTest* hit = text.FirstLink()->hit.get();
  // The last picture was drawn at 15 + 2 * 65 = 145, and the probe lies 10 inside it.
  EXPECT_TRUE(hit->HitContains(15 + 130 + 10, 20));
  EXPECT_FALSE(hit->HitContains(5, 5));
  // Plain flags draw no linked text.
  std::vector<uint8_t> png = to_png(buffer);
  // Written before the golden picture is opened, so a run that fails on a missing or different one
  // still leaves its result to look at.
  std::filesystem::create_directories("pictures");
  std::ofstream("pictures/link-glow.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  const std::string golden =
      std::filesystem::path(CLOCK_SOURCE_DIR) / "tests" / "richtext" / "data" / "link-glow.png";
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in.good()) << "no " << golden << "; look at pictures/link-glow.png and keep it there";
  std::vector<uint8_t> expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> want, got;
  ASSERT_TRUE(from_png(expected, w, h, want));
  ASSERT_TRUE(from_png(png, w, h, got));
  ASSERT_EQ(want.size(), got.size());
  int worst = 0;
  for (size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(int(want[i]) - int(got[i])));
  // Each byte may differ by up to 4 of 255, which lets small differences in rounding pass.
  EXPECT_LE(worst, 4);
}

TEST(RichTextGlow, PlainFlagsLeaveLinkedTextOut) {
  cFontWinTT font;
  font.PinFaceFile("Sans", 0, kSans);
  ASSERT_TRUE(font.Select("Sans", 0, 16));
  owned_rgba_buffer buffer;
  ASSERT_TRUE(buffer.Resize(80, 30));
  cSurfaceBitmapRGBA target;
  ASSERT_TRUE(target.Attach(&buffer));
  cRendererSurface surface;
  ASSERT_TRUE(surface.AttachSurface(&target));
  // Starts from alpha 0, so that a pixel with any alpha counts as ink.
  surface.FillSurface(0);
  cComplexText text;
  ASSERT_TRUE(text.SetText("~<href=x>link~>"));
  ASSERT_TRUE(text.Format(&surface, &font, ALIGN_LEFT, ALIGN_TOP, 0, 1));
  ASSERT_TRUE(text.Layout(0));
  surface.SetFont(&font);
  // With flag 2 the link is left out, and the whole text is a link, so nothing is drawn.
  ASSERT_TRUE(text.Render(&surface, 2, 5, 5, nullptr));
  int inked = 0;
  for (uint32_t y = 0; y < buffer.height(); ++y)
    for (uint32_t x = 0; x < buffer.width(); ++x) inked += buffer.row_ptr(int(y))[x * 4 + 3] != 0;
  EXPECT_EQ(inked, 0);
  // inked is still 0 here if the check above held, so the second count starts afresh. Flag 4 does
  // draw the linked text.
  ASSERT_TRUE(text.Render(&surface, 4, 5, 5, nullptr));
  for (uint32_t y = 0; y < buffer.height(); ++y)
    for (uint32_t x = 0; x < buffer.width(); ++x) inked += buffer.row_ptr(int(y))[x * 4 + 3] != 0;
  EXPECT_GT(inked, 0);
}

}  // namespace
