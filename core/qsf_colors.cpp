// Colour words, the hue-lightness-saturation conversions and palettes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/qsf_2D.h"
#include "core/qsf_base_units.h"
#include "core/qsf_colors.h"

// Turns colour words into text, converts byte triples to and from hue, lightness and saturation,
// and keeps palettes as one heap block of 32-bit entries. The two conversions check their results
// and raise errPostCondition when one is out of range. Create and Open finish a new block before
// Replace swaps it in, so a failed allocation leaves the old entries in place, and Clone copies
// through Open. The registration at the end hands over the start routine, which assigns the class
// ids, and the stop routine, which frees the colour names.
int32_t id_cPalette = 0;

std::string color_to_text(uint32_t color) {
  // Tested before the split, since the marker would otherwise print as ordinary channels. Other
  // colours come out as red, green, blue, alpha, such as [255,0,0,255].
  if (color == rgb_none) return "none";
  uint8_t r, g, b, a;
  color_split_rgba(color, r, g, b, a);
  return "[" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + "," +
         std::to_string(a) + "]";
}

// ===========================================================================
// Hue, lightness, saturation
// ===========================================================================

void rgb_to_hls(const uint8_t* rgb, rHLS& hls) {
  const int r = rgb[0], g = rgb[1], b = rgb[2];
  const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
  // 1/510 rounded to single precision: lightness is (hi + lo) / 510 computed
  // with exactly this factor, which keeps white at 1 and pure red at 0.5.
  constexpr float kOneOver510 = 0.0019607844f;
  float h = 0, s = 0;
  float l = static_cast<float>(hi + lo) * kOneOver510;
  // Greys keep hue and saturation 0, which also avoids dividing by a zero d.
  if (hi != lo) {
    const float d = static_cast<float>(hi - lo);
    // Neither divisor can be 0 here: hi + lo is 0 only for black and 510 - hi - lo only for white,
    // and both are greys.
    s = l <= 0.5f ? d / static_cast<float>(hi + lo) : d / static_cast<float>(510 - hi - lo);
    const float k = 60.0f / d;
    // The largest channel picks the sector. For (255,128,0), k is 60/255 and the hue is 128 * k,
    // about 30.1.
    if (r == hi) {
      h = static_cast<float>(g - b) * k;
    } else if (g == hi) {
      h = static_cast<float>(b - r) * k + 120.0f;
    } else {
      h = static_cast<float>(r - g) * k + 240.0f;
    }
    // Red with more blue than green gives a negative angle: (255,0,128) yields about -30.1, which
    // becomes 329.9.
    if (h < 0) h += 360.0f;
  }
  // Written as a negated range test so that a NaN fails it too.
  if (!(h >= 0 && h <= 360)) raise_error(errPostCondition, "{h<>0..360}");
  if (!(l >= 0 && l <= 1)) raise_error(errPostCondition, "{l<>0..1}");
  if (!(s >= 0 && s <= 1)) raise_error(errPostCondition, "{s<>0..1}");
  hls = rHLS{h, l, s};
}

namespace {

// The value of one channel whose hue angle is a (0..360).
double hls_channel(double m1, double m2, double a) {
  // Rises from m1 to m2 over 0..60, holds m2 up to 180, falls back by 240 and stays at m1 beyond.
  const double k = (m2 - m1) / 60.0;
  if (a < 60) return m1 + k * a;
  if (a < 180) return m2;
  if (a < 240) return m1 + k * (240.0 - a);
  return m1;
}

// value x 255 rounded to the nearest byte, halves to even.
bool channel_byte(double value, uint8_t& out) {
  const double rounded = std::nearbyint(value * 255.0);
  if (!(rounded >= 0 && rounded <= 255)) return false;
  out = static_cast<uint8_t>(rounded);
  return true;
}

}  // namespace

