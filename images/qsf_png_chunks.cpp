// The PNG chunk layer: chunk objects of the known types, how each is read,
// and the chunk list.
#include <cmath>
#include <cstring>
#include <new>

#include <libdeflate.h>
#include <zlib.h>

#include "core/qsf_base_strings.h"
#include "core/qsf_colors.h"
#include "core/qsf_zlib.h"
#include "images/qsf_png.h"

namespace {

// The IHDR every colour-dependent chunk reads; a chunk before IHDR fails.
const cPNG_IHDR& owner_ihdr(const cImagePNG* png) {
  // Both links are tested before use, so a chunk with no image and an image with no chunk list
  // fail with the same error as a list holding no IHDR. Once this returns, mPng is known to be
  // non-null, and the Load methods rely on that when they go on to read its fields.
  const cPNG_IHDR* ihdr = png != nullptr && png->Chunks() != nullptr ? png->Chunks()->IHDR() : nullptr;
  if (ihdr == nullptr) raise_png(errPNGIHDRNotFound, "{mPng.mChunks.IHDR=NIL}");
  return *ihdr;
}

// Same lookup without the raise, for the Color methods: they answer rgb_none when there is no
// IHDR.
const cPNG_IHDR* find_ihdr(const cImagePNG* png) {
  return png != nullptr && png->Chunks() != nullptr ? png->Chunks()->IHDR() : nullptr;
}

// A 16-bit sample is reduced to its high byte wherever pixels are, so keys and
// backgrounds are reduced the same way.
uint8_t sample_byte(uint16_t value, uint8_t depth) {
  // At depth 16, 0x1234 gives 0x12. At lower depths the sample sits in the low byte of the word,
  // so 0x0103 gives 0x03.
  return depth == 16 ? static_cast<uint8_t>(value >> 8) : static_cast<uint8_t>(value);
}

uint32_t rgb_word(const rPNG_RGB& c) {
  return color_rgb(c.red, c.green, c.blue);
}

// Copies by the static type T, which is why each chunk class has its own Clone: an inherited one
// would cut the copy down to the base class. When the object can't be allocated the answer is
// null, which CopyEntries checks for.
template <class T>
cPNG_Chunk* clone_of(const T& chunk) {
  return new (std::nothrow) T(chunk);
}

}  // namespace

// Packs the four type letters into one number, so that types compare as integers in known_type.
uint32_t png_chunk_type(const rChunkHeader& header) {
  return png_get32(header.ch_type);
}

// Rows of one sample per pixel may end inside a byte and are rounded up: 10 grey pixels of 1 bit
// are 10 bits, (10 + 7) / 8 = 2 bytes. The other types come at 8 or 16 bits in PNG, so their
// division leaves no remainder: 3 RGB pixels of 16 bits take 48 * 3 / 8 = 18 bytes. An unknown
// colour type gives 0.
int64_t png_row_bytes(int64_t width, uint8_t color_type, uint8_t depth) {
  const int64_t bits = width * depth;
  switch (color_type) {
    case cnCM_Grey:
    case cnCM_Palette:
      return (bits + 7) / 8;
    case cnCM_RGB:
      return bits * 3 / 8;
    case cnCM_GreyAlpha:
      return bits * 2 / 8;
    case cnCM_RGBA:
      return bits * 4 / 8;
    default:
      return 0;
  }
}

// Size of one pixel with whole bytes per sample: greys below 8 bits and palette indexes count as a
// full byte, unlike in png_row_bytes. Grey with alpha has two samples, hence depth / 4 (8 bits
// give 2 bytes, 16 give 4); RGBA has four, hence depth / 2 (4 and 8 bytes).
uint32_t png_pixel_bytes(uint8_t color_type, uint8_t depth) {
  switch (color_type) {
    case cnCM_Grey:
      return depth == 16 ? 2 : 1;
    case cnCM_Palette:
      return 1;
    case cnCM_RGB:
      return depth * 3u / 8;
    case cnCM_GreyAlpha:
      return depth / 4u;
    case cnCM_RGBA:
      return depth / 2u;
    default:
      return 0;
  }
}

