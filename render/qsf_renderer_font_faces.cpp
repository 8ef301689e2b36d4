// Face resolution: Windows face names onto installed families, fontconfig's
// match onto a font file, and what the file's own tables say.
#include <fontconfig/fontconfig.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <iterator>

#include "core/qsf_base_text.h"
#include "render/qsf_renderer_font.h"

namespace {

// Skins and controls name the faces of a Windows desktop; these families
// have the same metrics (Liberation) or are the nearest sans installed
// everywhere (DejaVu).
struct rFaceMapping {
  const char* face;  // str_upper form
  const char* family;
};
constexpr rFaceMapping cnFaceMap[] = {
    {"ARIAL", "Liberation Sans"},       {"TIMES NEW ROMAN", "Liberation Serif"},
    {"COURIER NEW", "Liberation Mono"}, {"VERDANA", "DejaVu Sans"},
    {"TAHOMA", "DejaVu Sans"},          {"MS SANS SERIF", "DejaVu Sans"},
};

struct rPatternRelease {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using tPattern = std::unique_ptr<FcPattern, rPatternRelease>;

// A FreeType library and one face of it, released together.
class rFreeTypeFace {
 public:
  rFreeTypeFace(const rFontFile& file) {
    if (FT_Init_FreeType(&mLibrary) != 0) {
      mLibrary = nullptr;
      return;
    }
    if (FT_New_Face(mLibrary, file.file.c_str(), FT_Long(file.index), &mFace) != 0) mFace = nullptr;
  }
  ~rFreeTypeFace() {
    if (mFace != nullptr) FT_Done_Face(mFace);
    if (mLibrary != nullptr) FT_Done_FreeType(mLibrary);
  }
  rFreeTypeFace(const rFreeTypeFace&) = delete;
  rFreeTypeFace& operator=(const rFreeTypeFace&) = delete;
  FT_Face Face() const { return mFace; }

 private:
  FT_Library mLibrary = nullptr;
  FT_Face mFace = nullptr;
};

}  // namespace

std::string font_map_face(std::string_view face) {
  const std::string key = str_upper(face);
  auto found = std::find_if(std::begin(cnFaceMap), std::end(cnFaceMap),
                            [&](const rFaceMapping& entry) { return key == entry.face; });
  return found != std::end(cnFaceMap) ? std::string(found->family) : std::string(face);
}

bool font_resolve_face(std::string_view face, uint8_t style, rFontFile& result) {
  // The family goes in as a plain value: parsed as a fontconfig name, a face
  // such as "Foo-12" would turn into a size.
  const std::string family = font_map_face(face);
  tPattern pattern(FcPatternCreate());
  if (pattern == nullptr) return false;
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT,
                      (style & cnFontBold) != 0 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT,
                      (style & cnFontItalic) != 0 ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  if (!FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) return false;
  FcDefaultSubstitute(pattern.get());
  FcResult outcome = FcResultNoMatch;
  tPattern match(FcFontMatch(nullptr, pattern.get(), &outcome));
  if (match == nullptr) return false;
  // A bitmap font would give the text engine no outlines.
  FcBool scalable = FcFalse;
  if (FcPatternGetBool(match.get(), FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) return false;
  FcChar8* file = nullptr;
  if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || file == nullptr) return false;
  int index = 0;
  if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &index) != FcResultMatch || index < 0) index = 0;
  result.file = reinterpret_cast<const char*>(file);
  result.index = uint32_t(index);
  return true;
}

bool font_read_face(const rFontFile& file, rFontFaceInfo& info) {
  rFreeTypeFace opened(file);
  FT_Face face = opened.Face();
  if (face == nullptr || !FT_IS_SCALABLE(face) || face->units_per_EM == 0) return false;
  info = rFontFaceInfo{};
  info.units_per_em = face->units_per_EM;
  info.cell = int32_t(face->ascender) - int32_t(face->descender);
  info.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
  info.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  if (os2 != nullptr && hhea != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
    info.has_win_metrics = true;
    info.win_ascent = os2->usWinAscent;
    info.win_descent = os2->usWinDescent;
    info.hhea_ascender = hhea->Ascender;
    info.hhea_descender = hhea->Descender;
    info.hhea_line_gap = hhea->Line_Gap;
  }
  return true;
}
