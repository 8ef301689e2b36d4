/*
 * Exercises the screen calls under four conditions: no query set, a query that reports failure,
 * one that gives usable metrics, and one that reports success with unusable numbers. The free
 * functions take the place of real screens and are installed through screen_set_query. That
 * setting outlives a single test, so the fixture clears it after each one.
 */
#include <gtest/gtest.h>

#include "core/qsf_platform_ui.h"

namespace {

bool no_screen(rScreenMetrics&) {
  return false;
}

bool wide_screen(rScreenMetrics& m) {
  m = {144, 2560, 1440};
  return true;
}

// Returns true on purpose: the fallbacks must then come from checking the values themselves, not
// from the result of the query.
bool broken_screen(rScreenMetrics& m) {
  m = {0, -5, -1};
  return true;
}

// Every test leaves the process without a query, as the tests found it.
class ScreenMetrics : public testing::Test {
 protected:
  void TearDown() override { screen_set_query(nullptr); }
};

TEST_F(ScreenMetrics, FallbacksWithoutAQuery) {
  screen_set_query(nullptr);
  EXPECT_EQ(screen_dpi_y(), 96);
  EXPECT_EQ(screen_width(), 0);
  EXPECT_EQ(screen_height(), 0);
  EXPECT_EQ(screen_dc_get(), nullptr);
  screen_dc_release(nullptr);  // ignored
}

TEST_F(ScreenMetrics, FallbacksWhenTheQueryFindsNoScreen) {
  screen_set_query(&no_screen);
  EXPECT_EQ(screen_dpi_y(), 96);
  EXPECT_EQ(screen_width(), 0);
  EXPECT_EQ(screen_height(), 0);
  EXPECT_EQ(screen_dc_get(), nullptr);
}

TEST_F(ScreenMetrics, TheQueryAnswers) {
  screen_set_query(&wide_screen);
  EXPECT_EQ(screen_dpi_y(), 144);
  EXPECT_EQ(screen_width(), 2560);
  EXPECT_EQ(screen_height(), 1440);
  const rScreenMetrics* dc = screen_dc_get();
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(dc->dpi_y, 144);
  EXPECT_EQ(dc->width, 2560);
  EXPECT_EQ(dc->height, 1440);
  screen_dc_release(dc);
  // Clearing the query takes effect at once: the width drops from 2560 to 0, so an earlier answer
  // must not linger.
  screen_set_query(nullptr);
  EXPECT_EQ(screen_width(), 0);
}

TEST_F(ScreenMetrics, NonsenseFromTheScreenFallsBack) {
  screen_set_query(&broken_screen);
  EXPECT_EQ(screen_dpi_y(), 96);
  EXPECT_EQ(screen_width(), 0);
  EXPECT_EQ(screen_height(), 0);
}

TEST_F(ScreenMetrics, NativePixelFormat) {
  EXPECT_EQ(platform_pixel_format(), px24BGR);
}

}  // namespace
