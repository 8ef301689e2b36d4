// Feeds arbitrary bytes to the JNG reader; what decodes is written again.
#include <cstddef>
#include <cstdint>

#include "core/qsf_base_flow.h"
#include "core/qsf_base_units.h"
#include "fuzz/fuzz_stage.h"
#include "images/qsf_jng.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  framework_start();
  qsf_png_start();
  qsf_jng_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto flow = cMemoryFlow::CreateFrom(data, static_cast<int64_t>(size));
  if (!flow->Open()) return 0;
  cImageJNG jng;
  // Large pictures only cost time here; the cap itself is tested elsewhere.
  jng.SetMaxPixels(int64_t{1} << 20);
  jng.mKeepChunks = (size & 1) != 0;
  if (!jng.Open(flow.get()) || !jng.IsOpened()) return 0;
  fuzz_reached(1);
  if (jng.mKeepChunks) delete jng.Clone(true);
  auto out = cMemoryFlow::CreateFrom(nullptr, 0);
  out->Open();
  cImageJNG writer;
  if (writer.SaveFrom(out.get(), &jng)) fuzz_reached(2);
  return 0;
}
