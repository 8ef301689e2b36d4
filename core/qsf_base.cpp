// The root class, class identities, raw memory and the start and stop of the
// framework's core units.
#include "core/qsf_base_fullstring.h"
#include "core/qsf_base_object.h"
#include "core/qsf_base_resources.h"
#include "core/qsf_base_units.h"
#include "core/qsf_platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

int32_t id_cBase = 0;
int32_t id_cArray = 0;
int32_t id_cArrayIterator = 0;
int32_t id_cExceptionString = 0;
int32_t id_cException = 0;
int32_t id_cExceptionLog = 0;
int32_t id_cFlow = 0;
int32_t id_cMemoryFlow = 0;

namespace {
int32_t gClassIdCounter = 0;
}

void class_id_new(int32_t& id) {
  id = ++gClassIdCounter;
}

const std::string& framework_signature() {
  static const std::string signature = "Quayside Application Framework - version 1.0 RP1";
  return signature;
}

bool mem_alloc(void*& p, int64_t size) {
  p = nullptr;
  // The whole 64-bit size is honoured: a size the address space cannot hold is
  // refused instead of being cut to fewer bits.
  if (size <= 0 || static_cast<uint64_t>(size) > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max()))
    return false;
  p = std::malloc(static_cast<size_t>(size));
  return p != nullptr;
}

bool mem_free(void*& p) {
  if (p == nullptr) return false;
  std::free(p);
  p = nullptr;
  return true;
}

void qsf_base_start() {
  // The run time's random seed needs nothing here: the random unit seeds its own
  // generator from the system's entropy source.
  class_id_new(id_cBase);
  class_id_new(id_cArray);
  class_id_new(id_cArrayIterator);
  class_id_new(id_cExceptionString);
  class_id_new(id_cException);
  class_id_new(id_cExceptionLog);
  class_id_new(id_cFlow);
  class_id_new(id_cMemoryFlow);
  fullstrings_start();
  // The embedded-file table stays empty until the first registration; the
  // other units of the core start from framework_start's list.
}

void qsf_base_stop() {
  fullstrings_stop();
  resources_free();
}

namespace {

struct rUnit {
  int32_t rank;
  tUnitStep start;
  tUnitStep stop;
};

// Built during static initialisation, whose order between files is unknown:
// a function's static is made at its first use.
std::vector<rUnit>& registered_units() {
  static std::vector<rUnit> units;
  return units;
}

// The units the last framework_start started, in start order; units that
// register later start with the next framework_start.
std::vector<rUnit>& started_units() {
  static std::vector<rUnit> units;
  return units;
}

}  // namespace

bool unit_register(int32_t rank, tUnitStep start, tUnitStep stop) {
  std::vector<rUnit>& units = registered_units();
  for (const rUnit& unit : units) {
    if (unit.start == start && unit.stop == stop) return true;
    if (unit.rank == rank) {
      std::fprintf(stderr, "unit_register: two units on rank %d\n", rank);
      std::abort();
    }
  }
  const auto at =
      std::find_if(units.begin(), units.end(), [rank](const rUnit& unit) { return unit.rank > rank; });
  units.insert(at, rUnit{rank, start, stop});
  return true;
}

void framework_start(int argc, const char* const* argv) {
  platform_set_arguments(argc, argv);
  qsf_base_start();
  started_units() = registered_units();
  for (const rUnit& unit : started_units())
    if (unit.start != nullptr) unit.start();
}

void framework_stop() {
  std::vector<rUnit>& units = started_units();
  for (auto unit = units.rbegin(); unit != units.rend(); ++unit)
    if (unit->stop != nullptr) unit->stop();
  units.clear();
  qsf_base_stop();
}
