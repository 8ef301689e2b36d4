// The write flow, the chunk list of memory flows and its stored form, and
// flows of many chunks against a plain byte-string model.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/qsf_base_array.h"
#include "core/qsf_base_error.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_base_object.h"
#include "tests/core/test_flow_support.h"

using namespace flow_test;

// Drives write flows, chunk lists and memory flows with small inputs and checks the exact bytes,
// sizes, offsets and errors that result. The write-flow tests compare the running total with the
// chunks behind it. The chunk-list tests build entries by hand, store them in a flow, seek back to
// 0 and read them into another list, or feed hand-made bytes to the reader. The last tests apply
// the same operations to a flow and to a std::string, which must stay equal. Many checks go
// through content_of, which walks the chunks and leaves the flow's offset alone.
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
  // The tenth byte is still one of the opening zeros, just past the total of 9. The explicit
  // length 10 is needed because the literal ends in a NUL that must be compared.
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
  // The 1030 bytes first fill the 1024 zeros present since opening, and the other 6 go into a
  // second chunk of the same capacity.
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
    // The second pass starts with the first pass's record already in the log, so the count is
    // taken anew each time.
    const uint32_t before = logged(closed);
    try {
      line ? closed.WriteLine("abc") : closed.WriteText("abc");
      FAIL() << "no error raised";
    } catch (const exError& e) {
      // The exception and the log record differ: the caller catches errQSFCall, while the log
      // holds the errInvariant record of the write underneath.
      EXPECT_EQ(e.Code(), errQSFCall);
      EXPECT_EQ(e.Message(), "{not cWriteFlow.Write}");
    }
    // The one record is the failed write's own.
    expect_logged(closed, before, errInvariant, "{not IsOpened}");
    EXPECT_EQ(closed.Total(), 0);
  }
  // Empty text is accepted even on a closed flow, because there is nothing to write.
  EXPECT_NO_THROW(closed.WriteText(""));

  // A fixed flow keeps the part of the line that fitted.
  auto fixed = cWriteFlow::CreateFixed(true, 4, nullptr);
  ASSERT_TRUE(fixed->OpenNew());
  EXPECT_THROW(fixed->WriteLine("abc"), exError);
  // Of the five bytes in "abc\r\n" four fit, so the line end is cut after its first byte. The
  // total stays at 3 because the line end that failed is not counted, not even for the byte that
  // was stored.
  EXPECT_EQ(content_of(*fixed), "abc\r");
  EXPECT_EQ(fixed->Total(), 3);
  ASSERT_NE(newest(*fixed), nullptr);
  EXPECT_EQ(newest(*fixed)->text, "{not IsScalable}");
}

namespace {

// Appends one entry and fills it by hand, bypassing the flow's own writing. The bytes must not be
// longer than capacity, since they are copied without a check. The spare room is zeroed so that
// tests can compare whole blocks, and a capacity of 0 allocates no block.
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

// Builds the stored form of a count, lowest byte first: 1030 is 0x406 and gives 06 04 00 00. The
// cast to unsigned lets negative counts such as -1 come out as four ff bytes.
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
  // Clone returns the base type, so the cast shows that the copy is a real chunk list and not a
  // plain array.
  auto* chunks = dynamic_cast<cMemoryFlowChunk*>(copy.get());
  ASSERT_NE(chunks, nullptr);
  ASSERT_EQ(chunks->Count(), 2u);
  const rMemoryFlowChunk* first = chunks->Chunk(1);
  EXPECT_NE(first->data, list.Chunk(1)->data);
  EXPECT_EQ(first->capacity, 8);
  EXPECT_EQ(first->used, 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first->data), 8), std::string("abc\0\0\0\0\0", 8));
  EXPECT_EQ(chunks->Chunk(2)->data, nullptr);
  // Walking on from the copy's first entry must reach the copy's second entry, not one in the
  // source list.
  EXPECT_EQ(cMemoryFlowChunk::NextChunk(first), chunks->Chunk(2));
}

TEST(MemoryFlowChunk, EntriesWriteCapacityUsedAndTheUsedBytes) {
  cMemoryFlowChunk list;
  add_chunk(list, 8, "abc");
  add_chunk(list, 16, "defgh");
  auto flow = opened_new();
  ASSERT_TRUE(list.WriteEntries(list.First(), 2, flow.get()));
  // Only used bytes follow each 8-byte header, so the two chunks take 8 + 3 + 8 + 5 = 24 bytes,
  // although their capacities add up to 24 without any headers.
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
    // The comparison covers the whole capacity, so the spare room, which is not stored, must read
    // back as zeros.
    EXPECT_EQ(std::memcmp(got->data, want->data, static_cast<size_t>(want->capacity)), 0);
  }
  EXPECT_TRUE(flow->Eof());
}

TEST(MemoryFlowChunk, ReaderRefusesCountsItCannotHonour) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Each case is a single entry without the leading list count. In the case above the limit, 4 of
  // the kMaxStoredSpare + 5 bytes are used, which leaves a spare of kMaxStoredSpare + 1, one byte
  // too many.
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
    // A refused read must still leave the entry consistent, because code walking the chunks relies
    // on used staying within capacity.
    EXPECT_LE(list.Chunk(1)->used, list.Chunk(1)->capacity);
  }
}

