// Storage of the token model: the arena, and the allocation of the model's
// records from it or from the heap.
#include "markup/qsf_parser_runeform_arena.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "core/qsf_encoding.h"
#include "markup/qsf_parser_runeform.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define RF_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define RF_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
// A gap after each piece, so that writing past a record is caught as it is
// on the heap.
constexpr size_t kRedZone = 16;
#else
#define RF_POISON(p, n) ((void)(p), (void)(n))
#define RF_UNPOISON(p, n) ((void)(p), (void)(n))
constexpr size_t kRedZone = 0;
#endif

namespace {

thread_local cRFArena* tCurrent = nullptr;

constexpr size_t round_up(size_t n) {
  return (n + cRFArena::kAlign - 1) & ~(cRFArena::kAlign - 1);
}

}  // namespace

cRFArena* cRFArena::Current() {
  return tCurrent;
}

cRFArena::rScope::rScope(cRFArena* arena) : mPrevious(tCurrent) {
  tCurrent = arena;
}

cRFArena::rScope::~rScope() {
  tCurrent = mPrevious;
}

void* cRFArena::AllocateChecked(size_t size) {
  if (size > SIZE_MAX - kAlign - kRedZone) throw std::bad_alloc();
  const size_t need = round_up(size == 0 ? 1 : size) + kRedZone;
  if (static_cast<size_t>(mEnd - mNext) < need) return AllocateSlow(size);
  uint8_t* p = mNext;
  mNext += need;
  mUsed += need;
  RF_UNPOISON(p, size);
  return p;
}

namespace {

// Whole blocks of the growth sizes that released arenas leave for the next
// parse of the process. A fresh block costs a fault and the clearing of every
// page it has; a block kept here costs neither. Huge blocks are marked free
// while they wait, so the system may take their pages back at will; the
// smaller ones are a few megabytes together, as a heap would keep.
constexpr size_t kHuge = 2 << 20;
constexpr size_t kPoolBytes = 128u << 20;
struct rPool {
  std::mutex lock;
  std::vector<std::pair<size_t, void*>> blocks;  // bytes and block
  size_t bytes = 0;
};

// Never destroyed: an arena may be released while the process exits.
rPool& pool() {
  static rPool* const kPool = new rPool;
  return *kPool;
}

void* pool_take(size_t bytes) {
  rPool& p = pool();
  std::lock_guard<std::mutex> lock(p.lock);
  for (size_t i = p.blocks.size(); i-- > 0;) {
    if (p.blocks[i].first != bytes) continue;
    void* block = p.blocks[i].second;
    p.blocks[i] = p.blocks.back();
    p.blocks.pop_back();
    p.bytes -= bytes;
    return block;
  }
  return nullptr;
}

bool pool_keep(void* block, size_t bytes) {
  rPool& p = pool();
  std::lock_guard<std::mutex> lock(p.lock);
  if (bytes > kPoolBytes - p.bytes) return false;
  try {
    p.blocks.emplace_back(bytes, block);
  } catch (...) {
    return false;
  }
  p.bytes += bytes;
#if defined(MADV_FREE)
  if (bytes >= kHuge) madvise(block, bytes & ~(kHuge - 1), MADV_FREE);
#endif
  return true;
}

// A growth size: a power of two from the first block to the largest.
bool pooled_size(size_t bytes) {
  return bytes >= cRFArena::kFirstBlock && bytes <= cRFArena::kLargestBlock && (bytes & (bytes - 1)) == 0;
}

}  // namespace

void cRFArena::ReleasePool() noexcept {
  rPool& p = pool();
  std::lock_guard<std::mutex> lock(p.lock);
  for (const auto& entry : p.blocks) std::free(entry.second);
  p.blocks.clear();
  p.blocks.shrink_to_fit();
  p.bytes = 0;
}

size_t cRFArena::PoolBlocks() {
  rPool& p = pool();
  std::lock_guard<std::mutex> lock(p.lock);
  return p.blocks.size();
}

