// Digit glyph sets built from small SVGs registered under the 22 names, and
// the shape merge drawing the union of its path group.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/qsf_base_resources.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_path.h"
#include "render/test_context_support.h"
#include "skins/com_skins_glyphs.h"
#include "skins/com_skins_objects.h"

namespace {

// One rectangle `width` wide and 30 high, starting at x = 2.
std::string glyph_svg(int width) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\"><rect x=\"2\" y=\"4\" "
         "width=\"" +
         std::to_string(width) + "\" height=\"30\"/></svg>";
}

// The table does not copy its bytes: they live as long as the program.
void register_glyph(bool ndigit, int index, int width) {
  static std::vector<std::unique_ptr<std::string>> documents;
  documents.push_back(std::make_unique<std::string>(glyph_svg(width)));
  const std::string& doc = *documents.back();
  ASSERT_NE(resource_add(rDigitGlyphs::FileName(ndigit, index), doc.data(), static_cast<int32_t>(doc.size())),
            nullptr);
}

// Upright set: every glyph, "8" the widest. NDIGIT set: all but "5".
void register_sets() {
  static bool done = false;
  if (done) return;
  done = true;
  for (int i = 0; i < rDigitGlyphs::kGlyphs; ++i)
    register_glyph(false, i, i == 8 ? 30 : i == 10 ? 4 : 10 + i);
  for (int i = 0; i < rDigitGlyphs::kGlyphs; ++i)
    if (i != 5) register_glyph(true, i, 12);
}

}  // namespace

TEST(DigitGlyphs, FileNamesOfBothSets) {
  const struct {
    bool ndigit;
    int index;
    const char* name;
  } cases[] = {{false, 0, "..\\digit_i0.svg"},
               {false, 9, "..\\digit_i9.svg"},
               {false, 10, "..\\digit_idot.svg"},
               {true, 3, "..\\digit_n3.svg"},
               {true, 10, "..\\digit_ndot.svg"}};
  for (const auto& c : cases) EXPECT_EQ(rDigitGlyphs::FileName(c.ndigit, c.index), c.name);
}

TEST(DigitGlyphs, WidestGlyphSetsTheDifferences) {
  register_sets();
  rDigitGlyphs set(false);
  EXPECT_NEAR(set.widest_width, 30, 1e-9);
  for (int i = 0; i < rDigitGlyphs::kGlyphs; ++i) {
    SCOPED_TRACE(i);
    const rDigitGlyphs::rGlyph& g = set.glyphs[i];
    ASSERT_NE(g.drawing, nullptr);
    const double width = i == 8 ? 30 : i == 10 ? 4 : 10 + i;
    EXPECT_NEAR(g.left, 2, 1e-9);
    EXPECT_NEAR(g.right - g.left, width, 1e-9);
    EXPECT_NEAR(g.top, 4, 1e-9);
    EXPECT_NEAR(g.bottom, 34, 1e-9);
    EXPECT_NEAR(g.width_difference, 30 - width, 1e-9);
  }
  EXPECT_EQ(set.Glyph('8'), &set.glyphs[8]);
  EXPECT_EQ(set.Glyph(':'), &set.glyphs[10]);
  EXPECT_EQ(set.Glyph('a'), nullptr);
  EXPECT_EQ(set.Glyph('.'), nullptr);
}

// A drawing that is not there leaves its glyph empty; the set is still built.
TEST(DigitGlyphs, MissingDrawingLeavesOnlyItsGlyphEmpty) {
  register_sets();
  rDigitGlyphs set(true);
  EXPECT_EQ(set.glyphs[5].drawing, nullptr);
  EXPECT_EQ(set.glyphs[5].width_difference, 0);
  for (int i : {0, 4, 6, 9, 10}) {
    ASSERT_NE(set.glyphs[i].drawing, nullptr) << i;
    EXPECT_NEAR(set.glyphs[i].width_difference, 0, 1e-9);
  }
  EXPECT_NEAR(set.widest_width, 12, 1e-9);
  // Built anew from the other set's drawings; Destroy empties it.
  set.Create(false);
  EXPECT_NE(set.glyphs[5].drawing, nullptr);
  EXPECT_NEAR(set.widest_width, 30, 1e-9);
  set.Destroy();
  for (const auto& g : set.glyphs) EXPECT_EQ(g.drawing, nullptr);
  EXPECT_EQ(set.widest_width, 0);
}

// ---------------------------------------------------------------------------
// Shape merge
// ---------------------------------------------------------------------------

namespace {

void add_square(cPathGroup& group, double x, double y, double side) {
  rPathGroupEntry* entry = group.AddPath();
  ASSERT_NE(entry, nullptr);
  entry->mode = 1;
  entry->path.move_to(x, y);
  entry->path.line_to(x + side, y);
  entry->path.line_to(x + side, y + side);
  entry->path.line_to(x, y + side);
  entry->path.close_polygon();
}

}  // namespace

TEST(ShapeMerge, DrawsTheUnionOnceAndNothingWithoutPaths) {
  rContextTarget t(60, 60);
  t.context.SetFillColorARGB(0xFF0000FF);
  t.context.NoPen();
  rObjShapeMerge empty;
  cHitTest nothing;
  empty.DrawRecorded(&t.context, nullptr, &nothing);
  EXPECT_EQ(t.Sum(), 0u);
  EXPECT_TRUE(nothing.IsEmpty());

  rObjShapeMerge merge;
  merge.path_group = std::make_unique<cPathGroup>();
  add_square(*merge.path_group, 10, 10, 20);
  add_square(*merge.path_group, 20, 20, 20);
  cHitTest hit;
  merge.DrawRecorded(&t.context, nullptr, &hit);
  t.WritePng("shape_merge_union");
  ASSERT_NE(merge.merged_path, nullptr);
  // The overlap is painted once: at half alpha it is no darker than the rest.
  rContextTarget again(60, 60);
  again.context.SetFillColorARGB(0x800000FF);
  again.context.NoPen();
  merge.Draw(&again.context, nullptr);
  EXPECT_EQ(again.Alpha(25, 25), again.Alpha(15, 15));
  EXPECT_EQ(t.Alpha(25, 25), 255);
  EXPECT_EQ(t.Alpha(35, 35), 255);
  EXPECT_EQ(t.Alpha(35, 12), 0);
  EXPECT_TRUE(hit.HitContains(35, 35));
  EXPECT_FALSE(hit.HitContains(12, 35));
  // Made once: a path added later does not change what is drawn.
  cPath* made = merge.merged_path.get();
  add_square(*merge.path_group, 45, 45, 10);
  merge.Draw(&t.context, nullptr);
  EXPECT_EQ(merge.merged_path.get(), made);
  EXPECT_EQ(t.Alpha(50, 50), 0);
}
