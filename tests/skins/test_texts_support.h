// Shared pieces of the clock text tests: a skin with a target to draw on and
// a pinned font, numbers set as they are, and a path entry whose path the
// test gives.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_path.h"
#include "render/test_context_support.h"
#include "render/test_font_support.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_values.h"
#include "skins/com_skins_texts.h"
#include "skins/test_skin_support.h"

// A number as the drawing reads it, whatever the skin's base length.
inline void set_number(rAValue& value, double x) {
  value.kind = vkNumber;
  value.written = value.computed = x;
  value.resolved = 1;
}

// A path entry with a fixed path.
class tFixedPath : public rObjPath {
 public:
  cPath path;
  cPath* BuildPath() override { return &path; }
};

inline rDrawEntry* add_fixed_path(cDrawEntries* list, const std::string& name, tFixedPath** out) {
  rDrawEntry* entry = list->AddEntry();
  entry->Name = name;
  auto path = std::make_unique<tFixedPath>();
  *out = path.get();
  entry->SetObject(opcPath, std::move(path));
  entry->IsObject = true;
  return entry;
}

// A skin, a white-on-transparent target and the pinned Arial at 20 px.
struct rTextScene {
  std::unique_ptr<rSkinClock> skin = make_default_skin();
  rContextTarget target;
  std::unique_ptr<cFontWinTT> font = make_pinned_font();

  explicit rTextScene(int32_t width = 200, int32_t height = 120) : target(width, height) {
    EXPECT_TRUE(font->Select("Arial", 0, 20));
    target.context.SetFont(font.get());
    skin->surface = &target.context;
    skin->current_list = skin->FirstBranch();
  }
  cRendererSurface* Surface() { return &target.context; }
  cDrawEntries* List() { return skin->FirstBranch(); }
  // Alpha pixels in the column range [x1, x2) over the whole height.
  int ColumnInk(int x1, int x2) const {
    int n = 0;
    for (int y = 0; y < static_cast<int>(target.buffer.height()); ++y)
      for (int x = x1; x < x2; ++x) n += target.Alpha(x, y) != 0;
    return n;
  }
};

// Two targets hold the same pixels.
inline bool same_pixels(const rContextTarget& a, const rContextTarget& b) {
  if (a.buffer.width() != b.buffer.width() || a.buffer.height() != b.buffer.height()) return false;
  for (uint32_t y = 0; y < a.buffer.height(); ++y)
    for (uint32_t x = 0; x < a.buffer.width() * 4; ++x)
      if (a.buffer.row_ptr(y)[x] != b.buffer.row_ptr(y)[x]) return false;
  return true;
}
