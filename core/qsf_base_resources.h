// The embedded-file table: named byte ranges the program carries, found by name
// before any loader looks on disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/qsf_base_array.h"

struct rResourceEntry {
  std::string name;
  const void* data = nullptr;
  int32_t size = 0;
};

// Named byte ranges that the program carries; the table neither copies nor
// frees the bytes. Names match in their str_trim_upper form (case and trailing
// blanks do not matter, leading characters do). Entries are a next link and an
// rResourceEntry, in registration order.
class cResources : public cObjectArray<rResourceEntry, cResources> {
 public:
  cResources() : cObjectArray(6, 1) {}
  rResourceEntry* Find(std::string_view name) const;
  // Appends an entry without looking for the name; nullptr when the append
  // fails, the size is negative or there are bytes without data.
  rResourceEntry* Add(std::string_view name, const void* data, int32_t size);
};

// The program's table, nullptr until the first registration.
extern cResources* gResources;
// The first registration of a name wins: a later one returns the first entry.
rResourceEntry* resource_add(std::string_view name, const void* data, int32_t size);
// nullptr while nothing is registered; never creates the table.
rResourceEntry* resource_find(std::string_view name);
// Frees the table at the base unit's stop.
void resources_free();
