// The writer's fast paths: the vector filter choice against the scalar one on
// random and patterned rows, and files written from the PngSuite and from
// random bitmaps of every ordered format, at several levels, read back
// identically by the codec and by libpng.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "png_test_support.h"
#include "tests/images/libpng_memory.h"

namespace {

// Six rows as the writer keeps them: the previous raw row, four filtered
// forms and the raw row.
struct rRows {
  explicit rRows(uint32_t length) {
    for (auto& row : bytes) row.assign(length + 1, 0xA5);  // a guard byte past the end
    for (size_t i = 0; i < 6; ++i) pointers[i] = bytes[i].data();
  }
  std::array<tBytes, 6> bytes;
  uint8_t* pointers[6];
};

enum class eRowKind { random, runs, ramp, flat };

void fill_row(tBytes& row, uint32_t length, eRowKind kind, std::mt19937& random) {
  std::uniform_int_distribution<int> byte(0, 255);
  for (uint32_t i = 0; i < length; ++i) switch (kind) {
      case eRowKind::random:
        row[i] = static_cast<uint8_t>(byte(random));
        break;
      case eRowKind::runs:
        row[i] = static_cast<uint8_t>(i / 7 % 3 == 0 ? byte(random) % 3 : 200);
        break;
      case eRowKind::ramp:
        row[i] = static_cast<uint8_t>(i * 3 + byte(random) % 2);
        break;
      case eRowKind::flat:
        row[i] = 0x40;
        break;
    }
}

TEST(PngEncodeFast, FilterChoiceMatchesTheReference) {
  // Lengths around the vector width and past the point where the byte
  // counters are summed (255 steps of 16 bytes).
  const uint32_t lengths[] = {0, 1, 2, 3, 4, 5, 15, 16, 17, 18, 31, 33, 48, 100, 257, 4083, 8200};
  const uint32_t distances[] = {1, 2, 3, 4, 6, 8};
  const eRowKind kinds[] = {eRowKind::random, eRowKind::runs, eRowKind::ramp, eRowKind::flat};
  std::mt19937 random(77);
  int chosen[5] = {};
  for (const uint32_t length : lengths)
    for (const uint32_t d : distances)
      for (const bool no_filter : {false, true}) {
        rRows reference(length), fast(length);
        // Rows of changing kinds in turn, so the previous row differs in kind.
        for (int r = 0; r < 8; ++r) {
          const eRowKind kind = kinds[(r + length) % 4];
          fill_row(reference.bytes[5], length, kind, random);
          std::copy(reference.bytes[5].begin(), reference.bytes[5].end(), fast.bytes[5].begin());
          const uint8_t expected = png_choose_filter(reference.pointers, length, d, no_filter);
          const uint8_t got = png_choose_filter_fast(fast.pointers, length, d, no_filter);
          ASSERT_EQ(got, expected) << "length " << length << " distance " << d << " row " << r;
          ++chosen[expected];
          // The rows of the chosen form and the previous row feed the file
          // and the next call; the others must match too for the scores.
          for (int k = 0; k < 5; ++k) {
            if (!no_filter || k == 0) {
              ASSERT_EQ(fast.bytes[k], reference.bytes[k]) << "row kind " << k << " length " << length;
            }
          }
        }
      }
  // The cases reach every filter type.
  for (int k = 0; k < 5; ++k) EXPECT_GT(chosen[k], 0) << k;
}

class TestImage : public cImage {
 public:
  cBitmap* Make(int32_t width, int32_t height, tBitmapType type) {
    CreateCommonImageSpace(width, height, type);
    return mCommonImageSpace;
  }
};

tBytes save(cImagePNG& writer, cImage& image) {
  auto flow = cMemoryFlow::CreateFrom(nullptr, 0);
  flow->Open();
  EXPECT_TRUE(writer.SaveFrom(flow.get(), &image)) << last_text(writer);
  tBytes bytes(static_cast<size_t>(flow->Size()));
  flow->Seek(0);
  if (!bytes.empty()) flow->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

// The written file read by both decoders gives the source's pixels.
void expect_reads_back(const tBytes& file, cBitmap* source, const std::string& what) {
  rLibpngPicture theirs;
  ASSERT_TRUE(libpng_decode_8bit(file, theirs, true, false)) << what;
  ASSERT_EQ(theirs.width, static_cast<uint32_t>(source->Width())) << what;
  ASSERT_EQ(theirs.height, static_cast<uint32_t>(source->Height())) << what;
  cImagePNG reader;
  ASSERT_TRUE(open_png(reader, file)) << what << ": " << last_text(reader);
  cBitmap* ours = reader.Bitmap(0);
  ASSERT_EQ(ours->Width(), source->Width()) << what;
  const bool alpha = source->HasAlpha();
  int mismatches = 0;
  for (int32_t y = 0; y < source->Height(); ++y)
    for (int32_t x = 0; x < source->Width(); ++x) {
      const uint32_t rgb = source->GetPixel(x, y) & 0xFFFFFFu;
      const uint8_t a = alpha ? source->GetAlpha(x, y) : 0xFF;
      const uint8_t* p = theirs.samples.data() + (static_cast<size_t>(y) * theirs.width + x) * 4;
      const uint32_t libpng_rgb = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
      const uint8_t ours_a = alpha ? ours->GetAlpha(x, y) : 0xFF;
      const bool same =
          libpng_rgb == rgb && p[3] == a && (ours->GetPixel(x, y) & 0xFFFFFFu) == rgb && ours_a == a;
      if (!same && ++mismatches <= 3) ADD_FAILURE() << what << " at " << x << "," << y;
    }
  EXPECT_EQ(mismatches, 0) << what;
}

TEST(PngEncodeFast, RandomBitmapsOfEveryFormatReadBackByBothDecoders) {
  struct rCase {
    int32_t width, height;
    int32_t level;
  };
  // Widths around the vector width for both pixel sizes; 300 x 250 RGBA
  // gives several IDAT chunks when stored.
  const rCase cases[] = {{1, 1, 1},  {1, 7, -1}, {5, 3, 0},     {6, 5, 9},    {17, 9, 1},
                         {21, 4, 6}, {64, 2, 1}, {300, 250, 0}, {300, 250, 1}};
  const tBitmapType formats[] = {cnBitmap24RGB,  cnBitmap24BGR,  cnBitmap32RGBA,
                                 cnBitmap32BGRA, cnBitmap32ARGB, cnBitmap32ABGR};
  std::mt19937 random(5);
  for (const rCase& c : cases)
    for (const tBitmapType format : formats) {
      TestImage image;
      cBitmap* b = image.Make(c.width, c.height, format);
      // Half noise, half smooth areas, so that every filter gets chosen.
      for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x) {
          const uint32_t noise = static_cast<uint32_t>(random());
          const uint32_t smooth = static_cast<uint32_t>(x * 3 + y * 5) * 0x010101u;
          b->SetPixel(x, y, 0xFF000000u | (((x + y) % 4 < 2 ? noise : smooth) & 0xFFFFFFu));
          if (b->HasAlpha()) b->SetAlpha(x, y, static_cast<uint8_t>(y % 3 == 0 ? noise >> 24 : x));
        }
      cImagePNG writer;
      writer.mCompressionLevel = c.level;
      expect_reads_back(save(writer, image), b,
                        std::to_string(c.width) + "x" + std::to_string(c.height) + " format " +
                            std::to_string(format) + " level " + std::to_string(c.level));
    }
}

TEST(PngEncodeFast, PngSuitePicturesReadBackByBothDecoders) {
  const std::filesystem::path dir = std::filesystem::path(CLOCK_TESTDATA_DIR) / "pngsuite";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no PngSuite";
  int written = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".png" || name[0] == 'x') continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const tBytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    cImagePNG source;
    ASSERT_TRUE(open_png(source, file)) << name;
    cImagePNG writer;
    expect_reads_back(save(writer, source), source.Bitmap(0), name);
    ++written;
  }
  EXPECT_GT(written, 100);
}

