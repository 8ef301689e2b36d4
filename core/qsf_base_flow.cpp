// Memory flows: a byte stream over a list of heap chunks, and the write flow
// that builds text output on top of it.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "core/qsf_base_array.h"
#include "core/qsf_base_error.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_base_object.h"

namespace {

static_assert(offsetof(rMemoryFlowChunk, next) == 0, "the link word must open the chunk entry");

constexpr int64_t kMaxChunkBytes = std::numeric_limits<int32_t>::max();
// The flow form of a chunk starts with capacity and used, 4 bytes each.
constexpr int32_t kChunkHeaderBytes = 8;

void put_le32(uint8_t* p, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t get_le32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return static_cast<int32_t>(v);
}

// Appends a chunk of capacity zero bytes to the list; raises when it cannot be had.
rMemoryFlowChunk* append_chunk(cMemoryFlowChunk& list, int32_t capacity, std::string_view append_tag) {
  auto* chunk = static_cast<rMemoryFlowChunk*>(list.Append(1));
  if (chunk == nullptr) raise_error(errNEnoughMem, append_tag);
  if (!mem_alloc(chunk->data, capacity)) {
    list.DeleteLast(1);
    raise_error(errNEnoughMem, "{mem_alloc}");
  }
  std::memset(chunk->data, 0, static_cast<size_t>(capacity));
  chunk->capacity = capacity;
  chunk->used = 0;
  return chunk;
}

// A new block of the source's capacity holding its used bytes; a chunk
// without a block is copied as one without a block.
bool copy_chunk(const rMemoryFlowChunk& from, rMemoryFlowChunk& to) {
  to.data = nullptr;
  to.capacity = 0;
  to.used = 0;
  if (from.data != nullptr) {
    if (!mem_alloc(to.data, from.capacity)) return false;
    std::memcpy(to.data, from.data, static_cast<size_t>(from.used));
    std::memset(to.data + from.used, 0, static_cast<size_t>(from.capacity - from.used));
  }
  to.capacity = from.capacity;
  to.used = from.used;
  return true;
}

// The buffer a copy between flows moves its pieces through.
class cCopyBuffer {
 public:
  explicit cCopyBuffer(int32_t count) : mSize(std::min(count, cMemoryFlow::kCopyBufferSize)) {
    if (!mem_alloc(mData, mSize)) raise_error(errNEnoughMem, "{mem_alloc}");
  }
  ~cCopyBuffer() { mem_free(mData); }
  cCopyBuffer(const cCopyBuffer&) = delete;
  cCopyBuffer& operator=(const cCopyBuffer&) = delete;

  uint8_t* Data() const { return mData; }
  int32_t Size() const { return mSize; }

 private:
  int32_t mSize;
  uint8_t* mData = nullptr;
};

}  // namespace

// ---------------------------------------------------------------------------
// The chunk list
// ---------------------------------------------------------------------------

cMemoryFlowChunk::cMemoryFlowChunk() : cArray(sizeof(rMemoryFlowChunk), 6, 1) {}

// The array's own destructor no longer reaches this class's finaliser.
cMemoryFlowChunk::~cMemoryFlowChunk() {
  Clear();
}

cArray* cMemoryFlowChunk::Clone(cArray* destination) {
  return CloneAs<cMemoryFlowChunk>(destination);
}

void cMemoryFlowChunk::FinalizeEntries(void* first, uint32_t count) {
  auto* chunk = static_cast<rMemoryFlowChunk*>(first);
  for (uint32_t i = 0; i < count && chunk != nullptr; ++i, chunk = NextChunk(chunk)) {
    mem_free(chunk->data);
    chunk->capacity = 0;
    chunk->used = 0;
  }
}

