// Containers packed from manifests read back equal to their inputs; the packer
// refuses what the reader or the loader would refuse; pictures are found by
// their number.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/qsf_base_flow.h"
#include "core/qsf_base_object.h"
#include "core/qsf_bitmaps.h"
#include "core/qsf_platform_file.h"
#include "core/qsf_zlib.h"
#include "images/qsf_png.h"
#include "skins/com_xfile.h"
#include "tests/skins/test_xfile_support.h"
#include "tools/qmpack/qm_pack.h"

namespace {

const std::string kData = CLOCK_SKINS_TESTDATA;
const std::string kSample = kData + "/sample";

tBytes load(const std::string& path) {
  tBytes bytes;
  std::string error;
  EXPECT_TRUE(qm_load_file(path, bytes, error)) << error;
  return bytes;
}

// Paths in the manifest text are taken relative to the sample directory, hence the "../lint/"
// names below. Packing runs only when the manifest reads, so error holds the message of whichever
// step refused.
bool pack_text(std::string_view manifest_text, tBytes& container, std::string& error) {
  rQmManifest manifest;
  return qm_read_manifest(manifest_text, kSample, manifest, error) && qm_pack(manifest, container, error);
}

// The picture as the codec decodes the file itself.
cBitmap* decode_png(const tBytes& png) {
  // The caller gets a hold on the returned bitmap and has to Release it.
  auto flow = flow_over(png);
  cImagePNG image;
  EXPECT_TRUE(image.Open(flow.get()));
  return image.ExtractBitmap();
}

// The ASSERT macros leave only this helper, not the test that called it. They stop at the first
// differing pixel, so one bad picture gives one message and not one for each pixel.
void expect_same_pixels(cBitmap* actual, cBitmap* expected) {
  ASSERT_NE(actual, nullptr);
  ASSERT_NE(expected, nullptr);
  ASSERT_EQ(actual->Width(), expected->Width());
  ASSERT_EQ(actual->Height(), expected->Height());
  for (int32_t y = 0; y < actual->Height(); ++y)
    for (int32_t x = 0; x < actual->Width(); ++x)
      ASSERT_EQ(actual->GetPixel(x, y), expected->GetPixel(x, y)) << x << "," << y;
}

std::string inflated(const void* data, uint32_t size) {
  void* output = nullptr;
  int32_t output_size = 0;
  // The last argument bounds the output at 1 MiB. The buffer belongs to this function, which
  // copies the text out and then frees it with mem_free.
  EXPECT_TRUE(zlib_decompress(data, static_cast<int32_t>(size), output, output_size, 1 << 20));
  std::string text(static_cast<const char*>(output), static_cast<size_t>(output_size));
  mem_free(output);
  return text;
}

tBytes packed_sample() {
  tBytes manifest_text = load(kSample + "/sample.qmm");
  tBytes container;
  std::string error;
  EXPECT_TRUE(
      pack_text(std::string_view(reinterpret_cast<const char*>(manifest_text.data()), manifest_text.size()),
                container, error))
      << error;
  return container;
}

TEST(XFilePack, PackedSampleReadsBackEqualToItsInputs) {
  rOpenedContainer c(packed_sample());
  ASSERT_TRUE(c.Open());

  tBytes document = load(kSample + "/skin.rf");
  cMemoryFlow* flow = c.file->GetDocument(false);
  ASSERT_NE(flow, nullptr);
  // The size is compared first, so that the buffer made from the input's length matches what the
  // flow holds.
  ASSERT_EQ(flow->Size(), static_cast<int64_t>(document.size()));
  tBytes text(document.size());
  ASSERT_TRUE(flow->Read(text.data(), static_cast<int32_t>(text.size())));
  EXPECT_EQ(text, document);
  // A document has no number of its own, so it is looked up with 0. The 1 shows that the packer
  // deflated it.
  EXPECT_EQ(c.file->Entries().Find(xkDocument, 0)->compression, 1);

  ASSERT_EQ(c.file->ImageCount(), 2u);
  const char* pictures[] = {"face.png", "hand.png"};
  for (uint32_t number = 1; number <= 2; ++number) {
    cBitmap* expected = decode_png(load(kSample + "/" + pictures[number - 1]));
    cBitmap* bitmap = c.file->GetImage(number, false);
    expect_same_pixels(bitmap, expected);
    const rXEntry* entry = c.file->Entries().Find(xkImage, number);
    // The reader does not compare the header's size with the picture, so these two lines test the
    // packer: it must have written the decoded size into the header.
    EXPECT_EQ(entry->image.width, static_cast<uint32_t>(expected->Width()));
    EXPECT_EQ(entry->image.height, static_cast<uint32_t>(expected->Height()));
    // Only the picture decoded here is released; the one fetched with false belongs to the reader.
    expected->Release();
  }

  ASSERT_EQ(c.file->DataCount(), 2u);
  void* buffer = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(c.file->GetData(10, false, buffer, size));
  tBytes svg = load(kSample + "/glyph.svg");
  // Item 10 was packed deflated and the reader hands it out that way, so the text must be inflated
  // before comparing. Item 20 below is stored and compares byte for byte.
  EXPECT_EQ(inflated(buffer, size), std::string(svg.begin(), svg.end()));
  ASSERT_TRUE(c.file->GetData(20, false, buffer, size));
  tBytes wav = load(kSample + "/ring.wav");
  ASSERT_EQ(size, wav.size());
  EXPECT_EQ(std::memcmp(buffer, wav.data(), size), 0);
}

TEST(XFilePack, PackedSampleSurvivesAFileRoundTrip) {
  tBytes container = packed_sample();
  std::string path = ::testing::TempDir() + "xfile_sample.qm";
  std::string error;
  ASSERT_TRUE(qm_save_file(path, container, error)) << error;
  EXPECT_EQ(load(path), container);
  cFileFlow flow(file_name_from_native(path), 1);
  ASSERT_TRUE(flow.Open());
  cXFile file;
  ASSERT_TRUE(file.Open(&flow, cnSkinSignature));
  // Entries count from 1, so the loop includes Count(). Checking each chunk covers the ones that
  // nothing in this test fetches.
  for (uint32_t i = 1; i <= file.Entries().Count(); ++i) EXPECT_TRUE(file.CheckChunk(i)) << i;
  EXPECT_NE(file.GetImage(2, false), nullptr);
}

TEST(XFilePack, RefusesWhatTheReaderOrLoaderWouldRefuse) {
  struct rCase {
    const char* manifest;
    const char* error;  // the start of the packer's message
  } cases[] = {
      {"image 1 face.png", "the manifest names no document"},
      {"document skin.rf\ndocument skin.rf", "line 2: a second document"},
      {"document skin.rf\nthumbnail 1 face.png", "line 2: unknown item \"thumbnail\""},
      {"document skin.rf\nimage face.png", "line 2: image without a number"},
      {"document skin.rf\nimage 1", "line 2: image without a path"},
      {"document skin.rf\n\n# note\ndata 4 gzip ring.wav", "line 4: data storage is zlib or stored"},
      {"document skin.rf\ndata -4 stored ring.wav", "line 2: data without an id"},
      {"document skin.rf\nimage 1 face.png\nimage 3 hand.png",
       "image numbers run from 1 without gaps: 2 is missing"},
      {"document skin.rf\nimage 2 hand.png", "image numbers run from 1 without gaps: 1 is missing"},
      {"document skin.rf\nimage 1 face.png\nimage 1 hand.png", "image 1 is given twice"},
      {"document skin.rf\nimage 0 face.png", "image numbers start at 1"},
      {"document skin.rf\ndata 5 stored ring.wav\ndata 5 zlib glyph.svg", "data id 5 is given twice"},
      {"document skin.rf\ndata 0 stored ring.wav", nullptr},
      {"document skin.rf\nimage 1 ring.wav", nullptr},
      {"document skin.rf\ndata 3 stored ../empty.bin", nullptr},
      {"document ../broken.rf", nullptr},
      {"document missing.rf", nullptr},
  };
  for (const rCase& test : cases) {
    tBytes container;
    std::string error;
    EXPECT_FALSE(pack_text(test.manifest, container, error)) << test.manifest;
    // A refusal must leave no partly built container behind.
    EXPECT_TRUE(container.empty()) << test.manifest;
    if (test.error != nullptr) {
      // Here the whole message is compared. Rows with a null error require only that some message
      // is given; the next test looks into several of those.
      EXPECT_EQ(error, test.error) << test.manifest;
    } else {
      EXPECT_FALSE(error.empty()) << test.manifest;
    }
  }
}

TEST(XFilePack, NamesTheFailedInputAndCause) {
  tBytes container;
  std::string error;
  EXPECT_FALSE(pack_text("document ../broken.rf", container, error));
  // The message is searched for and not compared, because text such as the file's path may precede
  // it. The sought part ends inside the braces, leaving open what the parser adds after "NUMBER,".
  EXPECT_NE(error.find("broken.rf: the document does not parse: {VALUE,NUMBER,"), std::string::npos) << error;
  EXPECT_FALSE(pack_text("document skin.rf\nimage 1 ring.wav", container, error));
  EXPECT_NE(error.find("ring.wav: the picture does not decode as PNG"), std::string::npos) << error;
  EXPECT_FALSE(pack_text("document skin.rf\ndata 3 stored ../empty.bin", container, error));
  EXPECT_NE(error.find("empty.bin: an empty data item cannot be fetched"), std::string::npos) << error;
  EXPECT_FALSE(pack_text("document skin.rf\ndata 0 stored ring.wav", container, error));
  EXPECT_NE(error.find("data ids start at 1"), std::string::npos) << error;
}

// What the skin would read as nothing never ships: an expression that does not
// read, a clip that names no path, a link to a picture or data item the
// container would not hold.
TEST(XFilePack, RefusesDocumentsThatReadAsNothing) {
  const struct {
    const char* manifest;
    const char* error;
  } cases[] = {
      {"document ../lint/warn.rf", "warn.rf: {expression does not read} blen / / 2"},
      {"document ../lint/links.rf\nimage 1 face.png\ndata 7 zlib glyph.svg",
       "links.rf: image (no name): clip \"nowhere\" names no path before it"},
      {"document ../lint/data_link.rf",
       "data_link.rf: the document links to data item 7, which the manifest does not give"},
      {"document skin.rf\nimage 1 face.png\ndata 10 zlib glyph.svg",
       "skin.rf: the document links to picture img:2, which the manifest does not give"},
  };
  for (const auto& test : cases) {
    tBytes container;
    std::string error;
    EXPECT_FALSE(pack_text(test.manifest, container, error)) << test.manifest;
    // Only the end of the message is fixed, since the path in front depends on where the test data
    // lies.
    EXPECT_TRUE(error.ends_with(test.error)) << error;
  }
  tBytes container;
  std::string error;
  // The counterpart to the third row: the same document packs once the manifest gives data item 7,
  // so the missing item was the only reason for refusing it.
  EXPECT_TRUE(pack_text("document ../lint/data_link.rf\ndata 7 zlib glyph.svg", container, error)) << error;
}

// ---------------------------------------------------------------------------
// Pictures in the reader
// ---------------------------------------------------------------------------

// Pictures 2 and 1, in that order, with a header size that is not the
// picture's (the reader does not compare them).
tBytes two_pictures() {
  cQmWriter writer;
  // Entry 1 is thus picture 2 and entry 2 is picture 1. Tests that look at Entries() directly
  // depend on this swap.
  writer.AddImage({9, 9, 2}, load(kSample + "/hand.png"));
  writer.AddImage({4, 3, 1}, load(kSample + "/face.png"));
  return writer.Finish();
}

TEST(XFileImage, FoundByNumberNotByPlace) {
  rOpenedContainer c(two_pictures());
  ASSERT_TRUE(c.Open());
  cBitmap* first = c.file->GetImage(1, false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Width(), 4);
  cBitmap* second = c.file->GetImage(2, false);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Width(), 2);
  EXPECT_EQ(second->Height(), 5);
  // Decoding does not correct the index: the header still says 9 although the picture is 2 wide.
  EXPECT_EQ(c.file->Entries().Head()->image.width, 9u);
  // A second request with false returns the cached bitmap, not a new one.
  EXPECT_EQ(c.file->GetImage(1, false), first);
  EXPECT_EQ(c.file->GetImage(3, false), nullptr);
  EXPECT_EQ(last_error(*c.file), "{chunk not found}");
}

