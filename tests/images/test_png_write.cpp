// The writer: what it writes for each bitmap format, and round trips.
#include <gtest/gtest.h>

#include <ctime>

#include "png_test_support.h"

namespace {

// An image whose common bitmap the test fills.
class TestImage : public cImage {
 public:
  // The image keeps the pointer that this returns: the tests use it only while the image lives and
  // never delete it.
  cBitmap* Make(int32_t width, int32_t height, tBitmapType type) {
    CreateCommonImageSpace(width, height, type);
    return mCommonImageSpace;
  }
};

// The products wrap modulo 2^32, so neighbouring pixels get very different values. Bits 8 to 31
// give the colour and bits 3 to 10 the alpha.
void fill_pattern(cBitmap* b, uint32_t seed) {
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) {
      const uint32_t v = (x * 7 + y * 13 + seed) * 2654435761u;
      b->SetPixel(x, y, 0xFF000000u | (v >> 8));
      // Set after the colour, because SetPixel is given an opaque value that would otherwise be
      // the last word on alpha.
      b->SetAlpha(x, y, static_cast<uint8_t>(v >> 3));
    }
}

// Saves into a growing memory flow and returns all its bytes. A failed save is reported with the
// writer's last message but does not stop the caller, which then gets whatever was written.
tBytes save(cImagePNG& writer, cImage& image) {
  auto flow = cMemoryFlow::CreateFrom(nullptr, 0);
  flow->Open();
  EXPECT_TRUE(writer.SaveFrom(flow.get(), &image)) << last_text(writer);
  tBytes bytes(static_cast<size_t>(flow->Size()));
  // Writing has moved the flow's position, so reading has to go back to the start first.
  flow->Seek(0);
  if (!bytes.empty()) flow->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

// One chunk with its payload alone; the length field and the CRC are not kept, and the CRC is not
// checked.
struct rChunkSeen {
  std::string type;
  tBytes data;
};

// Walks the chunks from behind the 8-byte signature. Each takes 12 bytes besides its data: 4 of
// length, 4 of type, 4 of CRC. An IHDR with 13 data bytes moves the position from 8 to 33. The
// length is taken as it stands, so the input must be a completely written file.
std::vector<rChunkSeen> chunks_of(const tBytes& bytes, size_t from = 8) {
  std::vector<rChunkSeen> out;
  for (size_t at = from; at + 12 <= bytes.size();) {
    const uint32_t length = png_get32(bytes.data() + at);
    out.push_back({std::string(bytes.begin() + at + 4, bytes.begin() + at + 8),
                   tBytes(bytes.begin() + at + 8, bytes.begin() + at + 8 + length)});
    at += 12 + length;
  }
  return out;
}

// A space follows each type, the last one too, so expected strings end in a space.
std::string types_of(const std::vector<rChunkSeen>& chunks) {
  std::string s;
  for (const auto& c : chunks) s += c.type + " ";
  return s;
}

}  // namespace