// libdeflate's CRC-32 uses carry-less multiplication where the processor has
// it, several times faster than zlib's tables on image data; the register
// conventions are the same. Chunk lengths stay below 2^31, as the format
// requires and Open checks.
uint32_t png_crc(uint32_t crc, const void* data, uint32_t n) {
  // Must come before the library call: given a null buffer, libdeflate returns its start value,
  // which would throw away the CRC gathered so far. For a chunk with no data that is the CRC of
  // its type letters.
  if (n == 0 || data == nullptr) return crc;
  return libdeflate_crc32(crc, data, n);
}

// ---------------------------------------------------------------------------
// cPNG_Chunk
// ---------------------------------------------------------------------------

cPNG_Chunk* cPNG_Chunk::Clone() const {
  return clone_of(*this);
}

bool cPNG_Chunk::LoadChunk(cFlow* flow, const uint8_t* data, const rChunkHeader* header, uint32_t size) {
  return guard(mPng, false, [&] {
    mData = data;
    // Null data counts as empty whatever size says, so a Load that needs bytes fails in Take.
    mSize = data != nullptr ? size : 0;
    mPos = 0;
    Load();
    // The data is borrowed for this call only.
    mData = nullptr;
    mSize = mPos = 0;
    return true;
  });
}

// All or nothing: a short payload copies no bytes and leaves mPos where it was. At the end of the
// data even a request for 0 bytes is refused, so a caller with a possibly empty field has to test
// for that first, as cPNG_tRNS::Load does.
bool cPNG_Chunk::Read(void* destination, uint32_t n) {
  if (mData == nullptr || Remaining() == 0 || Remaining() < n) return false;
  std::memcpy(destination, mData + mPos, n);
  mPos += n;
  return true;
}

// The raising form of Read. The Load methods build on it, so a truncated payload ends the load at
// the first field that doesn't fit.
void cPNG_Chunk::Take(void* destination, uint32_t n) {
  if (!Read(destination, n)) raise_png(errPNGFlowCorrupted, "{inherited.Read}");
}

uint8_t cPNG_Chunk::TakeByte() {
  uint8_t b;
  Take(&b, 1);
  return b;
}

uint16_t cPNG_Chunk::TakeWord() {
  uint8_t b[2];
  Take(b, 2);
  return png_get16(b);
}

uint32_t cPNG_Chunk::TakeLong() {
  uint8_t b[4];
  Take(b, 4);
  return png_get32(b);
}

// Writes length, type, data and CRC in that order. The length comes from the size argument, not
// from mHdr.dt_size, so the caller may write data of another size than was read.
void cPNG_Chunk::WriteChunk(cFlow* flow, const uint8_t* data, uint32_t size) const {
  uint8_t head[8];
  png_put32(head, size);
  std::memcpy(head + 4, mHdr.ch_type, 4);
  // The CRC runs over the type letters and then the data; the length field is not part of it.
  const uint32_t crc = png_crc(png_crc(png_crc_start, mHdr.ch_type, 4), data, size);
  uint8_t tail[4];
  png_put32(tail, crc);
  // An empty chunk skips the data write and consists of the 8-byte head and the 4-byte tail alone.
  if (!flow->Write(head, 8) || (size > 0 && !flow->Write(data, static_cast<int32_t>(size))) ||
      !flow->Write(tail, 4))
    raise_png(errPNGFlowWrite, "{f.Write}");
}

// ---------------------------------------------------------------------------
// IHDR
// ---------------------------------------------------------------------------

