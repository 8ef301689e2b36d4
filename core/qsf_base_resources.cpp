// The embedded-file table: files the program carries in its own data, found by
// name before any loader looks on disk.
#include <memory>
#include <new>

#include "core/qsf_base_error.h"
#include "core/qsf_base_resources.h"
#include "core/qsf_base_text.h"

cResources* gResources = nullptr;

rResourceEntry* cResources::Find(std::string_view name) const {
  const std::string key = str_trim_upper(name);
  for (void* entry = First(); entry != nullptr; entry = NextOf(entry)) {
    rResourceEntry& resource = ObjectOf(entry);
    if (str_trim_upper(resource.name) == key) return &resource;
  }
  return nullptr;
}

rResourceEntry* cResources::Add(std::string_view name, const void* data, int32_t size) {
  // A loader would read size bytes from data: both must be usable.
  if (size < 0 || (data == nullptr && size > 0)) {
    SetLastError(errPreCondition);
    return nullptr;
  }
  rResourceEntry value;
  try {
    value.name.assign(name);
  } catch (const std::bad_alloc&) {
    SetLastError(errNEnoughMem);
    return nullptr;
  }
  value.data = data;
  value.size = size;
  return AppendObject(std::move(value));
}

rResourceEntry* resource_find(std::string_view name) {
  return gResources != nullptr ? gResources->Find(name) : nullptr;
}

rResourceEntry* resource_add(std::string_view name, const void* data, int32_t size) {
  if (rResourceEntry* known = resource_find(name)) return known;
  if (gResources == nullptr) {
    gResources = new (std::nothrow) cResources();
    if (gResources == nullptr) return nullptr;
  }
  return gResources->Add(name, data, size);
}

void resources_free() {
  delete gResources;
  gResources = nullptr;
}
