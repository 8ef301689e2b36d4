// Pixel bitmaps and multi-frame images.
//
// cBitmap is one heap block of top-down pixel rows in a pixel format of
// qsf_bitmaps_formats.h, with a background colour, a transparent colour, an
// optional palette and two change counters that caches use as keys. Several
// images may show one read-only bitmap: the holder count says how many holders
// it has besides the first, and a bitmap is only ever destroyed by Release.
//
// cImage is the base of the image codecs: frames of bitmaps placed on a common
// canvas. A codec produces one bitmap, the common image space; the frame list
// is made from it on the first Resize.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/qsf_base_array.h"
#include "core/qsf_base_checks.h"
#include "core/qsf_base_error.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_bitmaps_formats.h"
#include "core/qsf_colors.h"

extern int32_t id_cBitmap;
extern int32_t id_cImage;

// Takes the unit's class ids.
void qsf_bitmaps_start();

// Sizes from image headers are outside input: a side above this is refused, and
// so is a pixel store above the byte limit. The side limit also keeps the
// scaling's fixed-point steps within 32 bits.
constexpr int32_t cnBitmapMaxSide = 32767;
constexpr int64_t cnBitmapMaxBytes = int64_t{1} << 30;

// The flags word of Clear, ConvertTransparencyToAlpha, Clone and Resize. The
// first of the six operation bits that is set selects the transform.
enum : uint32_t {
  cnBitmapFit = 0x0001,       // bilinear; for Clone an exact copy at 0 x 0 or the own size
  cnBitmapNearest = 0x0002,   // bitmap_resize
  cnBitmapBilinear = 0x0004,  // bitmap_bilinear
  cnBitmapCrop = 0x0008,      // bitmap_crop
  cnBitmapTile = 0x0010,      // bitmap_tile
  cnBitmapBlank = 0x0020,     // a new store of the requested size, contents unset
  cnBitmapAlignTop = 0x0040,
  cnBitmapAlignBottom = 0x0100,
  cnBitmapAlignLeft = 0x0200,
  cnBitmapAlignRight = 0x0800,
  cnBitmapForceResize = 0x1000,      // cImage.Resize even at the current size
  cnBitmapKeepVersion = 0x2000,      // the operation leaves its version counter alone
  cnBitmapTransparentFill = 0x4000,  // the crop fill gets alpha 0
};

// One unpacked pixel of the float row interface, channels in 0..1.
struct rPixelRGBA {
  float red;
  float green;
  float blue;
  float alpha;
};

// Fills one float row of width pixels from a caller's source row (Import).
using bitmap_import_row = void (*)(int32_t width, const void* source_row, rPixelRGBA* row, void* context);

class cBitmap : public cException {
 public:
  // A bitmap that is not opened; width and height 0 are taken as 1. nullptr
  // when a side is above cnBitmapMaxSide.
  static cBitmap* New(uint32_t width, uint32_t height, tBitmapType type);

  bool Identify(int32_t id) const override { return id == id_cBitmap || cException::Identify(id); }

