// Text helpers: ASCII character classes, trimming, upper-casing and byte-run
// comparison, the key forms of every case-insensitive lookup.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr uint16_t cnCaseInsensitive = 0x800;

// ASCII character classes of the syntaxes the framework reads (markup, SVG,
// file names, chunk types). A byte of a signed char above 127 and a code point
// beyond ASCII belong to none.
constexpr bool is_digit(int32_t c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_hex_digit(int32_t c) {
  return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
constexpr bool is_letter(int32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Without the trailing run of blanks and NUL bytes.
std::string str_trim_right(std::string_view text);
// Without leading and trailing blanks; NUL bytes are not trimmed.
std::string str_trim(std::string_view text);
// Each byte through the upper-case mapping (a to z only).
std::string str_upper(std::string_view text);
// The key form of case-insensitive lookups: str_upper(str_trim_right(text)).
std::string str_trim_upper(std::string_view text);
uint8_t char_upper(uint8_t c);

// Byte runs; a nullptr run counts as an empty run.
bool mem_equal(const void* run1, int64_t length1, const void* run2, int64_t length2, uint32_t flags = 0);
int32_t mem_compare(const void* run1, int64_t length1, const void* run2, int64_t length2, uint32_t flags = 0);
inline bool mem_equal(std::string_view a, std::string_view b, uint32_t flags = 0) {
  return mem_equal(a.data(), static_cast<int64_t>(a.size()), b.data(), static_cast<int64_t>(b.size()), flags);
}
inline int32_t mem_compare(std::string_view a, std::string_view b, uint32_t flags = 0) {
  return mem_compare(a.data(), static_cast<int64_t>(a.size()), b.data(), static_cast<int64_t>(b.size()),
                     flags);
}
