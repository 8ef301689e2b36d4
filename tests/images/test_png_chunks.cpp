// The chunk stream: the reading loop, the chunk kinds and the failures with
// their codes, innermost cause first.
#include <gtest/gtest.h>

#include "png_test_support.h"

namespace {

// One 2 x 1 RGB image with filter None.
tBytes rgb_rows() {
  // The leading 0 is the row's filter type; the pixels (10, 20, 30) and (40, 50, 60) after it read
  // back as 0xFF0A141E and 0xFF28323C.
  return {0, 10, 20, 30, 40, 50, 60};
}

// Left open after IHDR, so that a test can append its own chunks in whatever order it needs, valid
// or not.
PngWriter rgb_start() {
  PngWriter w;
  w.IHDR(2, 1, 8, cnCM_RGB);
  return w;
}

// IDAT() takes the raw filtered rows and packs them; a test that needs control over the packed
// stream calls zlib_pack itself and hands the pieces to Chunk("IDAT", ...).
tBytes minimal_rgb() {
  return rgb_start().IDAT(rgb_rows()).IEND().bytes;
}

// A keyword, its terminating zero, then the text. With an empty text the body ends at the zero,
// and the caller appends the binary fields of zTXt or iTXt.
tBytes text_body(const std::string& keyword, const std::string& text) {
  tBytes d(keyword.begin(), keyword.end());
  d.push_back(0);
  d.insert(d.end(), text.begin(), text.end());
  return d;
}

}  // namespace

TEST(PngChunks, MinimalFileDecodesAndDropsItsChunkList) {
  cImagePNG png;
  ASSERT_TRUE(open_png(png, minimal_rgb()));
  // Without mKeepChunks the list is gone once the picture is open, so tests that look at chunks
  // set that flag before opening.
  EXPECT_EQ(png.Chunks(), nullptr);
  EXPECT_EQ(png.Width(), 2);
  EXPECT_EQ(png.Height(), 1);
  EXPECT_EQ(png.FramesCount(), 1);
  cBitmap* b = png.Bitmap(0);
  EXPECT_EQ(b->PixelGeometry()->pixel_format, px24BGR);
  EXPECT_EQ(argb_at(png, 0, 0), 0xFF0A141Eu);
  EXPECT_EQ(argb_at(png, 1, 0), 0xFF28323Cu);
}

TEST(PngChunks, KeptChunkListHoldsEveryChunkButImageData) {
  PngWriter w = rgb_start();
  w.Chunk("vpAg", {1, 2, 3}).Chunk("tEXt", text_body("Title", "x")).IDAT(rgb_rows()).IEND();
  cImagePNG png;
  png.mKeepChunks = true;
  ASSERT_TRUE(open_png(png, w.bytes));
  const cPNG_Entry* list = png.Chunks();
  ASSERT_NE(list, nullptr);
  // Entries count from 1: IHDR, vpAg, tEXt and IEND. The IDAT between the last two leaves no
  // entry.
  ASSERT_EQ(list->Count(), 4u);
  EXPECT_EQ(list->Entry(1)->cobj, list->IHDR());
  EXPECT_EQ(list->Entry(2)->cobj, nullptr);  // the unknown ancillary chunk
  // The flag holds the masked bit itself, not 1: 0x20 is what makes the first letter, 'v', lower
  // case.
  EXPECT_EQ(list->Entry(2)->flags.ancillary, 0x20);
  EXPECT_EQ(static_cast<cPNG_tEXt*>(list->Entry(3)->cobj)->text, "x");
  EXPECT_EQ(list->Entry(4)->cobj, list->Single(scIEND));
}

TEST(PngChunks, SkipSignatureReadsTheFirstChunkAtOnce) {
  tBytes bytes = minimal_rgb();
  // The PNG signature is 8 bytes long; without it the stream begins with the length field of IHDR.
  bytes.erase(bytes.begin(), bytes.begin() + 8);
  cImagePNG png;
  png.mSkipSignature = true;
  EXPECT_TRUE(open_png(png, bytes));
  cImagePNG strict;
  // The same bytes must fail when the flag is not set, which shows that the signature is checked
  // by default.
  EXPECT_FALSE(open_png(strict, bytes));
}

