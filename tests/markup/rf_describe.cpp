/*
 * Renders parsed tokens and values as short text with one shared set of marks, and gives tests
 * shortcuts for parsing and for reading the log. A test parses first, then compares the token text
 * or the newest log record.
 */
#include "core/qsf_base_exception_log.h"
#include "rf_describe.h"

#include "core/qsf_encoding.h"
#include "tools/common/rf_text.h"

std::string rf_describe_points(cEncoding* encoding) {
  return rf_points_text(kRFMarks, encoding);
}

std::string rf_describe_value(const rRFEntry& entry) {
  return rf_value_text(kRFMarks, entry);
}

std::string rf_describe_properties(const cRFProperties* list) {
  return rf_properties_text(kRFMarks, list);
}

std::string rf_describe_token(const rRFToken& token) {
  return rf_token_text(kRFMarks, token);
}

std::string rf_describe_tokens(const rRFToken* first) {
  std::string text;
  for (const rRFToken* t = first; t != nullptr; t = t->next) {
    if (!text.empty()) text += " ";
    text += rf_describe_token(*t);
  }
  return text;
}

bool rf_parse(cParserRuneform& parser, const std::string& text) {
  // The encoding lives only for this call, so whatever a test reads from the parser afterwards
  // must not depend on it.
  cEncoding encoding;
  encoding.AttachCharString(&text);
  return parser.OpenEncoding(&encoding);
}

int32_t rf_last_code(const cParserRuneform& parser) {
  cExceptionLog* log = parser.ExceptionLog();
  if (log == nullptr || log->Count() == 0) return 0;
  // Records count from 1, so the one at Count() is the newest.
  return log->Record(log->Count())->code;
}

std::string rf_last_text(const cParserRuneform& parser) {
  cExceptionLog* log = parser.ExceptionLog();
  if (log == nullptr || log->Count() == 0) return "";
  return log->Record(log->Count())->text;
}
