// JPEG codec: pictures made by libjpeg itself decode exactly as the library
// decodes them, failures carry the library's message, progress and cancel,
// and what the encoder writes reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "images/qsf_jpeg.h"
#include "test_jpeg_support.h"

namespace {

bool open_jpeg(cImageJPEG& jpeg, const tBytes& bytes) {
  auto flow = flow_over(bytes);
  return jpeg.Open(flow.get());
}

std::string error_name(const rExceptionLog& record) {
  return record.error_text != nullptr ? record.error_text(record.code)->Name() : std::string();
}

const rExceptionLog& last_record(const cException& object) {
  return *object.ExceptionLog()->Record(object.ExceptionLog()->Count());
}

TEST(Jpeg, RgbPictureDecodesAsTheLibraryDecodesIt) {
  const tBytes file = jpeg_encode(21, 11, 3, JCS_RGB, test_samples(21, 11, 3));
  const tBytes reference = jpeg_decode(file);
  cImageJPEG jpeg(0, 85, nullptr);
  ASSERT_TRUE(open_jpeg(jpeg, file));
  cBitmap* b = jpeg.Bitmap(0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->PixelGeometry()->pixel_format, px24BGR);
  EXPECT_EQ(jpeg.Width(), 21);
  EXPECT_EQ(jpeg.Height(), 11);
  EXPECT_EQ(jpeg.FramesCount(), 1);
  EXPECT_EQ(b->Palette(), nullptr);
  for (uint32_t y = 0; y < 11; ++y)
    for (uint32_t x = 0; x < 21; ++x) {
      const uint8_t* r = &reference[(y * 21 + x) * 3];
      ASSERT_EQ(rgb_of(*b, x, y), (std::vector<uint8_t>{r[0], r[1], r[2]})) << x << "," << y;
    }
}

// Rows go straight into the bitmap, several per library call; a watched
// decode takes them one at a time. Both give the library's own samples, for
// heights that end inside a batch and for every chroma sampling.
TEST(Jpeg, RowsDecodedInBatchesOrOneByOneMatchTheLibrary) {
  struct rCase {
    uint32_t width, height;
    int components;
    int h, v;  // sampling of the first component
  } const cases[] = {
      {37, 41, 3, 2, 2}, {16, 16, 3, 1, 1}, {50, 35, 3, 2, 1}, {9, 70, 1, 1, 1}, {3, 1, 3, 2, 2}};
  for (const rCase& c : cases) {
    const J_COLOR_SPACE space = c.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    tBytes file =
        jpeg_encode(c.width, c.height, c.components, space, test_samples(c.width, c.height, c.components));
    if (c.components == 3) {
      // Re-encoded with the case's sampling.
      jpeg_compress_struct e{};
      jpeg_error_mgr err{};
      e.err = jpeg_std_error(&err);
      jpeg_create_compress(&e);
      unsigned char* out = nullptr;
      unsigned long size = 0;
      jpeg_mem_dest(&e, &out, &size);
      e.image_width = c.width;
      e.image_height = c.height;
      e.input_components = 3;
      e.in_color_space = JCS_RGB;
      jpeg_set_defaults(&e);
      e.comp_info[0].h_samp_factor = c.h;
      e.comp_info[0].v_samp_factor = c.v;
      jpeg_start_compress(&e, TRUE);
      const tBytes samples = test_samples(c.width, c.height, 3);
      while (e.next_scanline < c.height) {
        JSAMPROW row = const_cast<JSAMPLE*>(samples.data()) + size_t{e.next_scanline} * c.width * 3;
        jpeg_write_scanlines(&e, &row, 1);
      }
      jpeg_finish_compress(&e);
      file.assign(out, out + size);
      jpeg_destroy_compress(&e);
      free(out);
    }
    const tBytes reference = jpeg_decode(file);
    for (bool watched : {false, true}) {
      tProgressCallback progress;
      if (watched) progress = [](cBase*, double) { return true; };
      cImageJPEG jpeg(0, 85, progress);
      ASSERT_TRUE(open_jpeg(jpeg, file)) << c.width << "x" << c.height;
      cBitmap* b = jpeg.Bitmap(0);
      EXPECT_EQ(b->Palette() != nullptr, c.components == 1);
      for (uint32_t y = 0; y < c.height; ++y)
        for (uint32_t x = 0; x < c.width; ++x) {
          const uint8_t* r = &reference[(size_t{y} * c.width + x) * c.components];
          const std::vector<uint8_t> expected = c.components == 1 ? std::vector<uint8_t>{r[0], r[0], r[0]}
                                                                  : std::vector<uint8_t>{r[0], r[1], r[2]};
          ASSERT_EQ(rgb_of(*b, x, y), expected)
              << c.width << "x" << c.height << " at " << x << "," << y << (watched ? " watched" : "");
        }
    }
  }
}

// Files far larger than one read of the source: the library refills its
// buffer many times, in the middle of markers and entropy-coded data alike.
TEST(Jpeg, FilesOfManyReadBlocksMatchTheLibrary) {
  for (const int components : {3, 1}) {
    constexpr uint32_t kWidth = 640, kHeight = 480;
    tBytes samples(size_t{kWidth} * kHeight * components);
    uint32_t seed = 34;
    for (uint8_t& v : samples) {
      seed = seed * 1103515245u + 12345u;
      v = static_cast<uint8_t>(seed >> 24);
    }
    const tBytes file =
        jpeg_encode(kWidth, kHeight, components, components == 3 ? JCS_RGB : JCS_GRAYSCALE, samples, 100);
    ASSERT_GT(file.size(), size_t{3} * 64 * 1024);
    const tBytes reference = jpeg_decode(file);
    cImageJPEG jpeg(0, 85, nullptr);
    ASSERT_TRUE(open_jpeg(jpeg, file));
    cBitmap* b = jpeg.Bitmap(0);
    for (uint32_t y = 0; y < kHeight; ++y) {
      const uint8_t* row = b->Data() + int64_t{y} * b->Stride();
      for (uint32_t x = 0; x < kWidth; ++x) {
        const uint8_t* r = &reference[(size_t{y} * kWidth + x) * components];
        const uint8_t* p = row + x * 3;
        const bool same = components == 3 ? p[2] == r[0] && p[1] == r[1] && p[0] == r[2]
                                          : p[0] == r[0] && p[1] == r[0] && p[2] == r[0];
        ASSERT_TRUE(same) << components << ": " << x << "," << y;
      }
    }
    EXPECT_FALSE(log_holds(jpeg, "Premature end"));
  }
}

// A memory flow of a class of its own: the codec reads it block by block
// through the flow, as it reads any flow that is not a plain memory flow.
class cOtherMemoryFlow : public cMemoryFlow {};

struct rOutcome {
  bool opened = false;
  int32_t width = 0, height = 0;
  tBytes pixels;
  std::vector<std::string> texts;
  bool at_end = false;
};

// The decode of a flow positioned at its picture.
rOutcome decode_flow(cFlow& flow) {
  rOutcome o;
  cImageJPEG jpeg(0, 85, nullptr);
  o.opened = jpeg.Open(&flow);
  if (o.opened) {
    cBitmap* b = jpeg.Bitmap(0);
    o.width = b->Width();
    o.height = b->Height();
    for (int32_t y = 0; y < b->Height(); ++y)
      o.pixels.insert(o.pixels.end(), b->Data() + int64_t{y} * b->Stride(),
                      b->Data() + int64_t{y} * b->Stride() + int64_t{b->Width()} * 3);
  }
  if (const cExceptionLog* log = jpeg.ExceptionLog(); log != nullptr)
    for (uint32_t i = 1; i <= log->Count(); ++i) o.texts.push_back(log->Record(i)->text);
  o.at_end = flow.Curr() == flow.Size();
  return o;
}

// A plain memory flow is read in place by the library; every other flow, and
// a picture spread over several chunks of one, goes through the flow's reads.
// Both give the same pixels, messages and failures.
TEST(Jpeg, FlowInMemoryReadsAsAFlowReadBlockByBlock) {
  const tBytes colour = jpeg_encode(64, 48, 3, JCS_RGB, test_samples(64, 48, 3));
  const tBytes grey = jpeg_encode(33, 17, 1, JCS_GRAYSCALE, test_samples(33, 17, 1));
  const tBytes cut(colour.begin(), colour.begin() + static_cast<std::ptrdiff_t>(colour.size() * 2 / 3));
  tBytes large_samples(size_t{400} * 300 * 3);
  uint32_t seed = 7;
  for (uint8_t& v : large_samples) {
    seed = seed * 1103515245u + 12345u;
    v = static_cast<uint8_t>(seed >> 24);
  }
  const tBytes large = jpeg_encode(400, 300, 3, JCS_RGB, large_samples, 100);
  ASSERT_GT(large.size(), size_t{2} * 64 * 1024);
  tBytes broken = colour;
  broken[1] = 0x00;
  struct rCase {
    const char* name;
    tBytes bytes;
  };
  const rCase cases[] = {
      {"colour", colour},
      {"grey", grey},
      {"cut short", cut},
      {"large", large},
      {"skip past the end", {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 0x00, 0x01, 0x02}},
      {"broken", broken},
      {"one byte", {0xFF}},
  };
  const tBytes lead(5000, 0x55);
  for (const rCase& c : cases) {
    SCOPED_TRACE(c.name);
    cOtherMemoryFlow other;
    ASSERT_TRUE(other.Open());
    ASSERT_TRUE(other.Write(c.bytes.data(), static_cast<int32_t>(c.bytes.size())));
    ASSERT_TRUE(other.Seek(0));
    const rOutcome expected = decode_flow(other);
    EXPECT_EQ(expected.opened, std::string(c.name) != "broken" &&
                                   std::string(c.name) != "skip past the end" &&
                                   std::string(c.name) != "one byte");
    ASSERT_FALSE(expected.texts.empty());

    // In place: the picture alone, and after other bytes in the same chunk.
    auto alone = flow_over(c.bytes);
    const rOutcome in_place = decode_flow(*alone);
    tBytes with_lead = lead;
    with_lead.insert(with_lead.end(), c.bytes.begin(), c.bytes.end());
    auto after_lead = flow_over(with_lead);
    ASSERT_TRUE(after_lead->Seek(static_cast<int64_t>(lead.size())));
    const rOutcome in_place_after = decode_flow(*after_lead);
    // A plain memory flow written in pieces holds the picture in several chunks.
    cMemoryFlow pieces;
    ASSERT_TRUE(pieces.Open());
    for (size_t at = 0; at < with_lead.size(); at += 1000)
      ASSERT_TRUE(pieces.Write(with_lead.data() + at,
                               static_cast<int32_t>(std::min<size_t>(1000, with_lead.size() - at))));
    ASSERT_TRUE(pieces.Seek(static_cast<int64_t>(lead.size())));
    const rOutcome in_chunks = decode_flow(pieces);

    for (const rOutcome* o : {&in_place, &in_place_after, &in_chunks}) {
      EXPECT_EQ(o->opened, expected.opened);
      EXPECT_EQ(o->width, expected.width);
      EXPECT_EQ(o->height, expected.height);
      EXPECT_TRUE(o->pixels == expected.pixels);
      EXPECT_EQ(o->texts, expected.texts);
    }
    // Read in place, the picture counts as read to the end of the flow.
    EXPECT_TRUE(in_place.at_end);
    EXPECT_TRUE(in_place_after.at_end);
  }
}

TEST(Jpeg, GreyPictureGivesEqualChannelsAndAGreyPalette) {
  const tBytes file = jpeg_encode(13, 6, 1, JCS_GRAYSCALE, test_samples(13, 6, 1));
  const tBytes reference = jpeg_decode(file);
  cImageJPEG jpeg(0, 85, nullptr);
  ASSERT_TRUE(open_jpeg(jpeg, file));
  cBitmap* b = jpeg.Bitmap(0);
  EXPECT_EQ(b->PixelGeometry()->pixel_format, px24BGR);
  for (uint32_t y = 0; y < 6; ++y)
    for (uint32_t x = 0; x < 13; ++x) {
      const uint8_t g = reference[y * 13 + x];
      ASSERT_EQ(rgb_of(*b, x, y), (std::vector<uint8_t>{g, g, g})) << x << "," << y;
    }
  ASSERT_NE(b->Palette(), nullptr);
  ASSERT_EQ(b->Palette()->Count(), 256);
  // Entries hold red, green, blue, 0 in memory order.
  for (uint32_t i : {1u, 129u, 256u}) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(b->Palette()->Entry(i));
    EXPECT_EQ((std::vector<uint8_t>(bytes, bytes + 4)),
              (std::vector<uint8_t>{uint8_t(i - 1), uint8_t(i - 1), uint8_t(i - 1), 0}));
  }
}

