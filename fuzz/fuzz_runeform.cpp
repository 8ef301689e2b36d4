// Feeds arbitrary bytes to the Runeform parser through a memory flow, as skin
// and settings documents arrive, then walks the tokens with the queries.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/qsf_base_units.h"
#include "core/qsf_encoding.h"
#include "fuzz/fuzz_stage.h"
#include "markup/qsf_parser_runeform.h"

namespace {

void read_values(const rRFToken* token) {
  for (; token != nullptr; token = token->next) {
    if (token->Properties() == nullptr) continue;
    for (const rRFProperty* p = token->Properties()->Head(); p != nullptr; p = p->next) {
      std::string text;
      int32_t n = 0;
      double x = 0;
      bool b = false;
      uint32_t color = 0;
      value_as_string(p, text);
      value_as_integer(p, n);
      value_as_float(p, x);
      value_text_as_boolean(p, b);
      value_as_color(p, color);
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
  cParserRuneform parser(size % 2 == 1);  // half of the runs keep a source map
  if (!parser.Open(flow.get())) return 0;
  fuzz_reached(1);
  read_values(parser.FirstToken());
  if (parser.FirstToken() != nullptr) fuzz_reached(2);
  return 0;
}
