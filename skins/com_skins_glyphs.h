// The SVG digit glyphs that clock texts draw instead of a font.
#pragma once

#include <memory>
#include <string>

class cImageSVG;

// A set of SVG digits "0" to "9" and ":" that clock texts draw instead of a
// font. A drawing that cannot be loaded leaves its glyph empty.
class rDigitGlyphs {
 public:
  static constexpr int kGlyphs = 11;
  struct rGlyph {
    std::unique_ptr<cImageSVG> drawing;
    double top = 0, left = 0, right = 0, bottom = 0;
    double width_difference = 0;  // to the widest glyph; 0 for an empty one
  };
  // The upright set, or the NDIGIT style's set when ndigit is set.
  explicit rDigitGlyphs(bool ndigit);
  ~rDigitGlyphs();
  rDigitGlyphs(const rDigitGlyphs&) = delete;
  rDigitGlyphs& operator=(const rDigitGlyphs&) = delete;
  // Frees what the set holds and loads it anew.
  void Create(bool ndigit);
  void Destroy();
  // The glyph of '0'..'9' or ':'; nullptr for any other character.
  const rGlyph* Glyph(char c) const;
  // The drawing's file name for glyph 0..10 ("..\digit_n0.svg" ...).
  static std::string FileName(bool ndigit, int index);

  rGlyph glyphs[kGlyphs];
  double widest_width = 0;
};
