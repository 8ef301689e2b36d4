// The chunked array: fixed-size entries at 1-based positions that never move in
// memory, and cObjectArray, its form for entries that hold C++ objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "core/qsf_base_error.h"
#include "core/qsf_base_object.h"

class cFlow;

// Compares two entries: negative when the first sorts before the second.
using tArrayCompare = std::function<int32_t(const void* a, const void* b)>;

// An ordered list of fixed-size entries at 1-based positions. Entries never move
// in memory once created; a two-level directory of slots keeps their order.
//
// New entries are zeroed raw storage. A class whose entries hold C++ objects
// constructs them in place after Append or Insert, destroys them in
// FinalizeEntries and copy-constructs them in CopyEntries.
//
// Layout: the capacity class (5..11, any other value becomes 6) fixes the
// capacity and the chunk width K = trunc(sqrt(capacity)); the directory holds K
// chunks of K slots. Entries are cut from blocks of at most 65,520 bytes, and
// deleted entries wait on a free list for reuse (most recent first). An entry
// size below the link words of the mode is raised to them (and to 1 byte), and
// a link mode above 3 means no links.
//
// The array never raises: failures return nullptr or false and set LastError()
// (203 memory or growth beyond class 11, 272 a directory inconsistency, 273
// entry memory, 274..276 clone, 277/278 write/read, 279 a clone destination of
// another shape or class, 281 a nil flow).
// A failed Append or Insert leaves the array as it was.
class cArray : public cBase {
 public:
  // Link words are pointer-sized and stand at the start of each entry.
  static constexpr uint32_t kLinkSize = sizeof(void*);
  static constexpr uint32_t kMaxBlockBytes = 65520;

  cArray(uint32_t entry_size, uint8_t capacity_class = 6, uint8_t link_mode = 0);
  ~cArray() override;
  bool Identify(int32_t id) const override { return id == id_cArray || cBase::Identify(id); }

  // A copy of the entries in destination (cleared first) or, without one, in a
  // new base cArray of the same shape. The destination must have the same
  // entry size and link mode, be of the same class or a plain cArray, and not
  // be the array itself.
  virtual cArray* Clone(cArray* destination = nullptr);
  // Flow format: uint32 count (little-endian), then the payloads (the entries
  // without link words) in position order. Read refuses a count whose payloads
  // the flow's remaining bytes cannot hold, when the flow knows its size, and
  // finalises the entries it overwrites; ReadEntries gets zeroed payloads.
  virtual bool Read(cFlow* flow);
  virtual bool Write(cFlow* flow);
  // The entry operations handle count entries from the given one, stepping
  // through the next link (link modes 1 and 3 only; in modes 0 and 2 a count
  // above 1 fails after the first entry). A CopyEntries that fails must leave
  // nothing of its own call behind in the destination entries.
  virtual void FinalizeEntries(void* first, uint32_t count);
  virtual bool CopyEntries(const void* source, void* destination, uint32_t count);
  virtual bool ReadEntries(void* first, uint32_t count, cFlow* flow);
  virtual bool WriteEntries(const void* first, uint32_t count, cFlow* flow);
  // The fewest flow bytes one entry takes, so Read can refuse a count the flow
  // cannot hold before it allocates: the payload, unless the entry's own
  // reader stores it otherwise.
  virtual uint32_t MinFlowBytesPerEntry() const { return PayloadSize(); }

  void* Append(uint32_t n = 1);
  void* Insert(uint32_t position, uint32_t n = 1);
  bool Delete(uint32_t position, uint32_t n = 1);
  bool DeleteLast(uint32_t n = 1);
  bool DeleteAll();
  void Clear();

  void* Get(uint32_t position) const;
  void* First() const { return Get(1); }
  void* Last() const;
  uint32_t IndexOf(const void* entry) const;
  uint32_t Count() const { return mCount; }

  // Sorts positions first..last (0 means 1 and the count; a last above the
  // count stops at the count). The form follows the whole array's count:
  // insertion below 10, shell below 100, quick below 1,000,000, else heap.
  bool Sort(const tArrayCompare& compare, uint32_t first = 0, uint32_t last = 0);
  bool SortInsertion(const tArrayCompare& compare, uint32_t first = 0, uint32_t last = 0);