TEST(PngChunks, CheckTypeAcceptsLettersOnlyAndSetsFlags) {
  rChunkFlags flags{};
  // Case carries the flags: both 't's have bit 0x20 set, giving ancillary and safe_to_copy, while
  // the capitals 'E' and 'X' leave is_private and reserved at 0.
  rChunkHeader header{0, {'t', 'E', 'X', 't'}};
  ASSERT_TRUE(cImagePNG::CheckType(header, flags));
  EXPECT_EQ(flags.ancillary, 0x20);
  EXPECT_EQ(flags.is_private, 0);
  EXPECT_EQ(flags.reserved, 0);
  EXPECT_EQ(flags.safe_to_copy, 0x20);
  // '@' comes just before 'A' and '{' just after 'z' in ASCII, so these two catch a letter range
  // that is off by one.
  for (const char* bad : {"IDA1", "ID T", "I@AT", "IDA{"}) {
    std::memcpy(header.ch_type, bad, 4);
    EXPECT_FALSE(cImagePNG::CheckType(header, flags)) << bad;
  }
}

// Each stream fails with exactly these codes in the log, innermost first.
TEST(PngChunks, FailuresCarryTheirCodes) {
  const tBytes rows = rgb_rows();
  tBytes big(655201, 0);
  struct rCase {
    const char* name;
    tBytes bytes;
    std::vector<int32_t> codes;
  };
  auto palette_start = [] {
    PngWriter w;
    w.IHDR(2, 1, 8, cnCM_Palette);
    return w;
  };
  // Declares a tEXt of 655201 bytes but supplies just tail bytes after the type. With 655300 the
  // flow could hold the data and its CRC, so the memory limit is what refuses it; with 100 the
  // declared size runs past the end of the flow.
  auto oversize = [](size_t tail) {
    PngWriter w = rgb_start();
    put32(w.bytes, 655201);
    w.bytes.insert(w.bytes.end(), {'t', 'E', 'X', 't'});
    w.bytes.resize(w.bytes.size() + tail);
    return w.bytes;
  };
  tBytes bad_signature = minimal_rgb();
  bad_signature[1] = 'Q';
  tBytes truncated = minimal_rgb();
  // IEND takes 12 bytes (length, type, CRC), so dropping 6 ends the flow in the middle of its type
  // field.
  truncated.resize(truncated.size() - 6);
  tBytes filter5 = rows;
  // PNG defines filter types 0 to 4, so 5 is the first invalid one.
  filter5[0] = 5;
  tBytes stream = zlib_pack(rows);
  PngWriter cut_data = rgb_start();
  // Four bytes are the two of the zlib header and two of deflate data, too few for the row, so the
  // decoder still wants image data when IEND arrives.
  cut_data.Chunk("IDAT", tBytes(stream.begin(), stream.begin() + 4)).IEND();
  tBytes bomb_text = text_body("Comment", "");
  // The compression method byte, 0 for deflate; the packed 2 MiB of a single letter follow it and
  // inflate far beyond their stored size.
  bomb_text.push_back(0);
  const tBytes bomb = zlib_pack(tBytes(2u << 20, 'a'), 9);
  bomb_text.insert(bomb_text.end(), bomb.begin(), bomb.end());
  PngWriter wide;
  // 16384 x 8192 gives 134217728 pixels: neither side is zero, and it is the product that is
  // refused. The image data can be a stub because the dimensions are the failure expected.
  wide.IHDR(1u << 14, 1u << 13, 8, cnCM_RGB).IDAT({0}).IEND();

  // Codes run from the cause outwards: a bad row adds errPNGLoadRow, then errPNGLoadNonInterlaced,
  // then errPNGLoadChunkFailed. The palette sizes probe the limits: 769 is one over 256 x 3, 10 is
  // not a multiple of 3, and a tRNS of 257 exceeds 256 entries. Several streams stop without IEND,
  // since reading has to fail before that point.
  const rCase cases[] = {
      {"bad signature", bad_signature, {errInvariant}},
      {"truncated", truncated, {errPNGFlowCorrupted}},
      {"bad IHDR CRC", PngWriter().Chunk("IHDR", tBytes(13, 1), true).bytes, {errPNGInvalidCRC}},
      {"bad tEXt CRC",
       rgb_start().Chunk("tEXt", text_body("a", "b"), true).IDAT(rows).IEND().bytes,
       {errPNGInvalidCRC}},
      {"digit in type", rgb_start().Chunk("tEX1", {}).IDAT(rows).IEND().bytes, {errPNGInvalidChunkType}},
      {"space in type", rgb_start().Chunk("tE t", {}).IDAT(rows).IEND().bytes, {errPNGInvalidChunkType}},
      {"unknown critical",
       rgb_start().Chunk("VpAg", {1}).IDAT(rows).IEND().bytes,
       {errPNGUnknownCriticalChunk}},
      {"oversize, large flow", oversize(655300), {errPNGTooBigMemRequirement}},
      {"oversize, small flow", oversize(100), {errPNGInvalidChunkSize}},
      {"PLTE of 769",
       palette_start().Chunk("PLTE", tBytes(769)).bytes,
       {errInvariant, errPNGLoadChunkFailed}},
      {"PLTE of 10", palette_start().Chunk("PLTE", tBytes(10)).bytes, {errInvariant, errPNGLoadChunkFailed}},
      {"PLTE of 0", palette_start().Chunk("PLTE", {}).bytes, {errInvariant, errPNGLoadChunkFailed}},
      {"tRNS of 257",
       palette_start().Chunk("PLTE", tBytes(3)).Chunk("tRNS", tBytes(257)).bytes,
       {errPNGInvalidPaletteTrans, errPNGLoadChunkFailed}},
      {"no PLTE",
       palette_start().IDAT({0, 0, 0}).IEND().bytes,
       {errPNGPaletteChunkNF, errPNGLoadChunkFailed}},
      {"PLTE before IHDR",
       PngWriter().Chunk("PLTE", tBytes(3)).bytes,
       {errPNGIHDRNotFound, errPNGLoadChunkFailed}},
      {"IEND first", PngWriter().IEND().bytes, {errPNGIHDRNotFound}},
      {"IEND before IDAT", rgb_start().IEND().bytes, {errPNGMissingNextIDAT}},
      {"IDAT first", PngWriter().IDAT(rows).bytes, {errPNGIHDRNotFound}},
      {"second IHDR", rgb_start().IHDR(2, 1, 8, cnCM_RGB).bytes, {errPNGIHDRNotFirst}},
      {"second gAMA",
       rgb_start().Chunk("gAMA", {0, 0, 177, 143}).Chunk("gAMA", {0, 0, 177, 143}).bytes,
       {errPNGInvalidChunkType}},
      {"gAMA of 0", rgb_start().Chunk("gAMA", {0, 0, 0, 0}).bytes, {errInvariant, errPNGLoadChunkFailed}},
      {"short pHYs", rgb_start().Chunk("pHYs", {1, 2}).bytes, {errPNGFlowCorrupted, errPNGLoadChunkFailed}},
      {"width 0", PngWriter().IHDR(0, 1, 8, cnCM_RGB).IDAT(rows).IEND().bytes, {errPNGInvalidImageDims}},
      {"too many pixels", wide.bytes, {errPNGInvalidImageDims}},
      {"depth 16 palette",
       PngWriter().IHDR(1, 1, 16, cnCM_Palette).Chunk("PLTE", tBytes(3)).IDAT({0, 0, 0}).bytes,
       {errPNGInvalidCTypeDepth, errPNGLoadNonInterlaced, errPNGLoadChunkFailed}},
      {"filter type 5",
       rgb_start().IDAT(filter5).IEND().bytes,
       {errInvariant, errPNGLoadRow, errPNGLoadNonInterlaced, errPNGLoadChunkFailed}},
      {"only empty IDATs",
       rgb_start().Chunk("IDAT", {}).Chunk("IDAT", {}).IEND().bytes,
       {errPNGMissingNextIDAT, errPNGLoadRow, errPNGLoadNonInterlaced, errPNGLoadChunkFailed}},
      {"IEND after cut data",
       cut_data.bytes,
       {errPNGMissingNextIDAT, errPNGLoadRow, errPNGLoadNonInterlaced, errPNGLoadChunkFailed}},
      {"interlace 2",
       PngWriter().IHDR(2, 1, 8, cnCM_RGB, 2).IDAT(rows).IEND().bytes,
       {errInvariant, errPNGLoadChunkFailed}},
      {"zTXt bomb",
       rgb_start().Chunk("zTXt", bomb_text).IDAT(rows).IEND().bytes,
       {errZLibCall, errPNGLoadChunkFailed}},
  };
  for (const rCase& c : cases) {
    cImagePNG png;
    EXPECT_FALSE(open_png(png, c.bytes)) << c.name;
    // The whole list is compared, so an additional, missing or reordered code fails too. A fresh
    // image for each case keeps the logs apart.
    EXPECT_EQ(log_codes(png), c.codes) << c.name << ": " << last_text(png);
  }
}

