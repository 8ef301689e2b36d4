// The bitmap filters. They walk rows with the bitmap's stride and pixels with
// its bytes per pixel, and address channels through the format's order.
#include "images/qsf_bitmap_filters.h"

#include <algorithm>
#include <cmath>

namespace {

void report(const tProgressCallback& progress, cBitmap* bitmap, double percent, const char* tag) {
  if (progress && !progress(bitmap, percent)) raise_error(errProgressBreak, tag);
}

rChannelOrder require_order(const cBitmap* bitmap) {
  rChannelOrder order{};
  if (!bitmap_has_order(bitmap, order)) raise_contract_error(errPreCondition, "{not bitmap_has_order}");
  return order;
}

// The frame every filter but the single blur pass shares: the order check, the
// work, a last progress call at 100 and the change report unless flag 4.
template <class Work>
bool run_filter(cBitmap* bitmap, uint8_t flags, const tProgressCallback& progress, const char* tag,
                Work&& work) {
  if (bitmap == nullptr) return false;
  return guard(bitmap, false, [&] {
    const rChannelOrder order = require_order(bitmap);
    work(order);
    report(progress, bitmap, 100.0, tag);
    if ((flags & cnFilterNoChangeReport) == 0) bitmap->PixelsChanged();
    return true;
  });
}

// Applies op(pixel, order) to every pixel, row by row, with progress before
// each row.
template <class Op>
bool pixel_filter(cBitmap* bitmap, uint8_t flags, const tProgressCallback& progress, const char* tag,
                  Op&& op) {
  return run_filter(bitmap, flags, progress, tag, [&](const rChannelOrder& order) {
    const int32_t height = bitmap->Height();
    const int32_t width = bitmap->Width();
    const uint32_t step = bitmap->PixelGeometry()->block_bytes;
    for (int32_t y = 0; y < height; ++y) {
      report(progress, bitmap, 100.0 * y / height, tag);
      uint8_t* p = bitmap->Data() + static_cast<int64_t>(y) * bitmap->Stride();
      for (int32_t x = 0; x < width; ++x, p += step) op(p, order);
    }
  });
}

// Keeps one channel scaled by factor. Factors above 1 saturate at 255 rather
// than wrap, so a brighter glow stays bright.
bool keep_channel(cBitmap* bitmap, uint8_t flags, const tProgressCallback& progress, double factor,
                  uint8_t rChannelOrder::*kept, const char* tag) {
  return pixel_filter(bitmap, flags, progress, tag, [&](uint8_t* p, const rChannelOrder& order) {
    const double scaled = std::nearbyint(p[order.*kept] * factor);
    const uint8_t value = static_cast<uint8_t>(std::clamp(scaled, 0.0, 255.0));
    p[order.red] = p[order.green] = p[order.blue] = 0;
    p[order.*kept] = value;
  });
}

// A neighbour index brought back into 0..size-1. Unclamped, one before the
// start is the current index and one past the end size - current, as the
// blur has always mirrored; that can still leave the bitmap near the first
// row or column, so the result is limited to the bitmap either way.
int32_t neighbour(int32_t at, int32_t current, int32_t size, bool clamp) {
  if (!clamp) {
    if (at < 0) at = current;
    if (at >= size) at = size - current;
  }
  return std::clamp(at, 0, size - 1);
}

}  // namespace

