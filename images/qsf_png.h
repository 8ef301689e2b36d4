// The PNG codec: cImagePNG reads a PNG stream from a flow into the common
// bitmap of an image (px24BGR, or px32BGRA for images with alpha) and writes a
// bitmap as an 8-bit RGB or RGBA PNG.
//
// The chunk layer (chunk headers, type checks, CRC-32, the chunk list and the
// chunk objects) is shared with the JNG codec, which derives from cImagePNG.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "core/qsf_base_array.h"
#include "core/qsf_base_error.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_bitmaps.h"

struct z_stream_s;

extern int32_t id_cImagePNG;

// Takes the unit's class id.
void qsf_png_start();

// ===========================================================================
// Codes and limits
// ===========================================================================

enum : int32_t {
  errPNGFlowCorrupted = 299,
  errPNGFlowWrite = 300,
  errPNGInvalidChunkType = 301,
  errPNGInvalidImageDims = 302,
  errPNGIHDRNotFirst = 303,
  errPNGNonConsecutiveIDAT = 304,
  errPNGMissingNextIDAT = 305,
  errPNGIHDRNotFound = 306,
  errPNGInvalidChunkSize = 307,
  errPNGLoadChunkFailed = 308,
  errPNGSaveChunkFailed = 309,
  errPNGUnknownCriticalChunk = 310,
  errPNGInvalidCRC = 311,
  errPNGLoadNonInterlaced = 312,
  errPNGLoadAdam7Interlaced = 313,
  errPNGLoadRow = 314,
  errPNGSaveRow = 315,
  errPNGSaveIDAT = 316,
  errPNGTooBigMemRequirement = 317,
  errPNGInvalidCTypeDepth = 318,
  errPNGFailedCreatingAlpha = 319,
  errPNGPaletteChunkNF = 320,
  errPNGInvalidPaletteTrans = 321,
};

// The unit's code-to-text function; other codes go to the base unit's.
std::unique_ptr<cExceptionString> png_error_text(int32_t code);

constexpr uint8_t cnPNG_Signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// The read buffer starts at this size, and the writer fills IDAT chunks of it.
constexpr uint32_t cnSafeBlock = 65520;
// No chunk is read into a buffer larger than cnSafeBlock x cnPNG_MAXSAFE.
constexpr uint32_t cnPNG_MAXSAFE = 10;
// Image sizes come from the file: a picture of more pixels is refused before
// its bitmap is allocated (cImagePNG::SetMaxPixels changes it per image).
constexpr int64_t cnPNG_MaxPixels = int64_t{1} << 26;
// zTXt and iTXt bodies are inflated at most to this many bytes; a compressed
// text that claims more fails its chunk.
constexpr int32_t cnPNG_MaxTextBytes = 1 << 20;

// Colour types of IHDR.
enum : uint8_t {
  cnCM_Grey = 0,
  cnCM_RGB = 2,
  cnCM_Palette = 3,
  cnCM_GreyAlpha = 4,
  cnCM_RGBA = 6,
};

// Row bytes of width pixels, 0 for an unknown colour type. 64-bit, so that
// widths from a file cannot wrap the product.
int64_t png_row_bytes(int64_t width, uint8_t color_type, uint8_t depth);
// Bytes between a byte and the one the row filters pair it with (at least 1
// for every valid pair); 0 for an unknown colour type.
uint32_t png_pixel_bytes(uint8_t color_type, uint8_t depth);
// The neighbour closest to left + up - upper_left (ties: left, then up).
// Inline: the row filters call it for every byte.
inline uint8_t paeth_predictor(uint8_t left, uint8_t up, uint8_t upper_left) {
  const int p = up - upper_left;
  const int q = left - upper_left;
  const int pa = p < 0 ? -p : p;
  const int pb = q < 0 ? -q : q;
  const int pc = p + q < 0 ? -(p + q) : p + q;
  const uint8_t b_or_c = pb <= pc ? up : upper_left;
  return pa <= pb && pa <= pc ? left : b_or_c;
}

// The writer's filter choice for one row. rows[5] holds the raw row, rows[0]
// the previous raw row; rows[1..4] receive the Sub, Up, Average and Paeth forms
// and rows[0] takes the raw row for the next call. Answers the form with the
// most bytes equal to one of the two before them (ties keep the lower type),
// or 0 (None) when filtering is off.
uint8_t png_choose_filter(uint8_t* const rows[6], uint32_t length, uint32_t distance, bool no_filter);
// The same choice, the same rows, through vector instructions where the
// machine has them; png_choose_filter stays the reference.
uint8_t png_choose_filter_fast(uint8_t* const rows[6], uint32_t length, uint32_t distance, bool no_filter);

