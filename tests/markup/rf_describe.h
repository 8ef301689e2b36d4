// A one-line text form of tokens and values, so that tests can compare whole
// token lists against a table: the short marks of tools/common/rf_text.h.
#pragma once

#include <string>

#include "markup/qsf_parser_runeform.h"

std::string rf_describe_points(cEncoding* encoding);
std::string rf_describe_value(const rRFEntry& entry);
std::string rf_describe_properties(const cRFProperties* list);
std::string rf_describe_token(const rRFToken& token);
// The tokens from the first one, separated by single spaces.
std::string rf_describe_tokens(const rRFToken* first);

// Parses the text with a parser over an 8-bit text; the parser keeps the tokens.
bool rf_parse(cParserRuneform& parser, const std::string& text);
// The code and message of the newest record of the parser's log; 0 and "" when none.
int32_t rf_last_code(const cParserRuneform& parser);
std::string rf_last_text(const cParserRuneform& parser);