TEST(Jpeg, CmykPictureFailsWithTheOutputMessage) {
  const tBytes file = jpeg_encode(8, 8, 4, JCS_CMYK, test_samples(8, 8, 4));
  cImageJPEG jpeg(0, 85, nullptr);
  EXPECT_FALSE(open_jpeg(jpeg, file));
  const rExceptionLog& r = last_record(jpeg);
  EXPECT_EQ(r.code, errJPEGError);
  EXPECT_EQ(error_name(r), "errJPEGError");
  EXPECT_NE(r.text.find("{BMP output must be grayscale or RGB(Code:130)}"), std::string::npos) << r.text;
}

TEST(Jpeg, EmptyFlowFailsAsAnEmptyInputFile) {
  cImageJPEG jpeg(0, 85, nullptr);
  auto flow = cMemoryFlow::CreateFrom(nullptr, 0);
  ASSERT_TRUE(flow->Open());
  EXPECT_FALSE(jpeg.Open(flow.get()));
  EXPECT_FALSE(jpeg.IsOpened());
  const rExceptionLog& r = last_record(jpeg);
  EXPECT_EQ(r.code, errJPEGError);
  EXPECT_NE(r.text.find("{Empty input file(Code:" + std::to_string(JERR_INPUT_EMPTY) + ")}"),
            std::string::npos)
      << r.text;
  // The flow was asked for nothing beyond its end.
  EXPECT_EQ(flow->ExceptionLog(), nullptr);
}

