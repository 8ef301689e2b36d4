// Containers for the reader's tests: built with the packer's writer, held in
// memory flows, with helpers to patch bytes and to read the reader's last error.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/qsf_base.h"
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
