// JNG codec: what our writer writes reads back; hand-made and re-ordered
// chunk streams give the documented results and codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "images/qsf_jng.h"
#include "images/qsf_jpeg.h"
#include "test_jpeg_support.h"

namespace {

// A chunk without its length and CRC. Neither is kept because join_chunks writes both anew, so a
// test can rename, reorder, drop or cut chunks between split_chunks and join_chunks and still get
// a well-formed stream.
struct rChunk {
  std::string type;
  tBytes data;
};

// The chunks after the signature, with their CRCs dropped.
std::vector<rChunk> split_chunks(const tBytes& file) {
  std::vector<rChunk> chunks;
  // A chunk takes 12 bytes besides its data: length, type and CRC, 4 each. The loop ends when
  // fewer than 12 bytes are left. The length n is used as it stands, so the input must be a whole
  // file, such as the writer's own output.
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t n = png_get32(&file[at]);
    chunks.push_back({std::string(file.begin() + at + 4, file.begin() + at + 8),
                      tBytes(file.begin() + at + 8, file.begin() + at + 8 + n)});
    at += 12 + n;
  }
  return chunks;
}

tBytes join_chunks(const std::vector<rChunk>& chunks) {
  // PngWriter supplies the chunk framing; assigning to bytes replaces whatever it starts with by
  // the JNG signature.
  PngWriter w(false);
  w.bytes.assign(cnJNG_Signature, cnJNG_Signature + 8);
  for (const rChunk& c : chunks) w.Chunk(c.type.c_str(), c.data);
  return w.bytes;
}

std::vector<std::string> types_of(const std::vector<rChunk>& chunks) {
  std::vector<std::string> types;
  for (const rChunk& c : chunks) types.push_back(c.type);
  return types;
}

// The 16 data bytes of a JHDR chunk: width and height take 4 each, then come 8 single bytes. The
// defaults describe a picture without alpha. The size of 16 also fixes where the next chunk
// starts, which JdatLengthsObeyTheReadBufferRule relies on.
tBytes jhdr(uint32_t width, uint32_t height, uint8_t ctype, uint8_t alpha_depth = 0, uint8_t acompr = 0) {
  tBytes d;
  put32(d, width);
  put32(d, height);
  d.insert(d.end(), {ctype, 8, 8, 0, alpha_depth, acompr, 0, 0});
  return d;
}

// The flow lives only for this call, so whatever a test looks at afterwards has to come from the
// reader itself.
bool open_jng(cImageJNG& jng, const tBytes& bytes) {
  auto flow = flow_over(bytes);
  return jng.Open(flow.get());
}

// Returns what the writer put into an empty flow. A failed save is recorded as a test failure but
// does not stop the test, so the result may be empty and callers that index into it check its size
// first.
tBytes save(cImageJNG& writer, cImage& source) {
  auto out = flow_over({});
  EXPECT_TRUE(writer.SaveFrom(out.get(), &source)) << last_text(writer);
  tBytes bytes(static_cast<size_t>(out->Size()));
  if (!bytes.empty()) {
    // Saving leaves the flow positioned behind the written bytes, so it has to go back to 0 before
    // the read.
    EXPECT_TRUE(out->Seek(0) && out->Read(bytes.data(), static_cast<int32_t>(bytes.size())));
  }
  return bytes;
}

// A picture in a bitmap of the type, with an alpha ramp in 32-bit types.
std::unique_ptr<cImage> picture(uint32_t width, uint32_t height, tBitmapType type, bool noise = false) {
  auto image = std::make_unique<cImage>(width, height, 0);
  EXPECT_TRUE(image->OpenNew());
  cBitmap* b = image->Bitmap(0);
  // The conversion comes before the pixels are set, so colour and alpha are written straight into
  // the final type. A native bitmap stays as cImage made it.
  if (type != cnBitmapNative) {
    EXPECT_TRUE(b->Convert(type));
  }
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      // A fixed seed and wrapping 32-bit arithmetic give the same noise on every run. Noise
      // compresses badly, which is how the tests get a JPEG stream too big for one JDAT chunk.
      seed = seed * 1103515245u + 12345u;
      const uint8_t n = noise ? static_cast<uint8_t>(seed >> 16) : 0;
      b->SetPixel(
          x, y, color_rgb(uint8_t(30 + x * 3 + n), uint8_t(200 - y * 2 + n * 3), uint8_t(90 + (x + y) + n)));
      // The ramp wraps at 256 and so covers low and high values: x = 36, y = 20 gives 468 + 140 =
      // 608, stored as 96.
      b->SetAlpha(x, y, uint8_t((x * 13 + y * 7) & 0xFF));
    }
  return image;
}