TEST(Jpeg, PictureCutShortDecodesWithAWarning) {
  const tBytes whole = jpeg_encode(64, 64, 3, JCS_RGB, test_samples(64, 64, 3));
  const tBytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 3 / 4));
  cImageJPEG jpeg(0, 85, nullptr);
  ASSERT_TRUE(open_jpeg(jpeg, cut));
  EXPECT_EQ(jpeg.Width(), 64);
  EXPECT_EQ(jpeg.Height(), 64);
  EXPECT_TRUE(log_holds(jpeg, "{Warning:Premature end of JPEG file(MsgLevel:-1)}"));
  // The library completes the picture from the fake end marker, as it does
  // for its own memory source.
  const tBytes reference = jpeg_decode(cut);
  cBitmap* b = jpeg.Bitmap(0);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      const uint8_t* r = &reference[(y * 64 + x) * 3];
      ASSERT_EQ(rgb_of(*b, x, y), (std::vector<uint8_t>{r[0], r[1], r[2]})) << x << "," << y;
    }
  // Rows above the cut are the whole picture's.
  const tBytes full = jpeg_decode(whole);
  EXPECT_EQ(rgb_of(*b, 3, 1),
            (std::vector<uint8_t>{full[(64 + 3) * 3], full[(64 + 3) * 3 + 1], full[(64 + 3) * 3 + 2]}));
}