TEST(XFileImage, NumbersWithAGapLeaveTheMissingPictureUnfound) {
  // As the loader asks: pictures 1 up to the count. Picture 2 is not there.
  cQmWriter writer;
  writer.AddImage({4, 3, 1}, load(kSample + "/face.png"));
  writer.AddImage({2, 5, 3}, load(kSample + "/hand.png"));
  rOpenedContainer c(writer.Finish());
  ASSERT_TRUE(c.Open());
  // ImageCount counts chunks and is not the highest number. Asking for 1 up to the count here
  // tries 1 and 2, misses 2, and does not reach picture 3.
  ASSERT_EQ(c.file->ImageCount(), 2u);
  EXPECT_NE(c.file->GetImage(1, false), nullptr);
  EXPECT_EQ(c.file->GetImage(2, false), nullptr);
  EXPECT_NE(c.file->GetImage(3, false), nullptr);
}

TEST(XFileImage, TakenPicturesAreDistinctAndHeldByTheCaller) {
  rOpenedContainer c(two_pictures());
  ASSERT_TRUE(c.Open());
  cBitmap* first = c.file->GetImage(1, true);
  cBitmap* second = c.file->GetImage(1, true);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  expect_same_pixels(first, second);
  // Entry 2 is picture 1 in this container; taking it twice has cached nothing.
  EXPECT_EQ(c.file->Entries().Entry(2)->object, nullptr);
  // The caller's holds outlive the reader.
  c.file.reset();
  EXPECT_EQ(first->Width(), 4);
  // Each take gave a hold of its own, so each needs its own Release.
  first->Release();
  second->Release();
}

