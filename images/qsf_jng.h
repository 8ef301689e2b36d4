// The JNG codec: the colour of a JNG image is a JPEG stream in JDAT chunks,
// its alpha (when it has one) a PNG-compressed grey stream in IDAT chunks.
// cImageJNG derives from cImagePNG and reads every other chunk through the PNG
// chunk layer. Each decoder reads ahead through the chunks of its own kind, so
// JDAT and IDAT chunks may be interleaved and come in either order.
#pragma once

#include <cstdint>
#include <memory>

#include "core/qsf_base_error.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_bitmaps.h"
#include "images/qsf_png.h"

extern int32_t id_cImageJNG;

// Takes the unit's class id.
void qsf_jng_start();

enum : int32_t {
  errJNGJHDRNotFirst = 299,
  errJNGMultipleJHDR = 300,
  errJNGBuildBitmap = 301,
  errJNGReadingJPEG = 302,
  errJNGJHDRNotFound = 303,
  errJNGInvalidCType = 304,
  errJNGInvalidDepth = 305,
};

// The unit's code-to-text function; other codes go to the base unit's.
std::unique_ptr<cExceptionString> jng_error_text(int32_t code);

constexpr uint8_t cnJNG_Signature[8] = {139, 74, 78, 71, 13, 10, 26, 10};

// JHDR colour types.
enum : uint8_t {
  cnJNG_Grey = 8,
  cnJNG_Colour = 10,
  cnJNG_GreyAlpha = 12,
  cnJNG_ColourAlpha = 14,
};

class cImageJNG;

// The 16 bytes of JHDR, in host order.
struct rJHDR {
  uint32_t width;
  int32_t height;  // the absolute value is used
  uint8_t ctype;
  uint8_t image_sample_depth;
  uint8_t image_compression;
  uint8_t image_interlace;
  uint8_t alpha_sample_depth;
  uint8_t acompr;  // 0 PNG (deflate), 8 JPEG
  uint8_t alpha_filter;
  uint8_t alpha_interlace;
};

// The JHDR chunk. Loading it enters a PNG IHDR made from it into the chunk
// list (grey for colour types 8 and 12, RGB for 10 and 14, the alpha's depth),
// so that tRNS, bKGD, gAMA and sBIT read as in a PNG of that colour type, and
// its gamma table is what grey JPEG samples are mapped through.
class cJNG_JHDR : public cPNG_Chunk {
 public:
  cJNG_JHDR(cImagePNG* png, const rChunkHeader& header) : cPNG_Chunk(png, header) {}
  cPNG_Chunk* Clone() const override;
  // Writes the JHDR of the owner's save bitmap.
  bool SaveChunk(cFlow* flow) override;

  rJHDR mData{};
  cPNG_IHDR* mHeader = nullptr;  // the list's IHDR, owned by the list

 protected:
  void Load() override;
};

// The JPEG stream: decodes every JDAT chunk of the first stream into the
// bitmap, or writes the save bitmap's colour as JDAT chunks.
class cJNG_JDAT : public cPNG_Chunk {
 public:
  cJNG_JDAT(cImagePNG* png, const rChunkHeader& header) : cPNG_Chunk(png, header) {}
  ~cJNG_JDAT() override;
  // Lives for one Open or SaveFrom: a copy is the header alone.
  cPNG_Chunk* Clone() const override;
  // Starts at the first JDAT chunk's header.
  bool LoadChunk(cFlow* flow, const uint8_t* data, const rChunkHeader* header, uint32_t size) override;
  bool SaveChunk(cFlow* flow) override;

  // Bytes of the JPEG stream for the library: the current chunk's data, then
  // the next JDAT chunk's, over IDAT and JDAA chunks; any other chunk, a short
  // read or a bad CRC (logged) ends the stream. At most max bytes; never raises.
  int32_t ReadData(uint8_t* buffer, int32_t max);
  // Appends the library's bytes to the chunk buffer, writing a JDAT chunk of
  // every full buffer and at the end; false when a chunk write failed (logged).
  bool WriteData(const uint8_t* data, int32_t count, bool final);

 private:
  cImageJNG& Jng() const;
  bool NextChunk();
  void Decode();
  void Encode();
  void WriteChunkOut();

