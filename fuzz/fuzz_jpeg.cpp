// Feeds arbitrary bytes to the JPEG reader; what decodes is written again.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/qsf_base_flow.h"
#include "core/qsf_base_units.h"
#include "fuzz/fuzz_stage.h"
#include "images/qsf_jpeg.h"

namespace {
// A memory flow of a class of its own, which the codec reads through the
// flow's reads instead of in place.
class cReadThroughFlow : public cMemoryFlow {};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  framework_start();
  qsf_jpeg_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Either source: the bytes read in place, or through the flow block by block.
  std::unique_ptr<cMemoryFlow> flow;
  if ((size / 3) % 2 == 0) {
    flow = cMemoryFlow::CreateFrom(data, static_cast<int64_t>(size));
    if (!flow->Open()) return 0;
  } else {
    flow = std::make_unique<cReadThroughFlow>();
    if (!flow->Open() || (size > 0 && !flow->Write(data, static_cast<int32_t>(size))) || !flow->Seek(0))
      return 0;
  }
  // The DCT method comes from the input too, so every decoder is reached.
  cImageJPEG jpeg(static_cast<uint8_t>(size % 3), 85, nullptr);
  // Large pictures only cost time here; the cap itself is tested elsewhere.
  jpeg.SetMaxPixels(int64_t{1} << 20);
  if (!jpeg.Open(flow.get()) || !jpeg.IsOpened()) return 0;
  fuzz_reached(1);
  auto out = cMemoryFlow::CreateFrom(nullptr, 0);
  out->Open();
  cImageJPEG writer(0, 85, nullptr);
  if (writer.SaveFrom(out.get(), &jpeg)) fuzz_reached(2);
  return 0;
}
