// Reads a skin document the way the clock does and says what it found.
//
//   skinlint FILE
//
// FILE is a bare document or a skin container. Prints the errors that refuse
// the skin, one a line in the order they were logged, and exits 1; or "OK",
// the entries of each branch and the settings the document gives, and exits 0.
// A file that is neither a container nor a document is refused: one line, exit 1.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/qsf_base_flow.h"
#include "core/qsf_base_units.h"
#include "markup/qsf_parser_runeform.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_object.h"
#include "skins/com_skins_lint.h"
#include "skins/com_xfile.h"
#include "tools/common/tool_support.h"

namespace {

const rTool kTool = {
    "skinlint", "FILE",
    "Reads a skin document, bare or inside a skin container, and lists its errors or its contents."};

const char* const kBranches[5] = {"resources", "back", "time", "glass", "controls"};

int lint(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!tool_load(path, bytes, reason)) return tool_fail(kTool, path, reason);
  auto flow = cMemoryFlow::CreateFrom(bytes.data(), static_cast<int64_t>(bytes.size()));
  if (!flow->IsOpened() && !flow->Open())
    return tool_fail(kTool, path, "does not fit in memory: " + tool_logged_cause(*flow));

  // A container holds the document; anything else must be the document itself.
  std::unique_ptr<cMemoryFlow> document;
  cXFile file;
  if (file.Open(flow.get(), cnSkinSignature)) {
    if (!file.HasDocument()) return tool_fail(kTool, path, "the container holds no document");
    document.reset(file.GetDocument(true));
    if (!document) return tool_fail(kTool, path, "the document does not read: " + tool_logged_cause(file));
  } else {
    document = std::move(flow);
  }
  document->Seek(0);
  {
    cParserRuneform parser;
    if (!parser.Open(document.get())) {
      tool_fail(kTool, path,
                "is not a skin: neither a container nor a document: " + tool_logged_cause(parser));
      return kToolFailed;
    }
    bool section = false;
    for (const rRFToken* t = parser.FirstToken(); t != nullptr && !section; t = t->next)
      section = match_section(t, "quill", "clock", nullptr);
    if (!section) {
      tool_fail(kTool, path, "is not a skin: the document has no quill@clock section");
      return kToolFailed;
    }
  }
  document->Seek(0);

  rSkinClock skin;
  if (!skin.LoadFromFlow(document.get())) {
    std::vector<std::string> errors;
    skin_log_errors(&skin, errors);
    if (errors.empty()) errors.push_back("the skin does not read");
    for (const std::string& error : errors) std::printf("%s\n", error.c_str());
    return kToolFailed;
  }
  // Read without refusal is not enough: what reads as nothing is a fault of the skin.
  std::vector<std::string> warnings;
  rSkinLinks links;
  skin_lint(skin, warnings, links);
  if (!warnings.empty()) {
    for (const std::string& warning : warnings) std::printf("warning: %s\n", warning.c_str());
    return kToolFailed;
  }
  std::printf("OK\n");
  for (int b = 0; b < 5; ++b) {
    const cDrawEntries* list = skin.branches[b].get();
    std::printf("%s: %u entries\n", kBranches[b], list ? list->Count() : 0u);
  }
  std::vector<std::string> settings;
  skin_settings_lines(skin, settings);
  for (const std::string& line : settings) std::printf("%s\n", line.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = tool_arguments(kTool, argc, argv, 1);
  framework_start(argc, argv);
  int result = lint(arguments[0]);
  framework_stop();
  return tool_finish(kTool, result);
}
