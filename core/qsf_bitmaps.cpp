// cBitmap: lifetime, sharing, pixel access, copying with blending, filling,
// format conversion, transparency to alpha, colour counting and palettes, and
// the float row interface. Scaling, tiling and cropping are in
// qsf_bitmaps_scale.cpp.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/qsf_base_units.h"
#include "core/qsf_bitmaps.h"

// Holds a bitmap's pixels in one heap block and reads or changes them through the row step mStride
// and the channel offsets in mOrder. A bitmap starts with a format but no store; Create,
// CreateUnfilled or Import allocates one, the pixel operations require it, and Close frees it.
// Public operations such as Clear and Convert run inside guard with a fixed answer for failure,
// while the private workers behind them raise, so one guarded call can combine several workers.
// Conversion fills a second bitmap and swaps the stores, so holders keep the same object.
int32_t id_cBitmap = 0;
int32_t id_cImage = 0;

void qsf_bitmaps_start() {
  // Both ids are 0 until this has run, so Identify cannot tell the two classes apart before the
  // unit is started.
  class_id_new(id_cBitmap);
  class_id_new(id_cImage);
}

namespace {
// The constant exists for its initialiser, which registers the start at rank 120 without a stop;
// nothing reads it, hence maybe_unused.
[[maybe_unused]] const bool gBitmapsUnit = unit_register(120, qsf_bitmaps_start, nullptr);
}

namespace {

struct rRGBA {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t alpha;
};

rRGBA split(uint32_t color) {
  rRGBA c;
  color_split_rgba(color, c.red, c.green, c.blue, c.alpha);
  return c;
}

// Both blends of the framework: a = 255 reproduces the source, a = 0 keeps the
// old value, and the result is rounded to the nearest byte.
uint8_t blend(uint8_t old, uint8_t source, int32_t a) {
  // Adding 127 makes the truncating division round: old 0, source 200 and a = 1 give (200 + 127) /
  // 255 = 1, where 200 / 255 would give 0.
  return static_cast<uint8_t>((old * (255 - a) + source * a + 127) / 255);
}

// Leaves a pixel's alpha byte alone; callers that mean to change alpha write it themselves.
void write_rgb(uint8_t* p, const rChannelOrder& o, uint8_t red, uint8_t green, uint8_t blue) {
  p[o.red] = red;
  p[o.green] = green;
  p[o.blue] = blue;
}

uint8_t to_byte(float value) {
  double v = std::nearbyint(static_cast<double>(value) * 255.0);  // halves to even
  if (!(v > 0)) return 0;                                         // also NaN
  // The upper bound is tested before the cast, because converting a double beyond the byte range
  // is undefined. 1.2 gives 306 and ends as 255.
  return v >= 255 ? 255 : static_cast<uint8_t>(v);
}

// The 2^24-bit set of red-green-blue triples that CountColors and MakePalette
// fill, one allocation per call.
constexpr size_t kColorSetWords = (size_t{1} << 24) / 64;

// One bit for each of the 16,777,216 triples takes 262,144 words, or 2 MiB. The destructor frees
// the block even when a scan or a palette allocation raises, and copying is deleted because two
// owners would free the same block.
struct rColorSet {
  uint64_t* bits = nullptr;
  rColorSet() {
    if (!mem_alloc(bits, kColorSetWords * sizeof(uint64_t))) raise_error(errNEnoughMem, "{mem_alloc}");
    Reset();
  }
  rColorSet(const rColorSet&) = delete;
  rColorSet& operator=(const rColorSet&) = delete;
  ~rColorSet() { mem_free(bits); }
  void Reset() { std::memset(bits, 0, kColorSetWords * sizeof(uint64_t)); }
};

}  // namespace

// ---------------------------------------------------------------------------
// Lifetime and sharing
// ---------------------------------------------------------------------------

