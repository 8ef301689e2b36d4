// Full strings: UCS-4 texts in heap blocks that a global registry knows, so a
// handle can be checked before it is resized or freed.
#pragma once

#include <cstdint>

#include "core/qsf_base_array.h"

// A full string is one heap block: an int32 length, then capacity + 1 code
// points of 32 bits (room for capacity code points and a terminating 0). It is
// handled through the address of its first code point; the length is the int32
// just before it. Code points are non-negative, positions 1-based. A full
// string is usable only while gFullStrings holds its block.
int32_t* fullstring_create(int32_t capacity);
// Reallocates to the capacity, keeping the contents; a capacity below the
// length cuts the text. The handle receives the new address.
bool fullstring_resize(int32_t*& handle, int32_t capacity);
int32_t fullstring_length(const int32_t* handle);
// The code point, -1 for nil or a position outside 1..length.
int32_t fullstring_get(const int32_t* handle, int32_t position);
bool fullstring_set(int32_t* handle, int32_t position, int32_t code_point);
// Grows (to step × (length div step + 1) − 1 when the capacity is short) or
// shrinks the text; new code points are blanks (32). A negative length is refused.
bool fullstring_setlength(int32_t*& handle, int32_t length, int32_t step);
bool fullstring_free(int32_t*& handle);

struct rFullStringEntry {
  int32_t* block;  // the heap block, starting with the length word
  int32_t capacity;
};

// The registry of full-string blocks. Entries stay ordered by block address
// (compared as unsigned addresses) for binary search; once a sort fails the
// linear-search flag is set for good and lookups walk the entries instead. The
// registry owns the blocks it holds: stopping it frees those still registered.
class cFullStringEntry : public cArray {
 public:
  cFullStringEntry();
  ~cFullStringEntry() override;

  // The entry of a block, with its 1-based position, or nullptr.
  rFullStringEntry* Find(const int32_t* block, uint32_t* position = nullptr);
  // Restores the address order; a failure sets the linear-search flag.
  void SortByAddress();
  bool LinearSearch() const { return mLinearSearch != 0; }
  void SetLinearSearch() { mLinearSearch = 1; }

  void FinalizeEntries(void* first, uint32_t count) override;
  // A block has exactly one owner: the registry is never cloned, read or written.
  bool CopyEntries(const void* source, void* destination, uint32_t count) override { return false; }
  bool ReadEntries(void* first, uint32_t count, cFlow* flow) override { return false; }
  bool WriteEntries(const void* first, uint32_t count, cFlow* flow) override { return false; }

 private:
  rFullStringEntry* FindLinear(const int32_t* block, uint32_t* position);
  rFullStringEntry* FindBinary(const int32_t* block, uint32_t* position) const;

  uint8_t mLinearSearch = 0;
};

extern cFullStringEntry* gFullStrings;
// Called by the base unit's start and stop.
void fullstrings_start();
void fullstrings_stop();