// The CRC-32 of PNG chunks (register preset to all ones, final value
// inverted), continued from crc over n bytes; start with png_crc_start.
constexpr uint32_t png_crc_start = 0;
uint32_t png_crc(uint32_t crc, const void* data, uint32_t n);

// The decoder's fast row paths (vector row filters, pixels through tables and
// byte shuffles, chosen by what the processor has) are on unless turned off
// here; off, every row goes through the plain forms the fast ones are tested
// against. For all threads.
void png_fast_paths(bool on);
bool png_fast_paths();

// Raise a PNG or JNG failure with its code's text, and a zlib failure of one
// step with zlib's message.
[[noreturn]] void raise_png(int32_t code, std::string_view tag);
[[noreturn]] void raise_zlib(const char* step, const z_stream_s& z);

// Big-endian numbers as PNG stores them.
inline uint32_t png_get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline uint16_t png_get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline void png_put32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}
inline void png_put16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}

// ===========================================================================
// Chunk layer
// ===========================================================================

// The first 8 bytes of a chunk; dt_size in host order once read.
struct rChunkHeader {
  uint32_t dt_size;
  uint8_t ch_type[4];
};

// Bit 0x20 of each type letter (0 or 0x20 each).
struct rChunkFlags {
  uint8_t ancillary;
  uint8_t is_private;
  uint8_t reserved;
  uint8_t safe_to_copy;
};