cBitmap* cBitmap::New(uint32_t width, uint32_t height, tBitmapType type) {
  // The sides are unsigned, so a negative size converted by a caller arrives as a huge number and
  // is refused here.
  if (width > static_cast<uint32_t>(cnBitmapMaxSide) || height > static_cast<uint32_t>(cnBitmapMaxSide)) {
    return nullptr;
  }
  cBitmap* bitmap = new cBitmap();
  bitmap->mWidth = width == 0 ? 1 : static_cast<int32_t>(width);
  bitmap->mHeight = height == 0 ? 1 : static_cast<int32_t>(height);
  // Settles format, channel order and stride only; mPixels stays nullptr until the bitmap is
  // opened.
  bitmap->SetPixelFormat(type, false);
  return bitmap;
}

cBitmap::~cBitmap() {
  assert(mHolders == 0 && "a shared bitmap is destroyed only by its last Release");
  FreeStore();
  delete mPalette;
}

void cBitmap::SetPixelFormat(tBitmapType type, bool keep) {
  // A new format under an existing store would give its bytes the wrong stride and channel
  // offsets, so the call is ignored while the bitmap is opened.
  if (mPixels != nullptr) return;
  tPixelFormat format = keep ? mPixel.pixel_format : bitmap_type_format(type);
  // Reached when the type given to New matched no format: the platform format is then chosen when
  // the bitmap is opened.
  if (keep && format == 0) format = platform_pixel_format();
  pixel_format_info(format, mPixel);
  // Close clears mOrder but leaves the format id, so opening the bitmap again with keep finds its
  // order here.
  mOrder = pixel_format_order(format);
  // The result is not tested here; AllocateStore repeats the calculation and raises when it fails.
  pixel_geometry_stride(&mPixel, mWidth, mHeight, mStride, mSize);
}

cBitmap* cBitmap::Share() {
  ++mHolders;
  return this;
}

void cBitmap::Release() {
  // The count leaves out the first hold. After one Share it is 1, the next Release brings it to 0,
  // and the Release after that destroys the object.
  if (mHolders > 0) {
    --mHolders;
  } else {
    delete this;
  }
}

cBitmap* cBitmap::Unshare() {
  return guard(this, static_cast<cBitmap*>(nullptr), [&] {
    if (mHolders == 0) return this;
    // The copy comes before the hold is given up, so if ExactCopy raises, the count is unchanged
    // and the caller still holds the shared bitmap.
    cBitmap* copy = ExactCopy();
    --mHolders;
    return copy;
  });
}

void cBitmap::SetPalette(cPalette* palette) {
  // Without this test, setting the palette already held would delete it and then store the
  // dangling pointer.
  if (palette == mPalette) return;
  delete mPalette;
  mPalette = palette;
}

void cBitmap::RequirePixels() const {
  // Code that runs after this check uses mPixels and mOrder without testing them again.
  if (mPixels == nullptr) raise_contract_error(errInvariant, "{not IsOpened}");
  if (mOrder == nullptr) raise_contract_error(errInvariant, "{mOrder=NIL}");
}

void cBitmap::RequireCoordinates(uint32_t x, uint32_t y) const {
  RequirePixels();
  // One unsigned comparison covers both ends: a coordinate of -1 converted by the caller becomes
  // 4294967295 and fails here.
  if (x >= static_cast<uint32_t>(mWidth)) raise_contract_error(errPreCondition, "{x>mWidth-1}");
  if (y >= static_cast<uint32_t>(mHeight)) raise_contract_error(errPreCondition, "{y>mHeight-1}");
}

// The store's size comes from image headers: sides and bytes are checked in
// 64-bit arithmetic before anything is allocated.
void cBitmap::AllocateStore(int32_t width, int32_t height) {
  if (width < 1) raise_contract_error(errPreCondition, "{width<1}");
  if (height < 1) raise_contract_error(errPreCondition, "{height<1}");
  if (width > cnBitmapMaxSide) raise_contract_error(errPreCondition, "{width>cnBitmapMaxSide}");
  if (height > cnBitmapMaxSide) raise_contract_error(errPreCondition, "{height>cnBitmapMaxSide}");
  mWidth = width;
  mHeight = height;
  // The side limits alone do not bound the store: 32767 x 32767 pixels of 4 bytes come to almost 4
  // GiB, far above the limit of 1 GiB.
  if (!pixel_geometry_stride(&mPixel, mWidth, mHeight, mStride, mSize) || mSize > cnBitmapMaxBytes) {
    raise_contract_error(errPreCondition, "{size>cnBitmapMaxBytes}");
  }
  if (!mem_alloc(mPixels, mSize)) raise_error(errNEnoughMem, "{mem_alloc}");
}

