// Companions of the chunked array: the position iterator, the list of 8-bit
// texts and the byte stack of parsing phases.
#include <memory>
#include <new>

#include "core/qsf_base_array.h"
#include "core/qsf_base_companions.h"
#include "core/qsf_base_error.h"
#include "core/qsf_base_text.h"

// ---------------------------------------------------------------------------
// cArrayIterator

cArrayIterator::cArrayIterator(cArray* array) : mArray(array) {}

// Position 0 marks the iterator as standing nowhere: Holds then answers false, Next goes to
// position 1 and Prev gives nullptr.
void cArrayIterator::Reset() {
  mChunk = nullptr;
  mChunkIndex = -1;
  mSlotIndex = -1;
  mSlot = nullptr;
  mEntry = nullptr;
  mPosition = 0;
}

// A null array keeps the attached one, so Attach(nullptr) just rewinds.
void cArrayIterator::Attach(cArray* array) {
  if (array != nullptr) mArray = array;
  Reset();
}

uint32_t cArrayIterator::Count() const {
  return mArray != nullptr ? mArray->Count() : 0;
}

// The caller must already have checked chunk and slot against the array, since nothing is checked
// here. Position is 1-based and must name the same entry, because Next and Prev count on from it.
void* cArrayIterator::StandOn(uint32_t chunk, uint32_t slot, uint32_t position) {
  mChunk = &mArray->mDirectory[chunk];
  mChunkIndex = chunk;
  mSlotIndex = slot;
  mSlot = &mChunk->slots[slot];
  mEntry = *mSlot;
  mPosition = position;
  return mEntry;
}

// Whether the remembered chunk, slot and entry still stand where they stood.
// The remembered addresses are only compared until each one is confirmed, so
// a directory that was freed and rebuilt is never read through them.
bool cArrayIterator::Holds() const {
  if (mArray == nullptr || mPosition == 0 || mArray->mDirectory == nullptr) return false;
  if (mChunkIndex < 0 || mChunkIndex >= mArray->mK) return false;
  if (mChunk != &mArray->mDirectory[mChunkIndex]) return false;
  if (mSlotIndex < 0 || mSlotIndex >= mChunk->used) return false;
  if (mSlot != &mChunk->slots[mSlotIndex]) return false;
  // The slot address can survive a change of the array while its content moves, so the entry
  // pointer is compared as well.
  return *mSlot == mEntry;
}

// Resetting first means a position that cannot be located leaves the iterator unpositioned, not on
// its old entry.
void* cArrayIterator::GoTo(uint32_t position) {
  Reset();
  uint32_t chunk = 0;
  uint32_t slot = 0;
  if (mArray == nullptr || !mArray->Locate(position, chunk, slot)) return nullptr;
  return StandOn(chunk, slot, position);
}

void* cArrayIterator::First() {
  return GoTo(1);
}

void* cArrayIterator::Last() {
  Reset();
  if (mArray == nullptr || mArray->Count() == 0) return nullptr;
  // Chunks may be empty, so the walk goes back to the last one with a used slot.
  for (uint32_t c = mArray->mK; c-- > 0;) {
    const uint32_t used = mArray->mDirectory[c].used;
    if (used > 0) return StandOn(c, used - 1, mArray->Count());
  }
  return nullptr;
}

void* cArrayIterator::Next() {
  const uint32_t old = mPosition;
  if (Holds()) {
    uint32_t c = static_cast<uint32_t>(mChunkIndex);
    uint32_t s = static_cast<uint32_t>(mSlotIndex) + 1;
    // Steps over the chunk's end and any empty chunks. With used counts 3, 0, 2 and the iterator
    // on slot 2 of chunk 0, s becomes 3, chunk 1 is skipped, and slot 0 of chunk 2 becomes
    // position 4.
    while (c < mArray->mK && s >= mArray->mDirectory[c].used) {
      ++c;
      s = 0;
    }
    if (c < mArray->mK) return StandOn(c, s, old + 1);
    Reset();
  }
  return GoTo(old + 1);
}

void* cArrayIterator::Prev() {
  const uint32_t old = mPosition;
  if (Holds()) {
    // Signed copies let both indexes fall to -1. From slot 0 of chunk 2, with chunk 1 empty and 3
    // entries in chunk 0, the loop ends at chunk 0, slot 2.
    int64_t c = mChunkIndex;
    int64_t s = mSlotIndex - 1;
    while (s < 0 && c-- > 0) s = static_cast<int64_t>(mArray->mDirectory[c].used) - 1;
    if (s >= 0) return StandOn(static_cast<uint32_t>(c), static_cast<uint32_t>(s), old - 1);
    Reset();
  }
  // Without this test old - 1 would wrap to the largest uint32_t.
  if (old == 0) return nullptr;
  return GoTo(old - 1);
}

// ---------------------------------------------------------------------------
// cCharStringsList

std::string* cCharStringsList::Add(std::string_view text) {
  std::string value;
  try {
    value.assign(text);
  } catch (const std::bad_alloc&) {
    SetLastError(errNEnoughMem);
    return nullptr;
  }
  return AppendObject(std::move(value));
}

bool cCharStringsList::Sort(uint16_t flags) {
  // Only the case bit reaches mem_compare; other flags are ignored.
  const uint32_t fold = flags & cnCaseInsensitive;
  return cArray::Sort(
      [this, fold](const void* a, const void* b) { return mem_compare(ObjectOf(a), ObjectOf(b), fold); });
}

std::string* cCharStringsList::Find(std::string_view text, uint16_t flags) const {
  const bool fold = (flags & cnCaseInsensitive) != 0;
  // The folded key is made once, before the walk; without folding it stays empty and unused, and
  // blanks count in the comparison.
  const std::string key = fold ? str_trim_upper(text) : std::string();
  for (void* entry = First(); entry != nullptr; entry = NextOf(entry)) {
    std::string& candidate = ObjectOf(entry);
    if (fold ? str_trim_upper(candidate) == key : candidate == text) return &candidate;
  }
  return nullptr;
}

// Among equal texts the result is whichever one the halving meets first, not necessarily the first
// in the list.
std::string* cCharStringsList::Search(std::string_view text, uint16_t flags) const {
  const uint32_t fold = flags & cnCaseInsensitive;
  int64_t low = 0;
  // Signed 64-bit bounds make an empty list give high = -1, so the loop is skipped.
  int64_t high = static_cast<int64_t>(Count()) - 1;
  while (low <= high) {
    const int64_t middle = low + (high - low) / 2;
    // The bounds are 0-based but positions start at 1: with 5 entries the first probe is middle 2,
    // position 3.
    std::string* candidate = Text(static_cast<uint32_t>(middle) + 1);
    const int32_t order = mem_compare(text, *candidate, fold);
    if (order == 0) return candidate;
    if (order < 0) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// cPhaseStack

cPhaseStack::cPhaseStack() : cArray(1, 5, 0) {}

void cPhaseStack::Push(uint8_t phase) {
  auto* entry = static_cast<uint8_t*>(Append(1));
  if (entry != nullptr) *entry = phase;
}

uint8_t cPhaseStack::Pop() {
  const auto* entry = static_cast<const uint8_t*>(Last());
  if (entry == nullptr) return '$';
  // The byte is copied out before DeleteLast removes the entry it lives in.
  const uint8_t phase = *entry;
  DeleteLast(1);
  return phase;
}
