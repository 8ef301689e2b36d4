/*
 * Checks the small base helpers against known answers: the CRC-32 register against zlib, and the
 * type ranges, clamping, rectangles and scrambling against literal values worked out in advance.
 * Tables of cases carry input and expected result side by side, and a loop runs them through the
 * same call. The tests share no state, so they may run in any order.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "core/qsf_base_checks.h"

TEST(Checks, Crc32AgreesWithZlib) {
  // The fixed seed gives the same bytes on each run, so a failing length can be reproduced.
  std::mt19937 random(7);
  for (int32_t length : {1, 2, 3, 15, 256, 1000, 65537}) {
    std::vector<uint8_t> data(static_cast<size_t>(length));
    for (uint8_t& b : data) b = static_cast<uint8_t>(random());
    // crc32_update returns the raw register: the caller presets it to all ones and inverts it at
    // the end, two steps zlib's crc32 does itself.
    const uint32_t ours = crc32_update(0xFFFFFFFFu, data.data(), length) ^ 0xFFFFFFFFu;
    const uLong theirs = crc32(crc32(0L, Z_NULL, 0), data.data(), static_cast<uInt>(length));
    EXPECT_EQ(ours, static_cast<uint32_t>(theirs)) << length;

    // Fed in two pieces the register carries over.
    const int32_t half = length / 2;
    // For length 1 half is 0, so this call must hand the preset back unchanged and the next one
    // does all the work.
    uint32_t reg = crc32_update(0xFFFFFFFFu, data.data(), half);
    reg = crc32_update(reg, data.data() + half, length - half);
    EXPECT_EQ(reg ^ 0xFFFFFFFFu, static_cast<uint32_t>(theirs)) << length;
  }
  // The well-known check value of "123456789".
  EXPECT_EQ(crc32_update(0xFFFFFFFFu, "123456789", 9) ^ 0xFFFFFFFFu, 0xCBF43926u);
  // Neither preset nor inverted: from 0 over one zero byte the register stays 0.
  const uint8_t zero = 0;
  EXPECT_EQ(crc32_update(0, &zero, 1), 0u);
}

TEST(Checks, Crc32LeavesTheRegisterForEmptyInput) {
  // Zero length, negative length and null data each return the register that was passed in.
  EXPECT_EQ(crc32_update(0x12345678u, "abc", 0), 0x12345678u);
  EXPECT_EQ(crc32_update(0x12345678u, "abc", -5), 0x12345678u);
  EXPECT_EQ(crc32_update(0x12345678u, nullptr, 10), 0x12345678u);
}

TEST(Checks, IntTypeCheck) {
  struct Case {
    uint8_t type;
    uint8_t mode;
    int64_t value;
    int64_t expected;
  };
  // With mode 10 a value outside the range moves to the nearest bound, with modes 0 and 3 it
  // becomes 0: type 4 turns 300 into 255 or 0. Values in range pass through, as do those of types
  // 0, 9 to 12 and 200 in these rows.
  const Case cases[] = {
      {4, 10, 300, 255},
      {4, 0, 300, 0},
      {4, 10, -1, 0},
      {4, 0, 255, 255},
      {6, 10, -5, 0},
      {6, 10, 70000, 65535},
      {6, 3, 70000, 0},
      {3, 10, -200, -128},
      {3, 10, 200, 127},
      {3, 0, -128, -128},
      {5, 10, -40000, -32768},
      {5, 10, 40000, 32767},
      {1, 10, 3000000000, 2147483647},
      {7, 10, -3000000000, INT32_MIN},
      {1, 0, -3000000000, 0},
      {2, 10, 5000000000, 4294967295},
      {8, 10, -1, 0},
      {8, 0, 4294967295, 4294967295},
      {9, 0, INT64_MIN, INT64_MIN},
      {10, 10, INT64_MAX, INT64_MAX},
      {12, 0, INT64_MAX, INT64_MAX},  // the float ranges are not checked here
      {11, 0, -3000000000, -3000000000},
      {0, 0, 12345678901, 12345678901},
      {200, 10, -1, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(int_type_check(c.type, c.mode, c.value), c.expected)
        << "type " << int(c.type) << " mode " << int(c.mode) << " value " << c.value;

  EXPECT_EQ(int_type_max(11), 2147483647.0);
  EXPECT_EQ(int_type_min(11), -2147483648.0);
  // 2 to the power 63 is exact as a double but one more than INT64_MAX, so this bound does not fit
  // back into an int64_t.
  EXPECT_EQ(int_type_max(12), 9223372036854775808.0);
  EXPECT_EQ(int_type_min(12), -9223372036854775808.0);
  EXPECT_EQ(int_type_max(1), 0.0);
  EXPECT_EQ(int_type_min(4), 0.0);
}

TEST(Checks, ClampTestsTheHighBoundFirst) {
  EXPECT_EQ(clamp_int(5, 0, 3), 3);
  EXPECT_EQ(clamp_int(-1, 0, 3), 0);
  EXPECT_EQ(clamp_int(2, 0, 3), 2);
  EXPECT_EQ(clamp_int(5, 10, 3), 3);  // low > high: above high gives high
  // 1 is not above 3, so the low test decides and gives 10.
  EXPECT_EQ(clamp_int(1, 10, 3), 10);
}

TEST(Checks, RectIntInitAndNormalize) {
  rRectInt r{};
  r.Init(9, 5, 1, 2);  // left, top, right, bottom
  EXPECT_EQ(r.top, 5);
  EXPECT_EQ(r.left, 9);
  EXPECT_EQ(r.right, 1);
  EXPECT_EQ(r.bottom, 2);

  // r is reversed on both axes (left 9, right 1, top 5, bottom 2); the ordered copy goes to n.
  rRectInt n{};
  r.Normalize(n);
  EXPECT_EQ(n.top, 2);
  EXPECT_EQ(n.left, 1);
  EXPECT_EQ(n.right, 9);
  EXPECT_EQ(n.bottom, 5);

  // Source and target are one object here, so a side must be read before its partner overwrites
  // it.
  r.Normalize(r);  // in place
  EXPECT_EQ(r.top, 2);
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.right, 9);
  EXPECT_EQ(r.bottom, 5);
}

TEST(Checks, RectDoubleIntersect) {
  rRectDouble a{};
  a.Init();
  EXPECT_EQ(a.top, 0.0);
  EXPECT_EQ(a.bottom, 0.0);
  EXPECT_FALSE(a.IsValid());

  struct Case {
    rRectDouble a, b;  // top, left, right, bottom
    bool valid;
    rRectDouble result;
  };
  // Intersect keeps the larger top and left and the smaller right and bottom. The third row ends
  // with left 10 and right 10, a width of 0, which does not count as valid.
  const Case cases[] = {
      {{0, 0, 10, 10}, {5, 5, 20, 20}, true, {5, 5, 10, 10}},
      {{0, 0, 10, 10}, {2, 3, 4, 5}, true, {2, 3, 4, 5}},
      {{0, 0, 10, 10}, {0, 10, 20, 10}, false, {0, 10, 10, 10}},    // touching along the edge x = 10
      {{0, 0, 10, 10}, {20, 20, 30, 30}, false, {20, 20, 10, 10}},  // changed also when empty
  };
  for (const Case& c : cases) {
    // Intersect overwrites its own rectangle, so it works on a copy of the case.
    rRectDouble r = c.a;
    EXPECT_EQ(r.Intersect(c.b), c.valid);
    EXPECT_EQ(r.top, c.result.top);
    EXPECT_EQ(r.left, c.result.left);
    EXPECT_EQ(r.right, c.result.right);
    EXPECT_EQ(r.bottom, c.result.bottom);
  }
}

TEST(Checks, Scramble) {
  EXPECT_EQ(str_scramble("plain text", ""), "plain text");
  // The explicit length keeps the zero byte and what follows it; a plain literal would stop after
  // 6 characters.
  const std::string text("secret\0bytes", 12);
  const std::string once = str_scramble(text, "key");
  EXPECT_NE(once, text);
  EXPECT_EQ(once.size(), text.size());
  EXPECT_EQ(once[0], static_cast<char>('s' ^ 'k'));
  EXPECT_EQ(once[3], static_cast<char>('r' ^ 'k'));  // the key repeats
  EXPECT_EQ(once[6], static_cast<char>('\0' ^ 'k'));
  // XOR with the same key a second time restores the text.
  EXPECT_EQ(str_scramble(once, "key"), text);

  uint8_t buffer[5] = {1, 2, 3, 4, 5};
  mem_scramble(buffer, 5, "\x01\x02");
  // The two key bytes alternate: 1^1=0, 2^2=0, 3^1=2, 4^2=6, 5^1=4.
  const uint8_t expected[5] = {0, 0, 2, 6, 4};
  EXPECT_EQ(0, memcmp(buffer, expected, 5));
  mem_scramble(buffer, 0, "zz");
  EXPECT_EQ(0, memcmp(buffer, expected, 5));
}
