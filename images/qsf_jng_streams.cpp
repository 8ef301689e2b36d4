// The two streams of a JNG: the JPEG colour in JDAT chunks (through libjpeg,
// with the JPEG codec's glue) and the PNG-compressed alpha in IDAT chunks.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "images/qsf_jng.h"
#include "images/qsf_jpeg_lib.h"

namespace {

[[noreturn]] void raise_jng(int32_t code, std::string_view tag) {
  raise_unit_error(code, jng_error_text, tag);
}

constexpr uint32_t kJDAT = png_chunk_type("JDAT");
constexpr uint32_t kJDAA = png_chunk_type("JDAA");
constexpr uint32_t kIDAT = png_chunk_type("IDAT");
// JDAT chunks and the alpha's IDAT chunks are written with this much data.
constexpr uint32_t kChunkData = 65520;

bool read_header(cFlow* flow, rChunkHeader& header) {
  uint8_t raw[8];
  if (!flow->Read(raw, 8)) return false;
  header.dt_size = png_get32(raw);
  std::memcpy(header.ch_type, raw + 4, 4);
  return true;
}

void skip_chunk(cFlow* flow, const rChunkHeader& header, const char* tag) {
  if (!flow->Seek(flow->Curr() + int64_t{header.dt_size} + 4)) raise_error(errQSFCall, tag);
}

// The rows-done percentage the streams report: rounded (halves to even), 0 or
// less as -1, and only when it changed.
bool offer_progress(const tProgressCallback& progress, cBase* image, double& last, uint32_t done,
                    uint32_t total) {
  if (!progress) return true;
  double p = std::nearbyint(100.0 * done / total);
  if (p <= 0) p = -1;
  if (p > 100) p = 100;
  if (p == last) return true;
  last = p;
  return progress(image, p);
}

int32_t jdat_read(void* context, JOCTET* buffer, int32_t max) {
  return static_cast<cJNG_JDAT*>(context)->ReadData(buffer, max);
}

bool jdat_write(void* context, const JOCTET* data, int32_t count, bool final) {
  return static_cast<cJNG_JDAT*>(context)->WriteData(data, count, final);
}

}  // namespace

// ---------------------------------------------------------------------------
// JDAT: the JPEG stream
// ---------------------------------------------------------------------------

cJNG_JDAT::~cJNG_JDAT() {
  mem_free(mOut);
}

cPNG_Chunk* cJNG_JDAT::Clone() const {
  return new (std::nothrow) cJNG_JDAT(mPng, mHdr);
}

cImageJNG& cJNG_JDAT::Jng() const {
  return *static_cast<cImageJNG*>(mPng);
}

bool cJNG_JDAT::LoadChunk(cFlow* flow, const uint8_t*, const rChunkHeader*, uint32_t) {
  return guard(mPng, false, [&] {
    mFlow = flow;
    mGamma = Jng().mJHDR->mHeader->gamma;
    mChunkData = nullptr;
    mChunkSize = mChunkPos = 0;
    mEnded = false;
    mLastPercent = -1.0;
    Decode();
    return true;
  });
}

// A damaged or missing chunk only ends the stream: the library then reports
// a premature end and completes the picture itself.
int32_t cJNG_JDAT::ReadData(uint8_t* buffer, int32_t max) {
  try {
    while (mChunkPos >= mChunkSize)
      if (mEnded || !NextChunk()) {
        mEnded = true;
        return 0;
      }
    const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(max), mChunkSize - mChunkPos);
    std::memcpy(buffer, mChunkData + mChunkPos, n);
    mChunkPos += n;
    return static_cast<int32_t>(n);
  } catch (const std::exception& e) {
    log_exception(e, mPng);
  } catch (...) {
  }
  mEnded = true;
  return 0;
}

// The next JDAT chunk of this stream, over the chunks of the alpha streams;
// false at any other chunk. JDAT data goes through the read buffer, so a
// forged length is refused as for any PNG chunk.
bool cJNG_JDAT::NextChunk() {
  rChunkHeader header;
  if (!read_header(mFlow, header)) raise_png(errPNGFlowCorrupted, "{mFlow.Read}");
  const uint32_t type = png_chunk_type(header);
  if (type == kIDAT || type == kJDAA) {
    skip_chunk(mFlow, header, "{mFlow.Seek}");
    mChunkSize = mChunkPos = 0;
    return true;
  }
  if (type != kJDAT) return false;
  mChunkData = Jng().ReadChunkData(mFlow, header, "{mFlow.Read}");
  mChunkSize = header.dt_size;
  mChunkPos = 0;
  return true;
}