// The largest difference in a single channel over all pixels, 0 for equal pictures. The size is
// taken from the first bitmap, so the second must be at least as large. The bytes are widened to
// int before the subtraction, so a negative difference does not wrap.
int worst_colour_error(cBitmap& a, cBitmap& b) {
  int worst = 0;
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x) {
      const std::vector<uint8_t> p = rgb_of(a, x, y), q = rgb_of(b, x, y);
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(p[c] - q[c]));
    }
  return worst;
}

// Row by row from y = 0, so pixel (x, y) is at index y * width + x; the expected lists in the
// tests use the same order.
std::vector<uint8_t> alphas_of(cBitmap& b) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) out.push_back(b.GetAlpha(x, y));
  return out;
}

// Looks through the whole log, not just the last record, because callers add records of their own
// after the one that names the cause. The code is compared together with its text function, which
// tells JNG codes from PNG ones. An object without a log gives false.
bool logged(const cException& object, int32_t code, tErrorTextFunc unit) {
  const cExceptionLog* log = object.ExceptionLog();
  for (uint32_t i = 1; log != nullptr && i <= log->Count(); ++i)
    if (log->Record(i)->code == code && log->Record(i)->error_text == unit) return true;
  return false;
}

TEST(Jng, BitmapWithAlphaWritesJhdrIdatJdatIendAndReadsBack) {
  auto source = picture(37, 21, cnBitmap32BGRA);
  cImageJNG writer;
  const tBytes file = save(writer, *source);
  ASSERT_GT(file.size(), 8u);
  EXPECT_TRUE(std::equal(cnJNG_Signature, cnJNG_Signature + 8, file.begin()));
  const std::vector<rChunk> chunks = split_chunks(file);
  EXPECT_EQ(types_of(chunks), (std::vector<std::string>{"JHDR", "IDAT", "JDAT", "IEND"}));
  EXPECT_EQ(chunks[0].data, jhdr(37, 21, cnJNG_ColourAlpha, 8));

  cImageJNG reader;
  ASSERT_TRUE(open_jng(reader, file)) << last_text(reader);
  cBitmap* back = reader.Bitmap(0);
  EXPECT_EQ(back->PixelGeometry()->pixel_format, px32BGRA);
  ASSERT_EQ(back->Width(), 37);
  ASSERT_EQ(back->Height(), 21);
  // Alpha travels through zlib and must come back exactly; colour goes through JPEG, which loses
  // detail, so it only has to stay within 12 levels per channel.
  EXPECT_EQ(alphas_of(*back), alphas_of(*source->Bitmap(0)));
  EXPECT_LE(worst_colour_error(*back, *source->Bitmap(0)), 12);
  // Without mKeepChunks the reader holds no chunks after Open, and the header is gone with them.
  EXPECT_EQ(reader.Chunks(), nullptr);
  EXPECT_EQ(reader.JHDR(), nullptr);
}

TEST(Jng, BitmapWithoutAlphaWritesNoIdat) {
  for (tBitmapType type : {cnBitmapNative, cnBitmap24RGB}) {
    auto source = picture(16, 9, type);
    cImageJNG writer;
    const std::vector<rChunk> chunks = split_chunks(save(writer, *source));
    EXPECT_EQ(types_of(chunks), (std::vector<std::string>{"JHDR", "JDAT", "IEND"}));
    // The colour type and an alpha depth of 0 both say that there is no alpha, in agreement with
    // the absent IDAT.
    EXPECT_EQ(chunks[0].data, jhdr(16, 9, cnJNG_Colour, 0));
    cImageJNG reader;
    ASSERT_TRUE(open_jng(reader, join_chunks(chunks)));
    EXPECT_EQ(reader.Bitmap(0)->PixelGeometry()->pixel_format, px24BGR);
    EXPECT_LE(worst_colour_error(*reader.Bitmap(0), *source->Bitmap(0)), 12);
  }
}