TEST(PngChunks, EmptyImageDataChunksAnywhereInTheRunAreRead) {
  const tBytes stream = zlib_pack(rgb_rows());
  // The cut falls right after the two-byte zlib header, so the empty chunks arrive before any
  // deflate data has been seen.
  const tBytes head(stream.begin(), stream.begin() + 2), tail(stream.begin() + 2, stream.end());
  PngWriter between = rgb_start();
  between.Chunk("IDAT", head).Chunk("IDAT", {}).Chunk("IDAT", {}).Chunk("IDAT", tail).IEND();
  PngWriter first = rgb_start();
  first.Chunk("IDAT", {}).Chunk("IDAT", stream).IEND();
  PngWriter last = rgb_start();
  // Here the stream is already complete, and the empty chunk after it must still be passed over to
  // reach IEND.
  last.Chunk("IDAT", stream).Chunk("IDAT", {}).IEND();
  for (const tBytes* bytes : {&between.bytes, &first.bytes, &last.bytes}) {
    cImagePNG png;
    ASSERT_TRUE(open_png(png, *bytes)) << last_text(png);
    EXPECT_EQ(argb_at(png, 0, 0), 0xFF0A141Eu);
    EXPECT_EQ(argb_at(png, 1, 0), 0xFF28323Cu);
  }
}