TEST(MemoryFlowChunk, TinyListClaimingHugeChunksIsRefusedWithoutTheMemory) {
  // 28 bytes: three entries that each ask for a 2 GiB block and store nothing.
  const std::string bytes =
      le32(3) + (le32(0x7fffffff) + le32(0)) + (le32(0x7fffffff) + le32(0)) + (le32(0x7fffffff) + le32(0));
  // A 4-byte count and three 8-byte headers make 4 + 3 * 8 = 28.
  ASSERT_EQ(bytes.size(), 28u);
  auto flow = opened_from(bytes);
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  cMemoryFlowChunk list;
  EXPECT_FALSE(list.Read(flow.get()));
  EXPECT_EQ(list.LastError(), errArrayRead);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  // Linux reports ru_maxrss in KiB, so the bound is 64 MiB, far below even one of the claimed
  // blocks.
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
  // The write lowers the capacity it stores to the used bytes plus the limit. Storing the full
  // capacity would leave a spare that the reader refuses.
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
    // The third chunk has no block, so its null pointer must not reach memcmp.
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
  // Piece lengths cycle through 3, 4, 5, 6 and 7, so twelve pieces give 25 + 25 + 3 + 4 = 57
  // bytes.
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
    // Stops when fewer than 3 bytes remain. From offset 40 it makes five reads and ends at 55,
    // which is why the model is compared only over the length read.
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
  // The argument order differs: Delete takes the count and then the offset, while erase takes the
  // position and then the count.
  model.erase(1, 4);
  ASSERT_TRUE(flow->Seek(20));
  char tail[5];
  ASSERT_TRUE(flow->Read(tail, 5));
  EXPECT_EQ(std::string(tail, 5), model.substr(20, 5));
}

namespace {

// Reads through Seek and Read, unlike content_of, so the offset lookup is tested too. The offset
// is put back afterwards because the random test goes on from it.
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
  // Yields 0 to n with both ends included, so an offset can land exactly at the end of the flow.
  const auto pick = [&](int64_t n) { return n <= 0 ? 0 : static_cast<int64_t>(random() % (n + 1)); };
  // Writes come most often, so the flow grows over many chunks.
  const uint32_t operation = random() % 10;
  // Values 7 to 9 are folded into 0, which gives writes four chances in ten and each other
  // operation one.
  switch (operation > 6 ? 0 : operation) {
    case 0: {  // write at the offset, overwriting then extending
      const std::string text = random_text(random, pick(40));
      ASSERT_TRUE(flow.Write(text.data(), static_cast<int32_t>(text.size())));
      // Only bytes that exist can be replaced. With size 10, offset 8 and 5 new bytes, 2 are
      // overwritten and the model grows to 13.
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
      // An insert leaves the offset at the start of the gap, except at the end of the flow, where
      // it moves past the new zeros. With size 10 and 4 bytes inserted at 10 it becomes 14;
      // inserted at 3, it becomes 3.
      offset = at == size ? static_cast<int64_t>(model.size()) : at;
      break;
    }
    case 3: {
      const int64_t at = pick(size);
      // Limited to what lies behind the position, so the delete never asks for more than the flow
      // holds.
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
      // Crop takes the number of bytes to cut from the end, not the new size, and leaves the
      // offset at the new end: 10 cropped by 4 gives 6 for both.
      ASSERT_TRUE(flow.Crop(n));
      model.resize(static_cast<size_t>(size - n));
      offset = size - n;
      break;
    }
    default: {
      const int64_t n = pick(size + 20);
      // The target may be up to 20 bytes above the current size, so this both shrinks and grows.
      // Growth adds zeros, and the offset returns to 0 either way.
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
  // The fixed seed makes a failing step repeatable. The generator runs on across the chunk sizes,
  // so each size depends on the draws made before it.
  std::mt19937 random(1234);
  for (int64_t chunk_size : {1, 3, 7, 64}) {
    auto flow = cMemoryFlow::CreateSized(nullptr, 5, 0, chunk_size);
    ASSERT_TRUE(flow->Open());
    std::string model(5, '\0');
    int64_t offset = 0;
    for (int step = 0; step < 3000; ++step) {
      random_step(random, *flow, model, offset);
      // A fatal assertion inside random_step returns only from that function, so without this
      // check the loop would go on with flow and model out of step.
      if (HasFatalFailure()) return;
      ASSERT_EQ(flow->Size(), static_cast<int64_t>(model.size()))
          << "chunk size " << chunk_size << " step " << step;
      ASSERT_EQ(flow->Curr(), offset) << "chunk size " << chunk_size << " step " << step;
      if (step % 50 == 0) {
        ASSERT_EQ(flow_bytes(*flow), model) << "chunk size " << chunk_size << " step " << step;
      }
    }
    // The last periodic comparison is at step 2950, so this one covers the remaining 49 steps.
    ASSERT_EQ(flow_bytes(*flow), model);
  }
}

}  // namespace