TEST(Jng, LargeColourSplitsIntoFullJdatChunks) {
  auto source = picture(400, 300, cnBitmap32BGRA, true);
  cImageJNG writer;
  const std::vector<rChunk> chunks = split_chunks(save(writer, *source));
  size_t jdat = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i].type != "JDAT") continue;
    ++jdat;
    // Only a JDAT followed by another one must be full; the last may be shorter. A stream of
    // 150000 bytes would give 65520, 65520 and 18960. Looking at i + 1 stays in range because IEND
    // follows the last JDAT.
    if (chunks[i + 1].type == "JDAT") {
      EXPECT_EQ(chunks[i].data.size(), 65520u);
    }
  }
  EXPECT_GE(jdat, 2u);
  // The alpha chunks all come before the colour.
  const std::vector<std::string> types = types_of(chunks);
  // base() of the reverse search points one past the last IDAT, hence the + 1 on the first JDAT.
  // For JHDR, IDAT, JDAT, JDAT, IEND this compares 2 with 3.
  EXPECT_LT(std::find(types.rbegin(), types.rend(), "IDAT").base(),
            std::find(types.begin(), types.end(), "JDAT") + 1);
  cImageJNG reader;
  ASSERT_TRUE(open_jng(reader, join_chunks(chunks)));
  EXPECT_EQ(alphas_of(*reader.Bitmap(0)), alphas_of(*source->Bitmap(0)));
}

TEST(Jng, StreamsInAnyOrderAndInterleavedDecodeTheSame) {
  auto source = picture(400, 300, cnBitmap32BGRA, true);
  cImageJNG writer;
  // With no compression the alpha stream keeps its full size, 300 rows of 400 bytes and a filter
  // byte, 120300 bytes, and needs more than one chunk.
  writer.mNoFilter = true;
  writer.mCompressionLevel = 0;  // several IDAT chunks
  const std::vector<rChunk> written = split_chunks(save(writer, *source));
  std::vector<rChunk> idat, jdat;
  // Everything that is not IDAT lands in jdat, including the header in front and the end chunk at
  // the back, so those two are taken off next.
  for (const rChunk& c : written) (c.type == "IDAT" ? idat : jdat).push_back(c);
  jdat.erase(jdat.begin());  // JHDR
  jdat.pop_back();           // IEND
  ASSERT_GE(idat.size(), 2u);
  ASSERT_GE(jdat.size(), 2u);

  cImageJNG in_order;
  ASSERT_TRUE(open_jng(in_order, join_chunks(written)));
  const std::vector<uint8_t> alpha = alphas_of(*in_order.Bitmap(0));
  EXPECT_EQ(alpha, alphas_of(*source->Bitmap(0)));

  std::vector<rChunk> jdat_first{written.front()}, interleaved{written.front()};
  jdat_first.insert(jdat_first.end(), jdat.begin(), jdat.end());
  jdat_first.insert(jdat_first.end(), idat.begin(), idat.end());
  // Alternates the two kinds, colour first, and lets the longer list run on alone. The order
  // within each kind must stay as written, since its chunks are consecutive pieces of one stream.
  for (size_t i = 0; i < std::max(idat.size(), jdat.size()); ++i) {
    if (i < jdat.size()) interleaved.push_back(jdat[i]);
    if (i < idat.size()) interleaved.push_back(idat[i]);
  }
  for (auto* order : {&jdat_first, &interleaved}) {
    order->push_back({"IEND", {}});
    cImageJNG reader;
    ASSERT_TRUE(open_jng(reader, join_chunks(*order))) << last_text(reader);
    EXPECT_EQ(alphas_of(*reader.Bitmap(0)), alpha);
    // Both readers decode the same JPEG bytes, so no tolerance is needed here, unlike in a
    // comparison with the source.
    EXPECT_EQ(worst_colour_error(*reader.Bitmap(0), *in_order.Bitmap(0)), 0);
  }
}

