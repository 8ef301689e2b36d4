// Scenes: pictures that render themselves into their own bitmaps when stale.
#include <algorithm>
#include <cstring>

#include "core/qsf_platform.h"
#include "render/qsf_pixel_record.h"
#include "render/qsf_renderer_context.h"
#include "surfaces/qsf_surfaces_vcl.h"

TRenderingScene::TRenderingScene()
    : Surface(std::make_unique<cSurfaceTBitmap>()), Renderer(std::make_unique<cRendererSurface>()) {
  perf_counter(mRenderStart);
}

// The tile jobs go first: their workers render through clones that may
// still reach this scene's lock.
TRenderingScene::~TRenderingScene() {
  mTileJobs.reset();
}

void TRenderingScene::StartTimer(uint32_t interval) {
  if (mTimer == nullptr) {
    TComponent* owner = Owner;
    if (owner == nullptr && Layer != nullptr) owner = Layer->control;
    mTimer = std::make_unique<TTimer>(owner);
  }
  mTimer->SetInterval(interval);
  mTimer->SetOnTimer([this](TObject* sender) { OnTimer(sender); });
  mTimer->SetEnabled(true);
}

void TRenderingScene::Lock() {
  if (mLock != nullptr) mLock->Lock();
}

void TRenderingScene::Unlock() {
  if (mLock != nullptr) mLock->Unlock();
}

void TRenderingScene::TakePixelOffset(const cTileScene& scene) {
  const auto* from = dynamic_cast<const TRenderingScene*>(&scene);
  if (from != nullptr && from->Renderer->HasPixelOffset()) {
    int32_t dx, dy;
    from->Renderer->GetPixelOffset(dx, dy);
    Renderer->SetPixelOffset(dx, dy);
  } else {
    Renderer->ResetPixelOffset();
  }
}

void TRenderingScene::RenderTile(TBitmap* bitmap, const rTileRect& tile, int32_t scene_width,
                                 int32_t scene_height) {
  Renderer->SetDeviceBox(tile.x, tile.y, tile.x + tile.width, tile.y + tile.height);
  if (!Surface->AttachBitmap(bitmap, 1) || !Renderer->AttachSurface(Surface.get())) return;
  if (Renderer->HasPixelOffset()) Renderer->SetCulling(true);
  try {
    Render(scene_width, scene_height);
  } catch (...) {
    // What the tile drew stays; the picture counts as rendered.
  }
  Renderer->DetachSurface();
}

// ---------------------------------------------------------------------------

TRenderingSceneDirect::~TRenderingSceneDirect() = default;

rTileRect TRenderingSceneDirect::WholeBitmap() const {
  if (mBitmap == nullptr) return {};
  return {0, 0, mBitmap->Width(), mBitmap->Height()};
}

void TRenderingSceneDirect::Clear(uint32_t color) {
  const TColor fill = color_to_tcolor(color);
  mOnlyParts = false;
  if (Incremental == 0 || mFullClear || fill != mClearColor) {
    tbitmap_fill(mBitmap.get(), static_cast<uint32_t>(fill));
    mChanges = WholeBitmap();
    mFullClear = false;
    mClearColor = fill;
  } else {
    tbitmap_fill_rect(mBitmap.get(), static_cast<uint32_t>(fill), mWritten);
    mChanges = tile_rect_union(mChanges, mWritten);
  }
  mWritten = {};
  mClearedInRender = true;
}

void TRenderingSceneDirect::ClearPart(const rTileRect& part) {
  const rTileRect rect = tile_rect_intersect(part, WholeBitmap());
  if (rect.Empty()) return;
  tbitmap_fill_rect(mBitmap.get(), static_cast<uint32_t>(mClearColor), rect);
  mChanges = tile_rect_union(mChanges, rect);
  mParts.push_back(rect);
}

