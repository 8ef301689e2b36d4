// Feeds arbitrary bytes to the skin container reader through a memory flow, as
// the built-in skin arrives, then fetches every chunk the index holds: twice
// kept (the second from the cache) and once taken.
#include <cstddef>
#include <cstdint>

#include "core/qsf_base_flow.h"
#include "core/qsf_base_object.h"
#include "core/qsf_base_units.h"
#include "core/qsf_bitmaps.h"
#include "fuzz/fuzz_stage.h"
#include "images/qsf_png.h"
#include "skins/com_xfile.h"

namespace {

void fetch_all(cXFile& file) {
  const cXEntries& index = file.Entries();
  for (uint32_t i = 1; i <= index.Count(); ++i) {
    const rXEntry& entry = *index.Entry(i);
    file.CheckChunk(i);
    for (bool take : {false, false, true}) {
      if (entry.kind == xkDocument) {
        cMemoryFlow* flow = file.GetDocument(take);
        if (take) delete flow;
      } else if (entry.kind == xkImage) {
        cBitmap* bitmap = file.GetImage(entry.image.number, take);
        if (take && bitmap != nullptr) bitmap->Release();
      } else if (entry.kind == xkData) {
        void* buffer = nullptr;
        uint32_t size = 0;
        if (file.GetData(entry.data.id, take, buffer, size) && take) mem_free(buffer);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  framework_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<cMemoryFlow> flow = cMemoryFlow::CreateFrom(data, static_cast<int64_t>(size));
  if (!flow->Open()) return 0;
  cXFile file;
  if (!file.Open(flow.get(), cnSkinSignature)) return 0;
  fuzz_reached(1);
  fetch_all(file);
  fuzz_reached(2);
  return 0;
}
