// Helpers of the PNG tests: a chunk writer for hand-made streams, where the
// filtered rows of an image start, opening from bytes, and reading codes from
// an exception log.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/qsf_base_error.h"
#include "core/qsf_base_exception_log.h"
#include "core/qsf_base_flow.h"
#include "images/qsf_png.h"

using tBytes = std::vector<uint8_t>;

inline void put32(tBytes& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}
inline void put16(tBytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

inline tBytes zlib_pack(const tBytes& raw, int level = 6) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  tBytes out(size);
  compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), level);
  out.resize(size);
  return out;
}

// Writes a PNG stream chunk by chunk; a chunk may carry a wrong CRC on purpose.
class PngWriter {
 public:
  explicit PngWriter(bool signature = true) {
    if (signature) bytes.assign(cnPNG_Signature, cnPNG_Signature + 8);
  }
  PngWriter& Chunk(const char* type, const tBytes& data, bool bad_crc = false) {
    put32(bytes, static_cast<uint32_t>(data.size()));
    const size_t start = bytes.size();
    bytes.insert(bytes.end(), type, type + 4);
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint32_t crc =
        static_cast<uint32_t>(crc32(0, bytes.data() + start, static_cast<uInt>(bytes.size() - start)));
    put32(bytes, bad_crc ? crc ^ 1 : crc);
    return *this;
  }
  PngWriter& IHDR(uint32_t width, uint32_t height, uint8_t depth, uint8_t color_type, uint8_t interlace = 0) {
    tBytes d;
    put32(d, width);
    put32(d, height);
    d.insert(d.end(), {depth, color_type, 0, 0, interlace});
    return Chunk("IHDR", d);
  }
  // The zlib stream of the filtered rows, cut into IDAT chunks of at most piece bytes.
  PngWriter& IDAT(const tBytes& rows, size_t piece = 0, int level = 6) {
    return IDATStream(zlib_pack(rows, level), piece);
  }
  PngWriter& IDATStream(const tBytes& stream, size_t piece = 0) {
    if (piece == 0) piece = stream.size();
    for (size_t at = 0; at < stream.size(); at += piece)
      Chunk("IDAT", tBytes(stream.begin() + at, stream.begin() + std::min(stream.size(), at + piece)));
    return *this;
  }
  PngWriter& IEND() { return Chunk("IEND", {}); }

  tBytes bytes;
};

// Where each filtered row starts in the image data, pass by pass for
// interlaced images, and the data's whole size.
inline std::vector<size_t> row_starts(uint32_t width, uint32_t height, uint8_t type, uint8_t depth,
                                      uint8_t interlace, int64_t& total) {
  static const uint32_t kPlain[1][4] = {{0, 1, 0, 1}};
  static const uint32_t kAdam7[7][4] = {{0, 8, 0, 8}, {0, 8, 4, 8}, {4, 8, 0, 4}, {0, 4, 2, 4},
                                        {2, 4, 0, 2}, {0, 2, 1, 2}, {1, 2, 0, 1}};
  const uint32_t(*passes)[4] = interlace == 0 ? kPlain : kAdam7;
  std::vector<size_t> starts;
  total = 0;
  for (int k = 0; k < (interlace == 0 ? 1 : 7); ++k) {
    const uint32_t* p = passes[k];
    const uint32_t w = width > p[2] ? (width - p[2] + p[3] - 1) / p[3] : 0;
    const int64_t n = png_row_bytes(w, type, depth);
    if (n == 0) continue;
    for (uint32_t y = p[0]; y < height; y += p[1], total += n + 1)
      starts.push_back(static_cast<size_t>(total));
  }
  return starts;
}

inline std::unique_ptr<cMemoryFlow> flow_over(const tBytes& bytes) {
  auto flow = cMemoryFlow::CreateFrom(bytes.data(), static_cast<int64_t>(bytes.size()));
  flow->Open();
  return flow;
}

// The codes of an object's exception log, oldest first.
inline std::vector<int32_t> log_codes(const cException& object) {
  std::vector<int32_t> codes;
  if (const cExceptionLog* log = object.ExceptionLog(); log != nullptr)
    for (uint32_t i = 1; i <= log->Count(); ++i) codes.push_back(log->Record(i)->code);
  return codes;
}

inline std::string last_text(const cException& object) {
  const cExceptionLog* log = object.ExceptionLog();
  return log != nullptr && log->Count() > 0 ? log->Record(log->Count())->text : std::string();
}

inline bool open_png(cImagePNG& png, const tBytes& bytes) {
  auto flow = flow_over(bytes);
  return png.Open(flow.get());
}

// Pixel (x, y) of the image's bitmap as 0xAARRGGBB.
inline uint32_t argb_at(cImagePNG& png, uint32_t x, uint32_t y) {
  cBitmap* b = png.Bitmap(0);
  return (b->GetPixel(x, y) & 0x00FFFFFFu) | static_cast<uint32_t>(b->GetAlpha(x, y)) << 24;
}