TEST(XFileImage, BodiesThatDoNotDecodeFail) {
  cQmWriter writer;
  tBytes png = load(kSample + "/face.png");
  writer.AddImage({4, 3, 1}, bytes_of("not a picture"));
  // An image chunk with its header and no picture bytes is long enough for Open; only decoding
  // fails.
  writer.AddImage({4, 3, 2}, {});
  // Cutting 20 bytes removes the 12-byte IEND chunk of the PNG and 8 bytes before it. The
  // container's checksum is computed over the shortened body, so the decoder has to notice.
  writer.AddImage({4, 3, 3}, tBytes(png.begin(), png.end() - 20));
  rOpenedContainer c(writer.Finish());
  ASSERT_TRUE(c.Open());
  for (uint32_t number = 1; number <= 3; ++number) {
    EXPECT_EQ(c.file->GetImage(number, false), nullptr) << number;
    EXPECT_EQ(last_error(*c.file), "{cImagePNG.Open}") << number;
    // A failed decode leaves no object in the entry.
    EXPECT_EQ(c.file->Entries().Entry(number)->object, nullptr) << number;
  }
}

TEST(XFileImage, PicturesTogetherStayWithinTheBudget) {
  rOpenedContainer all(two_pictures());
  EXPECT_EQ(all.file->PictureBudget(), cnXDefaultPictureBudget);
  ASSERT_TRUE(all.Open());
  ASSERT_NE(all.file->GetImage(1, false), nullptr);
  // The amounts are measured here and reused as budgets below, so the test does not depend on how
  // many bytes a picture is charged.
  const int64_t first = all.file->PictureBytes();
  ASSERT_NE(all.file->GetImage(2, false), nullptr);
  const int64_t both = all.file->PictureBytes();
  EXPECT_GT(first, 0);
  EXPECT_GT(both, first);
  // A cached picture is not decoded again, so it does not count again.
  ASSERT_NE(all.file->GetImage(1, false), nullptr);
  EXPECT_EQ(all.file->PictureBytes(), both);

  rOpenedContainer tight(two_pictures());
  // One byte less than both need: picture 1 fits, and picture 2 would pass the limit by a single
  // byte.
  tight.file->SetPictureBudget(both - 1);
  ASSERT_TRUE(tight.Open());
  EXPECT_NE(tight.file->GetImage(1, false), nullptr);
  EXPECT_EQ(tight.file->GetImage(2, false), nullptr);
  EXPECT_EQ(last_error(*tight.file), "{picture budget}");
  // The first entry is picture 2, the refused one, and it must not stay cached.
  EXPECT_EQ(tight.file->Entries().Head()->object, nullptr);

  // Every taken picture is decoded anew and counts.
  rOpenedContainer taken(two_pictures());
  // The budget covers pictures 1 and 2 together but not picture 1 twice, as picture 1 takes more
  // than picture 2. The second take is refused while the first is still held by the caller, so
  // handing a picture over does not give its bytes back.
  taken.file->SetPictureBudget(both);
  ASSERT_TRUE(taken.Open());
  cBitmap* held = taken.file->GetImage(1, true);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(taken.file->GetImage(1, true), nullptr);
  EXPECT_EQ(last_error(*taken.file), "{picture budget}");
  held->Release();
}

