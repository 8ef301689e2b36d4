// Bitmaps, the system colour table and the paint canvas.
#include "platform/vcl_graphics.h"

#include <QImage>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <climits>
#include <cstring>

#include "core/qsf_base_error.h"

namespace {

// The desktop's default scheme as red, green, blue, by system colour index.
constexpr uint8_t kSystemColors[][3] = {
    {200, 200, 200},  //  0 scroll bar
    {0, 0, 0},        //  1 desktop background
    {153, 180, 209},  //  2 active caption
    {191, 205, 219},  //  3 inactive caption
    {240, 240, 240},  //  4 menu
    {255, 255, 255},  //  5 window
    {100, 100, 100},  //  6 window frame
    {0, 0, 0},        //  7 menu text
    {0, 0, 0},        //  8 window text
    {0, 0, 0},        //  9 caption text
    {180, 180, 180},  // 10 active border
    {244, 247, 252},  // 11 inactive border
    {171, 171, 171},  // 12 application work space
    {0, 120, 215},    // 13 highlight
    {255, 255, 255},  // 14 highlight text
    {240, 240, 240},  // 15 button face
    {160, 160, 160},  // 16 button shadow
    {109, 109, 109},  // 17 grey text
    {0, 0, 0},        // 18 button text
    {0, 0, 0},        // 19 inactive caption text
    {255, 255, 255},  // 20 button highlight
    {105, 105, 105},  // 21 3D dark shadow
    {227, 227, 227},  // 22 3D light
    {0, 0, 0},        // 23 tooltip text
    {255, 255, 225},  // 24 tooltip background
    {0, 0, 0},        // 25 (unused)
    {0, 102, 204},    // 26 hot-tracked item
    {185, 209, 234},  // 27 active caption gradient
    {215, 228, 242},  // 28 inactive caption gradient
    {51, 153, 255},   // 29 menu highlight
    {240, 240, 240},  // 30 menu bar
};

constexpr TColor tcolor(const uint8_t rgb[3]) {
  return rgb[0] | (rgb[1] << 8) | (rgb[2] << 16);
}

bool converts(int32_t from_bits, int32_t to_bits) {
  return (from_bits == 24 || from_bits == 32) && (to_bits == 24 || to_bits == 32);
}

// One row of `count` pixels from one layout into another (same layout: the
// bytes; 24 and 32 bits: converted; anything else: left 0).
void copy_row(const uint8_t* from, int32_t from_bits, uint8_t* to, int32_t to_bits, int32_t count) {
  if (from_bits == to_bits) {
    std::memcpy(to, from, (int64_t{count} * from_bits + 7) / 8);
  } else if (converts(from_bits, to_bits)) {
    const int32_t from_step = from_bits / 8, to_step = to_bits / 8;
    for (int32_t x = 0; x < count; ++x, from += from_step, to += to_step) {
      std::memcpy(to, from, 3);
      if (to_step == 4) to[3] = 255;
    }
  }
}

QImage::Format qt_format(TPixelFormat format) {
  switch (format) {
    case pf24bit:
      return QImage::Format_BGR888;
    case pf32bit:
    case pfDevice:
      // The colours as they stand, alpha ignored.
      return QImage::Format_RGB32;
    default:
      return QImage::Format_Invalid;
  }
}

}  // namespace

TColor ColorToRGB(TColor color) {
  if (color >= 0) return color;
  const uint32_t index = static_cast<uint32_t>(color) & 0xFF;
  if (index >= std::size(kSystemColors)) return clBlack;
  return tcolor(kSystemColors[index]);
}

int32_t pixel_format_bits(TPixelFormat format) {
  switch (format) {
    case pf1bit:
      return 1;
    case pf4bit:
      return 4;
    case pf8bit:
      return 8;
    case pf15bit:
    case pf16bit:
      return 16;
    case pf24bit:
      return 24;
    default:
      return 32;
  }
}

TBitmap::TBitmap(bool bottom_up) : mBottomUp(bottom_up) {}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == pfCustom) raise_error(errPreCondition, "{TBitmap.PixelFormat}");
  if (format != mFormat) Reshape(format, mWidth, mHeight);
}

void TBitmap::SetWidth(int32_t width) {
  if (width < 0) raise_error(errPreCondition, "{TBitmap.Width}");
  if (width != mWidth) Reshape(mFormat, width, mHeight);
}

void TBitmap::SetHeight(int32_t height) {
  if (height < 0) raise_error(errPreCondition, "{TBitmap.Height}");
  if (height != mHeight) Reshape(mFormat, mWidth, height);
}

void TBitmap::SetSize(int32_t width, int32_t height) {
  if (width < 0) raise_error(errPreCondition, "{TBitmap.Width}");
  if (height < 0) raise_error(errPreCondition, "{TBitmap.Height}");
  if (width != mWidth || height != mHeight) Reshape(mFormat, width, height);
}

