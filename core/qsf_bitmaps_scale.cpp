// Scaling, tiling and cropping of bitmaps: cBitmap::Clone and cBitmap::Resize
// and the four transforms behind them. The transforms work in integer fixed
// point; their rounding is part of the contract (tests compare pixels), so the
// arithmetic below is kept exactly as it is, only carried out in 64 bits.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/qsf_bitmaps.h"

namespace {

constexpr uint32_t kOperations =
    cnBitmapFit | cnBitmapNearest | cnBitmapBilinear | cnBitmapCrop | cnBitmapTile | cnBitmapBlank;

// The first operation bit that is set, 0 for none.
uint32_t operation_of(uint32_t flags) {
  uint32_t bits = flags & kOperations;
  return bits & (~bits + 1);
}

bool is_scaling(uint32_t operation) {
  return operation == cnBitmapFit || operation == cnBitmapNearest || operation == cnBitmapBilinear;
}

int32_t vertical_of(uint32_t flags) {
  if (flags & cnBitmapAlignTop) return -1;
  return (flags & cnBitmapAlignBottom) ? 1 : 0;
}

int32_t horizontal_of(uint32_t flags) {
  if (flags & cnBitmapAlignLeft) return -1;
  return (flags & cnBitmapAlignRight) ? 1 : 0;
}

// Both bitmaps opened in one ordered format: what every transform needs.
bool compatible(const cBitmap* source, const cBitmap* target) {
  return source != nullptr && target != nullptr && source->IsOpened() && target->IsOpened() &&
         source->Order() != nullptr &&
         source->PixelGeometry()->pixel_format == target->PixelGeometry()->pixel_format;
}

const uint8_t* pixel_at(const cBitmap* bitmap, int64_t x, int64_t y) {
  return bitmap->Data() + y * bitmap->Stride() + x * bitmap->PixelGeometry()->block_bytes;
}

uint8_t* pixel_at(cBitmap* bitmap, int64_t x, int64_t y) {
  return bitmap->Data() + y * bitmap->Stride() + x * bitmap->PixelGeometry()->block_bytes;
}

// Clamps a source range to 0..size and, for a length of 0 or less, takes the
// rest of the axis.
void clamp_source(int64_t& start, int64_t& length, int64_t size) {
  start = std::clamp<int64_t>(start, 0, size);
  if (length <= 0) length = size - start;
  length = std::min(length, size - start);
}

// The offset of a run of length in a target of size for an alignment of -1, 0
// or 1; a run longer than the target is narrowed from its start instead.
int64_t place_run(int64_t& start, int64_t& length, int64_t size, int32_t align) {
  int64_t offset = align < 0 ? 0 : align == 0 ? (size - length) / 2 : size - length;
  if (offset < 0) {
    start -= offset;
    length = std::max<int64_t>(length + offset, 0);
    offset = 0;
  }
  length = std::min(length, size - offset);
  return offset;
}

void fill_pixels(uint8_t* p, const uint8_t* pixel, int64_t count, int32_t bytes) {
  for (int64_t i = 0; i < count; ++i, p += bytes) std::memcpy(p, pixel, bytes);
}

}  // namespace

bool bitmap_resize(const cBitmap* source, cBitmap* target) {
  if (!compatible(source, target)) return false;
  const int64_t w = source->Width(), h = source->Height();
  const int64_t tw = target->Width(), th = target->Height();
  const int32_t b = source->PixelGeometry()->block_bytes;
  const double sx = static_cast<double>(tw) / w, sy = static_cast<double>(th) / h;
  if (sx >= 1 && sy >= 1) {
    // Each source pixel becomes a block; later blocks overwrite earlier ones
    // where they overlap. Each target row is built once and copied down.
    const int64_t bw = static_cast<int64_t>(std::nearbyint(sx + 0.5));  // halves to even
    const int64_t bh = static_cast<int64_t>(std::nearbyint(sy + 0.5));
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[tw * b]);
    if (row == nullptr) return false;
    for (int64_t r = 0; r < h; ++r) {
      const uint8_t* s = pixel_at(source, 0, r);
      for (int64_t q = 0; q < w; ++q, s += b) {
        const int64_t first = static_cast<int64_t>(q * sx), end = std::min(first + bw, tw);
        for (int64_t c = first; c < end; ++c) std::memcpy(row.get() + c * b, s, b);
      }
      const int64_t first = static_cast<int64_t>(r * sy), end = std::min(first + bh, th);
      for (int64_t t = first; t < end; ++t) std::memcpy(pixel_at(target, 0, t), row.get(), tw * b);
    }
    return true;
  }
  // Shrinking on at least one axis: 16.16 fixed-point steps.
  const int64_t step_x = (w << 16) / tw, step_y = (h << 16) / th;
  int64_t ay = 0;
  for (int64_t j = 0; j < th; ++j, ay += step_y) {
    uint8_t* d = pixel_at(target, 0, j);
    int64_t ax = 0;
    for (int64_t i = 0; i < tw; ++i, ax += step_x, d += b)
      std::memcpy(d, pixel_at(source, ax >> 16, ay >> 16), b);
  }
  return true;
}

