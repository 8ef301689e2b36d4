// Memory flows: construction, opening, reading, writing, insert and delete,
// cropping and sizing, copies between flows, clones and the logged failures.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/qsf_base_error.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_base_object.h"
#include "tests/core/test_flow_support.h"

using namespace flow_test;

// Calls go through a cFlow pointer, so Identify has to answer for the real object. Both flow
// classes report cException among their ancestors, which gives a flow the failure log the later
// tests read. The chunk list stands apart: it identifies as an array and not as an exception.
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

// The table pins how each way of making a flow normalises its arguments, before any opening. A
// change to a default or a clipping rule shows up as one failing row.
TEST(MemoryFlow, ConstructorsSetTheSettingsAndLeaveTheFlowClosed) {
  // Static storage lets the lambdas below use the array without capturing it. It also keeps the
  // bytes alive as long as any flow that holds the pointer.
  static constexpr char data[] = "payload";
  struct Case {
    const char* name;
    // A plain function pointer accepts only lambdas without captures and with exactly this return
    // type. That is why the cWriteFlow rows spell out their return type: make_unique<cWriteFlow>
    // alone would give a different pointer type.
    std::unique_ptr<cMemoryFlow> (*make)();
    const void* data;
    int64_t initial, maximum, chunk;
    bool fixed;
  };
  // Odd sizes are corrected instead of refused. A length of -5 becomes 0, an initial size of 200
  // with a maximum of 100 becomes 100, and a chunk size of 0 or -1 becomes 6552. A maximum of 0
  // sets no limit, as the growing flows further down show. A fixed flow gets chunk size 0, since
  // it never adds chunks, while CreateFixed(false, ...) yields an ordinary scalable flow.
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
    // Both sides are const void pointers, so the check compares addresses. The flow remembers
    // where the caller's data is and has copied nothing yet.
    EXPECT_EQ(flow->InitialData(), c.data);
    EXPECT_EQ(flow->InitialSize(), c.initial);
    EXPECT_EQ(flow->Maximum(), c.maximum);
    EXPECT_EQ(flow->ChunkSize(), c.chunk);
    EXPECT_EQ(flow->Fixed(), c.fixed);
    EXPECT_EQ(flow->IsScalable(), !c.fixed);
    EXPECT_FALSE(flow->IsOpened());
    // The chunk list does not exist until the flow is opened, so code that reaches for Chunks() on
    // a closed flow gets null.
    EXPECT_EQ(flow->Chunks(), nullptr);
  }
}

// CreateFrom keeps the pointer and copies at opening, so the caller's buffer must stay valid and
// in place until the last Open. A Layout lists capacity and used bytes per chunk: 10 bytes of
// initial data give {10, 10}, not a chunk rounded up to 6552.
TEST(MemoryFlow, OpenCopiesTheInitialDataOnceInOneExactChunk) {
  std::string source = kTen;
  auto flow = cMemoryFlow::CreateFrom(source.data(), 10);
  ASSERT_TRUE(flow->Open());
  EXPECT_EQ(flow->Size(), 10);
  EXPECT_EQ(flow->Curr(), 0);
  // The copy made while opening counts as a transfer, so LastIO is already 10 before any Read or
  // Write. Close sets it back to 0.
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
  // The X written into the source after the first opening appears only now, which proves that the
  // second Open read the caller's buffer again and did not reuse the old copy.
  EXPECT_EQ(content_of(*flow), "X123456789");
}

// The three openings share the initial size and differ in offset and content. OpenAppend copies
// like Open but starts at 10, the end. OpenNew ignores the data yet keeps its length, so the flow
// holds 10 zero bytes and LastIO stays 0.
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
    // Eof means that the offset equals the size, so of the three only OpenAppend starts there.
    EXPECT_EQ(flow->Eof(), c.offset == 10);
  }
  // Without data a flow opens over zero bytes of its initial size, or none.
  auto fixed = cMemoryFlow::CreateFixed(true, 16, nullptr);
  ASSERT_TRUE(fixed->Open());
  EXPECT_EQ(content_of(*fixed), zeros(16));
  EXPECT_EQ(fixed->LastIO(), 0);
  auto empty = opened_new();
  EXPECT_EQ(empty->Size(), 0);
  // An initial size of 0 creates no chunk at all, not an empty one. The first chunk comes with the
  // first write.
  EXPECT_TRUE(layout_of(*empty).empty());
  EXPECT_TRUE(empty->Eof());
}

