// Bitmaps (row order, formats, sizes), system colours and the paint canvas.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstring>

#include "core/qsf_base_error.h"
#include "platform/vcl_graphics.h"

namespace {

// Exercises TBitmap's raw pixel memory, the resolving of system colours and TCanvas drawing by
// writing bytes or shapes and reading them back. Bitmap tests set a format and a size first, then
// reach pixels through ScanLine, whose index counts from the top of the picture in either storage
// order. Canvas tests share one small image, draw on it between BeginPainting and EndPainting, and
// read its pixels once the QPainter is gone.
struct rRowCase {
  TPixelFormat format;
  bool bottom_up;
  int32_t width;
  int32_t row_bytes;  // rows are padded to 4 bytes
};

class BitmapRows : public testing::TestWithParam<rRowCase> {};

TEST_P(BitmapRows, StepIsSignedByRowOrder) {
  const rRowCase c = GetParam();
  TBitmap bitmap(c.bottom_up);
  bitmap.SetPixelFormat(c.format);
  bitmap.SetSize(c.width, 3);
  EXPECT_EQ(bitmap.RowBytes(), c.row_bytes);
  // The step is signed: in a bottom-up bitmap row 1 lies RowBytes below row 0 in memory. Code that
  // walks down the picture has to add this step, not RowBytes.
  const ptrdiff_t step = bitmap.ScanLine(1) - bitmap.ScanLine(0);
  EXPECT_EQ(step, c.bottom_up ? -c.row_bytes : c.row_bytes);
  EXPECT_EQ(bitmap.ScanLine(2) - bitmap.ScanLine(1), step);
  // The lowest address is the bottom row of a bottom-up bitmap.
  EXPECT_EQ(std::min(bitmap.ScanLine(0), bitmap.ScanLine(2)), bitmap.ScanLine(c.bottom_up ? 2 : 0));
}

// The widths make the padding visible: 5 pixels of 24 bits take 15 bytes and pad to 16, 5 of 8
// bits pad to 8, and 33 of 1 bit need 5 bytes and pad to 8. At 32 bits, 5 * 4 = 20 needs no
// padding.
INSTANTIATE_TEST_SUITE_P(Formats, BitmapRows,
                         testing::Values(rRowCase{pf24bit, false, 5, 16}, rRowCase{pf24bit, true, 5, 16},
                                         rRowCase{pf32bit, false, 5, 20}, rRowCase{pf32bit, true, 5, 20},
                                         rRowCase{pf8bit, true, 5, 8}, rRowCase{pf1bit, false, 33, 8}));

TEST(Bitmap, ResizeKeepsThePixelsThatFit) {
  for (bool bottom_up : {false, true}) {
    TBitmap bitmap(bottom_up);
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(2, 2);
    const uint8_t pixel[4] = {1, 2, 3, 4};
    std::memcpy(bitmap.ScanLine(1) + 4, pixel, 4);  // bottom right
    // Going from 2 to 3 pixels changes the row from 8 to 12 bytes, so the old picture has to be
    // carried over row by row; one block copy would shift row 1.
    bitmap.SetWidth(3);
    bitmap.SetHeight(4);
    // The pixel is still at x 1, y 1 in both orders, so added height goes below the picture even
    // where bottom-up storage puts row 0 at the highest address.
    EXPECT_EQ(std::memcmp(bitmap.ScanLine(1) + 4, pixel, 4), 0) << bottom_up;
    EXPECT_EQ(bitmap.ScanLine(3)[0], 0);
    EXPECT_EQ(bitmap.ScanLine(1)[8], 0);  // a new column
  }
}

TEST(Bitmap, FormatChangeConvertsBetween24And32Bits) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(2, 1);
  const uint8_t rgb[6] = {10, 20, 30, 40, 50, 60};
  std::memcpy(bitmap.ScanLine(0), rgb, 6);
  // Each pixel gains an alpha of 255 on the way to 32 bits and loses it on the way back, with the
  // colour bytes in the same order.
  bitmap.SetPixelFormat(pf32bit);
  const uint8_t bgra[8] = {10, 20, 30, 255, 40, 50, 60, 255};
  EXPECT_EQ(std::memcmp(bitmap.ScanLine(0), bgra, 8), 0);
  bitmap.SetPixelFormat(pf24bit);
  EXPECT_EQ(std::memcmp(bitmap.ScanLine(0), rgb, 6), 0);
}

