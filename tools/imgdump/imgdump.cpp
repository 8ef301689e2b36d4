// imgdump: decodes an image file with the framework's codecs and writes its
// pixels as a PAM file (RGB_ALPHA, 8 bits), for looking at what a codec made of
// a file. An SVG document is drawn by the renderer as the skins draw it, on a
// transparent canvas: its bounds fitted into --size W H (aspect kept, centred),
// else at the bounds' size rounded up.
// Usage: imgdump <image file> <output.pam> [--size W H]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/qsf_base_error.h"
#include "core/qsf_base_exception_log.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_base_units.h"
#include "images/qsf_jng.h"
#include "images/qsf_jpeg.h"
#include "images/qsf_png.h"
#include "images/qsf_svg.h"
#include "render/qsf_agg_extensions.h"
#include "tools/common/canvas_io.h"
#include "tools/common/tool_support.h"

namespace {

using tBytes = std::vector<uint8_t>;

const rTool kTool = {
    "imgdump", "<image file> <output.pam> [--size W H]",
    "Decodes a PNG, JPEG or JNG file, or draws an SVG document, and writes its pixels as a PAM file\n"
    "(RGB_ALPHA, 8 bits). An SVG drawing's bounds are fitted into W x H pixels with their aspect kept\n"
    "and centred; without --size the canvas is the bounds' size rounded up."};

// The largest canvas side --size takes, and a drawing's natural size may have.
constexpr int32_t kMaxSide = kMaxCanvasSide;

// The formats imgdump knows, told apart by their first bytes.
struct rFormat {
  const char* name;
  bool (*matches)(const tBytes& bytes);
  std::unique_ptr<cImage> (*make)();
};

const rFormat kFormats[] = {
    {"PNG", [](const tBytes& b) { return b.size() >= 8 && std::memcmp(b.data(), cnPNG_Signature, 8) == 0; },
     []() -> std::unique_ptr<cImage> { return std::make_unique<cImagePNG>(); }},
    // JPEG files start with the start-of-image marker and a first marker.
    {"JPEG", [](const tBytes& b) { return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; },
     // The quality every caller asks for; it matters only for writing.
     []() -> std::unique_ptr<cImage> { return std::make_unique<cImageJPEG>(0, 85, nullptr); }},
    {"JNG", [](const tBytes& b) { return b.size() >= 8 && std::memcmp(b.data(), cnJNG_Signature, 8) == 0; },
     []() -> std::unique_ptr<cImage> { return std::make_unique<cImageJNG>(); }},
};

// The library warnings a decode went on after ("Premature end of JPEG file"),
// each once.
std::vector<std::string> warnings_of(const cException& object) {
  std::vector<std::string> found;
  const cExceptionLog* log = object.ExceptionLog();
  for (uint32_t i = 1; log != nullptr && i <= log->Count(); ++i) {
    std::string text = log->Record(i)->text;
    constexpr std::string_view kWarning = "{Warning:";
    if (!text.starts_with(kWarning)) continue;
    text = text.substr(kWarning.size());
    if (const size_t level = text.rfind("(MsgLevel:"); level != std::string::npos) text.resize(level);
    if (std::find(found.begin(), found.end(), text) == found.end()) found.push_back(text);
  }
  return found;
}

std::string pam_of(cBitmap& bitmap) {
  std::string out = "P7\nWIDTH " + std::to_string(bitmap.Width()) + "\nHEIGHT " +
                    std::to_string(bitmap.Height()) + "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  const rChannelOrder& o = *bitmap.Order();
  const uint32_t step = bitmap.PixelGeometry()->block_bytes;
  out.reserve(out.size() + static_cast<size_t>(bitmap.Width()) * static_cast<size_t>(bitmap.Height()) * 4);
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* p = bitmap.Data() + static_cast<int64_t>(y) * bitmap.Stride();
    for (int32_t x = 0; x < bitmap.Width(); ++x, p += step) {
      out += static_cast<char>(p[o.red]);
      out += static_cast<char>(p[o.green]);
      out += static_cast<char>(p[o.blue]);
      out += static_cast<char>(bitmap.HasAlpha() ? p[o.alpha] : 255);
    }
  }
  return out;
}

