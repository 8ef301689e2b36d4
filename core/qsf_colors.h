// Colours: the 0xAARRGGBB colour word and its small routines, the
// hue-lightness-saturation conversions, the indexed palette and the built-in
// list of named colours (688 names in the families vga, html, x11, svg, web
// and ui), which is loaded on the first lookup.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/qsf_base_array.h"
#include "core/qsf_base_error.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_base_object.h"

// ===========================================================================
// Colour words
// ===========================================================================

// Alpha in bits 24-31, red 16-23, green 8-15, blue 0-7. The word 0 means "no
// colour" wherever a colour may be absent.
constexpr uint32_t rgb_none = 0;

constexpr uint32_t color_rgba(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  return static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(red) << 16 |
         static_cast<uint32_t>(green) << 8 | blue;
}
constexpr uint32_t color_rgb(uint8_t red, uint8_t green, uint8_t blue) {
  return color_rgba(red, green, blue, 0xFF);
}
constexpr uint32_t color_with_alpha(uint32_t color, uint8_t alpha) {
  return (color & 0x00FFFFFFu) | static_cast<uint32_t>(alpha) << 24;
}

inline void color_split_rgb(uint32_t color, uint8_t& red, uint8_t& green, uint8_t& blue) {
  red = static_cast<uint8_t>(color >> 16);
  green = static_cast<uint8_t>(color >> 8);
  blue = static_cast<uint8_t>(color);
}
inline void color_split_rgba(uint32_t color, uint8_t& red, uint8_t& green, uint8_t& blue, uint8_t& alpha) {
  color_split_rgb(color, red, green, blue);
  alpha = static_cast<uint8_t>(color >> 24);
}

// Exchanges the red and blue bytes (0xAARRGGBB <-> 0xAABBGGRR); the renderer's
// own colour word keeps red in the low byte.
constexpr uint32_t color_swap_rb(uint32_t color) {
  return (color & 0xFF00FF00u) | (color & 0x000000FFu) << 16 | (color & 0x00FF0000u) >> 16;
}
// The same exchange: stored little-endian, the word's bytes are red, green,
// blue, alpha in memory order, which is how the pixel loops read a colour.
constexpr uint32_t color_to_rgba_bytes(uint32_t color) {
  return color_swap_rb(color);
}
// 0x..RRGGBB to the renderer's opaque word 0xFFBBGGRR; the top byte is ignored.
constexpr uint32_t color_swap_rb_opaque(uint32_t color) {
  return color_swap_rb(color) | 0xFF000000u;
}

// "none" for rgb_none, else "[red,green,blue,alpha]" in decimal.
std::string color_to_text(uint32_t color);

// ===========================================================================
// Hue, lightness, saturation
// ===========================================================================

struct rHLS {
  float h;  // degrees 0..360
  float l;  // 0..1
  float s;  // 0..1
};

// rgb points at three bytes red, green, blue. Raises 280 when a result leaves
// its range.
void rgb_to_hls(const uint8_t* rgb, rHLS& hls);
// Fills three bytes red, green, blue. The hue is brought into 0..360 first,
// lightness and saturation are clamped to 0..1; raises 280 when a channel
// cannot be rounded into 0..255 (a lightness or saturation that is not a
// number).
void hls_to_rgb(const rHLS& hls, uint8_t* rgb);

// ===========================================================================
// Palettes
// ===========================================================================

extern int32_t id_cPalette;

// Numbered 32-bit entries, from 1. Producers fill an entry with the bytes red,
// green, blue, 0 in memory order. Create and Open report failure only by their
// nullptr result and leave the palette as it was then.
class cPalette : public cBase {
 public:
  cPalette() = default;
  ~cPalette() override;
  bool Identify(int32_t id) const override { return id == id_cPalette || cBase::Identify(id); }

  // count zeroed entries in place of the old ones; the entry block or nullptr.
  uint32_t* Create(uint32_t count);
  // A copy of count entries in place of the old ones; the entry block or nullptr.
  uint32_t* Open(const uint32_t* entries, int32_t count);
  // Entry index (1-based), nullptr outside 1..Count().
  uint32_t* Entry(int64_t index) const;
  // A new palette with a copy of the entries (empty when there are none), owned
  // by the caller; nullptr when the copy fails.
  cPalette* Clone() const;

  uint32_t* Entries() const { return mEntries; }
  int32_t Count() const { return mCount; }

 private:
  void Replace(uint32_t* entries, int32_t count);

  uint32_t* mEntries = nullptr;
  int32_t mCount = 0;
};

