// The PNG writer: a bitmap of one of the six ordered formats as an 8-bit RGB
// or RGBA PNG, IDAT chunks of cnSafeBlock bytes.
#include <libdeflate.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>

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

// The four filtered forms (rows 1-4) of bytes [from, to) of the raw row; prev
// holds the row above. Bytes before the first pixel's distance count as 0.
void filter_bytes(const uint8_t* raw, const uint8_t* prev, uint32_t from, uint32_t to, uint32_t d,
                  uint8_t* const rows[6]) {
  for (uint32_t i = from; i < to; ++i) {
    const uint8_t left = i >= d ? raw[i - d] : 0;
    const uint8_t upper_left = i >= d ? prev[i - d] : 0;
    rows[1][i] = static_cast<uint8_t>(raw[i] - left);
    rows[2][i] = static_cast<uint8_t>(raw[i] - prev[i]);
    rows[3][i] = static_cast<uint8_t>(raw[i] - ((left + prev[i]) >> 1));
    rows[4][i] = static_cast<uint8_t>(raw[i] - paeth_predictor(left, prev[i], upper_left));
  }
}

// The filter type whose row scores highest; ties keep the lower type.
template <typename tScore>
uint8_t best_filter(uint8_t* const rows[6], uint32_t n, tScore score_of) {
  uint8_t best = 0;
  uint32_t best_score = score_of(rows[0], n);
  for (uint8_t k = 1; k <= 4; ++k) {
    const uint32_t score = score_of(rows[k], n);
    if (score > best_score) {
      best = k;
      best_score = score;
    }
  }
  return best;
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

namespace {

struct rCompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// A heap block of mem_alloc that frees itself however the save leaves.
struct rBlock {
  uint8_t* p = nullptr;
  ~rBlock() { mem_free(p); }
};

// The writer's levels are zlib's (-1 its default, 0 stored ... 9 smallest).
// libdeflate's levels 1 and 2 use a simpler match finder that leaves
// photographs larger than zlib's default level does; its level 3 runs about
// as fast as zlib's level 1 and packs them smaller, so the fast end starts there.
int deflate_level(int32_t level) {
  if (level == -1) return 6;
  if (level < 0 || level > 9) raise_error(errZLibCall, "{deflateInit:invalid compression level}");
  return level == 1 || level == 2 ? 3 : level;
}

}  // namespace

// The filtered rows of the whole image are compressed in one call: libdeflate
// has no streaming interface, and one call both compresses better and runs
// faster than zlib fed a row at a time.
void cPNG_IDAT::Encode() {
  FreeBuffers();
  if (mIHDR->bit_depth != 8 || (mIHDR->color_type != cnCM_RGB && mIHDR->color_type != cnCM_RGBA))
    raise_png(errPNGInvalidCTypeDepth, "{encode=NIL}");
  const int level = deflate_level(mPng->mCompressionLevel);
  mSaveRowLength = static_cast<uint32_t>(mIHDR->row_bytes);
  mDistance = png_pixel_bytes(mIHDR->color_type, mIHDR->bit_depth);
  for (uint8_t*& row : mFilterRows) {
    if (!mem_alloc(row, mSaveRowLength)) raise_error(errNEnoughMem, "{mem_alloc}");
    std::memset(row, 0, mSaveRowLength);
  }
  const cBitmap* bitmap = mPng->SaveBitmap();
  const bool alpha = bitmap->HasAlpha();
  const uint32_t step = bitmap->PixelGeometry()->block_bytes;
  const int64_t line = static_cast<int64_t>(mSaveRowLength) + 1;
  const int64_t size = line * bitmap->Height();
  rBlock filtered;
  // An empty bitmap still gets its (empty) zlib stream.
  if (!mem_alloc(filtered.p, std::max<int64_t>(size, 1))) raise_error(errNEnoughMem, "{mem_alloc}");
  mTotalRows = bitmap->Height();
  mRowsDone = 0;
  mLastPercent = -1.0;
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    EncodeRow(bitmap->Data() + static_cast<int64_t>(y) * bitmap->Stride(), mIHDR->width, step,
              *bitmap->Order(), alpha);
    const uint8_t t = FilterRow();
    uint8_t* out = filtered.p + y * line;
    out[0] = t;
    std::memcpy(out + 1, mFilterRows[t], mSaveRowLength);
    Progress("{cPNG_IDAT.SaveChunk}");
  }

  std::unique_ptr<libdeflate_compressor, rCompressorFree> compressor(libdeflate_alloc_compressor(level));
  if (!compressor) raise_error(errNEnoughMem, "{libdeflate_alloc_compressor}");
  const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), static_cast<size_t>(size));
  rBlock packed;
  if (!mem_alloc(packed.p, static_cast<int64_t>(bound))) raise_error(errNEnoughMem, "{mem_alloc}");
  const size_t packed_size =
      libdeflate_zlib_compress(compressor.get(), filtered.p, static_cast<size_t>(size), packed.p, bound);
  if (packed_size == 0) raise_error(errZLibCall, "{deflate:output buffer too small}");
  // A failed write is logged as the row data's and then the rows' failure.
  const bool saved = guard(mPng, false, [&] {
    for (size_t at = 0; at < packed_size; at += cnSafeBlock) {
      const auto count = static_cast<uint32_t>(std::min<size_t>(cnSafeBlock, packed_size - at));
      if (!SaveIDAT(packed.p + at, count)) raise_png(errPNGSaveIDAT, "{SaveIDAT}");
    }
    return true;
  });
  if (!saved) raise_png(errPNGSaveRow, "{SaveData}");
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
  filter_bytes(raw, prev, 0, n, d, rows);
  std::memcpy(prev, raw, n);
  return best_filter(rows, n, repeat_score);
}