TEST(Bitmap, EmptyUntilBothSidesAreSet) {
  TBitmap bitmap;
  EXPECT_TRUE(bitmap.Empty());
  // One side alone is remembered but leaves the bitmap empty, and a side set back to 0 makes it
  // empty again.
  bitmap.SetWidth(4);
  EXPECT_TRUE(bitmap.Empty());
  bitmap.SetHeight(1);
  EXPECT_FALSE(bitmap.Empty());
  bitmap.SetWidth(0);
  EXPECT_TRUE(bitmap.Empty());
}

TEST(Bitmap, RefusesBadSizesRowsAndFormatsAndKeepsThePicture) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf32bit);
  bitmap.SetSize(2, 2);
  bitmap.ScanLine(0)[0] = 7;
  // Returns the message of an exError, or "none" if the step succeeds. An exception of another
  // type escapes and fails the test. The checks look for the bracketed member name only, so the
  // rest of the message may change.
  auto code_of = [](auto&& step) {
    try {
      step();
    } catch (const exError& e) {
      return std::string(e.Message());
    }
    return std::string("none");
  };
  EXPECT_NE(code_of([&] { bitmap.SetWidth(-1); }).find("{TBitmap.Width}"), std::string::npos);
  EXPECT_NE(code_of([&] { bitmap.SetHeight(-1); }).find("{TBitmap.Height}"), std::string::npos);
  // Each side is acceptable by itself; the product is what is refused: 65536 * 65536 pixels of 4
  // bytes make 2^34 bytes.
  EXPECT_NE(code_of([&] { bitmap.SetSize(65536, 65536); }).find("{TBitmap.Size}"), std::string::npos);
  // Sides whose product overflows 64 bits are refused the same way.
  EXPECT_NE(code_of([&] { bitmap.SetSize(INT32_MAX, INT32_MAX); }).find("{TBitmap.Size}"), std::string::npos);
  // With a height of 2 the valid rows are 0 and 1, so 2 is the first one past the end.
  EXPECT_NE(code_of([&] { bitmap.ScanLine(2); }).find("{TBitmap.ScanLine}"), std::string::npos);
  EXPECT_NE(code_of([&] { bitmap.ScanLine(-1); }).find("{TBitmap.ScanLine}"), std::string::npos);
  EXPECT_NE(code_of([&] { bitmap.SetPixelFormat(pfCustom); }).find("{TBitmap.PixelFormat}"),
            std::string::npos);
  // Size, format and pixels must all survive the refused calls, so a setter has to check its
  // argument before it changes anything.
  EXPECT_EQ(bitmap.Width(), 2);
  EXPECT_EQ(bitmap.Height(), 2);
  EXPECT_EQ(bitmap.PixelFormat(), pf32bit);
  EXPECT_EQ(bitmap.ScanLine(0)[0], 7);
}