TEST(Jng, JpegAlphaInJdaaIsSkippedAndTheBitmapStaysOpaque) {
  auto source = picture(20, 10, cnBitmap32BGRA);
  cImageJNG writer;
  std::vector<rChunk> chunks = split_chunks(save(writer, *source));
  for (rChunk& c : chunks)
    if (c.type == "IDAT") c.type = "JDAA";
  cImageJNG reader;
  ASSERT_TRUE(open_jng(reader, join_chunks(chunks)));
  EXPECT_EQ(reader.Bitmap(0)->PixelGeometry()->pixel_format, px32BGRA);
  // The header still declares alpha, so the bitmap keeps its 32-bit format, and all 20 * 10 = 200
  // pixels have alpha 255.
  EXPECT_EQ(alphas_of(*reader.Bitmap(0)), std::vector<uint8_t>(200, 255));
}

TEST(Jng, OneBitAlphaWithTheSubFilter) {
  // 10 pixels a row: bits 1011001110 then 0100000001, written with Sub
  // (each byte minus the one before it, distance one byte).
  const tBytes rows[2] = {{0xB3, 0x80}, {0x40, 0x40}};
  tBytes filtered;
  // The leading 1 selects the Sub filter. The first byte has no left neighbour and stays as it is;
  // the second wraps modulo 256. Row one becomes B3 and 0x80 - 0xB3 = 0xCD, row two 40 and 00.
  for (const tBytes& r : rows) filtered.insert(filtered.end(), {1, r[0], uint8_t(r[1] - r[0])});
  const tBytes jpeg = jpeg_encode(10, 2, 3, JCS_RGB, test_samples(10, 2, 3));
  const tBytes file = join_chunks({{"JHDR", jhdr(10, 2, cnJNG_ColourAlpha, 1)},
                                   {"IDAT", zlib_pack(filtered)},
                                   {"JDAT", jpeg},
                                   {"IEND", {}}});
  cImageJNG reader;
  ASSERT_TRUE(open_jng(reader, file)) << last_text(reader);
  // Each bit widens to 0 or 255, highest bit first. The low 6 bits of a row's second byte are
  // padding and must not show up as pixels.
  const std::vector<uint8_t> expected{255, 0,   255, 255, 0, 0, 255, 255, 255, 0,
                                      0,   255, 0,   0,   0, 0, 0,   0,   0,   255};
  EXPECT_EQ(alphas_of(*reader.Bitmap(0)), expected);
  // The colour is the library's.
  const tBytes reference = jpeg_decode(jpeg);
  // Pixel (9, 1) is the last one; its samples start at (1 * 10 + 9) * 3 = 57.
  EXPECT_EQ(rgb_of(*reader.Bitmap(0), 9, 1),
            (std::vector<uint8_t>{reference[57], reference[58], reference[59]}));
}

// The expected level, worked out independently of the codec: normalise to 0..1, raise to 1 /
// (gamma * 2.2), scale back and round. For gamma 1.0, 0 and 255 stay put while 128 becomes 186.
uint8_t gamma_level(uint8_t g, double gamma) {
  return static_cast<uint8_t>(std::nearbyint(std::pow(g / 255.0, 1.0 / (gamma * 2.2)) * 255.0));
}