// An RGBA picture of that size whose image data is eleven zero bytes.
tBytes hollow_png(uint32_t width, uint32_t height) {
  return rgba_png_around(width, height, tBytes(11, 0));
}

TEST(XFileImage, PicturesClaimingTooMuchAreRefusedBeforeDecoding) {
  // Beyond the whole budget by its header alone, and a 68-byte picture whose
  // header claims 256 MiB its data cannot fill.
  const tBytes hollow = hollow_png(32767, 2048);
  // The size adds up from the PNG layout: 8 bytes of signature, 25 for IHDR, 12 + 11 for IDAT and
  // 12 for IEND. At 4 bytes a pixel, 32767 x 2048 claims 8192 bytes less than 256 MiB, while 8193
  // x 8192 claims 32768 more.
  ASSERT_EQ(hollow.size(), 68u);
  cQmWriter writer;
  writer.AddImage({1, 1, 1}, hollow_png(8193, 8192));
  writer.AddImage({1, 1, 2}, hollow);
  rOpenedContainer c(writer.Finish());
  ASSERT_TRUE(c.Open());
  EXPECT_EQ(c.file->GetImage(1, false), nullptr);
  // The two errors tell the stages apart. Picture 1 fails on the size its header claims; picture 2
  // passes the budget and is then refused by the PNG reader.
  EXPECT_EQ(last_error(*c.file), "{picture budget}");
  EXPECT_EQ(c.file->GetImage(2, false), nullptr);
  EXPECT_EQ(last_error(*c.file), "{cImagePNG.Open}");
  // A refused picture is not charged, so neither attempt uses up budget.
  EXPECT_EQ(c.file->PictureBytes(), 0);
}

TEST(XFileImage, FlippedPictureByteFailsOnlyThatPicture) {
  tBytes good = two_pictures();
  std::vector<size_t> at = chunk_offsets(good);
  uint32_t length = 0;
  std::memcpy(&length, &good[at[1] + 4], 4);
  // The image header begins 8 bytes into the chunk, after id and length, and the number lies 8
  // bytes further on.
  size_t number = at[1] + 8 + 8;  // the image number decides which picture it is
  for (size_t offset = at[1] + 8; offset < at[1] + 8 + length; ++offset) {
    // Flipping one of these four bytes would give the chunk another number. Picture 1 would then
    // be reported as not found and not as "{crc}", so they are left out.
    if (offset >= number && offset < number + 4) continue;
    tBytes bytes = good;
    bytes[offset] ^= 0x04;
    rOpenedContainer c(bytes);
    ASSERT_TRUE(c.Open());
    EXPECT_EQ(c.file->GetImage(1, false), nullptr) << offset;
    EXPECT_EQ(last_error(*c.file), "{crc}") << offset;
    // Picture 2 is the chunk before the damaged one and must still decode from the same reader.
    EXPECT_NE(c.file->GetImage(2, false), nullptr) << offset;
  }
}

}  // namespace
