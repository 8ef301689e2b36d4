// What the benchmarks drawing their reference scenes with cairo share: fonts
// from FreeType files and the box blur that stands in for a shadow blur.
#pragma once

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Cairo has no blur: the usual way is an 8-bit mask blurred by box passes.
inline void box_blur_a8(uint8_t* data, int w, int h, int stride, int r, std::vector<uint8_t>& tmp) {
  tmp.resize(std::max(w, h));
  for (int pass = 0; pass < 2; ++pass) {
    for (int y = 0; y < h; ++y) {
      uint8_t* row = data + y * stride;
      int sum = 0;
      for (int x = -r; x <= r; ++x) sum += row[std::clamp(x, 0, w - 1)];
      for (int x = 0; x < w; ++x) {
        tmp[x] = static_cast<uint8_t>(sum / (2 * r + 1));
        sum += row[std::min(x + r + 1, w - 1)] - row[std::max(x - r, 0)];
      }
      std::memcpy(row, tmp.data(), w);
    }
    for (int x = 0; x < w; ++x) {
      int sum = 0;
      for (int y = -r; y <= r; ++y) sum += data[std::clamp(y, 0, h - 1) * stride + x];
      for (int y = 0; y < h; ++y) {
        tmp[y] = static_cast<uint8_t>(sum / (2 * r + 1));
        sum += data[std::min(y + r + 1, h - 1) * stride + x] - data[std::max(y - r, 0) * stride + x];
      }
      for (int y = 0; y < h; ++y) data[y * stride + x] = tmp[y];
    }
  }
}

// The FreeType library and face behind cairo's font face; freed when cairo
// lets go of the font face (its font caches may outlive the rig).
struct rFreeTypeFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};
inline const cairo_user_data_key_t kFreeTypeKey = {};

inline void free_freetype_face(void* data) {
  auto* ft = static_cast<rFreeTypeFace*>(data);
  FT_Done_Face(ft->face);
  FT_Done_FreeType(ft->library);
  delete ft;
}

// A cairo font face over the font file; a file that does not load ends the run.
inline cairo_font_face_t* load_cairo_font(const char* file) {
  auto* ft = new rFreeTypeFace;
  const auto fail = [file](const char* what) {
    std::fprintf(stderr, "bench: %s %s\n", what, file);
    std::exit(1);
  };
  if (FT_Init_FreeType(&ft->library) != 0) fail("cannot start FreeType for");
  if (FT_New_Face(ft->library, file, 0, &ft->face) != 0) fail("cannot load");
  cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ft->face, 0);
  if (cairo_font_face_set_user_data(face, &kFreeTypeKey, ft, free_freetype_face) != CAIRO_STATUS_SUCCESS)
    fail("cannot bind to cairo the FreeType face of");
  return face;
}