TEST(Jng, GreyLevelsGoThroughTheGammaTableAndColoursDoNot) {
  tBytes gama;
  // gAMA holds the gamma times 100000, so this is the 1.0 passed to gamma_level below.
  put32(gama, 100000);
  const tBytes grey = jpeg_encode(12, 5, 1, JCS_GRAYSCALE, test_samples(12, 5, 1));
  const tBytes grey_reference = jpeg_decode(grey);
  cImageJNG reader;
  ASSERT_TRUE(open_jng(
      reader,
      join_chunks({{"JHDR", jhdr(12, 5, cnJNG_Grey)}, {"gAMA", gama}, {"JDAT", grey}, {"IEND", {}}})));
  cBitmap* b = reader.Bitmap(0);
  EXPECT_EQ(b->PixelGeometry()->pixel_format, px24BGR);
  for (uint32_t i = 0; i < 60; ++i) {
    const uint8_t g = gamma_level(grey_reference[i], 1.0);
    ASSERT_EQ(rgb_of(*b, i % 12, i / 12), (std::vector<uint8_t>{g, g, g})) << i;
  }
  ASSERT_NE(b->Palette(), nullptr);
  EXPECT_EQ(b->Palette()->Count(), 256);

  const tBytes colour = jpeg_encode(12, 5, 3, JCS_RGB, test_samples(12, 5, 3));
  const tBytes colour_reference = jpeg_decode(colour);
  cImageJNG colour_reader;
  ASSERT_TRUE(open_jng(
      colour_reader,
      join_chunks({{"JHDR", jhdr(12, 5, cnJNG_Colour)}, {"gAMA", gama}, {"JDAT", colour}, {"IEND", {}}})));
  // Pixel (7, 2) of a picture 12 wide. The stream carries the same gAMA chunk as the grey one, yet
  // the library's samples must come through unchanged.
  const uint8_t* r = &colour_reference[(2 * 12 + 7) * 3];
  EXPECT_EQ(rgb_of(*colour_reader.Bitmap(0), 7, 2), (std::vector<uint8_t>{r[0], r[1], r[2]}));
}

// One malformed stream and what the reader must log for it: the code, the text function the code
// belongs to, and a tag found in the record's text.
struct rBadStream {
  const char* name;
  std::vector<rChunk> chunks;
  int32_t code;
  tErrorTextFunc unit;
  const char* tag;
};