void cJNG_JDAT::Decode() {
  cBitmap* bitmap = Jng().mCommonImageSpace;
  rJpegDecoder d{};
  d.Create(mPng);
  jpeg_start_decoding(d, jdat_read, this, Jng().mDctMethod);
  if (d.cinfo.image_width != static_cast<uint32_t>(bitmap->Width()) ||
      d.cinfo.image_height != static_cast<uint32_t>(bitmap->Height()))
    raise_png(errPNGInvalidImageDims, "{cinfo:dims<>mPng.Bitmap:dims}");
  rJpegOutput out;
  jpeg_start_output(d, bitmap, out);
  const uint32_t height = d.cinfo.output_height;
  while (d.cinfo.output_scanline < height) {
    const uint32_t y = d.cinfo.output_scanline;
    jpeg_read_row(d, out);
    if (!offer_progress(mPng->mProgress, mPng, mLastPercent, y + 1, height)) {
      jpeg_abort_decompress(&d.cinfo);
      raise_error(errProgressBreak, "{cJNG_JDAT.LoadChunk}");
    }
  }
  // Grey levels go through the header's gamma table; colour samples do not.
  jpeg_finish_output(d, out, mGamma);
}

bool cJNG_JDAT::SaveChunk(cFlow* flow) {
  return guard(mPng, false, [&] {
    mFlow = flow;
    mem_free(mOut);
    if (!mem_alloc(mOut, kChunkData)) raise_error(errNEnoughMem, "{mem_alloc}");
    mOutFill = 0;
    mLastPercent = -1.0;
    Encode();
    return true;
  });
}

void cJNG_JDAT::Encode() {
  const cBitmap* bitmap = mPng->SaveBitmap();
  const uint32_t height = static_cast<uint32_t>(bitmap->Height());
  rJpegEncoder e{};
  e.Create(mPng);
  JSAMPARRAY sample_row = jpeg_start_encoding(e, jdat_write, this, bitmap, Jng().mQuality);
  while (e.cinfo.next_scanline < height) {
    const uint32_t y = e.cinfo.next_scanline;
    jpeg_write_row(e, bitmap, sample_row);
    if (!offer_progress(mPng->mProgress, mPng, mLastPercent, y + 1, height)) {
      jpeg_abort_compress(&e.cinfo);
      raise_error(errProgressBreak, "{cJNG_JDAT.SaveChunk}");
    }
  }
  jpeg_call(e.err, e.common(), [&] { jpeg_finish_compress(&e.cinfo); });
}

// Called from the library's destination manager: nothing may leave by an
// exception; a failed chunk write is logged and answered with false.
bool cJNG_JDAT::WriteData(const uint8_t* data, int32_t count, bool final) {
  try {
    while (count > 0) {
      const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(count), kChunkData - mOutFill);
      std::memcpy(mOut + mOutFill, data, n);
      mOutFill += n;
      data += n;
      count -= static_cast<int32_t>(n);
      if (mOutFill == kChunkData) WriteChunkOut();
    }
    if (final && mOutFill > 0) WriteChunkOut();
    return true;
  } catch (const std::exception& e) {
    log_exception(e, mPng);
  } catch (...) {
  }
  return false;
}

void cJNG_JDAT::WriteChunkOut() {
  try {
    WriteChunk(mFlow, mOut, mOutFill);
  } catch (const exError& e) {
    log_exception(e, mPng);
    raise_error(errSubFnCall, "{FlushOut}");
  }
  mOutFill = 0;
}

// ---------------------------------------------------------------------------
// IDAT: the alpha stream
// ---------------------------------------------------------------------------

cJNG_IDAT::~cJNG_IDAT() {
  Reset();
}

cPNG_Chunk* cJNG_IDAT::Clone() const {
  return new (std::nothrow) cJNG_IDAT(mPng, mHdr);
}

cImageJNG& cJNG_IDAT::Jng() const {
  return *static_cast<cImageJNG*>(mPng);
}

void cJNG_IDAT::Reset() {
  if (auto* z = static_cast<z_stream*>(mZ); z != nullptr) {
    if (mInflating) inflateEnd(z);
    if (mDeflating) deflateEnd(z);
    delete z;
  }
  mZ = nullptr;
  mInflating = mDeflating = false;
  for (uint8_t*& row : mRows) mem_free(row);
  for (uint8_t*& row : mFilterRows) mem_free(row);
  mem_free(mOutput);
}

