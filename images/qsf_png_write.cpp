// The PNG writer: a bitmap of one of the six ordered formats as an 8-bit RGB
// or RGBA PNG, IDAT chunks of cnSafeBlock bytes.
#include <zlib.h>

#include <cstring>
#include <ctime>
#include <string>

#include "core/qsf_colors.h"
#include "images/qsf_png.h"

namespace {

bool is_24bit(tPixelFormat format) {
  return format == px24RGB || format == px24BGR;
}

// How many bytes of a filtered row repeat one of the two before them; the
// writer prefers the form that deflate finds most runs in.
uint32_t repeat_score(const uint8_t* f, uint32_t length) {
  uint32_t score = 0;
  for (uint32_t i = 2; i < length; ++i) score += (f[i] == f[i - 1] || f[i] == f[i - 2]) ? 1 : 0;
  return score;
}

}  // namespace

// ---------------------------------------------------------------------------
// SaveFrom
// ---------------------------------------------------------------------------

bool cImagePNG::SaveFrom(cFlow* flow, cImage* from) {
  return guard(this, false, [&] {
    cBitmap* bitmap = SaveSource(flow, from, "{from.Bitmap._Order=NIL}");
    mSaveBitmap = bitmap;
    ResetChunks();
    WriteBody(flow, from);
    return true;
  });
}

void cImagePNG::WriteBody(cFlow* flow, cImage* from) {
  const rChunkFlags no_flags{};
  rChunkHeader header{0, {}};
  if (mChunks->AddChunk(header, this, nullptr, "IHDR", no_flags) == nullptr)
    raise_png(errPNGInvalidChunkType, "{mChunks.AddChunk}");
  if (mSaveBitmap->TransparentColor() != rgb_none && is_24bit(mSaveBitmap->PixelGeometry()->pixel_format) &&
      mChunks->AddChunk(header, this, nullptr, "tRNS", no_flags) == nullptr)
    raise_png(errPNGInvalidChunkType, "{mChunks.AddChunk}");
  if (mChunks->AddChunk(header, this, nullptr, "tIME", no_flags) == nullptr)
    raise_png(errPNGInvalidChunkType, "{mChunks.AddChunk}");
  std::memcpy(header.ch_type, "IDAT", 4);
  auto idat = std::make_unique<cPNG_IDAT>(this, header);
  if (mChunks->AddChunk(header, this, idat.get(), "IDAT", no_flags) == nullptr)
    raise_png(errPNGInvalidChunkType, "{mChunks.AddChunk}");
  idat.release();  // the list owns it now

  CallProgress(0.0, "{cImagePNG.SaveFrom}");
  if (!mOmitSignature && !flow->Write(cnPNG_Signature, 8)) raise_png(errPNGFlowWrite, "{flow.Write}");
  for (uint32_t i = 1; i <= mChunks->Count(); ++i)
    if (!mChunks->Entry(i)->cobj->SaveChunk(flow)) raise_png(errPNGSaveChunkFailed, "{entry.cobj.SaveChunk}");
  mChunks.reset();

  uint8_t iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D'};
  png_put32(iend + 8, png_crc(png_crc_start, iend + 4, 4));
  if (!flow->Write(iend, 8) || !flow->Write(iend + 8, 4)) raise_png(errPNGFlowWrite, "{flow.Write}");
  CallProgress(100.0, "{cImagePNG.SaveFrom}");
}

// ---------------------------------------------------------------------------
// IHDR, tRNS, tIME
// ---------------------------------------------------------------------------

bool cPNG_IHDR::SaveChunk(cFlow* flow) {
  return guard(mPng, false, [&] {
    const cBitmap* bitmap = mPng->SaveBitmap();
    width = static_cast<uint32_t>(bitmap->Width());
    height = bitmap->Height();
    bit_depth = 8;
    color_type = bitmap->HasAlpha() ? cnCM_RGBA : cnCM_RGB;
    compression = filter = interlace = 0;
    uint8_t data[13];
    png_put32(data, width);
    png_put32(data + 4, static_cast<uint32_t>(height));
    data[8] = bit_depth;
    data[9] = color_type;
    data[10] = data[11] = data[12] = 0;
    WriteChunk(flow, data, 13);
    row_bytes = png_row_bytes(width, color_type, bit_depth);
    return true;
  });
}

