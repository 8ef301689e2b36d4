/*
 * Writes caption-font and master-colour changes through Look() into the scene's look, where a font
 * change selects the font again before LookChanged(true) tells the control, while the colour flag
 * needs only LookChanged(false).
 */
#include "controls/lmx_kit_control.h"

#include <utility>

#include "controls/lmx_commons.h"

cKitCaptionLook::cKitCaptionLook(std::string face, double size, uint8_t style)
    : FontFace(std::move(face)), FontSize(size), FontStyle(style) {
  SelectFont();
}

void cKitCaptionLook::SelectFont() {
  kit_select_font(Font, FontFace, FontStyle, FontSize);
}

void TLMXKitControl::SetMasterColor(bool value) {
  Look().MasterColor = value;
  LookChanged(false);
}

void TLMXKitControl::SetFontFace(const std::string& value) {
  Look().FontFace = value;
  FontChanged();
}

void TLMXKitControl::SetFontSize(double value) {
  Look().FontSize = value;
  FontChanged();
}

void TLMXKitControl::SetFontStyle(uint8_t value) {
  Look().FontStyle = value;
  FontChanged();
}

void TLMXKitControl::FontChanged() {
  Look().SelectFont();
  LookChanged(true);
}
