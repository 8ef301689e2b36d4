#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/qsf_base.h"

namespace {

using Layout = std::vector<std::pair<int32_t, int32_t>>;  // (capacity, used) per chunk

Layout layout_of(const cMemoryFlow& flow) {
  Layout layout;
  if (flow.Chunks() == nullptr) return layout;
  for (auto* c = static_cast<const rMemoryFlowChunk*>(flow.Chunks()->First()); c != nullptr;
       c = cMemoryFlowChunk::NextChunk(c))
    layout.emplace_back(c->capacity, c->used);
  return layout;
}

// The flow's bytes as its chunks hold them, read without moving the offset.
std::string content_of(const cMemoryFlow& flow) {
  std::string bytes;
  if (flow.Chunks() == nullptr) return bytes;
  for (auto* c = static_cast<const rMemoryFlowChunk*>(flow.Chunks()->First()); c != nullptr;
       c = cMemoryFlowChunk::NextChunk(c))
    bytes.append(reinterpret_cast<const char*>(c->data), static_cast<size_t>(c->used));
  return bytes;
}

// Every chunk's room behind its used bytes is zero.
bool spare_is_zero(const cMemoryFlow& flow) {
  if (flow.Chunks() == nullptr) return true;
  for (auto* c = static_cast<const rMemoryFlowChunk*>(flow.Chunks()->First()); c != nullptr;
       c = cMemoryFlowChunk::NextChunk(c))
    for (int32_t i = c->used; i < c->capacity; ++i)
      if (c->data[i] != 0) return false;
  return true;
}

uint32_t logged(const cException& object) {
  const cExceptionLog* log = object.ExceptionLog();
  return log == nullptr ? 0 : log->Count() + log->Dropped();
}

const rExceptionLog* newest(const cException& object) {
  const cExceptionLog* log = object.ExceptionLog();
  return log == nullptr || log->Count() == 0 ? nullptr : log->Record(log->Count());
}

// The flow's newest record is code and text, and it is the only one the call added.
void expect_logged(const cException& object, uint32_t before, int32_t code, const std::string& text) {
  ASSERT_EQ(logged(object), before + 1);
  const rExceptionLog* record = newest(object);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->code, code);
  EXPECT_EQ(record->text, text);
}

std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
  return bytes;
}

std::string zeros(size_t size) {
  return std::string(size, '\0');
}

// Open over a copy of bytes (which must outlive the opening).
std::unique_ptr<cMemoryFlow> opened_from(const std::string& bytes) {
  auto flow = cMemoryFlow::CreateFrom(bytes.data(), static_cast<int64_t>(bytes.size()));
  EXPECT_TRUE(flow->Open());
  return flow;
}

std::unique_ptr<cMemoryFlow> opened_new() {
  auto flow = std::make_unique<cMemoryFlow>();
  EXPECT_TRUE(flow->OpenNew());
  return flow;
}

// "ABCD" in an exact first chunk, "EFGH" in a second chunk with spare room.
std::unique_ptr<cMemoryFlow> two_chunks() {
  static const std::string head = "ABCD";
  auto flow = cMemoryFlow::CreateFrom(head.data(), 4);
  EXPECT_TRUE(flow->OpenAppend());
  EXPECT_TRUE(flow->Write("EFGH", 4));
  EXPECT_EQ(layout_of(*flow), (Layout{{4, 4}, {6552, 4}}));
  return flow;
}

const std::string kTen = "0123456789";

}  // namespace

TEST(MemoryFlow, IdentifiesAsFlowExceptionAndBase) {
  cMemoryFlow memory;
  cWriteFlow write;
  for (cFlow* flow : std::initializer_list<cFlow*>{&memory, &write}) {
    EXPECT_TRUE(flow->Identify(id_cMemoryFlow));
    EXPECT_TRUE(flow->Identify(id_cFlow));
    EXPECT_TRUE(flow->Identify(id_cException));
    EXPECT_TRUE(flow->Identify(id_cBase));
    EXPECT_FALSE(flow->Identify(id_cArray));
  }
  cMemoryFlowChunk chunks;
  EXPECT_TRUE(chunks.Identify(id_cArray));
  EXPECT_FALSE(chunks.Identify(id_cException));
}

