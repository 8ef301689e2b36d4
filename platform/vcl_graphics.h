// Bitmaps, colours and the paint canvas of our stand-in for the VCL's
// graphics unit. The header is free of Qt, so any layer may hold bitmaps; the
// canvas paints through Qt in the implementation.
//
// Pixels: rows are aligned to 4 bytes as in a device-independent bitmap;
// 24-bit pixels are B, G, R and 32-bit pixels B, G, R, A with the colours
// premultiplied by alpha, byte for byte the layout of
// QImage::Format_ARGB32_Premultiplied, so Qt can show them without a copy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QImage;
class QPainter;

// The root of the stand-in's classes, so events can name their sender.
class TObject {
 public:
  virtual ~TObject() = default;
};

// 0x00BBGGRR for a plain colour; with the top byte 0x80 the low byte names a
// system colour (resolved by ColorToRGB).
using TColor = int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;

constexpr TColor system_color(int32_t index) {
  return static_cast<TColor>(0x80000000u | static_cast<uint32_t>(index));
}
constexpr TColor clScrollBar = system_color(0);
constexpr TColor clBackground = system_color(1);
constexpr TColor clActiveCaption = system_color(2);
constexpr TColor clInactiveCaption = system_color(3);
constexpr TColor clMenu = system_color(4);
constexpr TColor clWindow = system_color(5);
constexpr TColor clWindowFrame = system_color(6);
constexpr TColor clMenuText = system_color(7);
constexpr TColor clWindowText = system_color(8);
constexpr TColor clCaptionText = system_color(9);
constexpr TColor clActiveBorder = system_color(10);
constexpr TColor clInactiveBorder = system_color(11);
constexpr TColor clAppWorkSpace = system_color(12);
constexpr TColor clHighlight = system_color(13);
constexpr TColor clHighlightText = system_color(14);
constexpr TColor clBtnFace = system_color(15);
constexpr TColor clBtnShadow = system_color(16);
constexpr TColor clGrayText = system_color(17);
constexpr TColor clBtnText = system_color(18);
constexpr TColor clInactiveCaptionText = system_color(19);
constexpr TColor clBtnHighlight = system_color(20);
constexpr TColor cl3DDkShadow = system_color(21);
constexpr TColor cl3DLight = system_color(22);
constexpr TColor clInfoText = system_color(23);
constexpr TColor clInfoBk = system_color(24);
constexpr TColor clHotLight = system_color(26);
constexpr TColor clGradientActiveCaption = system_color(27);
constexpr TColor clGradientInactiveCaption = system_color(28);
constexpr TColor clMenuHighlight = system_color(29);
constexpr TColor clMenuBar = system_color(30);

// A plain colour as it stands; a system colour from a fixed table of the
// desktop's default scheme (the same on every machine, so pictures made from
// system colours do not depend on the desktop's theme). Unknown system
// indices give black.
TColor ColorToRGB(TColor color);

enum TPixelFormat : uint8_t {
  pfDevice,  // stored as 32-bit pixels, but not reported as pf32bit
  pf1bit,
  pf4bit,
  pf8bit,
  pf15bit,
  pf16bit,
  pf24bit,
  pf32bit,
  pfCustom,  // cannot be set
};

// A picture in memory that the bitmap owns. Rows are top-down in memory unless
// the bitmap is made bottom-up (as a Windows DIB is); ScanLine hides the
// difference, and ScanLine(1) - ScanLine(0) gives the signed row step.
//
// Changing the format or the size keeps the pixels that still fit: between
// pf24bit and pf32bit they are converted (a new alpha is 255); between other
// formats, which have no palette here, and in new areas the bytes are 0.
class TBitmap : public TObject {
 public:
  explicit TBitmap(bool bottom_up = false);

  TPixelFormat PixelFormat() const { return mFormat; }
  // Raises exError 279 "{TBitmap.PixelFormat}" for pfCustom.
  void SetPixelFormat(TPixelFormat format);
  int32_t Width() const { return mWidth; }
  int32_t Height() const { return mHeight; }
  // Raise exError 279 for a negative size or a picture whose rows or bytes do
  // not fit the address arithmetic ("{TBitmap.Width}", "{TBitmap.Height}",
  // "{TBitmap.Size}"); std::bad_alloc when the memory cannot be had. The old
  // picture stays in every failure.
  void SetWidth(int32_t width);
  void SetHeight(int32_t height);
  void SetSize(int32_t width, int32_t height);
  // True while either dimension is 0.
  bool Empty() const { return mWidth == 0 || mHeight == 0; }
  bool BottomUp() const { return mBottomUp; }

  // The first byte of image row `row` (0 is the top row). Raises exError 279
  // "{TBitmap.ScanLine}" for a row outside 0 .. Height - 1.
  uint8_t* ScanLine(int32_t row);
  const uint8_t* ScanLine(int32_t row) const;
  // Bytes per row in memory (always positive).
  int32_t RowBytes() const { return mRowBytes; }

 private:
  void Reshape(TPixelFormat format, int32_t width, int32_t height);

  std::vector<uint8_t> mPixels;
  TPixelFormat mFormat = pfDevice;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  int32_t mRowBytes = 0;
  bool mBottomUp;
};

// Bits per pixel of a format as stored.
int32_t pixel_format_bits(TPixelFormat format);

// The platform's view of a 32-bit bitmap as a premultiplied Qt image: the
// bitmap's own pixels for a top-down one (valid while the bitmap is unchanged),
// a copy for a bottom-up one; a null image for an empty bitmap or another
// format.
QImage premultiplied_image(const TBitmap& picture);

enum TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };
enum TBrushStyle : uint8_t { bsSolid, bsClear };

struct TPen {
  TColor Color = clBlack;
  TPenStyle Style = psSolid;
  int32_t Width = 1;
};

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
};

// The canvas a windowed control paints on. It draws only while the control
// paints (inside Paint and the erase message); at other times its operations
// do nothing, as the window system would clip them away.
class TCanvas : public TObject {
 public:
  TCanvas();
  ~TCanvas() override;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TPen Pen;
  TBrush Brush;

  // Copies the bitmap with its top-left corner at (x, y). A 32-bit bitmap's
  // alpha is ignored (an ordinary window has none); formats other than pf24bit,
  // pf32bit and pfDevice, and empty bitmaps, draw nothing.
  void Draw(int32_t x, int32_t y, const TBitmap* bitmap);
  // The rectangle from (x1, y1) to (x2, y2), right and bottom edges excluded:
  // filled with the brush, outlined with the pen inside those bounds (dashes of
  // 18 pixels with gaps of 6 for psDash).
  void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

  // The paint target, set by the control while it paints.
  void BeginPainting(QPainter* painter);
  void EndPainting();
  bool Painting() const { return mPainter != nullptr; }

 private:
  QPainter* mPainter = nullptr;
};