TEST(MemoryFlow, AnInitialSizeNoChunkCanHoldFailsTheOpening) {
  // 1 << 31 is 2147483648, one more than the largest int32_t. The int64_t operand is needed
  // because the same shift on a 32-bit int would not give this value.
  auto flow = cMemoryFlow::CreateSized(nullptr, int64_t{1} << 31, 0, 0);
  EXPECT_FALSE(flow->Open());
  // The middle argument is the record count before the call. It is 0 here because the failed Open
  // is the first thing this flow logs.
  expect_logged(*flow, 0, errNEnoughMem, "{mem_alloc}");
  EXPECT_FALSE(flow->IsOpened());
}

TEST(MemoryFlow, ReadCopiesAcrossChunksAndAShortReadKeepsWhatItGot) {
  auto flow = two_chunks();
  ASSERT_TRUE(flow->Seek(0));
  char buffer[8] = {};
  // The chunk boundary lies at 4, so this one call takes 4 bytes from each chunk and still reports
  // a single LastIO of 8.
  ASSERT_TRUE(flow->Read(buffer, 8));
  EXPECT_EQ(std::string(buffer, 8), "ABCDEFGH");
  EXPECT_EQ(flow->LastIO(), 8);
  EXPECT_TRUE(flow->Eof());

  // Reading 4 bytes at offset 8 of a 10-byte flow.
  auto ten = opened_from(kTen);
  ASSERT_TRUE(ten->Seek(8));
  // The dashes make untouched bytes visible. Only two bytes remain at offset 8, so the result is
  // "89--": a false return does not mean that nothing was read, and LastIO tells how much was.
  char four[4] = {'-', '-', '-', '-'};
  uint32_t before = logged(*ten);
  EXPECT_FALSE(ten->Read(four, 4));
  expect_logged(*ten, before, errInvariant, "{Eof=true}");
  EXPECT_EQ(std::string(four, 4), "89--");
  EXPECT_EQ(ten->Curr(), 10);
  EXPECT_EQ(ten->LastIO(), 2);

  // A read of 0 bytes succeeds inside the flow and fails at its end.
  ASSERT_TRUE(ten->Seek(3));
  // The length of 0 does not skip the offset check. Read wants an offset below the size, so 3
  // passes and 10 fails, although Seek accepts both. An empty flow therefore refuses even an empty
  // read.
  EXPECT_TRUE(ten->Read(four, 0));
  EXPECT_EQ(ten->Curr(), 3);
  ASSERT_TRUE(ten->Seek(10));
  before = logged(*ten);
  EXPECT_FALSE(ten->Read(four, 0));
  expect_logged(*ten, before, errInvariant, "{invalid mOffset}");
}

// The size itself is a valid offset, because appending starts there. Values just outside either
// bound are refused and leave the offset at 4, so a failed Seek needs no restoring by the caller.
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

// A write first fills the spare room of the last chunk; only the rest gets a new chunk. Its
// capacity is (rest / chunk size + 1) * chunk size in whole numbers. With chunk size 10, 5 bytes
// give 10, 25 give 30, and 20 also give 30, since an exact multiple still gets one more unit.
TEST(MemoryFlow, NewChunksAreRoundedToTheChunkSize) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<cMemoryFlow>()> make;  // opened, offset at the end
    std::vector<int32_t> writes;
    Layout layout;
  };
  // CreateFrom keeps the address of these bytes and the lambda below uses them without a capture,
  // so the string has to be static.
  static const std::string eight = "ABCDEFGH";
  // The returned lambda captures the chunk size and so cannot become a function pointer, which is
  // why this table stores std::function.
  auto sized = [](int64_t chunk) {
    return [chunk] {
      auto flow = cMemoryFlow::CreateSized(nullptr, 0, 0, chunk);
      EXPECT_TRUE(flow->OpenNew());
      return flow;
    };
  };
  // OpenAppend puts the offset behind the initial bytes, so the first write must extend the flow.
  // The initial chunk is exact and has no spare room, hence the separate second chunk in these
  // rows.
  auto appended = [](std::function<std::unique_ptr<cMemoryFlow>()> make) {
    return [make] {
      auto flow = make();
      EXPECT_TRUE(flow->OpenAppend());
      return flow;
    };
  };
  // In the row with 100 and then 6500 bytes, the first chunk has 6552 - 100 = 6452 bytes free, so
  // 6452 go there and the remaining 48 start a chunk of 6552. A chunk size of 1 << 40 cannot be
  // allocated as one chunk, and the flow falls back to the exact 10 bytes needed instead of
  // failing.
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
    // The expected text starts from what the opening left there: a write flow already holds 1024
    // zero bytes before the first write.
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
    // Bytes beyond the used part must stay zero. The same check follows the calls that shrink a
    // flow, where removed bytes could otherwise linger in the spare room.
    EXPECT_TRUE(spare_is_zero(*flow));
  }
}