void cBitmap::FreeStore() {
  mem_free(mPixels);
}

// Takes the other bitmap's store and geometry; the other gets ours to free.
void cBitmap::TakeStore(cBitmap& other) {
  // Format, stride and order travel with the block, since its bytes cannot be read without them.
  // Serial, holders, versions, palette and the two colours stay, so to its holders this is the
  // same bitmap with other pixels.
  std::swap(mPixels, other.mPixels);
  std::swap(mSize, other.mSize);
  std::swap(mWidth, other.mWidth);
  std::swap(mHeight, other.mHeight);
  std::swap(mStride, other.mStride);
  std::swap(mPixel, other.mPixel);
  std::swap(mOrder, other.mOrder);
}

bool cBitmap::Create(uint32_t width, uint32_t height) {
  return CreateStore(width, height, true);
}

bool cBitmap::CreateUnfilled(uint32_t width, uint32_t height) {
  return CreateStore(width, height, false);
}

bool cBitmap::CreateStore(uint32_t width, uint32_t height, bool fill) {
  return guard(this, false, [&] {
    if (mPixels != nullptr) raise_contract_error(errInvariant, "{IsOpened}");
    if (width > static_cast<uint32_t>(cnBitmapMaxSide)) {
      raise_contract_error(errPreCondition, "{width>cnBitmapMaxSide}");
    }
    if (height > static_cast<uint32_t>(cnBitmapMaxSide)) {
      raise_contract_error(errPreCondition, "{height>cnBitmapMaxSide}");
    }
    int32_t w = width == 0 ? mWidth : static_cast<int32_t>(width);
    int32_t h = height == 0 ? mHeight : static_cast<int32_t>(height);
    mWidth = std::max(w, 1);
    mHeight = std::max(h, 1);
    SetPixelFormat(0, true);
    // A palette set before opening is dropped, as it was not made from the pixels about to be
    // stored.
    SetPalette(nullptr);
    AllocateStore(mWidth, mHeight);
    try {
      // Opacity -255 gives the 32-bit alpha formats the background's alpha too.
      if (fill) ClearPixels(0, -255, nullptr, 0);
    } catch (...) {
      // Frees the new store before passing the error on, so a failed fill does not leave the
      // bitmap opened.
      FreeStore();
      throw;
    }
    if (!fill) {
      // Padding is never written by a decoder; zeroed, a copy or hash of the
      // whole store stays the same from one run to the next.
      const int64_t blocks =
          (int64_t{mWidth} + mPixel.block_pixels - 1) / std::max<int64_t>(mPixel.block_pixels, 1);
      // The block count is rounded up, so a partly used last block counts as used. Five pixels in
      // one-pixel blocks of 3 bytes use 15 bytes; with a stride of 16, one byte per row is zeroed.
      const int64_t used = blocks * mPixel.block_bytes;
      if (used < mStride)
        for (int32_t y = 0; y < mHeight; ++y)
          std::memset(mPixels + int64_t{y} * mStride + used, 0, static_cast<size_t>(mStride - used));
    }
    // Has to follow the fill, because ClearPixels has just counted mPixelsVersion up.
    mPixelsVersion = 0;
    mGeometryVersion = 0;
    return true;
  });
}

bool cBitmap::Close() {
  return guard(this, false, [&] {
    if (mPixels == nullptr) raise_contract_error(errInvariant, "{not IsOpened}");
    FreeStore();
    SetPalette(nullptr);
    mOrder = nullptr;
    return true;
  });
}

bool bitmap_has_order(const cBitmap* bitmap, rChannelOrder& order) {
  if (bitmap == nullptr || !bitmap->IsOpened() || bitmap->Order() == nullptr) return false;
  order = *bitmap->Order();
  return true;
}

