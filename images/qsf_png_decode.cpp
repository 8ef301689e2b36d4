// PNG image data: the IDAT run through inflate, the row filters, the plain and
// Adam7 row walks, and the expansion of samples into the bitmap.
#include <zlib.h>

#include <cmath>
#include <cstring>

#include "core/qsf_colors.h"
#include "images/qsf_png.h"

namespace {

[[noreturn]] void raise_png(int32_t code, std::string_view tag) {
  raise_unit_error(code, png_error_text, tag);
}

[[noreturn]] void raise_zlib(const char* step, const z_stream& z) {
  raise_error(errZLibCall, std::string("{") + step + ":" + (z.msg != nullptr ? z.msg : "") + "}");
}

constexpr uint8_t kIDATType[4] = {'I', 'D', 'A', 'T'};

struct rPass {
  uint32_t first_row, row_step, first_column, column_step;
};
constexpr rPass kAdam7[7] = {{0, 8, 0, 8}, {0, 8, 4, 8}, {4, 8, 0, 4}, {0, 4, 2, 4},
                             {2, 4, 0, 2}, {0, 2, 1, 2}, {1, 2, 0, 1}};

using rExpand = cPNG_IDAT::rExpand;

void put_rgb(const rExpand& e, uint8_t* px, const rPNG_RGB& c) {
  px[e.order.red] = c.red;
  px[e.order.green] = c.green;
  px[e.order.blue] = c.blue;
}

// Grey levels and palette indices of 1, 2, 4 or 8 bits, most significant first.
void expand_indexed(const rExpand& e, const uint8_t* src, uint8_t* dst, uint32_t count, uint32_t step) {
  const uint32_t depth = e.depth;
  const uint32_t mask = (1u << depth) - 1;
  for (uint32_t i = 0, bit = 0; i < count; ++i, bit += depth, dst += step) {
    const uint32_t v = (src[bit >> 3] >> (8 - depth - (bit & 7))) & mask;
    put_rgb(e, dst, e.palette[v]);
    if (e.has_alpha) dst[e.order.alpha] = e.alpha[v];
  }
}

void expand_grey8(const rExpand& e, const uint8_t* src, uint8_t* dst, uint32_t count, uint32_t step) {
  for (uint32_t i = 0; i < count; ++i, dst += step) {
    put_rgb(e, dst, e.palette[src[i]]);
    if (e.has_alpha) dst[e.order.alpha] = e.alpha[src[i]];
  }
}

// A grey bitmap has alpha only for a tRNS key.
void expand_grey16(const rExpand& e, const uint8_t* src, uint8_t* dst, uint32_t count, uint32_t step) {
  for (uint32_t i = 0; i < count; ++i, dst += step) {
    put_rgb(e, dst, e.palette[src[2 * i]]);
    if (e.has_alpha) dst[e.order.alpha] = png_get16(src + 2 * i) == e.key[0] ? 0 : 255;
  }
}

template <uint32_t s>
uint32_t sample(const uint8_t* p) {
  if constexpr (s == 2) return png_get16(p);
  return *p;
}

// Colour samples of 8 or 16 bits (bytes per sample = s), through the gamma table.
template <uint32_t s, bool grey, bool alpha>
void expand_direct(const rExpand& e, const uint8_t* src, uint8_t* dst, uint32_t count, uint32_t step) {
  constexpr uint32_t colours = grey ? 1 : 3;
  constexpr uint32_t pixel = (colours + (alpha ? 1 : 0)) * s;
  const uint8_t* g = e.gamma;
  const rChannelOrder o = e.order;
  for (uint32_t i = 0; i < count; ++i, src += pixel, dst += step) {
    if constexpr (grey) {
      dst[o.red] = dst[o.green] = dst[o.blue] = g[src[0]];
    } else {
      dst[o.red] = g[src[0]];
      dst[o.green] = g[src[s]];
      dst[o.blue] = g[src[2 * s]];
    }
    if constexpr (alpha) {
      if (e.has_alpha) dst[o.alpha] = src[colours * s];
    } else if (e.has_alpha) {
      // Without an alpha sample only a tRNS key gives alpha.
      const bool key =
          sample<s>(src) == e.key[0] && sample<s>(src + s) == e.key[1] && sample<s>(src + 2 * s) == e.key[2];
      dst[o.alpha] = key ? 0 : 255;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Filters
// ---------------------------------------------------------------------------

void cPNG_IDAT::Unfilter(uint8_t t, uint8_t* row, const uint8_t* prev, uint32_t n, uint32_t d) {
  switch (t) {
    case 1:
      for (uint32_t i = d; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - d]);
      break;
    case 2:
      for (uint32_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + prev[i]);
      break;
    case 3:
      for (uint32_t i = 0; i < d && i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + (prev[i] >> 1));
      for (uint32_t i = d; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + ((row[i - d] + prev[i]) >> 1));
      break;
    case 4:
      for (uint32_t i = 0; i < d && i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + prev[i]);
      for (uint32_t i = d; i < n; ++i)
        row[i] = static_cast<uint8_t>(row[i] + paeth_predictor(row[i - d], prev[i], prev[i - d]));
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// LoadChunk
// ---------------------------------------------------------------------------

void cPNG_IDAT::FreeBuffers() {
  mem_free(mRows[0]);
  mem_free(mRows[1]);
  mem_free(mOutput);
  for (uint8_t*& row : mFilterRows) mem_free(row);
  mRowBufferLength = mSaveRowLength = 0;
}

void cPNG_IDAT::EndStream() {
  if (mZ == nullptr) return;
  auto* z = static_cast<z_stream*>(mZ);
  if (mInflating)
    inflateEnd(z);
  else
    deflateEnd(z);
  delete z;
  mZ = nullptr;
}

bool cPNG_IDAT::LoadChunk(cFlow* flow, const uint8_t* data, const rChunkHeader* header, uint32_t size) {
  return guard(mPng, false, [&] {
    struct rCleanUp {
      cPNG_IDAT& idat;
      ~rCleanUp() {
        idat.EndStream();
        idat.FreeBuffers();
      }
    } clean_up{*this};
    // The read buffer is Open's; this object only fills it.
    mInput = const_cast<uint8_t*>(data);
    mInputSize = size;
    mFlow = flow;
    FreeBuffers();
    if (flow == nullptr || header == nullptr || mInput == nullptr || mInputSize == 0)
      raise_contract_error(errPreCondition, "{flow,data,header}");
    mIHDR = mPng != nullptr && mPng->Chunks() != nullptr ? mPng->Chunks()->IHDR() : nullptr;
    if (mIHDR == nullptr) raise_png(errPNGIHDRNotFound, "{mPng.mChunks.IHDR=NIL}");
    mCRC = crc32_update(0xFFFFFFFFu, kIDATType, 4);
    mChunkEnd = flow->Curr() + header->dt_size;
    mStreamEnded = mCRCRead = false;
    Decode();
    return true;
  });
}

void cPNG_IDAT::Decode() {
  auto* z = new z_stream{};
  mZ = z;
  mInflating = true;
  if (inflateInit(z) != Z_OK) {
    delete z;
    mZ = nullptr;
    raise_error(errZLibCall, "{inflateInit:}");
  }
  SetUpRows();
  SetUpExpansion();
  // Only methods 0 and 1 exist; another value would decode nothing and then
  // misread the image data as the CRC.
  if (mIHDR->interlace > 1) raise_contract_error(errInvariant, "{IHDR.interlace>1}");
  if (mIHDR->interlace == 0) {
    if (!LoadNI()) raise_png(errPNGLoadNonInterlaced, "{LoadNI}");
  } else if (!LoadA7()) {
    raise_png(errPNGLoadAdam7Interlaced, "{LoadA7}");
  }
  Drain();
  if (!mCRCRead) CheckCRC();
}

void cPNG_IDAT::SetUpRows() {
  if (mIHDR->row_bytes <= 0 || mIHDR->row_bytes >= 0x7FFFFFFF)
    raise_png(errPNGInvalidCTypeDepth, "{decode=NIL}");
  mRowBufferLength = static_cast<uint32_t>(mIHDR->row_bytes + 1);
  mDistance = png_pixel_bytes(mIHDR->color_type, mIHDR->bit_depth);
  if (mDistance == 0) mDistance = 1;
  if (!mem_alloc(mRows[0], mRowBufferLength) || !mem_alloc(mRows[1], mRowBufferLength))
    raise_error(errNEnoughMem, "{mem_alloc}");
  std::memset(mRows[0], 0, mRowBufferLength);
  std::memset(mRows[1], 0, mRowBufferLength);
  mCurrent = 1;
}

void cPNG_IDAT::SetUpExpansion() {
  const cPNG_Entry& chunks = *mPng->Chunks();
  const uint8_t type = mIHDR->color_type;
  std::memset(mPalette, 0, sizeof(mPalette));
  std::memset(mAlphaTable, 255, sizeof(mAlphaTable));
  const cPNG_tRNS* trns = chunks.tRNS();
  if (type == cnCM_Grey) {
    std::memcpy(mPalette, mIHDR->grey, sizeof(mPalette));
    if (trns != nullptr && trns->grey < 256) mAlphaTable[trns->grey] = 0;
  } else if (type == cnCM_Palette) {
    const cPNG_PLTE* plte = chunks.PLTE();
    if (plte == nullptr) raise_png(errPNGPaletteChunkNF, "{mPalette=NIL}");
    std::memcpy(mPalette, plte->entries, sizeof(rPNG_RGB) * plte->count);
    if (trns != nullptr) std::memcpy(mAlphaTable, trns->alpha, trns->alpha_count);
  }
  const cBitmap* bitmap = mPng->mCommonImageSpace;
  mE = rExpand{
      *bitmap->Order(), bitmap->HasAlpha(), mIHDR->bit_depth, mIHDR->gamma, mPalette, mAlphaTable, {}};
  if (trns != nullptr) {
    mE.key[0] = type == cnCM_Grey ? trns->grey : trns->red;
    mE.key[1] = trns->green;
    mE.key[2] = trns->blue;
  }
  const cPNG_bKGD* bkgd = chunks.bKGD();
  const uint32_t background = bkgd != nullptr ? bkgd->Color() : rgb_none;
  mBlend = mPng->mBlendBackground && bitmap->HasAlpha() && background != rgb_none;
  color_split_rgb(background, mBackground[0], mBackground[1], mBackground[2]);

  const uint8_t d = mIHDR->bit_depth;
  mExpand = nullptr;
  switch (type) {
    case cnCM_Grey:
      if (d == 1 || d == 2 || d == 4) mExpand = expand_indexed;
      if (d == 8) mExpand = expand_grey8;
      if (d == 16) mExpand = expand_grey16;
      break;
    case cnCM_Palette:
      if (d == 1 || d == 2 || d == 4 || d == 8) mExpand = expand_indexed;
      break;
    case cnCM_RGB:
      if (d == 8) mExpand = expand_direct<1, false, false>;
      if (d == 16) mExpand = expand_direct<2, false, false>;
      break;
    case cnCM_GreyAlpha:
      if (d == 8) mExpand = expand_direct<1, true, true>;
      if (d == 16) mExpand = expand_direct<2, true, true>;
      break;
    case cnCM_RGBA:
      if (d == 8) mExpand = expand_direct<1, false, true>;
      if (d == 16) mExpand = expand_direct<2, false, true>;
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Row walks
// ---------------------------------------------------------------------------

void cPNG_IDAT::ExpandRow(int32_t y, uint32_t first_column, uint32_t column_step, uint32_t count) {
  cBitmap* bitmap = mPng->mCommonImageSpace;
  const uint32_t px = bitmap->PixelGeometry()->block_bytes;
  uint8_t* first = bitmap->Data() + static_cast<int64_t>(y) * bitmap->Stride() + first_column * px;
  const uint32_t step = column_step * px;
  mExpand(mE, mRows[mCurrent] + 1, first, count, step);
  if (!mBlend) return;
  // Pre-blending towards the background, alpha kept (only on request).
  const uint8_t o[3] = {mE.order.red, mE.order.green, mE.order.blue};
  for (uint32_t i = 0; i < count; ++i, first += step) {
    const int a = first[mE.order.alpha];
    for (int c = 0; c < 3; ++c) {
      const int g = mBackground[c];
      first[o[c]] = static_cast<uint8_t>(g + (((first[o[c]] - g) * a) >> 8));
    }
  }
}

void cPNG_IDAT::Progress(const char* tag) {
  if (!mPng->mProgress) return;
  ++mRowsDone;
  double percent = std::nearbyint(static_cast<double>(mRowsDone) / (static_cast<double>(mTotalRows) / 100.0));
  if (percent <= 0) percent = -1.0;
  if (percent > 100) percent = 100.0;
  if (percent == mLastPercent) return;
  mLastPercent = percent;
  if (!mPng->mProgress(mPng, percent)) raise_error(errProgressBreak, tag);
}

bool cPNG_IDAT::LoadNI() {
  return guard(mPng, false, [&] {
    if (mExpand == nullptr) raise_png(errPNGInvalidCTypeDepth, "{decode=NIL}");
    const int32_t height = mIHDR->height;
    const uint32_t n = static_cast<uint32_t>(mIHDR->row_bytes);
    mTotalRows = height > 0 ? height : 0;
    mRowsDone = 0;
    mLastPercent = -1.0;
    for (int32_t y = 0; y < height; ++y) {
      if (!LoadRow(n + 1)) raise_png(errPNGLoadRow, "{LoadRow}");
      uint8_t* row = mRows[mCurrent];
      Unfilter(row[0], row + 1, mRows[mCurrent ^ 1] + 1, n, mDistance);
      ExpandRow(y, 0, 1, mIHDR->width);
      Progress("{cPNG_IDAT.LoadNI}");
      mCurrent ^= 1;
    }
    return true;
  });
}

bool cPNG_IDAT::LoadA7() {
  return guard(mPng, false, [&] {
    if (mExpand == nullptr) raise_png(errPNGInvalidCTypeDepth, "{decode=NIL}");
    const auto height = static_cast<uint32_t>(mIHDR->height);
    const uint32_t width = mIHDR->width;
    mTotalRows = int64_t{7} * height;
    mRowsDone = 0;
    mLastPercent = -1.0;
    for (const rPass& pass : kAdam7) {
      const uint32_t pass_width = width > pass.first_column
                                      ? (width - pass.first_column + pass.column_step - 1) / pass.column_step
                                      : 0;
      const auto n = static_cast<uint32_t>(png_row_bytes(pass_width, mIHDR->color_type, mIHDR->bit_depth));
      // Every pass starts against an all-zero previous row.
      std::memset(mRows[mCurrent ^ 1], 0, mRowBufferLength);
      if (n == 0) continue;
      for (uint32_t y = pass.first_row; y < height; y += pass.row_step) {
        if (!LoadRow(n + 1)) raise_png(errPNGLoadRow, "{LoadRow}");
        uint8_t* row = mRows[mCurrent];
        Unfilter(row[0], row + 1, mRows[mCurrent ^ 1] + 1, n, mDistance);
        ExpandRow(static_cast<int32_t>(y), pass.first_column, pass.column_step, pass_width);
        Progress("{cPNG_IDAT.LoadA7}");
        mCurrent ^= 1;
      }
    }
    return true;
  });
}

// ---------------------------------------------------------------------------
// Streaming the IDAT run
// ---------------------------------------------------------------------------

bool cPNG_IDAT::LoadRow(uint32_t n) {
  return guard(mPng, false, [&] {
    ReadRow(n);
    // Filter types end at 4: any other value means the data is damaged.
    if (mRows[mCurrent][0] > 4) raise_contract_error(errInvariant, "{filter>4}");
    return true;
  });
}

void cPNG_IDAT::ReadRow(uint32_t n) {
  auto* z = static_cast<z_stream*>(mZ);
  z->next_out = mRows[mCurrent];
  z->avail_out = n;
  while (z->avail_out > 0) {
    if (mStreamEnded) raise_png(errPNGFlowCorrupted, "{z.stream_end}");
    if (z->avail_in == 0) FillInput();
    const int result = inflate(z, Z_NO_FLUSH);
    if (result == Z_STREAM_END)
      mStreamEnded = true;
    else if (result != Z_OK)
      raise_zlib("inflate", *z);
  }
}

// Offers inflate the next piece of the current chunk, moving on to the next
// IDAT chunk when this one is used up.
void cPNG_IDAT::FillInput() {
  if (mFlow->Curr() >= mChunkEnd) NextChunk();
  const int64_t take = std::min<int64_t>(mChunkEnd - mFlow->Curr(), mInputSize);
  if (take <= 0) raise_png(errPNGFlowCorrupted, "{z.avail_in<=0}");
  if (!mFlow->Read(mInput, static_cast<int32_t>(take)))
    raise_png(errPNGFlowCorrupted, "{z.avail_in<>f.LastIO}");
  mCRC = crc32_update(mCRC, mInput, static_cast<int32_t>(take));
  auto* z = static_cast<z_stream*>(mZ);
  z->next_in = mInput;
  z->avail_in = static_cast<uInt>(take);
}

void cPNG_IDAT::CheckCRC() {
  uint8_t stored[4];
  if (!mFlow->Read(stored, 4)) raise_png(errPNGFlowCorrupted, "{f.Read}");
  if (png_get32(stored) != ~mCRC) raise_png(errPNGInvalidCRC, "{lcrc<>ccrc}");
}

void cPNG_IDAT::NextChunk() {
  CheckCRC();
  uint8_t raw[8];
  if (!mFlow->Read(raw, 8)) raise_png(errPNGFlowCorrupted, "{f.Read}");
  if (std::memcmp(raw + 4, kIDATType, 4) != 0) raise_png(errPNGMissingNextIDAT, "{chnk.ch_type<>cnCT_IDAT}");
  mCRC = crc32_update(0xFFFFFFFFu, kIDATType, 4);
  mChunkEnd = mFlow->Curr() + png_get32(raw);
}

// After the last row the zlib stream is inflated to its end, so that its
// checksum is verified, and the rest of the current chunk is read before its
// CRC. Output beyond the image is dropped. When the IDAT run ends before the
// stream does, the rows are complete and the image stands.
void cPNG_IDAT::Drain() {
  auto* z = static_cast<z_stream*>(mZ);
  uint8_t* scratch = mRows[mCurrent];
  while (!mStreamEnded) {
    if (z->avail_in == 0) {
      if (mFlow->Curr() >= mChunkEnd && !NextIDATFollows()) return;
      FillInput();
    }
    z->next_out = scratch;
    z->avail_out = mRowBufferLength;
    const int result = inflate(z, Z_NO_FLUSH);
    if (result == Z_STREAM_END)
      mStreamEnded = true;
    else if (result != Z_OK)
      raise_zlib("inflate", *z);
  }
  ReadRestOfChunk();
}

// At the end of a chunk: checks its CRC and looks at the next header. An IDAT
// continues the run; anything else is left for Open to read.
bool cPNG_IDAT::NextIDATFollows() {
  CheckCRC();
  mCRCRead = true;
  const int64_t at = mFlow->Curr();
  uint8_t raw[8];
  if (!mFlow->Read(raw, 8) || std::memcmp(raw + 4, kIDATType, 4) != 0) {
    if (!mFlow->Seek(at)) raise_error(errQSFCall, "{flow.Seek}");
    return false;
  }
  mCRCRead = false;
  mCRC = crc32_update(0xFFFFFFFFu, kIDATType, 4);
  mChunkEnd = mFlow->Curr() + png_get32(raw);
  return true;
}

void cPNG_IDAT::ReadRestOfChunk() {
  while (mFlow->Curr() < mChunkEnd) {
    const int64_t take = std::min<int64_t>(mChunkEnd - mFlow->Curr(), mInputSize);
    if (!mFlow->Read(mInput, static_cast<int32_t>(take))) raise_png(errPNGFlowCorrupted, "{f.Read}");
    mCRC = crc32_update(mCRC, mInput, static_cast<int32_t>(take));
  }
}