TEST(Jng, MalformedStreamsFailWithTheirCodes) {
  const tBytes jpeg = jpeg_encode(8, 4, 3, JCS_RGB, test_samples(8, 4, 3));
  const tBytes text{'k', 0, 'v'};
  // Four rows of a filter byte and 8 alpha bytes make 36. The depth 4 case packs 20 in the same
  // way, as 8 pixels then take 4 bytes a row.
  const tBytes alpha_stream = zlib_pack(tBytes(36));
  // Six bytes stop before the stream's end, so the reader goes looking for more alpha data, passes
  // the JDAT chunk and runs into IEND.
  const tBytes alpha_start(alpha_stream.begin(), alpha_stream.begin() + 6);
  // Each stream has correct CRCs and departs from a good one in the point its name gives, so the
  // expected code is not hidden behind another failure. The 60000 x 60000 case makes 3600000000
  // pixels, more than a signed 32-bit number holds, and must still be reported as over the cap.
  const rBadStream cases[] = {
      {"first chunk tEXt",
       {{"tEXt", text}, {"JHDR", jhdr(8, 4, cnJNG_Colour)}, {"JDAT", jpeg}, {"IEND", {}}},
       errJNGJHDRNotFirst,
       jng_error_text,
       "{mChunks.Count>0}"},
      {"second JHDR",
       {{"JHDR", jhdr(8, 4, cnJNG_Colour)}, {"JHDR", jhdr(8, 4, cnJNG_Colour)}, {"JDAT", jpeg}, {"IEND", {}}},
       errJNGJHDRNotFirst,
       jng_error_text,
       "{mChunks.Count>0}"},
      {"image data before JHDR",
       {{"JDAT", jpeg}, {"JHDR", jhdr(8, 4, cnJNG_Colour)}, {"IEND", {}}},
       errJNGJHDRNotFound,
       jng_error_text,
       "{JHDR=NIL}"},
      {"colour type 9",
       {{"JHDR", jhdr(8, 4, 9)}, {"JDAT", jpeg}, {"IEND", {}}},
       errJNGInvalidCType,
       jng_error_text,
       "{mData.ctype}"},
      {"alpha depth 4",
       {{"JHDR", jhdr(8, 4, cnJNG_ColourAlpha, 4)},
        {"IDAT", zlib_pack(tBytes(20))},
        {"JDAT", jpeg},
        {"IEND", {}}},
       errJNGInvalidDepth,
       jng_error_text,
       "{decode=NIL}"},
      {"JPEG of another size",
       {{"JHDR", jhdr(9, 4, cnJNG_Colour)}, {"JDAT", jpeg}, {"IEND", {}}},
       errPNGInvalidImageDims,
       png_error_text,
       "{cinfo:dims<>mPng.Bitmap:dims}"},
      {"no JPEG stream",
       {{"JHDR", jhdr(8, 4, cnJNG_Colour)}, {"IEND", {}}},
       errJNGReadingJPEG,
       jng_error_text,
       "{JDAT=NIL}"},
      {"zero width",
       {{"JHDR", jhdr(0, 4, cnJNG_Colour)}, {"JDAT", jpeg}, {"IEND", {}}},
       errPNGInvalidImageDims,
       png_error_text,
       "{dx or dy = 0}"},
      {"pixel count above the cap",
       {{"JHDR", jhdr(60000, 60000, cnJNG_Colour)}, {"JDAT", jpeg}, {"IEND", {}}},
       errPNGInvalidImageDims,
       png_error_text,
       "{dx*dy>MaxPixels}"},
      {"unknown critical chunk",
       {{"JHDR", jhdr(8, 4, cnJNG_Colour)}, {"JXYZ", {}}, {"JDAT", jpeg}, {"IEND", {}}},
       errPNGUnknownCriticalChunk,
       png_error_text,
       "{not flags.ancillary}"},
      {"alpha stream into IEND",
       {{"JHDR", jhdr(8, 4, cnJNG_ColourAlpha, 8)}, {"IDAT", alpha_start}, {"JDAT", jpeg}, {"IEND", {}}},
       errPNGInvalidChunkType,
       png_error_text,
       "{\"IEND\"}"},
  };
  for (const rBadStream& c : cases) {
    SCOPED_TRACE(c.name);
    cImageJNG reader;
    EXPECT_FALSE(open_jng(reader, join_chunks(c.chunks)));
    // The cause may sit below records added by outer calls, so the whole log is searched. A new
    // reader for each case keeps records of earlier ones out.
    EXPECT_TRUE(logged(reader, c.code, c.unit)) << last_text(reader);
    EXPECT_TRUE(log_holds(reader, c.tag)) << last_text(reader);
  }
}

TEST(Jng, ShortAndDamagedJpegStreamsEndWithAPrematureEnd) {
  const tBytes jpeg = jpeg_encode(64, 48, 3, JCS_RGB, test_samples(64, 48, 3));
  const tBytes head(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() * 2 / 3));
  const tBytes tail(jpeg.begin() + static_cast<std::ptrdiff_t>(head.size()), jpeg.end());
  // The second JDAT chunk is missing, or has a bad CRC.
  std::vector<rChunk> missing{{"JHDR", jhdr(64, 48, cnJNG_Colour)}, {"JDAT", head}, {"IEND", {}}};
  cImageJNG short_reader;
  // Losing the end of the colour data is a warning, not a failure: Open succeeds and the log
  // carries libjpeg's message.
  ASSERT_TRUE(open_jng(short_reader, join_chunks(missing))) << last_text(short_reader);
  EXPECT_TRUE(log_holds(short_reader, "{Warning:Premature end of JPEG file(MsgLevel:-1)}"));

  PngWriter w(false);
  w.bytes.assign(cnJNG_Signature, cnJNG_Signature + 8);
  // The last argument of the second JDAT spoils its CRC. The reader logs the error and then
  // behaves as if the data had ended there, so the outcome matches the missing chunk above.
  w.Chunk("JHDR", jhdr(64, 48, cnJNG_Colour)).Chunk("JDAT", head).Chunk("JDAT", tail, true).IEND();
  cImageJNG damaged;
  ASSERT_TRUE(open_jng(damaged, w.bytes));
  EXPECT_TRUE(logged(damaged, errPNGInvalidCRC, png_error_text));
  EXPECT_TRUE(log_holds(damaged, "{Warning:Premature end of JPEG file(MsgLevel:-1)}"));
  // Split in two good chunks, the stream is whole again.
  cImageJNG whole;
  ASSERT_TRUE(open_jng(
      whole,
      join_chunks({{"JHDR", jhdr(64, 48, cnJNG_Colour)}, {"JDAT", head}, {"JDAT", tail}, {"IEND", {}}})));
  EXPECT_FALSE(log_holds(whole, "Premature end"));
}