  cFlow* mFlow = nullptr;
  const uint8_t* mGamma = nullptr;  // the header object's gamma table
  // Reading: the current chunk's data in the read buffer.
  const uint8_t* mChunkData = nullptr;
  uint32_t mChunkSize = 0;
  uint32_t mChunkPos = 0;
  bool mEnded = false;
  // Writing: the next JDAT chunk's data.
  uint8_t* mOut = nullptr;
  uint32_t mOutFill = 0;
  double mLastPercent = -1.0;
};

// The alpha stream: inflated and unfiltered row by row into the bitmap's
// alpha, or the save bitmap's alpha written as a filtered 8-bit grey stream.
class cJNG_IDAT : public cPNG_Chunk {
 public:
  cJNG_IDAT(cImagePNG* png, const rChunkHeader& header) : cPNG_Chunk(png, header) {}
  ~cJNG_IDAT() override;
  // Lives for one Open or SaveFrom: a copy is the header alone.
  cPNG_Chunk* Clone() const override;
  // Starts at the first IDAT chunk's header.
  bool LoadChunk(cFlow* flow, const uint8_t* data, const rChunkHeader* header, uint32_t size) override;
  bool SaveChunk(cFlow* flow) override;

 private:
  cImageJNG& Jng() const;
  // Runs work (Decode or Encode) on flow, from and back to a reset state.
  bool RunStream(cFlow* flow, void (cJNG_IDAT::*work)());
  void Decode();
  bool LoadRow(uint8_t* row, uint32_t n);
  void FillInput();
  void StoreAlpha(const uint8_t* samples, int32_t y) const;
  void Encode();
  uint8_t FilterRow(uint32_t n);
  bool SaveData(const uint8_t* bytes, uint32_t count);
  bool SaveFinish();
  void SaveIDAT(uint32_t count);
  void Deflate(int flush);
  void Reset();

  cFlow* mFlow = nullptr;
  uint8_t mDepth = 0;
  uint8_t* mRows[2] = {};        // reading: filter byte first
  uint8_t* mFilterRows[6] = {};  // writing: previous/None, Sub, Up, Average, Paeth, raw
  uint8_t* mOutput = nullptr;
  void* mZ = nullptr;  // zlib's stream; a void pointer keeps zlib out of this header
  bool mInflating = false;
  bool mDeflating = false;
  double mLastPercent = -1.0;
};

class cImageJNG : public cImagePNG {
 public:
  explicit cImageJNG(tProgressCallback progress = nullptr);
  ~cImageJNG() override;
  bool Identify(int32_t id) const override { return id == id_cImageJNG || cImagePNG::Identify(id); }

  // A copy with the chunk list and settings (target: this class or nullptr).
  cImage* Clone(bool deep, cImage* target = nullptr) override;
  // Reads one JNG from the flow's position. An image without any JDAT chunk
  // fails: it has no colour.
  bool Open(cFlow* flow) override;
  // Writes from's current bitmap: JHDR, the alpha as IDAT chunks (32-bit
  // bitmaps only), the colour as JDAT chunks, IEND.
  bool SaveFrom(cFlow* flow, cImage* from) override;
  // Makes the image's bitmap from JHDR, once.
  bool BuildBitmap();

  cJNG_JHDR* JHDR() const { return mJHDR; }

  uint8_t mDctMethod = 0;
  uint8_t mQuality = 85;

 private:
  friend class cJNG_JDAT;
  friend class cJNG_IDAT;

  void ReadJNGChunks(cFlow* flow);
  void ReadJHDR(cFlow* flow, rChunkHeader& header, const rChunkFlags& flags);
  template <class T>
  void ReadStream(cFlow* flow, const rChunkHeader& header, std::unique_ptr<T>& object, const char* tag);
  void FinishOpen();
  void BuildImage();
  template <class T>
  void AddSaveChunk(const char (&type)[5]);
  void WriteJNG(cFlow* flow);
  void ReleaseStreams();
  // The read buffer, large enough for size bytes by the PNG layer's rule (no
  // larger than the flow or the safe limit).
  uint8_t* ReadBuffer(cFlow* flow, uint32_t size);
  // A chunk's data into the read buffer, and its CRC checked; a short read
  // fails with read_tag.
  const uint8_t* ReadChunkData(cFlow* flow, const rChunkHeader& header, const char* read_tag);

  cJNG_JHDR* mJHDR = nullptr;  // in mChunks
  std::unique_ptr<cJNG_IDAT> mAlpha;
  std::unique_ptr<cJNG_JDAT> mJpeg;
};