TEST(Bitmap, ThirtyTwoBitPixelsAreQtsPremultipliedLayout) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf32bit);
  bitmap.SetSize(3, 2);
  // Half-transparent red, premultiplied: B, G, R, A.
  const uint8_t pixel[4] = {0, 0, 128, 128};
  std::memcpy(bitmap.ScanLine(1) + 8, pixel, 4);
  // The QImage wraps the bitmap's memory without copying it, so the bitmap must outlive it. Qt
  // steps forward by RowBytes from row 0, which fits top-down storage only.
  const QImage image(bitmap.ScanLine(0), 3, 2, bitmap.RowBytes(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(image.pixel(2, 1), qPremultiply(qRgba(255, 0, 0, 128)));
  QImage qt(3, 2, QImage::Format_ARGB32_Premultiplied);
  qt.fill(0);
  qt.setPixel(2, 1, qPremultiply(qRgba(255, 0, 0, 128)));
  // Compares the whole row, 3 * 4 = 12 bytes, with one that Qt wrote itself, which pins the byte
  // order as well as the values.
  EXPECT_EQ(std::memcmp(qt.constScanLine(1), bitmap.ScanLine(1), 12), 0);
}

TEST(SystemColors, ResolveFromTheFixedTable) {
  struct {
    TColor color;
    TColor rgb;
  } const cases[] = {
      {clWindow, 0xFFFFFF},    {clBtnFace, 0xF0F0F0},        {clWindowText, 0x000000},
      {clHighlight, 0xD77800},  // red 0, green 120, blue 215 in TColor order
      {cl3DLight, 0xE3E3E3},   {clInfoBk, 0xE1FFFF},         {clRed, clRed},
      {0x123456, 0x123456},    {system_color(200), clBlack},
  };
  // TColor keeps red in the lowest byte. A plain colour such as 0x123456 passes through unchanged,
  // and system_color(200) resolves to black instead of failing.
  for (const auto& c : cases) EXPECT_EQ(ColorToRGB(c.color), c.rgb) << std::hex << c.color;
}

// A canvas over a QImage, as a control's paint gives it one.
class CanvasTest : public testing::Test {
 protected:
  CanvasTest() : image(40, 30, QImage::Format_RGB32) { image.fill(Qt::black); }
  QImage image;
};

TEST_F(CanvasTest, DashedRectangleStaysInsideItsBoundsWithGapsOfSix) {
  {
    QPainter painter(&image);
    TCanvas canvas;
    canvas.BeginPainting(&painter);
    canvas.Pen.Color = clRed;
    canvas.Pen.Style = psDash;
    // A clear brush leaves the inside alone, which is why the centre pixel stays black.
    canvas.Brush.Style = bsClear;
    canvas.Rectangle(0, 0, 40, 30);
    canvas.EndPainting();
    canvas.Rectangle(5, 5, 10, 10);  // outside a paint: nothing
  }
  const QRgb red = qRgb(255, 0, 0), black = qRgb(0, 0, 0);
  // Along the top edge the dash covers x 0 to 17 and the gap x 18 to 23, so the pattern repeats
  // every 24 pixels, starting at the corner.
  EXPECT_EQ(image.pixel(0, 0), red);
  EXPECT_EQ(image.pixel(17, 0), red);
  EXPECT_EQ(image.pixel(18, 0), black);  // the first gap
  EXPECT_EQ(image.pixel(23, 0), black);
  EXPECT_EQ(image.pixel(24, 0), red);
  EXPECT_EQ(image.pixel(0, 10), red);  // left edge
  EXPECT_EQ(image.pixel(20, 15), black);
  EXPECT_EQ(image.pixel(7, 7), black);
  // Right and bottom edges lie on the last column and row.
  bool right = false, bottom = false;
  // Where the dashes fall on these two edges is not fixed here; one red pixel anywhere along the
  // edge is enough.
  for (int y = 0; y < 30; ++y) right |= image.pixel(39, y) == red;
  for (int x = 0; x < 40; ++x) bottom |= image.pixel(x, 29) == red;
  EXPECT_TRUE(right);
  EXPECT_TRUE(bottom);
}

TEST_F(CanvasTest, DrawShowsBothRowOrdersAlikeAndIgnoresAlpha) {
  for (bool bottom_up : {false, true}) {
    TBitmap bitmap(bottom_up);
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(2, 2);
    // Blended by its alpha this pixel would vanish; Draw has to copy it as solid blue.
    const uint8_t top_left[4] = {255, 0, 0, 0};  // blue, alpha 0
    const uint8_t bottom_right[4] = {0, 255, 0, 255};
    std::memcpy(bitmap.ScanLine(0), top_left, 4);
    std::memcpy(bitmap.ScanLine(1) + 4, bottom_right, 4);
    image.fill(Qt::black);
    {
      QPainter painter(&image);
      TCanvas canvas;
      canvas.BeginPainting(&painter);
      canvas.Draw(3, 4, &bitmap);
      canvas.EndPainting();
    }
    // Drawn at (3, 4), the bitmap's pixel (0, 0) lands there and its (1, 1) lands on (4, 5).
    // Column 5 is just past the 2-pixel width and stays black.
    EXPECT_EQ(image.pixel(3, 4), qRgb(0, 0, 255)) << bottom_up;
    EXPECT_EQ(image.pixel(4, 5), qRgb(0, 255, 0)) << bottom_up;
    EXPECT_EQ(image.pixel(5, 5), qRgb(0, 0, 0)) << bottom_up;
  }
  // 24-bit rows keep blue first as well.
  TBitmap rgb;
  rgb.SetPixelFormat(pf24bit);
  rgb.SetSize(1, 1);
  const uint8_t orange[3] = {0, 128, 255};
  std::memcpy(rgb.ScanLine(0), orange, 3);
  {
    QPainter painter(&image);
    TCanvas canvas;
    canvas.BeginPainting(&painter);
    canvas.Draw(0, 0, &rgb);
    canvas.EndPainting();
  }
  // The bytes 0, 128, 255 are blue, green, red, hence red 255, green 128, blue 0.
  EXPECT_EQ(image.pixel(0, 0), qRgb(255, 128, 0));
}

}  // namespace
