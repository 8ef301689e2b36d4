// The chunked array: entries cut from fixed blocks that never move, addressed
// through a two-level directory of slot pointers so that insertion, deletion
// and sorting only move pointers.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <vector>

#include "core/qsf_base_array.h"
#include "core/qsf_base_error.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_base_object.h"

namespace {

struct rClassLayout {
  uint32_t capacity;
  uint32_t k;  // trunc(sqrt(capacity)): slots per chunk and chunks per directory
};

constexpr uint8_t kMinClass = 5;
constexpr uint8_t kMaxClass = 11;
constexpr uint8_t kDefaultClass = 6;
constexpr rClassLayout kLayouts[] = {
    {16, 4},
    {1024, 32},
    {65536, 256},
    {4194304, 2048},
    {268435456, 16384},
    {1073741824, 32768},
    {4294836225u, 65535},
};

constexpr bool layouts_hold_k_squared() {
  for (const rClassLayout& l : kLayouts) {
    uint64_t k = l.k;
    if (k * k > l.capacity || (k + 1) * (k + 1) <= l.capacity) return false;
  }
  return true;
}
static_assert(layouts_hold_k_squared(), "K must be trunc(sqrt(capacity))");

const rClassLayout& layout_of(uint8_t capacity_class) {
  return kLayouts[capacity_class - kMinClass];
}

// Entries are packed at the entry size, so a link word may sit unaligned.
void* load_word(const void* at) {
  void* word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

void store_word(void* at, void* word) {
  std::memcpy(at, &word, sizeof word);
}

// Steps through count entries from first along the next link, as the entry
// operations do; without a next link only the first entry can be handled.
template <class P, class F>
bool step_entries(const cArray& array, P first, uint32_t count, F&& handle) {
  const bool linked = array.LinkMode() == 1 || array.LinkMode() == 3;
  P entry = first;
  for (uint32_t i = 0; i < count; ++i) {
    if (entry == nullptr || !handle(entry)) return false;
    if (i + 1 < count) {
      if (!linked) return false;
      entry = static_cast<P>(array.NextOf(entry));
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// The four sort forms over a pointer array. The compare function is called
// exactly as each form prescribes, because the order of equal elements shows.

struct rSortContext {
  const tArrayCompare& compare;
  const uint8_t& cancel;  // may be set by the compare function while sorting
};

bool sort_gapped_insertion(void** a, uint64_t n, uint64_t gap, const rSortContext& ctx) {
  for (uint64_t i = gap; i < n; ++i) {
    if (ctx.cancel != 0) return false;
    void* moving = a[i];
    uint64_t j = i;
    while (j >= gap && ctx.compare(a[j - gap], moving) > 0) {
      a[j] = a[j - gap];
      j -= gap;
    }
    a[j] = moving;
  }
  return true;
}

bool sort_insertion(void** a, uint64_t n, const rSortContext& ctx) {
  return sort_gapped_insertion(a, n, 1, ctx);
}

bool sort_shell(void** a, uint64_t n, const rSortContext& ctx) {
  for (uint64_t gap = 3; gap >= 1; gap /= 2) {
    if (!sort_gapped_insertion(a, n, gap, ctx)) return false;
  }
  return true;
}

// Pivot = the first element; the hole moves between the two ends.
int64_t quick_partition(void** a, int64_t lo, int64_t hi, const rSortContext& ctx) {
  void* pivot = a[lo];
  int64_t i = lo;
  int64_t j = hi;
  while (i < j) {
    while (i < j && ctx.compare(a[j], pivot) >= 0) --j;
    a[i] = a[j];
    while (i < j && ctx.compare(a[i], pivot) <= 0) ++i;
    a[j] = a[i];
  }
  a[i] = pivot;
  return i;
}

// Recursing only into the smaller side keeps the depth at O(log n) even for
// sorted input, where the first-element pivot splits off one element per step;
// the partitions, and so the result, are those of the plain recursive form.
bool sort_quick(void** a, int64_t lo, int64_t hi, const rSortContext& ctx) {
  while (lo < hi) {
    if (ctx.cancel != 0) return false;
    int64_t p = quick_partition(a, lo, hi, ctx);
    if (p - lo < hi - p) {
      if (!sort_quick(a, lo, p - 1, ctx)) return false;
      lo = p + 1;
    } else {
      if (!sort_quick(a, p + 1, hi, ctx)) return false;
      hi = p - 1;
    }
  }
  return true;
}

// Heap positions are 1-based: element k lives at a[k - 1].
void heap_sift(void** a, uint64_t k, uint64_t size, const rSortContext& ctx) {
  void* moving = a[k - 1];
  while (2 * k <= size) {
    uint64_t child = 2 * k;
    if (child < size && ctx.compare(a[child - 1], a[child]) < 0) ++child;
    if (ctx.compare(moving, a[child - 1]) >= 0) break;
    a[k - 1] = a[child - 1];
    k = child;
  }
  a[k - 1] = moving;
}

bool sort_heap(void** a, uint64_t n, const rSortContext& ctx) {
  for (uint64_t k = n / 2; k >= 1; --k) {
    if (ctx.cancel != 0) return false;
    heap_sift(a, k, n, ctx);
  }
  for (uint64_t size = n; size > 1; --size) {
    if (ctx.cancel != 0) return false;
    std::swap(a[0], a[size - 1]);
    heap_sift(a, 1, size - 1, ctx);
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------

struct cArray::rBlock {
  rBlock* next;
  uint8_t* data;
  uint32_t capacity;  // the block bytes when the block was made
  uint32_t used;
};

// Entry data starts after the block record, aligned for any entry struct.
static constexpr size_t kBlockHeader = 32;

// A cursor over the occupied slots in position order.
struct cArray::rSlotWalk {
  const cArray& array;
  uint32_t chunk = 0;
  uint32_t slot = 0;

  rSlotWalk(const cArray& a, uint32_t position) : array(a) { a.Locate(position, chunk, slot); }
  void* Entry() const { return array.mDirectory[chunk].slots[slot]; }
  void** Slot() const { return &array.mDirectory[chunk].slots[slot]; }
  void Advance() {
    ++slot;
    while (chunk < array.mK && slot >= array.mDirectory[chunk].used) {
      ++chunk;
      slot = 0;
    }
  }
};

cArray::cArray(uint32_t entry_size, uint8_t capacity_class, uint8_t link_mode) {
  mLinkMode = link_mode <= 3 ? link_mode : 0;
  mEntrySize = std::max({entry_size, LinkBytes(), 1u});
  mInitialClass = capacity_class >= kMinClass && capacity_class <= kMaxClass ? capacity_class : kDefaultClass;
  SetLayout(mInitialClass);
}

cArray::~cArray() {
  Clear();
}

void cArray::SetLayout(uint8_t capacity_class) {
  const rClassLayout& layout = layout_of(capacity_class);
  mCurrentClass = capacity_class;
  mCapacity = layout.capacity;
  mK = layout.k;
  mSlotBytes = mK * static_cast<uint32_t>(sizeof(void*));
  const uint64_t full = static_cast<uint64_t>(mK) * mEntrySize;
  mBlockBytes = full <= kMaxBlockBytes ? static_cast<uint32_t>(full)
                                       : std::max(mEntrySize, kMaxBlockBytes / mEntrySize * mEntrySize);
}

void* cArray::NextOf(const void* entry) const {
  return entry != nullptr && HasNextLink() ? load_word(entry) : nullptr;
}

void* cArray::PrevOf(const void* entry) const {
  if (entry == nullptr) return nullptr;
  if (mLinkMode == 2) return load_word(entry);
  if (mLinkMode == 3) return load_word(static_cast<const uint8_t*>(entry) + kLinkSize);
  return nullptr;
}

void cArray::SetNext(void* entry, void* next) const {
  if (HasNextLink()) store_word(entry, next);
}

void cArray::SetPrev(void* entry, void* prev) const {
  if (mLinkMode == 2) store_word(entry, prev);
  if (mLinkMode == 3) store_word(static_cast<uint8_t*>(entry) + kLinkSize, prev);
}

// Makes before and after neighbours; either may be nullptr (an end).
void cArray::Link(void* before, void* after) const {
  if (before != nullptr) SetNext(before, after);
  if (after != nullptr) SetPrev(after, before);
}

void cArray::LinkRun(void* before, void* const* entries, uint32_t n, void* after) const {
  if (mLinkMode == 0) return;
  for (uint32_t i = 0; i < n; ++i) {
    Link(before, entries[i]);
    before = entries[i];
  }
  Link(before, after);
}

// Links positions first..last in position order and to their neighbours.
void cArray::Relink(uint32_t first, uint32_t last) const {
  if (mLinkMode == 0) return;
  void* before = Get(first - 1);
  rSlotWalk walk(*this, first);
  for (uint32_t p = first; p <= last; ++p, walk.Advance()) {
    void* entry = walk.Entry();
    Link(before, entry);
    before = entry;
  }
  Link(before, Get(last + 1));
}

// The smallest class from the initial one up that holds needed entries.
bool cArray::ClassFor(uint64_t needed, uint8_t& capacity_class) const {
  for (uint8_t c = mInitialClass; c <= kMaxClass; ++c) {
    if (layout_of(c).capacity >= needed) {
      capacity_class = c;
      return true;
    }
  }
  return false;
}

// An insert that grows leaves room for two more chunks of the new class, so a
// run of inserts does not rebuild the directory each time.
bool cArray::InsertClass(uint64_t needed, uint8_t& capacity_class) const {
  if (!ClassFor(needed, capacity_class)) return false;
  uint8_t roomier = capacity_class;
  // Near the top class the margin may not fit; the request itself still does.
  if (ClassFor(needed + 2ull * layout_of(capacity_class).k, roomier)) capacity_class = roomier;
  return true;
}

bool cArray::Locate(uint32_t position, uint32_t& chunk, uint32_t& slot) const {
  if (position == 0 || position > mCount) return false;
  uint32_t rest = position - 1;
  for (uint32_t c = 0; c < mK; ++c) {
    if (rest < mDirectory[c].used) {
      chunk = c;
      slot = rest;
      return true;
    }
    rest -= mDirectory[c].used;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Entry memory

bool cArray::NewBlock() {
  static_assert(sizeof(rBlock) <= kBlockHeader);
  uint8_t* raw = nullptr;
  if (!mem_alloc(raw, static_cast<int64_t>(kBlockHeader) + mBlockBytes)) return false;
  rBlock* block = reinterpret_cast<rBlock*>(raw);
  block->next = nullptr;
  block->data = raw + kBlockHeader;
  block->capacity = mBlockBytes;
  block->used = 0;
  if (mCurrentBlock != nullptr) {
    mCurrentBlock->next = block;
  } else {
    mFirstBlock = block;
  }
  mCurrentBlock = block;
  return true;
}

// A zeroed entry: the most recently freed one, else the next one cut from the
// current block.
void* cArray::TakeEntry() {
  void* entry = mFreeList;
  if (entry != nullptr) {
    mFreeList = load_word(entry);
  } else {
    if (mCurrentBlock == nullptr || mCurrentBlock->capacity - mCurrentBlock->used < mEntrySize) {
      if (!NewBlock()) return nullptr;
    }
    entry = mCurrentBlock->data + mCurrentBlock->used;
    mCurrentBlock->used += mEntrySize;
  }
  std::memset(entry, 0, mEntrySize);
  return entry;
}

// Entries too small to hold the chain word stay unused until Clear.
void cArray::ReleaseEntry(void* entry) {
  if (mEntrySize < sizeof(void*)) return;
  store_word(entry, mFreeList);
  mFreeList = entry;
}

bool cArray::TakeEntries(void** entries, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    entries[i] = TakeEntry();
    if (entries[i] == nullptr) {
      ReturnEntries(entries, i);
      mLastError = errArrayNoDataSpace;
      return false;
    }
  }
  return true;
}

// Gives back entries in reverse, which restores the free list's old order.
void cArray::ReturnEntries(void* const* entries, uint32_t n) {
  for (uint32_t i = n; i-- > 0;) ReleaseEntry(entries[i]);
}

void cArray::FreeBlocks() {
  for (rBlock* block = mFirstBlock; block != nullptr;) {
    rBlock* next = block->next;
    mem_free(block);
    block = next;
  }
  mFirstBlock = nullptr;
  mCurrentBlock = nullptr;
}

// ---------------------------------------------------------------------------
// Directory

bool cArray::EnsureDirectory() {
  if (mDirectory != nullptr) return true;
  if (!mem_alloc(mDirectory, static_cast<int64_t>(mK) * sizeof(rChunk))) {
    mLastError = errNEnoughMem;
    return false;
  }
  std::memset(mDirectory, 0, static_cast<size_t>(mK) * sizeof(rChunk));
  return true;
}

void cArray::FreeDirectory() {
  if (mDirectory == nullptr) return;
  // Slot arrays are made in chunk order (a rebuild's rows, then the chunks an
  // append moves on to), so the first chunk without one ends them.
  for (uint32_t c = 0; c < mK && mDirectory[c].slots != nullptr; ++c) mem_free(mDirectory[c].slots);
  mem_free(mDirectory);
}

// The chunk where the next append starts: the one that took the last appended
// entry while it has room, else the last chunk holding entries when it has
// room, else the chunk after it (mK when there is none).
uint32_t cArray::AppendChunk() const {
  if (mAppendChunk >= 0) {
    const uint32_t c = static_cast<uint32_t>(mAppendChunk);
    return mDirectory[c].used < mK ? c : c + 1;
  }
  if (mCount == 0) return 0;
  for (uint32_t c = mK; c-- > 0;) {
    if (mDirectory[c].used > 0) return mDirectory[c].used < mK ? c : c + 1;
  }
  return 0;
}

// Builds a directory of the class with the slots packed in position order and
// the n new entries at position; the old directory is freed only on success.
bool cArray::Rebuild(uint8_t capacity_class, uint32_t position, void* const* entries, uint32_t n) {
  const uint32_t k = layout_of(capacity_class).k;
  const uint64_t total = static_cast<uint64_t>(mCount) + n;
  const uint32_t rows = static_cast<uint32_t>((total + k - 1) / k);
  const size_t slot_bytes = static_cast<size_t>(k) * sizeof(void*);

  rChunk* directory = nullptr;
  bool ok = mem_alloc(directory, static_cast<int64_t>(k) * sizeof(rChunk));
  if (ok) std::memset(directory, 0, static_cast<size_t>(k) * sizeof(rChunk));
  for (uint32_t r = 0; ok && r < rows; ++r) {
    ok = mem_alloc(directory[r].slots, static_cast<int64_t>(slot_bytes));
    if (ok) std::memset(directory[r].slots, 0, slot_bytes);
  }
  if (!ok) {
    for (uint32_t r = 0; directory != nullptr && r < rows; ++r) mem_free(directory[r].slots);
    mem_free(directory);
    mLastError = errNEnoughMem;
    return false;
  }

  uint64_t at = 0;
  auto put = [&](void* entry) {
    directory[at / k].slots[at % k] = entry;
    ++at;
  };
  auto put_new = [&] {
    for (uint32_t i = 0; i < n; ++i) put(entries[i]);
  };
  rSlotWalk walk(*this, 1);
  for (uint32_t p = 1; p <= mCount; ++p, walk.Advance()) {
    if (p == position) put_new();
    put(walk.Entry());
  }
  if (position > mCount) put_new();
  for (uint32_t r = 0; r < rows; ++r) {
    directory[r].used = static_cast<uint32_t>(std::min<uint64_t>(k, total - static_cast<uint64_t>(r) * k));
  }

  FreeDirectory();
  mDirectory = directory;
  SetLayout(capacity_class);
  mAppendChunk = -1;
  return true;
}

// Puts n entries into the slots after the last occupied one, from chunk start
// on; the slot arrays come first, so a failure changes nothing.
bool cArray::FillSlots(uint32_t start, void* const* entries, uint32_t n) {
  uint32_t left = n;
  for (uint32_t c = start; left > 0; ++c) {
    if (mDirectory[c].slots == nullptr) {
      if (!mem_alloc(mDirectory[c].slots, mSlotBytes)) {
        mLastError = errNEnoughMem;
        return false;
      }
      std::memset(mDirectory[c].slots, 0, mSlotBytes);
    }
    left -= std::min(left, mK - mDirectory[c].used);
  }
  uint32_t done = 0;
  for (uint32_t c = start; done < n; ++c) {
    rChunk& chunk = mDirectory[c];
    const uint32_t take = std::min(n - done, mK - chunk.used);
    if (take == 0) continue;
    std::memcpy(chunk.slots + chunk.used, entries + done, take * sizeof(void*));
    chunk.used += take;
    done += take;
    mAppendChunk = c;
  }
  return true;
}

bool cArray::PlaceAppend(void* const* entries, uint32_t n) {
  const uint64_t needed = static_cast<uint64_t>(mCount) + n;
  if (needed > mCapacity) {
    uint8_t grown = 0;
    if (!ClassFor(needed, grown)) {
      mLastError = errNEnoughMem;
      return false;
    }
    return Rebuild(grown, mCount + 1, entries, n);
  }
  if (!EnsureDirectory()) return false;
  const uint32_t start = AppendChunk();
  uint64_t room = 0;
  if (start < mK) {
    room = (mK - mDirectory[start].used) + static_cast<uint64_t>(mK - start - 1) * mK;
  }
  // Deletions left holes in earlier chunks: pack the slots to the front.
  if (room < n) return Rebuild(mCurrentClass, mCount + 1, entries, n);
  return FillSlots(start, entries, n);
}

bool cArray::PlaceInsert(uint32_t position, void* const* entries, uint32_t n) {
  const uint64_t needed = static_cast<uint64_t>(mCount) + n;
  if (needed > mCapacity) {
    uint8_t grown = 0;
    if (!InsertClass(needed, grown)) {
      mLastError = errNEnoughMem;
      return false;
    }
    return Rebuild(grown, position, entries, n);
  }
  uint32_t c = 0;
  uint32_t s = 0;
  if (!Locate(position, c, s)) {
    mLastError = errArrayNullChunk;
    return false;
  }
  rChunk& chunk = mDirectory[c];
  if (mK - chunk.used < n) return Rebuild(mCurrentClass, position, entries, n);
  std::memmove(chunk.slots + s + n, chunk.slots + s, (chunk.used - s) * sizeof(void*));
  std::memcpy(chunk.slots + s, entries, n * sizeof(void*));
  chunk.used += n;
  return true;
}

// Adds n zeroed entries at position (count + 1 appends), linked in order.
void* cArray::AddEntries(uint32_t position, uint32_t n) {
  if (static_cast<uint64_t>(mCount) + n > layout_of(kMaxClass).capacity) {
    mLastError = errNEnoughMem;
    return nullptr;
  }
  // Most calls add a few entries: their addresses stay on the stack, so an
  // append costs no heap allocation beyond the entries themselves.
  void* local[16];
  std::unique_ptr<void*[]> heap;
  void** entries = local;
  if (n > std::size(local)) {
    heap.reset(new (std::nothrow) void*[n]);
    if (!heap) {
      mLastError = errNEnoughMem;
      return nullptr;
    }
    entries = heap.get();
  }
  if (!TakeEntries(entries, n)) return nullptr;
  void* before = position > mCount ? Last() : Get(position - 1);
  void* after = Get(position);
  const bool placed = position > mCount ? PlaceAppend(entries, n) : PlaceInsert(position, entries, n);
  if (!placed) {
    ReturnEntries(entries, n);
    return nullptr;
  }
  LinkRun(before, entries, n, after);
  mCount += n;
  return entries[0];
}

void* cArray::Append(uint32_t n) {
  mLastError = 0;
  if (n == 0) return nullptr;
  // One entry after the last one, into the chunk that took the last append
  // while it has room: no directory search, no entry list. The chunk's slot
  // array exists, and a chunk with room means the capacity has room too.
  if (n == 1 && mAppendChunk >= 0) {
    rChunk& chunk = mDirectory[mAppendChunk];
    if (chunk.used > 0 && chunk.used < mK) {
      void* entry = TakeEntry();
      if (entry == nullptr) {
        mLastError = errArrayNoDataSpace;
        return nullptr;
      }
      if (mLinkMode != 0) Link(chunk.slots[chunk.used - 1], entry);
      chunk.slots[chunk.used++] = entry;
      ++mCount;
      return entry;
    }
  }
  return AddEntries(mCount + 1, n);
}

void* cArray::Insert(uint32_t position, uint32_t n) {
  if (position > mCount) return Append(n);
  mLastError = 0;
  if (position == 0 || n == 0) return nullptr;
  return AddEntries(position, n);
}

// ---------------------------------------------------------------------------
// Removal

// Linked modes hand the finaliser one run per chunk, the others one entry.
void cArray::FinalizeRange(uint32_t position, uint32_t n) {
  uint32_t c = 0;
  uint32_t s = 0;
  if (!Locate(position, c, s)) return;
  for (uint32_t left = n; left > 0; ++c, s = 0) {
    const rChunk& chunk = mDirectory[c];
    const uint32_t take = std::min(left, chunk.used - s);
    if (take == 0) continue;
    if (HasNextLink()) {
      FinalizeEntries(chunk.slots[s], take);
    } else {
      for (uint32_t i = s; i < s + take; ++i) FinalizeEntries(chunk.slots[i], 1);
    }
    left -= take;
  }
}

// Closes up the slots of positions position..position+n-1 and puts their
// entries on the free list in position order; chunks are not merged.
void cArray::RemoveSlots(uint32_t position, uint32_t n) {
  uint32_t c = 0;
  uint32_t s = 0;
  if (!Locate(position, c, s)) return;
  for (uint32_t left = n; left > 0; ++c, s = 0) {
    rChunk& chunk = mDirectory[c];
    const uint32_t take = std::min(left, chunk.used - s);
    if (take == 0) continue;
    for (uint32_t i = s; i < s + take; ++i) ReleaseEntry(chunk.slots[i]);
    std::memmove(chunk.slots + s, chunk.slots + s + take, (chunk.used - s - take) * sizeof(void*));
    std::fill(chunk.slots + chunk.used - take, chunk.slots + chunk.used, nullptr);
    chunk.used -= take;
    left -= take;
  }
  mCount -= n;
  mAppendChunk = -1;
}

bool cArray::Delete(uint32_t position, uint32_t n) {
  mLastError = 0;
  if (position == 0 || position > mCount || n == 0) return false;
  n = std::min(n, mCount - position + 1);
  void* before = Get(position - 1);
  void* after = Get(position + n);
  FinalizeRange(position, n);
  RemoveSlots(position, n);
  Link(before, after);
  return true;
}

bool cArray::DeleteLast(uint32_t n) {
  mLastError = 0;
  if (mCount == 0) return true;
  n = std::min(n, mCount);
  if (n == 0) return false;
  return Delete(mCount - n + 1, n);
}

bool cArray::DeleteAll() {
  mLastError = 0;
  return mCount == 0 || Delete(1, mCount);
}

void cArray::Clear() {
  if (mCount > 0) {
    if (HasNextLink()) {
      FinalizeEntries(First(), mCount);
    } else {
      uint32_t left = mCount;
      for (uint32_t c = 0; left > 0 && c < mK; ++c) {
        const rChunk& chunk = mDirectory[c];
        for (uint32_t s = 0; s < chunk.used; ++s) FinalizeEntries(chunk.slots[s], 1);
        left -= std::min(left, chunk.used);
      }
    }
  }
  FreeBlocks();
  FreeDirectory();
  SetLayout(mInitialClass);
  mCount = 0;
  mFreeList = nullptr;
  mAppendChunk = -1;
  mLastError = 0;
}

// Removes every entry without finalising it: for entries whose payload was
// never constructed.
void cArray::DropAll() {
  if (mCount > 0) RemoveSlots(1, mCount);
}

// ---------------------------------------------------------------------------
// Lookup

void* cArray::Get(uint32_t position) const {
  uint32_t c = 0;
  uint32_t s = 0;
  return Locate(position, c, s) ? mDirectory[c].slots[s] : nullptr;
}

void* cArray::Last() const {
  // The chunk of the last append, while known, is the last one holding entries.
  if (mAppendChunk >= 0) {
    const rChunk& chunk = mDirectory[mAppendChunk];
    if (chunk.used > 0) return chunk.slots[chunk.used - 1];
  }
  for (uint32_t c = mCount > 0 ? mK : 0; c-- > 0;) {
    if (mDirectory[c].used > 0) return mDirectory[c].slots[mDirectory[c].used - 1];
  }
  return nullptr;
}

uint32_t cArray::IndexOf(const void* entry) const {
  if (entry == nullptr || mCount == 0) return 0;
  uint32_t position = 0;
  for (uint32_t c = 0; c < mK; ++c) {
    const rChunk& chunk = mDirectory[c];
    for (uint32_t s = 0; s < chunk.used; ++s) {
      ++position;
      if (chunk.slots[s] == entry) return position;
    }
  }
  return 0;
}

// Calls step over the first count entries: once from the first entry in the
// linked modes 1 and 3, once per entry otherwise.
bool cArray::EachRun(uint32_t count, const std::function<bool(void*, uint32_t)>& step) const {
  if (count == 0) return true;
  if (HasNextLink()) return step(First(), count);
  rSlotWalk walk(*this, 1);
  for (uint32_t p = 1; p <= count; ++p, walk.Advance()) {
    if (!step(walk.Entry(), 1)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Sorting

bool cArray::Sort(const tArrayCompare& compare, uint32_t first, uint32_t last) {
  return SortRange(compare, first, last, false);
}

bool cArray::SortInsertion(const tArrayCompare& compare, uint32_t first, uint32_t last) {
  return SortRange(compare, first, last, true);
}

bool cArray::SortRange(const tArrayCompare& compare, uint32_t first, uint32_t last, bool insertion_only) {
  mLastError = 0;
  if (mCount == 0) return true;
  if (!compare) return false;
  if (first == 0) first = 1;
  if (first > mCount) return false;
  if (last == 0 || last > mCount) last = mCount;
  if (last < first) return false;
  if (last == first) return true;

  const uint32_t n = last - first + 1;
  std::vector<void*> order;
  try {
    order.resize(n);
  } catch (const std::bad_alloc&) {
    mLastError = errNEnoughMem;
    return false;
  }
  rSlotWalk walk(*this, first);
  for (uint32_t i = 0; i < n; ++i, walk.Advance()) order[i] = walk.Entry();

  mCancel = 0;
  const rSortContext ctx{compare, mCancel};
  bool sorted;
  // The form follows the count of the whole array, not of the range.
  if (insertion_only || mCount < 10) {
    sorted = sort_insertion(order.data(), n, ctx);
  } else if (mCount < 100) {
    sorted = sort_shell(order.data(), n, ctx);
  } else if (mCount < 1000000) {
    sorted = sort_quick(order.data(), 0, static_cast<int64_t>(n) - 1, ctx);
  } else {
    sorted = sort_heap(order.data(), n, ctx);
  }
  if (!sorted) return false;

  rSlotWalk back(*this, first);
  for (uint32_t i = 0; i < n; ++i, back.Advance()) *back.Slot() = order[i];
  Relink(first, last);
  return true;
}

// ---------------------------------------------------------------------------
// Clone, read and write

// A destination takes copies that its own finaliser will release: it must
// have the same shape and be of the same class, or a plain cArray.
bool cArray::AcceptsCopies(const cArray* destination) const {
  if (destination == nullptr) return true;
  if (destination == this || destination->mEntrySize != mEntrySize || destination->mLinkMode != mLinkMode) {
    return false;
  }
  return typeid(*destination) == typeid(*this) || typeid(*destination) == typeid(cArray);
}

cArray* cArray::Clone(cArray* destination) {
  if (!AcceptsCopies(destination)) {
    mLastError = errPreCondition;
    return nullptr;
  }
  mLastError = 0;
  std::unique_ptr<cArray> created;
  if (destination == nullptr) {
    try {
      created = std::make_unique<cArray>(mEntrySize, mInitialClass, mLinkMode);
    } catch (const std::bad_alloc&) {
      mLastError = errArrayCloneNew;
      return nullptr;
    }
    destination = created.get();
  } else {
    destination->Clear();
  }
  if (!CopyInto(destination)) return nullptr;
  created.release();
  return destination;
}

// Appends count entries to the empty destination and copies the payloads
// with this array's CopyEntries. On failure the destination is left empty and
// holds no copy.
bool cArray::CopyInto(cArray* destination) {
  if (mCount == 0) return true;
  void* first = destination->Append(mCount);
  if (first == nullptr) {
    mLastError = errArrayCloneAppend;
    return false;
  }
  if (HasNextLink()) {
    if (CopyEntries(First(), first, mCount)) return true;
  } else {
    rSlotWalk from(*this, 1);
    rSlotWalk to(*destination, 1);
    uint32_t copied = 0;
    while (copied < mCount && CopyEntries(from.Entry(), to.Entry(), 1)) {
      ++copied;
      from.Advance();
      to.Advance();
    }
    if (copied == mCount) return true;
    if (copied > 0) destination->Delete(1, copied);
  }
  destination->DropAll();
  mLastError = errArrayCloneCopy;
  return false;
}

// True when the flow's remaining bytes can hold count payloads, or when the
// flow cannot tell its size.
bool cArray::FlowHolds(cFlow* flow, uint32_t count) const {
  const uint64_t payload = MinFlowBytesPerEntry();
  if (payload == 0 || count == 0) return true;
  const int64_t size = flow->Size();
  if (size < 0) return true;
  const int64_t curr = std::max<int64_t>(flow->Curr(), 0);
  const uint64_t remaining = size > curr ? static_cast<uint64_t>(size - curr) : 0;
  return count <= remaining / payload;
}

bool cArray::Read(cFlow* flow) {
  if (flow == nullptr) {
    mLastError = errInvariant;
    return false;
  }
  mLastError = errArrayRead;
  uint8_t raw[4];
  if (!flow->Read(raw, 4)) return false;
  const uint32_t count = static_cast<uint32_t>(raw[0]) | static_cast<uint32_t>(raw[1]) << 8 |
                         static_cast<uint32_t>(raw[2]) << 16 | static_cast<uint32_t>(raw[3]) << 24;
  if (!FlowHolds(flow, count)) return false;

  const uint32_t kept = std::min(count, mCount);
  if (count > mCount && Append(count - mCount) == nullptr) return false;
  if (count < mCount) DeleteLast(mCount - count);
  mLastError = errArrayRead;
  // What the overwritten entries own is released first; every entry then
  // reaches ReadEntries with a zeroed payload, as a new one does.
  FinalizeRange(1, kept);
  rSlotWalk walk(*this, 1);
  for (uint32_t p = 1; p <= kept; ++p, walk.Advance()) std::memset(Payload(walk.Entry()), 0, PayloadSize());

  if (!EachRun(count, [&](void* entry, uint32_t n) { return ReadEntries(entry, n, flow); })) return false;
  mLastError = 0;
  return true;
}

bool cArray::Write(cFlow* flow) {
  if (flow == nullptr) {
    mLastError = errInvariant;
    return false;
  }
  mLastError = errArrayWrite;
  const uint8_t raw[4] = {static_cast<uint8_t>(mCount), static_cast<uint8_t>(mCount >> 8),
                          static_cast<uint8_t>(mCount >> 16), static_cast<uint8_t>(mCount >> 24)};
  if (!flow->Write(raw, 4)) return false;
  if (!EachRun(mCount, [&](void* entry, uint32_t n) { return WriteEntries(entry, n, flow); })) return false;
  mLastError = 0;
  return true;
}

// ---------------------------------------------------------------------------
// Entry operations of the base array: raw payload bytes

void cArray::FinalizeEntries(void* first, uint32_t count) {}

bool cArray::CopyEntries(const void* source, void* destination, uint32_t count) {
  void* to = destination;
  return step_entries(*this, source, count, [&](const void* from) {
    if (to == nullptr) return false;
    std::memcpy(Payload(to), Payload(from), PayloadSize());
    to = NextOf(to);
    return true;
  });
}

bool cArray::ReadEntries(void* first, uint32_t count, cFlow* flow) {
  const uint32_t payload = PayloadSize();
  if (flow == nullptr || payload > static_cast<uint32_t>(INT32_MAX)) return false;
  return step_entries(*this, first, count, [&](void* entry) {
    return payload == 0 || flow->Read(Payload(entry), static_cast<int32_t>(payload));
  });
}

bool cArray::WriteEntries(const void* first, uint32_t count, cFlow* flow) {
  const uint32_t payload = PayloadSize();
  if (flow == nullptr || payload > static_cast<uint32_t>(INT32_MAX)) return false;
  return step_entries(*this, first, count, [&](const void* entry) {
    return payload == 0 || flow->Write(Payload(entry), static_cast<int32_t>(payload));
  });
}