cPNG_IHDR::cPNG_IHDR(cImagePNG* png, const rChunkHeader& header) : cPNG_Chunk(png, header) {
  // Identity tables let the other chunks map their colours through gamma unconditionally: until a
  // gAMA is loaded, the mapping changes nothing.
  for (int i = 0; i < 256; ++i) {
    gamma[i] = inverse_gamma[i] = static_cast<uint8_t>(i);
    grey[i] = rPNG_RGB{gamma[i], gamma[i], gamma[i]};
  }
}

cPNG_Chunk* cPNG_IHDR::Clone() const {
  return clone_of(*this);
}

// The fields are taken in file order. Prepare comes last because it depends on width, bit_depth
// and color_type.
void cPNG_IHDR::Load() {
  width = TakeLong();
  height = static_cast<int32_t>(TakeLong());
  bit_depth = TakeByte();
  color_type = TakeByte();
  compression = TakeByte();
  filter = TakeByte();
  interlace = TakeByte();
  Prepare();
}

// Derives row_bytes and the grey palette from the header fields. For low-depth grey it writes
// plain linear levels, so running it after a gAMA has been loaded would undo the correction which
// that chunk made to the palette.
void cPNG_IHDR::Prepare() {
  row_bytes = png_row_bytes(width, color_type, bit_depth);
  if (color_type != cnCM_Grey || (bit_depth != 1 && bit_depth != 2 && bit_depth != 4)) return;
  // Low-depth grey levels span the full range: 0, 85, 170, 255 for 2 bits.
  grey_count = 1u << bit_depth;
  for (uint32_t k = 0; k < grey_count; ++k) {
    // Dividing by the highest level makes the last one exactly 255. With 4 bits there are 16
    // levels 17 apart, so level 5 becomes 5 * 255 / 15 = 85.
    const auto v = static_cast<uint8_t>(k * 255 / (grey_count - 1));
    grey[k] = rPNG_RGB{v, v, v};
  }
}

namespace {

// Entries of inverse that no level maps to keep what they held.
void gamma_tables(uint32_t value, uint8_t* gamma, uint8_t* inverse) {
  // The gAMA value is scaled by 100000, so value must not be 0. A value of 100000 gives the
  // exponent 1 / 2.2, about 0.45, which brightens the middle tones.
  const double exponent = 1.0 / (value / 100000.0 * 2.2);
  for (int i = 0; i < 256; ++i) {
    const double v = std::nearbyint(float_power(i / 255.0, exponent) * 255.0);
    const auto entry = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    gamma[i] = entry;
    // Several inputs can round to one entry, and the highest of them wins. With value 100000, both
    // 127 and 128 map to 186, so inverse[186] ends as 128.
    inverse[entry] = static_cast<uint8_t>(i);
  }
}

}  // namespace

// Files of one program nearly always carry the same gAMA value, and its 256
// powers cost more than decoding a small image: the tables of the last value
// (over the identity) are kept.
void cPNG_IHDR::SetGamma(uint32_t value) {
  struct rTables {
    uint32_t value = 0;  // 0: none yet (gAMA 0 is refused before this)
    uint8_t gamma[256], inverse[256];
  };
  // One cache per thread, so it needs no lock.
  thread_local rTables last;
  bool identity = true;
  // The cached inverse was built over the identity, and gamma_tables leaves gaps as they were.
  // Copying it over an inverse_gamma that had already been changed would give other gap entries
  // than a direct computation, so that case bypasses the cache.
  for (int i = 0; i < 256 && identity; ++i) identity = inverse_gamma[i] == i;
  if (!identity) return gamma_tables(value, gamma, inverse_gamma);
  if (last.value != value) {
    // Resets what the previous value left behind, since otherwise its entries would show through
    // the gaps of the new table.
    for (int i = 0; i < 256; ++i) last.inverse[i] = static_cast<uint8_t>(i);
    gamma_tables(value, last.gamma, last.inverse);
    last.value = value;
  }
  std::memcpy(gamma, last.gamma, sizeof last.gamma);
  std::memcpy(inverse_gamma, last.inverse, sizeof last.inverse);
}

