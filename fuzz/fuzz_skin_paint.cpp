// Feeds arbitrary bytes to the skin loader, as a container (as the built-in
// skin and a user's skin arrive) or else as a bare document, and paints what
// loads at a small size the way the clock's scenes do: the four passes, in
// two clock states and at a moment the input picks, the controls with the
// cursor over the clock and with one button hovered and pressed.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/qsf_base_flow.h"
#include "core/qsf_base_units.h"
#include "core/qsf_platform.h"
#include "fuzz/fuzz_stage.h"
#include "render/qsf_agg_extensions.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_surface.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_keywords.h"
#include "skins/com_skins_loader.h"
#include "skins/com_xfile.h"
#include "tools/common/skin_tool.h"

namespace {

constexpr int32_t kSide = 40;

struct rPainter {
  cToolGlyphs glyphs;
  cFontWinTT font;
  owned_rgba_buffer buffer;
  cSurfaceBitmapRGBA target;
  cRendererSurface surface;
  bool ready = false;

  rPainter() {
    tool_pin_fonts(font);
    ready = buffer.Resize(kSide, kSide) && target.Attach(&buffer) && surface.AttachSurface(&target);
  }

  bool PaintAll(rSkinClock& skin, const rDate& date, const rTime& time) {
    rAffineMatrix matrix;
    matrix_identity(matrix);
    matrix_viewport(matrix, 5, 0, 0, skin.scdx, skin.scdx, 0, 0, kSide, kSide);
    bool painted = true;
    for (int pass = 0; pass < 4; ++pass) {
      surface.FillSurface(0);
      surface.SetBaseMatrix(matrix, true);
      skin.PreparePaint(&surface, &font, &date, &time, nullptr, nullptr, 0, 0, true, false);
      const bool ok = pass == 0   ? skin.PaintBackground(true, false)
                      : pass == 1 ? skin.PaintHands(true, false)
                      : pass == 2 ? skin.PaintControls(true, false)
                                  : skin.PaintGlass(true, false);
      skin.surface = nullptr;
      painted = painted && ok;
    }
    return painted;
  }
};

std::unique_ptr<rSkinClock> load(const uint8_t* data, size_t size) {
  std::unique_ptr<cMemoryFlow> flow = cMemoryFlow::CreateFrom(data, static_cast<int64_t>(size));
  if (flow == nullptr || (!flow->IsOpened() && !flow->Open())) return nullptr;
  {
    cLoadSkin task("", cnSkinSignature, flow.get());
    if (task.Start(false))
      if (rSkinClock* clock = task.TakeClock()) return std::unique_ptr<rSkinClock>(clock);
  }
  if (!flow->Seek(0)) return nullptr;
  auto skin = std::make_unique<rSkinClock>();
  if (!skin->LoadFromFlow(flow.get())) return nullptr;
  return skin;
}

}  // namespace

// The system's font matching (for a face the skin names and no file is pinned
// to) keeps a few blocks for the life of the process: no leak of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  framework_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static rPainter painter;
  if (!painter.ready) return 0;
  std::unique_ptr<rSkinClock> skin = load(data, size);
  if (skin == nullptr) return 0;
  fuzz_reached(1);

  // The moment and the second state come from the input, so that the runs
  // reach the alarm, the countdown states and the turn of a day or a year.
  static const TDateTime kMoments[] = {
      datetime_encode_date(2026, 12, 19) + datetime_encode_time(10, 8, 30, 0),
      datetime_encode_date(2026, 12, 31) + datetime_encode_time(23, 59, 59, 500),
      datetime_encode_date(2027, 2, 28) + datetime_encode_time(0, 0, 0, 0),
  };
  static const uint8_t kStates[] = {csALARM, csBEFORE, csHOURS_BEFORE, csEVENT, csHOURS_AFTER, csAFTER};
  const uint8_t pick = size > 0 ? data[size - 1] : 0;
  rDate date{};
  rTime time{};
  datetime_decode(kMoments[pick % 3], date, time);
  bool painted = true;
  for (uint8_t state : {uint8_t(csNONE), kStates[(pick / 3) % 6]}) {
    skin->ClockState = state;
    skin->UpdateSkinFlags();
    skin->RestartAnimation();
    skin->ClearHover();
    skin->ClearPressed();
    skin->over_clock = 1;
    painted = painter.PaintAll(*skin, date, time) && painted;
  }
  const int button = (pick / 18) % 6;
  skin->over_clock = 0;
  skin->hover_marks[button] = 1;
  skin->pressed_marks[button] = 1;
  painted = painter.PaintAll(*skin, date, time) && painted;
  if (painted) fuzz_reached(2);
  return 0;
}