rTileRect TRenderingSceneDirect::TakeChanges() {
  const rTileRect changes = tile_rect_intersect(mChanges, WholeBitmap());
  mChanges = {};
  mWholeBox = false;
  mParts.clear();
  mOnlyParts = true;
  if (mTaken != nullptr && !changes.Empty()) {
    if (mTaken->Width() == mBitmap->Width() && mTaken->Height() == mBitmap->Height()) {
      tbitmap_copy_rect(mTaken.get(), mBitmap.get(), changes);
    } else {
      mTaken.reset();  // the next TakeChangedTiles starts from the whole box
    }
  }
  return changes;
}

std::vector<rTileRect> TRenderingSceneDirect::TakeChangedTiles(bool* compared) {
  if (compared != nullptr) *compared = false;
  const rTileRect box = tile_rect_intersect(mChanges, WholeBitmap());
  mChanges = {};
  const bool whole_box = mWholeBox;
  mWholeBox = false;
  std::vector<rTileRect> parts;
  parts.swap(mParts);
  const bool only_parts = mOnlyParts && !parts.empty();
  mOnlyParts = true;
  std::vector<rTileRect> tiles;
  if (box.Empty()) return tiles;
  const int32_t width = mBitmap->Width(), height = mBitmap->Height();
  // A render that cleared parts and drew within them alone knows they hold
  // all it changed: they are taken as they are, and the copy to compare
  // with, which they leave behind, is let go.
  const bool trusted = only_parts && !whole_box;
  if (trusted) {
    mTaken.reset();
  } else if (mTaken == nullptr || mTaken->Width() != width || mTaken->Height() != height) {
    mTaken = std::make_unique<TBitmap>();
    mTaken->SetPixelFormat(pf32bit);
    mTaken->SetSize(width, height);
    tbitmap_copy_rect(mTaken.get(), mBitmap.get(), WholeBitmap());
    tiles.push_back(box);
    return tiles;
  }
  if (whole_box) {
    tbitmap_copy_rect(mTaken.get(), mBitmap.get(), box);
    tiles.push_back(box);
    return tiles;
  }
  if (compared != nullptr) *compared = true;
  const int32_t t = kChangeTile;
  const int32_t right = box.x + box.width, bottom = box.y + box.height;
  const int32_t first_column = box.x / t, columns = (right - 1) / t - first_column + 1;
  const int32_t first_row = box.y / t, rows = (bottom - 1) / t - first_row + 1;
  // The tiles to compare: those the cleared parts touch, when a render
  // changed nothing else, or all of the box.
  std::vector<uint8_t> touched(size_t(columns) * size_t(rows), only_parts ? 0 : 1);
  for (const rTileRect& part : only_parts ? parts : std::vector<rTileRect>{}) {
    const rTileRect in = tile_rect_intersect(part, box);
    if (in.Empty()) continue;
    for (int32_t row = in.y / t; row <= (in.y + in.height - 1) / t; ++row)
      for (int32_t column = in.x / t; column <= (in.x + in.width - 1) / t; ++column)
        touched[size_t(row - first_row) * size_t(columns) + size_t(column - first_column)] = 1;
  }
  std::vector<uint8_t> differs(static_cast<size_t>(columns));
  std::vector<std::pair<int32_t, int32_t>> marked;  // a row of tiles' runs of touched columns
  size_t row_start = 0;
  for (int32_t top = box.y; top < bottom;) {
    const int32_t row_end = std::min((top / t + 1) * t, bottom);
    const uint8_t* marks = touched.data() + size_t(top / t - first_row) * size_t(columns);
    marked.clear();
    pixel_call_record::marked_runs(marks, columns,
                                   [&](int first, int end) { marked.emplace_back(first, end); });
    if (marked.empty()) {
      row_start = tiles.size();  // nothing reaches across a row with no tile to compare
      top = row_end;
      continue;
    }
    // A run of touched tiles alike across a row costs one comparison; only
    // one that differs is gone through tile by tile.
    std::fill(differs.begin(), differs.end(), 0);
    bool any = trusted;
    if (trusted)
      for (const auto& [first, column] : marked)
        std::fill(differs.begin() + first, differs.begin() + column, uint8_t{1});
    for (int32_t y = top; !trusted && y < row_end; ++y) {
      const uint8_t* now = mBitmap->ScanLine(y);
      const uint8_t* was = mTaken->ScanLine(y);
      for (const auto& [first, column] : marked) {
        const int32_t left = std::max((first_column + first) * t, box.x);
        const int32_t run_end = std::min((first_column + column) * t, right);
        const size_t at = size_t(left) * 4;
        if (std::memcmp(now + at, was + at, size_t(run_end - left) * 4) == 0) continue;
        any = true;
        for (int32_t c = first; c < column; ++c) {
          if (differs[size_t(c)] != 0) continue;
          const int32_t tile_left = std::max((first_column + c) * t, box.x);
          const int32_t tile_end = std::min((first_column + c + 1) * t, right);
          const size_t from = size_t(tile_left) * 4;
          if (std::memcmp(now + from, was + from, size_t(tile_end - tile_left) * 4) != 0)
            differs[size_t(c)] = 1;
        }
      }
    }
    const size_t row_first = tiles.size();
    for (int32_t column = 0; any && column < columns;) {
      if (differs[size_t(column)] == 0) {
        ++column;
        continue;
      }
      const int32_t first = column;
      while (column < columns && differs[size_t(column)] != 0) ++column;
      const int32_t left = std::max((first_column + first) * t, box.x);
      const int32_t run_end = std::min((first_column + column) * t, right);
      for (int32_t y = top; !trusted && y < row_end; ++y)
        std::memcpy(mTaken->ScanLine(y) + size_t(left) * 4, mBitmap->ScanLine(y) + size_t(left) * 4,
                    size_t(run_end - left) * 4);
      rTileRect run{left, top, run_end - left, row_end - top};
      // A run under one just as wide in the row of tiles above makes that one
      // taller.
      bool joined = false;
      for (size_t i = row_start; i < row_first && !joined; ++i) {
        rTileRect& up = tiles[i];
        if (up.x == run.x && up.width == run.width && up.y + up.height == run.y) {
          up.height += run.height;
          joined = true;
        }
      }
      if (!joined) tiles.push_back(run);
    }
    // The runs that may grow further: those that reach this row's bottom.
    std::stable_partition(tiles.begin() + static_cast<std::ptrdiff_t>(row_start), tiles.end(),
                          [&](const rTileRect& r) { return r.y + r.height != row_end; });
    while (row_start < tiles.size() && tiles[row_start].y + tiles[row_start].height != row_end) ++row_start;
    top = row_end;
  }
  return tiles;
}

