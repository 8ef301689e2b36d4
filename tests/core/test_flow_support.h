// Helpers of the memory-flow tests: what a flow's chunks hold, its log, and
// flows opened in the shapes the tests start from.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/qsf_base_error.h"
#include "core/qsf_base_exception_log.h"
#include "core/qsf_base_flow.h"

namespace flow_test {

using Layout = std::vector<std::pair<int32_t, int32_t>>;  // (capacity, used) per chunk

inline Layout layout_of(const cMemoryFlow& flow) {
  Layout layout;
  if (flow.Chunks() == nullptr) return layout;
  for (auto* c = static_cast<const rMemoryFlowChunk*>(flow.Chunks()->First()); c != nullptr;
       c = cMemoryFlowChunk::NextChunk(c))
    layout.emplace_back(c->capacity, c->used);
  return layout;
}

// The flow's bytes as its chunks hold them, read without moving the offset.
inline std::string content_of(const cMemoryFlow& flow) {
  std::string bytes;
  if (flow.Chunks() == nullptr) return bytes;
  for (auto* c = static_cast<const rMemoryFlowChunk*>(flow.Chunks()->First()); c != nullptr;
       c = cMemoryFlowChunk::NextChunk(c))
    bytes.append(reinterpret_cast<const char*>(c->data), static_cast<size_t>(c->used));
  return bytes;
}

// Every chunk's room behind its used bytes is zero.
inline bool spare_is_zero(const cMemoryFlow& flow) {
  if (flow.Chunks() == nullptr) return true;
  for (auto* c = static_cast<const rMemoryFlowChunk*>(flow.Chunks()->First()); c != nullptr;
       c = cMemoryFlowChunk::NextChunk(c))
    for (int32_t i = c->used; i < c->capacity; ++i)
      if (c->data[i] != 0) return false;
  return true;
}

inline uint32_t logged(const cException& object) {
  const cExceptionLog* log = object.ExceptionLog();
  return log == nullptr ? 0 : log->Count() + log->Dropped();
}

inline const rExceptionLog* newest(const cException& object) {
  const cExceptionLog* log = object.ExceptionLog();
  return log == nullptr || log->Count() == 0 ? nullptr : log->Record(log->Count());
}

// The flow's newest record is code and text, and it is the only one the call added.
inline void expect_logged(const cException& object, uint32_t before, int32_t code, const std::string& text) {
  ASSERT_EQ(logged(object), before + 1);
  const rExceptionLog* record = newest(object);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->code, code);
  EXPECT_EQ(record->text, text);
}

inline std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
  return bytes;
}

inline std::string zeros(size_t size) {
  return std::string(size, '\0');
}

// Open over a copy of bytes (which must outlive the opening).
inline std::unique_ptr<cMemoryFlow> opened_from(const std::string& bytes) {
  auto flow = cMemoryFlow::CreateFrom(bytes.data(), static_cast<int64_t>(bytes.size()));
  EXPECT_TRUE(flow->Open());
  return flow;
}

inline std::unique_ptr<cMemoryFlow> opened_new() {
  auto flow = std::make_unique<cMemoryFlow>();
  EXPECT_TRUE(flow->OpenNew());
  return flow;
}

// "ABCD" in an exact first chunk, "EFGH" in a second chunk with spare room.
inline std::unique_ptr<cMemoryFlow> two_chunks() {
  static const std::string head = "ABCD";
  auto flow = cMemoryFlow::CreateFrom(head.data(), 4);
  EXPECT_TRUE(flow->OpenAppend());
  EXPECT_TRUE(flow->Write("EFGH", 4));
  EXPECT_EQ(layout_of(*flow), (Layout{{4, 4}, {6552, 4}}));
  return flow;
}

inline const std::string kTen = "0123456789";

}  // namespace flow_test
