// The built-in digit drawings (data/digits): each of the 22 files reads with
// the SVG reader into filled shapes of the box the clock's glyph layout
// expects, the laid-out sets keep their glyphs apart, and a sheet of both sets
// is rasterised from the reader's own paths for a look by eye.
#include <gtest/gtest.h>

#include <agg_conv_curve.h>
#include <agg_conv_transform.h>
#include <agg_pixfmt_rgb.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/qsf_base_exception_log.h"
#include "images/qsf_png.h"
#include "images/qsf_svg.h"

namespace {

// The clock's glyph layout: digits are drawn at their own coordinates, moved
// right by the set's widest width less their own, so every drawing must start
// at x = 0; a colon is the dot drawn twice, 40/7 apart, with the italic set's
// upper dot shifted by its slant.
constexpr double kDigitHeight = 13.0;
constexpr double kGap = 15.0 / 7.0;
constexpr double kColonWidth = 15.0 / 7.0;
constexpr double kUpperDot = 25.0 / 7.0;
constexpr double kLowerDot = 65.0 / 7.0;
constexpr double kItalicShift = 5.0 / 7.0;
constexpr double kNear = 1e-6;

struct rViewBox {
  double x = 0, y = 0, width = 0, height = 0;
};

struct rGlyphFile {
  std::string name;  // "digit_n0.svg"
  std::string text;
  std::unique_ptr<cImageSVG> svg = std::make_unique<cImageSVG>();
  bool opened = false;

