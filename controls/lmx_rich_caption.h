// A rich-text caption for the button painters: Runeform markup formatted
// with the control's font and laid out on one line.
#pragma once

#include <memory>
#include <string>

#include "controls/lmx_button_painters.h"
#include "richtext/qsf_complex_text.h"

class cFont;
class cRendererSurface;

class cKitRichCaption : public cButtonRichCaption {
 public:
  // nullptr unless the caption is rich text ("~}" first) that formats and
  // lays out through the surface with the font.
  static std::unique_ptr<cKitRichCaption> Build(const std::string& caption, cRendererSurface& surface,
                                                cFont& font);
  double BoxWidth() const override { return mText.GetBoxWidth(); }
  double BoxHeight() const override { return mText.GetBoxHeight(); }
  void Render(cRendererSurface& surface, double x, double y) override;

 private:
  cComplexText mText;
};

// A caption that begins with these two characters is rich text.
bool is_rich_caption(const std::string& caption);