// ---------------------------------------------------------------------------
// PLTE, tRNS, bKGD, gAMA
// ---------------------------------------------------------------------------

cPNG_Chunk* cPNG_PLTE::Clone() const {
  return clone_of(*this);
}

void cPNG_PLTE::Load() {
  const cPNG_IHDR& ihdr = owner_ihdr(mPng);
  // A palette set on the image replaces the chunk's own: the payload is neither read nor checked,
  // and the entries are taken as they are, without gamma.
  if (mPng->mExternalPalette != nullptr) {
    count = mPng->mExternalPalette->count;
    std::memcpy(entries, mPng->mExternalPalette->entries, sizeof(entries));
    return;
  }
  // Three bytes make an entry, so 768 bytes give the maximum of 256, while 10 bytes are refused.
  // This bound also keeps the loop below inside entries.
  if (mHdr.dt_size == 0 || mHdr.dt_size % 3 != 0 || mHdr.dt_size / 3 > 256)
    raise_contract_error(errInvariant, "{mHdr.dt_size div 3 > 256}");
  count = mHdr.dt_size / 3;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t rgb[3];
    Take(rgb, 3);
    // Gamma is applied here once, with the table in force at this moment. A gAMA loaded later does
    // not touch these entries.
    entries[i] = rPNG_RGB{ihdr.gamma[rgb[0]], ihdr.gamma[rgb[1]], ihdr.gamma[rgb[2]]};
  }
}

cPNG_Chunk* cPNG_tRNS::Clone() const {
  return clone_of(*this);
}

void cPNG_tRNS::Load() {
  color_type = owner_ihdr(mPng).color_type;
  // External transparency replaces the payload, but color_type stays that of this image, so Color
  // still interprets the copied values by the image's own type.
  if (const cPNG_tRNS* external = mPng->mExternalTransparency; external != nullptr) {
    grey = external->grey;
    red = external->red;
    green = external->green;
    blue = external->blue;
    std::memcpy(alpha, external->alpha, sizeof(alpha));
    alpha_count = external->alpha_count;
    return;
  }
  switch (color_type) {
    case cnCM_Grey:
      grey = TakeWord();
      break;
    case cnCM_RGB:
      red = TakeWord();
      green = TakeWord();
      blue = TakeWord();
      break;
    case cnCM_Palette:
      // The length has to be checked before Take copies that many bytes into alpha. The list may
      // be shorter than the palette; alpha_count records how many entries were given.
      if (mHdr.dt_size > 256) raise_png(errPNGInvalidPaletteTrans, "{mHdr.dt_size>256}");
      if (mHdr.dt_size > 0) Take(alpha, mHdr.dt_size);
      alpha_count = mHdr.dt_size;
      break;
    default:
      break;
  }
}

// The transparent colour as it looks after gamma, so that it can be compared with decoded pixels.
// It is worked out on each call and follows the IHDR's current tables.
uint32_t cPNG_tRNS::Color() const {
  const cPNG_IHDR* ihdr = find_ihdr(mPng);
  if (ihdr == nullptr) return rgb_none;
  const uint8_t depth = ihdr->bit_depth;
  if (color_type == cnCM_Grey) {
    // Grey goes through the grey palette, which holds the widened level: with 2 bits, sample 1
    // becomes 85, 85, 85. A sample beyond the palette gives no colour.
    const uint8_t index = sample_byte(grey, depth);
    return index < ihdr->grey_count ? rgb_word(ihdr->grey[index]) : rgb_none;
  }
  if (color_type == cnCM_RGB)
    return color_rgb(ihdr->gamma[sample_byte(red, depth)], ihdr->gamma[sample_byte(green, depth)],
                     ihdr->gamma[sample_byte(blue, depth)]);
  // Palette alphas go through the alpha table, one entry included.
  return rgb_none;
}