// A marker that claims more bytes than the file has makes the library skip
// past the end again and again; the end is one warning, not thousands.
TEST(Jpeg, SkippingPastTheEndStopsAtTheEnd) {
  const tBytes file{0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 0x00, 0x01, 0x02};
  cImageJPEG jpeg(0, 85, nullptr);
  EXPECT_FALSE(open_jpeg(jpeg, file));
  int warnings = 0;
  const cExceptionLog* log = jpeg.ExceptionLog();
  for (uint32_t i = 1; i <= log->Count(); ++i)
    warnings += log->Record(i)->text.find("Premature end") != std::string::npos;
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(log->Dropped(), 0u);
}

TEST(Jpeg, BrokenDataFailsWithTheLibraryMessage) {
  tBytes file = jpeg_encode(8, 8, 3, JCS_RGB, test_samples(8, 8, 3));
  file[1] = 0x00;  // no start-of-image marker
  cImageJPEG jpeg(0, 85, nullptr);
  EXPECT_FALSE(open_jpeg(jpeg, file));
  EXPECT_EQ(last_record(jpeg).code, errJPEGError);
  EXPECT_NE(last_record(jpeg).text.find("(Code:"), std::string::npos);
  // The same object reads the next picture: nothing of the failure stays.
  EXPECT_FALSE(jpeg.IsOpened());
  EXPECT_TRUE(open_jpeg(jpeg, jpeg_encode(8, 8, 3, JCS_RGB, test_samples(8, 8, 3))));
}