  // A new opened bitmap: an exact copy or the result of a transform (see the
  // flags); nullptr on failure.
  virtual cBitmap* Clone(int32_t width, int32_t height, uint32_t flags, int32_t x = 0, int32_t y = 0,
                         int32_t w = 0, int32_t h = 0);
  // Builds the pixel store from a caller's rows: copied as they are when
  // map_pixel is the bitmap's own format, else through map_import and PackRow.
  // The bitmap keeps its format; type is not used.
  virtual bool Import(const void* map_data, void* context, int32_t map_width, int32_t map_height,
                      const rPixelGeometry* map_pixel, bitmap_import_row map_import, tBitmapType type,
                      rPixelRGBA* buffer, int32_t buffer_size);
  // Allocates the store and fills it with the background colour (alpha too);
  // 0 keeps the current width or height. Both versions become 0.
  virtual bool Create(uint32_t width = 0, uint32_t height = 0);
  // Create for a caller that writes every pixel before anything reads one
  // (the decoders): the store is allocated, the pixels are left as they come
  // and only the padding at the end of each row is zeroed.
  bool CreateUnfilled(uint32_t width = 0, uint32_t height = 0);
  // Frees the store and the palette; the format id stays.
  virtual bool Close();
  virtual bool IsOpened() const { return mPixels != nullptr; }
  // Distinct red-green-blue triples, -1 on failure.
  virtual int32_t CountColors();
  // Replaces the palette by the distinct colours in first-occurrence order.
  virtual bool MakePalette();
  // Replaces the bitmap's pixels by the transform's result (no flag: bilinear).
  virtual bool Resize(int32_t width, int32_t height, uint32_t flags, int32_t x = 0, int32_t y = 0,
                      int32_t w = 0, int32_t h = 0);
  // Copies or blends the source rectangle (sx, sy, w, h) to (x, y). Opacity
  // -255 blends by the source's alpha, 0..254 by the constant, anything else
  // copies. Width or height 0 means the source's. Versions are not changed.
  virtual bool CopyBitmap(cBitmap* source, int32_t x, int32_t y, int32_t opacity, uint32_t sx = 0,
                          uint32_t sy = 0, uint32_t w = 0, uint32_t h = 0);
  // Writes red, green and blue; the alpha byte stays.
  virtual bool SetPixel(uint32_t x, uint32_t y, uint32_t color);
  // The pixel as an opaque 0xFFRRGGBB colour, 0 on failure.
  virtual uint32_t GetPixel(uint32_t x, uint32_t y);
  // Alpha exists only in the 32-bit formats 78..81; elsewhere SetAlpha does
  // nothing and GetAlpha answers 255.
  virtual bool SetAlpha(uint32_t x, uint32_t y, uint8_t alpha);
  virtual uint8_t GetAlpha(uint32_t x, uint32_t y);
  // The float row interface checks nothing: the caller passes an opened
  // bitmap of an ordered format and count pixels at first.
  virtual void UnpackRow(int32_t count, const void* first, rPixelRGBA* row) const;
  virtual void PackRow(int32_t count, const rPixelRGBA* row, void* first) const;

  // Only while not opened: the type's format, or with keep the current one
  // (the platform format when there is none).
  void SetPixelFormat(tBitmapType type, bool keep);

  // Sharing: Share adds a holder; Release drops one, or destroys the bitmap
  // when it has no other holder; Unshare answers a bitmap the caller may
  // change (itself when not shared, else an exact copy that replaces the
  // caller's hold on the shared one), nullptr when the copy fails.
  cBitmap* Share();
  void Release();
  cBitmap* Unshare();
  int32_t Holders() const { return mHolders; }

  // Fills or blends the rectangle (nullptr: the whole bitmap) with the colour
  // (0: the background colour). Opacity 0..254 blends, -255 writes alpha too.
  bool Clear(uint32_t color, int32_t opacity, const rRectInt* rect = nullptr, uint32_t flags = 0);
  bool Convert(tBitmapType type);
  // Pixels near the transparent colour (each channel within [t - below,
  // t + above]) get alpha 0, the others 255; 24-bit formats gain alpha first.
  bool ConvertTransparencyToAlpha(uint8_t above, uint8_t below, uint32_t flags = 0);

  uint8_t* Data() const { return mPixels; }
  int32_t Width() const { return mWidth; }
  int32_t Height() const { return mHeight; }
  int32_t Stride() const { return mStride; }
  const rPixelGeometry* PixelGeometry() const { return &mPixel; }
  const rChannelOrder* Order() const { return mOrder; }
  // Only the 32-bit formats 78..81 carry an alpha channel.
  bool HasAlpha() const { return pixel_format_has_alpha(mPixel.pixel_format); }
  // Process-unique and never reused, unlike the address: caches of converted
  // pixels know a bitmap by its serial and versions.
  uint64_t Serial() const { return mSerial; }
  int32_t PixelsVersion() const { return mPixelsVersion; }
  int32_t GeometryVersion() const { return mGeometryVersion; }
  void PixelsChanged() { ++mPixelsVersion; }
  uint32_t BackgroundColor() const { return mBackgroundColor; }
  uint32_t TransparentColor() const { return mTransparentColor; }
  void SetBackgroundColor(uint32_t color) { mBackgroundColor = color; }
  void SetTransparentColor(uint32_t color) { mTransparentColor = color; }
  cPalette* Palette() const { return mPalette; }
  // Frees the old palette and owns the new one.
  void SetPalette(cPalette* palette);

 private:
  friend class cImage;  // sets the versions of the bitmaps it resizes

  cBitmap() = default;
  // Only Release destroys a bitmap, so pixels that other holders still show
  // are never freed under them.
  ~cBitmap() override;