  rRectDouble bounds() const {
    rRectDouble b{};
    svg->GetBounds(b);
    return b;
  }
  double width() const {
    const rRectDouble b = bounds();
    return b.right - b.left;
  }
};

std::string glyph_name(char set, int index) {
  return std::string("digit_") + set + (index < 10 ? std::string(1, char('0' + index)) : std::string("dot")) +
         ".svg";
}

// The eleven drawings of a set ('n' upright, 'i' italic): 0..9, then the dot.
std::vector<rGlyphFile> load_set(char set) {
  std::vector<rGlyphFile> glyphs(11);
  for (int i = 0; i < 11; ++i) {
    rGlyphFile& g = glyphs[i];
    g.name = glyph_name(set, i);
    std::ifstream in(std::string(CLOCK_DIGITS_DIR) + "/" + g.name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    g.text = text.str();
    auto flow = cMemoryFlow::CreateFrom(g.text.data(), static_cast<int64_t>(g.text.size()));
    g.opened = !g.text.empty() && flow->Open() && g.svg->Open(flow.get(), nullptr);
  }
  return glyphs;
}

// An attribute of the root element, or empty.
std::string attribute_of(const std::string& text, const std::string& name) {
  const size_t root = text.find("<svg");
  const size_t end = text.find('>', root);
  if (root == std::string::npos || end == std::string::npos) return {};
  const std::string tag = text.substr(root, end - root);
  const size_t at = tag.find(" " + name + "=\"");
  if (at == std::string::npos) return {};
  const size_t from = at + name.size() + 3;
  return tag.substr(from, tag.find('"', from) - from);
}

bool parse_view_box(const std::string& text, rViewBox& box) {
  std::istringstream numbers(attribute_of(text, "viewBox"));
  return static_cast<bool>(numbers >> box.x >> box.y >> box.width >> box.height);
}

double number_of(const std::string& text, const std::string& name) {
  std::istringstream number(attribute_of(text, name));
  double value = -1;
  number >> value;
  return value;
}

// The element names of the document; comments, the declaration and end tags
// left out.
std::vector<std::string> elements_of(const std::string& text) {
  std::vector<std::string> names;
  for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
    if (text.compare(at, 4, "<!--") == 0) {
      at = text.find("-->", at);
      if (at == std::string::npos) break;
      continue;
    }
    size_t end = at + 1;
    while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
    if (end > at + 1) names.push_back(text.substr(at + 1, end - at - 1));
  }
  return names;
}

// Where the clock puts each character of a time text, as in its glyph layout
// with no transform and left alignment: one rectangle per drawing, in glyph
// units (a colon gives two).
struct rPlaced {
  char character;
  double x, y;  // the drawing's offset
  rRectDouble ink;
};

std::vector<rPlaced> lay_out(const std::vector<rGlyphFile>& set, bool italic, const std::string& text) {
  double widest = 0;
  for (const rGlyphFile& g : set) widest = std::max(widest, g.width());
  std::vector<rPlaced> placed;
  auto put = [&](char c, const rGlyphFile& g, double x, double y) {
    const rRectDouble b = g.bounds();
    placed.push_back({c, x, y, rRectDouble{b.top + y, b.left + x, b.right + x, b.bottom + y}});
  };
  double x = 0;
  for (char c : text) {
    if (c == ':') {
      put(c, set[10], x + (italic ? kItalicShift : 0.0), kUpperDot);
      put(c, set[10], x, kLowerDot);
      x += kColonWidth + kGap;
    } else if (c >= '0' && c <= '9') {
      const rGlyphFile& g = set[c - '0'];
      put(c, g, x + widest - g.width(), 0.0);
      x += widest + kGap;
    }
  }
  return placed;
}

// ---------------------------------------------------------------------------
// Rasterising over the reader's paths
// ---------------------------------------------------------------------------

using tPixels = agg::pixfmt_rgb24;

// Fills every shape of the drawing with its own colour, each through its own
// matrix and then through place.
void rasterise(agg::renderer_base<tPixels>& target, cImageSVG& svg, const agg::trans_affine& place) {
  agg::rasterizer_scanline_aa<> raster;
  agg::scanline_u8 scanline;
  agg::path_storage& storage = *svg.GetPathStorage();
  cSVGAttributes* list = svg.GetAttributes();
  for (rSVGAttribute* a = list->FirstAttribute(); a != nullptr; a = list->NextAttribute(a)) {
    if (!a->fillOn) continue;
    agg::trans_affine matrix = a->matrix;
    matrix *= place;
    agg::conv_curve<agg::path_storage> curves(storage);
    agg::conv_transform<agg::conv_curve<agg::path_storage>> shape(curves, matrix);
    raster.reset();
    raster.filling_rule(a->evenOdd ? agg::fill_even_odd : agg::fill_non_zero);
    raster.add_path(shape, a->pathId);
    agg::render_scanlines_aa_solid(raster, scanline, target, a->fillColor);
  }
}

// An image whose one bitmap the sheet is drawn into.
class cSheet : public cImage {
 public:
  cSheet(int32_t width, int32_t height) {
    CreateCommonImageSpace(width, height, cnBitmap24RGB);
    mBuffer.attach(mCommonImageSpace->Data(), static_cast<unsigned>(width), static_cast<unsigned>(height),
                   mCommonImageSpace->Stride());
    mPixels = std::make_unique<tPixels>(mBuffer);
    mBase = std::make_unique<agg::renderer_base<tPixels>>(*mPixels);
    mBase->clear(agg::rgba8(255, 255, 255));
  }
  agg::renderer_base<tPixels>& Base() { return *mBase; }

  // Pixels darker than mid grey inside the rectangle (pixel units, clipped).
  int Ink(int x1, int y1, int x2, int y2) const {
    int count = 0;
    for (int y = std::max(0, y1); y < std::min<int>(y2, mBuffer.height()); ++y)
      for (int x = std::max(0, x1); x < std::min<int>(x2, mBuffer.width()); ++x)
        if (mBuffer.row_ptr(y)[3 * x + 1] < 128) ++count;
    return count;
  }

