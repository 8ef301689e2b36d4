// svgraster: draws an SVG document with the renderer, fitted into W x H
// pixels, and writes it as an RGBA PNG. The build makes the built-in skin's
// pictures with it from their SVG sources.
// Usage: svgraster <drawing.svg> <output.png> <width> <height>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/qsf_base_units.h"
#include "tools/common/canvas_io.h"
#include "tools/common/tool_support.h"

namespace {

const rTool kTool = {"svgraster", "<drawing.svg> <output.png> <width> <height>",
                     "Draws the SVG document fitted into width x height pixels (aspect kept, centred) on a\n"
                     "transparent canvas and writes it as an 8-bit RGBA PNG."};

int32_t side_of(const std::string& text) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < 1 || v > kMaxCanvasSide) {
    std::fprintf(stderr, "%s: width and height are whole numbers from 1 to %d, not \"%s\"; usage: %s %s\n",
                 kTool.name, kMaxCanvasSide, text.c_str(), kTool.name, kTool.usage);
    std::exit(kToolUsageError);
  }
  return static_cast<int32_t>(v);
}

int raster(const std::vector<std::string>& arguments) {
  int32_t width = side_of(arguments[2]), height = side_of(arguments[3]);
  std::vector<uint8_t> bytes, png;
  std::string reason;
  if (!tool_load(arguments[0], bytes, reason)) return tool_fail(kTool, arguments[0], reason);
  owned_rgba_buffer canvas;
  if (!svg_canvas(bytes, width, height, canvas, reason)) return tool_fail(kTool, arguments[0], reason);
  if (!canvas_png(canvas, png)) return tool_fail(kTool, arguments[1], "the picture does not compress");
  if (!tool_save(arguments[1], png.data(), png.size(), reason)) return tool_fail(kTool, arguments[1], reason);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = tool_arguments(kTool, argc, argv, 4);
  framework_start(argc, argv);
  const int result = raster(arguments);
  framework_stop();
  return tool_finish(kTool, result);
}
