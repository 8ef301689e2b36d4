// The files the program carries inside itself: the built-in skin "..\ec.qm",
// the pictures of the About banner and the 22 digit drawings, registered in the embedded-file table so that the
// loaders find them before the disk.
#pragma once

#include <cstdint>

struct rEmbeddedFile {
  const char* name;
  const unsigned char* data;
  int32_t size;
};

// In registration order: the skin, the banner's four pictures, then the
// italic digits 0 to 9 and their dot, then the upright ones.
extern const rEmbeddedFile kEmbeddedFiles[];
extern const int kEmbeddedFileCount;

// Registers every file of the table (static storage: the table keeps pointers).
void embedded_files_register();