  int32_t LastError() const { return mLastError; }
  // Read by the sorts before each step; a non-zero value stops them with the
  // entries in their old order. Each sort clears it when it starts.
  void SetCancel(uint8_t value) { mCancel = value; }

  uint32_t EntrySize() const { return mEntrySize; }
  uint8_t LinkMode() const { return mLinkMode; }
  uint8_t InitialClass() const { return mInitialClass; }
  uint8_t CurrentClass() const { return mCurrentClass; }
  uint32_t Capacity() const { return mCapacity; }
  uint32_t ChunkWidth() const { return mK; }
  uint32_t BlockBytes() const { return mBlockBytes; }
  // Bytes of link words at the start of each entry (0, one or two link words).
  uint32_t LinkBytes() const {
    return mLinkMode == 3 ? 2 * kLinkSize : (mLinkMode == 1 || mLinkMode == 2) ? kLinkSize : 0;
  }
  uint32_t PayloadSize() const { return mEntrySize - LinkBytes(); }
  void* Payload(void* entry) const { return entry ? static_cast<uint8_t*>(entry) + LinkBytes() : nullptr; }
  const void* Payload(const void* entry) const {
    return entry ? static_cast<const uint8_t*>(entry) + LinkBytes() : nullptr;
  }
  // The link words of an entry (nullptr for a mode without that link).
  void* NextOf(const void* entry) const;
  void* PrevOf(const void* entry) const;

 protected:
  void SetLastError(int32_t code) { mLastError = code; }

  // Clone for a class whose entries own objects: the copy is a T, or the
  // destination must be one, so the copies are finalised by their owner.
  template <class T>
  cArray* CloneAs(cArray* destination) {
    if (destination != nullptr) {
      if (dynamic_cast<T*>(destination) != nullptr) return cArray::Clone(destination);
      mLastError = errPreCondition;
      return nullptr;
    }
    std::unique_ptr<T> copy;
    try {
      copy = std::make_unique<T>();
    } catch (const std::bad_alloc&) {
      mLastError = errArrayCloneNew;
      return nullptr;
    }
    if (cArray::Clone(copy.get()) == nullptr) return nullptr;
    return copy.release();
  }

 private:
  friend class cArrayIterator;
  // One directory row: K slots, of which the first `used` hold entries. The
  // slot array is allocated when the chunk first receives an entry.
  struct rChunk {
    void** slots;
    uint32_t used;
  };
  struct rBlock;
  struct rSlotWalk;

  void SetLayout(uint8_t capacity_class);
  bool ClassFor(uint64_t needed, uint8_t& capacity_class) const;
  bool InsertClass(uint64_t needed, uint8_t& capacity_class) const;
  bool Locate(uint32_t position, uint32_t& chunk, uint32_t& slot) const;
  bool HasNextLink() const { return mLinkMode == 1 || mLinkMode == 3; }
  void SetNext(void* entry, void* next) const;
  void SetPrev(void* entry, void* prev) const;
  void Link(void* before, void* after) const;
  void LinkRun(void* before, void* const* entries, uint32_t n, void* after) const;
  void Relink(uint32_t first, uint32_t last) const;

  bool NewBlock();
  void* TakeEntry();
  void ReleaseEntry(void* entry);
  bool TakeEntries(void** entries, uint32_t n);
  void ReturnEntries(void* const* entries, uint32_t n);
  void FreeBlocks();

  bool EnsureDirectory();
  void FreeDirectory();
  uint32_t AppendChunk() const;
  bool Rebuild(uint8_t capacity_class, uint32_t position, void* const* entries, uint32_t n);
  bool FillSlots(uint32_t start, void* const* entries, uint32_t n);
  bool PlaceAppend(void* const* entries, uint32_t n);
  bool PlaceInsert(uint32_t position, void* const* entries, uint32_t n);
  void* AddEntries(uint32_t position, uint32_t n);

