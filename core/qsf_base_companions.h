// Companions of the chunked array: the position iterator, the list of 8-bit
// texts and the byte stack of parsing phases.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/qsf_base_array.h"
#include "core/qsf_base_object.h"

// Walks a cArray in position order and notices when the array changed under
// it: a step checks that the remembered chunk, slot and entry still stand where
// they stood, and otherwise goes on by position (GoTo of the old position +/- 1).
// Next past the last entry gives nullptr and leaves the iterator unpositioned,
// so the call after that starts again at the first entry.
class cArrayIterator : public cBase {
 public:
  explicit cArrayIterator(cArray* array = nullptr);
  bool Identify(int32_t id) const override { return id == id_cArrayIterator || cBase::Identify(id); }

  // A non-nil array replaces the attached one; the position is reset always.
  virtual void Attach(cArray* array);
  virtual void* First();
  virtual void* Last();
  virtual void* GoTo(uint32_t position);
  virtual void* Next();
  virtual void* Prev();
  virtual uint32_t Index() const { return mPosition; }
  virtual uint32_t Count() const;

 private:
  void Reset();
  bool Holds() const;
  void* StandOn(uint32_t chunk, uint32_t slot, uint32_t position);

  cArray* mArray = nullptr;
  const cArray::rChunk* mChunk = nullptr;
  int64_t mChunkIndex = -1;
  int64_t mSlotIndex = -1;
  void* const* mSlot = nullptr;
  void* mEntry = nullptr;
  uint32_t mPosition = 0;
};

// A list of 8-bit texts: sort, linear find and binary search, with flag 0x800
// for case-insensitive comparison. Entries are a next link and a std::string.
class cCharStringsList : public cObjectArray<std::string, cCharStringsList> {
 public:
  cCharStringsList() : cObjectArray(6, 1) {}

  // The new entry's text, or nullptr when the append fails.
  std::string* Add(std::string_view text);
  // Sorts the whole list by mem_compare with the flags.
  bool Sort(uint16_t flags);
  // The first entry whose text equals the given one; with 0x800 both are
  // compared in their str_trim_upper form.
  std::string* Find(std::string_view text, uint16_t flags) const;
  // Binary search of a list sorted with the same flags; texts are not trimmed.
  std::string* Search(std::string_view text, uint16_t flags) const;
  // The text at a position, or nullptr.
  std::string* Text(uint32_t position) const { return Object(position); }
};

// A stack of single bytes; popping the empty stack gives '$'.
class cPhaseStack : public cArray {
 public:
  cPhaseStack();
  // When the append fails nothing is pushed.
  void Push(uint8_t phase);
  uint8_t Pop();
};
