// Parsing speed of the Runeform parser next to expat. Both parse one generated
// document of a few MB with the same content: sections with property lists,
// metadata with numbers, texts and arrays, structures and running text. The
// XML form carries the same names and values as attributes. Ours runs against
// expat building a small tree and, parsing alone, against expat alone.
#include <expat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_expat_tree.h"
#include "bench/bench_rounds.h"
#include "core/qsf_base_exception_log.h"
#include "core/qsf_base_units.h"

#include "core/qsf_encoding.h"
#include "markup/qsf_parser_runeform.h"

namespace {

constexpr size_t kTargetBytes = 4 << 20;
// The document is far larger than a skin's: the default budget would stop it.
constexpr uint32_t kItemBudget = 1u << 24;

std::string runeform_item(int i) {
  std::string n = std::to_string(i);
  return "~\\item@k" + n + " <id=" + n + ";name=\"Item " + n + "\">\\\n" + "~{spot <x=12.5;y=-" + n +
         ";visible=yes;color=[255,128," + std::to_string(i % 256) + "]>}\n" +
         "Some running text with a few words for item " + n + " and more.\n" + "~[box <w=10;h=20;ref=#item" +
         n + ">]text inside the box~]\n" + "~\\~item@k" + n + "\\\n";
}

std::string xml_item(int i) {
  std::string n = std::to_string(i);
  return "<item k=\"k" + n + "\" id=\"" + n + "\" name=\"Item " + n + "\">\n" + "<spot x=\"12.5\" y=\"-" + n +
         "\" visible=\"yes\" color=\"255,128," + std::to_string(i % 256) + "\"/>\n" +
         "Some running text with a few words for item " + n + " and more.\n" +
         "<box w=\"10\" h=\"20\" ref=\"#item" + n + "\">text inside the box</box>\n" + "</item>\n";
}

const std::string& runeform_document() {
  static const std::string document = [] {
    std::string text;
    for (int i = 0; text.size() < kTargetBytes; ++i) text += runeform_item(i);
    return text;
  }();
  return document;
}

// As many items as the Runeform document has, so both hold the same content.
const std::string& xml_document() {
  static const std::string document = [] {
    std::string text = "<doc>\n";
    std::string rf;
    for (int i = 0; rf.size() < kTargetBytes; ++i) {
      rf += runeform_item(i);
      text += xml_item(i);
    }
    return text + "</doc>\n";
  }();
  return document;
}

std::unique_ptr<cParserRuneform> kept;

[[noreturn]] void fail(cParserRuneform* parser) {
  const cExceptionLog* log = parser->ExceptionLog();
  std::fprintf(stderr, "runeform parse failed\n");
  for (uint32_t i = 0; log != nullptr && i < log->Count(); ++i)
    if (const rExceptionLog* record = log->Record(i); record != nullptr)
      std::fprintf(stderr, "  error %d\n", record->code);
  std::exit(1);
}

// Parsing alone; the tokens are freed after the timing.
void runeform_parse() {
  const std::string& document = runeform_document();
  cEncoding encoding;
  encoding.AttachCharString(&document);
  kept = std::make_unique<cParserRuneform>();
  kept->SetItemBudget(kItemBudget);
  if (!kept->OpenEncoding(&encoding) || kept->FirstToken() == nullptr) fail(kept.get());
}

// Parsing from a memory flow, as skins and settings are read, and freeing the
// tokens afterwards.
void runeform_parse_and_free() {
  const std::string& document = runeform_document();
  std::unique_ptr<cMemoryFlow> flow = cMemoryFlow::CreateFrom(document.data(), document.size());
  cParserRuneform parser;
  parser.SetItemBudget(kItemBudget);
  if (!flow->Open() || !parser.Open(flow.get()) || parser.FirstToken() == nullptr) fail(&parser);
}

void expat_parse(XML_StartElementHandler start, XML_EndElementHandler end, XML_CharacterDataHandler text,
                 void* data) {
  const std::string& document = xml_document();
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, data);
  if (start != nullptr) XML_SetElementHandler(parser, start, end);
  if (text != nullptr) XML_SetCharacterDataHandler(parser, text);
  if (XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) != XML_STATUS_OK) std::exit(1);
  XML_ParserFree(parser);
}


void expat_tree() {
  rTreeBuilder builder;
  expat_parse(tree_start, tree_end, tree_text, &builder);
}

void expat_alone() {
  expat_parse(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  framework_start();
  std::printf("documents: Runeform %.2f MB, XML %.2f MB\n", runeform_document().size() / 1048576.0,
              xml_document().size() / 1048576.0);
  const std::vector<bench::rCase> cases = {
      {"parse_and_free/tree", runeform_parse_and_free, expat_tree, nullptr},
      {"parse/expat_alone", runeform_parse, expat_alone, [] { kept.reset(); }},
  };
  const int result = bench::run(argc, argv, cases, "runeform", "expat");
  framework_stop();
  return result;
}