// ---------------------------------------------------------------------------
// Single pixels and float rows
// ---------------------------------------------------------------------------

bool cBitmap::SetPixel(uint32_t x, uint32_t y, uint32_t color) {
  return guard(this, false, [&] {
    RequireCoordinates(x, y);
    // Colour 0 stands for "no colour", so black has to be passed with a non-zero alpha, as
    // 0xFF000000.
    if (color == 0) raise_contract_error(errPreCondition, "{clr=rgb_none}");
    rRGBA c = split(color);
    write_rgb(mPixels + int64_t{y} * mStride + int64_t{x} * mPixel.block_bytes, *mOrder, c.red, c.green,
              c.blue);
    return true;
  });
}

uint32_t cBitmap::GetPixel(uint32_t x, uint32_t y) {
  return guard(this, uint32_t{0}, [&] {
    RequireCoordinates(x, y);
    const uint8_t* p = mPixels + int64_t{y} * mStride + int64_t{x} * mPixel.block_bytes;
    // The answer carries an opaque alpha, so a black pixel is still distinct from the 0 that
    // reports a failure.
    return color_rgb(p[mOrder->red], p[mOrder->green], p[mOrder->blue]);
  });
}

bool cBitmap::SetAlpha(uint32_t x, uint32_t y, uint8_t alpha) {
  return guard(this, false, [&] {
    RequireCoordinates(x, y);
    if (HasAlpha()) mPixels[int64_t{y} * mStride + int64_t{x} * mPixel.block_bytes + mOrder->alpha] = alpha;
    return true;
  });
}

uint8_t cBitmap::GetAlpha(uint32_t x, uint32_t y) {
  // Failure answers 255 too, so a bad coordinate looks like an opaque pixel to the caller.
  return guard(this, uint8_t{255}, [&] {
    RequireCoordinates(x, y);
    if (!HasAlpha()) return uint8_t{255};
    return mPixels[int64_t{y} * mStride + int64_t{x} * mPixel.block_bytes + mOrder->alpha];
  });
}

void cBitmap::UnpackRow(int32_t count, const void* first, rPixelRGBA* row) const {
  const uint8_t* p = static_cast<const uint8_t*>(first);
  const rChannelOrder& o = *mOrder;
  bool alpha = HasAlpha();
  for (int32_t i = 0; i < count; ++i, p += mPixel.block_bytes) {
    // Division by 255 pairs with the multiplication in to_byte: a byte that is unpacked and packed
    // again unchanged comes back as the same value.
    row[i].red = p[o.red] / 255.0f;
    row[i].green = p[o.green] / 255.0f;
    row[i].blue = p[o.blue] / 255.0f;
    // Formats without alpha unpack as fully opaque, so packing the row into a format with alpha
    // writes 255.
    row[i].alpha = alpha ? p[o.alpha] / 255.0f : 1.0f;
  }
}

// Values outside 0..1 (and NaN) saturate to a byte rather than wrap.
void cBitmap::PackRow(int32_t count, const rPixelRGBA* row, void* first) const {
  uint8_t* p = static_cast<uint8_t*>(first);
  const rChannelOrder& o = *mOrder;
  bool alpha = HasAlpha();
  for (int32_t i = 0; i < count; ++i, p += mPixel.block_bytes) {
    write_rgb(p, o, to_byte(row[i].red), to_byte(row[i].green), to_byte(row[i].blue));
    if (alpha) p[o.alpha] = to_byte(row[i].alpha);
  }
}

// ---------------------------------------------------------------------------
// Filling and copying
// ---------------------------------------------------------------------------

bool cBitmap::Clear(uint32_t color, int32_t opacity, const rRectInt* rect, uint32_t flags) {
  return guard(this, false, [&] {
    ClearPixels(color, opacity, rect, flags);
    return true;
  });
}