  bool Save(const std::string& path) {
    auto flow = cMemoryFlow::CreateFrom(nullptr, 0);
    cImagePNG png;
    if (!flow->Open() || !png.SaveFrom(flow.get(), this)) return false;
    std::string bytes(static_cast<size_t>(flow->Size()), '\0');
    flow->Seek(0);
    if (!bytes.empty()) flow->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
  }

 private:
  agg::rendering_buffer mBuffer;
  std::unique_ptr<tPixels> mPixels;
  std::unique_ptr<agg::renderer_base<tPixels>> mBase;
};

}  // namespace

TEST(DigitDrawings, EachReadsAsFilledShapesFillingItsGlyphBox) {
  for (char set : {'n', 'i'}) {
    const std::vector<rGlyphFile> glyphs = load_set(set);
    for (int i = 0; i < 11; ++i) {
      const rGlyphFile& g = glyphs[i];
      SCOPED_TRACE(g.name);
      ASSERT_FALSE(g.text.empty()) << "missing or empty";
      ASSERT_TRUE(g.opened);
      EXPECT_TRUE(g.svg->ExceptionLog() == nullptr || g.svg->ExceptionLog()->Count() == 0);
      // Only filled polygons, rectangles and paths, so any reader and the
      // clock's SVG colour see the same shapes.
      for (const std::string& element : elements_of(g.text))
        EXPECT_TRUE(element == "svg" || element == "g" || element == "polygon" || element == "rect" ||
                    element == "path")
            << element;
      cSVGAttributes* list = g.svg->GetAttributes();
      ASSERT_NE(list->FirstAttribute(), nullptr) << "no shapes";
      for (rSVGAttribute* a = list->FirstAttribute(); a != nullptr; a = list->NextAttribute(a)) {
        EXPECT_TRUE(a->fillOn);
        EXPECT_FALSE(a->strokeOn);
        EXPECT_EQ(a->fillGradient, nullptr);
        EXPECT_EQ(a->fillColor.a, 255);
      }
      rViewBox box;
      ASSERT_TRUE(parse_view_box(g.text, box));
      // The stated size is the view box's, so viewers show the glyph box.
      EXPECT_NEAR(number_of(g.text, "width"), box.width, kNear);
      EXPECT_NEAR(number_of(g.text, "height"), box.height, kNear);
      const rRectDouble b = g.bounds();
      EXPECT_GE(b.left, box.x - kNear);
      EXPECT_GE(b.top, box.y - kNear);
      EXPECT_LE(b.right, box.x + box.width + kNear);
      EXPECT_LE(b.bottom, box.y + box.height + kNear);
      if (i < 10) {
        // Drawn from the left edge of the glyph cell, within its height
        // (digits without a bottom or top bar stop at the mitred ends).
        EXPECT_NEAR(b.left, 0.0, kNear);
        EXPECT_GE(b.top, -kNear);
        EXPECT_LE(b.bottom, kDigitHeight + kNear);
        EXPECT_GE(b.bottom - b.top, kDigitHeight - 0.61);
        EXPECT_NEAR(box.height, kDigitHeight, kNear);
        EXPECT_NEAR(b.right, box.width, kNear);
        EXPECT_LE(g.width(), 9.0);
        EXPECT_GE(g.width(), i == 1 ? 1.0 : 6.0);
      } else {
        // The dot stays inside the colon's cell.
        EXPECT_GE(b.left, 0.0);
        EXPECT_LE(b.right, kColonWidth);
        EXPECT_GT(g.width(), 1.0);
      }
    }
  }
}

