// Round trips of the number conversions over random values: what int_to_str
// and a shortest exact double text give, str_to_int and str_to_float read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "core/qsf_base.h"

namespace {

TEST(ReviewNumberTexts, IntegersRoundTripWithAndWithoutGroups) {
  std::mt19937_64 random(5);
  for (int i = 0; i < 20000; ++i) {
    const auto value = static_cast<int64_t>(random() >> (random() % 64));
    const int64_t signed_value = random() % 2 == 0 ? value : -value;
    SCOPED_TRACE(signed_value);
    ASSERT_EQ(str_to_int(int_to_str(signed_value), 10, 0), signed_value);
    ASSERT_EQ(str_to_int(int_to_str(signed_value, cnFmtGroup), 10, 0), signed_value);
  }
  EXPECT_EQ(str_to_int(int_to_str(INT64_MIN), 10, 0), INT64_MIN);
}

TEST(ReviewNumberTexts, DoublesRoundTripExactly) {
  std::mt19937_64 random(6);
  for (int i = 0; i < 20000; ++i) {
    double value;
    const uint64_t bits = random();
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    SCOPED_TRACE(text);
    const double back = str_to_float(text, 0, 0);
    // A subnormal may be refused as out of range; every other value reads back exactly.
    if (back == 0.0 && value != 0.0) {
      ASSERT_LT(std::fabs(value), 2.3e-308);
      continue;
    }
    ASSERT_EQ(back, value);
  }
}

}  // namespace