// 15-bit fixed point. The step divides by the target size, not by the target
// size minus one, so the last target column samples short of the last source
// column; kept so that scaled images stay as they always were.
bool bitmap_bilinear(const cBitmap* source, cBitmap* target) {
  if (!compatible(source, target)) return false;
  const int64_t w = source->Width(), h = source->Height();
  const int64_t tw = target->Width(), th = target->Height();
  const int32_t b = source->PixelGeometry()->block_bytes;
  const rChannelOrder& so = *source->Order();
  const rChannelOrder& o = *target->Order();
  const bool alpha = target->HasAlpha();
  const int64_t step_x = ((w - 1) << 15) / tw, step_y = ((h - 1) << 15) / th;
  int64_t ay = 0;
  for (int64_t j = 0; j < th; ++j, ay += step_y) {
    const int64_t y0 = ay >> 15, y1 = y0 == h - 1 ? y0 : y0 + 1, fy = ay & 0x7FFF;
    uint8_t* d = pixel_at(target, 0, j);
    int64_t ax = 0;
    for (int64_t i = 0; i < tw; ++i, ax += step_x, d += b) {
      const int64_t x0 = ax >> 15, x1 = x0 == w - 1 ? x0 : x0 + 1, fx = ax & 0x7FFF;
      const int64_t top_right = ((32768 - fy) * fx) >> 15, top_left = (32768 - fy) - top_right;
      const int64_t bottom_right = (fy * fx) >> 15, bottom_left = fy - bottom_right;
      const uint8_t* p00 = pixel_at(source, x0, y0);
      const uint8_t* p10 = pixel_at(source, x1, y0);
      const uint8_t* p01 = pixel_at(source, x0, y1);
      const uint8_t* p11 = pixel_at(source, x1, y1);
      auto mix = [&](uint8_t offset) {
        return static_cast<uint8_t>((top_left * p00[offset] + top_right * p10[offset] +
                                     bottom_left * p01[offset] + bottom_right * p11[offset]) >>
                                    15);
      };
      d[o.red] = mix(so.red);
      d[o.green] = mix(so.green);
      d[o.blue] = mix(so.blue);
      if (alpha) d[o.alpha] = mix(so.alpha);
    }
  }
  return true;
}

// Target pixel (i, j) is source pixel ((x + i) mod W, (y + j) mod H), the
// modulo taken mathematically so negative offsets wrap too.
bool bitmap_tile(const cBitmap* source, cBitmap* target, int32_t x, int32_t y) {
  if (!compatible(source, target)) return false;
  const int64_t w = source->Width(), h = source->Height();
  const int64_t tw = target->Width(), th = target->Height();
  const int32_t b = source->PixelGeometry()->block_bytes;
  auto wrap = [](int64_t value, int64_t size) { return ((value % size) + size) % size; };
  const int64_t first_column = wrap(x, w);
  for (int64_t j = 0; j < th; ++j) {
    const int64_t row = wrap(int64_t{y} + j, h);
    uint8_t* d = pixel_at(target, 0, j);
    for (int64_t i = 0, column = first_column; i < tw; column = 0) {
      const int64_t run = std::min(w - column, tw - i);
      std::memcpy(d + i * b, pixel_at(source, column, row), run * b);
      i += run;
    }
  }
  return true;
}