TEST(PngChunks, UnknownAncillaryChunkIsSkippedUnchecked) {
  PngWriter w = rgb_start();
  // The CRC is wrong on purpose. The same damage to a tEXt, a known chunk, fails with
  // errPNGInvalidCRC in the cases above.
  w.Chunk("vpAg", {1, 2, 3}, /*bad_crc=*/true).IDAT(rgb_rows()).IEND();
  cImagePNG png;
  EXPECT_TRUE(open_png(png, w.bytes)) << last_text(png);
}

TEST(PngChunks, BytesAfterIENDAreNotRead) {
  tBytes bytes = minimal_rgb();
  bytes.insert(bytes.end(), {1, 2, 3});
  auto flow = flow_over(bytes);
  cImagePNG png;
  ASSERT_TRUE(png.Open(flow.get()));
  // The flow must stand right behind IEND, three bytes before its end, so that a caller can go on
  // reading whatever follows the picture.
  EXPECT_EQ(flow->Curr(), static_cast<int64_t>(bytes.size() - 3));
}

TEST(PngChunks, OpenRefusesAnOpenedImageAndAMissingFlow) {
  cImagePNG png;
  EXPECT_FALSE(png.Open(nullptr));
  EXPECT_EQ(log_codes(png), std::vector<int32_t>{errPreCondition});
  // The refused null flow must leave the image unopened, so this first real Open succeeds and the
  // next one is turned down.
  ASSERT_TRUE(open_png(png, minimal_rgb()));
  EXPECT_FALSE(open_png(png, minimal_rgb()));
  EXPECT_NE(last_text(png).find("{IsOpened}"), std::string::npos);
}