bool cPNG_tRNS::SaveChunk(cFlow* flow) {
  return guard(mPng, false, [&] {
    const cPNG_IHDR* ihdr = mPng->Chunks()->IHDR();
    if (ihdr == nullptr || ihdr->color_type != cnCM_RGB)
      raise_contract_error(errPreCondition, "{ctype<>cnCM_RGB}");
    uint8_t r, g, b;
    color_split_rgb(mPng->SaveBitmap()->TransparentColor(), r, g, b);
    color_type = cnCM_RGB;
    red = r;
    green = g;
    blue = b;
    uint8_t data[6];
    png_put16(data, red);
    png_put16(data + 2, green);
    png_put16(data + 4, blue);
    WriteChunk(flow, data, 6);
    return true;
  });
}

// The format defines tIME as universal time.
bool cPNG_tIME::SaveChunk(cFlow* flow) {
  return guard(mPng, false, [&] {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (gmtime_r(&now, &utc) == nullptr) raise_error(errQSFCall, "{gmtime}");
    year = static_cast<uint16_t>(utc.tm_year + 1900);
    month = static_cast<uint8_t>(utc.tm_mon + 1);
    day = static_cast<uint8_t>(utc.tm_mday);
    hour = static_cast<uint8_t>(utc.tm_hour);
    minute = static_cast<uint8_t>(utc.tm_min);
    second = static_cast<uint8_t>(utc.tm_sec);
    uint8_t data[7];
    png_put16(data, year);
    data[2] = month;
    data[3] = day;
    data[4] = hour;
    data[5] = minute;
    data[6] = second;
    WriteChunk(flow, data, 7);
    return true;
  });
}

// ---------------------------------------------------------------------------
// IDAT
// ---------------------------------------------------------------------------

bool cPNG_IDAT::SaveChunk(cFlow* flow) {
  return guard(mPng, false, [&] {
    rCleanUp clean_up{*this};
    mFlow = flow;
    mIHDR = mPng->Chunks()->IHDR();
    if (mIHDR == nullptr) raise_png(errPNGIHDRNotFound, "{mPng.mChunks.IHDR=NIL}");
    Encode();
    return true;
  });
}

void cPNG_IDAT::Encode() {
  FreeBuffers();
  if (!mem_alloc(mOutput, cnSafeBlock)) raise_error(errNEnoughMem, "{mem_alloc}");
  auto* z = new z_stream{};
  mZ = z;
  mInflating = false;
  if (deflateInit2(z, mPng->mCompressionLevel, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    const std::string message = z->msg != nullptr ? z->msg : "";
    delete z;
    mZ = nullptr;
    raise_error(errZLibCall, "{deflateInit:" + message + "}");
  }
  z->next_out = mOutput;
  z->avail_out = cnSafeBlock;
  if (mIHDR->bit_depth != 8 || (mIHDR->color_type != cnCM_RGB && mIHDR->color_type != cnCM_RGBA))
    raise_png(errPNGInvalidCTypeDepth, "{encode=NIL}");
  mSaveRowLength = static_cast<uint32_t>(mIHDR->row_bytes);
  mDistance = png_pixel_bytes(mIHDR->color_type, mIHDR->bit_depth);
  for (uint8_t*& row : mFilterRows) {
    if (!mem_alloc(row, mSaveRowLength)) raise_error(errNEnoughMem, "{mem_alloc}");
    std::memset(row, 0, mSaveRowLength);
  }
  const cBitmap* bitmap = mPng->SaveBitmap();
  const bool alpha = bitmap->HasAlpha();
  const uint32_t step = bitmap->PixelGeometry()->block_bytes;
  mTotalRows = bitmap->Height();
  mRowsDone = 0;
  mLastPercent = -1.0;
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    EncodeRow(bitmap->Data() + static_cast<int64_t>(y) * bitmap->Stride(), mIHDR->width, step,
              *bitmap->Order(), alpha);
    const uint8_t t = FilterRow();
    if (!SaveData(&t, 1) || !SaveData(mFilterRows[t], mSaveRowLength)) raise_png(errPNGSaveRow, "{SaveData}");
    Progress("{cPNG_IDAT.SaveChunk}");
  }
  if (!SaveFinish()) raise_png(errPNGSaveRow, "{SaveFinish}");
}