// Blocks of a large parse are taken as whole huge pages where the system
// offers them: a parse touches every byte it takes, and one fault a huge page
// costs far less than one for every small page of it.
void* cRFArena::NewBlock(size_t bytes) {
  void* block = pooled_size(bytes) ? pool_take(bytes) : nullptr;
  if (block != nullptr) return block;
  if (bytes >= kHuge) {
    if (posix_memalign(&block, kHuge, bytes) != 0) block = nullptr;
#if defined(MADV_HUGEPAGE)
    if (block != nullptr) madvise(block, bytes & ~(kHuge - 1), MADV_HUGEPAGE);
#endif
  } else {
    block = std::malloc(bytes);
  }
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

// A new block: pieces larger than a quarter of the next block get one of
// their own behind the current one, so the current block's rest stays in use.
void* cRFArena::AllocateSlow(size_t size) {
  const size_t need = round_up(size == 0 ? 1 : size) + kRedZone;
  if (need < size) throw std::bad_alloc();
  constexpr size_t header = round_up(sizeof(rBlock));
  const bool own = need > mGrow / 4;
  const size_t bytes = own ? need : mGrow - header;
  if (bytes > SIZE_MAX - header) throw std::bad_alloc();
  auto* block = static_cast<rBlock*>(NewBlock(header + bytes));
  block->size = bytes;
  uint8_t* first = reinterpret_cast<uint8_t*>(block) + header;
  RF_POISON(first, bytes);
  ++mBlocks;
  mUsed += need;
  if (own && mHead != nullptr) {
    block->previous = mHead->previous;
    mHead->previous = block;
  } else {
    block->previous = mHead;
    mHead = block;
    mNext = first + need;
    mEnd = first + bytes;
    if (mGrow < kLargestBlock) mGrow *= 2;
  }
  RF_UNPOISON(first, size);
  return first;
}

void cRFArena::Release() noexcept {
  constexpr size_t header = round_up(sizeof(rBlock));
  while (mHead != nullptr) {
    rBlock* previous = mHead->previous;
    RF_UNPOISON(reinterpret_cast<uint8_t*>(mHead) + header, mHead->size);
    const size_t bytes = header + mHead->size;
    if (!pooled_size(bytes) || !pool_keep(mHead, bytes)) std::free(mHead);
    mHead = previous;
  }
  mNext = mEnd = nullptr;
  mGrow = kFirstBlock;
  mUsed = 0;
  mBlocks = 0;
}

// ---------------------------------------------------------------------------
// Records of the model
// ---------------------------------------------------------------------------

// Each record carries one word before it that says where it came from, so that
// a record made while no parse runs (or outliving its staging) is freed rightly.
namespace {
enum : uintptr_t { kFromHeap = 0x48454150u, kFromArena = 0x4152454Eu };
constexpr size_t kTag = cRFArena::kAlign;
}  // namespace

void* rf_store_allocate(size_t size) {
  if (size > SIZE_MAX - kTag) throw std::bad_alloc();
  cRFArena* arena = tCurrent;
  void* raw = arena != nullptr ? arena->Allocate(size + kTag) : ::operator new(size + kTag);
  *static_cast<uintptr_t*>(raw) = arena != nullptr ? kFromArena : kFromHeap;
  return static_cast<uint8_t*>(raw) + kTag;
}

void rf_store_free(void* p) noexcept {
  if (p == nullptr) return;
  void* raw = static_cast<uint8_t*>(p) - kTag;
  // Arena records go with their arena.
  if (*static_cast<uintptr_t*>(raw) == kFromHeap) ::operator delete(raw);
}

cEncoding* rf_new_text() {
  static_assert(alignof(cEncoding) <= cRFArena::kAlign, "texts are stored with the records");
  void* place = rf_store_allocate(sizeof(cEncoding));
  try {
    return ::new (place) cEncoding();
  } catch (...) {
    rf_store_free(place);
    throw;
  }
}

std::string* rf_new_string(std::string&& text) {
  void* place = rf_store_allocate(sizeof(std::string));
  return ::new (place) std::string(std::move(text));  // a move does not throw
}

void rf_delete_string(std::string* text) noexcept {
  if (text == nullptr) return;
  using tString = std::string;
  text->~tString();
  rf_store_free(text);
}

void rf_delete_text(cEncoding* text) noexcept {
  if (text == nullptr) return;
  text->~cEncoding();
  rf_store_free(text);
}

namespace {

const rRFPackedText* packed_of(const void* payload) {
  return reinterpret_cast<const rRFPackedText*>(reinterpret_cast<uintptr_t>(payload) & ~uintptr_t{1});
}

}  // namespace

void* rf_pack_text(const char* bytes, size_t count) {
  if (count <= kRFInlineText) return rf_inline_text(bytes, count);
  cRFArena* arena = tCurrent;
  if (arena == nullptr || count > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return nullptr;
  auto* packed = static_cast<rRFPackedText*>(arena->Allocate(offsetof(rRFPackedText, bytes) + count));
  packed->count = static_cast<uint32_t>(count);
  std::memcpy(packed->bytes, bytes, count);
  return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(packed) | 1u);
}

cEncoding* rf_unpack_text(const void* payload) {
  char word_bytes[kRFInlineText];
  const char* bytes = word_bytes;
  uint32_t count = 0;
  if (rf_is_inline_text(payload)) {
    const uintptr_t word = reinterpret_cast<uintptr_t>(payload);
    count = static_cast<uint32_t>((word >> 2) & 0x3F);
    for (uint32_t i = 0; i < count; ++i) word_bytes[i] = static_cast<char>(word >> (8 * (i + 1)));
  } else {
    const rRFPackedText* packed = packed_of(payload);
    bytes = packed->bytes;
    count = packed->count;
  }
  // Made outside any arena: the token may belong to another parse than one
  // running now on this thread.
  cRFArena::rScope outside(nullptr);
  std::unique_ptr<cEncoding, rRFTextDelete> text(rf_new_text());
  const int32_t result = count == 0 ? text->AdoptBuffer(nullptr, 1, 0) : text->AdoptBuffer(bytes, 1, count);
  if (result < 0) throw std::bad_alloc();
  return text.release();
}