bool bitmap_crop(const cBitmap* source, cBitmap* target, int32_t x, int32_t y, int32_t w, int32_t h,
                 bool transparent, int32_t vertical, int32_t horizontal) {
  if (!compatible(source, target)) return false;
  const int64_t tw = target->Width(), th = target->Height();
  const int32_t b = source->PixelGeometry()->block_bytes;
  int64_t sx = x, sy = y, sw = w, sh = h;
  clamp_source(sx, sw, source->Width());
  clamp_source(sy, sh, source->Height());
  const int64_t dx = place_run(sx, sw, tw, horizontal);
  const int64_t dy = place_run(sy, sh, th, vertical);

  uint8_t fill[8] = {};
  uint8_t red, green, blue, alpha;
  color_split_rgba(source->BackgroundColor(), red, green, blue, alpha);
  const rChannelOrder& o = *target->Order();
  fill[o.red] = red;
  fill[o.green] = green;
  fill[o.blue] = blue;
  if (target->HasAlpha()) fill[o.alpha] = transparent ? 0 : alpha;

  for (int64_t j = 0; j < th; ++j) {
    uint8_t* d = pixel_at(target, 0, j);
    if (j < dy || j >= dy + sh) {
      fill_pixels(d, fill, tw, b);
      continue;
    }
    fill_pixels(d, fill, dx, b);
    std::memcpy(d + dx * b, pixel_at(source, sx, sy + (j - dy)), sw * b);
    fill_pixels(d + (dx + sw) * b, fill, tw - dx - sw, b);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Clone and Resize
// ---------------------------------------------------------------------------

// An opened bitmap of the given size in this bitmap's format.
cBitmap* cBitmap::NewTarget(int32_t width, int32_t height) const {
  std::unique_ptr<cBitmap, rBitmapRelease> target(new cBitmap());
  target->mPixel.pixel_format = mPixel.pixel_format;
  target->SetPixelFormat(0, true);
  target->AllocateStore(width, height);
  return target.release();
}

cBitmap* cBitmap::ExactCopy() const {
  std::unique_ptr<cBitmap, rBitmapRelease> copy(NewTarget(mWidth, mHeight));
  std::memcpy(copy->mPixels, mPixels, mSize);
  if (mPalette != nullptr) {
    copy->mPalette = mPalette->Clone();
    if (copy->mPalette == nullptr) raise_error(errNEnoughMem, "{mPalette.Clone}");
  }
  copy->mBackgroundColor = mBackgroundColor;
  copy->mTransparentColor = mTransparentColor;
  copy->mPixelsVersion = mPixelsVersion;
  copy->mGeometryVersion = mGeometryVersion;
  return copy.release();
}

// A new bitmap of the given size filled by the operation that the flags select
// (cnBitmapFit as bilinear); it carries no palette.
cBitmap* cBitmap::Transformed(int32_t width, int32_t height, uint32_t flags, int32_t x, int32_t y, int32_t w,
                              int32_t h) const {
  std::unique_ptr<cBitmap, rBitmapRelease> target(NewTarget(width, height));
  switch (operation_of(flags)) {
    case cnBitmapNearest:
      if (!bitmap_resize(this, target.get())) raise_error(errSubFnCall, "{bitmap_resize}");
      break;
    case cnBitmapCrop:
      if (!bitmap_crop(this, target.get(), x, y, w, h, (flags & cnBitmapTransparentFill) != 0,
                       vertical_of(flags), horizontal_of(flags))) {
        raise_error(errSubFnCall, "{bitmap_crop}");
      }
      break;
    case cnBitmapTile:
      if (!bitmap_tile(this, target.get(), x, y)) raise_error(errSubFnCall, "{bitmap_tile}");
      break;
    case cnBitmapBlank:
      // The contents are unset by contract; zeroed so no old heap bytes show.
      std::memset(target->mPixels, 0, target->mSize);
      break;
    default:
      if (!bitmap_bilinear(this, target.get())) raise_error(errSubFnCall, "{bitmap_bilinear}");
      break;
  }
  target->mBackgroundColor = mBackgroundColor;
  target->mTransparentColor = mTransparentColor;
  target->mPixelsVersion = mPixelsVersion;
  target->mGeometryVersion = mGeometryVersion;
  return target.release();
}

cBitmap* cBitmap::Clone(int32_t width, int32_t height, uint32_t flags, int32_t x, int32_t y, int32_t w,
                        int32_t h) {
  return guard(this, static_cast<cBitmap*>(nullptr), [&] {
    RequirePixels();
    const uint32_t operation = operation_of(flags);
    if (operation == 0) raise_contract_error(errPreCondition, "{wrong_resize_operation}");
    const bool own_size = (width == 0 && height == 0) || (width == mWidth && height == mHeight);
    if (is_scaling(operation) && own_size) return ExactCopy();
    if (operation == cnBitmapCrop || operation == cnBitmapTile) {
      // Any size is accepted; 0 stands for 1.
      if (width == 0) width = 1;
      if (height == 0) height = 1;
    }
    if (width < 1) raise_contract_error(errPreCondition, "{width<1}");
    if (height < 1) raise_contract_error(errPreCondition, "{height<1}");
    return Transformed(width, height, flags, x, y, w, h);
  });
}

bool cBitmap::Resize(int32_t width, int32_t height, uint32_t flags, int32_t x, int32_t y, int32_t w,
                     int32_t h) {
  return guard(this, false, [&] {
    RequirePixels();
    if (width < 1) raise_contract_error(errPreCondition, "{width<1}");
    if (height < 1) raise_contract_error(errPreCondition, "{height<1}");
    if (width == mWidth && height == mHeight) return true;
    std::unique_ptr<cBitmap, rBitmapRelease> target(Transformed(width, height, flags, x, y, w, h));
    SetPalette(nullptr);
    TakeStore(*target);
    if ((flags & cnBitmapKeepVersion) == 0) ++mGeometryVersion;
    return true;
  });
}