TEST(PngWrite, EveryOrderedFormatRoundTrips) {
  for (tBitmapType type :
       {cnBitmap24RGB, cnBitmap24BGR, cnBitmap32RGBA, cnBitmap32BGRA, cnBitmap32ARGB, cnBitmap32ABGR}) {
    // A row of 37 pixels takes 111 bytes at three bytes per pixel, no multiple of four, so mixing
    // up width and stride would show in bitmaps with padded rows.
    TestImage image;
    cBitmap* source = image.Make(37, 23, type);
    fill_pattern(source, type);
    cImagePNG writer;
    const tBytes bytes = save(writer, image);
    const auto chunks = chunks_of(bytes);
    ASSERT_GE(chunks.size(), 4u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    // Byte 9 of IHDR is the colour type, after four bytes each of width and height and one of
    // depth.
    EXPECT_EQ(chunks[0].data[9], source->HasAlpha() ? cnCM_RGBA : cnCM_RGB) << int(type);
    cImagePNG reader;
    ASSERT_TRUE(open_png(reader, bytes)) << last_text(reader);
    cBitmap* back = reader.Bitmap(0);
    EXPECT_EQ(back->HasAlpha(), source->HasAlpha());
    for (int32_t y = 0; y < 23; ++y)
      for (int32_t x = 0; x < 37; ++x) {
        // ASSERT stops at the first wrong pixel; a wrong channel order would otherwise print up to
        // 851 failures per format.
        ASSERT_EQ(back->GetPixel(x, y), source->GetPixel(x, y)) << int(type) << " at " << x << "," << y;
        ASSERT_EQ(back->GetAlpha(x, y), source->GetAlpha(x, y)) << int(type);
      }
  }
}

TEST(PngWrite, SmallRGBAImageGivesTheChunkSequence) {
  TestImage image;
  image.Make(1, 1, cnBitmap32BGRA);
  cImagePNG writer;
  const tBytes bytes = save(writer, image);
  ASSERT_EQ(tBytes(bytes.begin(), bytes.begin() + 8), tBytes(cnPNG_Signature, cnPNG_Signature + 8));
  const auto chunks = chunks_of(bytes);
  EXPECT_EQ(types_of(chunks), "IHDR tIME IDAT IEND ");
  // Width 1, height 1, depth 8, colour type 6 (RGBA), then compression, filter and interlace
  // methods, all 0.
  EXPECT_EQ(chunks[0].data, (tBytes{0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0}));
  // A successful save leaves no chunk list behind; only a failed one keeps it, as
  // ChunkListOfAFailedSaveStaysAndClones shows.
  EXPECT_EQ(writer.Chunks(), nullptr);
  EXPECT_EQ(writer.SaveBitmap(), image.Bitmap(0));
}

TEST(PngWrite, TransparentColourOf24BitBitmapsBecomesTRNS) {
  TestImage image;
  cBitmap* b = image.Make(3, 1, cnBitmap24BGR);
  b->SetPixel(1, 0, 0xFF123456u);
  b->SetTransparentColor(0xFF123456u);
  cImagePNG writer;
  const tBytes bytes = save(writer, image);
  const auto chunks = chunks_of(bytes);
  EXPECT_EQ(types_of(chunks), "IHDR tRNS tIME IDAT IEND ");
  // For RGB images tRNS holds three 16-bit samples in red, green, blue order, whatever the order
  // in the bitmap: 0x12 becomes 0, 0x12.
  EXPECT_EQ(chunks[1].data, (tBytes{0, 0x12, 0, 0x34, 0, 0x56}));
  cImagePNG reader;
  ASSERT_TRUE(open_png(reader, bytes));
  // The matching pixel comes back with alpha 0 but keeps its colour; its neighbour stays opaque.
  EXPECT_EQ(argb_at(reader, 1, 0), 0x00123456u);
  EXPECT_EQ(argb_at(reader, 0, 0), 0xFF000000u);

  TestImage rgba;
  // A PNG with an alpha channel may not have a tRNS chunk, so the transparent colour of a 32-bit
  // bitmap is not written.
  rgba.Make(1, 1, cnBitmap32BGRA)->SetTransparentColor(0xFF123456u);
  cImagePNG writer32;
  EXPECT_EQ(types_of(chunks_of(save(writer32, rgba))), "IHDR tIME IDAT IEND ");
}

TEST(PngWrite, TimeIsWrittenInUniversalTime) {
  TestImage image;
  image.Make(1, 1, cnBitmapNative);
  // tIME has whole seconds, as time() does, so the stored time must lie between the readings taken
  // before and after the save, both ends included.
  const std::time_t before = std::time(nullptr);
  cImagePNG writer;
  const auto chunks = chunks_of(save(writer, image));
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(chunks[1].type, "tIME");
  const tBytes& t = chunks[1].data;
  std::tm stored{};
  // tIME has the full year and months from 1, while tm counts years from 1900 and months from 0.
  stored.tm_year = png_get16(t.data()) - 1900;
  stored.tm_mon = t[2] - 1;
  stored.tm_mday = t[3];
  stored.tm_hour = t[4];
  stored.tm_min = t[5];
  stored.tm_sec = t[6];
  // timegm takes the fields as UTC; mktime would shift them by the local zone and hide a writer
  // that stores local time.
  const std::time_t written = timegm(&stored);
  EXPECT_GE(written, before);
  EXPECT_LE(written, after);
}

TEST(PngWrite, LargeDataIsSplitIntoFullIDATChunks) {
  TestImage image;
  // 400 rows of 1600 pixel bytes and one filter byte make 640,400 bytes before the zlib framing.
  cBitmap* b = image.Make(400, 400, cnBitmap32BGRA);
  fill_pattern(b, 5);
  cImagePNG writer;
  writer.mNoFilter = true;
  writer.mCompressionLevel = 0;  // stored: the size does not hang on how well the pattern packs
  const tBytes bytes = save(writer, image);
  std::vector<size_t> sizes;
  for (const auto& c : chunks_of(bytes))
    if (c.type == "IDAT") sizes.push_back(c.data.size());
  ASSERT_GE(sizes.size(), 3u);
  for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], cnSafeBlock) << i;
  EXPECT_LE(sizes.back(), cnSafeBlock);
  cImagePNG reader;
  ASSERT_TRUE(open_png(reader, bytes)) << last_text(reader);
  // The last pixel comes out right only if the reader joins all IDAT pieces into one stream.
  EXPECT_EQ(reader.Bitmap(0)->GetPixel(399, 399), b->GetPixel(399, 399));
}

