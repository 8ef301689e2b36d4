// Full strings: UCS-4 texts in heap blocks that the global registry knows, so a
// handle can be checked before it is resized or freed.
#include <cstring>
#include <new>

#include "core/qsf_base_array.h"
#include "core/qsf_base_companions.h"
#include "core/qsf_base_error.h"
#include "core/qsf_base_fullstring.h"
#include "core/qsf_base_object.h"

cFullStringEntry* gFullStrings = nullptr;

namespace {

constexpr int64_t block_bytes(int32_t capacity) {
  return (static_cast<int64_t>(capacity) + 2) * 4;
}

int32_t* block_of(const int32_t* handle) {
  return const_cast<int32_t*>(handle) - 1;
}

// Addresses are ordered as unsigned numbers: a signed difference of two
// addresses overflows once blocks lie more than 2 GiB apart.
int32_t compare_blocks(const void* a, const void* b) {
  const auto x = reinterpret_cast<uintptr_t>(static_cast<const rFullStringEntry*>(a)->block);
  const auto y = reinterpret_cast<uintptr_t>(static_cast<const rFullStringEntry*>(b)->block);
  return x < y ? -1 : (x > y ? 1 : 0);
}

rFullStringEntry* registered(const int32_t* handle, uint32_t* position = nullptr) {
  if (handle == nullptr || gFullStrings == nullptr) return nullptr;
  return gFullStrings->Find(block_of(handle), position);
}

}  // namespace

cFullStringEntry::cFullStringEntry() : cArray(sizeof(rFullStringEntry), 6, 0) {}

cFullStringEntry::~cFullStringEntry() {
  DeleteAll();
}

void cFullStringEntry::FinalizeEntries(void* first, uint32_t count) {
  for (void* e = first; e != nullptr && count > 0; e = NextOf(e), --count)
    mem_free(static_cast<rFullStringEntry*>(e)->block);
}

void cFullStringEntry::SortByAddress() {
  // The registry is sorted but for the one entry just added or moved, which
  // the insertion sort brings into place in a single pass.
  if (!LinearSearch() && !SortInsertion(compare_blocks)) SetLinearSearch();
}

rFullStringEntry* cFullStringEntry::Find(const int32_t* block, uint32_t* position) {
  if (position) *position = 0;
  if (block == nullptr) return nullptr;
  return LinearSearch() ? FindLinear(block, position) : FindBinary(block, position);
}

rFullStringEntry* cFullStringEntry::FindLinear(const int32_t* block, uint32_t* position) {
  cArrayIterator walk(this);
  for (void* e = walk.First(); e != nullptr; e = walk.Next()) {
    auto* entry = static_cast<rFullStringEntry*>(e);
    if (entry->block != block) continue;
    if (position) *position = walk.Index();
    return entry;
  }
  return nullptr;
}

rFullStringEntry* cFullStringEntry::FindBinary(const int32_t* block, uint32_t* position) const {
  const auto wanted = reinterpret_cast<uintptr_t>(block);
  int64_t low = 0;
  int64_t high = static_cast<int64_t>(Count()) - 1;
  while (low <= high) {
    const int64_t probe = low + (high - low) / 2;
    auto* entry = static_cast<rFullStringEntry*>(Get(static_cast<uint32_t>(probe + 1)));
    if (entry == nullptr) return nullptr;
    const auto here = reinterpret_cast<uintptr_t>(entry->block);
    if (wanted < here) {
      high = probe - 1;
    } else if (wanted > here) {
      low = probe + 1;
    } else {
      if (position) *position = static_cast<uint32_t>(probe + 1);
      return entry;
    }
  }
  return nullptr;
}

void fullstrings_start() {
  if (gFullStrings == nullptr) gFullStrings = new (std::nothrow) cFullStringEntry();
}

void fullstrings_stop() {
  delete gFullStrings;
  gFullStrings = nullptr;
}

int32_t* fullstring_create(int32_t capacity) {
  if (gFullStrings == nullptr || capacity < 0) return nullptr;
  int32_t* block = nullptr;
  if (!mem_alloc(block, block_bytes(capacity))) return nullptr;
  try {
    auto* entry = static_cast<rFullStringEntry*>(gFullStrings->Append(1));
    if (entry == nullptr) raise_error(errNEnoughMem, "{gFullStrings.Append}");
    entry->block = block;
    entry->capacity = capacity;
  } catch (const std::exception&) {
    mem_free(block);
    return nullptr;
  }
  gFullStrings->SortByAddress();
  block[0] = 0;
  block[1] = 0;
  return block + 1;
}

bool fullstring_resize(int32_t*& handle, int32_t capacity) {
  if (capacity < 0) return false;
  rFullStringEntry* entry = registered(handle);
  if (entry == nullptr) return false;
  int32_t* old_block = entry->block;
  int32_t* block = nullptr;
  if (!mem_alloc(block, block_bytes(capacity))) return false;
  // The length word and the code points both blocks have room for, the old
  // terminator included.
  const int32_t kept = (capacity < entry->capacity ? capacity : entry->capacity) + 1;
  std::memcpy(block, old_block, (static_cast<size_t>(kept) + 1) * 4);
  if (block[0] > capacity) {
    block[0] = capacity;
    block[capacity + 1] = 0;
  }
  entry->block = block;
  entry->capacity = capacity;
  mem_free(old_block);
  gFullStrings->SortByAddress();
  handle = block + 1;
  return true;
}

int32_t fullstring_length(const int32_t* handle) {
  return handle ? handle[-1] : -1;
}

int32_t fullstring_get(const int32_t* handle, int32_t position) {
  if (handle == nullptr || position < 1 || position > handle[-1]) return -1;
  return handle[position - 1];
}

bool fullstring_set(int32_t* handle, int32_t position, int32_t code_point) {
  if (handle == nullptr || position < 1 || position > handle[-1] || code_point < 0) return false;
  handle[position - 1] = code_point;
  return true;
}

bool fullstring_setlength(int32_t*& handle, int32_t length, int32_t step) {
  // A negative length would write before the block.
  if (length < 0) return false;
  rFullStringEntry* entry = registered(handle);
  if (entry == nullptr) return false;
  if (entry->capacity < length) {
    try {
      if (step < 1) raise_error(errRunTime, "{inc_by<1}");
      const int64_t capacity = static_cast<int64_t>(step) * (length / step + 1) - 1;
      if (capacity > INT32_MAX || !fullstring_resize(handle, static_cast<int32_t>(capacity)))
        raise_error(errQSFCall, "{fullstring_resize}");
    } catch (const std::exception&) {
      return false;
    }
  }
  for (int32_t i = handle[-1]; i < length; ++i) handle[i] = 32;
  handle[length] = 0;
  handle[-1] = length;
  return true;
}

bool fullstring_free(int32_t*& handle) {
  uint32_t position = 0;
  rFullStringEntry* entry = registered(handle, &position);
  if (entry == nullptr) return false;
  int32_t* block = entry->block;
  // Emptied first, so the registry's finaliser does not free the block as well;
  // should the delete fail, the emptied entry stays and can never match again,
  // but it breaks the address order.
  entry->block = nullptr;
  entry->capacity = 0;
  if (!gFullStrings->Delete(position, 1)) gFullStrings->SetLinearSearch();
  mem_free(block);
  handle = nullptr;
  return true;
}