TEST(Jpeg, PixelCountIsCappedBeforeAllocating) {
  cImageJPEG small(0, 85, nullptr);
  small.SetMaxPixels(100);
  EXPECT_FALSE(open_jpeg(small, jpeg_encode(11, 10, 3, JCS_RGB, test_samples(11, 10, 3))));
  EXPECT_NE(last_record(small).text.find("{dx*dy>MaxPixels}"), std::string::npos);
  EXPECT_FALSE(small.IsOpened());

  // A header that claims 65000 x 65000 pixels over a tiny file.
  tBytes file = jpeg_encode(8, 8, 3, JCS_RGB, test_samples(8, 8, 3));
  for (size_t i = 0; i + 8 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == 0xC0) {
      file[i + 5] = file[i + 7] = 0xFD;
      file[i + 6] = file[i + 8] = 0xE8;
      break;
    }
  cImageJPEG big(0, 85, nullptr);
  EXPECT_FALSE(open_jpeg(big, file));
  EXPECT_NE(last_record(big).text.find("{dx*dy>MaxPixels}"), std::string::npos) << last_record(big).text;
}

TEST(Jpeg, PreconditionsOfOpenAndSave) {
  cImageJPEG jpeg(0, 85, nullptr);
  EXPECT_FALSE(jpeg.Open(nullptr));
  EXPECT_NE(last_text(jpeg).find("{flow=NIL}"), std::string::npos);
  cMemoryFlow closed;
  EXPECT_FALSE(jpeg.Open(&closed));
  EXPECT_NE(last_text(jpeg).find("{not flow.IsOpened}"), std::string::npos);
  ASSERT_TRUE(open_jpeg(jpeg, jpeg_encode(4, 4, 3, JCS_RGB, test_samples(4, 4, 3))));
  EXPECT_FALSE(open_jpeg(jpeg, jpeg_encode(4, 4, 3, JCS_RGB, test_samples(4, 4, 3))));
  EXPECT_NE(last_text(jpeg).find("{IsOpened}"), std::string::npos);

  auto out = flow_over({});
  cImageJPEG writer(0, 85, nullptr);
  EXPECT_FALSE(writer.SaveFrom(out.get(), nullptr));
  EXPECT_NE(last_text(writer).find("{from=NIL}"), std::string::npos);
  cImage empty;
  EXPECT_FALSE(writer.SaveFrom(out.get(), &empty));
  EXPECT_NE(last_text(writer).find("{not from.IsOpened}"), std::string::npos);
  EXPECT_FALSE(writer.SaveFrom(nullptr, &jpeg));
  EXPECT_NE(last_text(writer).find("{flow=NIL}"), std::string::npos);
}