  void RequirePixels() const;
  void RequireCoordinates(uint32_t x, uint32_t y) const;
  void AllocateStore(int32_t width, int32_t height);
  void TakeStore(cBitmap& other);
  void FreeStore();
  void ClearPixels(uint32_t color, int32_t opacity, const rRectInt* rect, uint32_t flags);
  bool CreateStore(uint32_t width, uint32_t height, bool fill);
  void CopyPixels(const cBitmap& source, int32_t x, int32_t y, int32_t opacity, uint32_t sx, uint32_t sy,
                  uint32_t w, uint32_t h);
  void ConvertPixels(tBitmapType type);
  int32_t ScanColors(uint64_t* bits, uint8_t* palette_entries) const;
  cBitmap* NewTarget(int32_t width, int32_t height) const;
  cBitmap* ExactCopy() const;
  cBitmap* Transformed(int32_t width, int32_t height, uint32_t flags, int32_t x, int32_t y, int32_t w,
                       int32_t h) const;

  uint8_t* mPixels = nullptr;
  int32_t mSize = 0;
  int32_t mWidth = 1;
  int32_t mHeight = 1;
  int32_t mStride = 0;
  rPixelGeometry mPixel{};
  uint32_t mBackgroundColor = 0xFF000000u;
  uint32_t mTransparentColor = 0;
  int32_t mPixelsVersion = 0;
  int32_t mGeometryVersion = 0;
  cPalette* mPalette = nullptr;
  int32_t mHolders = 0;
  const rChannelOrder* mOrder = nullptr;
  uint64_t mSerial = ++sSerials;

  static inline std::atomic<uint64_t> sSerials{0};
};

// For unique_ptr holds of a bitmap: dropping the hold releases it.
struct rBitmapRelease {
  void operator()(cBitmap* bitmap) const {
    if (bitmap != nullptr) bitmap->Release();
  }
};

// Copies the bitmap's four channel offsets; false when it is not opened or has
// no order.
bool bitmap_has_order(const cBitmap* bitmap, rChannelOrder& order);

// The transforms fill every pixel of an allocated target of the same format;
// they never allocate the target. See qsf_bitmaps_scale.cpp for the exact
// integer arithmetic that tests compare pixel by pixel.
bool bitmap_resize(const cBitmap* source, cBitmap* target);
bool bitmap_bilinear(const cBitmap* source, cBitmap* target);
bool bitmap_tile(const cBitmap* source, cBitmap* target, int32_t x, int32_t y);
// vertical and horizontal: -1 top or left, 0 middle or centre, 1 bottom or right.
bool bitmap_crop(const cBitmap* source, cBitmap* target, int32_t x, int32_t y, int32_t w, int32_t h,
                 bool transparent, int32_t vertical, int32_t horizontal);

// ===========================================================================
// Multi-frame images
// ===========================================================================

// One frame of an image. The shown bitmap is not a reference of its own: it is
// either original_bitmap or modified_bitmap.
struct rImageFrame {
  cBitmap* original_bitmap;  // one hold; may be shared with other images
  cBitmap* modified_bitmap;  // owned; the original placed on the canvas and/or resized
  cBitmap* shown_bitmap;
  int32_t value1;  // the three values travel with the frame uninterpreted
  int32_t value2;
  uint8_t value3;
  uint32_t background_color;
  int32_t x;  // position of original_bitmap on the canvas
  int32_t y;
  void* extra_data;  // owned when extra_size is above 0
  int32_t extra_size;
};

class cBitmapFrame : public cArray {
 public:
  cBitmapFrame();
  ~cBitmapFrame() override;

  cArray* Clone(cArray* destination = nullptr) override;
  void FinalizeEntries(void* first, uint32_t count) override;
  bool CopyEntries(const void* source, void* destination, uint32_t count) override;
  // Frames hold bitmaps: a frame list is never read from or written to a flow.
  bool ReadEntries(void* first, uint32_t count, cFlow* flow) override { return false; }
  bool WriteEntries(const void* first, uint32_t count, cFlow* flow) override { return false; }

  rImageFrame* Frame(uint32_t position) const { return static_cast<rImageFrame*>(Get(position)); }
  // Copies of the list clone the frames' original bitmaps when set, else share them.
  bool DeepCopy() const { return mDeepCopy != 0; }
  void SetDeepCopy(bool deep) { mDeepCopy = deep ? 1 : 0; }

 private:
  bool CopyFrame(const rImageFrame& source, rImageFrame& copy) const;
  uint8_t mDeepCopy = 0;
};

class cImage : public cException {
 public:
  // The one option: a resize leaves each frame's original alone and resizes a
  // modified copy.
  static constexpr uint32_t cnKeepOriginals = 2;

