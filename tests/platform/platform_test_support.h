// Scratch folders and environment overrides for the platform tests.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// A fresh folder under the system's temporary folder, removed with its
// contents at the end of the test.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "platform-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    mPath = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::permissions(mPath, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(mPath, ignored);
  }
  const std::string& path() const { return mPath; }
  std::string operator/(const std::string& name) const { return mPath + "/" + name; }

 private:
  std::string mPath;
};

// Sets an environment variable for the life of the object.
class EnvOverride {
 public:
  EnvOverride(const char* name, const std::string& value) : mName(name) {
    const char* old = getenv(name);
    mHad = old != nullptr;
    if (old) mOld = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvOverride() {
    if (mHad)
      setenv(mName.c_str(), mOld.c_str(), 1);
    else
      unsetenv(mName.c_str());
  }

 private:
  std::string mName, mOld;
  bool mHad = false;
};

inline std::string read_file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

inline void write_file_text(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

inline mode_t file_mode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Little-endian fields of a RIFF header.
inline void put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// A mono 16-bit tone of the given length.
inline std::string make_wav(int milliseconds, int rate = 22050) {
  uint32_t frames = static_cast<uint32_t>(rate) * static_cast<uint32_t>(milliseconds) / 1000;
  std::string wav = "RIFF";
  put32(wav, 36 + frames * 2);
  wav += "WAVEfmt ";
  put32(wav, 16);
  put16(wav, 1);
  put16(wav, 1);
  put32(wav, static_cast<uint32_t>(rate));
  put32(wav, static_cast<uint32_t>(rate) * 2);
  put16(wav, 2);
  put16(wav, 16);
  wav += "data";
  put32(wav, frames * 2);
  for (uint32_t i = 0; i < frames; ++i)
    put16(wav, static_cast<uint16_t>(static_cast<int16_t>(6000 * std::sin(i * 2 * M_PI * 440 / rate))));
  return wav;
}

// Puts into the folder a file under a shared library's name that cannot
// stand for it: text (no library at all) or, with `library`, another
// library (zlib's) that lacks every function asked for. A program started
// with LD_LIBRARY_PATH naming the folder finds it first.
inline void put_stand_in_library(const std::string& folder, const std::string& soname, bool library) {
  const std::string target = folder + "/" + soname;
  if (!library) {
    write_file_text(target, "not a shared library");
    return;
  }
  void* zlib = dlopen("libz.so.1", RTLD_NOW);
  ASSERT_NE(zlib, nullptr) << dlerror();
  Dl_info where{};
  ASSERT_NE(dladdr(dlsym(zlib, "zlibVersion"), &where), 0);
  std::filesystem::copy_file(where.dli_fname, target, std::filesystem::copy_options::overwrite_existing);
  dlclose(zlib);
}