void cPNG_IDAT::EncodeRow(const uint8_t* pixels, uint32_t width, uint32_t step, const rChannelOrder& order,
                          bool alpha) {
  uint8_t* raw = mFilterRows[5];
  for (uint32_t x = 0; x < width; ++x, pixels += step) {
    *raw++ = pixels[order.red];
    *raw++ = pixels[order.green];
    *raw++ = pixels[order.blue];
    if (alpha) *raw++ = pixels[order.alpha];
  }
}

uint8_t png_choose_filter(uint8_t* const rows[6], uint32_t length, uint32_t distance, bool no_filter) {
  const uint32_t n = length;
  const uint32_t d = distance;
  uint8_t* prev = rows[0];
  const uint8_t* raw = rows[5];
  if (no_filter) {
    std::memcpy(prev, raw, n);
    return 0;
  }
  uint8_t* sub = rows[1];
  uint8_t* up = rows[2];
  uint8_t* average = rows[3];
  uint8_t* paeth = rows[4];
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t left = i >= d ? raw[i - d] : 0;
    const uint8_t upper_left = i >= d ? prev[i - d] : 0;
    sub[i] = static_cast<uint8_t>(raw[i] - left);
    up[i] = static_cast<uint8_t>(raw[i] - prev[i]);
    average[i] = static_cast<uint8_t>(raw[i] - ((left + prev[i]) >> 1));
    paeth[i] = static_cast<uint8_t>(raw[i] - paeth_predictor(left, prev[i], upper_left));
  }
  std::memcpy(prev, raw, n);
  uint8_t best = 0;
  uint32_t best_score = repeat_score(rows[0], n);
  for (uint8_t k = 1; k <= 4; ++k) {
    const uint32_t score = repeat_score(rows[k], n);
    // Ties keep the lower filter type.
    if (score > best_score) {
      best = k;
      best_score = score;
    }
  }
  return best;
}

uint8_t cPNG_IDAT::FilterRow() {
  return png_choose_filter(mFilterRows, mSaveRowLength, mDistance, mPng->mNoFilter);
}

bool cPNG_IDAT::Deflate(int flush) {
  auto* z = static_cast<z_stream*>(mZ);
  const int result = deflate(z, flush);
  if (result != Z_OK && result != Z_STREAM_END) raise_zlib("deflate", *z);
  return result == Z_STREAM_END;
}

bool cPNG_IDAT::SaveData(const uint8_t* bytes, uint32_t count) {
  return guard(mPng, false, [&] {
    auto* z = static_cast<z_stream*>(mZ);
    z->next_in = const_cast<uint8_t*>(bytes);
    z->avail_in = count;
    while (z->avail_in > 0) {
      Deflate(Z_NO_FLUSH);
      if (z->avail_out == 0) {
        if (!SaveIDAT(mOutput, cnSafeBlock)) raise_png(errPNGSaveIDAT, "{SaveIDAT}");
        z->next_out = mOutput;
        z->avail_out = cnSafeBlock;
      }
    }
    return true;
  });
}

bool cPNG_IDAT::SaveFinish() {
  return guard(mPng, false, [&] {
    auto* z = static_cast<z_stream*>(mZ);
    z->next_in = nullptr;
    z->avail_in = 0;
    bool ended = false;
    while (!ended) {
      ended = Deflate(Z_FINISH);
      if (!SaveIDAT(mOutput, cnSafeBlock - z->avail_out)) raise_png(errPNGSaveIDAT, "{SaveIDAT}");
      z->next_out = mOutput;
      z->avail_out = cnSafeBlock;
    }
    return true;
  });
}

bool cPNG_IDAT::SaveIDAT(const uint8_t* data, uint32_t count) {
  return guard(mPng, false, [&] {
    WriteChunk(mFlow, data, count);
    return true;
  });
}
