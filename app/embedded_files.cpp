#include "app/embedded_files.h"

#include "core/qsf_base.h"

void embedded_files_register() {
  for (int i = 0; i < kEmbeddedFileCount; ++i)
    resource_add(kEmbeddedFiles[i].name, kEmbeddedFiles[i].data, kEmbeddedFiles[i].size);
}
