// Lists the chunks of a skin container: id, where the body starts, its length,
// whether the body matches its CRC-32, and what the index knows of it.
//
//   qmdump [--signature TEXT] CONTAINER
//
// Exits 0 when the container opens and every chunk matches its CRC, 1 when a
// chunk does not or the container does not open, 2 on a usage error.
#include <cstdio>
#include <string>
#include <vector>

#include "core/qsf_base_flow.h"
#include "core/qsf_base_units.h"
#include "skins/com_xfile.h"
#include "tools/common/tool_support.h"

namespace {

const rTool kTool = {"qmdump", "[--signature TEXT] CONTAINER",
                     "Lists the chunks of a skin container and checks each against its CRC-32."};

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

int dump(const std::string& path, std::string_view signature) {
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!tool_load(path, bytes, reason)) return tool_fail(kTool, path, reason);
  auto flow = cMemoryFlow::CreateFrom(bytes.data(), static_cast<int64_t>(bytes.size()));
  if (!flow->Open()) return tool_fail(kTool, path, "does not fit in memory: " + tool_logged_cause(*flow));
  cXFile file;
  if (!file.Open(flow.get(), signature))
    return tool_fail(kTool, path, "is no container: " + tool_logged_cause(file));
  std::printf("%s: %lld bytes, %u chunks, end marker at %lld\n", path.c_str(),
              static_cast<long long>(flow->Size()), file.Entries().Count(),
              static_cast<long long>(flow->Curr() - 4));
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
  const std::vector<std::string> arguments =
      tool_arguments(kTool, argc, argv, 1, {{"--signature", &signature}});
  framework_start(argc, argv);
  int result = dump(arguments[0], signature);
  framework_stop();
  return tool_finish(kTool, result);
}
