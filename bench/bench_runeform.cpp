// Parsing speed of the Runeform parser next to expat. Both parse one generated
// document of a few MB with the same content: sections with property lists,
// metadata with numbers, texts and arrays, structures and running text. The
// XML form carries the same names and values as attributes.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <string>

#include "core/qsf_encoding.h"
#include "markup/qsf_parser_runeform.h"

namespace {

constexpr size_t kTargetBytes = 4 << 20;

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

// Parsing alone; freeing the token list is timed on its own below.
void BM_Runeform(benchmark::State& state) {
  const std::string& document = runeform_document();
  for (auto _ : state) {
    cEncoding encoding;
    encoding.AttachCharString(&document);
    auto parser = std::make_unique<cParserRuneform>();
    if (!parser->OpenEncoding(&encoding)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(parser->FirstToken());
    state.PauseTiming();
    parser.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
  state.counters["doc_MB"] = static_cast<double>(document.size()) / (1 << 20);
}

// Parsing from a memory flow, as skins and settings are read, and freeing the
// tokens afterwards.
void BM_RuneformFromFlowAndFree(benchmark::State& state) {
  const std::string& document = runeform_document();
  for (auto _ : state) {
    std::unique_ptr<cMemoryFlow> flow = cMemoryFlow::CreateFrom(document.data(), document.size());
    cParserRuneform parser;
    if (!flow->Open() || !parser.Open(flow.get())) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(parser.FirstToken());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
}

void on_start(void* data, const XML_Char*, const XML_Char** attributes) {
  for (; *attributes != nullptr; attributes += 2) ++*static_cast<size_t*>(data);
}
void on_end(void*, const XML_Char*) {}
void on_text(void* data, const XML_Char*, int length) {
  *static_cast<size_t*>(data) += length > 0;
}

void BM_Expat(benchmark::State& state) {
  const std::string& document = xml_document();
  for (auto _ : state) {
    size_t seen = 0;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &seen);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_text);
    if (XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) != XML_STATUS_OK)
      state.SkipWithError("expat failed");
    XML_ParserFree(parser);
    benchmark::DoNotOptimize(seen);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
  state.counters["doc_MB"] = static_cast<double>(document.size()) / (1 << 20);
}

}  // namespace

BENCHMARK(BM_Runeform)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuneformFromFlowAndFree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Expat)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  framework_start();
  benchmark::RunSpecifiedBenchmarks();
  framework_stop();
  benchmark::Shutdown();
  return 0;
}
