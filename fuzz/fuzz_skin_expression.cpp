// Feeds arbitrary text to the skin's value expressions, as a document's
// quoted coordinates arrive: parsed against a list of named values (numbers,
// a text and a reference), evaluated, written back, and the written text
// parsed and evaluated again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/qsf_base_units.h"
#include "fuzz/fuzz_stage.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_values.h"

namespace {

struct rFixture {
  rSkinClock skin;
  cDrawEntries list{nullptr, 0, 46};

  rFixture() {
    skin.NewSkin();
    add_number("r1", 0.25);
    add_number("zero", 0);
    add_number("big", 1e300);
    rDrawEntry* text = list.AddEntry();
    text->Name = "label";
    auto value = std::make_unique<rObjText>();
    value->SetText("words");
    text->SetObject(opcNamedValue, std::move(value));
    rDrawEntry* alias = list.AddEntry();
    alias->Name = "alias";
    auto ref = std::make_unique<rObjText>();
    ref->SetReference("r1", &list);
    alias->SetObject(opcNamedValue, std::move(ref));
    list.AddEntry()->Name = "plain";
  }
  void add_number(const char* name, double x) {
    rDrawEntry* entry = list.AddEntry();
    entry->Name = name;
    auto value = std::make_unique<rObjText>();
    value->SetNumber(&skin, x);
    entry->SetObject(opcNamedValue, std::move(value));
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  framework_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static rFixture fixture;
  const std::string text(reinterpret_cast<const char*>(data), size);
  rAValue value;
  value.SetExpression(text, &fixture.skin, &fixture.list);
  if (value.resolved) fuzz_reached(1);
  value.Value();
  value.StaticValue();
  bool unquoted = false;
  const std::string written = value.ToText(unquoted);
  rAValue again;
  again.SetExpression(written, &fixture.skin, &fixture.list);
  again.Value();
  if (value.resolved && again.resolved) fuzz_reached(2);
  // The warnings of unreadable texts go to the skin's log, which keeps only
  // its newest records.
  return 0;
}
