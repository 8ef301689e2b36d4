// Feeds arbitrary bytes to the skin document reader, as a skin container's
// document arrives; a skin that reads is written back, and what was written
// must read again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/qsf_base.h"
#include "skins/com_skins.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto flow = cMemoryFlow::CreateFrom(data, static_cast<int64_t>(size));
  if (!flow->IsOpened() && !flow->Open()) return 0;
  rSkinClock skin;
  if (!skin.LoadFromFlow(flow.get())) return 0;
  std::string error;
  rSkinObject* copy = skin.Clone(error);
  if (copy == nullptr) __builtin_trap();
  delete copy;
  return 0;
}