cPNG_Chunk* cPNG_bKGD::Clone() const {
  return clone_of(*this);
}

// Which fields are filled depends on the colour type: one word for greys, three for true colour, a
// single byte of palette index for palette images.
void cPNG_bKGD::Load() {
  color_type = owner_ihdr(mPng).color_type;
  switch (color_type) {
    case cnCM_Grey:
    case cnCM_GreyAlpha:
      grey = TakeWord();
      break;
    case cnCM_RGB:
    case cnCM_RGBA:
      red = TakeWord();
      green = TakeWord();
      blue = TakeWord();
      break;
    case cnCM_Palette:
      index = TakeByte();
      break;
    default:
      break;
  }
}

uint32_t cPNG_bKGD::Color() const {
  const cPNG_IHDR* ihdr = find_ihdr(mPng);
  if (ihdr == nullptr) return rgb_none;
  const uint8_t depth = ihdr->bit_depth;
  // Background channels set on the image take precedence over the chunk. 0 means not set, and
  // other values are clamped to 0..255, so a negative one gives 0.
  int32_t over[3] = {mPng->mBackgroundRed, mPng->mBackgroundGreen, mPng->mBackgroundBlue};
  rPNG_RGB c{};
  if (color_type == cnCM_Grey || color_type == cnCM_GreyAlpha) {
    // A grey background is replaced only when all three channels are set; otherwise the overrides
    // are ignored together.
    if (over[0] != 0 && over[1] != 0 && over[2] != 0)
      return color_rgb(clamp_int(over[0], 0, 255), clamp_int(over[1], 0, 255), clamp_int(over[2], 0, 255));
    // Low-depth grey values are levels of the grey palette, not bytes.
    if (depth < 8) {
      if (grey >= ihdr->grey_count) return rgb_none;
      return rgb_word(ihdr->grey[grey]);
    }
    const uint8_t g = ihdr->gamma[sample_byte(grey, depth)];
    return color_rgb(g, g, g);
  }
  if (color_type == cnCM_RGB || color_type == cnCM_RGBA) {
    c = rPNG_RGB{ihdr->gamma[sample_byte(red, depth)], ihdr->gamma[sample_byte(green, depth)],
                 ihdr->gamma[sample_byte(blue, depth)]};
  } else if (color_type == cnCM_Palette) {
    const cPNG_PLTE* plte = mPng->Chunks() != nullptr ? mPng->Chunks()->PLTE() : nullptr;
    if (plte == nullptr) return rgb_none;
    // No gamma here: cPNG_PLTE::Load has already applied it to entries read from the file.
    c = plte->entries[index];
  } else {
    return rgb_none;
  }
  uint8_t* channel[3] = {&c.red, &c.green, &c.blue};
  // Here each channel is replaced on its own. With overrides 300, 0, 20 the colour 10, 20, 30
  // becomes 255, 20, 20.
  for (int i = 0; i < 3; ++i)
    if (over[i] != 0) *channel[i] = static_cast<uint8_t>(clamp_int(over[i], 0, 255));
  return rgb_word(c);
}

cPNG_Chunk* cPNG_gAMA::Clone() const {
  return clone_of(*this);
}

void cPNG_gAMA::Load() {
  // The cast is safe: owner_ihdr answers the list's own object.
  auto& ihdr = const_cast<cPNG_IHDR&>(owner_ihdr(mPng));
  gamma = TakeLong();
  // Zero must be stopped here, since gamma_tables divides by a multiple of this value.
  if (gamma == 0) raise_contract_error(errInvariant, "{gamma=0}");
  ihdr.SetGamma(gamma);
  // The grey palette was filled before gamma was known, so it is mapped in place. Each run maps it
  // again; AddChunk admits just one gAMA to a list.
  for (rPNG_RGB& g : ihdr.grey) g = rPNG_RGB{ihdr.gamma[g.red], ihdr.gamma[g.green], ihdr.gamma[g.blue]};
}

