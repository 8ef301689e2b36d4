// Packs a skin container from a manifest (see qm_pack.h for its lines):
//
//   qmpack MANIFEST OUTPUT
//
// Exits 0 when the container was written, 1 with the cause on stderr otherwise.
#include <cstdio>
#include <string>

#include "core/qsf_base.h"
#include "images/qsf_png.h"
#include "tools/qmpack/qm_pack.h"

namespace {

int pack(const std::string& manifest_path, const std::string& output) {
  std::string error;
  tBytes text;
  rQmManifest manifest;
  tBytes container;
  size_t slash = manifest_path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : manifest_path.substr(0, slash);
  if (!qm_load_file(manifest_path, text, error) ||
      !qm_read_manifest(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), folder,
                        manifest, error) ||
      !qm_pack(manifest, container, error) || !qm_save_file(output, container, error)) {
    std::fprintf(stderr, "qmpack: %s: %s\n", manifest_path.c_str(), error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qmpack MANIFEST OUTPUT\n");
    return 1;
  }
  framework_start(argc, argv);
  qsf_png_start();
  int result = pack(argv[1], argv[2]);
  framework_stop();
  return result;
}