void TRenderingSceneDirect::InvalidateTiles() {
  const bool whole = mWholeBox;
  Invalidate(true, 0, 0);
  mWholeBox = whole;
}

void TRenderingSceneDirect::Invalidate(bool force, int32_t width, int32_t height) {
  if (!force && width == mCachedWidth && height == mCachedHeight) return;
  mWholeBox = true;
  mCachedWidth = mCachedHeight = -1;
  if (Owner != nullptr) {
    static_cast<TControl*>(Owner)->Repaint();
  } else if (Layer != nullptr && Layer->control != nullptr) {
    Layer->control->SceneChanged();
  }
}

TBitmap* TRenderingSceneDirect::GetBitmap() {
  if (Owner == nullptr && Layer == nullptr) return mBitmap.get();

  int32_t target_width, target_height, render_width, render_height;
  Renderer->ResetPixelOffset();
  const bool view_relative = Owner == nullptr && Layer->view_relative != 0;
  if (Owner != nullptr) {
    target_width = render_width = static_cast<TControl*>(Owner)->Width();
    target_height = render_height = static_cast<TControl*>(Owner)->Height();
  } else if (view_relative) {
    target_width = Layer->view_width;
    target_height = Layer->view_height;
    render_width = Layer->width;
    render_height = Layer->height;
    Renderer->SetPixelOffset(Layer->view_x, Layer->view_y);
  } else {
    target_width = render_width = Layer->width;
    target_height = render_height = Layer->height;
  }

  bool stale = false;
  if (mBitmap != nullptr) {
    // A bitmap of a new size holds nothing the last renders left.
    if (mBitmap->Width() != target_width || mBitmap->Height() != target_height) mFullClear = true;
    if (mCachedWidth != target_width) {
      mBitmap->SetWidth(target_width);
      stale = true;
    }
    if (mCachedHeight != target_height) {
      mBitmap->SetHeight(target_height);
      stale = true;
    }
  } else {
    mFullClear = true;
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(PixelFormat);
    bitmap->SetSize(target_width, target_height);
    if (bitmap->Empty()) return nullptr;
    mBitmap = std::move(bitmap);
    stale = true;
  }
  if (!stale) return mBitmap.get();

  bool done = false;
  Lock();
  try {
    if (Parallel != 0) {
      if (mTileJobs == nullptr) mTileJobs = std::make_unique<cTileJobs>(*this);
      if (tile_jobs_setup(*mTileJobs, mBitmap.get(), TileWidth, TileHeight, render_width, render_height)) {
        perf_counter(mRenderStart);
        tile_jobs_run(*mTileJobs);
        mRenderTime = perf_elapsed_ms(mRenderStart);
        mChanges = WholeBitmap();
        mOnlyParts = false;
        mFullClear = true;  // the tiles' clears are not followed
        done = true;
      }
    }
    if (!done) {
      perf_counter(mRenderStart);
      if (Surface->AttachBitmap(mBitmap.get(), 1) && Renderer->AttachSurface(Surface.get())) {
        if (Renderer->HasPixelOffset()) Renderer->SetCulling(true);
        // What the render draws is recorded, so that the next Clear of an
        // incremental scene knows what to clear.
        agg::rect_i writes(0, 0, 0, 0);
        mClearedInRender = false;
        Surface->RecordWrites(&writes);
        try {
          Render(render_width, render_height);
        } catch (...) {
          // A render cut short keeps what it drew and counts as done.
        }
        Surface->RecordWrites(nullptr);
        Renderer->DetachSurface();
        const rTileRect drawn = tile_rect_intersect(
            {writes.x1, writes.y1, writes.x2 - writes.x1, writes.y2 - writes.y1}, WholeBitmap());
        if (Incremental != 0 && mFullClear) {
          // No Clear met a bitmap of unknown content: all of it counts.
          mChanges = WholeBitmap();
          mOnlyParts = false;
        } else if (Incremental != 0) {
          // What a render that cleared parts drew lies within them.
          rTileRect parts_box;
          for (const rTileRect& part : mParts) parts_box = tile_rect_union(parts_box, part);
          if (!drawn.Empty() && tile_rect_union(parts_box, drawn) != parts_box) mOnlyParts = false;
          mChanges = tile_rect_union(mChanges, drawn);
          // Without a Clear, what the earlier renders left stays too.
          mWritten = mClearedInRender ? drawn : tile_rect_union(mWritten, drawn);
        } else {
          mChanges = WholeBitmap();
          mOnlyParts = false;
        }
        mRenderTime = perf_elapsed_ms(mRenderStart);
        done = true;
      }
    }
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();

  if (!done) {
    mBitmap.reset();
    mCachedWidth = mCachedHeight = -1;
    return nullptr;
  }
  mCachedWidth = target_width;
  mCachedHeight = target_height;
  if (view_relative) {
    Layer->rendered_view_x = Layer->view_x;
    Layer->rendered_view_y = Layer->view_y;
    Layer->rendered_view_width = Layer->view_width;
    Layer->rendered_view_height = Layer->view_height;
  }
  return mBitmap.get();
}