// ---------------------------------------------------------------------------
// cHRM, sBIT, pHYs, tIME, hIST
// ---------------------------------------------------------------------------

cPNG_Chunk* cPNG_cHRM::Clone() const {
  return clone_of(*this);
}

void cPNG_cHRM::Load() {
  // The order of the pointers is the order of the values in the file: white point, red, green,
  // blue, x before y.
  for (uint32_t* v : {&white_x, &white_y, &red_x, &red_y, &green_x, &green_y, &blue_x, &blue_y})
    *v = TakeLong();
}

cPNG_Chunk* cPNG_sBIT::Clone() const {
  return clone_of(*this);
}

// One byte per channel of the colour type. Palette images store three, as the precision describes
// the palette's RGB entries rather than the index.
void cPNG_sBIT::Load() {
  color_type = owner_ihdr(mPng).color_type;
  switch (color_type) {
    case cnCM_Grey:
      grey = TakeByte();
      break;
    case cnCM_RGB:
    case cnCM_Palette:
      red = TakeByte();
      green = TakeByte();
      blue = TakeByte();
      break;
    case cnCM_GreyAlpha:
      grey = TakeByte();
      alpha = TakeByte();
      break;
    case cnCM_RGBA:
      red = TakeByte();
      green = TakeByte();
      blue = TakeByte();
      alpha = TakeByte();
      break;
    default:
      break;
  }
}

cPNG_Chunk* cPNG_pHYs::Clone() const {
  return clone_of(*this);
}

void cPNG_pHYs::Load() {
  x = TakeLong();
  y = TakeLong();
  unit = TakeByte();
}

cPNG_Chunk* cPNG_tIME::Clone() const {
  return clone_of(*this);
}

void cPNG_tIME::Load() {
  year = TakeWord();
  month = TakeByte();
  day = TakeByte();
  hour = TakeByte();
  minute = TakeByte();
  second = TakeByte();
}

cPNG_Chunk* cPNG_hIST::Clone() const {
  return clone_of(*this);
}

// ---------------------------------------------------------------------------
// Text chunks
// ---------------------------------------------------------------------------

cPNG_Chunk* cPNG_tEXt::Clone() const {
  return clone_of(*this);
}

// Reads up to and including the terminating zero. Characters past the 79th are dropped but still
// consumed, so a 100-character word yields 79 and the next field starts at the right place. If the
// zero is missing, TakeByte raises at the end of the data.
std::string cPNG_tEXt::TakeKeyword() {
  std::string word;
  for (uint8_t c = TakeByte(); c != 0; c = TakeByte())
    if (word.size() < 79) word.push_back(static_cast<char>(c));
  return word;
}

// Takes everything after the current position, so it has to be the last read of a Load. The
// inflated form is limited by cnPNG_MaxTextBytes, which keeps a small chunk from expanding without
// bound.
std::string cPNG_tEXt::TakeRest(bool inflate) {
  const uint8_t* rest = mData + mPos;
  const uint32_t length = Remaining();
  mPos = mSize;
  if (!inflate) return std::string(reinterpret_cast<const char*>(rest), length);
  void* block = nullptr;
  int32_t size = 0;
  if (!zlib_decompress(rest, static_cast<int32_t>(length), block, size, cnPNG_MaxTextBytes))
    raise_error(errZLibCall, "{zlib_decompress}");
  // The text is copied out first because block has to be released with mem_free and can't be
  // handed to the string.
  std::string result(static_cast<const char*>(block), static_cast<size_t>(size));
  mem_free(block);
  return result;
}

void cPNG_tEXt::Load() {
  keyword = TakeKeyword();
  text = TakeRest(false);
}

cPNG_Chunk* cPNG_zTXt::Clone() const {
  return clone_of(*this);
}

void cPNG_zTXt::Load() {
  keyword = TakeKeyword();
  method = TakeByte();
  text = TakeRest(true);
}

