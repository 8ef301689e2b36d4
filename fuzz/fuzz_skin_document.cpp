// Feeds arbitrary bytes to the skin document reader, as a skin container's
// document arrives; a skin that reads is written back, and what was written
// must read again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/qsf_base_flow.h"
#include "core/qsf_base_units.h"
#include "fuzz/fuzz_stage.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_object.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  framework_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto flow = cMemoryFlow::CreateFrom(data, static_cast<int64_t>(size));
  if (!flow->IsOpened() && !flow->Open()) return 0;
  rSkinClock skin;
  const bool loaded = skin.LoadFromFlow(flow.get());
  // Refused by the entry reader ("PE" codes) is past the first check too.
  std::vector<std::string> errors;
  skin_log_errors(&skin, errors);
  if (loaded || (!errors.empty() && errors.front().rfind("PE", 0) == 0)) fuzz_reached(1);
  if (!loaded) return 0;
  std::string error;
  rSkinObject* copy = skin.Clone(error);
  if (copy == nullptr) __builtin_trap();
  delete copy;
  fuzz_reached(2);
  return 0;
}
