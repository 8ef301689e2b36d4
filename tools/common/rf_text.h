// The texts of a parsed Runeform document's tokens and values, walked once
// and spelled in one of two forms: rfdump's words (kRFWords), one token a
// line, and the short marks the markup tests compare whole token lists in
// (kRFMarks), such as "SEC(a){x=i:1} T(b) /SEC".
#pragma once

#include <string>

#include "core/qsf_encoding.h"
#include "markup/qsf_parser_runeform.h"

// The words and marks of one form (rf_text.cpp holds both).
struct rRFSpelling;

extern const rRFSpelling kRFWords;
extern const rRFSpelling kRFMarks;

// The code points of a text, those outside printable ASCII by their number.
std::string rf_points_text(const rRFSpelling& spelling, cEncoding* encoding);
std::string rf_value_text(const rRFSpelling& spelling, const rRFEntry& entry);
// A property list; "" for none.
std::string rf_properties_text(const rRFSpelling& spelling, const cRFProperties* list);
// One token; a token a failed parse left without its payload says so.
std::string rf_token_text(const rRFSpelling& spelling, const rRFToken& token);
