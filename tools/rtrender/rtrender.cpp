// Lays out a rich text and writes it as a picture: a transparent RGBA PNG as
// wide as the laid-out text (at most the width) and as tall as its lines.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/qsf_base_units.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_surface.h"
#include "render/qsf_renderer_text.h"
#include "richtext/qsf_complex_text.h"
#include "tools/common/canvas_io.h"
#include "tools/common/tool_support.h"

namespace {

const rTool kTool = {
    "rtrender", "<rich-text file> <output.png> [--width N]",
    "Lays out the Runeform rich text of the file at width N (default 300) in Liberation Sans 12 px\n"
    "and writes it as an RGBA PNG on a transparent background."};

const char* kSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const char* kSansBold = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";
const char* kSansItalic = "/usr/share/fonts/truetype/liberation2/LiberationSans-Italic.ttf";
const char* kSansBoldItalic = "/usr/share/fonts/truetype/liberation2/LiberationSans-BoldItalic.ttf";

}  // namespace

int main(int argc, char** argv) {
  std::string width_text = "300";
  const std::vector<std::string> arguments = tool_arguments(kTool, argc, argv, 2, {{"--width", &width_text}});
  char* end = nullptr;
  const long width = std::strtol(width_text.c_str(), &end, 10);
  // strtol stops at the first character it cannot use, so "12px" leaves end at "p" and is refused.
  // A number too large for long comes back as the largest or smallest long, which the range check
  // refuses as well.
  if (width_text.empty() || *end != 0 || width < 1 || width > 16384) {
    std::fprintf(stderr, "rtrender: --width takes a whole number of pixels from 1 to 16384, not \"%s\"\n",
                 width_text.c_str());
    return kToolUsageError;
  }
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!tool_load(arguments[0], bytes, reason)) return tool_fail(kTool, arguments[0], reason);
  framework_start(argc, argv);
  int result = 0;
  {
    // The inner block destroys the font, the text and the surfaces before framework_stop runs.
    cFontWinTT font;
    // One family name with four style combinations, so that bold and italic runs in the markup get
    // their own files.
    font.PinFaceFile("Liberation Sans", 0, kSans);
    font.PinFaceFile("Liberation Sans", cnFontBold, kSansBold);
    font.PinFaceFile("Liberation Sans", cnFontItalic, kSansItalic);
    font.PinFaceFile("Liberation Sans", cnFontBold | cnFontItalic, kSansBoldItalic);
    cRendererSurface surface;
    cComplexText text;
    const std::string markup(bytes.begin(), bytes.end());
    // Each step needs the one before it. A failure sets result and falls through to framework_stop
    // instead of returning early.
    if (!font.Select("Liberation Sans", 0, 12)) {
      result = tool_fail(kTool, kSans, "the font cannot be loaded");
    } else if (!text.SetText(markup)) {
      result = tool_fail(kTool, arguments[0], tool_logged_cause(text));
    } else if (!text.Format(&surface, &font, ALIGN_LEFT, ALIGN_TOP, 0, 1) || !text.Layout(double(width))) {
      // The text is laid out before the surface has a bitmap, because the size of the picture
      // comes from the layout.
      result = tool_fail(kTool, arguments[0], tool_logged_cause(text));
    } else {
      // The laid-out box: aligned lines are placed across the whole width.
      const uint32_t w = uint32_t(std::max(1.0, std::ceil(text.GetBoxWidth())));
      // Rounding up keeps a partly covered last row: 40.2 becomes 41. The lower bound of 1 still
      // gives a picture when the box has no height.
      const uint32_t h = uint32_t(std::max(1.0, std::ceil(text.GetBoxHeight())));
      owned_rgba_buffer buffer;
      cSurfaceBitmapRGBA target;
      std::vector<uint8_t> png;
      // Built from the inside out: pixels, then the bitmap over them, then the surface that draws
      // into the bitmap.
      if (!buffer.Resize(w, h) || !target.Attach(&buffer) || !surface.AttachSurface(&target)) {
        result = tool_fail(kTool, arguments[1], "the picture cannot be made");
      } else {
        surface.FillSurface(0);
        surface.SetFont(&font);
        // Saving comes last, after rendering and encoding have both succeeded, so an earlier
        // failure leaves an existing output file untouched.
        if (!text.Render(&surface, 8, 0, 0, nullptr) || !canvas_png(buffer, png))
          result = tool_fail(kTool, arguments[0], tool_logged_cause(text));
        else if (!tool_save(arguments[1], png.data(), png.size(), reason))
          result = tool_fail(kTool, arguments[1], reason);
      }
    }
  }
  framework_stop();
  return tool_finish(kTool, result);
}
