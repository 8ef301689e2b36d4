// The string entry's drawing: a plain text or an expanded template, at a
// point with its own turn and scale (moved by its animations while the clock
// rings), along one path, or between two.
#include <string>

#include "core/qsf_base_checks.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_path.h"
#include "skins/com_skins_animations.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_object.h"
#include "skins/com_skins_objects.h"
#include "skins/com_skins_templates.h"
#include "skins/com_skins_values.h"

namespace {

// Works out the text an entry shows and hands it to the surface in one call. The text is taken as
// it stands or expanded from chunks cached under its checksum, so parsing runs when the text
// changes while expansion runs at each drawing. Text on paths borrows the built paths of other
// entries by reference. Otherwise the animations move first, and the surface's text angle and
// scale are set for that one call.
enum eStringAnimation { anCX = 0, anCY = 1, anAn = 2, anSX = 3, anSY = 4 };

// A missing target, an entry that is not a path and a path that fails to build all come back as
// null. The path object keeps what it built, so the pointer must not be freed here.
cPath* built_path(const rObjRefByName& reference) {
  rDrawEntry* target = reference.Target();
  auto* path = target != nullptr ? dynamic_cast<rObjPath*>(target->Object()) : nullptr;
  return path != nullptr ? path->BuildPath() : nullptr;
}

int32_t text_crc(const std::string& text) {
  return static_cast<int32_t>(~crc32_update(0xFFFFFFFFu, text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

rObjString::rObjString() = default;
rObjString::~rObjString() = default;

void rObjString::Draw(cRendererSurface* surface, rSkinObject* skin) {
  DrawRecorded(surface, skin, nullptr);
}

void rObjString::DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest* hit) {
  if (surface == nullptr) return;
  std::string shown;
  if (has_template_mark(text)) {
    if (skin == nullptr) return;
    // The checksum is the cache key: an unchanged text matches the stored tag and skips parsing. A
    // failed build drops the chunks, so the next drawing parses again.
    const int32_t crc = text_crc(text);
    if (chunks == nullptr || chunks->tag != crc) {
      if (chunks == nullptr) chunks = std::make_unique<cStringChunks>();
      if (!build_string_template(skin, skin, chunks.get(), crc, text)) {
        chunks.reset();
        return;
      }
    }
    if (!string_template_text(skin, skin, chunks.get(), shown)) return;
  } else {
    // A plain text keeps no template: one left from an earlier text would
    // only hold memory.
    chunks.reset();
    shown = text;
  }
  if (shown.empty()) return;

  const double length_value = length.kind != vkUnset ? length.Value() : 0.0;
  if (onpath && path1.Target() != nullptr) {
    cPath* lower = built_path(path1);
    cPath* upper = path2.Target() != nullptr ? built_path(path2) : nullptr;
    if (upper != nullptr)
      surface->DrawTextBetweenPaths(lower, upper, shown, fixed, length_value, lcut, xscale, hit);
    else
      surface->DrawTextOnPath(lower, shown, fixed, length_value, lcut, xscale, hit);
    return;
  }

  // The surface outlives this entry's drawing; without the restore below, later texts would
  // inherit this turn and scale.
  const double saved_angle = surface->GetTextAngle();
  const double saved_sx = surface->GetTextScaleX(), saved_sy = surface->GetTextScaleY();
  if (skin != nullptr) {
    x.Animate(animations[anCX].get(), skin);
    y.Animate(animations[anCY].get(), skin);
    angle.Animate(animations[anAn].get(), skin);
    // Recording for hit tests reads the scales but does not step their animations.
    if (!skin->hit_recording) {
      const bool restart = skin->animation_elapsed == 0;
      step_animation(animations[anSX].get(), skin, restart, scx);
      step_animation(animations[anSY].get(), skin, restart, scy);
    }
  }
  surface->SetTextAngle(angle.Value());
  surface->SetTextScale(animated_value(animations[anSX].get(), skin, scx),
                        animated_value(animations[anSY].get(), skin, scy));
  surface->DrawText(shown, x.Value(), y.Value(), hit);
  surface->SetTextAngle(saved_angle);
  surface->SetTextScale(saved_sx, saved_sy);
}
