// The packer behind qmpack: reads a manifest, checks every input the way the
// program will read it, and builds the container.
//
// Manifest: one item a line; blank lines and lines starting with "#" are
// skipped; a path is the rest of the line, relative to the manifest's folder
// unless it starts with "/".
//
//   document PATH             the skin document (stored zlib-compressed)
//   image NUMBER PATH         a PNG picture; numbers run from 1 without gaps
//   data ID zlib|stored PATH  a data item, deflated or stored as it is
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/qmpack/qm_writer.h"

struct rQmImageItem {
  uint32_t number = 0;
  std::string path;
};

struct rQmDataItem {
  uint32_t id = 0;
  bool compress = false;
  std::string path;
};

struct rQmManifest {
  std::string document;
  std::vector<rQmImageItem> images;
  std::vector<rQmDataItem> data;
};

// Native paths; false with the cause in error.
bool qm_load_file(const std::string& path, tBytes& bytes, std::string& error);
bool qm_save_file(const std::string& path, const tBytes& bytes, std::string& error);

// Parses the manifest text; relative paths are joined to folder. False with
// "line N: ..." in error.
bool qm_read_manifest(std::string_view text, std::string_view folder, rQmManifest& manifest,
                      std::string& error);

// Loads the inputs and builds the container: the document (which must parse as
// Runeform), the pictures in number order (each must decode as PNG; the
// header takes its true size) and the data items in manifest order. Refuses
// whatever the reader would refuse: gaps or repeats among image numbers,
// repeated or zero data ids, empty data, sizes above the reader's bounds.
bool qm_pack(const rQmManifest& manifest, tBytes& container, std::string& error);
