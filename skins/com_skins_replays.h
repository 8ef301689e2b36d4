// What a pass of the hands drew, entry by entry in drawing order, kept so
// that the next pass (when only the shown moment changed) draws only the
// entries that change and lays the others again only where the picture
// changes. Drawings that a plan replaced are kept a while too: an entry that
// comes back to a key it had (a second hand, every minute) takes its drawing
// from there instead of drawing it again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agg_basics.h"
#include "render/qsf_pixel_record.h"

class cSurface;
struct rDrawEntry;

class cEntryReplays {
 public:
  enum class eMode : uint8_t {
    draw,  // every entry drawn, its writes kept as it draws
    plan   // only the entries that change drawn, into their records, writing nothing
  };

  // Nothing kept: the next pass draws.
  void Clear();
  // The most the replaced drawings may hold; the longest kept go first.
  static constexpr size_t kReplacedBudget = size_t(4) << 20;
  size_t ReplacedMemory() const { return mReplacedBytes; }
  // A whole pass is kept to plan the next one against.
  bool HasPass() const { return mHasPass; }

  // The painter's side. A pass starts, then asks for each entry it would
  // draw, in order: nullptr when the same entry with the same key stood at
  // this place in the kept pass or in a replaced drawing (its drawing is
  // taken over and not drawn), else the record to draw it into. A null key:
  // an entry drawn anew each time.
  void BeginPass(eMode mode);
  eMode Mode() const { return mMode; }
  bool InPass() const { return mInPass; }
  pixel_call_record* Next(const rDrawEntry* entry, const std::string* key);
  // The record of a drawing that could not be kept (it read its pixels or
  // drew apart): the pass cannot be laid from records.
  void Spoil() { mSpoiled = true; }
  bool Spoiled() const { return mSpoiled; }
  // What is drawn outside any entry lands here (a plan only).
  pixel_call_record& Stray() { return mStray; }

  // Ends the pass. A drawn pass is kept. A plan that is not spoiled gives
  // the squares (side `tile`, on the grid from 0, 0, within width x height)
  // where the picture changes, joined into runs along each row, and is kept
  // once laid; a spoiled one keeps nothing (the caller draws the pass).
  std::vector<agg::rect_i> EndPass(int32_t width, int32_t height, int32_t tile);
  // Lays every drawing of the planned pass again over the surface, in order,
  // within the pixels of the set.
  void Lay(cSurface& surface, const pixel_rows& rows) const;
  // The planned pass is the kept one from now on.
  void Commit();

 private:
  struct rSlot {
    const rDrawEntry* entry = nullptr;
    bool keyed = false;
    bool changed = true;
    std::string key;
    pixel_call_record calls;
  };
  struct rReplaced {
    size_t place = 0;
    rSlot slot;
    size_t bytes = 0;
  };
  // Keeps the drawing of a kept place that this pass replaced.
  void KeepReplaced(size_t place, rSlot&& slot);

  std::vector<rSlot> mKept;
  std::vector<rSlot> mPass;
  // Oldest first.
  std::vector<rReplaced> mReplaced;
  size_t mReplacedBytes = 0;
  pixel_call_record mStray;
  eMode mMode = eMode::draw;
  bool mInPass = false;
  bool mHasPass = false;
  bool mSpoiled = false;
};
