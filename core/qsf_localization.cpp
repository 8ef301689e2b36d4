// The one localisation hook every built-in text passes through.
#include "core/qsf_base_error.h"

tTranslator gTranslator = nullptr;

std::string translate_text(int32_t id, std::string_view default_text, int32_t a, int32_t b) {
  std::string result(default_text);
  tTranslator translator = gTranslator;
  if (id == 0 || translator == nullptr) return result;
  try {
    int32_t keep_default = 1;
    std::string translated;
    translator(id, &keep_default, a, b, translated);
    if (keep_default == 0) result = std::move(translated);
  } catch (...) {
    // A failing translator leaves the built-in text.
  }
  return result;
}
