// Feeds arbitrary bytes to the SVG reader; what opens is walked as the
// renderer walks it: every record's path and every gradient's stops.
#include <cstddef>
#include <cstdint>

#include "core/qsf_base_flow.h"
#include "core/qsf_base_object.h"
#include "core/qsf_base_units.h"
#include "fuzz/fuzz_stage.h"
#include "images/qsf_svg.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  framework_start();
  qsf_svg_start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto flow = cMemoryFlow::CreateFrom(data, static_cast<int64_t>(size));
  if (!flow->Open()) return 0;
  cImageSVG svg;
  // A progress routine makes the reader check it before every piece.
  if (!svg.Open(flow.get(), [](cBase*, double percent) { return percent >= 0 && percent <= 100; })) return 0;
  fuzz_reached(1);
  agg::path_storage& path = *svg.GetPathStorage();
  cSVGAttributes& records = *svg.GetAttributes();
  for (const rSVGAttribute* a = records.FirstAttribute(); a != nullptr; a = records.NextAttribute(a)) {
    double x = 0, y = 0;
    path.rewind(a->pathId);
    while (!agg::is_stop(path.vertex(&x, &y))) {
    }
    for (const rSVGGradient* g : {a->fillGradient, a->strokeGradient}) {
      if (g == nullptr || g->stops == nullptr) continue;
      for (const rSVGColorStop* s = g->stops->FirstStop(); s != nullptr; s = g->stops->NextStop(s)) {
        if (s->offset < 0 || s->offset > 1) __builtin_trap();
      }
    }
  }
  fuzz_reached(2);
  return 0;
}
