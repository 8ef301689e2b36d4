// Runs a fuzz target's body over its seeds, as a fuzz run starts: the seeds
// folder's files, then the test files the list names (one a line, relative to
// the test data folder). Prints each seed's stage (fuzz_stage.h) and fails
// when there are no seeds, when a seed stops at the first check, or when none
// reaches the end of the body. A seed meant to be refused (its name starts
// with "broken" or "cut") may stop at the first check.
//
//   seeds_<target> SEEDS_FOLDER [LIST TEST_DATA_FOLDER]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_stage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

std::vector<std::string> seed_files(int argc, char** argv) {
  std::vector<std::string> files;
  std::error_code ignored;
  if (std::filesystem::is_directory(argv[1], ignored))
    for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
      if (entry.is_regular_file()) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  if (argc >= 4) {
    std::ifstream list(argv[2]);
    for (std::string line; std::getline(list, line);)
      if (!line.empty()) files.push_back(std::string(argv[3]) + "/" + line);
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: %s SEEDS_FOLDER [LIST TEST_DATA_FOLDER]\n", argv[0]);
    return 2;
  }
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  const std::vector<std::string> files = seed_files(argc, argv);
  int stopped = 0, ended = 0;
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::printf("missing %s\n", file.c_str());
      ++stopped;
      continue;
    }
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    gFuzzStage = 0;
    LLVMFuzzerTestOneInput(data.data(), data.size());
    std::printf("stage %d %s\n", gFuzzStage, file.c_str());
    const std::string name = std::filesystem::path(file).filename().string();
    const bool refusable = name.rfind("broken", 0) == 0 || name.rfind("cut", 0) == 0;
    stopped += gFuzzStage < 1 && !refusable;
    ended += gFuzzStage >= 2;
  }
  if (files.empty()) std::printf("no seeds\n");
  if (stopped > 0) std::printf("%d seeds stop at the first check\n", stopped);
  if (ended == 0) std::printf("no seed reaches the end\n");
  return files.empty() || stopped > 0 || ended == 0 ? 1 : 0;
}