cPNG_Chunk* cPNG_iTXt::Clone() const {
  return clone_of(*this);
}

// Three zero-terminated words surround the two compression bytes, and the order is fixed by the
// format. Language and translated keyword go through TakeKeyword too, so they share its
// 79-character limit. Only the final text may be compressed.
void cPNG_iTXt::Load() {
  keyword = TakeKeyword();
  compression_flag = TakeByte();
  method = TakeByte();
  language = TakeKeyword();
  translated_keyword = TakeKeyword();
  text = TakeRest(compression_flag != 0);
}

// ---------------------------------------------------------------------------
// The chunk list
// ---------------------------------------------------------------------------

namespace {

// Ties a type to its slot in mSingle and to the class that reads it. A type that may occur once
// needs a slot of its own, as AddChunk takes a filled slot for a duplicate.
struct rKnownType {
  uint32_t type;
  int single;  // eSingleChunk, or -1 for a type that may repeat
  cPNG_Chunk* (*make)(cImagePNG* png, const rChunkHeader& header);
};

template <class T>
cPNG_Chunk* make_chunk(cImagePNG* png, const rChunkHeader& header) {
  return new T(png, header);
}

// Types made as plain cPNG_Chunk are recognised, and counted where single, but have no reader of
// their own here. A type absent from the table gets the fallback object passed to AddChunk.
constexpr rKnownType kKnownTypes[] = {
    {png_chunk_type("IHDR"), scIHDR, make_chunk<cPNG_IHDR>},
    {png_chunk_type("PLTE"), scPLTE, make_chunk<cPNG_PLTE>},
    {png_chunk_type("IEND"), scIEND, make_chunk<cPNG_Chunk>},
    {png_chunk_type("tRNS"), scTRNS, make_chunk<cPNG_tRNS>},
    {png_chunk_type("cHRM"), scCHRM, make_chunk<cPNG_cHRM>},
    {png_chunk_type("gAMA"), scGAMA, make_chunk<cPNG_gAMA>},
    {png_chunk_type("iCCP"), scICCP, make_chunk<cPNG_Chunk>},
    {png_chunk_type("sBIT"), scSBIT, make_chunk<cPNG_sBIT>},
    {png_chunk_type("sRGB"), scSRGB, make_chunk<cPNG_Chunk>},
    {png_chunk_type("bKGD"), scBKGD, make_chunk<cPNG_bKGD>},
    {png_chunk_type("hIST"), scHIST, make_chunk<cPNG_hIST>},
    {png_chunk_type("pHYs"), scPHYS, make_chunk<cPNG_pHYs>},
    {png_chunk_type("tIME"), scTIME, make_chunk<cPNG_tIME>},
    {png_chunk_type("sPLT"), -1, make_chunk<cPNG_Chunk>},
    {png_chunk_type("iTXt"), -1, make_chunk<cPNG_iTXt>},
    {png_chunk_type("tEXt"), -1, make_chunk<cPNG_tEXt>},
    {png_chunk_type("zTXt"), -1, make_chunk<cPNG_zTXt>},
};

const rKnownType* known_type(uint32_t type) {
  for (const rKnownType& known : kKnownTypes)
    if (known.type == type) return &known;
  return nullptr;
}

}  // namespace

cPNG_Entry::cPNG_Entry() : cArray(sizeof(rPNG_Entry), 5, 1) {}

cPNG_Entry::~cPNG_Entry() {
  // Done here and not left to the base destructor: by then virtual calls no longer reach this
  // class's overrides.
  DeleteAll();
}

