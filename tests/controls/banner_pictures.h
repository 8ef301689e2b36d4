// Registers the banner's four pictures from data/banner under their names in
// the embedded-file table, as the program does at start. The table keeps
// pointers, so the bytes live as long as the process.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "controls/lmx_banner.h"
#include "core/qsf_base_resources.h"

inline bool register_banner_pictures() {
  static const struct {
    const char* name;
    const char* file;
  } kPictures[] = {{kBannerProductPicture, "lmx-beta.svg"},
                   {kBannerWatermark, "twback.svg"},
                   {kBannerLogo, "tw-logo-co+slog.svg"},
                   {kBannerPhotograph, "page-back-lmx.jpg"}};
  static std::string bytes[4];
  bool all = true;
  for (int i = 0; i < 4; ++i) {
    if (resource_find(kPictures[i].name) != nullptr) continue;
    std::ifstream in(std::string(CLOCK_SOURCE_DIR) + "/data/banner/" + kPictures[i].file, std::ios::binary);
    bytes[i].assign(std::istreambuf_iterator<char>(in), {});
    all = all && !bytes[i].empty() &&
          resource_add(kPictures[i].name, bytes[i].data(), static_cast<int32_t>(bytes[i].size())) != nullptr;
  }
  return all;
}