void hls_to_rgb(const rHLS& hls, uint8_t* rgb) {
  const double h = angle_normalize(hls.h);
  const double l = std::clamp<double>(hls.l, 0.0, 1.0);
  const double s = std::clamp<double>(hls.s, 0.0, 1.0);
  // Pure red (hue 0, lightness 0.5, saturation 1) gives m2 = 1 and m1 = 0. Its channel angles are
  // 120, 0 and 240, which yield 255, 0 and 0.
  const double m2 = l <= 0.5 ? l * (1.0 + s) : l + s - l * s;
  const double m1 = 2.0 * l - m2;
  double red = h + 120.0;
  if (red > 360.0) red -= 360.0;
  double blue = h - 120.0;
  if (blue < 0.0) blue += 360.0;
  if (!channel_byte(hls_channel(m1, m2, red), rgb[0])) raise_error(errPostCondition, "{r<>0..255}");
  if (!channel_byte(hls_channel(m1, m2, h), rgb[1]) || !channel_byte(hls_channel(m1, m2, blue), rgb[2])) {
    raise_error(errPostCondition, "{r,g,b<>0..255}");
  }
}

// ===========================================================================
// Palettes
// ===========================================================================

cPalette::~cPalette() {
  mem_free(mEntries);
}

// Takes ownership of entries, which must come from mem_alloc because mem_free releases them later.
void cPalette::Replace(uint32_t* entries, int32_t count) {
  mem_free(mEntries);
  mEntries = entries;
  mCount = count;
}

uint32_t* cPalette::Create(uint32_t count) {
  return guard<uint32_t*>(this, nullptr, [&] {
    if (count == 0) raise_contract_error(errPreCondition, "{entries<1}");
    if (count > static_cast<uint32_t>(INT32_MAX)) raise_contract_error(errPreCondition, "{entries>maxint}");
    uint32_t* entries = nullptr;
    // Widened before multiplying: 1073741824 entries times 4 would wrap to 0 in 32 bits.
    if (!mem_alloc(entries, int64_t{count} * 4)) raise_error(errNEnoughMem, "{mem_alloc}");
    std::memset(entries, 0, size_t{count} * 4);
    Replace(entries, static_cast<int32_t>(count));
    return mEntries;
  });
}

uint32_t* cPalette::Open(const uint32_t* entries, int32_t count) {
  return guard<uint32_t*>(this, nullptr, [&] {
    if (entries == nullptr) raise_contract_error(errPreCondition, "{map_palette=NIL}");
    if (count < 1) raise_contract_error(errPreCondition, "{map_entries<1}");
    // The copy is made before the old entries go, so a palette can be opened
    // from its own entries.
    uint32_t* copy = nullptr;
    if (!mem_alloc(copy, int64_t{count} * 4)) raise_error(errNEnoughMem, "{mem_alloc}");
    std::memcpy(copy, entries, size_t(count) * 4);
    Replace(copy, count);
    return mEntries;
  });
}

// Entries count from 1, so index 1 is the first word of the block. Index 0, a negative index or
// one past the count gives null.
uint32_t* cPalette::Entry(int64_t index) const {
  if (mEntries == nullptr || index < 1 || index > mCount) return nullptr;
  return mEntries + (index - 1);
}

cPalette* cPalette::Clone() const {
  cPalette* copy = new (std::nothrow) cPalette();
  // An empty palette clones to an empty one without calling Open, which rejects null entries. A
  // failed copy is deleted and null returned.
  if (copy != nullptr && mEntries != nullptr && copy->Open(mEntries, mCount) == nullptr) {
    delete copy;
    copy = nullptr;
  }
  return copy;
}

void qsf_colors_start() {
  class_id_new(id_cPalette);
  class_id_new(id_cColorNamesList);
}

void qsf_colors_stop() {
  color_names_free();
}

namespace {
// Initialising this constant is what registers the unit, before any code reads it.
[[maybe_unused]] const bool gColorsUnit = unit_register(110, qsf_colors_start, qsf_colors_stop);
}