// ===========================================================================
// Named colours
// ===========================================================================

extern int32_t id_cColorNamesList;

// The signature at the start of an inflated colour-name table.
constexpr std::string_view cnCNL_UID = "CNL1.0";

// Search flags of rColorFind.
enum : uint8_t {
  cnColorFindByName = 1,
  cnColorFindAllFamilies = 8,
  cnColorEnumByName = 16,
  cnColorEnumByColor = 32,
};

// One family of the loaded table. The addresses point into the list's table.
struct rColorFamily {
  const uint8_t* header;    // the family header
  const char* name;         // the family name, zero-terminated
  const uint8_t* first;     // the first name record
  const uint8_t* by_name;   // name-count 32-bit record offsets, sorted by name without case
  const uint8_t* by_color;  // the same records sorted by colour
  uint32_t count;           // names in the family
  uint32_t position;        // 1-based position in the family list
};

class cColorNamesList;

// The state of one search, owned by the caller. Its result fields point into
// the list's table and stay valid as long as the list lives.
struct rColorFind {
  uint8_t flags = 0;
  char name[100] = {};        // the sought name, zero-terminated, at most 99 characters
  uint32_t sought_color = 0;  // reserved for a search by colour; always 0
  uint8_t started = 0;
  uint8_t reserved = 0;
  const rColorFamily* family = nullptr;
  const uint8_t* record = nullptr;
  int32_t position = 0;  // of the record in the current family's index
  const cColorNamesList* list = nullptr;
  // Results of the last match.
  uint32_t color = 0;                 // 0xFF000000 or-ed with the record's colour
  const char* result_name = nullptr;  // the record's name
  const char* family_name = nullptr;  // nullptr once the search ran past the last family
};

// The built-in colour-name table, read from a flow (a header with the size and
// check register of a zlib stream, then the stream), checked and indexed in
// place. Operations log failures in the list's exception log and answer false.
class cColorNamesList : public cException {
 public:
  cColorNamesList();
  ~cColorNamesList() override;
  bool Identify(int32_t id) const override { return id == id_cColorNamesList || cException::Identify(id); }

  bool Open(cFlow* flow);
  bool IsOpened() const { return mTable != nullptr; }

  // Prepares record for a search of name in family (empty = every family in
  // table order) and returns the first match. The names "enum_by_name" and
  // "enum_by_color" (any case, trailing blanks ignored) enumerate instead.
  bool Find(rColorFind* record, std::string_view name, std::string_view family);
  // The next match of a prepared search; false when there is none.
  bool FindNext(rColorFind* record);

  uint32_t FamilyCount() const;
  // The family at a 1-based position, nullptr outside 1..FamilyCount().
  const rColorFamily* Family(uint32_t position) const;
  int32_t TableSize() const { return mSize; }

 private:
  void Close();
  void Load(cFlow* flow);
  void Index();
  void Prepare(rColorFind& record, std::string_view name, std::string_view family);
  bool Next(rColorFind& record);
  bool NextByName(rColorFind& record);
  bool NextInEnumeration(rColorFind& record);
  bool Match(rColorFind& record, const rColorFamily* family, uint32_t position);
  const rColorFamily* FamilyAfter(const rColorFamily* family) const;
  const uint8_t* IndexEntry(const rColorFamily* family, uint32_t position, bool by_color) const;

  uint8_t* mTable = nullptr;  // the inflated table; owned
  int32_t mSize = 0;
  cArray* mFamilies = nullptr;  // rColorFamily entries in table order; owned
};

// The stored built-in table, generated at build time from the name lists in
// tools/colortable: the compressed size and the check register over the
// compressed bytes (32-bit little-endian each), then the zlib stream.
extern const uint8_t cnColorNamesTable[];
extern const int32_t cnColorNamesTableSize;

// The one loaded list, or nullptr until the first lookup loads it.
extern cColorNamesList* gQSFColors;

// Loads gQSFColors from the built-in table when it is nullptr. A failure
// leaves it nullptr (the next lookup tries again).
void color_names_load();
void color_names_free();

// Looks a name up in a family (empty = every family) of the built-in list;
// false for an unknown name or family, or when the list cannot be loaded.
// Safe on any thread: the load and the lookup take the list's lock.
bool color_find_by_name(rColorFind* record, std::string_view name, std::string_view family);
// The same search for callers that want only the colour (opaque 0xFFRRGGBB).
bool color_find_by_name(uint32_t& color, std::string_view name, std::string_view family);

void qsf_colors_start();
void qsf_colors_stop();
