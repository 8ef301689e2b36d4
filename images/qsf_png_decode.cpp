// PNG image data: the IDAT run through inflate, the row filters, the plain and
// Adam7 row walks, and the expansion of samples into the bitmap.
#include <libdeflate.h>
#include <zlib.h>

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define QSF_PNG_X86 1
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/qsf_colors.h"
#include "images/qsf_png.h"

namespace {

constexpr uint8_t kIDATType[4] = {'I', 'D', 'A', 'T'};
constexpr uint32_t kRowPadding = 8;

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
// Without a gAMA chunk the gamma table is the identity and is skipped.
template <uint32_t s, bool grey, bool alpha, bool gamma>
void expand_direct(const rExpand& e, const uint8_t* src, uint8_t* dst, uint32_t count, uint32_t step) {
  constexpr uint32_t colours = grey ? 1 : 3;
  constexpr uint32_t pixel = (colours + (alpha ? 1 : 0)) * s;
  const uint8_t* g = e.gamma;
  auto map = [g](uint8_t v) { return gamma ? g[v] : v; };
  const rChannelOrder o = e.order;
  for (uint32_t i = 0; i < count; ++i, src += pixel, dst += step) {
    if constexpr (grey) {
      dst[o.red] = dst[o.green] = dst[o.blue] = map(src[0]);
    } else {
      dst[o.red] = map(src[0]);
      dst[o.green] = map(src[s]);
      dst[o.blue] = map(src[2 * s]);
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

// RGBA samples into a packed BGRA row without gamma: one word per pixel.
void expand_rgba8_to_bgra(const rExpand& e, const uint8_t* src, uint8_t* dst, uint32_t count, uint32_t step) {
  for (uint32_t i = 0; i < count; ++i, src += 4, dst += 4) {
    uint32_t v;
    std::memcpy(&v, src, 4);
    v = (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
    std::memcpy(dst, &v, 4);
  }
}

// Indices (grey levels) through the table of whole pixels, one store each, for
// a row of adjacent pixels of px bytes. A 3-byte pixel is stored as 4 bytes,
// the fourth overwritten by the next pixel, except at the row's end.
template <uint32_t px>
void expand_indexed_table(const rExpand& e, const uint8_t* src, uint8_t* dst, uint32_t count, uint32_t) {
  const uint32_t* table = e.pixels;
  if (count == 0) return;
  const uint32_t depth = e.depth;
  const uint32_t last = count - 1;
  auto index = [&](uint32_t i) -> uint32_t {
    if (depth == 8) return src[i];
    const uint32_t bit = i * depth;
    return (src[bit >> 3] >> (8 - depth - (bit & 7))) & ((1u << depth) - 1);
  };
  for (uint32_t i = 0; i < last; ++i) std::memcpy(dst + i * px, &table[index(i)], 4);
  std::memcpy(dst + last * px, &table[index(last)], px);
}

#if defined(QSF_PNG_X86)
// 8-bit samples of in bytes a pixel (grey and alpha, RGB or RGBA) into pixels
// of out bytes with one byte shuffle per register, no gamma, no tRNS key; the
// row's last pixels, which a whole register would overrun, go through rest.
template <uint32_t in, uint32_t out>
__attribute__((target("ssse3"))) void expand_shuffle(const rExpand& e, const uint8_t* src, uint8_t* dst,
                                                     uint32_t count, uint32_t step,
                                                     cPNG_IDAT::tExpandRow rest) {
  constexpr uint32_t per = 16 / (in > out ? in : out);  // pixels a register
  const rChannelOrder o = e.order;
  const bool grey = in <= 2;
  alignas(16) int8_t mask[16];
  std::memset(mask, -128, sizeof mask);  // a clear high bit in pshufb gives 0
  for (uint32_t p = 0; p < per; ++p) {
    mask[p * out + o.red] = static_cast<int8_t>(p * in);
    mask[p * out + o.green] = static_cast<int8_t>(p * in + (grey ? 0 : 1));
    mask[p * out + o.blue] = static_cast<int8_t>(p * in + (grey ? 0 : 2));
    if (out == 4 && e.has_alpha) mask[p * out + o.alpha] = static_cast<int8_t>(p * in + (grey ? 1 : 3));
  }
  const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
  // Whole registers are read and written from pixel i: the source row has 8
  // bytes of padding after it, the bitmap row none.
  constexpr uint32_t reach_out = (16 + out - 1) / out, reach_in = (8 + in - 1) / in;
  constexpr uint32_t reach = reach_out > reach_in ? reach_out : reach_in;
  uint32_t i = 0;
  for (; i + reach <= count; i += per, src += per * in, dst += per * out) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(v, shuffle));
  }
  if (i < count) rest(e, src, dst, count - i, step);
}

void expand_rgba8_shuffle(const rExpand& e, const uint8_t* src, uint8_t* dst, uint32_t count, uint32_t step) {
  expand_shuffle<4, 4>(e, src, dst, count, step, expand_direct<1, false, true, false>);
}
void expand_rgb8_shuffle(const rExpand& e, const uint8_t* src, uint8_t* dst, uint32_t count, uint32_t step) {
  expand_shuffle<3, 3>(e, src, dst, count, step, expand_direct<1, false, false, false>);
}
void expand_grey_alpha8_shuffle(const rExpand& e, const uint8_t* src, uint8_t* dst, uint32_t count,
                                uint32_t step) {
  expand_shuffle<2, 4>(e, src, dst, count, step, expand_direct<1, true, true, false>);
}
#endif

}  // namespace

template <bool grey, bool alpha>
cPNG_IDAT::tExpandRow cPNG_IDAT::Direct(uint8_t depth, bool gamma) {
  if (depth == 8) return gamma ? expand_direct<1, grey, alpha, true> : expand_direct<1, grey, alpha, false>;
  if (depth == 16) return gamma ? expand_direct<2, grey, alpha, true> : expand_direct<2, grey, alpha, false>;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Fast paths
// ---------------------------------------------------------------------------

namespace {

std::atomic<bool> fast_paths_on{true};

#if defined(QSF_PNG_X86)
struct rCpu {
  bool ssse3, sse41;
  rCpu() {
    __builtin_cpu_init();
    ssse3 = __builtin_cpu_supports("ssse3") != 0;
    sse41 = __builtin_cpu_supports("sse4.1") != 0;
  }
};
const rCpu& cpu() {
  static const rCpu features;
  return features;
}
#endif

}  // namespace

void png_fast_paths(bool on) {
  fast_paths_on.store(on, std::memory_order_relaxed);
}

bool png_fast_paths() {
  return fast_paths_on.load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Filters
// ---------------------------------------------------------------------------

namespace {

#if defined(QSF_PNG_X86)
// One pixel of D = 3 or 4 bytes in the low 16-bit lanes of a register. The
// row buffers (and the whole-run stage) have padding, so reading 4 bytes of a
// 3-byte pixel at the end of a row stays inside them; only D bytes are ever
// written back.
__m128i load_pixel(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
}

template <uint32_t D>
void store_pixel(uint8_t* p, __m128i v) {
  const int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
  std::memcpy(p, &packed, D);
}

__m128i abs16(__m128i v) {
  return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

// The Paeth choice of paeth_predictor on all channels of a pixel at once.
__m128i paeth_pixel(__m128i a, __m128i b, __m128i c) {
  const __m128i p = _mm_sub_epi16(b, c);
  const __m128i q = _mm_sub_epi16(a, c);
  const __m128i pa = abs16(p);
  const __m128i pb = abs16(q);
  const __m128i pc = abs16(_mm_add_epi16(p, q));
  const __m128i take_c = _mm_cmpgt_epi16(pb, pc);
  const __m128i b_or_c = _mm_or_si128(_mm_and_si128(take_c, c), _mm_andnot_si128(take_c, b));
  const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
  return _mm_or_si128(_mm_and_si128(not_a, b_or_c), _mm_andnot_si128(not_a, a));
}

template <uint32_t D>
void paeth_row(uint8_t* row, const uint8_t* prev, uint32_t n) {
  __m128i a = _mm_setzero_si128();
  __m128i c = _mm_setzero_si128();
  for (uint32_t i = 0; i < n; i += D) {
    const __m128i b = load_pixel(prev + i);
    a = _mm_add_epi16(load_pixel(row + i), paeth_pixel(a, b, c));
    a = _mm_and_si128(a, _mm_set1_epi16(0xFF));
    store_pixel<D>(row + i, a);
    c = b;
  }
}

// The same with SSSE3's absolute values and SSE4.1's blends: the choice
// falls to the predictor whose distance is the smallest, a before b before c.
template <uint32_t D>
__attribute__((target("sse4.1"))) void paeth_row_sse41(uint8_t* row, const uint8_t* prev, uint32_t n) {
  __m128i a = _mm_setzero_si128();
  __m128i c = _mm_setzero_si128();
  for (uint32_t i = 0; i < n; i += D) {
    const __m128i b = load_pixel(prev + i);
    const __m128i p = _mm_sub_epi16(b, c);
    const __m128i q = _mm_sub_epi16(a, c);
    const __m128i pa = _mm_abs_epi16(p);
    const __m128i pb = _mm_abs_epi16(q);
    const __m128i pc = _mm_abs_epi16(_mm_add_epi16(p, q));
    const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
    const __m128i b_or_c = _mm_blendv_epi8(c, b, _mm_cmpeq_epi16(pb, smallest));
    const __m128i nearest = _mm_blendv_epi8(b_or_c, a, _mm_cmpeq_epi16(pa, smallest));
    a = _mm_and_si128(_mm_add_epi16(load_pixel(row + i), nearest), _mm_set1_epi16(0xFF));
    store_pixel<D>(row + i, a);
    c = b;
  }
}

// Average in bytes: the rounded-up mean less the lost half bit is the floor
// mean, which keeps the chain from one pixel to the next short.
template <uint32_t D>
void average_row(uint8_t* row, const uint8_t* prev, uint32_t n) {
  const __m128i one = _mm_set1_epi8(1);
  __m128i a = _mm_setzero_si128();
  for (uint32_t i = 0; i < n; i += D) {
    int32_t raw_bytes, up_bytes;
    std::memcpy(&raw_bytes, row + i, 4);
    std::memcpy(&up_bytes, prev + i, 4);
    const __m128i b = _mm_cvtsi32_si128(up_bytes);
    const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
    a = _mm_add_epi8(_mm_cvtsi32_si128(raw_bytes), mean);
    const int32_t packed = _mm_cvtsi128_si32(a);
    std::memcpy(row + i, &packed, D);
  }
}

// Sub: one add per pixel on all its channels.
template <uint32_t D>
void sub_row(uint8_t* row, uint32_t n) {
  __m128i a = _mm_setzero_si128();
  for (uint32_t i = 0; i < n; i += D) {
    int32_t raw_bytes;
    std::memcpy(&raw_bytes, row + i, 4);
    a = _mm_add_epi8(_mm_cvtsi32_si128(raw_bytes), a);
    const int32_t packed = _mm_cvtsi128_si32(a);
    std::memcpy(row + i, &packed, D);
  }
}

// Sub, Average and Paeth for 3- or 4-byte pixels; n is a multiple of D.
template <uint32_t D>
void unfilter_vector(uint8_t t, uint8_t* row, const uint8_t* prev, uint32_t n) {
  switch (t) {
    case 1:
      sub_row<D>(row, n);
      break;
    case 3:
      average_row<D>(row, prev, n);
      break;
    case 4:
      if (cpu().sse41)
        paeth_row_sse41<D>(row, prev, n);
      else
        paeth_row<D>(row, prev, n);
      break;
    default:
      break;
  }
}
#endif

}  // namespace

// The definition of each filter, a byte at a time: the reference of the
// vector forms.
void cPNG_IDAT::UnfilterPlain(uint8_t t, uint8_t* row, const uint8_t* prev, uint32_t n, uint32_t d) {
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

void cPNG_IDAT::Unfilter(uint8_t t, uint8_t* row, const uint8_t* prev, uint32_t n, uint32_t d) {
  if (t == 2) {
    for (uint32_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + prev[i]);
    return;
  }
  if (t == 0 || t > 4) return;
#if defined(QSF_PNG_X86)
  if (png_fast_paths()) {
    if (d == 4 && n % 4 == 0) return unfilter_vector<4>(t, row, prev, n);
    if (d == 3 && n % 3 == 0) return unfilter_vector<3>(t, row, prev, n);
  }
#endif
  UnfilterPlain(t, row, prev, n, d);
}

// ---------------------------------------------------------------------------
// LoadChunk
// ---------------------------------------------------------------------------

void cPNG_IDAT::FreeBuffers() {
  mem_free(mRows[0]);
  mem_free(mRows[1]);
  mem_free(mStage);
  mStageSize = mStageBegin = mStageEnd = 0;
  mInflateError = Z_OK;
  mWholeRun = false;
  mRow = nullptr;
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
    rCleanUp clean_up{*this};
    // The read buffer is Open's; this object only fills it.
    mInput = const_cast<uint8_t*>(data);
    mInputSize = size;
    mFlow = flow;
    FreeBuffers();
    if (flow == nullptr || header == nullptr || mInput == nullptr || mInputSize == 0)
      raise_contract_error(errPreCondition, "{flow,data,header}");
    mIHDR = mPng != nullptr && mPng->Chunks() != nullptr ? mPng->Chunks()->IHDR() : nullptr;
    if (mIHDR == nullptr) raise_png(errPNGIHDRNotFound, "{mPng.mChunks.IHDR=NIL}");
    mCRC = png_crc(png_crc_start, kIDATType, 4);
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
    const std::string message = z->msg != nullptr ? z->msg : "";
    delete z;
    mZ = nullptr;
    raise_error(errZLibCall, "{inflateInit:" + message + "}");
  }
  // Every byte of the stream is under a chunk CRC already, checked before
  // inflate sees it; the stream's own Adler-32 would guard it a second time.
  inflateValidate(z, 0);
  SetUpRows();
  SetUpExpansion();
  // Only methods 0 and 1 exist; another value would decode nothing and then
  // misread the image data as the CRC.
  if (mIHDR->interlace > 1) raise_contract_error(errInvariant, "{IHDR.interlace>1}");
  InflateRun();
  if (mIHDR->interlace == 0) {
    if (!LoadNI()) {
      PaintRowsNotReached();
      raise_png(errPNGLoadNonInterlaced, "{LoadNI}");
    }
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
  // The padding lets the row filters read whole words at a row's end.
  const uint32_t allocation = mRowBufferLength + kRowPadding;
  if (!mem_alloc(mRows[0], allocation) || !mem_alloc(mRows[1], allocation))
    raise_error(errNEnoughMem, "{mem_alloc}");
  std::memset(mRows[0], 0, allocation);
  std::memset(mRows[1], 0, allocation);
  mCurrent = 1;
  // A stage of the whole image for small ones, else of some tens of rows.
  const int64_t image = int64_t{mRowBufferLength} * mIHDR->height + 1;
  mStageSize = static_cast<uint32_t>(std::max<int64_t>(mRowBufferLength, std::min<int64_t>(image, 1 << 16)));
  if (!mem_alloc(mStage, mStageSize)) raise_error(errNEnoughMem, "{mem_alloc}");
  mStageBegin = mStageEnd = 0;
  mInflateError = Z_OK;
  mWholeRun = false;
  mRow = nullptr;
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
  mE =
      rExpand{*bitmap->Order(), bitmap->HasAlpha(), mIHDR->bit_depth, mIHDR->gamma, mPalette, mAlphaTable, {},
              mPixelTable};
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
  bool gamma = false;
  for (int i = 0; i < 256 && !gamma; ++i) gamma = mIHDR->gamma[i] != i;
  mExpand = mPacked = nullptr;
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
      mExpand = Direct<false, false>(d, gamma);
      break;
    case cnCM_GreyAlpha:
      mExpand = Direct<true, true>(d, gamma);
      break;
    case cnCM_RGBA:
      mExpand = Direct<false, true>(d, gamma);
      break;
    default:
      break;
  }
  if (mExpand != nullptr && png_fast_paths()) SetUpFastExpansion(type, d, gamma);
}

// Faster forms for rows of adjacent pixels (mPacked), each the same pixels
// as mExpand gives.
void cPNG_IDAT::SetUpFastExpansion(uint8_t type, uint8_t d, bool gamma) {
  const uint32_t px = mPng->mCommonImageSpace->PixelGeometry()->block_bytes;
  const rChannelOrder& o = mE.order;
  const bool alpha = mE.has_alpha;
  const bool bgra = px == 4 && alpha && o.red == 2 && o.green == 1 && o.blue == 0 && o.alpha == 3;
  const bool indexed = type == cnCM_Palette || (type == cnCM_Grey && d <= 8);
  if (indexed && (px == 4 || (px == 3 && !alpha))) {
    for (uint32_t k = 0; k < 256; ++k) {
      uint8_t pixel[4] = {};
      pixel[o.red] = mPalette[k].red;
      pixel[o.green] = mPalette[k].green;
      pixel[o.blue] = mPalette[k].blue;
      if (alpha) pixel[o.alpha] = mAlphaTable[k];
      std::memcpy(&mPixelTable[k], pixel, 4);
    }
    mPacked = px == 4 ? expand_indexed_table<4> : expand_indexed_table<3>;
    return;
  }
  if (d != 8 || gamma) return;
  if (type == cnCM_RGBA && bgra) mPacked = expand_rgba8_to_bgra;
#if defined(QSF_PNG_X86)
  if (!cpu().ssse3) return;
  if (type == cnCM_RGBA && px == 4 && alpha) mPacked = expand_rgba8_shuffle;
  if (type == cnCM_GreyAlpha && px == 4 && alpha) mPacked = expand_grey_alpha8_shuffle;
  if (type == cnCM_RGB && px == 3 && !alpha) mPacked = expand_rgb8_shuffle;
#endif
}

// ---------------------------------------------------------------------------
// Row walks
// ---------------------------------------------------------------------------

void cPNG_IDAT::ExpandRow(const uint8_t* samples, int32_t y, uint32_t first_column, uint32_t column_step,
                          uint32_t count) {
  cBitmap* bitmap = mPng->mCommonImageSpace;
  const uint32_t px = bitmap->PixelGeometry()->block_bytes;
  uint8_t* first = bitmap->Data() + static_cast<int64_t>(y) * bitmap->Stride() + first_column * px;
  const uint32_t step = column_step * px;
  const tExpandRow expand = mPacked != nullptr && column_step == 1 ? mPacked : mExpand;
  expand(mE, samples, first, count, step);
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
    mRowsWritten = 0;
    const uint8_t* prev = mRows[mCurrent ^ 1];  // all zero
    for (int32_t y = 0; y < height; ++y) {
      if (!LoadRow(n + 1)) raise_png(errPNGLoadRow, "{LoadRow}");
      uint8_t* row = mRow;
      Unfilter(row[0], row + 1, prev + 1, n, mDistance);
      ExpandRow(row + 1, y, 0, 1, mIHDR->width);
      mRowsWritten = y + 1;
      Progress("{cPNG_IDAT.LoadNI}");
      prev = row;
      mCurrent ^= 1;
    }
    return true;
  });
}

// A failed image keeps the rows decoded so far; the rest shows the file's
// background colour, as the whole image would had it been painted first.
void cPNG_IDAT::PaintRowsNotReached() {
  mPng->FillRowsNotWritten(mRowsWritten);
  const cPNG_bKGD* bkgd = mPng->Chunks()->bKGD();
  if (bkgd == nullptr || bkgd->Color() == rgb_none || bkgd->Color() == 0xFF000000u) return;
  cBitmap* bitmap = mPng->mCommonImageSpace;
  rRectInt rest{};
  rest.Init(0, mRowsWritten, bitmap->Width(), bitmap->Height());
  bitmap->Clear(bkgd->Color(), -1, &rest);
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
      const uint8_t* prev = mRows[mCurrent ^ 1];
      for (uint32_t y = pass.first_row; y < height; y += pass.row_step) {
        if (!LoadRow(n + 1)) raise_png(errPNGLoadRow, "{LoadRow}");
        uint8_t* row = mRow;
        Unfilter(row[0], row + 1, prev + 1, n, mDistance);
        ExpandRow(row + 1, static_cast<int32_t>(y), pass.first_column, pass.column_step, pass_width);
        Progress("{cPNG_IDAT.LoadA7}");
        prev = row;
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
    if (mRow[0] > 4) raise_contract_error(errInvariant, "{filter>4}");
    return true;
  });
}

void cPNG_IDAT::ReadRow(uint32_t n) {
  // The rows of a whole run stay where they are, each unfiltered against the
  // one before it.
  if (mWholeRun) {
    if (mStageEnd - mStageBegin < n) raise_png(errPNGFlowCorrupted, "{z.stream_end}");
    mRow = mStage + mStageBegin;
    mStageBegin += n;
    return;
  }
  auto* z = static_cast<z_stream*>(mZ);
  for (;;) {
    const uint32_t staged = mStageEnd - mStageBegin;
    // A failure is this row's when it came at or before the row's end: row
    // by row, inflate would have met it while filling this row.
    if (mInflateError != Z_OK && staged <= n) raise_zlib("inflate", *z);
    if (staged >= n) break;
    if (mStreamEnded) raise_png(errPNGFlowCorrupted, "{z.stream_end}");
    if (mStageBegin > 0 && staged > 0) std::memmove(mStage, mStage + mStageBegin, staged);
    mStageBegin = 0;
    mStageEnd = staged;
    // Input is fetched only when the row cannot be completed without it, so
    // a damaged or missing chunk fails at the same row as it would row by row.
    if (z->avail_in == 0) FillInput();
    z->next_out = mStage + mStageEnd;
    z->avail_out = mStageSize - mStageEnd;
    const int result = inflate(z, Z_NO_FLUSH);
    mStageEnd = mStageSize - z->avail_out;
    if (result == Z_STREAM_END)
      mStreamEnded = true;
    else if (result != Z_OK)
      mInflateError = result;  // the whole rows before the damage still stand
  }
  mRow = mRows[mCurrent];
  std::memcpy(mRow, mStage + mStageBegin, n);
  mStageBegin += n;
}

// The filtered rows of the image: with a filter byte each, pass by pass for
// interlaced images.
int64_t cPNG_IDAT::ImageDataSize() const {
  const auto height = static_cast<uint32_t>(mIHDR->height);
  if (mIHDR->interlace == 0) return (mIHDR->row_bytes + 1) * int64_t{height};
  int64_t total = 0;
  for (const rPass& pass : kAdam7) {
    const uint32_t width = mIHDR->width;
    const uint32_t pass_width =
        width > pass.first_column ? (width - pass.first_column + pass.column_step - 1) / pass.column_step : 0;
    const int64_t n = png_row_bytes(pass_width, mIHDR->color_type, mIHDR->bit_depth);
    const int64_t rows =
        height > pass.first_row ? (height - pass.first_row + pass.row_step - 1) / pass.row_step : 0;
    if (n > 0) total += rows * (n + 1);
  }
  return total;
}

namespace {

struct rDeflateFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Setting up a decompressor costs as much as inflating a small image: each
// thread keeps one (nullptr when there is no memory for it).
libdeflate_decompressor* thread_inflater() {
  thread_local std::unique_ptr<libdeflate_decompressor, rDeflateFree> inflater;
  if (inflater == nullptr) inflater.reset(libdeflate_alloc_decompressor());
  return inflater.get();
}

// A growing byte buffer of mem_alloc that frees itself.
struct rPackedRun {
  uint8_t* data = nullptr;
  int64_t size = 0;
  int64_t capacity = 0;
  ~rPackedRun() { mem_free(data); }
  // at_least: the size the whole run is likely to reach, so that it is
  // gathered without moving.
  uint8_t* Grow(int64_t more, int64_t at_least = 0) {
    if (size + more > capacity) {
      const int64_t wanted = std::max({size + more, capacity * 2, at_least});
      uint8_t* bigger = nullptr;
      if (!mem_alloc(bigger, wanted)) return nullptr;
      if (size > 0) std::memcpy(bigger, data, static_cast<size_t>(size));
      mem_free(data);
      data = bigger;
      capacity = wanted;
    }
    return data + size;
  }
};

}  // namespace

// Feeding inflate piece by piece costs far more than inflating the whole run
// in one call. That path is taken only when everything is in order: every
// chunk CRC right, a stream that inflates cleanly to exactly the image's
// rows and ends in the run's last chunk. Anything else puts the flow back as
// it was and leaves the image to the streaming path, which knows how and at
// which row each fault fails.
bool cPNG_IDAT::InflateRun() {
  const int64_t expected = ImageDataSize();
  const int64_t flow_size = mFlow->Size();
  // The rows are held whole beside the bitmap: larger images stream, so
  // that a huge one does not need twice its size at once.
  constexpr int64_t kWholeRunLimit = int64_t{64} << 20;
  if (expected <= 0 || expected > kWholeRunLimit || flow_size < 0) return false;
  const int64_t start = mFlow->Curr();
  const int64_t start_end = mChunkEnd;
  const uint32_t start_crc = mCRC;
  rPackedRun packed;
  int64_t last_chunk = 0;
  uint8_t* stage = nullptr;
  const auto give_up = [&] {
    mem_free(stage);
    if (!mFlow->Seek(start)) raise_error(errQSFCall, "{flow.Seek}");
    mChunkEnd = start_end;
    mCRC = start_crc;
    return false;
  };
  // Nothing is asked of the flow beyond its end, which it would log.
  const auto left = [&](int64_t n) { return flow_size - mFlow->Curr() >= n; };
  uint32_t crc = mCRC;
  int64_t chunk_end = mChunkEnd;
  for (;;) {
    const int64_t size = chunk_end - mFlow->Curr();
    if (size < 0 || size > INT32_MAX || !left(size + 4)) return give_up();
    // Image data hardly ever packs to more than the rows plus a little; the
    // flow's rest bounds it too.
    uint8_t* at = packed.Grow(size, std::min(flow_size - mFlow->Curr(), expected + expected / 64 + 1024));
    if (at == nullptr) return give_up();
    if (size > 0 && !mFlow->Read(at, static_cast<int32_t>(size))) return give_up();
    crc = png_crc(crc, at, static_cast<uint32_t>(size));
    last_chunk = packed.size;
    packed.size += size;
    uint8_t raw[8];
    if (!mFlow->Read(raw, 4) || png_get32(raw) != crc) return give_up();
    const int64_t header = mFlow->Curr();
    if (!left(8) || !mFlow->Read(raw, 8)) return give_up();
    if (std::memcmp(raw + 4, kIDATType, 4) != 0) {
      if (!mFlow->Seek(header)) return give_up();
      break;
    }
    crc = png_crc(png_crc_start, kIDATType, 4);
    chunk_end = mFlow->Curr() + png_get32(raw);
  }
  // The row filters' padding after the last row.
  if (!mem_alloc(stage, expected + kRowPadding)) return give_up();
  libdeflate_decompressor* inflater = thread_inflater();
  if (inflater == nullptr) return give_up();
  // The zlib wrapper is read here so that its Adler-32 is left unchecked,
  // as the streaming path leaves it: a header zlib would refuse, or a
  // trailer cut short, goes to the streaming path to fail there.
  constexpr int64_t kHeader = 2, kTrailer = 4;
  if (packed.size < kHeader + kTrailer) return give_up();
  const uint32_t cmf = packed.data[0], flg = packed.data[1];
  if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (cmf << 8 | flg) % 31 != 0 || (flg & 0x20) != 0)
    return give_up();
  size_t used_in = 0, used_out = 0;
  const libdeflate_result result = libdeflate_deflate_decompress_ex(
      inflater, packed.data + kHeader, static_cast<size_t>(packed.size - kHeader), stage,
      static_cast<size_t>(expected), &used_in, &used_out);
  const int64_t stream_end = kHeader + static_cast<int64_t>(used_in) + kTrailer;
  if (result != LIBDEFLATE_SUCCESS || used_out != static_cast<size_t>(expected) || stream_end > packed.size ||
      stream_end <= last_chunk)
    return give_up();
  mem_free(mStage);
  mStage = stage;
  mStageSize = static_cast<uint32_t>(expected);
  mStageBegin = 0;
  mStageEnd = mStageSize;
  mStreamEnded = true;
  mWholeRun = true;
  mCRCRead = true;
  mCRC = crc;
  mChunkEnd = mFlow->Curr();
  return true;
}

// Offers inflate the next piece of the current chunk, moving on to the next
// IDAT chunk when this one is used up; empty IDAT chunks are valid anywhere
// in the run and are passed over.
void cPNG_IDAT::FillInput() {
  while (mFlow->Curr() >= mChunkEnd) NextChunk();
  const int64_t take = std::min<int64_t>(mChunkEnd - mFlow->Curr(), mInputSize);
  if (take <= 0) raise_png(errPNGFlowCorrupted, "{z.avail_in<=0}");
  if (!mFlow->Read(mInput, static_cast<int32_t>(take)))
    raise_png(errPNGFlowCorrupted, "{z.avail_in<>f.LastIO}");
  mCRC = png_crc(mCRC, mInput, static_cast<uint32_t>(take));
  auto* z = static_cast<z_stream*>(mZ);
  z->next_in = mInput;
  z->avail_in = static_cast<uInt>(take);
}

void cPNG_IDAT::CheckCRC() {
  uint8_t stored[4];
  if (!mFlow->Read(stored, 4)) raise_png(errPNGFlowCorrupted, "{f.Read}");
  if (png_get32(stored) != mCRC) raise_png(errPNGInvalidCRC, "{lcrc<>ccrc}");
}

void cPNG_IDAT::NextChunk() {
  CheckCRC();
  uint8_t raw[8];
  if (!mFlow->Read(raw, 8)) raise_png(errPNGFlowCorrupted, "{f.Read}");
  if (std::memcmp(raw + 4, kIDATType, 4) != 0) raise_png(errPNGMissingNextIDAT, "{chnk.ch_type<>cnCT_IDAT}");
  mCRC = png_crc(png_crc_start, kIDATType, 4);
  mChunkEnd = mFlow->Curr() + png_get32(raw);
}

// After the last row the zlib stream is inflated to its end, so that damage
// in its tail is still met, and the rest of the current chunk is read before its
// CRC. Output beyond the image is dropped. When the IDAT run ends before the
// stream does, the rows are complete and the image stands.
void cPNG_IDAT::Drain() {
  auto* z = static_cast<z_stream*>(mZ);
  if (mInflateError != Z_OK) raise_zlib("inflate", *z);
  uint8_t* scratch = mStage;
  while (!mStreamEnded) {
    if (z->avail_in == 0) {
      while (mFlow->Curr() >= mChunkEnd)
        if (!NextIDATFollows()) return;
      FillInput();
    }
    z->next_out = scratch;
    z->avail_out = mStageSize;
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
  mCRC = png_crc(png_crc_start, kIDATType, 4);
  mChunkEnd = mFlow->Curr() + png_get32(raw);
  return true;
}

void cPNG_IDAT::ReadRestOfChunk() {
  while (mFlow->Curr() < mChunkEnd) {
    const int64_t take = std::min<int64_t>(mChunkEnd - mFlow->Curr(), mInputSize);
    if (!mFlow->Read(mInput, static_cast<int32_t>(take))) raise_png(errPNGFlowCorrupted, "{f.Read}");
    mCRC = png_crc(mCRC, mInput, static_cast<uint32_t>(take));
  }
}
