// Small helpers of the raster, surface and gradient tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>

#include "core/qsf_bitmaps.h"

using tTestBitmap = std::unique_ptr<cBitmap, rBitmapRelease>;

// An opened bitmap of the type whose pixel bytes are given in memory order,
// row by row (the rest stays at the background colour).
inline tTestBitmap make_raw_bitmap(uint32_t width, uint32_t height, tBitmapType type,
                                   std::initializer_list<uint8_t> bytes = {}) {
  tTestBitmap bitmap(cBitmap::New(width, height, type));
  EXPECT_NE(bitmap, nullptr);
  EXPECT_TRUE(bitmap->Create());
  const uint32_t pixel = bitmap->HasAlpha() ? 4 : 3;
  uint32_t i = 0;
  for (uint8_t byte : bytes) {
    const uint32_t x = (i / pixel) % width, y = (i / pixel) / width;
    bitmap->Data()[y * bitmap->Stride() + x * pixel + i % pixel] = byte;
    ++i;
  }
  return bitmap;
}

// Four bytes as one comparable word, first byte in the top bits.
inline uint32_t bytes4(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