// Overwriting and extending are one operation. At offset 2, "wx" lands in the first chunk and "yz"
// in the second. The next write starts at 6 of 8 bytes, so "12" replaces "GH" and "3" takes one
// spare byte, giving {6552, 5} without a new chunk.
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

// A write too long for a fixed flow is not refused up front. From offset 0, 16 of the 17 bytes are
// stored, the offset moves to 16 and only then does the call fail. Callers must look at LastIO,
// not just at the return value.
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

// The maximum bounds the whole flow, not one call. With room for 100 bytes, the first 100 of 150
// are kept and the write still returns false.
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
  // Of the 12 bytes, 10 overwrite offsets 90 to 99. The last two would need growth beyond 100, so
  // LastIO is 10 and the size stays as it was.
  EXPECT_FALSE(flow->Write("0123456789AB", 12));
  expect_logged(*flow, before, errInvariant, "{sz>mMaximum}");
  EXPECT_EQ(content_of(*flow).substr(90), "0123456789");
  EXPECT_EQ(flow->LastIO(), 10);
}

// The layout reveals which path ran. A change that lies within the last chunk, and for an insert
// fits its spare room, keeps the chunks as they are. Anything else gathers the content into a
// single new chunk with rounded capacity: deleting 2 bytes at 3 touches both chunks and turns {4,
// 4} and {6552, 4} into {6552, 6}.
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
  // The count-and-character constructor is needed because a literal "\0" converted to a string
  // would end at its first zero byte and be empty.
  const std::string z1(1, '\0'), z2(2, '\0'), z3(3, '\0');
  // Inserting 6545 bytes before 8 makes 6553, one more than a chunk of 6552, so the new chunk
  // takes two units, 13104. Deleting everything still leaves one empty chunk, unlike a flow that
  // never had content. The offset ends at the place of the change, except that an insert at the
  // end moves it behind the new bytes: 8 + 3 = 11.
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
    // Both calls take the count first and the offset second. Swapped arguments would compile
    // without an error, since both are integers.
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

// Crop takes the number of bytes to remove, not the size to keep: 6 of the 8 bytes in two chunks
// leaves "AB".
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
    // Starting from offset 1 shows that the final offset comes from Crop itself. It moves to the
    // new end even when 0 bytes are removed.
    ASSERT_TRUE(flow->Seek(1));
    ASSERT_TRUE(flow->Crop(c.count));
    EXPECT_EQ(content_of(*flow), c.content);
    EXPECT_EQ(flow->Curr(), static_cast<int64_t>(c.content.size()));
    EXPECT_TRUE(spare_is_zero(*flow));
  }
}

// SetSize takes the wanted total, in contrast to Crop, and leaves the offset at 0. Code that
// resizes and then wants to append has to seek to the end first.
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
    // A starting offset other than 0 makes the rewind visible, including in the row that keeps the
    // size.
    ASSERT_TRUE(flow->Seek(2));
    ASSERT_TRUE(flow->SetSize(c.size));
    EXPECT_EQ(content_of(*flow), c.content);
    EXPECT_EQ(flow->Size(), c.size);
    EXPECT_EQ(flow->Curr(), 0);
    EXPECT_TRUE(spare_is_zero(*flow));
  }
}

// Reading 2 bytes from offset 1 gives the flow a state worth copying: offset 3 and LastIO 2. Clone
// has to carry these over along with the bytes, the chunk layout and the settings.
TEST(MemoryFlow, CloneCopiesBytesAndStateOfAnOpenFlow) {
  auto flow = two_chunks();
  ASSERT_TRUE(flow->Seek(1));
  char buffer[2];
  ASSERT_TRUE(flow->Read(buffer, 2));
  // Clone hands back a raw pointer that the caller owns, so it goes straight into a unique_ptr.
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
  // The write begins at the copied offset 3 and crosses the boundary at 4, so it changes both
  // chunks of the copy. The original must keep its text in both.
  ASSERT_TRUE(copy->Write("xyz", 3));
  EXPECT_EQ(content_of(*copy), "ABCxyzGH");
  EXPECT_EQ(content_of(*flow), "ABCDEFGH");

  // The copy keeps growing into the spare room it inherited.
  ASSERT_TRUE(copy->Seek(8));
  ASSERT_TRUE(copy->Write("IJ", 2));
  EXPECT_EQ(layout_of(*copy), (Layout{{4, 4}, {6552, 6}}));
}