TEST(PngChunks, TextChunksKeepKeywordsAndInflatedTexts) {
  const std::string long_key(90, 'k');
  tBytes ztxt = text_body("Author", "");
  ztxt.push_back(0);  // method
  const std::string words = "inflated words";
  const tBytes packed = zlib_pack(tBytes(words.begin(), words.end()));
  ztxt.insert(ztxt.end(), packed.begin(), packed.end());
  tBytes itxt = text_body("Title", "");
  // Compression flag 1 and method 0, followed by the language and the translated keyword, each
  // ended by a zero, and then the packed text.
  itxt.insert(itxt.end(), {1, 0});
  itxt.insert(itxt.end(), {'e', 'n', 0, 'T', 'i', 't', 'e', 'l', 0});
  itxt.insert(itxt.end(), packed.begin(), packed.end());
  PngWriter w = rgb_start();
  w.Chunk("tEXt", text_body(long_key, "plain"))
      .Chunk("zTXt", ztxt)
      .Chunk("iTXt", itxt)
      .IDAT(rgb_rows())
      .IEND();
  cImagePNG png;
  png.mKeepChunks = true;
  ASSERT_TRUE(open_png(png, w.bytes)) << last_text(png);
  const cPNG_Entry* list = png.Chunks();
  auto* text = static_cast<cPNG_tEXt*>(list->Entry(2)->cobj);
  // PNG limits a keyword to 79 bytes; the 90 letters are cut to that length rather than refused.
  EXPECT_EQ(text->keyword, std::string(79, 'k'));
  EXPECT_EQ(text->text, "plain");
  auto* z = static_cast<cPNG_zTXt*>(list->Entry(3)->cobj);
  EXPECT_EQ(z->keyword, "Author");
  EXPECT_EQ(z->text, words);
  auto* i = static_cast<cPNG_iTXt*>(list->Entry(4)->cobj);
  EXPECT_EQ(i->language, "en");
  EXPECT_EQ(i->translated_keyword, "Titel");
  EXPECT_EQ(i->text, words);
}

TEST(PngChunks, MetadataChunksAreReadAsStored) {
  PngWriter w = rgb_start();
  tBytes phys, time, chrm;
  put32(phys, 2835);
  put32(phys, 2836);
  phys.push_back(1);
  put16(time, 2024);
  // Month, day, hour, minute and second, one byte each after the two-byte year: 29 February 2024,
  // 23:59:58.
  time.insert(time.end(), {2, 29, 23, 59, 58});
  // Eight different values, 1000 to 8000, so that a swapped field shows: white x is stored first
  // and blue y last.
  for (uint32_t v = 1; v <= 8; ++v) put32(chrm, v * 1000);
  w.Chunk("pHYs", phys)
      .Chunk("tIME", time)
      .Chunk("cHRM", chrm)
      .Chunk("sBIT", {5, 6, 7})
      .IDAT(rgb_rows())
      .IEND();
  cImagePNG png;
  png.mKeepChunks = true;
  ASSERT_TRUE(open_png(png, w.bytes)) << last_text(png);
  const cPNG_Entry* list = png.Chunks();
  auto* p = static_cast<cPNG_pHYs*>(list->Single(scPHYS));
  EXPECT_EQ(p->x, 2835u);
  EXPECT_EQ(p->y, 2836u);
  EXPECT_EQ(p->unit, 1);
  auto* t = static_cast<cPNG_tIME*>(list->Single(scTIME));
  EXPECT_EQ(t->year, 2024);
  EXPECT_EQ(t->second, 58);
  auto* c = static_cast<cPNG_cHRM*>(list->Single(scCHRM));
  EXPECT_EQ(c->white_x, 1000u);
  EXPECT_EQ(c->blue_y, 8000u);
  auto* s = static_cast<cPNG_sBIT*>(list->Single(scSBIT));
  EXPECT_EQ(s->red, 5);
  EXPECT_EQ(s->blue, 7);
}

