#include "skins/com_skins_replays.h"

#include <algorithm>

#include "render/qsf_renderer_surface.h"

void cEntryReplays::Clear() {
  mReplaced.clear();
  mReplacedBytes = 0;
  mKept.clear();
  mPass.clear();
  mStray.clear();
  mHasPass = mInPass = mSpoiled = false;
}

void cEntryReplays::BeginPass(eMode mode) {
  // A pass drawn whole follows a change beyond the moment: what was drawn
  // before it may be drawn otherwise now.
  if (mode == eMode::draw) {
    mReplaced.clear();
    mReplacedBytes = 0;
  }
  mMode = mode;
  mPass.clear();
  mStray.clear();
  mStray.set_record_only(mode == eMode::plan);
  mInPass = true;
  mSpoiled = false;
}

pixel_call_record* cEntryReplays::Next(const rDrawEntry* entry, const std::string* key) {
  const size_t at = mPass.size();
  rSlot& slot = mPass.emplace_back();
  slot.entry = entry;
  slot.keyed = key != nullptr;
  if (key != nullptr) slot.key = *key;
  if (mMode == eMode::plan && mHasPass && at < mKept.size()) {
    rSlot& kept = mKept[at];
    if (kept.entry == entry && kept.keyed && slot.keyed && kept.key == slot.key && kept.calls.valid()) {
      slot.calls = std::move(kept.calls);
      slot.changed = false;
      return nullptr;
    }
  }
  if (mMode == eMode::plan && mHasPass && slot.keyed) {
    auto same = std::find_if(mReplaced.begin(), mReplaced.end(), [&](const rReplaced& r) {
      return r.place == at && r.slot.entry == entry && r.slot.key == slot.key;
    });
    if (same != mReplaced.end()) {
      // Changed from the kept pass, but as it once was: its drawing again.
      slot.calls = std::move(same->slot.calls);
      mReplacedBytes -= same->bytes;
      mReplaced.erase(same);
      return nullptr;
    }
  }
  slot.calls.set_record_only(mMode == eMode::plan);
  return &slot.calls;
}

std::vector<agg::rect_i> cEntryReplays::EndPass(int32_t width, int32_t height, int32_t tile) {
  mInPass = false;
  std::vector<agg::rect_i> runs;
  for (const rSlot& slot : mPass)
    if (!slot.calls.valid()) mSpoiled = true;
  // A plan keeps what is drawn outside the entries apart: there must be none.
  if (mMode == eMode::plan && (!mStray.empty() || !mStray.valid())) mSpoiled = true;
  if (mMode == eMode::draw) {
    if (mSpoiled) {
      Clear();
    } else {
      Commit();
    }
    return runs;
  }
  if (mSpoiled || !mHasPass || width <= 0 || height <= 0 || tile <= 0) {
    mSpoiled = true;
    return runs;
  }
  const int columns = (width + tile - 1) / tile, rows = (height + tile - 1) / tile;
  std::vector<uint8_t> grid(size_t(columns) * size_t(rows), 0);
  // Where a place changed, its old and its new drawing where they write
  // differently; the places the kept pass had beyond this one's, their old
  // drawings.
  for (size_t i = 0; i < std::max(mPass.size(), mKept.size()); ++i) {
    const bool changed = i >= mPass.size() || mPass[i].changed;
    if (!changed) continue;
    if (i < mPass.size() && i < mKept.size()) {
      // Where the two drawings write alike nothing changes.
      mPass[i].calls.mark_changed_tiles(mKept[i].calls, grid, columns, rows, tile);
    } else if (i < mPass.size()) {
      mPass[i].calls.mark_tiles(grid, columns, rows, tile);
    } else {
      mKept[i].calls.mark_tiles(grid, columns, rows, tile);
    }
  }
  for (int row = 0; row < rows; ++row) {
    const uint8_t* marks = grid.data() + size_t(row) * size_t(columns);
    const int top = row * tile, bottom = std::min((row + 1) * tile, height);
    pixel_call_record::marked_runs(marks, columns, [&](int first, int end) {
      runs.emplace_back(first * tile, top, std::min(end * tile, width), bottom);
    });
  }
  return runs;
}

void cEntryReplays::Lay(cSurface& surface, const pixel_rows& rows) const {
  for (const rSlot& slot : mPass) surface.Replay(slot.calls, rows);
}

void cEntryReplays::KeepReplaced(size_t place, rSlot&& slot) {
  if (!slot.keyed || !slot.calls.valid() || slot.calls.empty()) return;
  slot.calls.shrink_to_fit();
  const size_t bytes = slot.calls.memory() + slot.key.capacity() + sizeof(rReplaced);
  if (bytes > kReplacedBudget) return;
  mReplaced.push_back({place, std::move(slot), bytes});
  mReplacedBytes += bytes;
  size_t oldest = 0;
  while (mReplacedBytes > kReplacedBudget) mReplacedBytes -= mReplaced[oldest++].bytes;
  mReplaced.erase(mReplaced.begin(), mReplaced.begin() + std::ptrdiff_t(oldest));
}

void cEntryReplays::Commit() {
  // A kept drawing that a plan did not take over was replaced.
  if (mMode == eMode::plan)
    for (size_t i = 0; i < mKept.size(); ++i)
      if (i >= mPass.size() || mPass[i].changed) KeepReplaced(i, std::move(mKept[i]));
  mKept = std::move(mPass);
  mPass.clear();
  for (rSlot& slot : mKept) slot.calls.set_record_only(false);
  mHasPass = true;
}
