// Packs a skin container from a manifest (see qm_pack.h for its lines):
//
//   qmpack MANIFEST OUTPUT
//
// Exits 0 when the container was written, 1 with the cause on stderr otherwise,
// 2 on a usage error.
#include <cstdio>
#include <string>

#include "core/qsf_base_units.h"
#include "images/qsf_png.h"
#include "tools/common/tool_support.h"
#include "tools/qmpack/qm_pack.h"

namespace {

const rTool kTool = {
    "qmpack", "MANIFEST OUTPUT",
    "Packs a skin container from a manifest: the document, the pictures and the data items it "
    "names."};

int pack(const std::string& manifest_path, const std::string& output) {
  std::string error;
  tBytes text;
  rQmManifest manifest;
  tBytes container;
  size_t slash = manifest_path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : manifest_path.substr(0, slash);
  if (!tool_load(manifest_path, text, error)) return tool_fail(kTool, manifest_path, error);
  if (!qm_read_manifest(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), folder,
                        manifest, error) ||
      !qm_pack(manifest, container, error))
    return tool_fail(kTool, manifest_path, error);
  if (!tool_save(output, container.data(), container.size(), error)) return tool_fail(kTool, output, error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = tool_arguments(kTool, argc, argv, 2);
  framework_start(argc, argv);
  int result = pack(arguments[0], arguments[1]);
  framework_stop();
  return tool_finish(kTool, result);
}