void cBitmap::ClearPixels(uint32_t color, int32_t opacity, const rRectInt* rect, uint32_t flags) {
  RequirePixels();
  int32_t top = 0, left = 0, right = mWidth, bottom = mHeight;
  if (rect != nullptr) {
    rRectInt r;
    rect->Normalize(r);
    // Clips to the bitmap. A rectangle wholly outside leaves right <= left or bottom <= top: left
    // 120 and right 150 on a width of 100 give 120 and 100. The loops then write nothing, yet the
    // version still counts up.
    top = std::max(r.top, 0);
    left = std::max(r.left, 0);
    right = std::min(r.right, mWidth);
    bottom = std::min(r.bottom, mHeight);
  }
  rRGBA c = split(color == 0 ? mBackgroundColor : color);
  const rChannelOrder& o = *mOrder;
  // Opacity 255 would blend to exactly the source colour, so it takes the plain write like the
  // values outside the range.
  bool blending = opacity >= 0 && opacity <= 254;
  bool with_alpha = opacity == -255 && HasAlpha();
  for (int32_t y = top; y < bottom; ++y) {
    uint8_t* p = mPixels + int64_t{y} * mStride + int64_t{left} * mPixel.block_bytes;
    for (int32_t x = left; x < right; ++x, p += mPixel.block_bytes) {
      if (blending) {
        write_rgb(p, o, blend(p[o.red], c.red, opacity), blend(p[o.green], c.green, opacity),
                  blend(p[o.blue], c.blue, opacity));
      } else {
        write_rgb(p, o, c.red, c.green, c.blue);
        if (with_alpha) p[o.alpha] = c.alpha;
      }
    }
  }
  if ((flags & cnBitmapKeepVersion) == 0) ++mPixelsVersion;
}

bool cBitmap::CopyBitmap(cBitmap* source, int32_t x, int32_t y, int32_t opacity, uint32_t sx, uint32_t sy,
                         uint32_t w, uint32_t h) {
  return guard(this, false, [&] {
    RequirePixels();
    if (source == nullptr) raise_contract_error(errPreCondition, "{from=NIL}");
    if (!source->IsOpened()) raise_contract_error(errPreCondition, "{not from.IsOpened}");
    // RequirePixels covers only the target; CopyPixels reads through the source's order as well,
    // so that is checked separately.
    if (source->mOrder == nullptr) raise_contract_error(errPreCondition, "{from.mOrder=NIL}");
    // A copy onto itself reads from a snapshot: rows and pixels are walked
    // forwards, so overlapping rectangles would read pixels already written.
    std::unique_ptr<cBitmap, rBitmapRelease> snapshot;
    if (source == this) snapshot.reset(ExactCopy());
    CopyPixels(snapshot != nullptr ? *snapshot : *source, x, y, opacity, sx, sy, w, h);
    return true;
  });
}

