/*
 * Walks two built-in tables in order and hands each entry's name, data pointer and size to
 * resource_add.
 */
#include "app/embedded_files.h"

#include "core/qsf_base_resources.h"

void embedded_files_register() {
  for (int i = 0; i < kEmbeddedFileCount; ++i)
    resource_add(kEmbeddedFiles[i].name, kEmbeddedFiles[i].data, kEmbeddedFiles[i].size);
}

void embedded_icons_register() {
  // A count of zero registers nothing.
  for (int i = 0; i < kEmbeddedIconCount; ++i)
    resource_add(kEmbeddedIcons[i].name, kEmbeddedIcons[i].data, kEmbeddedIcons[i].size);
}
