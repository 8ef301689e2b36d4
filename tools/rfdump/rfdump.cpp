// rfdump FILE: prints the token tree of a Runeform document, one token a line,
// indented between openers and their closers, with names, typed values and
// the partners the parser paired. Exit code 0 when the document parses, 1 on a
// parse error (the log is printed) or when the file cannot be read, 2 on a
// usage error.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/qsf_base_exception_log.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_base_units.h"
#include "markup/qsf_parser_runeform.h"
#include "tools/common/rf_text.h"
#include "tools/common/tool_support.h"

namespace {

const rTool kTool = {
    "rfdump", "FILE",
    "Prints the token tree of a Runeform document, one token a line, with the partners the parser "
    "paired."};

// Deeper than this, a line shows its depth as a number: indenting by two
// spaces a level would make a deeply nested document print a quadratic amount.
constexpr int kMaxIndentDepth = 16;

std::string indent_of(int depth) {
  if (depth <= kMaxIndentDepth) return std::string(static_cast<size_t>(depth) * 2, ' ');
  return std::string(static_cast<size_t>(kMaxIndentDepth) * 2, ' ') + "(depth " + std::to_string(depth) +
         ") ";
}

std::map<const void*, size_t> gNumbers;  // token and payload addresses by token number

std::string number_of(const void* address) {
  auto found = gNumbers.find(address);
  return found == gNumbers.end() ? "?" : "#" + std::to_string(found->second);
}

// The payload link of a named closer or of its opener, if any.
const void* link_of(const rRFToken& t) {
  if (t.Section() != nullptr) return t.Section()->link;
  if (t.Structure() != nullptr) return t.Structure()->link;
  if (t.Metadata() != nullptr) return t.Metadata()->link;
  return nullptr;
}

bool is_opener(uint8_t kind) {
  return kind == RFT_SECTION || kind == RFT_PROPERTIES || kind == RFT_STRUCTURE || kind == RFT_METADATA;
}

void print_tokens(const cParserRuneform& parser) {
  size_t number = 0;
  for (const rRFToken* t = parser.FirstToken(); t != nullptr; t = t->next) {
    gNumbers[t] = ++number;
    if (t->payload != nullptr) gNumbers[t->payload] = number;
  }
  int depth = 0;
  number = 0;
  for (const rRFToken* t = parser.FirstToken(); t != nullptr; t = t->next) {
    ++number;
    bool closer = t->kind == RFT_SECTION_CLOSE || t->kind == RFT_PROPERTIES_CLOSE ||
                  t->kind == RFT_STRUCTURE_CLOSE || t->kind == RFT_METADATA_CLOSE;
    bool paired = t->partner != nullptr || link_of(*t) != nullptr;
    if (closer && paired && depth > 0) --depth;
    std::string line = indent_of(depth) + rf_token_text(kRFWords, *t);
    if (t->partner != nullptr) line += "  partner " + number_of(t->partner);
    if (link_of(*t) != nullptr) line += "  link " + number_of(link_of(*t));
    std::printf("%5zu  %s\n", number, line.c_str());
    if (is_opener(t->kind) && paired) ++depth;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = tool_arguments(kTool, argc, argv, 1);
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!tool_load(arguments[0], bytes, reason)) return tool_fail(kTool, arguments[0], reason);
  framework_start(argc, argv);
  int result = 0;
  {
    std::unique_ptr<cMemoryFlow> flow =
        cMemoryFlow::CreateFrom(bytes.data(), static_cast<int64_t>(bytes.size()));
    cParserRuneform parser;
    bool ok = flow->Open() && parser.Open(flow.get());
    print_tokens(parser);
    if (!ok) {
      result = kToolFailed;
      cExceptionLog* log = parser.ExceptionLog();
      for (uint32_t i = 1; log != nullptr && i <= log->Count(); ++i)
        std::fprintf(stderr, "rfdump: %s: error %d %s at character %u\n", arguments[0].c_str(),
                     log->Record(i)->code, log->Record(i)->text.c_str(), parser.FailurePosition());
    }
  }
  framework_stop();
  return tool_finish(kTool, result);
}