// A clone of a closed flow shares the address of the initial data rather than the bytes, so that
// buffer must outlive both flows. Opening the two separately and comparing their content shows
// that the settings alone are enough to rebuild the same flow.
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

// The flow on which the copy is called reports the full count in LastIO, while its partner sees
// the single reads or writes and reports only the last piece.
TEST(MemoryFlow, CopyFromAndCopyToMovePiecesOfTheCopyBuffer) {
  const std::string bytes = pattern(100000);
  // The subtraction gives the size of the last piece only if the copy takes exactly two.
  // kCopyBufferSize must therefore be at least 50000 and below 100000, or the 100000 here has to
  // change with it.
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
  // The copy before left the offset at 100000. Without the rewind nothing would remain for CopyTo
  // to take.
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
  // The offsets carry on from the previous copy: "GH" is read at 6 and written at 5, next to
  // "DEF".
  ASSERT_TRUE(from->CopyTo(into.get(), 2));
  EXPECT_EQ(content_of(*into), "xxDEFGHx");
}

// Unlike Read with a length of 0, an empty copy also succeeds when the source stands at its end.
// LastIO becomes 0 on the flow that was called, and neither log grows.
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

// The count in LastIO must be the bytes that reached the target, 66000, and not those read from
// the source, whose second piece was longer than what still fitted.
TEST(MemoryFlow, CopyCutByTheTargetsMaximumCountsTheBytesThatMoved) {
  const std::string bytes = pattern(70000);
  const int64_t maximum = 66000;  // the second piece fits only partly

  auto source = opened_from(bytes);
  auto target = cMemoryFlow::CreateSized(nullptr, 0, maximum, 0);
  ASSERT_TRUE(target->OpenNew());
  uint32_t before = logged(*target);
  EXPECT_FALSE(target->CopyFrom(source.get(), 70000));
  // CopyFrom writes to its own flow and so logs "{Self.Write}". CopyTo below writes to the other
  // one and logs "{fl.Write}" on the reader.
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
  // One set of peers serves the whole table. An operation that moved one of their offsets or
  // changed their content would alter the rows after it.
  std::unique_ptr<cMemoryFlow> peer = opened_from(kTen);
  std::unique_ptr<cMemoryFlow> closed = std::make_unique<cMemoryFlow>();
  std::unique_ptr<cMemoryFlow> fixed = cMemoryFlow::CreateFixed(true, 4, nullptr);
  cFlow base;
  // One byte more than the 16 that the fixed flow of the table can hold.
  std::string big = pattern(17);
  char buffer[32] = {};
};

}  // namespace

TEST(MemoryFlow, FailuresAreLoggedWithTheirCodeAndTag) {
  // Plain function pointers keep the table data: a table of std::function
  // made from lambdas is code for every entry, slow to compile with the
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
  // The peer is made closed. Left that way, the row for a target that is too small would report
  // "{not fl.IsOpened}" instead of the refusal to grow.
  ASSERT_TRUE(peers.fixed->Open());

  struct Case {
    const char* name;
    Make make;
    // An operation returns false when the call failed as expected. Size gives a number, so its row
    // compares with -1, the value it returns on failure.
    Op op;
    int32_t code;
    const char* text;
  };
  // The tags also fix which check answers first. Delete(11, 0) on ten bytes reports "{size-sz<0}",
  // not the end check. Delete(2, INT64_MAX) must give the same tag as Delete(2, 9), although
  // offset plus count does not fit an int64_t, so the check may not rest on that plain sum.
  // SetSize(-1) would mean removing 11 of 10 bytes and shares its tag with Crop(11).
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
         // Only 2 of the 10 bytes remain after offset 8, so asking for 4 exceeds the source.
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
         // The seek succeeds and so adds no record; the one expected comes from CopyTo, since 8 +
         // 4 is more than 10.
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
    // The count is taken after the flow is made, so records from its preparation would not be
    // mistaken for the failure under test.
    const uint32_t before = logged(*flow);
    EXPECT_FALSE(c.op(*flow, peers));
    expect_logged(*flow, before, c.code, c.text);
  }
}

// The source is measured before the first byte moves: 8 + 4 exceeds 10, so both offsets, the
// content and LastIO stay as they were. A copy cut by the target's maximum differs, as it keeps
// what was already written. The failure belongs to the flow that was called, which leaves the
// source's log empty.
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