// A px32BGRA bitmap with a smooth picture and an alpha that must not matter.
std::unique_ptr<cImage> smooth_image(uint32_t width, uint32_t height, tBitmapType type) {
  auto image = std::make_unique<cImage>(width, height, 0);
  EXPECT_TRUE(image->OpenNew());
  cBitmap* b = image->Bitmap(0);
  if (type != cnBitmapNative) {
    EXPECT_TRUE(b->Convert(type));
  }
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      b->SetPixel(x, y, color_rgb(uint8_t(30 + x * 4), uint8_t(200 - y * 3), uint8_t(90 + (x + y) * 2)));
      b->SetAlpha(x, y, uint8_t(x * 7));
    }
  return image;
}

TEST(Jpeg, EncodedBitmapReadsBackWithinASmallError) {
  for (tBitmapType type : {cnBitmap32BGRA, cnBitmap24RGB, cnBitmapNative}) {
    SCOPED_TRACE(int{type});
    auto source = smooth_image(40, 24, type);
    auto out = flow_over({});
    cImageJPEG writer(0, 85, nullptr);
    ASSERT_TRUE(writer.SaveFrom(out.get(), source.get()));
    tBytes bytes(static_cast<size_t>(out->Size()));
    ASSERT_TRUE(out->Seek(0) && out->Read(bytes.data(), static_cast<int32_t>(bytes.size())));
    // A JFIF file with a baseline frame header.
    ASSERT_GT(bytes.size(), 20u);
    EXPECT_EQ((tBytes(bytes.begin(), bytes.begin() + 4)), (tBytes{0xFF, 0xD8, 0xFF, 0xE0}));
    EXPECT_EQ(std::string(bytes.begin() + 6, bytes.begin() + 10), "JFIF");
    const uint8_t baseline_frame[2] = {0xFF, 0xC0};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), baseline_frame, baseline_frame + 2), bytes.end());
    EXPECT_EQ((tBytes(bytes.end() - 2, bytes.end())), (tBytes{0xFF, 0xD9}));

    cImageJPEG reader(0, 85, nullptr);
    ASSERT_TRUE(open_jpeg(reader, bytes));
    cBitmap* back = reader.Bitmap(0);
    ASSERT_EQ(back->Width(), 40);
    ASSERT_EQ(back->Height(), 24);
    int worst = 0;
    for (uint32_t y = 0; y < 24; ++y)
      for (uint32_t x = 0; x < 40; ++x) {
        const std::vector<uint8_t> a = rgb_of(*source->Bitmap(0), x, y), b = rgb_of(*back, x, y);
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a[c] - b[c]));
      }
    EXPECT_LE(worst, 12);
  }
}

TEST(Jpeg, ShortWriteFailsWithTheWriteMessage) {
  auto source = smooth_image(64, 64, cnBitmapNative);
  auto fixed = cMemoryFlow::CreateFixed(true, 100, nullptr);
  ASSERT_TRUE(fixed->OpenNew());
  cImageJPEG writer(0, 85, nullptr);
  EXPECT_FALSE(writer.SaveFrom(fixed.get(), source.get()));
  EXPECT_NE(last_text(writer).find("{Output file write error --- out of disk space?(Code:" +
                                   std::to_string(JERR_FILE_WRITE) + ")}"),
            std::string::npos)
      << last_text(writer);
}

TEST(Jpeg, ProgressRisesToOneHundredOnce) {
  std::vector<double> seen;
  cImageJPEG jpeg(0, 85, [&](cBase* object, double percent) {
    EXPECT_NE(object, nullptr);
    seen.push_back(percent);
    return true;
  });
  ASSERT_TRUE(open_jpeg(jpeg, jpeg_encode(16, 40, 3, JCS_RGB, test_samples(16, 40, 3))));
  ASSERT_GE(seen.size(), 10u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 100.0);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 100.0), 1);
  EXPECT_GE(seen.front(), 0.0);
}

