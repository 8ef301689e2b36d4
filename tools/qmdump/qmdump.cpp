// Lists the chunks of a skin container: id, where the body starts, its length,
// whether the body matches its CRC-32, and what the index knows of it.
//
//   qmdump [--signature TEXT] CONTAINER
//
// Exits 0 when the container opens and every chunk matches its CRC, 1 when a
// chunk does not, 2 when the container does not open.
#include <cstdio>
#include <string>

#include "core/qsf_base.h"
#include "core/qsf_platform_file.h"
#include "skins/com_xfile.h"

namespace {

std::string chunk_details(const rXEntry& entry) {
  char text[96] = "";
  if (entry.kind == xkImage) {
    std::snprintf(text, sizeof text, "image %u, %u x %u", entry.image.number, entry.image.width,
                  entry.image.height);
  } else if (entry.kind == xkData) {
    std::snprintf(text, sizeof text, "data %u, %u bytes", entry.data.id, entry.data.size);
  }
  return text;
}

std::string last_error(const cBase& object) {
  const auto* logged = dynamic_cast<const cException*>(&object);
  const cExceptionLog* log = logged != nullptr ? logged->ExceptionLog() : nullptr;
  if (log == nullptr || log->Count() == 0) return "unknown failure";
  return log->Record(log->Count())->text;
}

int dump(const char* path, std::string_view signature) {
  cFileFlow flow(file_name_from_native(path), 1);
  if (!flow.Open()) {
    std::fprintf(stderr, "qmdump: cannot open %s: %s\n", path, last_error(flow).c_str());
    return 2;
  }
  cXFile file;
  if (!file.Open(&flow, signature)) {
    std::fprintf(stderr, "qmdump: %s is no container: %s\n", path, last_error(file).c_str());
    return 2;
  }
  std::printf("%s: %lld bytes, %u chunks, end marker at %lld\n", path, static_cast<long long>(flow.Size()),
              file.Entries().Count(), static_cast<long long>(flow.Curr() - 4));
  std::printf("%4s  %-4s  %10s  %10s  %-3s  %s\n", "#", "id", "body at", "length", "crc", "contents");
  int bad = 0;
  for (uint32_t i = 1; i <= file.Entries().Count(); ++i) {
    const rXEntry& entry = *file.Entries().Entry(i);
    bool crc = file.CheckChunk(i);
    if (!crc) ++bad;
    std::printf("%4u  %.4s  %10lld  %10u  %-3s  %s\n", i, entry.id,
                static_cast<long long>(entry.position + 4), entry.length, crc ? "ok" : "BAD",
                chunk_details(entry).c_str());
  }
  return bad == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string signature(cnSkinSignature);
  int arg = 1;
  if (argc == 4 && std::string_view(argv[1]) == "--signature") {
    signature = argv[2];
    arg = 3;
  }
  if (arg != argc - 1) {
    std::fprintf(stderr, "usage: qmdump [--signature TEXT] CONTAINER\n");
    return 2;
  }
  framework_start(argc, argv);
  int result = dump(argv[arg], signature);
  framework_stop();
  return result;
}
