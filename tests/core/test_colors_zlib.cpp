/*
 * Checks zlib_decompress against streams packed on the spot by zlib itself. One helper deflates a
 * text, the other passes the bytes on and gathers the returned flag, block and size in one record.
 * A successful call must give the exact length, and its block is handed back through mem_free; a
 * refused one must return false and leave the block null.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "core/qsf_base_object.h"
#include "core/qsf_zlib.h"

namespace {

// compressBound gives a worst-case buffer size; compress2 then overwrites size with the length
// really used, and the resize cuts the spare bytes.
std::vector<uint8_t> deflated(const std::string& text) {
  uLongf size = compressBound(text.size());
  std::vector<uint8_t> out(size);
  EXPECT_EQ(compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(), 9), Z_OK);
  out.resize(size);
  return out;
}

struct Inflated {
  bool ok;
  void* block;
  int32_t size;
};

// The out values start as address 1 and size -1, so a later null and 0 prove that the call wrote
// them. A source_size of -2 means the vector's own length, because -1 and 0 are passed as real
// arguments below.
Inflated inflate_it(const std::vector<uint8_t>& source, int32_t max_size, int32_t source_size = -2) {
  Inflated r{false, reinterpret_cast<void*>(1), -1};
  r.ok = zlib_decompress(source.data(), source_size == -2 ? static_cast<int32_t>(source.size()) : source_size,
                         r.block, r.size, max_size);
  return r;
}

TEST(ZlibDecompress, InflatesToABlockOfExactSize) {
  // Highly compressible input makes the working buffer grow many times.
  std::string text(300000, 'a');
  for (size_t i = 0; i < text.size(); i += 997) text[i] = static_cast<char>('b' + i % 20);
  std::vector<uint8_t> source = deflated(text);
  ASSERT_LT(source.size() * 50, text.size());
  Inflated r = inflate_it(source, 1 << 20);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.size, static_cast<int32_t>(text.size()));
  EXPECT_EQ(std::string(static_cast<const char*>(r.block), r.size), text);
  EXPECT_TRUE(mem_free(r.block));
}

TEST(ZlibDecompress, OutputExactlyAtTheLimitIsAccepted) {
  std::string text(5000, 'x');
  std::vector<uint8_t> source = deflated(text);
  Inflated r = inflate_it(source, 5000);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.size, 5000);
  mem_free(r.block);
}

TEST(ZlibDecompress, OutputAboveTheLimitIsRefused) {
  // A small stream that claims a lot of memory is stopped at the caller's limit.
  std::vector<uint8_t> bomb = deflated(std::string(4 << 20, '\0'));
  ASSERT_LT(bomb.size(), 8000u);
  Inflated r = inflate_it(bomb, 1 << 20);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.block, nullptr);
  EXPECT_EQ(r.size, 0);
  // One byte over the limit, the counterpart of the accepted 5000 above.
  r = inflate_it(deflated(std::string(5001, 'x')), 5000);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.block, nullptr);
}

TEST(ZlibDecompress, BadInputFails) {
  std::vector<uint8_t> good =
      deflated("The quick brown fox jumps over the lazy dog, twice: the quick brown fox.");
  // Six bytes are the four of the Adler-32 and the last two of the compressed data.
  std::vector<uint8_t> cut(good.begin(), good.end() - 6);  // the stream stops before its end
  std::vector<uint8_t> damaged = good;
  damaged[0] ^= 0x0F;  // not a zlib header
  std::vector<uint8_t> bad_check = good;
  bad_check.back() ^= 1;  // the Adler-32 at the end no longer matches
  // An empty text still packs into a valid stream, but a result of zero bytes counts as a failure.
  std::vector<uint8_t> empty_result = deflated("");
  struct Case {
    const char* what;
    std::vector<uint8_t> source;
    int32_t size;
  };
  const Case cases[] = {
      {"truncated", cut, -2},      {"damaged header", damaged, -2}, {"bad check", bad_check, -2},
      {"empty source", good, 0},   {"negative size", good, -1},     {"nothing to inflate", empty_result, -2},
      {"one byte of it", good, 1},
  };
  for (const Case& c : cases) {
    Inflated r = inflate_it(c.source, 1 << 20, c.size);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.block, nullptr) << c.what;
    EXPECT_EQ(r.size, 0) << c.what;
  }
  void* block = reinterpret_cast<void*>(1);
  int32_t size = -1;
  EXPECT_FALSE(zlib_decompress(nullptr, 10, block, size, 100));
  EXPECT_EQ(block, nullptr);
  EXPECT_FALSE(zlib_decompress(good.data(), static_cast<int32_t>(good.size()), block, size, 0));
  EXPECT_EQ(block, nullptr);
}

}  // namespace