TEST(DigitDrawings, LaidOutTimesKeepGlyphsApartAndOnOneLine) {
  for (char set : {'n', 'i'}) {
    const std::vector<rGlyphFile> glyphs = load_set(set);
    double widest = 0;
    for (const rGlyphFile& g : glyphs) widest = std::max(widest, g.width());
    // The widest drawing is a digit, between the sizes the layout was made for.
    EXPECT_GE(widest, 7.0) << set;
    EXPECT_LE(widest, 9.0) << set;
    for (const char* text : {"88:88:88", "11:11", "10:57:09", "23:46"}) {
      SCOPED_TRACE(std::string(1, set) + " " + text);
      const std::vector<rPlaced> placed = lay_out(glyphs, set == 'i', text);
      for (size_t k = 0; k < placed.size(); ++k) {
        const rRectDouble& ink = placed[k].ink;
        // Every drawing stays within the line's height.
        EXPECT_GE(ink.top, -kNear);
        EXPECT_LE(ink.bottom, kDigitHeight + kNear);
        if (k == 0) continue;
        const rPlaced& before = placed[k - 1];
        // The two dots of a colon are one above the other, the upper one no
        // lower than its pair's top and clear of it.
        if (before.character == ':' && placed[k].character == ':' && before.y < placed[k].y) {
          EXPECT_GT(ink.top - before.ink.bottom, 1.0);
          continue;
        }
        // Neighbours keep at least one unit of white between their boxes
        // (the italic boxes overlap by the slant over the height, so they are
        // compared along the slant).
        const double slant = set == 'i' ? 0.125 * kDigitHeight : 0.0;
        EXPECT_GT(ink.left - before.ink.right + slant, 1.0) << placed[k].character;
      }
    }
  }
}

TEST(DigitDrawings, SheetOfBothSetsRasterisesInsideTheBounds) {
  const std::array<std::vector<rGlyphFile>, 2> sets{load_set('n'), load_set('i')};
  constexpr double kBig = 6.0;  // pixels per unit of the glyph table
  constexpr int kCell = 96;
  const std::array<double, 3> small{1.25, 2.0, 3.5};  // pixels per unit of the sample times
  cSheet sheet(1240, 2 * kCell + 2 * (24 + 34 + 54) + 24);
  int row_y = 8;
  for (size_t s = 0; s < 2; ++s) {
    for (int i = 0; i < 11; ++i) {
      const rGlyphFile& g = sets[s][i];
      SCOPED_TRACE(g.name);
      const double x0 = 8 + i * kCell + 12, y0 = row_y + 14 + (i == 10 ? 6 * kBig : 0);
      rasterise(sheet.Base(), *g.svg,
                agg::trans_affine_scaling(kBig) * agg::trans_affine_translation(x0, y0));
      // Ink inside the bounds, none outside them (one pixel of smoothing).
      const rRectDouble b = g.bounds();
      const int left = int(x0 + b.left * kBig) - 1, right = int(x0 + b.right * kBig) + 2;
      const int top = int(y0 + b.top * kBig) - 1, bottom = int(y0 + b.bottom * kBig) + 2;
      const int inside = sheet.Ink(left, top, right, bottom);
      EXPECT_GT(inside, (right - left) * (bottom - top) / 6);
      EXPECT_EQ(sheet.Ink(left - 12, top - 12, right + 12, bottom + 12), inside);
    }
    row_y += kCell;
  }
  // Sample times at the sizes a clock face shows them.
  for (size_t s = 0; s < 2; ++s) {
    for (double scale : small) {
      double x = 16;
      for (const char* text : {"12:34:56", "07:58:09", "10:01"}) {
        double right = 0;
        for (const rPlaced& p : lay_out(sets[s], s == 1, text)) {
          const rGlyphFile& g = sets[s][p.character == ':' ? 10 : p.character - '0'];
          rasterise(sheet.Base(), *g.svg,
                    agg::trans_affine_translation(p.x, p.y) * agg::trans_affine_scaling(scale) *
                        agg::trans_affine_translation(x, row_y));
          right = std::max(right, p.ink.right);
        }
        x += (right + 14) * scale;
      }
      row_y += int(kDigitHeight * scale) + 8;
    }
  }
  ASSERT_TRUE(sheet.Save(CLOCK_DIGIT_SHEET)) << CLOCK_DIGIT_SHEET;
}
