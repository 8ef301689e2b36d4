// Feeds arbitrary bytes to the JPEG reader; what decodes is written again.
#include <cstddef>
#include <cstdint>

#include "core/qsf_base.h"
#include "images/qsf_jpeg.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  framework_start();
  qsf_jpeg_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto flow = cMemoryFlow::CreateFrom(data, static_cast<int64_t>(size));
  if (!flow->Open()) return 0;
  // The DCT method comes from the input too, so every decoder is reached.
  cImageJPEG jpeg(static_cast<uint8_t>(size % 3), 85, nullptr);
  // Large pictures only cost time here; the cap itself is tested elsewhere.
  jpeg.SetMaxPixels(int64_t{1} << 20);
  if (!jpeg.Open(flow.get()) || !jpeg.IsOpened()) return 0;
  auto out = cMemoryFlow::CreateFrom(nullptr, 0);
  out->Open();
  cImageJPEG writer(0, 85, nullptr);
  writer.SaveFrom(out.get(), &jpeg);
  return 0;
}
