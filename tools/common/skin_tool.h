// What the skin tools share: reading a skin as the clock reads it, the fonts
// its texts resolve to, and the digit glyph sets its DIGITS objects draw.
#pragma once

#include <memory>
#include <string>

#include "skins/com_skins_clock.h"
#include "skins/com_skins_glyphs.h"

// The skin of a container (through the loader, as the shell loads it) or of
// a bare document; nullptr with the reason, in the loader's words.
std::unique_ptr<rSkinClock> tool_load_skin(const std::string& path, std::string& reason);

// "Arial" and "Liberation Sans" in the four styles, pinned to the Liberation
// Sans files.
void tool_pin_fonts(cFontWinTT& font);

// The program's embedded files registered and both digit glyph sets built
// from them and installed, for as long as the object lives.
class cToolGlyphs {
 public:
  cToolGlyphs();
  ~cToolGlyphs();
  cToolGlyphs(const cToolGlyphs&) = delete;
  cToolGlyphs& operator=(const cToolGlyphs&) = delete;

 private:
  std::unique_ptr<rDigitGlyphs> mItalic, mUpright;
};