#if defined(__SSE2__)
namespace {

// The left, upper and upper-left bytes of 16 positions, widened to 16 bits
// where the Paeth distances need them.
__m128i paeth16(__m128i a, __m128i b, __m128i c) {
  const __m128i zero = _mm_setzero_si128();
  auto abs16 = [zero](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
  auto masks = [&](__m128i a16, __m128i b16, __m128i c16, __m128i& not_left, __m128i& upper_left) {
    const __m128i p = _mm_sub_epi16(b16, c16);
    const __m128i q = _mm_sub_epi16(a16, c16);
    const __m128i pa = abs16(p), pb = abs16(q), pc = abs16(_mm_add_epi16(p, q));
    not_left = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    upper_left = _mm_cmpgt_epi16(pb, pc);
  };
  __m128i nl_lo, nl_hi, ul_lo, ul_hi;
  masks(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero), nl_lo, ul_lo);
  masks(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero), nl_hi, ul_hi);
  const __m128i not_left = _mm_packs_epi16(nl_lo, nl_hi);
  const __m128i upper_left = _mm_packs_epi16(ul_lo, ul_hi);
  const __m128i b_or_c = _mm_or_si128(_mm_and_si128(upper_left, c), _mm_andnot_si128(upper_left, b));
  return _mm_or_si128(_mm_and_si128(not_left, b_or_c), _mm_andnot_si128(not_left, a));
}

uint32_t repeat_score_fast(const uint8_t* f, uint32_t length) {
  uint32_t i = 2;
  uint64_t total = 0;
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= length) {
    __m128i counts = zero;
    // Each byte lane counts to at most 255 before it is summed.
    for (int k = 0; k < 255 && i + 16 <= length; ++k, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + i));
      const __m128i one = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + i - 1));
      const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + i - 2));
      counts = _mm_sub_epi8(counts, _mm_or_si128(_mm_cmpeq_epi8(v, one), _mm_cmpeq_epi8(v, two)));
    }
    const __m128i sums = _mm_sad_epu8(counts, zero);
    total += static_cast<uint64_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
  for (; i < length; ++i) total += (f[i] == f[i - 1] || f[i] == f[i - 2]) ? 1 : 0;
  return static_cast<uint32_t>(total);
}

}  // namespace
#endif

uint8_t png_choose_filter_fast(uint8_t* const rows[6], uint32_t length, uint32_t distance, bool no_filter) {
#if defined(__SSE2__)
  const uint32_t n = length;
  const uint32_t d = distance;
  uint8_t* prev = rows[0];
  const uint8_t* raw = rows[5];
  if (no_filter || d == 0 || d > 8) return png_choose_filter(rows, length, distance, no_filter);
  uint8_t* sub = rows[1];
  uint8_t* up = rows[2];
  uint8_t* average = rows[3];
  uint8_t* paeth = rows[4];
  // The first pixel has no left neighbours.
  uint32_t i = std::min(d, n);
  filter_bytes(raw, prev, 0, i, d, rows);
  const __m128i one = _mm_set1_epi8(1);
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i - d));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i - d));
    // The rounded-up mean less the dropped half gives the floor of (a + b) / 2.
    const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sub + i), _mm_sub_epi8(x, a));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(up + i), _mm_sub_epi8(x, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(average + i), _mm_sub_epi8(x, mean));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(paeth + i), _mm_sub_epi8(x, paeth16(a, b, c)));
  }
  filter_bytes(raw, prev, i, n, d, rows);
  std::memcpy(prev, raw, n);
  return best_filter(rows, n, repeat_score_fast);
#else
  return png_choose_filter(rows, length, distance, no_filter);
#endif
}

uint8_t cPNG_IDAT::FilterRow() {
  return png_choose_filter_fast(mFilterRows, mSaveRowLength, mDistance, mPng->mNoFilter);
}

bool cPNG_IDAT::SaveIDAT(const uint8_t* data, uint32_t count) {
  return guard(mPng, false, [&] {
    WriteChunk(mFlow, data, count);
    return true;
  });
}