// The bitmap is not filled before decoding: the rows a stop leaves unread
// must still read as the background, whole rows, for colour and grey.
TEST(Jpeg, CancelStopsOpenAtTheNextScanline) {
  for (const int components : {3, 1}) {
    const J_COLOR_SPACE space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    const tBytes file = jpeg_encode(16, 40, components, space, test_samples(16, 40, components));
    const tBytes reference = jpeg_decode(file);
    {
      // Leave a freed block of the bitmap's size full of non-background bytes.
      std::vector<uint8_t> dirty(16 * 3 * 40, 0xAB);
      asm volatile("" : : "r"(dirty.data()) : "memory");
    }
    int calls = 0;
    cImageJPEG jpeg(0, 85, [&](cBase*, double) { return ++calls < 3; });
    EXPECT_FALSE(open_jpeg(jpeg, file));
    const rExceptionLog& r = last_record(jpeg);
    EXPECT_EQ(r.code, errProgressBreak);
    EXPECT_NE(r.text.find("{cImageJPEG.Open}"), std::string::npos);
    EXPECT_EQ(calls, 3);
    // Colour and grey alike keep the rows read before the stop, which go
    // straight into the bitmap. No row after the stop was read.
    cBitmap* b = jpeg.Bitmap(0);
    ASSERT_NE(b, nullptr);
    constexpr uint32_t kKept = 3;
    for (uint32_t y = 0; y < 40; ++y)
      for (uint32_t x = 0; x < 16; ++x) {
        const uint8_t* s = &reference[(y * 16 + x) * components];
        const std::vector<uint8_t> expected = y >= kKept        ? std::vector<uint8_t>{0, 0, 0}
                                              : components == 3 ? std::vector<uint8_t>{s[0], s[1], s[2]}
                                                                : std::vector<uint8_t>{s[0], s[0], s[0]};
        ASSERT_EQ(rgb_of(*b, x, y), expected) << components << ": " << x << "," << y;
      }
  }
}

TEST(Jpeg, CancelStopsSaveFrom) {
  auto source = smooth_image(16, 16, cnBitmapNative);
  auto out = flow_over({});
  cImageJPEG writer(0, 85, [](cBase*, double) { return false; });
  EXPECT_FALSE(writer.SaveFrom(out.get(), source.get()));
  EXPECT_EQ(last_record(writer).code, errProgressBreak);
  EXPECT_NE(last_text(writer).find("{cImageJPEG.SaveFrom}"), std::string::npos);
}

TEST(Jpeg, CloneKeepsTheSettingsAndThePixels) {
  cImageJPEG jpeg(2, 70, nullptr);
  jpeg.SetMaxPixels(5000);
  ASSERT_TRUE(open_jpeg(jpeg, jpeg_encode(9, 5, 3, JCS_RGB, test_samples(9, 5, 3))));
  std::unique_ptr<cImage> copy(jpeg.Clone(true));
  ASSERT_NE(copy, nullptr);
  auto* clone = dynamic_cast<cImageJPEG*>(copy.get());
  ASSERT_NE(clone, nullptr);
  EXPECT_TRUE(clone->Identify(id_cImageJPEG));
  EXPECT_TRUE(clone->Identify(id_cImage));
  EXPECT_EQ(clone->mDctMethod, 2);
  EXPECT_EQ(clone->mQuality, 70);
  EXPECT_EQ(clone->MaxPixels(), 5000);
  EXPECT_NE(clone->Bitmap(0), jpeg.Bitmap(0));
  EXPECT_EQ(rgb_of(*clone->Bitmap(0), 4, 2), rgb_of(*jpeg.Bitmap(0), 4, 2));
  // A given target of another class is refused.
  cImage other;
  EXPECT_EQ(jpeg.Clone(false, &other), nullptr);
}

}  // namespace
