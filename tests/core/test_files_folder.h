// A fresh folder per test, under $XDG_RUNTIME_DIR (the test scripts give each
// run its own) or the system's temporary folder, removed again afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/qsf_platform_file.h"

using tBytes = std::vector<uint8_t>;

class FileFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string base = runtime != nullptr && *runtime != '\0' ? runtime : "/tmp";
    std::string pattern = base + "/qsf-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    mFolder = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(mFolder, ignored);
  }

  // The native path of an entry of the folder.
  std::string Native(const std::string& entry) const { return mFolder + "/" + entry; }
  // The same entry as a framework name (backslashes).
  std::string Name(const std::string& entry) const { return file_name_from_native(Native(entry)); }

  void Put(const std::string& entry, const tBytes& bytes) const {
    std::ofstream out(Native(entry), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  tBytes Get(const std::string& entry) const {
    std::ifstream in(Native(entry), std::ios::binary);
    return tBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  static tBytes Pattern(size_t size) {
    tBytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
  }

  std::string mFolder;
};
