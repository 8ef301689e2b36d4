// The files the program carries inside itself: the built-in skin "..\ec.qm",
// the pictures of the About banner, the 22 digit drawings and the fifteen PNG
// icons, registered in the embedded-file table so that the loaders find them
// before the disk; and the program's own icon.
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
// The fifteen PNG icons, "..\dlg_confirmation.png" to "..\tool_preview.png".
extern const rEmbeddedFile kEmbeddedIcons[];
extern const int kEmbeddedIconCount;
// The program's own icon, one drawing at 16, 32, 48 and 64 pixels square; not
// in the embedded-file table: the windows and the tray show it.
extern const rEmbeddedFile kProgramIcons[];
extern const int kProgramIconCount;

// Registers every file of the table (static storage: the table keeps pointers).
void embedded_files_register();
// Registers the fifteen icons, in their table's order.
void embedded_icons_register();
