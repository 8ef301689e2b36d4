// Trimming, upper-casing and byte-run comparison: the key forms of every
// case-insensitive lookup of the framework.
#include <cstring>

#include "core/qsf_base_text.h"

// Folds case, trims and compares texts byte by byte, with no state of its own. char_upper is the
// single case mapping: str_upper applies it to whole texts and both comparisons use it under
// cnCaseInsensitive, so upper-cased keys and insensitive comparisons agree on which letters match.
// The trimming functions cut a view and copy the rest into a new text.
uint8_t char_upper(uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c;
}

std::string str_trim_right(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
  return std::string(text.substr(0, end));
}

std::string str_trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  return std::string(text.substr(begin, end - begin));
}

std::string str_upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(char_upper(static_cast<uint8_t>(c)));
  return result;
}

std::string str_trim_upper(std::string_view text) {
  return str_upper(str_trim_right(text));
}

namespace {

inline uint8_t fold(uint8_t c, bool insensitive) {
  return insensitive ? char_upper(c) : c;
}

}  // namespace

bool mem_equal(const void* run1, int64_t length1, const void* run2, int64_t length2, uint32_t flags) {
  // Decided before the pointers are looked at, so two empty runs are equal even when either is
  // nullptr.
  if (length1 <= 0 && length2 <= 0) return true;
  if (length1 != length2 || run1 == nullptr || run2 == nullptr) return false;
  const auto* a = static_cast<const uint8_t*>(run1);
  const auto* b = static_cast<const uint8_t*>(run2);
  if ((flags & cnCaseInsensitive) == 0) return std::memcmp(a, b, static_cast<size_t>(length1)) == 0;
  for (int64_t i = 0; i < length1; ++i)
    if (char_upper(a[i]) != char_upper(b[i])) return false;
  return true;
}

int32_t mem_compare(const void* run1, int64_t length1, const void* run2, int64_t length2, uint32_t flags) {
  // A missing run is an empty run, so it sorts before every non-empty one and
  // the comparison stays a consistent order.
  if (run1 == nullptr || length1 < 0) length1 = 0;
  if (run2 == nullptr || length2 < 0) length2 = 0;
  const auto* a = static_cast<const uint8_t*>(run1);
  const auto* b = static_cast<const uint8_t*>(run2);
  const bool insensitive = (flags & cnCaseInsensitive) != 0;
  const int64_t common = length1 < length2 ? length1 : length2;
  for (int64_t i = 0; i < common; ++i) {
    // Bytes are subtracted as unsigned values, so those from 0x80 up sort after ASCII. "a" against
    // "B" gives 97 - 66 = 31, but 65 - 66 = -1 when folded.
    int32_t d = static_cast<int32_t>(fold(a[i], insensitive)) - static_cast<int32_t>(fold(b[i], insensitive));
    if (d != 0) return d;
  }
  // With an equal common part the shorter run sorts first: "ab" against "abcd" gives -2. The
  // clamps keep the sign of a difference beyond 32 bits.
  int64_t diff = length1 - length2;
  if (diff > INT32_MAX) return INT32_MAX;
  if (diff < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(diff);
}