TEST(Jng, JdatLengthsObeyTheReadBufferRule) {
  const tBytes jpeg = jpeg_encode(8, 8, 3, JCS_RGB, test_samples(8, 8, 3));
  tBytes file = join_chunks({{"JHDR", jhdr(8, 8, cnJNG_Colour)}, {"JDAT", jpeg}, {"IEND", {}}});
  // The JDAT chunk claims nearly 2 GiB.
  const size_t at = 8 + 12 + 16;
  ASSERT_EQ(std::string(file.begin() + at + 4, file.begin() + at + 8), "JDAT");
  // Sets the top byte of the big-endian length. The value stays positive as a signed 32-bit
  // number, so it has to be caught by comparison with the size of the flow, and Open fails instead
  // of warning.
  file[at] = 0x7F;
  cImageJNG reader;
  EXPECT_FALSE(open_jng(reader, file));
  EXPECT_TRUE(logged(reader, errPNGInvalidChunkSize, png_error_text)) << last_text(reader);
  EXPECT_TRUE(log_holds(reader, "{aloc>flow.Size}"));
}

TEST(Jng, ProgressAndCancel) {
  auto source = picture(20, 30, cnBitmap32BGRA);
  std::vector<double> seen;
  cImageJNG writer([&](cBase*, double p) {
    seen.push_back(p);
    return true;
  });
  const tBytes file = save(writer, *source);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 0.0);
  EXPECT_EQ(seen.back(), 100.0);

  seen.clear();
  cImageJNG reader([&](cBase*, double p) {
    seen.push_back(p);
    return true;
  });
  ASSERT_TRUE(open_jng(reader, file));
  EXPECT_EQ(seen.front(), 0.0);
  EXPECT_EQ(seen.back(), 100.0);
  // The alpha rows report this fixed value instead of a percentage, so the reader's sequence is
  // not a rising one. The exact comparison works because the value is passed on, not computed.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), -99.99), 30);  // one per alpha row

  // stop_at is the number of the callback call that returns false. Call 1 comes from Open itself
  // and the 30 alpha rows follow, 31 calls in all, so call 2 stops in the alpha and call 40 in the
  // colour. This relies on the writer placing IDAT before JDAT.
  const struct {
    int stop_at;
    const char* tag;
  } cancels[] = {{1, "{cImageJNG.Open}"}, {2, "{cJNG_IDAT.LoadChunk}"}, {40, "{cJNG_JDAT.LoadChunk}"}};
  for (const auto& c : cancels) {
    SCOPED_TRACE(c.tag);
    int calls = 0;
    cImageJNG cancelled([&](cBase*, double) { return ++calls < c.stop_at; });
    EXPECT_FALSE(open_jng(cancelled, file));
    const std::vector<int32_t> codes = log_codes(cancelled);
    EXPECT_NE(std::find(codes.begin(), codes.end(), errProgressBreak), codes.end());
    EXPECT_TRUE(log_holds(cancelled, c.tag)) << last_text(cancelled);
  }
  cImageJNG stop_save([](cBase*, double) { return false; });
  auto out = flow_over({});
  EXPECT_FALSE(stop_save.SaveFrom(out.get(), source.get()));
  EXPECT_TRUE(log_holds(stop_save, "{cImageJNG.SaveFrom}"));
}