bool cMemoryFlowChunk::CopyEntries(const void* source, void* destination, uint32_t count) {
  const auto* from = static_cast<const rMemoryFlowChunk*>(source);
  auto* to = static_cast<rMemoryFlowChunk*>(destination);
  for (uint32_t i = 0; i < count; ++i, from = NextChunk(from), to = NextChunk(to)) {
    if (from == nullptr || to == nullptr || !copy_chunk(*from, *to)) {
      // A failed copy leaves no block of its own behind.
      FinalizeEntries(destination, i);
      return false;
    }
  }
  return true;
}

bool cMemoryFlowChunk::ReadEntries(void* first, uint32_t count, cFlow* flow) {
  if (flow == nullptr) return false;
  auto* chunk = static_cast<rMemoryFlowChunk*>(first);
  for (uint32_t i = 0; i < count; ++i, chunk = NextChunk(chunk)) {
    if (chunk == nullptr) return false;
    uint8_t header[kChunkHeaderBytes];
    if (!flow->Read(header, kChunkHeaderBytes)) return false;
    const int32_t capacity = get_le32(header);
    const int32_t used = get_le32(header + 4);
    // Both counts come from outside: check them before a block is made for them.
    if (used < 0 || used > capacity || capacity - used > kMaxStoredSpare) return false;
    const int64_t size = flow->Size();
    if (size < 0 || size - flow->Curr() < used) return false;
    // The old block may be smaller than the one read: never reuse it.
    mem_free(chunk->data);
    chunk->capacity = 0;
    chunk->used = 0;
    if (capacity == 0) continue;
    if (!mem_alloc(chunk->data, capacity)) return false;
    std::memset(chunk->data, 0, static_cast<size_t>(capacity));
    chunk->capacity = capacity;
    if (used > 0 && !flow->Read(chunk->data, used)) return false;
    chunk->used = used;
  }
  return true;
}