  // Not opened; width and height 0 are taken as 1, background 0 as opaque black.
  cImage(uint32_t width = 0, uint32_t height = 0, uint32_t background = 0);
  static cImage* New(uint32_t width, uint32_t height, uint32_t background) {
    return new cImage(width, height, background);
  }
  ~cImage() override;

  bool Identify(int32_t id) const override { return id == id_cImage || cException::Identify(id); }

  // A copy into target (a new cImage when nullptr; a target that holds an
  // image is closed first). Deep copies clone the bitmaps, shallow ones share them.
  virtual cImage* Clone(bool deep, cImage* target = nullptr);
  // Codecs read an image here. On success the image is opened with a common
  // bitmap of the picture's size (see CreateCommonImageSpace), current frame
  // 1 and a canvas equal to the image size. The image must not be opened.
  virtual bool Open(cFlow* flow);
  // A blank image of the image's size in the platform format.
  virtual bool OpenNew();
  // Codecs write the bitmap that image->Bitmap(0) returns.
  virtual bool SaveFrom(cFlow* flow, cImage* image);
  virtual bool Close();
  virtual bool IsOpened() const { return mFrames != nullptr || mCommonImageSpace != nullptr; }
  // Resizes every frame (flags as cBitmap::Resize, plus cnBitmapForceResize).
  virtual bool Resize(int32_t width, int32_t height, uint32_t flags, int32_t x = 0, int32_t y = 0,
                      int32_t w = 0, int32_t h = 0);
  // The bitmap to show for a frame (0: the current one), which becomes the
  // current frame; nullptr on failure. The image keeps the bitmap.
  virtual cBitmap* Bitmap(int32_t index = 0);

  // The cImage copy, for codecs' Clone after they made their own target.
  cImage* Copy(bool deep, cImage* target);
  int32_t FramesCount() const;
  // Hands the current frame's bitmap to the caller (who then holds it) and
  // closes the image; nullptr when not opened.
  cBitmap* ExtractBitmap();
  bool MakeFrames();
  // Builds the frame's modified bitmap: its original placed on a canvas-sized bitmap.
  bool RebuildFrame(rImageFrame* frame);

  cBitmapFrame* Frames() const { return mFrames; }
  int32_t CurrentFrame() const { return mCurrentFrame; }
  int32_t Width() const { return mWidth; }
  int32_t Height() const { return mHeight; }
  int32_t CanvasWidth() const { return mCanvasWidth; }
  int32_t CanvasHeight() const { return mCanvasHeight; }
  uint32_t BackgroundColor() const { return mBackgroundColor; }
  uint32_t Options() const { return mOptions; }
  void SetOptions(uint32_t options) { mOptions = options; }

 protected:
  // The codecs' common step: a common bitmap of the given size and type with
  // the image's background colour, opened with Create; then current frame 1
  // and width, height and canvas of that size. Raises on failure.
  void CreateCommonImageSpace(int32_t width, int32_t height, tBitmapType type);
  // Without fill the bitmap is opened with CreateUnfilled: for a decoder that
  // writes every row, or clears the rows it could not write.
  void CreateCommonImageSpace(int32_t width, int32_t height, tBitmapType type, bool fill);
  // The checks every codec's SaveFrom makes of its arguments (279 with the
  // codec's tags); answers the bitmap to write.
  static cBitmap* SaveSource(cFlow* flow, cImage* from,
                             std::string_view order_tag = "{from.Bitmap.Order=NIL}");

  cBitmapFrame* mFrames = nullptr;
  int32_t mCurrentFrame = -1;
  int32_t mWidth = 1;
  int32_t mHeight = 1;
  cBitmap* mCommonImageSpace = nullptr;
  uint32_t mBackgroundColor = 0xFF000000u;
  int32_t mCanvasWidth = 0;
  int32_t mCanvasHeight = 0;
  uint32_t mOptions = cnKeepOriginals;

 private:
  void CloseImage();
  void CopyInto(bool deep, cImage& target) const;
  rImageFrame& FrameAt(int32_t index, const char* tag) const;
  bool NeedsPlacing(const rImageFrame& frame) const;
  void Rebuild(rImageFrame* frame);
  void MakeFrameList();
  cBitmap* ShownBitmap(int32_t index);
  void ResizeFrame(rImageFrame& frame, bool changes, int32_t width, int32_t height, uint32_t flags, int32_t x,
                   int32_t y, int32_t w, int32_t h);
};