TEST(PngChunks, CloneCopiesTheChunkListAndOwnExternalPalette) {
  PngWriter w;
  w.IHDR(1, 1, 8, cnCM_Palette).Chunk("PLTE", {1, 2, 3}).IDAT({0, 0}).IEND();
  cImagePNG png;
  png.mKeepChunks = true;
  png.mCompressionLevel = 7;
  ASSERT_TRUE(open_png(png, w.bytes));
  // The external palette is set to the image's own PLTE, so the clone has to redirect the pointer
  // to its copy; copied as it is, it would refer to an object of the original.
  png.mExternalPalette = png.Chunks()->PLTE();
  std::unique_ptr<cImage> copy(png.Clone(true));
  ASSERT_NE(copy, nullptr);
  auto* c = dynamic_cast<cImagePNG*>(copy.get());
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->Chunks(), nullptr);
  EXPECT_NE(c->Chunks()->PLTE(), png.Chunks()->PLTE());
  EXPECT_EQ(c->Chunks()->PLTE()->entries[0].green, 2);
  // The copied chunk must point back to the clone, not to the image it was copied from.
  EXPECT_EQ(c->Chunks()->PLTE()->mPng, c);
  EXPECT_EQ(c->mExternalPalette, c->Chunks()->PLTE());
  EXPECT_EQ(c->mCompressionLevel, 7);
  EXPECT_EQ(argb_at(*c, 0, 0), 0xFF010203u);
}

TEST(PngChunks, ExternalPaletteStandsInForAMissingPLTE) {
  // Declared before the image, so it outlives the image that holds a plain pointer to it. It
  // belongs to no image, hence the null owner.
  cPNG_PLTE external(nullptr, rChunkHeader{0, {'P', 'L', 'T', 'E'}});
  external.count = 2;
  external.entries[1] = rPNG_RGB{9, 8, 7};
  PngWriter w;
  // Filter None, then palette index 1, which picks (9, 8, 7). Without an external palette such a
  // stream fails with errPNGPaletteChunkNF.
  w.IHDR(1, 1, 8, cnCM_Palette).IDAT({0, 1}).IEND();
  cImagePNG png;
  png.mExternalPalette = &external;
  ASSERT_TRUE(open_png(png, w.bytes)) << last_text(png);
  EXPECT_EQ(argb_at(png, 0, 0), 0xFF090807u);
}

TEST(PngChunks, ProgressRunsFromZeroToHundredAndCancels) {
  std::vector<double> seen;
  cImagePNG png([&](cBase*, double percent) {
    seen.push_back(percent);
    return true;
  });
  ASSERT_TRUE(open_png(png, minimal_rgb()));
  // The one row reports 100, then Open its own 100.
  EXPECT_EQ(seen, (std::vector<double>{0.0, 100.0, 100.0}));

  // Returning false cancels: the call at 0 lets the work go on, and the one at 100 stops it
  // although the row has been read.
  cImagePNG cancelled([](cBase*, double percent) { return percent < 50; });
  EXPECT_FALSE(open_png(cancelled, minimal_rgb()));
  EXPECT_EQ(log_codes(cancelled).front(), errProgressBreak);
}

TEST(PngChunks, ErrorTextsNameTheUnitCodes) {
  auto text = png_error_text(errPNGInvalidCRC);
  EXPECT_EQ(text->Name(), "errPNGInvalidCRC");
  EXPECT_EQ(text->Text(), "Encountered invalid CRC checksum - data may be corrupted.");
  // A general code without the PNG prefix must be found through the same lookup.
  EXPECT_EQ(png_error_text(errNEnoughMem)->Code(), errNEnoughMem);
}