void bf_split_blur(const rChannelOrder& order, cBitmap* bitmap, int32_t d, bool clamp,
                   const tProgressCallback& progress) {
  if (bitmap == nullptr || !bitmap->IsOpened() || bitmap->Order() == nullptr)
    raise_contract_error(errPreCondition, "{not bitmap_has_order}");
  const int32_t width = bitmap->Width();
  const int32_t height = bitmap->Height();
  const int64_t stride = bitmap->Stride();
  const uint32_t step = bitmap->PixelGeometry()->block_bytes;
  const bool alpha = bitmap->HasAlpha();
  uint8_t* data = bitmap->Data();
  auto at = [&](int32_t y, int32_t x) { return data + y * stride + static_cast<int64_t>(x) * step; };
  const uint8_t channels[4] = {order.red, order.green, order.blue, order.alpha};
  const int channel_count = alpha ? 4 : 3;
  for (int32_t y = 0; y < height; ++y) {
    report(progress, bitmap, 100.0 * (y + 1) / height, "{bf_split_blur}");
    const int32_t ya = neighbour(y + d, y, height, clamp);
    const int32_t yb = neighbour(y - d, y, height, clamp);
    for (int32_t x = 0; x < width; ++x) {
      const int32_t xa = neighbour(x + d, x, width, clamp);
      const int32_t xb = neighbour(x - d, x, width, clamp);
      const uint8_t* p1 = at(ya, xa);
      const uint8_t* p2 = at(yb, xa);
      const uint8_t* p3 = at(ya, xb);
      const uint8_t* p4 = at(yb, xb);
      uint8_t* p = at(y, x);
      for (int c = 0; c < channel_count; ++c) {
        const uint8_t o = channels[c];
        p[o] = static_cast<uint8_t>((p1[o] + p2[o] + p3[o] + p4[o]) >> 2);
      }
    }
  }
}

bool bf_gaussian_blur(cBitmap* bitmap, int32_t passes, uint8_t flags, const tProgressCallback& progress) {
  return run_filter(bitmap, flags, progress, "{bf_gaussian_blur}", [&](const rChannelOrder& order) {
    for (int32_t i = 1; i <= passes; ++i) {
      report(progress, bitmap, 100.0 * i / passes, "{bf_gaussian_blur}");
      bf_split_blur(order, bitmap, i, true, nullptr);
    }
  });
}

bool bf_keep_red(cBitmap* bitmap, uint8_t flags, const tProgressCallback& progress, double factor) {
  return keep_channel(bitmap, flags, progress, factor, &rChannelOrder::red, "{bf_keep_red}");
}

bool bf_keep_green(cBitmap* bitmap, uint8_t flags, const tProgressCallback& progress, double factor) {
  return keep_channel(bitmap, flags, progress, factor, &rChannelOrder::green, "{bf_keep_green}");
}

bool bf_keep_blue(cBitmap* bitmap, uint8_t flags, const tProgressCallback& progress, double factor) {
  return keep_channel(bitmap, flags, progress, factor, &rChannelOrder::blue, "{bf_keep_blue}");
}

bool bf_invert(cBitmap* bitmap, uint8_t flags, const tProgressCallback& progress) {
  return pixel_filter(bitmap, flags, progress, "{bf_invert}", [](uint8_t* p, const rChannelOrder& order) {
    p[order.red] = static_cast<uint8_t>(255 - p[order.red]);
    p[order.green] = static_cast<uint8_t>(255 - p[order.green]);
    p[order.blue] = static_cast<uint8_t>(255 - p[order.blue]);
  });
}

bool bf_darkness(cBitmap* bitmap, int32_t amount, uint8_t flags, const tProgressCallback& progress) {
  // 64-bit products: the amount is the caller's and may be anything.
  auto darken = [amount](uint8_t v) {
    const int64_t result = v - (int64_t{v} * amount) / 255;
    return static_cast<uint8_t>(std::clamp<int64_t>(result, 0, 255));
  };
  return pixel_filter(bitmap, flags, progress, "{bf_darkness}", [&](uint8_t* p, const rChannelOrder& order) {
    p[order.red] = darken(p[order.red]);
    p[order.green] = darken(p[order.green]);
    p[order.blue] = darken(p[order.blue]);
  });
}

bool bf_lightness(cBitmap* bitmap, int32_t amount, uint8_t flags, const tProgressCallback& progress) {
  uint8_t table[256];
  for (int64_t i = 0; i < 256; ++i) {
    const int64_t v = amount >= 0 ? i + ((255 - i) * amount) / 256 : i - (i * -int64_t{amount}) / 256;
    table[i] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
  }
  return pixel_filter(bitmap, flags, progress, "{bf_lightness}", [&](uint8_t* p, const rChannelOrder& order) {
    p[order.red] = table[p[order.red]];
    p[order.green] = table[p[order.green]];
    p[order.blue] = table[p[order.blue]];
  });
}