bool cJNG_IDAT::LoadChunk(cFlow* flow, const uint8_t*, const rChunkHeader*, uint32_t) {
  return RunStream(flow, &cJNG_IDAT::Decode);
}

// The zlib stream and the buffers live for one load or save: they start
// afresh and are released however the call leaves.
bool cJNG_IDAT::RunStream(cFlow* flow, void (cJNG_IDAT::*work)()) {
  return guard(mPng, false, [&] {
    struct rReset {
      cJNG_IDAT& idat;
      ~rReset() { idat.Reset(); }
    } reset{*this};
    Reset();
    mFlow = flow;
    (this->*work)();
    return true;
  });
}

void cJNG_IDAT::Decode() {
  const cJNG_JHDR* jhdr = Jng().mJHDR;
  if (jhdr == nullptr) raise_jng(errJNGJHDRNotFound, "{cImageJNG(mPng).JHDR=NIL}");
  if (jhdr->mData.acompr != 0) raise_contract_error(errInvariant, "{cImageJNG(mPng).JHDR.mData.acompr<>0}");
  mDepth = jhdr->mData.alpha_sample_depth;
  if (mDepth != 1 && mDepth != 8) raise_jng(errJNGInvalidDepth, "{decode=NIL}");
  auto* z = new z_stream{};
  mZ = z;
  if (inflateInit(z) != Z_OK) raise_zlib("inflateInit", *z);
  mInflating = true;
  const cBitmap* bitmap = Jng().mCommonImageSpace;
  const uint32_t row_bytes = (static_cast<uint32_t>(bitmap->Width()) * mDepth + 7) / 8;
  for (uint8_t*& row : mRows) {
    if (!mem_alloc(row, row_bytes + 1)) raise_error(errNEnoughMem, "{mem_alloc}");
    std::memset(row, 0, row_bytes + 1);
  }
  uint32_t current = 1;
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    Jng().CallProgress(-99.99, "{cJNG_IDAT.LoadChunk}");
    uint8_t* row = mRows[current];
    if (!LoadRow(row, row_bytes + 1)) raise_png(errPNGLoadRow, "{Self.LoadRow}");
    // Alpha samples are at most one byte, so the filters pair neighbouring bytes.
    cPNG_IDAT::Unfilter(row[0], row + 1, mRows[1 - current] + 1, row_bytes, 1);
    StoreAlpha(row + 1, y);
    current = 1 - current;
  }
}

bool cJNG_IDAT::LoadRow(uint8_t* row, uint32_t n) {
  return guard(mPng, false, [&] {
    auto* z = static_cast<z_stream*>(mZ);
    z->next_out = row;
    z->avail_out = n;
    while (z->avail_out > 0) {
      if (z->avail_in == 0) FillInput();
      const int result = inflate(z, Z_NO_FLUSH);
      if (result != Z_OK && result != Z_STREAM_END) raise_zlib("inflate", *z);
      if (result == Z_STREAM_END && z->avail_out > 0) raise_png(errPNGFlowCorrupted, "{inflate:stream end}");
    }
    return true;
  });
}

// The next IDAT chunk's data as inflate's input, over the JPEG stream's chunks.
void cJNG_IDAT::FillInput() {
  auto* z = static_cast<z_stream*>(mZ);
  for (;;) {
    rChunkHeader header;
    if (!read_header(mFlow, header)) raise_png(errPNGFlowCorrupted, "{f.Read}");
    const uint32_t type = png_chunk_type(header);
    if (type == kJDAT) {
      skip_chunk(mFlow, header, "{f.Seek}");
      continue;
    }
    if (type != kIDAT)
      raise_png(errPNGInvalidChunkType,
                "{\"" + std::string(reinterpret_cast<const char*>(header.ch_type), 4) + "\"}");
    const uint8_t* data = Jng().ReadChunkData(mFlow, header, "{f.Read}");
    if (header.dt_size == 0) raise_png(errPNGFlowCorrupted, "{mFeed}");
    z->next_in = const_cast<uint8_t*>(data);
    z->avail_in = header.dt_size;
    return;
  }
}

