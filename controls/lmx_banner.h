// The banner of the About and settings dialogs: a faded background
// photograph, a faint watermark, the product picture and the maker's logo.
// The product picture and the logo are links: under the mouse they glow, and
// a click opens their web page.
#pragma once

#include <cstdint>
#include <memory>

#include "controls/lmx_commons.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_transformations.h"
#include "surfaces/qsf_surfaces_vcl.h"

class cImage;
class cImageSVG;

// How a control sits in its parent; a banner along the left or right edge
// runs down the control's height.
enum TAlign : uint8_t { alNone = 0, alTop, alBottom, alLeft, alRight, alClient };

// The pictures' names in the embedded-file table; they are never read from
// the disk.
constexpr const char* kBannerProductPicture = "..\\lmx-beta.svg";
constexpr const char* kBannerWatermark = "..\\twback.svg";
constexpr const char* kBannerLogo = "..\\tw-logo-co+slog.svg";
constexpr const char* kBannerPhotograph = "..\\page-back-lmx.jpg";

// The pages the two areas open.
constexpr const char* kBannerProductPage = "https://larkspur-keepsake.example/";
constexpr const char* kBannerMakerPage = "https://larkspur-timer.example/";

class TLumenixBanner : public TRenderingSceneDirect {
 public:
  TLumenixBanner();
  ~TLumenixBanner() override;

  void SetFramed(bool framed);
  void Render(int32_t width, int32_t height) override;
  // The animation: hover at the cursor, the glow's swing, repaints.
  void Tick() override;
  // The hover at a point of the control; the cursor follows at once when
  // asked. A change repaints.
  void TrackHover(int32_t x, int32_t y, bool apply_cursor);
  // The width the product picture is drawn at on a banner that wide (1 or
  // less: not drawn).
  static double ProductWidth(double banner_width);
  void Repaint();

  std::unique_ptr<cImageSVG> Product;
  std::unique_ptr<cImageSVG> Watermark;
  std::unique_ptr<cImageSVG> Logo;
  std::unique_ptr<cImage> Photograph;
  cHitTest Hit1;  // the product picture
  cHitTest Hit2;  // the logo
  // The transformations of the last render, from banner to control pixels.
  const cTransformations* Transformations() const { return mTransformations.get(); }
  uint8_t Pressed = 0;
  uint8_t Hovered1 = 0;
  uint8_t Hovered2 = 0;
  uint8_t Framed = 0;
  int32_t GlowAmount = 0;
  int32_t GlowStep = 10;
  // Where the product picture and the logo were drawn, in banner coordinates.
  rRectDouble ProductRect{0, 0, 0, 0};
  rRectDouble LogoRect{0, 0, 0, 0};

 private:
  void DrawGlow(cImageSVG* svg, double x, double y, double width, int32_t margin);

  std::unique_ptr<cTransformations> mTransformations;
};

// The control that shows a banner and handles its mouse.
class TLumenixControl : public TLMXCustomControl {
 public:
  explicit TLumenixControl(TComponent* owner);

  TLumenixBanner* Banner() const;
  TAlign Align = alTop;
  // The refused addresses are logged here.
  cException Log;

  void WMMouseMove(TWMMouseMove& message) override;
  void WMLButtonDown(TWMLButtonDown& message) override;
  void WMLButtonUp(TWMLButtonUp& message) override;
  void WMCaptureChanged(TMessage& message) override;
};
