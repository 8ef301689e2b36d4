// The information view of the About dialog: a scrollable page of rich text,
// optionally beside a picture, whose links light up under the mouse and open
// in the web browser when clicked. One scene draws the picture and the text,
// a second one only the lit links, on a layer above it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "controls/lmx_commons.h"
#include "render/qsf_renderer_font.h"
#include "surfaces/qsf_surfaces_vcl.h"
#include "richtext/qsf_complex_text.h"

class TInfoControl;
class cImage;

class TInfoScene : public TRenderingSceneDirect {
 public:
  TInfoScene(TInfoControl* control, int32_t font_size);
  ~TInfoScene() override;

  // Takes the picture (owned; nullptr for none) and the text, laid out to
  // width less the picture's room. A largest width above 0 shrinks a wider
  // picture to it, keeping its aspect. False when the text does not read.
  bool SetContent(const std::string& text, int32_t width, uint32_t frame_color, uint8_t backdrop,
                  double largest_width, int32_t gap, cImage* picture, bool ascii);
  void Relayout(int32_t width, bool lock);
  int32_t ContentWidth() const;
  int32_t ContentHeight() const;
  int32_t LayoutWidth() const;
  // Where the text starts: right of the picture and its gap.
  double TextX() const;

  void Render(int32_t width, int32_t height) override;
  cComplexText* Text() const { return mText.get(); }
  cFontWinTT& Font() { return mFont; }

  TInfoControl* Control = nullptr;
  int32_t FontSize = 0;
  double PictureWidth = 0;
  double PictureHeight = 0;
  int32_t Gap = 0;
  int32_t Indent = 0;
  uint8_t Backdrop = 0;     // 1: a checkerboard under the picture
  uint32_t FrameColor = 0;  // ARGB; 0 draws no frame
  cImage* Picture() const { return mPicture.get(); }

 private:
  std::unique_ptr<cComplexText> mText;
  std::unique_ptr<cImage> mPicture;
  cFontWinTT mFont;
  bool mFormatted = false;
};

// The lit links, drawn alone over the page.
class TInfoSceneHRefs : public TRenderingSceneDirect {
 public:
  TInfoSceneHRefs(TInfoScene* scene, TInfoControl* control) : Scene(scene), Control(control) {}
  void Render(int32_t width, int32_t height) override;

  TInfoScene* Scene;
  TInfoControl* Control;
};

// Opens the target in the web browser when it is an absolute http or https
// address; anything else (files, scripts, desktop entries, other schemes) is
// refused and logged into log, since a page's text decides the target.
bool open_link_target(const std::string& target, cBase* log);

class TInfoControl : public TLMXCompositeCustomControl {
 public:
  explicit TInfoControl(TComponent* owner);
  ~TInfoControl() override;

  // Attaches both scenes (not owned; the creator frees them after the
  // control) and lays them out as layers.
  void SetScenes(TInfoScene* scene, TInfoSceneHRefs* overlay);
  // The scene's content changed: the layers take its new size.
  void ContentChanged();
  TInfoScene* Scene() const { return mScene; }
  TInfoSceneHRefs* Overlay() const { return mOverlay; }
  uint8_t Pressed() const { return mPressed; }
  // The link under a point of the control, which takes the state together
  // with every other fragment of the same target (1 hovered, 2 pressed); the
  // other links lose theirs. changed tells whether any state moved.
  rHyperLink* LinkTest(int32_t x, int32_t y, uint8_t state, bool& changed);
  // Clears every link's state; true when any was set.
  bool ClearLinks();

  bool Frame = true;
  // The refused targets are logged here.
  cException Log;

  void TrackHover(int32_t x, int32_t y, bool& handled) override;
  void DrawOverlay(int32_t width, int32_t height) override;
  void WMMouseMove(TWMMouseMove& message) override;
  void WMLButtonDown(TWMLButtonDown& message) override;
  void WMLButtonUp(TWMLButtonUp& message) override;
  void WMCaptureChanged(TMessage& message) override;

 protected:
  void WMSize(TWMSize& message) override;

 private:
  void SetLinkCursor(bool over_link);
  void RepaintOverlay();

  TInfoScene* mScene = nullptr;
  TInfoSceneHRefs* mOverlay = nullptr;
  uint8_t mPressed = 0;
};
