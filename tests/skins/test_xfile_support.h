// Containers for the reader's tests: built with the packer's writer, held in
// memory flows, with helpers to patch bytes and to read the reader's last error.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/qsf_base_checks.h"
#include "core/qsf_base_exception_log.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_zlib.h"
#include "skins/com_xfile.h"
#include "tools/qmpack/qm_writer.h"

inline tBytes bytes_of(std::string_view text) {
  return tBytes(text.begin(), text.end());
}

inline std::unique_ptr<cMemoryFlow> flow_over(const tBytes& bytes) {
  auto flow = cMemoryFlow::CreateFrom(bytes.data(), static_cast<int64_t>(bytes.size()));
  EXPECT_TRUE(flow->Open());
  return flow;
}

// The text of the newest record in the reader's log, empty without one.
inline std::string last_error(const cXFile& file) {
  const cExceptionLog* log = file.ExceptionLog();
  if (log == nullptr || log->Count() == 0) return {};
  return log->Record(log->Count())->text;
}

inline void put_le32_at(tBytes& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// An 8-bit RGBA PNG file of that size around the given image data, which is
// stored as it stands.
inline tBytes rgba_png_around(uint32_t width, uint32_t height, const tBytes& idat) {
  tBytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto put_be32 = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<uint8_t>(v >> shift));
  };
  auto chunk = [&](const char* type, const tBytes& data) {
    put_be32(static_cast<uint32_t>(data.size()));
    const size_t from = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put_be32(~crc32_update(0xFFFFFFFFu, png.data() + from, static_cast<int32_t>(png.size() - from)));
  };
  tBytes ihdr;
  for (uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(static_cast<uint8_t>(v >> shift));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", idat);
  chunk("IEND", {});
  return png;
}

// Where each chunk of a well-formed container starts (its id), walking the
// lengths as written.
inline std::vector<size_t> chunk_offsets(const tBytes& bytes) {
  std::vector<size_t> offsets;
  size_t at = 1 + bytes[0];
  while (at + 4 <= bytes.size() && std::memcmp(&bytes[at], "xEND", 4) != 0) {
    offsets.push_back(at);
    uint32_t length = 0;
    std::memcpy(&length, &bytes[at + 4], 4);
    at += 4 + 4 + length + 4;
  }
  return offsets;
}

// An opened reader over its own copy of the bytes.
struct rOpenedContainer {
  std::unique_ptr<cMemoryFlow> flow;
  std::unique_ptr<cXFile> file = std::make_unique<cXFile>();

  explicit rOpenedContainer(const tBytes& bytes) : flow(flow_over(bytes)) {}
  bool Open(std::string_view signature = cnSkinSignature) { return file->Open(flow.get(), signature); }
};