  void FinalizeRange(uint32_t position, uint32_t n);
  void RemoveSlots(uint32_t position, uint32_t n);
  void DropAll();
  bool EachRun(uint32_t count, const std::function<bool(void* entry, uint32_t n)>& step) const;
  bool SortRange(const tArrayCompare& compare, uint32_t first, uint32_t last, bool insertion_only);
  bool AcceptsCopies(const cArray* destination) const;
  bool CopyInto(cArray* destination);
  bool FlowHolds(cFlow* flow, uint32_t count) const;

  int32_t mLastError = 0;
  uint8_t mInitialClass = 6;
  uint8_t mCurrentClass = 6;
  uint8_t mLinkMode = 0;
  uint32_t mSlotBytes = 0;
  uint32_t mBlockBytes = 0;
  uint32_t mEntrySize = 0;
  uint32_t mK = 0;
  uint32_t mCapacity = 0;
  rBlock* mFirstBlock = nullptr;
  rChunk* mDirectory = nullptr;  // mK rows, or nullptr until the first entry
  rBlock* mCurrentBlock = nullptr;
  // The chunk that received the last appended entry (the last chunk holding
  // entries), where appends go on; or -1 when the next append must look for it.
  int64_t mAppendChunk = -1;
  void* mFreeList = nullptr;
  uint32_t mCount = 0;
  uint8_t mCancel = 0;
};

// An array whose entries each hold one C++ object of type T after their link
// words: the objects are constructed when added, destroyed by the finaliser and
// copy-constructed by clones, which are always of the class Self. Objects are
// not raw bytes, so such an array never goes through a flow.
template <class T, class Self>
class cObjectArray : public cArray {
 public:
  cObjectArray(uint8_t capacity_class, uint8_t link_mode)
      : cArray(link_bytes(link_mode) + static_cast<uint32_t>(sizeof(T)), capacity_class, link_mode) {
    static_assert(alignof(T) <= alignof(std::max_align_t));
    static_assert(sizeof(T) % alignof(T) == 0 && kLinkSize % alignof(T) == 0);
  }
  // The base destructor would only see its own (empty) finaliser.
  ~cObjectArray() override { Clear(); }

  T& ObjectOf(const void* entry) const { return *static_cast<T*>(const_cast<void*>(Payload(entry))); }
  T* Object(uint32_t position) const {
    void* entry = Get(position);
    return entry != nullptr ? &ObjectOf(entry) : nullptr;
  }
  // Appends an entry holding value; nullptr when the append fails.
  T* AppendObject(T&& value) {
    static_assert(std::is_nothrow_move_constructible_v<T>);
    void* entry = Append(1);
    if (entry == nullptr) return nullptr;
    return new (Payload(entry)) T(std::move(value));
  }

  cArray* Clone(cArray* destination = nullptr) override { return CloneAs<Self>(destination); }
  bool Read(cFlow* flow) override {
    SetLastError(flow == nullptr ? errInvariant : errArrayRead);
    return false;
  }
  void FinalizeEntries(void* first, uint32_t count) override {
    void* entry = first;
    for (uint32_t i = 0; i < count && entry != nullptr; ++i) {
      std::destroy_at(&ObjectOf(entry));
      if (i + 1 < count) entry = NextOf(entry);
    }
  }
  bool CopyEntries(const void* source, void* destination, uint32_t count) override {
    const void* from = source;
    void* to = destination;
    uint32_t copied = 0;
    try {
      for (; copied < count && from != nullptr && to != nullptr; ++copied) {
        new (Payload(to)) T(ObjectOf(from));
        from = NextOf(from);
        to = NextOf(to);
      }
    } catch (const std::bad_alloc&) {
    }
    if (copied == count) return true;
    // Nothing of a failed copy stays behind.
    FinalizeEntries(destination, copied);
    return false;
  }
  bool ReadEntries(void* first, uint32_t count, cFlow* flow) override { return false; }
  bool WriteEntries(const void* first, uint32_t count, cFlow* flow) override { return false; }

 private:
  static constexpr uint32_t link_bytes(uint8_t mode) {
    return mode == 3 ? 2 * kLinkSize : (mode == 1 || mode == 2) ? kLinkSize : 0;
  }
};
