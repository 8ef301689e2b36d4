// Feeds arbitrary bytes to the PNG reader; what decodes is written again.
#include <cstddef>
#include <cstdint>

#include "core/qsf_base_flow.h"
#include "core/qsf_base_units.h"
#include "fuzz/fuzz_stage.h"
#include "images/qsf_png.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  framework_start();
  qsf_png_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto flow = cMemoryFlow::CreateFrom(data, static_cast<int64_t>(size));
  if (!flow->Open()) return 0;
  cImagePNG png;
  // Large pictures only cost time here; the cap itself is tested elsewhere.
  png.SetMaxPixels(int64_t{1} << 22);
  png.mKeepChunks = (size & 1) != 0;
  if (!png.Open(flow.get()) || !png.IsOpened()) return 0;
  fuzz_reached(1);
  auto out = cMemoryFlow::CreateFrom(nullptr, 0);
  out->Open();
  cImagePNG writer;
  if (writer.SaveFrom(out.get(), &png)) fuzz_reached(2);
  return 0;
}