// The filter bytes that the writer chose, row by row.
std::vector<uint8_t> filter_bytes(const tBytes& png, uint32_t row_bytes) {
  // The IDAT chunks together hold one zlib stream, so they are joined before inflating.
  tBytes stream;
  for (const auto& c : chunks_of(png))
    if (c.type == "IDAT") stream.insert(stream.end(), c.data.begin(), c.data.end());
  // uncompress does not grow its output, so the inflated rows must fit in this 1 MiB; it sets size
  // to the bytes really written.
  tBytes raw(1 << 20);
  uLongf size = static_cast<uLongf>(raw.size());
  uncompress(raw.data(), &size, stream.data(), static_cast<uLong>(stream.size()));
  std::vector<uint8_t> types;
  // Each row is its filter byte and then row_bytes of data: for 24-byte rows the filter bytes are
  // at 0, 25 and 50.
  for (size_t at = 0; at < size; at += row_bytes + 1) types.push_back(raw[at]);
  return types;
}

TEST(PngWrite, FilterChoiceFollowsRepeatsWithTiesToTheLowerType) {
  TestImage image;
  cBitmap* b = image.Make(8, 3, cnBitmap24RGB);
  // Row 0: one colour (None scores 22, Sub 21). Row 1: the same as row 0
  // (Up gives all zeros, 22, but None ties and stays). Row 2: a ramp, where
  // Sub turns the bytes into equal steps.
  for (int32_t x = 0; x < 8; ++x) {
    b->SetPixel(x, 0, 0xFF404040u);
    b->SetPixel(x, 1, 0xFF404040u);
    // The largest value is 7 * 9 = 63, so no byte of the ramp wraps.
    const auto v = static_cast<uint8_t>(x * 9);
    b->SetPixel(x, 2, color_rgb(v, static_cast<uint8_t>(v + 1), static_cast<uint8_t>(v + 2)));
  }
  cImagePNG writer;
  EXPECT_EQ(filter_bytes(save(writer, image), 24), (std::vector<uint8_t>{0, 0, 1}));
  cImagePNG plain;
  plain.mNoFilter = true;
  // With filtering off even the ramp gets type 0, so the 1 above comes from the choice between
  // filters.
  EXPECT_EQ(filter_bytes(save(plain, image), 24), (std::vector<uint8_t>{0, 0, 0}));
}

TEST(PngWrite, OmittedSignatureReadsBackWithSkipSignature) {
  TestImage image;
  fill_pattern(image.Make(5, 5, cnBitmapNative), 1);
  cImagePNG writer;
  writer.mOmitSignature = true;
  const tBytes bytes = save(writer, image);
  // Without the signature the first chunk's length is at 0 and its type at 4.
  EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 8), "IHDR");
  cImagePNG reader;
  reader.mSkipSignature = true;
  EXPECT_TRUE(open_png(reader, bytes));
}

TEST(PngWrite, ChunkListOfAFailedSaveStaysAndClones) {
  TestImage image;
  image.Make(2, 2, cnBitmapNative);
  // Signature and IHDR alone need 8 + 25 = 33 bytes, so the save breaks off within the first
  // chunk.
  auto flow = cMemoryFlow::CreateFixed(true, 20, nullptr);  // too small for the stream
  flow->Open();
  cImagePNG writer;
  EXPECT_FALSE(writer.SaveFrom(flow.get(), &image));
  EXPECT_EQ(log_codes(writer).back(), errPNGSaveChunkFailed);
  ASSERT_NE(writer.Chunks(), nullptr);
  std::unique_ptr<cImage> copy(writer.Clone(false));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(static_cast<cImagePNG*>(copy.get())->Chunks()->Count(), writer.Chunks()->Count());
}

TEST(PngWrite, RefusesMissingArgumentsAndReportsCancel) {
  auto flow = cMemoryFlow::CreateFrom(nullptr, 0);
  flow->Open();
  cImagePNG writer;
  EXPECT_FALSE(writer.SaveFrom(flow.get(), nullptr));
  EXPECT_NE(last_text(writer).find("{from=NIL}"), std::string::npos);
  TestImage closed;
  EXPECT_FALSE(writer.SaveFrom(flow.get(), &closed));
  EXPECT_NE(last_text(writer).find("{not from.IsOpened}"), std::string::npos);

  TestImage image;
  image.Make(2, 2, cnBitmapNative);
  // Calls: 0 at the start, 50 and 100 for the rows, then the final 100.
  int calls = 0;
  // The fourth call is the first to return false, so even a stop at the last report, with all rows
  // done, makes the save fail.
  cImagePNG cancelled([&](cBase*, double) { return ++calls < 4; });
  EXPECT_FALSE(cancelled.SaveFrom(flow.get(), &image));
  EXPECT_NE(last_text(cancelled).find("{cImagePNG.SaveFrom}"), std::string::npos);
}