// An SVG document is XML: its first byte after blanks (and a byte-order mark)
// opens a tag.
bool is_svg(const tBytes& b) {
  size_t i = b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF ? 3 : 0;
  while (i < b.size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\r' || b[i] == '\n')) ++i;
  return i < b.size() && b[i] == '<';
}

// The canvas holds coverage-weighted colours (what blending over transparent
// black gives); the PAM gets them back as straight alpha.
std::string pam_of_canvas(const owned_rgba_buffer& canvas) {
  std::string out = "P7\nWIDTH " + std::to_string(canvas.width()) + "\nHEIGHT " +
                    std::to_string(canvas.height()) + "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  const std::vector<uint8_t> pixels = canvas_straight_rgba(canvas);
  out.append(pixels.begin(), pixels.end());
  return out;
}

int dump_svg(const std::string& input, const tBytes& bytes, const std::string& output, int32_t width,
             int32_t height) {
  owned_rgba_buffer canvas;
  std::string reason;
  if (!svg_canvas(bytes, width, height, canvas, reason)) return tool_fail(kTool, input, reason);
  const std::string pam = pam_of_canvas(canvas);
  if (!tool_save(output, pam.data(), pam.size(), reason)) return tool_fail(kTool, output, reason);
  std::printf("%s: SVG %dx%d -> %s\n", input.c_str(), width, height, output.c_str());
  return 0;
}

int dump(const std::string& input, const std::string& output, int32_t width, int32_t height) {
  tBytes bytes;
  std::string reason;
  if (!tool_load(input, bytes, reason)) return tool_fail(kTool, input, reason);
  const rFormat* format = nullptr;
  for (const rFormat& f : kFormats)
    if (f.matches(bytes)) format = &f;
  if (format == nullptr && is_svg(bytes)) return dump_svg(input, bytes, output, width, height);
  if (format == nullptr) return tool_fail(kTool, input, "is in no format imgdump knows");
  if (width > 0)
    return tool_fail(kTool, input,
                     std::string("is a ") + format->name + " image: --size sizes SVG drawings only");
  auto flow = cMemoryFlow::CreateFrom(bytes.data(), static_cast<int64_t>(bytes.size()));
  std::unique_ptr<cImage> image = format->make();
  if (!flow->Open() || !image->Open(flow.get()))
    return tool_fail(kTool, input,
                     std::string("does not decode as ") + format->name + ": " + tool_logged_cause(*image));
  // One line however many: a cut file often draws a second warning from the first.
  std::string warnings;
  for (const std::string& warning : warnings_of(*image)) warnings += (warnings.empty() ? "" : "; ") + warning;
  if (!warnings.empty())
    std::fprintf(stderr, "%s: %s: warning: %s\n", kTool.name, input.c_str(), warnings.c_str());
  cBitmap* bitmap = image->Bitmap(0);
  if (bitmap == nullptr) return tool_fail(kTool, input, "decoded to no picture");
  const std::string pam = pam_of(*bitmap);
  if (!tool_save(output, pam.data(), pam.size(), reason)) return tool_fail(kTool, output, reason);
  std::printf("%s: %s %dx%d -> %s\n", input.c_str(), format->name, bitmap->Width(), bitmap->Height(),
              output.c_str());
  return 0;
}

[[noreturn]] void size_usage_error(const std::string& reason) {
  std::fprintf(stderr, "%s: %s; usage: %s %s (see %s --help)\n", kTool.name, reason.c_str(), kTool.name,
               kTool.usage, kTool.name);
  std::exit(kToolUsageError);
}

int32_t side_of(const char* text) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 1 || v > kMaxSide)
    size_usage_error("--size takes two whole numbers from 1 to " + std::to_string(kMaxSide) + ", not \"" +
                     text + "\"");
  return static_cast<int32_t>(v);
}

// --size takes two values, which the shared option reader does not know: it
// is taken out before the rest is read.
void take_size(int& argc, char** argv, int32_t& width, int32_t& height) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return;
    if (std::strcmp(argv[i], "--size") != 0) continue;
    if (i + 2 >= argc) size_usage_error("option --size needs two values");
    width = side_of(argv[i + 1]), height = side_of(argv[i + 2]);
    for (int j = i; j + 3 <= argc; ++j) argv[j] = argv[j + 3];
    argc -= 3;
    return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int32_t width = 0, height = 0;
  take_size(argc, argv, width, height);
  const std::vector<std::string> arguments = tool_arguments(kTool, argc, argv, 2);
  framework_start(argc, argv);
  const int result = dump(arguments[0], arguments[1], width, height);
  framework_stop();
  return tool_finish(kTool, result);
}