// Only bitmaps with alpha take the samples; depth 1 stores 255 for a set bit.
void cJNG_IDAT::StoreAlpha(const uint8_t* samples, int32_t y) const {
  cBitmap* bitmap = Jng().mCommonImageSpace;
  if (!bitmap->HasAlpha()) return;
  const uint8_t a = bitmap->Order()->alpha;
  const uint32_t step = bitmap->PixelGeometry()->block_bytes;
  uint8_t* p = bitmap->Data() + int64_t{y} * bitmap->Stride();
  for (int32_t x = 0; x < bitmap->Width(); ++x, p += step)
    p[a] = mDepth == 8 ? samples[x] : ((samples[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0);
}

bool cJNG_IDAT::SaveChunk(cFlow* flow) {
  return RunStream(flow, &cJNG_IDAT::Encode);
}

void cJNG_IDAT::Encode() {
  mLastPercent = -1.0;
  const cBitmap* bitmap = mPng->SaveBitmap();
  if (!bitmap->HasAlpha())
    raise_contract_error(errInvariant, "{mPng.mSaveBitmap.PixelGeometry.pixel_format}");
  if (!mem_alloc(mOutput, kChunkData)) raise_error(errNEnoughMem, "{mem_alloc}");
  auto* z = new z_stream{};
  mZ = z;
  if (deflateInit(z, Jng().mCompressionLevel) != Z_OK) raise_zlib("deflateInit", *z);
  mDeflating = true;
  z->next_out = mOutput;
  z->avail_out = kChunkData;
  const uint32_t n = static_cast<uint32_t>(bitmap->Width());
  for (uint8_t*& row : mFilterRows) {
    if (!mem_alloc(row, n)) raise_error(errNEnoughMem, "{mem_alloc}");
    std::memset(row, 0, n);
  }
  const uint8_t a = bitmap->Order()->alpha;
  const uint32_t step = bitmap->PixelGeometry()->block_bytes;
  const uint32_t height = static_cast<uint32_t>(bitmap->Height());
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* p = bitmap->Data() + int64_t{y} * bitmap->Stride();
    for (uint32_t x = 0; x < n; ++x, p += step) mFilterRows[5][x] = p[a];
    const uint8_t t = FilterRow(n);
    if (!SaveData(&t, 1) || !SaveData(mFilterRows[t], n)) raise_png(errPNGSaveRow, "{Self.SaveData}");
    if (!offer_progress(mPng->mProgress, mPng, mLastPercent, y + 1, height))
      raise_error(errProgressBreak, "{cJNG_IDAT.SaveChunk}");
  }
  if (!SaveFinish()) raise_png(errPNGSaveRow, "{Self.SaveFinish}");
}

// The PNG writer's choice, for rows of one byte per pixel: the form with the
// most bytes equal to one of the two before them, ties to the lower type.
uint8_t cJNG_IDAT::FilterRow(uint32_t n) {
  return png_choose_filter(mFilterRows, n, 1, mPng->mNoFilter);
}

void cJNG_IDAT::Deflate(int flush) {
  auto* z = static_cast<z_stream*>(mZ);
  const int result = deflate(z, flush);
  if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) raise_zlib("deflate", *z);
}

// Every full output buffer, and what finishing produces, is one IDAT chunk.
bool cJNG_IDAT::SaveData(const uint8_t* bytes, uint32_t count) {
  return guard(mPng, false, [&] {
    auto* z = static_cast<z_stream*>(mZ);
    z->next_in = const_cast<uint8_t*>(bytes);
    z->avail_in = count;
    while (z->avail_in > 0) {
      Deflate(Z_NO_FLUSH);
      if (z->avail_out == 0) SaveIDAT(kChunkData);
    }
    return true;
  });
}

bool cJNG_IDAT::SaveFinish() {
  return guard(mPng, false, [&] {
    auto* z = static_cast<z_stream*>(mZ);
    int result = Z_OK;
    do {
      result = deflate(z, Z_FINISH);
      if (result != Z_OK && result != Z_STREAM_END) raise_zlib("deflate", *z);
      // An empty chunk would be refused by readers (ours too).
      if (kChunkData - z->avail_out > 0) SaveIDAT(kChunkData - z->avail_out);
    } while (result != Z_STREAM_END);
    return true;
  });
}

void cJNG_IDAT::SaveIDAT(uint32_t count) {
  try {
    WriteChunk(mFlow, mOutput, count);
  } catch (const exError& e) {
    log_exception(e, mPng);
    raise_png(errPNGSaveIDAT, "{Self.SaveIDAT}");
  }
  auto* z = static_cast<z_stream*>(mZ);
  z->next_out = mOutput;
  z->avail_out = kChunkData;
}
