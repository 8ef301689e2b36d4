// Pictures and data blocks of a skin outside the document: the list a clone
// carries them in, and the steps that move them from one skin to its copy.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "skins/com_skins_entries.h"
#include "skins/com_skins_object.h"

// An SVG drawing's stored stream may inflate to at most this many bytes; a
// larger one is refused before more is allocated.
constexpr int32_t cnSVGMaxInflatedBytes = 32 << 20;

// Numbered pictures or data blocks; the list owns what its items still hold.
class cImageList {
 public:
  struct rItem {
    int32_t number = 0;
    cBitmap* object = nullptr;  // released with the list
    uint8_t* buffer = nullptr;  // mem_free'd with the list
    int32_t size = 0;
  };

  cImageList() = default;
  ~cImageList();
  cImageList(const cImageList&) = delete;
  cImageList& operator=(const cImageList&) = delete;

  // The list takes the bitmap or the buffer; the new item is answered.
  rItem* AddBitmap(int32_t number, cBitmap* bitmap);
  rItem* AddBuffer(int32_t number, uint8_t* buffer, int32_t size);
  // The first item with that number, or nullptr.
  rItem* FindById(int32_t number);
  int32_t Count() const { return static_cast<int32_t>(mItems.size()); }

 private:
  std::vector<rItem> mItems;
};

// What a clone takes along: every picture of the image and gradient entries,
// and the data of the SVG and embedded entries, copied out of the source.
class cClonePictures {
 public:
  // Numbers the source's pictures into the entries' link numbers so the
  // document written next names them; false when a picture cannot be copied.
  bool Collect(rSkinObject* source);
  // Puts the source's link numbers back once the document is written.
  void RestoreLinks();
  // Hands the copies to the re-read skin's entries; false when one is refused.
  bool Attach(rSkinObject* copy);

 private:
  cImageList mPictures;
  cImageList mData;
  std::vector<std::pair<rDrawEntry*, int32_t>> mLinks;
};