TEST(PngEncodeFast, LevelsOutsideZlibsRangeFailWithTheLibraryCode) {
  for (const int32_t level : {-2, 10, 1000}) {
    TestImage image;
    image.Make(4, 4, cnBitmap24RGB);
    cImagePNG writer;
    writer.mCompressionLevel = level;
    auto flow = cMemoryFlow::CreateFrom(nullptr, 0);
    flow->Open();
    EXPECT_FALSE(writer.SaveFrom(flow.get(), &image)) << level;
    const std::vector<int32_t> codes = log_codes(writer);
    EXPECT_NE(std::find(codes.begin(), codes.end(), errZLibCall), codes.end()) << level;
  }
}

}  // namespace

namespace {

// Takes the first `room` bytes written, then refuses every write.
class ShortFlow : public cFlow {
 public:
  explicit ShortFlow(int64_t room) : mRoom(room) {}
  bool IsWritable() override { return true; }
  int64_t Size() override { return mTaken; }
  int64_t Curr() override { return mTaken; }
  bool Write(const void*, int32_t count) override {
    if (mTaken + count > mRoom) return false;
    mTaken += count;
    return true;
  }

 private:
  int64_t mRoom;
  int64_t mTaken = 0;
};

TEST(PngEncodeFast, AFailedImageDataWriteIsReportedWithItsCodes) {
  TestImage image;
  cBitmap* b = image.Make(300, 250, cnBitmap32BGRA);
  for (int32_t y = 0; y < 250; ++y)
    for (int32_t x = 0; x < 300; ++x)
      b->SetPixel(x, y, 0xFF000000u | static_cast<uint32_t>(x * y * 2654435761u));
  cImagePNG writer;
  writer.mCompressionLevel = 0;
  // Room for the signature, IHDR, tIME and a part of the first IDAT.
  ShortFlow flow(8 + 25 + 19 + 1000);
  EXPECT_FALSE(writer.SaveFrom(&flow, &image));
  const std::vector<int32_t> codes = log_codes(writer);
  for (const int32_t code : {errPNGSaveIDAT, errPNGSaveRow, errPNGSaveChunkFailed})
    EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << code;
}

TEST(PngEncodeFast, ProgressRisesToAHundredAndCanStopTheSave) {
  TestImage image;
  image.Make(40, 200, cnBitmap24RGB);
  std::vector<double> seen;
  cImagePNG writer([&seen](cBase*, double percent) {
    seen.push_back(percent);
    return true;
  });
  save(writer, image);
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 100.0);
  // A stop asked for while the rows are filtered is honoured.
  cImagePNG stopped([](cBase*, double percent) { return percent < 60.0; });
  auto flow = cMemoryFlow::CreateFrom(nullptr, 0);
  flow->Open();
  EXPECT_FALSE(stopped.SaveFrom(flow.get(), &image));
  const std::vector<int32_t> codes = log_codes(stopped);
  EXPECT_NE(std::find(codes.begin(), codes.end(), errProgressBreak), codes.end());
}

}  // namespace
