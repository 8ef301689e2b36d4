// The two sets of SVG digits that clock texts draw instead of a font, and the
// drawing of a shape merge: the union of the paths recorded into its group.
#include <algorithm>
#include <string>

#include "images/qsf_svg.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_images.h"
#include "render/qsf_renderer_path.h"
#include "skins/com_skins_glyphs.h"
#include "skins/com_skins_object.h"
#include "skins/com_skins_objects.h"

// ---------------------------------------------------------------------------
// Shape merge
// ---------------------------------------------------------------------------

rObjShapeMerge::rObjShapeMerge() = default;
// The destructor is defined here rather than in the class, where the types its owned members point
// to need not be complete.
rObjShapeMerge::~rObjShapeMerge() = default;

void rObjShapeMerge::Draw(cRendererSurface* surface, rSkinObject* skin) {
  DrawRecorded(surface, skin, nullptr);
}

// The union is computed on the first draw that finds a group and is then kept in merged_path. A
// path recorded after that does not show until merged_path is emptied. Draw comes through here
// too, with no hit test.
void rObjShapeMerge::DrawRecorded(cRendererSurface* surface, rSkinObject*, cHitTest* hit) {
  if (surface == nullptr) return;
  if (!merged_path && path_group) merged_path.reset(path_group->CombineAll(poUnion));
  if (merged_path) surface->DrawPathAtOrigin(merged_path.get(), hit);
}

// ---------------------------------------------------------------------------
// Digit glyphs
// ---------------------------------------------------------------------------

rDigitGlyphs::rDigitGlyphs(bool ndigit) {
  Create(ndigit);
}

rDigitGlyphs::~rDigitGlyphs() {
  Destroy();
}

// Index 10, like any other index outside 0..9, takes the "dot" name: (true, 3) gives
// "..\digit_n3.svg" and (false, 10) gives "..\digit_idot.svg".
std::string rDigitGlyphs::FileName(bool ndigit, int index) {
  std::string name = ndigit ? "..\\digit_n" : "..\\digit_i";
  if (index >= 0 && index <= 9)
    name += static_cast<char>('0' + index);
  else
    name += "dot";
  return name + ".svg";
}

void rDigitGlyphs::Destroy() {
  for (rGlyph& glyph : glyphs) glyph = rGlyph{};
  widest_width = 0;
}

void rDigitGlyphs::Create(bool ndigit) {
  Destroy();
  for (int i = 0; i < kGlyphs; ++i) {
    rGlyph& glyph = glyphs[i];
    glyph.drawing.reset(load_svg_file(FileName(ndigit, i)));
    // A failed load leaves the glyph at its zeros and does not count towards the widest width.
    if (!glyph.drawing) continue;
    rRectDouble bounds{};
    glyph.drawing->GetBounds(bounds);
    glyph.top = bounds.top, glyph.left = bounds.left, glyph.right = bounds.right,
    glyph.bottom = bounds.bottom;
    widest_width = std::max(widest_width, glyph.right - glyph.left);
  }
  // This needs a second pass because the widest width is known only after the last load. With
  // widths 40 and 25 the differences are 0 and 15.
  for (rGlyph& glyph : glyphs)
    glyph.width_difference = glyph.drawing ? widest_width - (glyph.right - glyph.left) : 0;
}

// The result points into this set and must not outlive it. A glyph whose drawing failed to load is
// still returned, so a non-null result does not promise a drawing.
const rDigitGlyphs::rGlyph* rDigitGlyphs::Glyph(char c) const {
  if (c >= '0' && c <= '9') return &glyphs[c - '0'];
  if (c == ':') return &glyphs[10];
  return nullptr;
}