// Adds an entry and, for a known type, creates its object. The entry owns its object afterwards,
// and FinalizeEntries deletes it. A null result means a repeated single chunk or a failed Append;
// in both cases the fallback has not been taken over. It isn't used for a known type either, so it
// then stays with the caller.
rPNG_Entry* cPNG_Entry::AddChunk(rChunkHeader& header, cImagePNG* owner, cPNG_Chunk* fallback,
                                 const char* type_text, const rChunkFlags& flags) {
  // Changes the caller's header too, and must precede the lookup, which goes by the new type.
  if (type_text != nullptr && std::strlen(type_text) == 4) std::memcpy(header.ch_type, type_text, 4);
  const rKnownType* known = known_type(png_chunk_type(header));
  if (known != nullptr && known->single >= 0 && mSingle[known->single] != nullptr) return nullptr;
  // Holds the new object until an entry has it, so that it is freed if Append fails.
  std::unique_ptr<cPNG_Chunk> made;
  cPNG_Chunk* object = fallback;
  if (known != nullptr) {
    made.reset(known->make(owner, header));
    object = made.get();
  }
  auto* entry = static_cast<rPNG_Entry*>(Append());
  if (entry == nullptr) return nullptr;
  entry->cobj = object;
  entry->flags = flags;
  // Ownership passes to the entry only now. With the fallback, made is empty and this does
  // nothing.
  made.release();
  if (known != nullptr && known->single >= 0) mSingle[known->single] = object;
  return entry;
}

void cPNG_Entry::SetOwner(cImagePNG* png) {
  for (uint32_t i = 1; i <= Count(); ++i)
    if (cPNG_Chunk* object = Entry(i)->cobj; object != nullptr) object->mPng = png;
}

// Rebuilds the quick-access pointers from the entries. The first chunk of a single type wins,
// matching AddChunk, which refuses later ones.
void cPNG_Entry::RefillSingles() {
  for (cPNG_Chunk*& single : mSingle) single = nullptr;
  for (uint32_t i = 1; i <= Count(); ++i) {
    cPNG_Chunk* object = Entry(i)->cobj;
    if (object == nullptr) continue;
    const rKnownType* known = known_type(png_chunk_type(object->mHdr));
    if (known != nullptr && known->single >= 0 && mSingle[known->single] == nullptr)
      mSingle[known->single] = object;
  }
}

cArray* cPNG_Entry::Clone(cArray* destination) {
  cArray* copy = CloneAs<cPNG_Entry>(destination);
  // The copied entries hold newly cloned objects, so the copy's pointers have to be found again
  // among its own entries.
  if (copy != nullptr) static_cast<cPNG_Entry*>(copy)->RefillSingles();
  return copy;
}

void cPNG_Entry::FinalizeEntries(void* first, uint32_t count) {
  auto* entry = static_cast<rPNG_Entry*>(first);
  for (uint32_t i = 0; i < count && entry != nullptr; ++i, entry = static_cast<rPNG_Entry*>(entry->next)) {
    delete entry->cobj;
    // Cleared so that a second pass over the same entry deletes nothing.
    entry->cobj = nullptr;
  }
}

// Deep copy: each destination entry gets its own clone, so both lists can delete their objects
// independently. Both chains must supply count entries.
bool cPNG_Entry::CopyEntries(const void* source, void* destination, uint32_t count) {
  const auto* from = static_cast<const rPNG_Entry*>(source);
  auto* to = static_cast<rPNG_Entry*>(destination);
  for (uint32_t i = 0; i < count; ++i) {
    // Entries before i already own clones, and exactly those are deleted: a failure at the third
    // entry (i = 2) frees the first two.
    if (from == nullptr || to == nullptr) return FinalizeEntries(destination, i), false;
    to->flags = from->flags;
    // Whatever the destination held is overwritten first, so an entry without an object in the
    // source has none in the copy.
    to->cobj = nullptr;
    if (from->cobj != nullptr) {
      to->cobj = from->cobj->Clone();
      // A failed copy leaves no object of its own behind.
      if (to->cobj == nullptr) return FinalizeEntries(destination, i), false;
    }
    from = static_cast<const rPNG_Entry*>(from->next);
    to = static_cast<rPNG_Entry*>(to->next);
  }
  return true;
}
