// Fixed font files and small helpers of the font tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "render/qsf_renderer_font.h"

inline const std::string kLiberationDir = "/usr/share/fonts/truetype/liberation2/";
inline const std::string kSansRegular = kLiberationDir + "LiberationSans-Regular.ttf";
inline const std::string kSansBold = kLiberationDir + "LiberationSans-Bold.ttf";
inline const std::string kSansItalic = kLiberationDir + "LiberationSans-Italic.ttf";
inline const std::string kSansBoldItalic = kLiberationDir + "LiberationSans-BoldItalic.ttf";
inline const std::string kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A font whose "Arial" is the Liberation Sans files in all four styles and
// whose "DejaVu" is DejaVu Sans, whatever fontconfig would pick.
inline std::unique_ptr<cFontWinTT> make_pinned_font() {
  auto font = std::make_unique<cFontWinTT>();
  font->PinFaceFile("Arial", 0, kSansRegular);
  font->PinFaceFile("Arial", cnFontBold, kSansBold);
  font->PinFaceFile("Arial", cnFontItalic, kSansItalic);
  font->PinFaceFile("Arial", cnFontBold | cnFontItalic, kSansBoldItalic);
  font->PinFaceFile("DejaVu", 0, kDejaVuSans);
  return font;
}

inline std::vector<char> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// The sum of the advances of a text's glyphs, kerning left out.
inline double text_advance(cFont& font, std::string_view text) {
  double width = 0;
  for (char c : text) {
    const agg::glyph_cache* glyph = font.GetCacheManager()->glyph(uint8_t(c));
    if (glyph != nullptr) width += glyph->advance_x;
  }
  return width;
}
