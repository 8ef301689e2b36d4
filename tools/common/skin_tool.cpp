/*
 * Gives the skin tools a loaded skin and a fixed set of fonts and digit glyphs. tool_load_skin
 * chooses between the container loader and a bare document by the file name's ending, and either
 * way hands back an owned skin or null with a reason. The glyph sets are installed globally and
 * are taken out again when their cToolGlyphs object goes.
 */
#include "core/qsf_base_exception_log.h"
#include "tools/common/skin_tool.h"

#include <vector>

#include "app/embedded_files.h"
#include "render/qsf_agg_extensions.h"
#include "render/qsf_renderer_font.h"
#include "skins/com_skins_loader.h"
#include "skins/com_skins_texts.h"
#include "skins/com_xfile.h"
#include "tools/common/tool_support.h"

namespace {

// Setting bit 0x20 lowers an ASCII capital, so ".QM" and ".qm" both match.
bool ends_with_qm(const std::string& name) {
  if (name.size() < 3) return false;
  const std::string tail = name.substr(name.size() - 3);
  return tail[0] == '.' && (tail[1] | 0x20) == 'q' && (tail[2] | 0x20) == 'm';
}

}  // namespace

std::unique_ptr<rSkinClock> tool_load_skin(const std::string& path, std::string& reason) {
  if (ends_with_qm(path)) {
    cLoadSkin task(path, cnSkinSignature);
    if (!task.Start(false)) {
      // Records count from 1, so Count() is the index of the last one, which is the cause reported
      // here.
      const cExceptionLog* log = task.ExceptionLog();
      reason =
          log != nullptr && log->Count() > 0 ? log->Record(log->Count())->text : "the skin does not load";
      return nullptr;
    }
    // The clock passes from the task to the caller, so it outlives the task.
    return std::unique_ptr<rSkinClock>(task.TakeClock());
  }
  std::vector<uint8_t> bytes;
  if (!tool_load(path, bytes, reason)) {
    reason = path + ": " + reason;
    return nullptr;
  }
  auto flow = cMemoryFlow::CreateFrom(bytes.data(), int64_t(bytes.size()));
  auto skin = std::make_unique<rSkinClock>();
  if (!flow || !flow->Open() || !skin->LoadFromFlow(flow.get())) {
    std::vector<std::string> texts;
    skin_log_errors(skin.get(), texts);
    std::string joined;
    for (const std::string& t : texts) joined += (joined.empty() ? "" : ",") + t;
    reason = "Failed reading document structure !~){" + joined + "}~)(code 6)";
    return nullptr;
  }
  return skin;
}

void tool_pin_fonts(cFontWinTT& font) {
  static const char* const kSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
  static const char* const kSansBold = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";
  static const char* const kSansItalic = "/usr/share/fonts/truetype/liberation2/LiberationSans-Italic.ttf";
  static const char* const kSansBoldItalic =
      "/usr/share/fonts/truetype/liberation2/LiberationSans-BoldItalic.ttf";
  // Both names lead to the same files, so a text set in either one is drawn alike.
  for (const char* face : {"Arial", "Liberation Sans"}) {
    font.PinFaceFile(face, 0, kSans);
    font.PinFaceFile(face, cnFontBold, kSansBold);
    font.PinFaceFile(face, cnFontItalic, kSansItalic);
    font.PinFaceFile(face, cnFontBold | cnFontItalic, kSansBoldItalic);
  }
}

cToolGlyphs::cToolGlyphs() {
  // Must come first: the glyph sets below are built from the registered files.
  embedded_files_register();
  mItalic = std::make_unique<rDigitGlyphs>(false);
  mUpright = std::make_unique<rDigitGlyphs>(true);
  digit_glyphs_install(false, mItalic.get());
  digit_glyphs_install(true, mUpright.get());
}

// This body runs before the members are destroyed, so the installed pointers are cleared while the
// sets still exist.
cToolGlyphs::~cToolGlyphs() {
  digit_glyphs_install(false, nullptr);
  digit_glyphs_install(true, nullptr);
}