// A chunk type as the 32-bit big-endian number of its four letters.
constexpr uint32_t png_chunk_type(const char (&name)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(name[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 8 | static_cast<uint8_t>(name[3]);
}
uint32_t png_chunk_type(const rChunkHeader& header);

struct rPNG_RGB {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

class cImagePNG;

// A chunk object. The data given to LoadChunk is borrowed for the call; kinds
// that keep something copy it into their fields.
class cPNG_Chunk {
 public:
  cPNG_Chunk(cImagePNG* png, const rChunkHeader& header) : mPng(png), mHdr(header) {}
  cPNG_Chunk(const cPNG_Chunk&) = default;
  cPNG_Chunk& operator=(const cPNG_Chunk&) = delete;
  virtual ~cPNG_Chunk() = default;

  // A new object of the same kind and contents; nullptr on failure.
  virtual cPNG_Chunk* Clone() const;
  // Takes the chunk's data; false with the cause in the owner's log.
  virtual bool LoadChunk(cFlow* flow, const uint8_t* data, const rChunkHeader* header, uint32_t size);
  // Writes the chunk; the base writes nothing.
  virtual bool SaveChunk(cFlow* flow) { return true; }
  // Copies the next n attached bytes; false, copying nothing, when fewer remain.
  bool Read(void* destination, uint32_t n);

  cImagePNG* mPng;
  rChunkHeader mHdr;

 protected:
  // The kind's loading step, raising on failure.
  virtual void Load() {}
  // Read that raises errPNGFlowCorrupted "{inherited.Read}".
  void Take(void* destination, uint32_t n);
  uint8_t TakeByte();
  uint16_t TakeWord();
  uint32_t TakeLong();
  uint32_t Remaining() const { return mSize - mPos; }
  // Writes header, data and CRC; raises errPNGFlowWrite "{f.Write}".
  void WriteChunk(cFlow* flow, const uint8_t* data, uint32_t size) const;

  const uint8_t* mData = nullptr;
  uint32_t mPos = 0;
  uint32_t mSize = 0;
};

class cPNG_IHDR : public cPNG_Chunk {
 public:
  cPNG_IHDR(cImagePNG* png, const rChunkHeader& header);
  cPNG_Chunk* Clone() const override;
  bool SaveChunk(cFlow* flow) override;
  // Row bytes and the grey palette after the 13 bytes are known.
  void Prepare();
  // Rebuilds both gamma tables for a gAMA value (100000 = 1.0, not 0).
  void SetGamma(uint32_t gamma);

  uint32_t width = 0;
  int32_t height = 0;
  uint8_t bit_depth = 0;
  uint8_t color_type = 0;
  uint8_t compression = 0;
  uint8_t filter = 0;
  uint8_t interlace = 0;
  int64_t row_bytes = 0;
  uint8_t gamma[256];
  uint8_t inverse_gamma[256];
  uint32_t grey_count = 256;
  rPNG_RGB grey[256];

 protected:
  void Load() override;
};

class cPNG_PLTE : public cPNG_Chunk {
 public:
  cPNG_PLTE(cImagePNG* png, const rChunkHeader& header) : cPNG_Chunk(png, header) {}
  cPNG_Chunk* Clone() const override;

  uint32_t count = 0;
  rPNG_RGB entries[256] = {};

 protected:
  void Load() override;
};

class cPNG_tRNS : public cPNG_Chunk {
 public:
  cPNG_tRNS(cImagePNG* png, const rChunkHeader& header) : cPNG_Chunk(png, header) {}
  cPNG_Chunk* Clone() const override;
  bool SaveChunk(cFlow* flow) override;
  // The key colour (0xFFRRGGBB) of grey and RGB images; 0 for none.
  uint32_t Color() const;

  uint8_t color_type = 255;
  uint16_t grey = 0;  // the keys, in host order
  uint16_t red = 0;
  uint16_t green = 0;
  uint16_t blue = 0;
  uint8_t alpha[256] = {};
  uint32_t alpha_count = 0;

 protected:
  void Load() override;
};

class cPNG_bKGD : public cPNG_Chunk {
 public:
  cPNG_bKGD(cImagePNG* png, const rChunkHeader& header) : cPNG_Chunk(png, header) {}
  cPNG_Chunk* Clone() const override;
  // The background (0xFFRRGGBB) with the owner's overrides; 0 for none.
  uint32_t Color() const;

  uint8_t color_type = 255;
  uint16_t grey = 0;  // host order
  uint16_t red = 0;
  uint16_t green = 0;
  uint16_t blue = 0;
  uint8_t index = 0;

 protected:
  void Load() override;
};

class cPNG_gAMA : public cPNG_Chunk {
 public:
  cPNG_gAMA(cImagePNG* png, const rChunkHeader& header) : cPNG_Chunk(png, header) {}
  cPNG_Chunk* Clone() const override;

  uint32_t gamma = 1;  // 100000 = 1.0

 protected:
  void Load() override;
};

class cPNG_cHRM : public cPNG_Chunk {
 public:
  cPNG_cHRM(cImagePNG* png, const rChunkHeader& header) : cPNG_Chunk(png, header) {}
  cPNG_Chunk* Clone() const override;

  uint32_t white_x = 0, white_y = 0, red_x = 0, red_y = 0;
  uint32_t green_x = 0, green_y = 0, blue_x = 0, blue_y = 0;

 protected:
  void Load() override;
};

class cPNG_sBIT : public cPNG_Chunk {
 public:
  cPNG_sBIT(cImagePNG* png, const rChunkHeader& header) : cPNG_Chunk(png, header) {}
  cPNG_Chunk* Clone() const override;

  uint8_t color_type = 255;
  uint8_t grey = 0, red = 0, green = 0, blue = 0, alpha = 0;

 protected:
  void Load() override;
};

class cPNG_pHYs : public cPNG_Chunk {
 public:
  cPNG_pHYs(cImagePNG* png, const rChunkHeader& header) : cPNG_Chunk(png, header) {}
  cPNG_Chunk* Clone() const override;

  uint32_t x = 0;
  uint32_t y = 0;
  uint8_t unit = 0;

 protected:
  void Load() override;
};

// The modification time; the writer stores the current time in UTC, as the
// format asks.
class cPNG_tIME : public cPNG_Chunk {
 public:
  cPNG_tIME(cImagePNG* png, const rChunkHeader& header) : cPNG_Chunk(png, header) {}
  cPNG_Chunk* Clone() const override;
  bool SaveChunk(cFlow* flow) override;

  uint16_t year = 0;
  uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;

 protected:
  void Load() override;
};

// Text chunks keep keywords of at most 79 characters and their text as bytes.
class cPNG_tEXt : public cPNG_Chunk {
 public:
  cPNG_tEXt(cImagePNG* png, const rChunkHeader& header) : cPNG_Chunk(png, header) {}
  cPNG_Chunk* Clone() const override;

  std::string keyword;
  std::string text;

 protected:
  void Load() override;
  // Reads up to the NUL separator, keeping at most 79 characters.
  std::string TakeKeyword();
  // The rest of the data: copied, or inflated (at most cnPNG_MaxTextBytes).
  std::string TakeRest(bool inflate);
};

class cPNG_zTXt : public cPNG_tEXt {
 public:
  cPNG_zTXt(cImagePNG* png, const rChunkHeader& header) : cPNG_tEXt(png, header) {}
  cPNG_Chunk* Clone() const override;

  uint8_t method = 0;

 protected:
  void Load() override;
};

class cPNG_iTXt : public cPNG_tEXt {
 public:
  cPNG_iTXt(cImagePNG* png, const rChunkHeader& header) : cPNG_tEXt(png, header) {}
  cPNG_Chunk* Clone() const override;

  uint8_t compression_flag = 0;
  uint8_t method = 0;
  std::string language;
  std::string translated_keyword;

 protected:
  void Load() override;
};

class cPNG_hIST : public cPNG_Chunk {
 public:
  cPNG_hIST(cImagePNG* png, const rChunkHeader& header) : cPNG_Chunk(png, header) {}
  cPNG_Chunk* Clone() const override;

  uint16_t frequencies[256] = {};
};

// The single-instance chunk types, in the order of the list's references.
enum eSingleChunk : uint8_t {
  scIHDR,
  scPLTE,
  scIEND,
  scTRNS,
  scCHRM,
  scGAMA,
  scICCP,
  scSBIT,
  scSRGB,
  scBKGD,
  scHIST,
  scPHYS,
  scTIME,
  scCount,
};

struct rPNG_Entry {
  void* next;        // the list's link word
  cPNG_Chunk* cobj;  // nullptr for an unknown type
  rChunkFlags flags;
};

// The chunk list. It owns its chunk objects; copies clone them.
class cPNG_Entry : public cArray {
 public:
  cPNG_Entry();
  ~cPNG_Entry() override;

  // Adds the chunk of the header's type (the type text, when it has four
  // letters, replaces the header's type first). Types without an object of
  // their own take the fallback (which may be nullptr). nullptr, and nothing
  // added, for a second chunk of a single-instance type; the fallback is then
  // not taken either.
  rPNG_Entry* AddChunk(rChunkHeader& header, cImagePNG* owner, cPNG_Chunk* fallback, const char* type_text,
                       const rChunkFlags& flags);
  rPNG_Entry* Entry(uint32_t position) const { return static_cast<rPNG_Entry*>(Get(position)); }
  cPNG_Chunk* Single(eSingleChunk kind) const { return mSingle[kind]; }
  cPNG_IHDR* IHDR() const { return static_cast<cPNG_IHDR*>(mSingle[scIHDR]); }
  cPNG_PLTE* PLTE() const { return static_cast<cPNG_PLTE*>(mSingle[scPLTE]); }
  cPNG_tRNS* tRNS() const { return static_cast<cPNG_tRNS*>(mSingle[scTRNS]); }
  cPNG_bKGD* bKGD() const { return static_cast<cPNG_bKGD*>(mSingle[scBKGD]); }
  // Every object's owner becomes png.
  void SetOwner(cImagePNG* png);

  // The copy is a cPNG_Entry (or the destination must be one) with its
  // single-instance references filled.
  cArray* Clone(cArray* destination = nullptr) override;
  void FinalizeEntries(void* first, uint32_t count) override;
  bool CopyEntries(const void* source, void* destination, uint32_t count) override;
  // Entries hold objects: the list never goes through a flow.
  bool Read(cFlow* flow) override { return false; }
  bool ReadEntries(void* first, uint32_t count, cFlow* flow) override { return false; }
  bool WriteEntries(const void* first, uint32_t count, cFlow* flow) override { return false; }

 private:
  void RefillSingles();
  cPNG_Chunk* mSingle[scCount] = {};
};

// The image data: reads every consecutive IDAT chunk into the owner's bitmap,
// or writes the owner's bitmap as IDAT chunks.
class cPNG_IDAT : public cPNG_Chunk {
 public:
  cPNG_IDAT(cImagePNG* png, const rChunkHeader& header) : cPNG_Chunk(png, header) {}
  ~cPNG_IDAT() override { FreeBuffers(); }
  // A copy has the header only: the streaming state lives for one call.
  cPNG_Chunk* Clone() const override { return new (std::nothrow) cPNG_IDAT(mPng, mHdr); }
  // Decodes the whole image, consuming this IDAT chunk and every one directly
  // after it; the flow is left after the last one's CRC.
  bool LoadChunk(cFlow* flow, const uint8_t* data, const rChunkHeader* header, uint32_t size) override;
  bool SaveChunk(cFlow* flow) override;
  void FreeBuffers();
  int32_t RowsWritten() const { return mRowsWritten; }

  // Undoes filter type t of row (length n) against prev, distance d: through
  // vector forms for 3- and 4-byte pixels while png_fast_paths() is on. Rows
  // of 3-byte pixels need 1 byte of padding after them, in row and prev.
  static void Unfilter(uint8_t t, uint8_t* row, const uint8_t* prev, uint32_t n, uint32_t d);
  // The same a byte at a time, as the format defines it.
  static void UnfilterPlain(uint8_t t, uint8_t* row, const uint8_t* prev, uint32_t n, uint32_t d);
  // Fills the four filtered forms of raw against prev and picks the one to
  // write: the most bytes equal to one of the two before them, ties to the
  // lower type (mNoFilter: always None).
  uint8_t FilterRow();

  // How a row's samples become pixels: channel offsets, the gamma table, the
  // palette (grey levels or PLTE, 256 entries, black beyond the file's count)
  // and palette alphas (255 beyond the tRNS count).
  struct rExpand {
    rChannelOrder order;
    bool has_alpha;
    uint8_t depth;
    const uint8_t* gamma;
    const rPNG_RGB* palette;
    const uint8_t* alpha;
    uint16_t key[3];  // the tRNS key of grey (key[0]) and RGB images
    // Palette entries (grey levels) as whole pixels in the bitmap's order.
    const uint32_t* pixels;
  };
  using tExpandRow = void (*)(const rExpand& e, const uint8_t* src, uint8_t* dst, uint32_t count,
                              uint32_t step);

 private:
  // Reading.
  void Decode();
  void SetUpRows();
  void SetUpExpansion();
  void SetUpFastExpansion(uint8_t type, uint8_t depth, bool gamma);
  // The expansion of 8- or 16-bit samples; nullptr for another depth.
  template <bool grey, bool alpha>
  static tExpandRow Direct(uint8_t depth, bool gamma);
  // The image data of the whole IDAT run inflated at once into the stage;
  // false, with the flow where it was, when the run is not a plain one.
  bool InflateRun();
  int64_t ImageDataSize() const;
  bool LoadNI();
  void PaintRowsNotReached();
  bool LoadA7();
  bool LoadRow(uint32_t n);
  void ReadRow(uint32_t n);
  void FillInput();
  void NextChunk();
  void Drain();
  bool NextIDATFollows();
  void ReadRestOfChunk();
  void CheckCRC();
  void ExpandRow(const uint8_t* samples, int32_t y, uint32_t first_column, uint32_t column_step,
                 uint32_t count);
  void Progress(const char* tag);
  void EndStream();
  // The zlib stream and the buffers live for one load or save: this ends
  // the one and frees the others however the call leaves.
  struct rCleanUp {
    cPNG_IDAT& idat;
    ~rCleanUp() {
      idat.EndStream();
      idat.FreeBuffers();
    }
  };

  // Writing.
  void Encode();
  void EncodeRow(const uint8_t* pixels, uint32_t width, uint32_t step, const rChannelOrder& order,
                 bool alpha);
  bool SaveIDAT(const uint8_t* data, uint32_t count);

  cFlow* mFlow = nullptr;
  const cPNG_IHDR* mIHDR = nullptr;
  // Reading state.
  uint8_t* mInput = nullptr;  // Open's read buffer, borrowed
  uint32_t mInputSize = 0;
  uint8_t* mRows[2] = {};   // row buffers, filter byte first; mRows[mCurrent] is filled next
  uint8_t* mRow = nullptr;  // the row ReadRow gave: in mRows, or in the stage of a whole run
  bool mWholeRun = false;   // the stage holds the whole image data, unfiltered in place
  // Inflate writes many rows per call into the stage, where they wait for
  // ReadRow: one row per call would keep zlib off its fast loop.
  uint8_t* mStage = nullptr;
  uint32_t mStageSize = 0;
  uint32_t mStageBegin = 0;
  uint32_t mStageEnd = 0;
  int mInflateError = 0;  // an inflate failure behind the staged rows, raised when they are used up
  uint32_t mRowBufferLength = 0;
  uint32_t mCurrent = 1;
  uint32_t mDistance = 0;
  uint32_t mCRC = 0;
  int64_t mChunkEnd = 0;
  bool mStreamEnded = false;
  bool mCRCRead = false;
  tExpandRow mExpand = nullptr;
  tExpandRow mPacked = nullptr;  // a faster mExpand for rows of adjacent pixels
  rExpand mE{};
  rPNG_RGB mPalette[256] = {};
  uint8_t mAlphaTable[256] = {};
  uint32_t mPixelTable[256] = {};
  bool mBlend = false;
  uint8_t mBackground[3] = {};
  // Writing state.
  uint8_t* mOutput = nullptr;
  uint8_t* mFilterRows[6] = {};
  uint32_t mSaveRowLength = 0;
  // Progress.
  double mLastPercent = -1.0;
  int64_t mTotalRows = 0;
  int64_t mRowsDone = 0;
  int32_t mRowsWritten = 0;  // rows in file order decoded whole
  // zlib's stream; a void pointer keeps zlib out of this header.
  void* mZ = nullptr;
  bool mInflating = false;
};

// ===========================================================================
// The codec
// ===========================================================================

class cImagePNG : public cImage {
 public:
  explicit cImagePNG(tProgressCallback progress = nullptr);
  ~cImagePNG() override;
  bool Identify(int32_t id) const override { return id == id_cImagePNG || cImage::Identify(id); }

  // A copy with the chunk list and settings (target: this class or nullptr).
  cImage* Clone(bool deep, cImage* target = nullptr) override;
  // Reads one PNG from the flow's current position. False with the cause in
  // the log; a failure after the bitmap was made leaves it with the rows read.
  bool Open(cFlow* flow) override;
  // Writes the bitmap of from as an 8-bit RGB or RGBA PNG.
  bool SaveFrom(cFlow* flow, cImage* from) override;
  // False unless the four type bytes are ASCII letters; fills the flags.
  static bool CheckType(const rChunkHeader& header, rChunkFlags& flags);

  cPNG_Entry* Chunks() const { return mChunks.get(); }
  cBitmap* SaveBitmap() const { return mSaveBitmap; }
  int64_t MaxPixels() const { return mMaxPixels; }
  void SetMaxPixels(int64_t pixels) { mMaxPixels = pixels; }

  tProgressCallback mProgress;
  bool mSkipSignature = false;
  bool mKeepChunks = false;
  // Colours of images with alpha are pre-blended towards the bKGD colour (the
  // alpha stays), which suits only callers that then ignore the alpha.
  bool mBlendBackground = false;
  bool mOmitSignature = false;
  bool mNoFilter = false;
  int32_t mCompressionLevel = 1;
  int32_t mBackgroundRed = 0;  // non-zero values override bKGD
  int32_t mBackgroundGreen = 0;
  int32_t mBackgroundBlue = 0;
  // Copied in place of the file's PLTE or tRNS when set (not owned).
  cPNG_PLTE* mExternalPalette = nullptr;
  cPNG_tRNS* mExternalTransparency = nullptr;

 protected:
  friend class cPNG_IDAT;

  void ReadSignature(cFlow* flow);
  void ReadChunks(cFlow* flow);
  // One chunk that is not IDAT: false when it was IEND.
  bool ReadChunk(cFlow* flow, rChunkHeader& header, const rChunkFlags& flags);
  void ReadImageData(cFlow* flow, const rChunkHeader& header);
  void SetUpImage(cFlow* flow);
  // Gives the rows from first on the colour Create would have filled them
  // with, once, when the bitmap was made unfilled and not every row was written.
  void FillRowsNotWritten(int32_t first);
  void AddExternal(eSingleChunk kind, const char* type_text);
  void SkipChunk(cFlow* flow, const rChunkHeader& header);
  void SkipStrayIDAT(cFlow* flow, const rChunkHeader& header);
  void EnsureBuffer(cFlow* flow, uint32_t size);
  void Finish();
  void CallProgress(double percent, const char* tag);
  void ResetChunks();
  void WriteBody(cFlow* flow, cImage* from);

  std::unique_ptr<cPNG_Entry> mChunks;
  cBitmap* mSaveBitmap = nullptr;
  int64_t mMaxPixels = cnPNG_MaxPixels;
  // Open's read buffer and the IDAT object live for one Open.
  uint8_t* mBuffer = nullptr;
  // Set while the bitmap is unfilled and its rows are not all written yet.
  bool mUnfilled = false;
  uint32_t mFillColor = 0;
  uint32_t mBufferSize = 0;
  std::unique_ptr<cPNG_IDAT> mIDAT;
};