void TBitmap::Reshape(TPixelFormat format, int32_t width, int32_t height) {
  const int32_t bits = pixel_format_bits(format);
  const int64_t row_bytes = (int64_t{width} * bits + 31) / 32 * 4;
  // Row addresses are computed in 32-bit signed arithmetic by the renderer.
  // Compared by division: the product of two large sides passes even 64 bits.
  if (height != 0 && row_bytes > INT32_MAX / height) raise_error(errPreCondition, "{TBitmap.Size}");
  std::vector<uint8_t> pixels(static_cast<size_t>(row_bytes * height));
  const int32_t old_bits = pixel_format_bits(mFormat);
  const int32_t rows = std::min(height, mHeight), columns = std::min(width, mWidth);
  for (int32_t y = 0; y < rows && columns > 0; ++y) {
    const int32_t to_row = mBottomUp ? height - 1 - y : y;
    copy_row(ScanLine(y), old_bits, pixels.data() + to_row * row_bytes, bits, columns);
  }
  mPixels = std::move(pixels);
  mFormat = format;
  mWidth = width;
  mHeight = height;
  mRowBytes = static_cast<int32_t>(row_bytes);
}

uint8_t* TBitmap::ScanLine(int32_t row) {
  return const_cast<uint8_t*>(static_cast<const TBitmap*>(this)->ScanLine(row));
}

const uint8_t* TBitmap::ScanLine(int32_t row) const {
  if (row < 0 || row >= mHeight) raise_error(errPreCondition, "{TBitmap.ScanLine}");
  const int32_t memory_row = mBottomUp ? mHeight - 1 - row : row;
  return mPixels.data() + static_cast<size_t>(memory_row) * mRowBytes;
}

TCanvas::TCanvas() = default;
TCanvas::~TCanvas() = default;

void TCanvas::BeginPainting(QPainter* painter) {
  mPainter = painter;
}

void TCanvas::EndPainting() {
  mPainter = nullptr;
}

QImage premultiplied_image(const TBitmap& picture) {
  if (picture.Empty() || picture.PixelFormat() != pf32bit) return QImage();
  const int32_t width = picture.Width(), height = picture.Height();
  if (!picture.BottomUp())
    return QImage(picture.ScanLine(0), width, height, picture.RowBytes(),
                  QImage::Format_ARGB32_Premultiplied);
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  for (int32_t row = 0; row < height; ++row)
    std::memcpy(image.scanLine(row), picture.ScanLine(row), static_cast<size_t>(width) * 4);
  return image;
}

void TCanvas::Draw(int32_t x, int32_t y, const TBitmap* bitmap) {
  if (mPainter == nullptr || bitmap == nullptr || bitmap->Empty()) return;
  const QImage::Format format = qt_format(bitmap->PixelFormat());
  if (format == QImage::Format_Invalid) return;
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  if (!bitmap->BottomUp()) {
    // Top-down rows are what QImage reads: shown straight from the bitmap.
    const QImage image(bitmap->ScanLine(0), width, height, bitmap->RowBytes(), format);
    mPainter->drawImage(x, y, image);
    return;
  }
  QImage image(width, height, format);
  for (int32_t row = 0; row < height; ++row)
    std::memcpy(image.scanLine(row), bitmap->ScanLine(row),
                std::min<qsizetype>(bitmap->RowBytes(), image.bytesPerLine()));
  mPainter->drawImage(x, y, image);
}

namespace {

QColor qt_color(TColor color) {
  const TColor rgb = ColorToRGB(color);
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

}  // namespace

void TCanvas::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (mPainter == nullptr || Brush.Style == bsClear || x2 <= x1 || y2 <= y1) return;
  mPainter->fillRect(x1, y1, x2 - x1, y2 - y1, qt_color(Brush.Color));
}

void TCanvas::Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (mPainter == nullptr) return;
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  FillRect(x1, y1, x2, y2);
  if (Pen.Style == psClear || x2 - x1 < 1 || y2 - y1 < 1) return;
  const int32_t width = std::max(1, Pen.Width);
  if (2 * width >= x2 - x1 || 2 * width >= y2 - y1) {
    // The outline covers the whole rectangle.
    mPainter->fillRect(x1, y1, x2 - x1, y2 - y1, qt_color(Pen.Color));
    return;
  }
  QPen pen(qt_color(Pen.Color));
  pen.setWidth(width);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  // The window system's cosmetic patterns, in pixels (Qt counts in pen widths).
  const qreal unit = width;
  switch (Pen.Style) {
    case psDash:
      pen.setDashPattern({18 / unit, 6 / unit});
      break;
    case psDot:
      pen.setDashPattern({3 / unit, 3 / unit});
      break;
    case psDashDot:
      pen.setDashPattern({9 / unit, 6 / unit, 3 / unit, 6 / unit});
      break;
    case psDashDotDot:
      pen.setDashPattern({9 / unit, 3 / unit, 3 / unit, 3 / unit, 3 / unit, 3 / unit});
      break;
    default:
      break;
  }
  mPainter->save();
  mPainter->setRenderHint(QPainter::Antialiasing, false);
  mPainter->setPen(pen);
  mPainter->setBrush(Qt::NoBrush);
  // A pen of width w centred on a rectangle inset by w/2 stays inside the
  // bounds, as the window system draws it.
  const qreal inset = width / 2.0;
  mPainter->drawRect(QRectF(x1 + inset, y1 + inset, x2 - x1 - width, y2 - y1 - width));
  mPainter->restore();
}