void cBitmap::CopyPixels(const cBitmap& source, int32_t x, int32_t y, int32_t opacity, uint32_t sx,
                         uint32_t sy, uint32_t w, uint32_t h) {
  // 64-bit arithmetic: the unsigned source offsets and sizes may be anything.
  int64_t cw = w == 0 ? source.mWidth : w, ch = h == 0 ? source.mHeight : h;
  int64_t cx = x, cy = y, csx = sx, csy = sy;
  // A negative target position moves the source start forward and shrinks the size by the same
  // amount: x = -10, sx = 5 and w = 40 become cx = 0, csx = 15 and cw = 30. cx is cleared last
  // because the other two steps still need it.
  if (cx < 0) csx -= cx, cw += cx, cx = 0;
  if (cy < 0) csy -= cy, ch += cy, cy = 0;
  cw = std::min({cw, mWidth - cx, source.mWidth - csx});
  ch = std::min({ch, mHeight - cy, source.mHeight - csy});
  // A start beyond either bitmap has made the size zero or negative. That is no error: nothing is
  // copied and CopyBitmap still answers true.
  if (cw <= 0 || ch <= 0) return;

  const rChannelOrder& so = *source.mOrder;
  const rChannelOrder& o = *mOrder;
  const int32_t sb = source.mPixel.block_bytes, b = mPixel.block_bytes;
  const uint8_t* srow = source.mPixels + csy * source.mStride + csx * sb;
  uint8_t* row = mPixels + cy * mStride + cx * b;
  enum { kPlain, kSourceAlpha, kConstant } mode = kPlain;
  // A source without alpha cannot blend by it, so opacity -255 then falls through to the plain
  // copy.
  if (opacity == -255 && source.HasAlpha()) {
    mode = kSourceAlpha;
  } else if (opacity >= 0 && opacity <= 254) {
    mode = kConstant;
  }
  const bool keyed = source.mTransparentColor != 0;
  // With equal formats and no transparent colour, whole row pieces are copied, alpha bytes
  // included. The target's row padding is not touched.
  if (mode == kPlain && !keyed && source.mPixel.pixel_format == mPixel.pixel_format) {
    for (int64_t j = 0; j < ch; ++j) std::memmove(row + j * mStride, srow + j * source.mStride, cw * b);
    return;
  }
  const rRGBA key = split(source.mTransparentColor);
  // In a plain copy alpha is carried over only when both sides have it; a target with alpha keeps
  // its old alpha bytes when the source has none.
  const bool both_alpha = source.HasAlpha() && HasAlpha();
  for (int64_t j = 0; j < ch; ++j) {
    const uint8_t* s = srow + j * source.mStride;
    uint8_t* d = row + j * mStride;
    for (int64_t i = 0; i < cw; ++i, s += sb, d += b) {
      uint8_t red = s[so.red], green = s[so.green], blue = s[so.blue];
      // The key is compared by red, green and blue alone, so a matching pixel is skipped whatever
      // its alpha, and the target shows through.
      if (keyed && red == key.red && green == key.green && blue == key.blue) continue;
      if (mode == kPlain) {
        write_rgb(d, o, red, green, blue);
        if (both_alpha) d[o.alpha] = s[so.alpha];
      } else {
        // Both blends change only the colour channels; the target's own alpha is never updated
        // here.
        int32_t a = mode == kSourceAlpha ? s[so.alpha] : opacity;
        write_rgb(d, o, blend(d[o.red], red, a), blend(d[o.green], green, a), blend(d[o.blue], blue, a));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Colours and palettes
// ---------------------------------------------------------------------------

// Sets the bit of every triple and counts the new ones; with palette entries,
// appends each triple at its first occurrence (row-major) as red, green, blue, 0.
int32_t cBitmap::ScanColors(uint64_t* bits, uint8_t* palette_entries) const {
  int32_t count = 0;
  const rChannelOrder& o = *mOrder;
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint8_t* p = mPixels + int64_t{y} * mStride;
    for (int32_t x = 0; x < mWidth; ++x, p += mPixel.block_bytes) {
      // The triple becomes a 24-bit number whose upper 18 bits select a word of the set and whose
      // lower 6 bits select a bit. Red 1, green 2, blue 3 give 66051, which is word 1032, bit 3.
      uint32_t key = uint32_t{p[o.red]} << 16 | uint32_t{p[o.green]} << 8 | p[o.blue];
      uint64_t bit = uint64_t{1} << (key & 63);
      if ((bits[key >> 6] & bit) != 0) continue;
      bits[key >> 6] |= bit;
      if (palette_entries != nullptr) {
        // The buffer must hold 4 bytes for each distinct colour, so its size has to come from an
        // earlier counting scan of the same pixels.
        uint8_t* e = palette_entries + int64_t{count} * 4;
        e[0] = p[o.red];
        e[1] = p[o.green];
        e[2] = p[o.blue];
        e[3] = 0;
      }
      ++count;
    }
  }
  return count;
}

int32_t cBitmap::CountColors() {
  return guard(this, int32_t{-1}, [&] {
    RequirePixels();
    rColorSet set;
    return ScanColors(set.bits, nullptr);
  });
}

bool cBitmap::MakePalette() {
  return guard(this, false, [&] {
    RequirePixels();
    rColorSet set;
    int32_t count = ScanColors(set.bits, nullptr);
    // The old palette goes before the new one is allocated, so a failure below leaves the bitmap
    // with none.
    SetPalette(nullptr);
    if (count == 0) return true;
    std::unique_ptr<cPalette> palette(new cPalette());
    void* entries = palette->Create(static_cast<uint32_t>(count));
    if (entries == nullptr) raise_error(errNEnoughMem, "{mPalette.Create}");
    // The counting scan has left the bit of each colour set; without clearing them the second scan
    // would take every pixel as already seen and write no entries.
    set.Reset();
    ScanColors(set.bits, static_cast<uint8_t*>(entries));
    // Ownership passes to the bitmap only now; until this point the unique_ptr frees the palette
    // if a step raises.
    SetPalette(palette.release());
    return true;
  });
}

// ---------------------------------------------------------------------------
// Format conversion and transparency
// ---------------------------------------------------------------------------

bool cBitmap::Convert(tBitmapType type) {
  return guard(this, false, [&] {
    ConvertPixels(type);
    return true;
  });
}

void cBitmap::ConvertPixels(tBitmapType type) {
  RequirePixels();
  if (bitmap_type_format(type) == 0) type = 1;  // outside 1..7: the platform format
  if (bitmap_type_format(type) == mPixel.pixel_format) return;
  std::unique_ptr<cBitmap, rBitmapRelease> temp(New(mWidth, mHeight, type));
  // New reports failure by nullptr and Create by false, so the error has to be raised here to
  // reach the caller's guard.
  if (temp == nullptr || !temp->Create()) raise_error(errQSFCall, "{temp.Create}");
  const rChannelOrder& so = *mOrder;
  const rChannelOrder& o = *temp->mOrder;
  const bool source_alpha = HasAlpha(), target_alpha = temp->HasAlpha();
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint8_t* s = mPixels + int64_t{y} * mStride;
    uint8_t* d = temp->mPixels + int64_t{y} * temp->mStride;
    for (int32_t x = 0; x < mWidth; ++x, s += mPixel.block_bytes, d += temp->mPixel.block_bytes) {
      write_rgb(d, o, s[so.red], s[so.green], s[so.blue]);
      // Pixels from a format without alpha become opaque instead of keeping the alpha that Create
      // filled in.
      if (target_alpha) d[o.alpha] = source_alpha ? s[so.alpha] : 255;
    }
  }
  // Swapped only after all rows are converted, so an earlier failure leaves this bitmap as it was.
  // The old store now belongs to temp and is freed when temp releases its hold.
  TakeStore(*temp);
}

bool cBitmap::ConvertTransparencyToAlpha(uint8_t above, uint8_t below, uint32_t flags) {
  return guard(this, false, [&] {
    RequirePixels();
    // Checked before the conversion, so a bitmap without a transparent colour is refused with its
    // format unchanged.
    if (mTransparentColor == 0) raise_contract_error(errInvariant, "{mTransparentColor=rgb_none}");
    // The target type keeps the channel order of the 24-bit source. 0 means no conversion is
    // tried, and a format that still has no alpha is refused below.
    tBitmapType with_alpha = mPixel.pixel_format == px24RGB ? 4 : mPixel.pixel_format == px24BGR ? 5 : 0;
    if (with_alpha != 0) {
      try {
        ConvertPixels(with_alpha);
      } catch (const std::exception&) {
        raise_error(errQSFCall, "{Self.Convert}");
      }
    }
    if (!HasAlpha()) raise_contract_error(errInvariant, "{mPixel.pixel_format}");
    const rRGBA t = split(mTransparentColor);
    // The bounds are computed as int and cannot wrap: key 250 with above = 10 and below = 5
    // accepts 245 to 260, which for a byte means 245 to 255.
    auto near = [&](uint8_t value, uint8_t key) { return value >= key - below && value <= key + above; };
    const rChannelOrder& o = *mOrder;
    for (int32_t y = 0; y < mHeight; ++y) {
      uint8_t* p = mPixels + int64_t{y} * mStride;
      for (int32_t x = 0; x < mWidth; ++x, p += mPixel.block_bytes) {
        bool transparent = near(p[o.red], t.red) && near(p[o.green], t.green) && near(p[o.blue], t.blue);
        // Replaces any alpha the pixel had, so a half-transparent pixel also ends up at 0 or 255.
        p[o.alpha] = transparent ? 0 : 255;
      }
    }
    if ((flags & cnBitmapKeepVersion) == 0) ++mPixelsVersion;
    // Transparency now lives in the alpha bytes. With the key cleared, CopyPixels no longer skips
    // pixels by colour, and a second call fails the check at the top.
    mTransparentColor = 0;
    return true;
  });
}

// ---------------------------------------------------------------------------
// Import of a caller's rows
// ---------------------------------------------------------------------------

bool cBitmap::Import(const void* map_data, void* context, int32_t map_width, int32_t map_height,
                     const rPixelGeometry* map_pixel, bitmap_import_row map_import, tBitmapType type,
                     rPixelRGBA* buffer, int32_t buffer_size) {
  return guard(this, false, [&] {
    if (mPixels != nullptr) raise_contract_error(errInvariant, "{IsOpened}");
    if (map_data == nullptr) raise_contract_error(errPreCondition, "{map_data=NIL}");
    if (map_pixel == nullptr) raise_contract_error(errPreCondition, "{map_pixel=NIL}");
    if (map_width < 1) raise_contract_error(errPreCondition, "{map_width<1}");
    if (map_height < 1) raise_contract_error(errPreCondition, "{map_height<1}");
    // The sides come first because SetPixelFormat computes the stride from them; their upper limit
    // is enforced later, in AllocateStore.
    mWidth = map_width;
    mHeight = map_height;
    SetPixelFormat(type, true);
    // Equal formats need neither the callback nor a channel order, so both are demanded only when
    // the formats differ.
    const bool same = mPixel.pixel_format == map_pixel->pixel_format;
    if (!same && map_import == nullptr) raise_contract_error(errPreCondition, "{map_import=NIL}");
    if (!same && mOrder == nullptr) raise_contract_error(errInvariant, "{mOrder=NIL}");
    int32_t source_stride = 0, source_size = 0;
    // The spacing of the caller's rows is not passed in but derived from map_pixel and the size,
    // so the rows in map_data must lie at exactly this stride.
    if (!pixel_geometry_stride(map_pixel, map_width, map_height, source_stride, source_size)) {
      raise_contract_error(errPreCondition, "{map_pixel.pixel_format}");
    }
    AllocateStore(map_width, map_height);
    try {
      const uint8_t* source = static_cast<const uint8_t*>(map_data);
      if (same) {
        // The caller's rows may be aligned tighter than ours: a row takes no
        // more than the source stride, and the padding behind it is zeroed.
        const int32_t row_bytes = std::min(mStride, source_stride);
        for (int32_t y = 0; y < mHeight; ++y) {
          uint8_t* row = mPixels + int64_t{y} * mStride;
          std::memcpy(row, source + int64_t{y} * source_stride, row_bytes);
          std::memset(row + row_bytes, 0, static_cast<size_t>(mStride - row_bytes));
        }
      } else {
        std::unique_ptr<rPixelRGBA[]> own;
        // A row takes 16 bytes per pixel, four floats, so 100 pixels need a buffer of 1600. Any
        // other size, even a larger one, makes the import allocate its own row.
        if (buffer == nullptr || int64_t{buffer_size} != int64_t{map_width} * 16) {
          // The nothrow form returns nullptr, so a shortage is reported as the framework's own
          // error.
          own.reset(new (std::nothrow) rPixelRGBA[map_width]);
          if (own == nullptr) raise_error(errNEnoughMem, "{mem_alloc}");
          buffer = own.get();
        }
        for (int32_t y = 0; y < mHeight; ++y) {
          // One float row serves all rows in turn, so the callback must set each pixel; what it
          // skips still holds values from the row before.
          map_import(map_width, source + int64_t{y} * source_stride, buffer, context);
          PackRow(map_width, buffer, mPixels + int64_t{y} * mStride);
        }
      }
    } catch (...) {
      // Covers a failed row allocation as well as an exception from the callback, so a partly
      // imported store is not kept.
      FreeStore();
      throw;
    }
    mPixelsVersion = 0;
    mGeometryVersion = 0;
    return true;
  });
}
