// The embedded-file table: files the program carries in its own data, found by
// name before any loader looks on disk.
#include <memory>
#include <new>

#include "core/qsf_base.h"

cResources* gResources = nullptr;

cResources::cResources() : cArray(kLinkSize + sizeof(rResourceEntry), 6, 1) {}

cResources::~cResources() {
  // The base destructor would only see its own (empty) finaliser.
  Clear();
}

rResourceEntry& cResources::EntryOf(const void* entry) const {
  return *static_cast<rResourceEntry*>(const_cast<void*>(Payload(entry)));
}

rResourceEntry* cResources::Find(std::string_view name) const {
  const std::string key = str_trim_upper(name);
  for (void* entry = First(); entry != nullptr; entry = NextOf(entry)) {
    rResourceEntry& resource = EntryOf(entry);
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
  void* entry = Append(1);
  if (entry == nullptr) return nullptr;
  return new (Payload(entry)) rResourceEntry(std::move(value));
}

cArray* cResources::Clone(cArray* destination) {
  return CloneAs<cResources>(destination);
}

bool cResources::Read(cFlow* flow) {
  SetLastError(flow == nullptr ? errInvariant : errArrayRead);
  return false;
}

void cResources::FinalizeEntries(void* first, uint32_t count) {
  void* entry = first;
  for (uint32_t i = 0; i < count && entry != nullptr; ++i, entry = NextOf(entry)) {
    std::destroy_at(&EntryOf(entry));
  }
}

bool cResources::CopyEntries(const void* source, void* destination, uint32_t count) {
  const void* from = source;
  void* to = destination;
  uint32_t copied = 0;
  try {
    for (; copied < count && from != nullptr && to != nullptr; ++copied) {
      new (Payload(to)) rResourceEntry(EntryOf(from));
      from = NextOf(from);
      to = NextOf(to);
    }
  } catch (const std::bad_alloc&) {
  }
  if (copied == count) return true;
  // Nothing of a failed copy stays behind.
  FinalizeEntries(destination, copied);
  return false;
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
