// The storage of one parse's token model. The records a parse makes come from
// blocks that are released together when the tokens go, instead of one heap
// chunk each: a large document makes close to a million of them, and freeing
// them one by one cost as much as the parse itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class cRFArena {
 public:
  cRFArena() = default;
  ~cRFArena() { Release(); }
  cRFArena(const cRFArena&) = delete;
  cRFArena& operator=(const cRFArena&) = delete;

  // Storage of size bytes aligned for any record of the token model; raises
  // std::bad_alloc when no block can be had. Inline: every record of a parse
  // comes through here.
  void* Allocate(size_t size) {
    const size_t need = (((size == 0 ? 1 : size) + kAlign - 1) & ~(kAlign - 1));
    if (!kChecked && need >= size && static_cast<size_t>(mEnd - mNext) >= need) {
      uint8_t* p = mNext;
      mNext += need;
      mUsed += need;
      return p;
    }
    return AllocateChecked(size);
  }
  // The same from the current block only: nullptr when it lacks the room (or
  // pieces are fenced), for callers that take the slow way themselves.
  void* TryAllocate(size_t size) noexcept {
    const size_t need = (((size == 0 ? 1 : size) + kAlign - 1) & ~(kAlign - 1));
    if (kChecked || need < size || static_cast<size_t>(mEnd - mNext) < need) return nullptr;
    uint8_t* p = mNext;
    mNext += need;
    mUsed += need;
    return p;
  }
  // Frees every block; storage handed out before is gone.
  void Release() noexcept;

  // Bytes handed out and blocks held, for the tests of the growth.
  size_t Used() const { return mUsed; }
  size_t Blocks() const { return mBlocks; }

  // Frees the blocks released arenas left for later parses, and counts them.
  static void ReleasePool() noexcept;
  static size_t PoolBlocks();

  // The arena that model records of this thread come from, or nullptr.
  static cRFArena* Current();

  // Makes the arena current on this thread for its lifetime (nullptr: none),
  // restoring the one before after it.
  class rScope {
   public:
    explicit rScope(cRFArena* arena);
    ~rScope();
    rScope(const rScope&) = delete;
    rScope& operator=(const rScope&) = delete;

   private:
    cRFArena* mPrevious;
  };

  // The records hold pointers, integers and doubles at most.
  static constexpr size_t kAlign = 8;
  static constexpr size_t kFirstBlock = 16 << 10;
  static constexpr size_t kLargestBlock = 4 << 20;

 private:
  struct rBlock {
    rBlock* previous;
    size_t size;  // bytes after the header
  };
#if defined(__SANITIZE_ADDRESS__)
  // Pieces are fenced and their storage poisoned until handed out.
  static constexpr bool kChecked = true;
#else
  static constexpr bool kChecked = false;
#endif
  void* AllocateChecked(size_t size);
  void* AllocateSlow(size_t size);
  static void* NewBlock(size_t bytes);

  rBlock* mHead = nullptr;
  uint8_t* mNext = nullptr;
  uint8_t* mEnd = nullptr;
  size_t mGrow = kFirstBlock;
  size_t mUsed = 0;
  size_t mBlocks = 0;
};

class cEncoding;

// The name payloads of values, stored like the records; rf_delete_string
// alone frees them.
std::string* rf_new_string(std::string&& text);
void rf_delete_string(std::string* text) noexcept;
struct rRFStringDelete {
  void operator()(std::string* text) const noexcept { rf_delete_string(text); }
};

// The encodings of text tokens and data values, which the model's records
// hold by address: stored like the records, and freed by rf_delete_text alone.
cEncoding* rf_new_text();
void rf_delete_text(cEncoding* text) noexcept;
struct rRFTextDelete {
  void operator()(cEncoding* text) const noexcept { rf_delete_text(text); }
};

// Texts of 8-bit code points packed into the current arena: the bytes and
// their count, behind an address with its lowest bit set. A text of a few
// bytes is held in the word itself instead (its two lowest bits set, the
// count above them and the bytes from the second byte on), and needs no
// arena. nullptr when no arena is current for a longer text or the text is
// longer than a count holds.
void* rf_pack_text(const char* bytes, size_t count);
struct rRFPackedText {
  uint32_t count;
  char bytes[1];
};
constexpr size_t kRFInlineText = sizeof(uintptr_t) - 1;
inline void* rf_inline_text(const char* bytes, size_t count) {
  uintptr_t word = (static_cast<uintptr_t>(count) << 2) | 3u;
  for (size_t i = 0; i < count; ++i)
    word |= static_cast<uintptr_t>(static_cast<uint8_t>(bytes[i])) << (8 * (i + 1));
  return reinterpret_cast<void*>(word);
}
inline bool rf_is_inline_text(const void* payload) {
  return (reinterpret_cast<uintptr_t>(payload) & 3u) == 3u;
}
// The same into the given arena, mostly without a call: words of running text
// are a few bytes each.
inline void* rf_pack_text_into(cRFArena& arena, const char* bytes, size_t count) {
  if (count <= kRFInlineText) return rf_inline_text(bytes, count);
  if (count > 16) return rf_pack_text(bytes, count);
  auto* packed = static_cast<rRFPackedText*>(arena.TryAllocate(offsetof(rRFPackedText, bytes) + count));
  if (packed == nullptr) return rf_pack_text(bytes, count);
  packed->count = static_cast<uint32_t>(count);
  for (size_t i = 0; i < count; ++i) packed->bytes[i] = bytes[i];
  return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(packed) | 1u);
}
inline bool rf_is_packed_text(const void* payload) {
  return (reinterpret_cast<uintptr_t>(payload) & 1u) != 0;
}
// A new encoding of a packed text, not in any arena; raises std::bad_alloc.
cEncoding* rf_unpack_text(const void* packed);
