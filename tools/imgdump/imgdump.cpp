// imgdump: decodes an image file with the framework's codecs and writes its
// pixels as a PAM file (RGB_ALPHA, 8 bits), for looking at what a codec made of
// a file. Usage: imgdump <image file> <output.pam>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/qsf_base.h"
#include "images/qsf_jng.h"
#include "images/qsf_jpeg.h"
#include "images/qsf_png.h"
#include "tools/common/tool_support.h"

namespace {

using tBytes = std::vector<uint8_t>;

const rTool kTool = {
    "imgdump", "<image file> <output.pam>",
    "Decodes a PNG, JPEG or JNG file and writes its pixels as a PAM file (RGB_ALPHA, 8 bits)."};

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

int dump(const std::string& input, const std::string& output) {
  tBytes bytes;
  std::string reason;
  if (!tool_load(input, bytes, reason)) return tool_fail(kTool, input, reason);
  const rFormat* format = nullptr;
  for (const rFormat& f : kFormats)
    if (f.matches(bytes)) format = &f;
  if (format == nullptr) return tool_fail(kTool, input, "is in no format imgdump knows");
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

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = tool_arguments(kTool, argc, argv, 2);
  framework_start(argc, argv);
  const int result = dump(arguments[0], arguments[1]);
  framework_stop();
  return tool_finish(kTool, result);
}
