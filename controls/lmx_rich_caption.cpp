/*
 * Turns a caption that begins with "~}" into laid-out text that can be measured and drawn, and
 * answers nullptr for a plain caption or when any step of the preparation fails.
 */
#include "controls/lmx_rich_caption.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_text.h"

bool is_rich_caption(const std::string& caption) {
  return caption.size() >= 2 && caption.compare(0, 2, "~}") == 0;
}

std::unique_ptr<cKitRichCaption> cKitRichCaption::Build(const std::string& caption, cRendererSurface& surface,
                                                        cFont& font) {
  if (!is_rich_caption(caption)) return nullptr;
  auto rich = std::make_unique<cKitRichCaption>();
  try {
    if (!rich->mText.SetText(caption) ||
        !rich->mText.Format(&surface, &font, ALIGN_LEFT, ALIGN_CENTER, 0, 0) || !rich->mText.Layout(0))
      return nullptr;
  } catch (const exError&) {
    // Treated like a false from SetText, Format or Layout, so callers have one failure to handle.
    return nullptr;
  }
  return rich;
}

void cKitRichCaption::Render(cRendererSurface& surface, double x, double y) {
  mText.Render(&surface, 2 | 4, x, y, nullptr);
}
