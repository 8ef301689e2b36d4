// imgdump: decodes an image file with the framework's codecs and writes its
// pixels as a PAM file (RGB_ALPHA, 8 bits), for looking at what a codec made of
// a file. Usage: imgdump <image file> <output.pam>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/qsf_base.h"
#include "images/qsf_jng.h"
#include "images/qsf_jpeg.h"
#include "images/qsf_png.h"

namespace {

using tBytes = std::vector<uint8_t>;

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

void print_log(const cException& object) {
  const cExceptionLog* log = object.ExceptionLog();
  for (uint32_t i = 1; log != nullptr && i <= log->Count(); ++i) {
    const rExceptionLog* r = log->Record(i);
    std::string name;
    if (r->error_text != nullptr) name = r->error_text(r->code)->Name();
    std::fprintf(stderr, "  %d %s %s\n", r->code, name.c_str(), r->text.c_str());
  }
}

bool write_pam(cBitmap& bitmap, const char* path) {
  std::ofstream out(path, std::ios::binary);
  out << "P7\nWIDTH " << bitmap.Width() << "\nHEIGHT " << bitmap.Height()
      << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  const rChannelOrder& o = *bitmap.Order();
  const uint32_t step = bitmap.PixelGeometry()->block_bytes;
  std::vector<char> row(static_cast<size_t>(bitmap.Width()) * 4);
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* p = bitmap.Data() + static_cast<int64_t>(y) * bitmap.Stride();
    for (int32_t x = 0; x < bitmap.Width(); ++x, p += step) {
      row[x * 4] = static_cast<char>(p[o.red]);
      row[x * 4 + 1] = static_cast<char>(p[o.green]);
      row[x * 4 + 2] = static_cast<char>(p[o.blue]);
      row[x * 4 + 3] = static_cast<char>(bitmap.HasAlpha() ? p[o.alpha] : 255);
    }
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
  return static_cast<bool>(out);
}

int dump(const char* input, const char* output) {
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "imgdump: cannot read %s\n", input);
    return 1;
  }
  const tBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const rFormat* format = nullptr;
  for (const rFormat& f : kFormats)
    if (f.matches(bytes)) format = &f;
  if (format == nullptr) {
    std::fprintf(stderr, "imgdump: %s is in no format imgdump knows\n", input);
    return 1;
  }
  auto flow = cMemoryFlow::CreateFrom(bytes.data(), static_cast<int64_t>(bytes.size()));
  std::unique_ptr<cImage> image = format->make();
  if (!flow->Open() || !image->Open(flow.get())) {
    std::fprintf(stderr, "imgdump: %s does not decode as %s:\n", input, format->name);
    print_log(*image);
    return 1;
  }
  cBitmap* bitmap = image->Bitmap(0);
  if (bitmap == nullptr || !write_pam(*bitmap, output)) {
    std::fprintf(stderr, "imgdump: cannot write %s\n", output);
    return 1;
  }
  std::printf("%s: %s %dx%d -> %s\n", input, format->name, bitmap->Width(), bitmap->Height(), output);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: imgdump <image file> <output.pam>\n");
    return 2;
  }
  framework_start(argc, argv);
  qsf_png_start();
  qsf_jpeg_start();
  qsf_jng_start();
  const int result = dump(argv[1], argv[2]);
  framework_stop();
  return result;
}