TEST(Jng, KeptChunksCloneWithTheirOwnHeader) {
  tBytes bkgd;
  // The samples are 16 bits wide even for 8-bit pictures and are taken as they are, without
  // scaling: 10, 20, 30 gives the colour (10, 20, 30).
  put16(bkgd, 10);
  put16(bkgd, 20);
  put16(bkgd, 30);
  const tBytes jpeg = jpeg_encode(8, 4, 3, JCS_RGB, test_samples(8, 4, 3));
  cImageJNG reader;
  // Has to be set before Open, which otherwise leaves Chunks() and JHDR() null.
  reader.mKeepChunks = true;
  reader.mDctMethod = 1;
  reader.mQuality = 60;
  ASSERT_TRUE(open_jng(
      reader,
      join_chunks({{"JHDR", jhdr(8, 4, cnJNG_Colour)}, {"bKGD", bkgd}, {"JDAT", jpeg}, {"IEND", {}}})));
  EXPECT_EQ(reader.Bitmap(0)->BackgroundColor(), color_rgb(10, 20, 30));
  ASSERT_NE(reader.JHDR(), nullptr);
  EXPECT_EQ(reader.JHDR()->mHeader, reader.Chunks()->IHDR());
  EXPECT_EQ(reader.JHDR()->mData.width, 8u);

  // The caller owns the clone, hence the unique_ptr.
  std::unique_ptr<cImage> copy(reader.Clone(true));
  auto* clone = dynamic_cast<cImageJNG*>(copy.get());
  ASSERT_NE(clone, nullptr);
  EXPECT_TRUE(clone->Identify(id_cImageJNG));
  EXPECT_TRUE(clone->Identify(id_cImagePNG));
  EXPECT_EQ(clone->mDctMethod, 1);
  EXPECT_EQ(clone->mQuality, 60);
  ASSERT_NE(clone->JHDR(), nullptr);
  EXPECT_NE(clone->JHDR(), reader.JHDR());
  // The clone's JHDR must point into its own chunk list. Were it still tied to the reader's list,
  // it would dangle once the reader is gone.
  EXPECT_EQ(clone->JHDR()->mHeader, clone->Chunks()->IHDR());
  EXPECT_EQ(clone->JHDR()->mData.height, 4);
  EXPECT_EQ(rgb_of(*clone->Bitmap(0), 3, 2), rgb_of(*reader.Bitmap(0), 3, 2));
}

TEST(Jng, SavePreconditions) {
  cImageJNG writer;
  auto out = flow_over({});
  EXPECT_FALSE(writer.SaveFrom(out.get(), nullptr));
  EXPECT_TRUE(log_holds(writer, "{from=NIL}"));
  cImage empty;
  EXPECT_FALSE(writer.SaveFrom(out.get(), &empty));
  EXPECT_TRUE(log_holds(writer, "{not from.IsOpened}"));
  cImageJNG reader;
  EXPECT_FALSE(reader.Open(nullptr));
  EXPECT_TRUE(log_holds(reader, "{flow=NIL}"));
  // A valid JPEG stream, but without the JNG signature; it is refused at the first bytes, before
  // any chunk is read.
  EXPECT_FALSE(open_jng(reader, jpeg_encode(8, 8, 3, JCS_RGB, test_samples(8, 8, 3))));
  EXPECT_TRUE(log_holds(reader, "{jngh<>cnJNG_Signature}"));
}

}  // namespace

namespace {

TEST(Jng, FailedChunkWriteIsReportedFromTheInsideOut) {
  auto source = picture(64, 64, cnBitmapNative);
  // The signature and JHDR take 8 + 28 = 36 of the 100 bytes, so the header still fits and the
  // write fails in the colour data.
  auto fixed = cMemoryFlow::CreateFixed(true, 100, nullptr);
  ASSERT_TRUE(fixed->OpenNew());
  cImageJNG writer;
  EXPECT_FALSE(writer.SaveFrom(fixed.get(), source.get()));
  // The exact order counts: the failed flow write comes first, then the call that made it, the
  // JPEG library's error, and last the chunk that could not be saved.
  EXPECT_EQ(log_codes(writer),
            (std::vector<int32_t>{errPNGFlowWrite, errSubFnCall, errJPEGError, errPNGSaveChunkFailed}));
  EXPECT_TRUE(log_holds(writer, "{FlushOut}"));
  EXPECT_TRUE(log_holds(writer, "Output file write error"));
}

}  // namespace
