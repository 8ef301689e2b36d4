// Feeds arbitrary text to the skin's text templates, as a skin's string
// entries and named values arrive: the first line is the template, each
// further line the text of a named value (a, b, c, ...; the even ones in the
// painted list, the odd ones in the resources branch), so that references
// can chain and loop. The countdown runs, so every number field expands.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/qsf_base_units.h"
#include "core/qsf_platform.h"
#include "fuzz/fuzz_stage.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_keywords.h"
#include "skins/com_skins_templates.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  framework_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  rSkinClock skin;
  skin.NewSkin();
  cDrawEntries painted(nullptr, 0, 47);
  skin.current_list = &painted;
  skin.AlarmText = "alarm #text";
  skin.CDownUsed = 1;
  skin.CDownCAnn = 1;
  skin.CDownDate = rDate{1, 1, 2026, 0};
  skin.CDownTime = rTime{0, 0, 0, 0};
  skin.ClockState = csAFTER;
  const rDate shown{19, 12, 2026, 0};
  const rTime at{10, 8, 30, 0};
  skin.ShowMoment(&shown, &at);

  size_t start = input.find('\n');
  const std::string source = input.substr(0, start);
  char name = 'a';
  while (start != std::string::npos && name <= 'z') {
    const size_t end = input.find('\n', start + 1);
    cDrawEntries* list = (name - 'a') % 2 == 0 ? &painted : skin.BranchByCode(rSkinClock::kFirstBranch);
    rDrawEntry* entry = list->AddEntry();
    entry->Name = std::string(1, name++);
    auto value = std::make_unique<rObjText>();
    value->SetText(input.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
    entry->SetObject(opcNamedValue, std::move(value));
    start = end;
  }

  cStringChunks chunks;
  if (!build_string_template(&skin, &skin, &chunks, 0, source)) return 0;
  fuzz_reached(1);
  std::string text;
  string_template_text(&skin, &skin, &chunks, text);
  if (text.size() > kMaxTemplateText) std::abort();
  fuzz_reached(2);
  return 0;
}