TEST(MemoryFlow, ConstructorsSetTheSettingsAndLeaveTheFlowClosed) {
  static constexpr char data[] = "payload";
  struct Case {
    const char* name;
    std::unique_ptr<cMemoryFlow> (*make)();
    const void* data;
    int64_t initial, maximum, chunk;
    bool fixed;
  };
  const Case cases[] = {
      {"Create", [] { return std::make_unique<cMemoryFlow>(); }, nullptr, 0, 0, 6552, false},
      {"CreateFrom", [] { return cMemoryFlow::CreateFrom(data, 7); }, data, 7, 0, 6552, false},
      {"CreateFrom negative", [] { return cMemoryFlow::CreateFrom(data, -5); }, data, 0, 0, 6552, false},
      {"CreateFixed fixed", [] { return cMemoryFlow::CreateFixed(true, 16, nullptr); }, nullptr, 16, 0, 0,
       true},
      {"CreateFixed loose", [] { return cMemoryFlow::CreateFixed(false, 7, data); }, data, 7, 0, 6552, false},
      {"CreateSized", [] { return cMemoryFlow::CreateSized(data, 50, 100, 64); }, data, 50, 100, 64, false},
      {"CreateSized initial above maximum", [] { return cMemoryFlow::CreateSized(nullptr, 200, 100, 0); },
       nullptr, 100, 100, 6552, false},
      {"CreateSized non-positive", [] { return cMemoryFlow::CreateSized(nullptr, -1, -1, -1); }, nullptr, 0,
       0, 6552, false},
      {"cWriteFlow", []() -> std::unique_ptr<cMemoryFlow> { return std::make_unique<cWriteFlow>(); }, nullptr,
       1024, 0, 1024, false},
      {"cWriteFlow CreateFixed",
       []() -> std::unique_ptr<cMemoryFlow> { return cWriteFlow::CreateFixed(true, 8, nullptr); }, nullptr, 8,
       0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto flow = c.make();
    EXPECT_EQ(flow->InitialData(), c.data);
    EXPECT_EQ(flow->InitialSize(), c.initial);
    EXPECT_EQ(flow->Maximum(), c.maximum);
    EXPECT_EQ(flow->ChunkSize(), c.chunk);
    EXPECT_EQ(flow->Fixed(), c.fixed);
    EXPECT_EQ(flow->IsScalable(), !c.fixed);
    EXPECT_FALSE(flow->IsOpened());
    EXPECT_EQ(flow->Chunks(), nullptr);
  }
}

TEST(MemoryFlow, OpenCopiesTheInitialDataOnceInOneExactChunk) {
  std::string source = kTen;
  auto flow = cMemoryFlow::CreateFrom(source.data(), 10);
  ASSERT_TRUE(flow->Open());
  EXPECT_EQ(flow->Size(), 10);
  EXPECT_EQ(flow->Curr(), 0);
  EXPECT_EQ(flow->LastIO(), 10);
  EXPECT_EQ(layout_of(*flow), (Layout{{10, 10}}));
  source[0] = 'X';
  EXPECT_EQ(content_of(*flow), kTen);  // the flow owns a copy

  // The initial data is read again at the next opening.
  ASSERT_TRUE(flow->Close());
  EXPECT_FALSE(flow->IsOpened());
  EXPECT_EQ(flow->Curr(), 0);
  EXPECT_EQ(flow->LastIO(), 0);
  ASSERT_TRUE(flow->Open());
  EXPECT_EQ(content_of(*flow), "X123456789");
}

TEST(MemoryFlow, OpenVariantsPlaceTheOffsetAndCopyOrClear) {
  struct Case {
    const char* name;
    bool (cMemoryFlow::*open)();
    int64_t offset;
    int32_t last_io;
    std::string content;
  };
  const Case cases[] = {
      {"Open", &cMemoryFlow::Open, 0, 10, kTen},
      {"OpenAppend", &cMemoryFlow::OpenAppend, 10, 10, kTen},
      {"OpenNew", &cMemoryFlow::OpenNew, 0, 0, zeros(10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto flow = cMemoryFlow::CreateFrom(kTen.data(), 10);
    ASSERT_TRUE(((*flow).*c.open)());
    EXPECT_EQ(flow->Curr(), c.offset);
    EXPECT_EQ(flow->LastIO(), c.last_io);
    EXPECT_EQ(content_of(*flow), c.content);
    EXPECT_EQ(flow->Eof(), c.offset == 10);
  }
  // Without data a flow opens over zero bytes of its initial size, or none.
  auto fixed = cMemoryFlow::CreateFixed(true, 16, nullptr);
  ASSERT_TRUE(fixed->Open());
  EXPECT_EQ(content_of(*fixed), zeros(16));
  EXPECT_EQ(fixed->LastIO(), 0);
  auto empty = opened_new();
  EXPECT_EQ(empty->Size(), 0);
  EXPECT_TRUE(layout_of(*empty).empty());
  EXPECT_TRUE(empty->Eof());
}

TEST(MemoryFlow, AnInitialSizeNoChunkCanHoldFailsTheOpening) {
  auto flow = cMemoryFlow::CreateSized(nullptr, int64_t{1} << 31, 0, 0);
  EXPECT_FALSE(flow->Open());
  expect_logged(*flow, 0, errNEnoughMem, "{mem_alloc}");
  EXPECT_FALSE(flow->IsOpened());
}

TEST(MemoryFlow, ReadCopiesAcrossChunksAndAShortReadKeepsWhatItGot) {
  auto flow = two_chunks();
  ASSERT_TRUE(flow->Seek(0));
  char buffer[8] = {};
  ASSERT_TRUE(flow->Read(buffer, 8));
  EXPECT_EQ(std::string(buffer, 8), "ABCDEFGH");
  EXPECT_EQ(flow->LastIO(), 8);
  EXPECT_TRUE(flow->Eof());

  // Reading 4 bytes at offset 8 of a 10-byte flow.
  auto ten = opened_from(kTen);
  ASSERT_TRUE(ten->Seek(8));
  char four[4] = {'-', '-', '-', '-'};
  uint32_t before = logged(*ten);
  EXPECT_FALSE(ten->Read(four, 4));
  expect_logged(*ten, before, errInvariant, "{Eof=true}");
  EXPECT_EQ(std::string(four, 4), "89--");
  EXPECT_EQ(ten->Curr(), 10);
  EXPECT_EQ(ten->LastIO(), 2);

  // A read of 0 bytes succeeds inside the flow and fails at its end.
  ASSERT_TRUE(ten->Seek(3));
  EXPECT_TRUE(ten->Read(four, 0));
  EXPECT_EQ(ten->Curr(), 3);
  ASSERT_TRUE(ten->Seek(10));
  before = logged(*ten);
  EXPECT_FALSE(ten->Read(four, 0));
  expect_logged(*ten, before, errInvariant, "{invalid mOffset}");
}

TEST(MemoryFlow, SeekAcceptsZeroToTheSize) {
  auto flow = opened_from(kTen);
  EXPECT_TRUE(flow->Seek(10));
  EXPECT_TRUE(flow->Eof());
  ASSERT_TRUE(flow->Seek(4));
  for (int64_t bad : {int64_t{11}, int64_t{-1}}) {
    const uint32_t before = logged(*flow);
    EXPECT_FALSE(flow->Seek(bad));
    expect_logged(*flow, before, errInvariant, "{offs out_of_range}");
    EXPECT_EQ(flow->Curr(), 4);
  }
}

TEST(MemoryFlow, NewChunksAreRoundedToTheChunkSize) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<cMemoryFlow>()> make;  // opened, offset at the end
    std::vector<int32_t> writes;
    Layout layout;
  };
  static const std::string eight = "ABCDEFGH";
  auto sized = [](int64_t chunk) {
    return [chunk] {
      auto flow = cMemoryFlow::CreateSized(nullptr, 0, 0, chunk);
      EXPECT_TRUE(flow->OpenNew());
      return flow;
    };
  };
  auto appended = [](std::function<std::unique_ptr<cMemoryFlow>()> make) {
    return [make] {
      auto flow = make();
      EXPECT_TRUE(flow->OpenAppend());
      return flow;
    };
  };
  const Case cases[] = {
      {"100 bytes", opened_new, {100}, {{6552, 100}}},
      {"one below the chunk size", opened_new, {6551}, {{6552, 6551}}},
      {"the chunk size at once", opened_new, {6552}, {{13104, 6552}}},
      {"small writes fill the spare room", opened_new, {100, 6452}, {{6552, 6552}}},
      {"a write beyond the spare room", opened_new, {100, 6500}, {{6552, 6552}, {6552, 48}}},
      {"two full chunks", opened_new, {6552, 6552}, {{13104, 13104}}},
      {"chunk size 10, 5 bytes", sized(10), {5}, {{10, 5}}},
      {"chunk size 10, 20 bytes", sized(10), {20}, {{30, 20}}},
      {"chunk size 10, 25 bytes", sized(10), {25}, {{30, 25}}},
      {"a chunk size no chunk can hold", sized(int64_t{1} << 40), {10}, {{10, 10}}},
      {"after an exact initial chunk",
       appended([] { return cMemoryFlow::CreateFrom(eight.data(), 8); }),
       {3},
       {{8, 8}, {6552, 3}}},
      {"write flow",
       appended([]() -> std::unique_ptr<cMemoryFlow> { return std::make_unique<cWriteFlow>(); }),
       {10},
       {{1024, 1024}, {1024, 10}}},
      {"write flow, 2,048 bytes",
       appended([]() -> std::unique_ptr<cMemoryFlow> { return std::make_unique<cWriteFlow>(); }),
       {2048},
       {{1024, 1024}, {3072, 2048}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto flow = c.make();
    std::string expected = content_of(*flow);
    for (int32_t size : c.writes) {
      const std::string bytes = pattern(static_cast<size_t>(size));
      ASSERT_TRUE(flow->Write(bytes.data(), size));
      EXPECT_EQ(flow->LastIO(), size);
      expected += bytes;
    }
    EXPECT_EQ(layout_of(*flow), c.layout);
    EXPECT_EQ(content_of(*flow), expected);
    EXPECT_EQ(flow->Curr(), static_cast<int64_t>(expected.size()));
    EXPECT_EQ(flow->Size(), static_cast<int64_t>(expected.size()));
    EXPECT_TRUE(spare_is_zero(*flow));
  }
}

TEST(MemoryFlow, WriteOverwritesAcrossChunksThenExtends) {
  auto flow = two_chunks();
  ASSERT_TRUE(flow->Seek(2));
  ASSERT_TRUE(flow->Write("wxyz", 4));  // inside both chunks
  EXPECT_EQ(content_of(*flow), "ABwxyzGH");
  EXPECT_EQ(flow->Curr(), 6);
  ASSERT_TRUE(flow->Write("123", 3));  // two bytes overwritten, one appended to the spare room
  EXPECT_EQ(content_of(*flow), "ABwxyz123");
  EXPECT_EQ(layout_of(*flow), (Layout{{4, 4}, {6552, 5}}));
  EXPECT_EQ(flow->Curr(), 9);
  EXPECT_EQ(flow->LastIO(), 3);
  EXPECT_TRUE(flow->Write("", 0));
  EXPECT_EQ(flow->Size(), 9);
}

TEST(MemoryFlow, FixedFlowTakesWhatFitsThenRefusesToGrow) {
  auto flow = cMemoryFlow::CreateFixed(true, 16, nullptr);
  ASSERT_TRUE(flow->Open());
  const std::string bytes = pattern(17);
  ASSERT_TRUE(flow->Write(bytes.data(), 16));
  ASSERT_TRUE(flow->Seek(0));
  const uint32_t before = logged(*flow);
  EXPECT_FALSE(flow->Write(bytes.data(), 17));
  expect_logged(*flow, before, errInvariant, "{not IsScalable}");
  EXPECT_EQ(content_of(*flow), bytes.substr(0, 16));
  EXPECT_EQ(flow->Curr(), 16);
  EXPECT_EQ(flow->LastIO(), 16);
  EXPECT_EQ(layout_of(*flow), (Layout{{16, 16}}));
}

TEST(MemoryFlow, MaximumCutsAWriteAfterWritingWhatFits) {
  auto flow = cMemoryFlow::CreateSized(nullptr, 0, 100, 0);
  ASSERT_TRUE(flow->Open());
  const std::string bytes = pattern(150);
  uint32_t before = logged(*flow);
  EXPECT_FALSE(flow->Write(bytes.data(), 150));
  expect_logged(*flow, before, errInvariant, "{sz>mMaximum}");
  EXPECT_EQ(content_of(*flow), bytes.substr(0, 100));
  EXPECT_EQ(flow->Size(), 100);
  EXPECT_EQ(flow->Curr(), 100);
  EXPECT_EQ(flow->LastIO(), 100);

  // Overwriting inside the maximum still works; growing past it takes nothing.
  ASSERT_TRUE(flow->Seek(90));
  before = logged(*flow);
  EXPECT_FALSE(flow->Write("0123456789AB", 12));
  expect_logged(*flow, before, errInvariant, "{sz>mMaximum}");
  EXPECT_EQ(content_of(*flow).substr(90), "0123456789");
  EXPECT_EQ(flow->LastIO(), 10);
}

TEST(MemoryFlow, InsertAndDeleteWorkInPlaceInTheLastChunkElseRebuild) {
  static const std::string eight = "ABCDEFGH";
  auto exact = [] { return opened_from(eight); };  // one chunk without spare room
  auto roomy = [] {                                // one chunk with spare room
    auto flow = opened_new();
    EXPECT_TRUE(flow->Write(eight.data(), 8));
    return flow;
  };
  struct Case {
    const char* name;
    std::unique_ptr<cMemoryFlow> (*make)();
    bool insert;
    int32_t count;
    int64_t offset;
    std::string content;
    Layout layout;
    int64_t curr;
  };
  const std::string z1(1, '\0'), z2(2, '\0'), z3(3, '\0');
  const Case cases[] = {
      {"delete 2 at 1", exact, false, 2, 1, "ADEFGH", {{8, 6}}, 1},
      {"insert 2 at 1 without spare room", exact, true, 2, 1, "A" + z2 + "BCDEFGH", {{6552, 10}}, 1},
      {"insert 2 at 1 with spare room", roomy, true, 2, 1, "A" + z2 + "BCDEFGH", {{6552, 10}}, 1},
      {"insert 3 at the end", roomy, true, 3, 8, "ABCDEFGH" + z3, {{6552, 11}}, 11},
      {"insert more than the spare room", roomy, true, 6545, 0, zeros(6545) + "ABCDEFGH", {{13104, 6553}}, 0},
      {"delete inside the last chunk", two_chunks, false, 2, 5, "ABCDEH", {{4, 4}, {6552, 2}}, 5},
      {"delete at the last chunk's start", two_chunks, false, 2, 4, "ABCDGH", {{4, 4}, {6552, 2}}, 4},
      {"delete across chunks", two_chunks, false, 2, 3, "ABCFGH", {{6552, 6}}, 3},
      {"delete in the first chunk", two_chunks, false, 1, 0, "BCDEFGH", {{6552, 7}}, 0},
      {"delete everything", two_chunks, false, 8, 0, "", {{6552, 0}}, 0},
      {"insert in the first chunk", two_chunks, true, 1, 2, "AB" + z1 + "CDEFGH", {{6552, 9}}, 2},
      {"insert at the last chunk's start",
       two_chunks,
       true,
       1,
       4,
       "ABCD" + z1 + "EFGH",
       {{4, 4}, {6552, 5}},
       4},
      {"insert at the end of two chunks", two_chunks, true, 2, 8, "ABCDEFGH" + z2, {{4, 4}, {6552, 6}}, 10},
      {"insert 0", two_chunks, true, 0, 3, "ABCDEFGH", {{4, 4}, {6552, 4}}, 3},
      {"delete 0", two_chunks, false, 0, 3, "ABCDEFGH", {{4, 4}, {6552, 4}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto flow = c.make();
    ASSERT_TRUE(c.insert ? flow->Insert(c.count, c.offset) : flow->Delete(c.count, c.offset));
    EXPECT_EQ(content_of(*flow), c.content);
    EXPECT_EQ(layout_of(*flow), c.layout);
    EXPECT_EQ(flow->Size(), static_cast<int64_t>(c.content.size()));
    EXPECT_EQ(flow->Curr(), c.curr);
    EXPECT_EQ(flow->LastIO(), c.count);
    EXPECT_TRUE(spare_is_zero(*flow));
    EXPECT_EQ(logged(*flow), 0u);
  }
}

TEST(MemoryFlow, CropRemovesTheLastBytesAndEndsAtTheNewEnd) {
  struct Case {
    const char* name;
    std::unique_ptr<cMemoryFlow> (*make)();
    int64_t count;
    std::string content;
  };
  const Case cases[] = {
      {"3 of 10", [] { return opened_from(kTen); }, 3, "0123456"},
      {"none", [] { return opened_from(kTen); }, 0, kTen},
      {"all", [] { return opened_from(kTen); }, 10, ""},
      {"inside the last chunk", two_chunks, 3, "ABCDE"},
      {"across chunks", two_chunks, 6, "AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto flow = c.make();
    ASSERT_TRUE(flow->Seek(1));
    ASSERT_TRUE(flow->Crop(c.count));
    EXPECT_EQ(content_of(*flow), c.content);
    EXPECT_EQ(flow->Curr(), static_cast<int64_t>(c.content.size()));
    EXPECT_TRUE(spare_is_zero(*flow));
  }
}

TEST(MemoryFlow, SetSizeGrowsWithZerosOrShrinksAndRewinds) {
  struct Case {
    const char* name;
    std::unique_ptr<cMemoryFlow> (*make)();
    int64_t size;
    std::string content;
  };
  const Case cases[] = {
      {"grow an exact chunk", [] { return opened_from(kTen); }, 15, kTen + zeros(5)},
      {"grow into the spare room", two_chunks, 12, "ABCDEFGH" + zeros(4)},
      {"shrink inside the last chunk", two_chunks, 6, "ABCDEF"},
      {"shrink across chunks", two_chunks, 2, "AB"},
      {"shrink to nothing", [] { return opened_from(kTen); }, 0, ""},
      {"keep", [] { return opened_from(kTen); }, 10, kTen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto flow = c.make();
    ASSERT_TRUE(flow->Seek(2));
    ASSERT_TRUE(flow->SetSize(c.size));
    EXPECT_EQ(content_of(*flow), c.content);
    EXPECT_EQ(flow->Size(), c.size);
    EXPECT_EQ(flow->Curr(), 0);
    EXPECT_TRUE(spare_is_zero(*flow));
  }
}

TEST(MemoryFlow, CloneCopiesBytesAndStateOfAnOpenFlow) {
  auto flow = two_chunks();
  ASSERT_TRUE(flow->Seek(1));
  char buffer[2];
  ASSERT_TRUE(flow->Read(buffer, 2));
  std::unique_ptr<cMemoryFlow> copy(flow->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->IsOpened());
  EXPECT_EQ(content_of(*copy), "ABCDEFGH");
  EXPECT_EQ(layout_of(*copy), layout_of(*flow));
  EXPECT_EQ(copy->Curr(), 3);
  EXPECT_EQ(copy->LastIO(), 2);
  EXPECT_EQ(copy->InitialData(), flow->InitialData());
  EXPECT_EQ(copy->InitialSize(), 4);
  EXPECT_EQ(copy->ChunkSize(), 6552);
  EXPECT_TRUE(spare_is_zero(*copy));

  // The copy has blocks of its own.
  EXPECT_NE(copy->Chunks()->Chunk(1)->data, flow->Chunks()->Chunk(1)->data);
  ASSERT_TRUE(copy->Write("xyz", 3));
  EXPECT_EQ(content_of(*copy), "ABCxyzGH");
  EXPECT_EQ(content_of(*flow), "ABCDEFGH");

  // The copy keeps growing into the spare room it inherited.
  ASSERT_TRUE(copy->Seek(8));
  ASSERT_TRUE(copy->Write("IJ", 2));
  EXPECT_EQ(layout_of(*copy), (Layout{{4, 4}, {6552, 6}}));
}

TEST(MemoryFlow, CloneOfAClosedFlowIsClosedWithTheSameSettings) {
  static constexpr char data[] = "0123456789";
  struct Case {
    const char* name;
    std::unique_ptr<cMemoryFlow> (*make)();
  };
  const Case cases[] = {
      {"sized", [] { return cMemoryFlow::CreateSized(data, 5, 100, 64); }},
      {"fixed", [] { return cMemoryFlow::CreateFixed(true, 10, data); }},
      {"write flow", []() -> std::unique_ptr<cMemoryFlow> { return std::make_unique<cWriteFlow>(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto flow = c.make();
    std::unique_ptr<cMemoryFlow> copy(flow->Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->IsOpened());
    EXPECT_EQ(copy->InitialData(), flow->InitialData());
    EXPECT_EQ(copy->Fixed(), flow->Fixed());
    EXPECT_EQ(copy->InitialSize(), flow->InitialSize());
    EXPECT_EQ(copy->Maximum(), flow->Maximum());
    EXPECT_EQ(copy->ChunkSize(), flow->ChunkSize());
    ASSERT_TRUE(copy->Open());
    ASSERT_TRUE(flow->Open());
    EXPECT_EQ(content_of(*copy), content_of(*flow));
  }
}

TEST(MemoryFlow, CopyFromAndCopyToMovePiecesOfTheCopyBuffer) {
  const std::string bytes = pattern(100000);
  const int32_t last_piece = 100000 - cMemoryFlow::kCopyBufferSize;

  auto source = opened_from(bytes);
  auto target = opened_new();
  ASSERT_TRUE(target->CopyFrom(source.get(), 100000));
  EXPECT_EQ(target->LastIO(), 100000);
  EXPECT_EQ(source->LastIO(), last_piece);  // the source saw reads of at most the buffer size
  EXPECT_EQ(source->Curr(), 100000);
  EXPECT_EQ(target->Curr(), 100000);
  EXPECT_EQ(content_of(*target), bytes);

  auto back = opened_new();
  ASSERT_TRUE(target->Seek(0));
  ASSERT_TRUE(target->CopyTo(back.get(), 100000));
  EXPECT_EQ(target->LastIO(), 100000);
  EXPECT_EQ(back->LastIO(), last_piece);
  EXPECT_EQ(content_of(*back), bytes);

  // Between the offsets of both flows, overwriting.
  auto from = opened_from("ABCDEFGH");
  auto into = opened_from("xxxxxxxx");
  ASSERT_TRUE(from->Seek(3));
  ASSERT_TRUE(into->Seek(2));
  ASSERT_TRUE(into->CopyFrom(from.get(), 3));
  EXPECT_EQ(content_of(*into), "xxDEFxxx");
  EXPECT_EQ(into->Curr(), 5);
  EXPECT_EQ(from->Curr(), 6);
  ASSERT_TRUE(from->CopyTo(into.get(), 2));
  EXPECT_EQ(content_of(*into), "xxDEFGHx");
}

TEST(MemoryFlow, CopyOfZeroBytesSucceedsAndMovesNothing) {
  auto source = opened_from(kTen);
  auto target = opened_from("ABCD");
  for (int64_t offset : {int64_t{4}, int64_t{10}}) {  // inside and at the end of the source
    SCOPED_TRACE(offset);
    ASSERT_TRUE(source->Seek(offset));
    ASSERT_TRUE(target->Seek(2));
    EXPECT_TRUE(target->CopyFrom(source.get(), 0));
    EXPECT_EQ(target->LastIO(), 0);
    EXPECT_TRUE(source->CopyTo(target.get(), 0));
    EXPECT_EQ(source->LastIO(), 0);
    EXPECT_EQ(source->Curr(), offset);
    EXPECT_EQ(target->Curr(), 2);
    EXPECT_EQ(content_of(*target), "ABCD");
  }
  EXPECT_EQ(logged(*source), 0u);
  EXPECT_EQ(logged(*target), 0u);
}

TEST(MemoryFlow, CopyCutByTheTargetsMaximumCountsTheBytesThatMoved) {
  const std::string bytes = pattern(70000);
  const int64_t maximum = 66000;  // the second piece fits only partly

  auto source = opened_from(bytes);
  auto target = cMemoryFlow::CreateSized(nullptr, 0, maximum, 0);
  ASSERT_TRUE(target->OpenNew());
  uint32_t before = logged(*target);
  EXPECT_FALSE(target->CopyFrom(source.get(), 70000));
  expect_logged(*target, before, errQSFCall, "{Self.Write}");
  EXPECT_EQ(target->LastIO(), maximum);
  EXPECT_EQ(content_of(*target), bytes.substr(0, maximum));

  auto reader = opened_from(bytes);
  auto bounded = cMemoryFlow::CreateSized(nullptr, 0, maximum, 0);
  ASSERT_TRUE(bounded->OpenNew());
  before = logged(*reader);
  EXPECT_FALSE(reader->CopyTo(bounded.get(), 70000));
  expect_logged(*reader, before, errQSFCall, "{fl.Write}");
  EXPECT_EQ(reader->LastIO(), maximum);
  EXPECT_EQ(content_of(*bounded), bytes.substr(0, maximum));
  // The target's own failure is in the target's log.
  ASSERT_NE(newest(*bounded), nullptr);
  EXPECT_EQ(newest(*bounded)->text, "{sz>mMaximum}");
}

// Every failing call returns its failure value and adds exactly one record.
namespace {

// The flows and buffers the failing calls work with besides their own flow.
struct rPeers {
  std::unique_ptr<cMemoryFlow> peer = opened_from(kTen);
  std::unique_ptr<cMemoryFlow> closed = std::make_unique<cMemoryFlow>();
  std::unique_ptr<cMemoryFlow> fixed = cMemoryFlow::CreateFixed(true, 4, nullptr);
  cFlow base;
  std::string big = pattern(17);
  char buffer[32] = {};
};

}  // namespace

TEST(MemoryFlow, FailuresAreLoggedWithTheirCodeAndTag) {
  // Plain function pointers keep the table data, not code: a table of
  // std::function built from lambdas takes a minute to compile with the
  // sanitizers.
  using Make = std::unique_ptr<cMemoryFlow> (*)();
  using Op = bool (*)(cMemoryFlow&, rPeers&);
  const Make closed = [] { return std::make_unique<cMemoryFlow>(); };
  const Make ten = [] { return opened_from(kTen); };
  const Make fixed = [] {
    auto flow = cMemoryFlow::CreateFixed(true, 16, nullptr);
    EXPECT_TRUE(flow->Open());
    return flow;
  };
  const Make bounded = [] {
    auto flow = cMemoryFlow::CreateSized(nullptr, 0, 100, 0);
    EXPECT_TRUE(flow->Open());
    return flow;
  };
  rPeers peers;
  ASSERT_TRUE(peers.fixed->Open());

  struct Case {
    const char* name;
    Make make;
    Op op;
    int32_t code;
    const char* text;
  };
  const Case cases[] = {
      {"Close closed", closed, [](cMemoryFlow& f, rPeers& p) { return f.Close(); }, 281, "{not IsOpened}"},
      {"Size closed", closed, [](cMemoryFlow& f, rPeers& p) { return f.Size() != -1; }, 281, "{not IsOpened}"},
      {"Eof closed", closed, [](cMemoryFlow& f, rPeers& p) { return f.Eof(); }, 287, "{sz=cnUndefinedValue}"},
      {"Seek closed", closed, [](cMemoryFlow& f, rPeers& p) { return f.Seek(0); }, 281, "{not IsOpened}"},
      {"Read closed", closed, [](cMemoryFlow& f, rPeers& p) { return f.Read(p.buffer, 1); }, 281, "{not IsOpened}"},
      {"Write closed", closed, [](cMemoryFlow& f, rPeers& p) { return f.Write("a", 1); }, 281, "{not IsOpened}"},
      {"Insert closed", closed, [](cMemoryFlow& f, rPeers& p) { return f.Insert(1, 0); }, 281, "{not IsOpened}"},
      {"Delete closed", closed, [](cMemoryFlow& f, rPeers& p) { return f.Delete(0, 0); }, 281, "{not IsOpened}"},
      {"Crop closed", closed, [](cMemoryFlow& f, rPeers& p) { return f.Crop(0); }, 281, "{not IsOpened}"},
      {"SetSize closed", closed, [](cMemoryFlow& f, rPeers& p) { return f.SetSize(0); }, 287, "{Self.Size}"},
      {"CopyFrom closed", closed, [](cMemoryFlow& f, rPeers& p) { return f.CopyFrom(p.peer.get(), 0); }, 281,
       "{not IsOpened}"},
      {"CopyTo closed", closed, [](cMemoryFlow& f, rPeers& p) { return f.CopyTo(p.peer.get(), 0); }, 281,
       "{not IsOpened}"},
      {"Open opened", ten, [](cMemoryFlow& f, rPeers& p) { return f.Open(); }, 281, "{IsOpened}"},
      {"OpenAppend opened", ten, [](cMemoryFlow& f, rPeers& p) { return f.OpenAppend(); }, 281, "{IsOpened}"},
      {"OpenNew opened", ten, [](cMemoryFlow& f, rPeers& p) { return f.OpenNew(); }, 281, "{IsOpened}"},
      {"Read negative", ten, [](cMemoryFlow& f, rPeers& p) { return f.Read(p.buffer, -1); }, 279, "{sz<0}"},
      {"Read into nothing", ten, [](cMemoryFlow& f, rPeers& p) { return f.Read(nullptr, 1); }, 279, "{buf=NIL}"},
      {"Read 0 of an empty flow", bounded, [](cMemoryFlow& f, rPeers& p) { return f.Read(p.buffer, 0); }, 281,
       "{invalid mOffset}"},
      {"Write negative", ten, [](cMemoryFlow& f, rPeers& p) { return f.Write("a", -1); }, 279, "{sz<0}"},
      {"Write from nothing", ten, [](cMemoryFlow& f, rPeers& p) { return f.Write(nullptr, 1); }, 279, "{buf=NIL}"},
      {"Insert negative", ten, [](cMemoryFlow& f, rPeers& p) { return f.Insert(-1, 0); }, 279, "{sz<0}"},
      {"Insert before the start", ten, [](cMemoryFlow& f, rPeers& p) { return f.Insert(1, -1); }, 281, "{offs<0}"},
      {"Insert past the end", ten, [](cMemoryFlow& f, rPeers& p) { return f.Insert(1, 11); }, 281, "{offs>size}"},
      {"Insert past the maximum", bounded, [](cMemoryFlow& f, rPeers& p) { return f.Insert(101, 0); }, 281,
       "{sz>mMaximum}"},
      {"Delete negative", ten, [](cMemoryFlow& f, rPeers& p) { return f.Delete(-1, 0); }, 279, "{sz<0}"},
      {"Delete more than the size", ten, [](cMemoryFlow& f, rPeers& p) { return f.Delete(11, 0); }, 281, "{size-sz<0}"},
      {"Delete before the start", ten, [](cMemoryFlow& f, rPeers& p) { return f.Delete(1, -1); }, 281, "{offs<0}"},
      {"Delete past the end", ten, [](cMemoryFlow& f, rPeers& p) { return f.Delete(2, 9); }, 281, "{offs+sz>size}"},
      {"Delete far past the end", ten, [](cMemoryFlow& f, rPeers& p) { return f.Delete(2, INT64_MAX); }, 281,
       "{offs+sz>size}"},
      {"Crop more than the size", ten, [](cMemoryFlow& f, rPeers& p) { return f.Crop(11); }, 281, "{size-sz<0}"},
      {"Crop negative", ten, [](cMemoryFlow& f, rPeers& p) { return f.Crop(-1); }, 279, "{sz<0}"},
      {"SetSize negative", ten, [](cMemoryFlow& f, rPeers& p) { return f.SetSize(-1); }, 281, "{size-sz<0}"},
      {"SetSize past the maximum", bounded, [](cMemoryFlow& f, rPeers& p) { return f.SetSize(101); }, 281,
       "{sz>mMaximum}"},
      {"Insert fixed", fixed, [](cMemoryFlow& f, rPeers& p) { return f.Insert(1, 0); }, 281, "{not IsScalable}"},
      {"Delete fixed", fixed, [](cMemoryFlow& f, rPeers& p) { return f.Delete(1, 0); }, 281, "{not IsScalable}"},
      {"Crop fixed", fixed, [](cMemoryFlow& f, rPeers& p) { return f.Crop(1); }, 281, "{not IsScalable}"},
      {"SetSize fixed larger", fixed, [](cMemoryFlow& f, rPeers& p) { return f.SetSize(17); }, 281, "{not IsScalable}"},
      {"SetSize fixed smaller", fixed, [](cMemoryFlow& f, rPeers& p) { return f.SetSize(15); }, 281, "{not IsScalable}"},
      {"Write fixed", fixed, [](cMemoryFlow& f, rPeers& p) { return f.Write(p.big.data(), 17); }, 281,
       "{not IsScalable}"},
      {"CopyFrom fixed", fixed,
       [](cMemoryFlow& f, rPeers& p) {
         auto source = opened_from(p.big);
         return f.CopyFrom(source.get(), 17);
       },
       281, "{not IsScalable}"},
      {"CopyFrom nothing", ten, [](cMemoryFlow& f, rPeers& p) { return f.CopyFrom(nullptr, 1); }, 279, "{fl=NIL}"},
      {"CopyFrom negative", ten, [](cMemoryFlow& f, rPeers& p) { return f.CopyFrom(p.peer.get(), -1); }, 279, "{sz<0}"},
      {"CopyFrom closed source", ten, [](cMemoryFlow& f, rPeers& p) { return f.CopyFrom(p.closed.get(), 1); }, 281,
       "{not fl.IsOpened}"},
      {"CopyFrom unreadable source", ten, [](cMemoryFlow& f, rPeers& p) { return f.CopyFrom(&p.base, 0); }, 281,
       "{not fl.IsReadable}"},
      {"CopyFrom short source", ten,
       [](cMemoryFlow& f, rPeers& p) {
         auto source = opened_from(kTen);
         source->Seek(8);
         return f.CopyFrom(source.get(), 4);
       },
       281, "{fl.Curr + sz > fl.Size}"},
      {"CopyTo nothing", ten, [](cMemoryFlow& f, rPeers& p) { return f.CopyTo(nullptr, 1); }, 279, "{fl=NIL}"},
      {"CopyTo negative", ten, [](cMemoryFlow& f, rPeers& p) { return f.CopyTo(p.peer.get(), -1); }, 279, "{sz<0}"},
      {"CopyTo closed target", ten, [](cMemoryFlow& f, rPeers& p) { return f.CopyTo(p.closed.get(), 1); }, 281,
       "{not fl.IsOpened}"},
      {"CopyTo unwritable target", ten, [](cMemoryFlow& f, rPeers& p) { return f.CopyTo(&p.base, 0); }, 281,
       "{not fl.IsWritable}"},
      {"CopyTo more than there is", ten,
       [](cMemoryFlow& f, rPeers& p) {
         f.Seek(8);
         return f.CopyTo(p.peer.get(), 4);
       },
       281, "{Curr+sz>Size}"},
      {"CopyTo a fixed target that is too small", ten,
       [](cMemoryFlow& f, rPeers& p) { return f.CopyTo(p.fixed.get(), 5); }, 281, "{not fl.IsScalable}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto flow = c.make();
    const uint32_t before = logged(*flow);
    EXPECT_FALSE(c.op(*flow, peers));
    expect_logged(*flow, before, c.code, c.text);
  }
}

TEST(MemoryFlow, FailedCopiesMoveNothing) {
  auto target = opened_from("ABCD");
  auto source = opened_from(kTen);
  ASSERT_TRUE(source->Seek(8));
  EXPECT_FALSE(target->CopyFrom(source.get(), 4));
  EXPECT_EQ(target->LastIO(), 0);
  EXPECT_EQ(source->Curr(), 8);
  EXPECT_EQ(target->Curr(), 0);
  EXPECT_EQ(content_of(*target), "ABCD");
  EXPECT_EQ(logged(*source), 0u);
}

TEST(WriteFlow, OpensOverAKilobyteOfZerosThatWritesOverwrite) {
  cWriteFlow flow;
  ASSERT_TRUE(flow.OpenNew());
  EXPECT_EQ(flow.Size(), 1024);
  EXPECT_EQ(flow.Total(), 0);
  EXPECT_EQ(content_of(flow), zeros(1024));

  flow.WriteLine("");
  EXPECT_EQ(flow.Total(), 2);
  EXPECT_EQ(flow.Curr(), 2);
  EXPECT_EQ(flow.Size(), 1024);
  flow.WriteText("abc");
  flow.WriteText("");
  flow.WriteLine("de");
  EXPECT_EQ(flow.Total(), 9);
  EXPECT_EQ(content_of(flow).substr(0, 10), std::string("\r\nabcde\r\n\0", 10));

  // The total, not the size, tells how much to copy out.
  ASSERT_TRUE(flow.Seek(0));
  auto out = opened_new();
  ASSERT_TRUE(flow.CopyTo(out.get(), static_cast<int32_t>(flow.Total())));
  EXPECT_EQ(content_of(*out), "\r\nabcde\r\n");
}

TEST(WriteFlow, GrowsInKilobyteChunksAndCountsEveryWrite) {
  cWriteFlow flow;
  ASSERT_TRUE(flow.OpenNew());
  const std::string bytes = pattern(1030);
  flow.WriteText(bytes);
  EXPECT_EQ(layout_of(flow), (Layout{{1024, 1024}, {1024, 6}}));
  EXPECT_EQ(flow.Total(), 1030);

  // Copies into a write flow write through it and count too.
  auto source = opened_from(kTen);
  ASSERT_TRUE(flow.CopyFrom(source.get(), 10));
  EXPECT_EQ(flow.Total(), 1040);
  EXPECT_EQ(content_of(flow), bytes + kTen);
}

TEST(WriteFlow, FailedWritesRaiseWithoutALogRecordOfTheirOwn) {
  cWriteFlow closed;
  for (bool line : {false, true}) {
    SCOPED_TRACE(line ? "WriteLine" : "WriteText");
    const uint32_t before = logged(closed);
    try {
      line ? closed.WriteLine("abc") : closed.WriteText("abc");
      FAIL() << "no error raised";
    } catch (const exError& e) {
      EXPECT_EQ(e.Code(), errQSFCall);
      EXPECT_EQ(e.Message(), "{not cWriteFlow.Write}");
    }
    // The one record is the failed write's own.
    expect_logged(closed, before, errInvariant, "{not IsOpened}");
    EXPECT_EQ(closed.Total(), 0);
  }
  EXPECT_NO_THROW(closed.WriteText(""));

  // A fixed flow keeps the part of the line that fitted.
  auto fixed = cWriteFlow::CreateFixed(true, 4, nullptr);
  ASSERT_TRUE(fixed->OpenNew());
  EXPECT_THROW(fixed->WriteLine("abc"), exError);
  EXPECT_EQ(content_of(*fixed), "abc\r");
  EXPECT_EQ(fixed->Total(), 3);
  ASSERT_NE(newest(*fixed), nullptr);
  EXPECT_EQ(newest(*fixed)->text, "{not IsScalable}");
}

namespace {

rMemoryFlowChunk* add_chunk(cMemoryFlowChunk& list, int32_t capacity, const std::string& bytes) {
  auto* chunk = static_cast<rMemoryFlowChunk*>(list.Append(1));
  EXPECT_NE(chunk, nullptr);
  if (capacity > 0) {
    EXPECT_TRUE(mem_alloc(chunk->data, capacity));
    std::memset(chunk->data, 0, static_cast<size_t>(capacity));
    std::memcpy(chunk->data, bytes.data(), bytes.size());
  }
  chunk->capacity = capacity;
  chunk->used = static_cast<int32_t>(bytes.size());
  return chunk;
}

std::string le32(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff);
  return s;
}

}  // namespace

TEST(MemoryFlowChunk, CloneGivesChunkListWithBlocksOfItsOwn) {
  cMemoryFlowChunk list;
  add_chunk(list, 8, "abc");
  add_chunk(list, 0, "");  // no block at all
  std::unique_ptr<cArray> copy(list.Clone());
  ASSERT_NE(copy, nullptr);
  auto* chunks = dynamic_cast<cMemoryFlowChunk*>(copy.get());
  ASSERT_NE(chunks, nullptr);
  ASSERT_EQ(chunks->Count(), 2u);
  const rMemoryFlowChunk* first = chunks->Chunk(1);
  EXPECT_NE(first->data, list.Chunk(1)->data);
  EXPECT_EQ(first->capacity, 8);
  EXPECT_EQ(first->used, 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first->data), 8), std::string("abc\0\0\0\0\0", 8));
  EXPECT_EQ(chunks->Chunk(2)->data, nullptr);
  EXPECT_EQ(cMemoryFlowChunk::NextChunk(first), chunks->Chunk(2));
}

TEST(MemoryFlowChunk, EntriesWriteCapacityUsedAndTheUsedBytes) {
  cMemoryFlowChunk list;
  add_chunk(list, 8, "abc");
  add_chunk(list, 16, "defgh");
  auto flow = opened_new();
  ASSERT_TRUE(list.WriteEntries(list.First(), 2, flow.get()));
  EXPECT_EQ(content_of(*flow), le32(8) + le32(3) + "abc" + le32(16) + le32(5) + "defgh");

  // Read back into entries that already hold smaller blocks.
  cMemoryFlowChunk back;
  add_chunk(back, 2, "xy");
  add_chunk(back, 1, "z");
  ASSERT_TRUE(flow->Seek(0));
  ASSERT_TRUE(back.ReadEntries(back.First(), 2, flow.get()));
  for (uint32_t i = 1; i <= 2; ++i) {
    SCOPED_TRACE(i);
    const rMemoryFlowChunk* got = back.Chunk(i);
    const rMemoryFlowChunk* want = list.Chunk(i);
    EXPECT_EQ(got->capacity, want->capacity);
    EXPECT_EQ(got->used, want->used);
    EXPECT_EQ(std::memcmp(got->data, want->data, static_cast<size_t>(want->capacity)), 0);
  }
  EXPECT_TRUE(flow->Eof());
}

TEST(MemoryFlowChunk, ReaderRefusesCountsItCannotHonour) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"used above capacity", le32(4) + le32(5) + "12345"},
      {"negative used", le32(4) + le32(-1)},
      {"more used bytes than the flow holds", le32(0x7fffffff) + le32(100) + "1234"},
      {"spare room no bytes back", le32(0x7fffffff) + le32(0)},
      {"spare room above the limit", le32(cMemoryFlowChunk::kMaxStoredSpare + 5) + le32(4) + "1234"},
      {"no header", "123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cMemoryFlowChunk list;
    add_chunk(list, 2, "xy");
    auto flow = opened_from(c.bytes);
    EXPECT_FALSE(list.ReadEntries(list.First(), 1, flow.get()));
    EXPECT_LE(list.Chunk(1)->used, list.Chunk(1)->capacity);
  }
}

TEST(MemoryFlowChunk, TinyListClaimingHugeChunksIsRefusedWithoutTheMemory) {
  // 28 bytes: three entries that each ask for a 2 GiB block and store nothing.
  const std::string bytes =
      le32(3) + (le32(0x7fffffff) + le32(0)) + (le32(0x7fffffff) + le32(0)) + (le32(0x7fffffff) + le32(0));
  ASSERT_EQ(bytes.size(), 28u);
  auto flow = opened_from(bytes);
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  cMemoryFlowChunk list;
  EXPECT_FALSE(list.Read(flow.get()));
  EXPECT_EQ(list.LastError(), errArrayRead);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "peak resident size grew in KiB";
}

TEST(MemoryFlowChunk, ChunkWithMoreSpareRoomThanStoredReadsBackWithTheStoredSpare) {
  // A delete inside the last chunk can leave any amount of spare room; the
  // stored form keeps a bounded reserve so the list reads back.
  cMemoryFlowChunk list;
  const int32_t big = cMemoryFlowChunk::kMaxStoredSpare * 2;
  add_chunk(list, big, "abc");
  auto flow = opened_new();
  ASSERT_TRUE(list.Write(flow.get()));
  ASSERT_TRUE(flow->Seek(0));
  cMemoryFlowChunk back;
  ASSERT_TRUE(back.Read(flow.get())) << back.LastError();
  ASSERT_EQ(back.Count(), 1u);
  EXPECT_EQ(back.Chunk(1)->used, 3);
  EXPECT_EQ(back.Chunk(1)->capacity, 3 + cMemoryFlowChunk::kMaxStoredSpare);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.Chunk(1)->data), 3), "abc");
}

TEST(MemoryFlowChunk, ListRoundTripsThroughAFlow) {
  cMemoryFlowChunk list;
  add_chunk(list, 8, "abc");
  add_chunk(list, 6552, pattern(100));
  add_chunk(list, 0, "");
  auto flow = opened_new();
  ASSERT_TRUE(list.Write(flow.get()));
  ASSERT_TRUE(flow->Seek(0));
  cMemoryFlowChunk back;
  ASSERT_TRUE(back.Read(flow.get()));
  ASSERT_EQ(back.Count(), 3u);
  for (uint32_t i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back.Chunk(i)->capacity, list.Chunk(i)->capacity);
    EXPECT_EQ(back.Chunk(i)->used, list.Chunk(i)->used);
    if (list.Chunk(i)->used > 0) {
      EXPECT_EQ(std::memcmp(back.Chunk(i)->data, list.Chunk(i)->data, list.Chunk(i)->used), 0);
    }
  }
}

TEST(MemoryFlowChunk, ListOfEmptyChunksRoundTrips) {
  // Each stored chunk takes 8 header bytes, fewer than an entry in memory: the
  // reader's size check must count what the flow holds, not the entry size.
  cMemoryFlowChunk list;
  for (int i = 0; i < 5; ++i) add_chunk(list, 4, "");
  auto flow = opened_new();
  ASSERT_TRUE(list.Write(flow.get()));
  ASSERT_TRUE(flow->Seek(0));
  cMemoryFlowChunk back;
  ASSERT_TRUE(back.Read(flow.get())) << back.LastError();
  ASSERT_EQ(back.Count(), 5u);
  EXPECT_EQ(back.Chunk(5)->capacity, 4);
  EXPECT_EQ(back.Chunk(5)->used, 0);
}

TEST(MemoryFlow, ReadsAndWritesFollowTheOffsetThroughManyChunks) {
  auto flow = cMemoryFlow::CreateSized(nullptr, 0, 0, 4);
  ASSERT_TRUE(flow->OpenNew());
  std::string model;
  for (int i = 0; i < 12; ++i) {
    const std::string piece = pattern(static_cast<size_t>(3 + i % 5));
    ASSERT_TRUE(flow->Write(piece.data(), static_cast<int32_t>(piece.size())));
    model += piece;
  }
  ASSERT_GT(layout_of(*flow).size(), 5u);
  ASSERT_EQ(content_of(*flow), model);

  // Forward in small steps, then backwards from offsets before the last lookup.
  for (int64_t start : {int64_t{0}, int64_t{40}, int64_t{7}, int64_t{2}}) {
    SCOPED_TRACE(start);
    ASSERT_TRUE(flow->Seek(start));
    std::string read;
    char piece[3];
    while (flow->Curr() + 3 <= flow->Size()) {
      ASSERT_TRUE(flow->Read(piece, 3));
      read.append(piece, 3);
    }
    EXPECT_EQ(read, model.substr(static_cast<size_t>(start), read.size()));
  }
  for (int64_t at : {int64_t{30}, int64_t{5}, int64_t{18}}) {
    ASSERT_TRUE(flow->Seek(at));
    ASSERT_TRUE(flow->Write("#####", 5));
    model.replace(static_cast<size_t>(at), 5, "#####");
  }
  EXPECT_EQ(content_of(*flow), model);
  // A rebuild replaces the chunks the lookups went through.
  ASSERT_TRUE(flow->Delete(4, 1));
  model.erase(1, 4);
  ASSERT_TRUE(flow->Seek(20));
  char tail[5];
  ASSERT_TRUE(flow->Read(tail, 5));
  EXPECT_EQ(std::string(tail, 5), model.substr(20, 5));
}

namespace {

std::string flow_bytes(cMemoryFlow& flow) {
  const int64_t offset = flow.Curr();
  std::string bytes(static_cast<size_t>(flow.Size()), '\0');
  EXPECT_TRUE(flow.Seek(0));
  if (!bytes.empty()) {
    EXPECT_TRUE(flow.Read(bytes.data(), static_cast<int32_t>(bytes.size())));
  }
  EXPECT_TRUE(flow.Seek(offset));
  return bytes;
}

std::string random_text(std::mt19937& random, int64_t size) {
  std::string text(static_cast<size_t>(size), '\0');
  for (char& c : text) c = static_cast<char>('a' + random() % 26);
  return text;
}

// One random step on flow and model, asserting each call succeeds.
void random_step(std::mt19937& random, cMemoryFlow& flow, std::string& model, int64_t& offset) {
  const auto size = static_cast<int64_t>(model.size());
  const auto pick = [&](int64_t n) { return n <= 0 ? 0 : static_cast<int64_t>(random() % (n + 1)); };
  // Writes come most often, so the flow grows over many chunks.
  const uint32_t operation = random() % 10;
  switch (operation > 6 ? 0 : operation) {
    case 0: {  // write at the offset, overwriting then extending
      const std::string text = random_text(random, pick(40));
      ASSERT_TRUE(flow.Write(text.data(), static_cast<int32_t>(text.size())));
      model.replace(static_cast<size_t>(offset), std::min(text.size(), model.size() - offset), text);
      offset += static_cast<int64_t>(text.size());
      break;
    }
    case 1: {
      offset = pick(size);
      ASSERT_TRUE(flow.Seek(offset));
      break;
    }
    case 2: {
      const int64_t at = pick(size);
      const int64_t n = pick(30);
      ASSERT_TRUE(flow.Insert(static_cast<int32_t>(n), at));
      model.insert(static_cast<size_t>(at), static_cast<size_t>(n), '\0');
      offset = at == size ? static_cast<int64_t>(model.size()) : at;
      break;
    }
    case 3: {
      const int64_t at = pick(size);
      const int64_t n = pick(size - at);
      ASSERT_TRUE(flow.Delete(static_cast<int32_t>(n), at));
      model.erase(static_cast<size_t>(at), static_cast<size_t>(n));
      offset = at;
      break;
    }
    case 4: {
      const int64_t n = pick(size - offset);
      std::string got(static_cast<size_t>(n), '\0');
      if (n > 0) {
        ASSERT_TRUE(flow.Read(got.data(), static_cast<int32_t>(n)));
        ASSERT_EQ(got, model.substr(static_cast<size_t>(offset), static_cast<size_t>(n)));
      }
      offset += n;
      break;
    }
    case 5: {
      const int64_t n = pick(size);
      ASSERT_TRUE(flow.Crop(n));
      model.resize(static_cast<size_t>(size - n));
      offset = size - n;
      break;
    }
    default: {
      const int64_t n = pick(size + 20);
      ASSERT_TRUE(flow.SetSize(n));
      model.resize(static_cast<size_t>(n), '\0');
      offset = 0;
      break;
    }
  }
}

// Random operations on memory flows against a plain byte-string model: every
// flow's bytes, size and offset must follow what the model does.
TEST(MemoryFlow, RandomOperationsFollowAByteStringModel) {
  std::mt19937 random(1234);
  for (int64_t chunk_size : {1, 3, 7, 64}) {
    auto flow = cMemoryFlow::CreateSized(nullptr, 5, 0, chunk_size);
    ASSERT_TRUE(flow->Open());
    std::string model(5, '\0');
    int64_t offset = 0;
    for (int step = 0; step < 3000; ++step) {
      random_step(random, *flow, model, offset);
      if (HasFatalFailure()) return;
      ASSERT_EQ(flow->Size(), static_cast<int64_t>(model.size()))
          << "chunk size " << chunk_size << " step " << step;
      ASSERT_EQ(flow->Curr(), offset) << "chunk size " << chunk_size << " step " << step;
      if (step % 50 == 0) {
        ASSERT_EQ(flow_bytes(*flow), model) << "chunk size " << chunk_size << " step " << step;
      }
    }
    ASSERT_EQ(flow_bytes(*flow), model);
  }
}

}  // namespace
