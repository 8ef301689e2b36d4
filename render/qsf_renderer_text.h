// Text as the drawing context's text operations take it, and its alignment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Alignment of text against its drawing point. Horizontally the text engine
// knows left, right and centre (anything else is left); vertically top and
// centre (anything else puts the baseline on the point).
enum eAlign : uint8_t {
  ALIGN_NONE = 0,
  ALIGN_LEFT = 1,
  ALIGN_RIGHT = 2,
  ALIGN_CENTER = 3,
  ALIGN_TOP = 4,
  ALIGN_BOTTOM = 5,
  ALIGN_JUSTIFY = 6,
  ALIGN_WIDTH = 7,
};

// A text handed to the text operations: 8-bit units (each byte one
// character code), 16-bit or 32-bit units, counted or zero-terminated. It
// only points at the caller's text.
struct rTextUnits {
  const void* first = nullptr;
  int32_t width = 1;
  int64_t count = 0;

  rTextUnits(std::string_view text) : first(text.data()), width(1), count(int64_t(text.size())) {}
  rTextUnits(const std::string& text) : rTextUnits(std::string_view(text)) {}
  rTextUnits(const char* text)
      : first(text), width(1), count(text != nullptr ? int64_t(std::char_traits<char>::length(text)) : 0) {}
  rTextUnits(std::u16string_view text) : first(text.data()), width(2), count(int64_t(text.size())) {}
  rTextUnits(const std::u16string& text) : rTextUnits(std::u16string_view(text)) {}
  rTextUnits(const char16_t* text)
      : first(text),
        width(2),
        count(text != nullptr ? int64_t(std::char_traits<char16_t>::length(text)) : 0) {}
  rTextUnits(std::u32string_view text) : first(text.data()), width(4), count(int64_t(text.size())) {}
  rTextUnits(const std::u32string& text) : rTextUnits(std::u32string_view(text)) {}
  rTextUnits(const char32_t* text)
      : first(text),
        width(4),
        count(text != nullptr ? int64_t(std::char_traits<char32_t>::length(text)) : 0) {}
};
