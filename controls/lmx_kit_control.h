// What the kit's captioned controls share: whether they take the master
// colours, and their caption's font. The scene keeps them (cKitCaptionLook,
// one of its bases); the control sets them (TLMXKitControl) and says what a
// change does to it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/vcl_controls.h"
#include "render/qsf_renderer_font.h"
#include "surfaces/qsf_surfaces_vcl.h"

class cKitCaptionLook {
 public:
  // The font is selected from the face, size and style at once.
  cKitCaptionLook(std::string face, double size, uint8_t style);

  // Selects Font again from the face, size and style.
  void SelectFont();

  bool MasterColor = true;
  std::string FontFace;
  double FontSize;    // points
  uint8_t FontStyle;  // bit 0 bold, bit 1 italic
  cFontWinTT Font;
};

class TLMXKitControl : public TLMXCustomControl {
 public:
  bool MasterColor() const { return Look().MasterColor; }
  void SetMasterColor(bool value);
  const std::string& FontFace() const { return Look().FontFace; }
  void SetFontFace(const std::string& value);
  double FontSize() const { return Look().FontSize; }
  void SetFontSize(double value);
  uint8_t FontStyle() const { return Look().FontStyle; }
  void SetFontStyle(uint8_t value);

 protected:
  explicit TLMXKitControl(TComponent* owner) : TLMXCustomControl(owner) {}

  // The scene's look; the scene lives as long as the control.
  virtual cKitCaptionLook& Look() const = 0;
  // After a change: of the master-colour flag (font false), or of the font,
  // which is selected again by then (font true).
  virtual void LookChanged(bool font) = 0;

 private:
  void FontChanged();
};