bool cMemoryFlowChunk::WriteEntries(const void* first, uint32_t count, cFlow* flow) {
  if (flow == nullptr) return false;
  const auto* chunk = static_cast<const rMemoryFlowChunk*>(first);
  for (uint32_t i = 0; i < count; ++i, chunk = NextChunk(chunk)) {
    if (chunk == nullptr) return false;
    uint8_t header[kChunkHeaderBytes];
    // Spare room is only a reserve for later writes: storing less of it loses nothing.
    put_le32(header, static_cast<int32_t>(
                         std::min<int64_t>(chunk->capacity, int64_t{chunk->used} + kMaxStoredSpare)));
    put_le32(header + 4, chunk->used);
    if (!flow->Write(header, kChunkHeaderBytes)) return false;
    if (chunk->used > 0 && !flow->Write(chunk->data, chunk->used)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

cMemoryFlow::cMemoryFlow() : cMemoryFlow(rSettings{}) {}

cMemoryFlow::cMemoryFlow(const rSettings& settings)
    : mInitialData(settings.data),
      mFixed(settings.fixed),
      mInitialSize(std::max<int64_t>(settings.initial_size, 0)),
      mMaximum(std::max<int64_t>(settings.maximum, 0)),
      mChunkSize(std::max<int64_t>(settings.chunk_size, 0)) {}

cMemoryFlow::~cMemoryFlow() {
  if (IsOpened()) Close();
}

std::unique_ptr<cMemoryFlow> cMemoryFlow::CreateFrom(const void* data, int64_t size) {
  return std::unique_ptr<cMemoryFlow>(new cMemoryFlow(rSettings{.data = data, .initial_size = size}));
}

cMemoryFlow::rSettings cMemoryFlow::FixedSettings(bool fixed, int64_t size, const void* data) {
  // A fixed flow never grows, so its only chunk is exactly its size.
  return rSettings{
      .data = data, .fixed = fixed, .initial_size = size, .chunk_size = fixed ? 0 : kDefaultChunkSize};
}

std::unique_ptr<cMemoryFlow> cMemoryFlow::CreateFixed(bool fixed, int64_t size, const void* data) {
  return std::unique_ptr<cMemoryFlow>(new cMemoryFlow(FixedSettings(fixed, size, data)));
}

std::unique_ptr<cMemoryFlow> cMemoryFlow::CreateSized(const void* data, int64_t initial_size, int64_t maximum,
                                                      int64_t chunk_size) {
  if (maximum > 0 && initial_size > maximum) initial_size = maximum;
  return std::unique_ptr<cMemoryFlow>(
      new cMemoryFlow(rSettings{.data = data,
                                .initial_size = initial_size,
                                .maximum = maximum,
                                .chunk_size = chunk_size > 0 ? chunk_size : kDefaultChunkSize}));
}

// ---------------------------------------------------------------------------
// Internal steps; they raise and leave logging to the public operations
// ---------------------------------------------------------------------------

void cMemoryFlow::RequireOpened() const {
  if (mChunks == nullptr) raise_error(errInvariant, "{not IsOpened}");
}

// The size, which a closed flow cannot tell.
int64_t cMemoryFlow::KnownSize(std::string_view tag) const {
  if (mChunks == nullptr) raise_error(errQSFCall, tag);
  return mSize;
}

// The chunk holding the byte at offset, and where that chunk starts; nullptr
// when no chunk does (the offset is at the end). The walk starts at the chunk
// found last when that one lies before the offset, so reading or writing
// through a flow of many chunks does not go back to the first chunk each time.
rMemoryFlowChunk* cMemoryFlow::ChunkAt(int64_t offset, int64_t& start) const {
  start = 0;
  if (mChunks == nullptr || offset < 0 || offset >= mSize) return nullptr;
  auto* chunk = static_cast<rMemoryFlowChunk*>(mChunks->First());
  if (mHint != nullptr && offset >= mHintStart) {
    chunk = mHint;
    start = mHintStart;
  }
  for (; chunk != nullptr; chunk = cMemoryFlowChunk::NextChunk(chunk)) {
    if (offset < start + chunk->used) {
      mHint = chunk;
      mHintStart = start;
      return chunk;
    }
    start += chunk->used;
  }
  return nullptr;
}

// Only the last chunk ever changes its used count, so the start of a chunk
// stays valid until the list itself is replaced.
void cMemoryFlow::ReplaceChunks(std::unique_ptr<cMemoryFlowChunk> list) {
  mChunks = std::move(list);
  mHint = nullptr;
  mHintStart = 0;
}

// Copies up to length bytes from offset on; the result is the count copied.
int64_t cMemoryFlow::CopyOut(int64_t from, int64_t length, uint8_t* destination) const {
  int64_t start = 0;
  rMemoryFlowChunk* chunk = ChunkAt(from, start);
  int64_t done = 0;
  for (; chunk != nullptr && done < length; chunk = cMemoryFlowChunk::NextChunk(chunk)) {
    const int64_t inner = from + done - start;
    const int64_t n = std::min(length - done, chunk->used - inner);
    std::memcpy(destination + done, chunk->data + inner, static_cast<size_t>(n));
    done += n;
    start += chunk->used;
  }
  return done;
}

// Capacity of a new chunk for bytes: a whole number of chunk sizes with room to
// spare, or exactly bytes without a chunk size. A rounding that a chunk cannot
// hold falls back to the exact size.
int32_t cMemoryFlow::ChunkCapacity(int64_t bytes) const {
  if (bytes > kMaxChunkBytes) raise_error(errNEnoughMem, "{mem_alloc}");
  int64_t capacity = bytes;
  if (mChunkSize > 0) capacity = bytes < mChunkSize ? mChunkSize : (bytes / mChunkSize + 1) * mChunkSize;
  return static_cast<int32_t>(capacity > kMaxChunkBytes ? bytes : capacity);
}

void cMemoryFlow::OpenChunks(bool copy_data) {
  if (mChunks != nullptr) raise_error(errInvariant, "{IsOpened}");
  auto list = std::make_unique<cMemoryFlowChunk>();
  int64_t copied = 0;
  if (mInitialSize > 0) {
    if (mInitialSize > kMaxChunkBytes) raise_error(errNEnoughMem, "{mem_alloc}");
    const auto size = static_cast<int32_t>(mInitialSize);
    rMemoryFlowChunk* chunk = append_chunk(*list, size, "{mChunks.Append=NIL}");
    chunk->used = size;
    if (copy_data && mInitialData != nullptr) {
      std::memcpy(chunk->data, mInitialData, static_cast<size_t>(size));
      copied = size;
    }
  }
  ReplaceChunks(std::move(list));
  mSize = mInitialSize;
  mOffset = 0;
  mLastIO = copied;
}

void cMemoryFlow::ReadBytes(void* buffer, int32_t count) {
  mLastIO = 0;
  RequireOpened();
  if (count < 0) raise_contract_error(errPreCondition, "{sz<0}");
  if (buffer == nullptr && count > 0) raise_contract_error(errPreCondition, "{buf=NIL}");
  int64_t start = 0;
  if (ChunkAt(mOffset, start) == nullptr) raise_error(errInvariant, "{invalid mOffset}");
  const int64_t copied = CopyOut(mOffset, count, static_cast<uint8_t*>(buffer));
  mOffset += copied;
  mLastIO = copied;
  if (copied < count) raise_error(errInvariant, "{Eof=true}");
}

// Overwrites the bytes that exist from the offset on; the result is the count written.
int64_t cMemoryFlow::Overwrite(const uint8_t* source, int64_t count) {
  int64_t start = 0;
  rMemoryFlowChunk* chunk = ChunkAt(mOffset, start);
  int64_t done = 0;
  for (; chunk != nullptr && done < count; chunk = cMemoryFlowChunk::NextChunk(chunk)) {
    const int64_t inner = mOffset - start;
    const int64_t n = std::min(count - done, chunk->used - inner);
    std::memcpy(chunk->data + inner, source + done, static_cast<size_t>(n));
    done += n;
    mOffset += n;
    mLastIO += n;
    start += chunk->used;
  }
  return done;
}

// Appends count bytes at the end: the last chunk's spare room first, then one new chunk.
void cMemoryFlow::Extend(const uint8_t* source, int64_t count) {
  rMemoryFlowChunk* last = mChunks->LastChunk();
  int64_t done = 0;
  if (last != nullptr) {
    done = std::min<int64_t>(count, last->capacity - last->used);
    std::memcpy(last->data + last->used, source, static_cast<size_t>(done));
    last->used += static_cast<int32_t>(done);
  }
  const int64_t rest = count - done;
  if (rest > 0) {
    rMemoryFlowChunk* chunk = append_chunk(*mChunks, ChunkCapacity(rest), "{mChunks.Append}");
    std::memcpy(chunk->data, source + done, static_cast<size_t>(rest));
    chunk->used = static_cast<int32_t>(rest);
  }
  mOffset += count;
  mSize += count;
  mLastIO += count;
}

void cMemoryFlow::WriteBytes(const void* buffer, int32_t count) {
  mLastIO = 0;
  RequireOpened();
  if (count < 0) raise_contract_error(errPreCondition, "{sz<0}");
  if (buffer == nullptr && count > 0) raise_contract_error(errPreCondition, "{buf=NIL}");
  const auto* source = static_cast<const uint8_t*>(buffer);
  const int64_t written = Overwrite(source, count);
  const int64_t rest = count - written;
  if (rest == 0) return;
  if (mFixed) raise_error(errInvariant, "{not IsScalable}");
  int64_t taken = rest;
  if (mMaximum > 0) taken = std::clamp<int64_t>(mMaximum - KnownSize("{Self.Size}"), 0, rest);
  if (taken > 0) Extend(source + written, taken);
  // What fitted stays written.
  if (taken < rest) raise_error(errInvariant, "{sz>mMaximum}");
}

// Replaces the chunk list by one chunk holding the bytes before offset, inserted
// zero bytes, and the bytes after the deleted ones.
void cMemoryFlow::Rebuild(int64_t offset, int64_t inserted, int64_t deleted, std::string_view check_tag) {
  const int64_t new_size = mSize + inserted - deleted;
  auto list = std::make_unique<cMemoryFlowChunk>();
  rMemoryFlowChunk* chunk = append_chunk(*list, ChunkCapacity(new_size), "{nChunks.Append}");
  const int64_t head = CopyOut(0, offset, chunk->data);
  const int64_t tail = CopyOut(offset + deleted, mSize - offset - deleted, chunk->data + offset + inserted);
  if (head + inserted + tail != new_size) raise_error(errInvariant, check_tag);
  chunk->used = static_cast<int32_t>(new_size);
  ReplaceChunks(std::move(list));
  mSize = new_size;
}

void cMemoryFlow::InsertBytes(int64_t count, int64_t offset) {
  mLastIO = 0;
  RequireOpened();
  if (mFixed) raise_error(errInvariant, "{not IsScalable}");
  if (count < 0) raise_contract_error(errPreCondition, "{sz<0}");
  const int64_t size = KnownSize("{Self.Size}");
  if (mMaximum > 0 && size + count > mMaximum) raise_error(errInvariant, "{sz>mMaximum}");
  if (offset < 0) raise_error(errInvariant, "{offs<0}");
  if (offset > size) raise_error(errInvariant, "{offs>size}");
  rMemoryFlowChunk* last = mChunks->LastChunk();
  if (count == 0) {
    // Nothing to move.
  } else if (last != nullptr && offset >= size - last->used && last->capacity - last->used >= count) {
    uint8_t* at = last->data + (offset - (size - last->used));
    std::memmove(at + count, at, static_cast<size_t>(size - offset));
    std::memset(at, 0, static_cast<size_t>(count));
    last->used += static_cast<int32_t>(count);
    mSize += count;
  } else {
    Rebuild(offset, count, 0, "{nwch.size<>flsz+sz}");
  }
  mLastIO = count;
  mOffset = offset == size ? mSize : offset;
}

void cMemoryFlow::DeleteBytes(int64_t count, int64_t offset) {
  mLastIO = 0;
  RequireOpened();
  if (mFixed) raise_error(errInvariant, "{not IsScalable}");
  if (count < 0) raise_contract_error(errPreCondition, "{sz<0}");
  const int64_t size = KnownSize("{Self.Size}");
  if (size - count < 0) raise_error(errInvariant, "{size-sz<0}");
  if (offset < 0) raise_error(errInvariant, "{offs<0}");
  // Compared without the sum, which a far offset would overflow.
  if (offset > size - count) raise_error(errInvariant, "{offs+sz>size}");
  rMemoryFlowChunk* last = mChunks->LastChunk();
  if (count == 0) {
    // Nothing to move.
  } else if (last != nullptr && offset >= size - last->used) {
    uint8_t* at = last->data + (offset - (size - last->used));
    std::memmove(at, at + count, static_cast<size_t>(size - offset - count));
    // The spare room of a chunk stays zero.
    std::memset(last->data + last->used - count, 0, static_cast<size_t>(count));
    last->used -= static_cast<int32_t>(count);
    mSize -= count;
  } else {
    Rebuild(offset, 0, count, "{nwch.size<>flsz-sz}");
  }
  mLastIO = count;
  mOffset = offset;
}

// ---------------------------------------------------------------------------
// Public operations
// ---------------------------------------------------------------------------

cMemoryFlow* cMemoryFlow::Clone() {
  return guard(this, static_cast<cMemoryFlow*>(nullptr), [&] {
    std::unique_ptr<cMemoryFlow> copy(new cMemoryFlow(rSettings{.data = mInitialData,
                                                                .fixed = mFixed,
                                                                .initial_size = mInitialSize,
                                                                .maximum = mMaximum,
                                                                .chunk_size = mChunkSize}));
    if (mChunks != nullptr) {
      cArray* chunks = mChunks->Clone();
      if (chunks == nullptr) raise_error(errNEnoughMem, "{mChunks.Clone}");
      copy->ReplaceChunks(std::unique_ptr<cMemoryFlowChunk>(static_cast<cMemoryFlowChunk*>(chunks)));
    }
    copy->mSize = mSize;
    copy->mOffset = mOffset;
    copy->mLastIO = mLastIO;
    return copy.release();
  });
}

bool cMemoryFlow::Open() {
  return guard(this, false, [&] {
    OpenChunks(true);
    return true;
  });
}

bool cMemoryFlow::OpenAppend() {
  return guard(this, false, [&] {
    OpenChunks(true);
    mOffset = mInitialSize;
    return true;
  });
}

bool cMemoryFlow::OpenNew() {
  return guard(this, false, [&] {
    OpenChunks(false);
    return true;
  });
}

bool cMemoryFlow::Close() {
  return guard(this, false, [&] {
    RequireOpened();
    ReplaceChunks(nullptr);
    mSize = 0;
    mOffset = 0;
    mLastIO = 0;
    return true;
  });
}

int64_t cMemoryFlow::Size() {
  return guard(this, cnUndefinedValue, [&] {
    RequireOpened();
    return mSize;
  });
}

bool cMemoryFlow::Eof() {
  return guard(this, false, [&] { return mOffset == KnownSize("{sz=cnUndefinedValue}"); });
}

bool cMemoryFlow::Seek(int64_t offset) {
  return guard(this, false, [&] {
    RequireOpened();
    const int64_t size = KnownSize("{sz=cnUndefinedValue}");
    if (offset < 0 || offset > size) raise_error(errInvariant, "{offs out_of_range}");
    mOffset = offset;
    return true;
  });
}

bool cMemoryFlow::Read(void* buffer, int32_t count) {
  return guard(this, false, [&] {
    ReadBytes(buffer, count);
    return true;
  });
}

bool cMemoryFlow::Write(const void* buffer, int32_t count) {
  return guard(this, false, [&] {
    WriteBytes(buffer, count);
    return true;
  });
}

bool cMemoryFlow::Insert(int32_t count, int64_t offset) {
  return guard(this, false, [&] {
    InsertBytes(count, offset);
    return true;
  });
}

bool cMemoryFlow::Delete(int32_t count, int64_t offset) {
  return guard(this, false, [&] {
    DeleteBytes(count, offset);
    return true;
  });
}

bool cMemoryFlow::Crop(int64_t count) {
  return guard(this, false, [&] {
    DeleteBytes(count, mSize - count);
    return true;
  });
}

bool cMemoryFlow::SetSize(int64_t size) {
  return guard(this, false, [&] {
    const int64_t current = KnownSize("{Self.Size}");
    if (size > current) {
      InsertBytes(size - current, current);
    } else if (size < current) {
      DeleteBytes(current - size, size);
    }
    mOffset = 0;
    return true;
  });
}

bool cMemoryFlow::CopyFrom(cFlow* source, int32_t count) {
  mLastIO = -1;
  return guard(this, false, [&] {
    if (source == nullptr) raise_contract_error(errPreCondition, "{fl=NIL}");
    if (count < 0) raise_contract_error(errPreCondition, "{sz<0}");
    RequireOpened();
    if (!source->IsOpened()) raise_error(errInvariant, "{not fl.IsOpened}");
    if (!source->IsReadable()) raise_error(errInvariant, "{not fl.IsReadable}");
    if (source->Curr() + count > source->Size()) raise_error(errInvariant, "{fl.Curr + sz > fl.Size}");
    if (mFixed && mOffset + count > mSize) raise_error(errInvariant, "{not IsScalable}");
    mLastIO = 0;
    // Nothing to move is a success, not a failed allocation.
    if (count == 0) return true;
    cCopyBuffer buffer(count);
    int64_t moved = 0;
    while (moved < count) {
      const auto piece = static_cast<int32_t>(std::min<int64_t>(count - moved, buffer.Size()));
      if (!source->Read(buffer.Data(), piece)) {
        mLastIO = moved;
        raise_error(errQSFCall, "{fl.Read}");
      }
      try {
        WriteBytes(buffer.Data(), piece);
      } catch (const std::exception&) {
        mLastIO += moved;
        raise_error(errQSFCall, "{Self.Write}");
      }
      moved += piece;
    }
    mLastIO = count;
    return true;
  });
}

bool cMemoryFlow::CopyTo(cFlow* target, int32_t count) {
  mLastIO = -1;
  return guard(this, false, [&] {
    if (target == nullptr) raise_contract_error(errPreCondition, "{fl=NIL}");
    if (count < 0) raise_contract_error(errPreCondition, "{sz<0}");
    RequireOpened();
    if (!target->IsOpened()) raise_error(errInvariant, "{not fl.IsOpened}");
    if (!target->IsWritable()) raise_error(errInvariant, "{not fl.IsWritable}");
    if (mOffset + count > mSize) raise_error(errInvariant, "{Curr+sz>Size}");
    if (!target->IsScalable() && target->Curr() + count > target->Size())
      raise_error(errInvariant, "{not fl.IsScalable}");
    mLastIO = 0;
    // Nothing to move is a success, not a failed allocation.
    if (count == 0) return true;
    cCopyBuffer buffer(count);
    int64_t moved = 0;
    while (moved < count) {
      const auto piece = static_cast<int32_t>(std::min<int64_t>(count - moved, buffer.Size()));
      try {
        ReadBytes(buffer.Data(), piece);
      } catch (const std::exception&) {
        mLastIO = moved;
        raise_error(errQSFCall, "{Self.Read}");
      }
      if (!target->Write(buffer.Data(), piece)) {
        mLastIO = moved + target->LastIO();
        raise_error(errQSFCall, "{fl.Write}");
      }
      moved += piece;
    }
    mLastIO = count;
    return true;
  });
}

int32_t cMemoryFlow::LastIO() {
  // Single operations move at most an int32 count; only opening over a large
  // initial block can report more.
  return static_cast<int32_t>(std::clamp<int64_t>(mLastIO, 0, kMaxChunkBytes));
}

// ---------------------------------------------------------------------------
// The write flow
// ---------------------------------------------------------------------------

cWriteFlow::cWriteFlow()
    : cMemoryFlow(rSettings{.initial_size = kWriteChunkSize, .chunk_size = kWriteChunkSize}) {}

std::unique_ptr<cWriteFlow> cWriteFlow::CreateFixed(bool fixed, int64_t size, const void* data) {
  return std::unique_ptr<cWriteFlow>(new cWriteFlow(FixedSettings(fixed, size, data)));
}

void cWriteFlow::WriteBytes(const void* buffer, int32_t count) {
  cMemoryFlow::WriteBytes(buffer, count);
  mTotal += count;
}

// Texts longer than one write can move go in pieces.
void cWriteFlow::WriteOrRaise(std::string_view text) {
  while (!text.empty()) {
    const size_t piece = std::min<size_t>(text.size(), std::numeric_limits<int32_t>::max());
    if (!Write(text.data(), static_cast<int32_t>(piece))) raise_error(errQSFCall, "{not cWriteFlow.Write}");
    text.remove_prefix(piece);
  }
}

void cWriteFlow::WriteText(std::string_view text) {
  WriteOrRaise(text);
}

void cWriteFlow::WriteLine(std::string_view text) {
  WriteOrRaise(text);
  WriteOrRaise("\r\n");
}
