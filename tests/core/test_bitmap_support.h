// Small helpers shared by the bitmap, scaling and image tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/qsf_base_exception_log.h"
#include "core/qsf_bitmaps.h"

using tBitmap = std::unique_ptr<cBitmap, rBitmapRelease>;

// An opened bitmap of the type; colours given row by row fill it from the top
// left (opaque colours keep the background's alpha byte, see SetPixel).
inline tBitmap make_bitmap(uint32_t width, uint32_t height, tBitmapType type,
                           std::initializer_list<uint32_t> colors = {}, uint32_t background = 0xFF000000u) {
  tBitmap bitmap(cBitmap::New(width, height, type));
  EXPECT_NE(bitmap, nullptr);
  bitmap->SetBackgroundColor(background);
  EXPECT_TRUE(bitmap->Create());
  uint32_t i = 0;
  for (uint32_t color : colors) {
    EXPECT_TRUE(bitmap->SetPixel(i % width, i / width, color));
    ++i;
  }
  return bitmap;
}

// The tag of the newest record in an object's exception log, "" when none.
inline std::string last_error(const cException& object) {
  const cExceptionLog* log = object.ExceptionLog();
  if (log == nullptr || log->Count() == 0) return "";
  return log->Record(log->Count())->text;
}

inline int32_t last_code(const cException& object) {
  const cExceptionLog* log = object.ExceptionLog();
  if (log == nullptr || log->Count() == 0) return 0;
  return log->Record(log->Count())->code;
}

inline uint32_t log_count(const cException& object) {
  return object.ExceptionLog() == nullptr ? 0 : object.ExceptionLog()->Count();
}

// The colours of a row, 0xFFRRGGBB each.
inline std::vector<uint32_t> row_colors(cBitmap& bitmap, uint32_t y) {
  std::vector<uint32_t> colors;
  for (int32_t x = 0; x < bitmap.Width(); ++x) colors.push_back(bitmap.GetPixel(x, y));
  return colors;
}

constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;
