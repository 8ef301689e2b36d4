// Skin documents for the reader tests: a header every document needs, and
// reading and writing through memory flows.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "markup/qsf_parser_runeform.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_object.h"
#include "test_skin_support.h"

inline const char kSkinHeader[] =
    "~\\quill@clock\\\n"
    "~<minver = 1 >    2010 (R1)\n"
    "~<scdx = 380 >    Base Scene Width\n"
    "~<cofs = 0.12 >   Controls Offset\n"
    "~<crad = 0.075 >  Controls Radius\n"
    "~<zlen = 0.24 >   Controls HitZone Width\n"
    "~{spot <x=0.5;y=0.5>} Hands Rotation Center\n"
    "~{initialize}\n";

// A whole document with `body` as the back branch.
inline std::string skin_with_back(const std::string& body) {
  return std::string(kSkinHeader) + "~[back <group>]\n" + body + "\n~]\n~\\\\\n";
}

inline bool read_skin(rSkinClock& skin, const std::string& document) {
  auto flow = cMemoryFlow::CreateFrom(document.data(), static_cast<int64_t>(document.size()));
  if (!flow->IsOpened()) flow->Open();
  return skin.LoadFromFlow(flow.get());
}

// The document as the writer gives it, section included.
inline std::string write_skin(rSkinClock& skin) {
  cWriteFlow flow;
  flow.Open();
  flow.WriteLine("~\\quill@clock\\");
  EXPECT_TRUE(skin.WriteSkinDocument(&flow, "  ", true));
  flow.WriteLine("~\\\\");
  std::string text(static_cast<size_t>(flow.Total()), '\0');
  flow.Seek(0);
  if (!text.empty()) {
    EXPECT_TRUE(flow.Read(text.data(), static_cast<int32_t>(text.size())));
  }
  return text;
}

inline std::vector<std::string> skin_errors(const rSkinClock& skin) {
  std::vector<std::string> texts;
  skin_log_errors(&skin, texts);
  return texts;
}

// One element of a document, as a reader of keys sees it: its tag and each
// key with its value, numbers to four places (as the writer keeps them),
// texts as they read, arrays element by element.
struct rDocumentElement {
  std::string tag;
  std::map<std::string, std::string> keys;
};

inline std::string entry_text(const rRFEntry* entry) {
  if (entry == nullptr) return "none";
  if (entry->kind == ET_INTEGER || entry->kind == ET_DOUBLE) {
    double x = 0;
    entry_as_float(entry, x);
    char number[64];
    std::snprintf(number, sizeof number, "%.4f", x);
    return number;
  }
  if (entry->kind == ET_ARRAY) {
    std::string text = "[";
    const auto* items = static_cast<const cRFEntries*>(entry->payload.object);
    for (const rRFEntry* item = items != nullptr ? items->Head() : nullptr; item != nullptr; item = item->next)
      text += entry_text(item) + (item->next != nullptr ? "," : "");
    return text + "]";
  }
  std::string text;
  if (entry_as_string(entry, text)) return text;
  return "kind " + std::to_string(entry->kind);
}

inline std::vector<rDocumentElement> document_elements(const std::string& document) {
  std::vector<rDocumentElement> elements;
  auto flow = cMemoryFlow::CreateFrom(document.data(), static_cast<int64_t>(document.size()));
  if (!flow->IsOpened()) flow->Open();
  cParserRuneform parser;
  if (!parser.Open(flow.get())) return elements;
  for (const rRFToken* t = parser.FirstToken(); t != nullptr; t = t->next) {
    rDocumentElement element;
    const cRFProperties* keys = nullptr;
    if (t->kind == RFT_METADATA && t->Metadata() != nullptr) {
      element.tag = "{" + t->Metadata()->name1;
      keys = t->Metadata()->properties.get();
    } else if (t->kind == RFT_STRUCTURE && t->Structure() != nullptr) {
      element.tag = "[" + t->Structure()->name1;
      keys = t->Structure()->properties.get();
    } else if (t->kind == RFT_PROPERTIES) {
      element.tag = "<";
      keys = t->Properties();
    } else {
      continue;
    }
    for (const rRFProperty* p = keys != nullptr ? keys->Head() : nullptr; p != nullptr; p = p->next) {
      std::string name = p->name;
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      element.keys[(p->reference ? "#" : "") + name] = entry_text(&p->value);
    }
    if (t->kind == RFT_PROPERTIES && !element.keys.empty()) element.tag += element.keys.begin()->first;
    elements.push_back(std::move(element));
  }
  return elements;
}

// What the written document lost of the read one: every element read is
// found, in order, among the written ones with the same tag, holding each of
// its keys with the same value (the writer may add keys it defaults). One
// line per loss; `same(read, written, key)` says where a value written
// otherwise (or not at all) still says the same (a colour without its
// alpha, say).
template <class tSame>
std::vector<std::string> lost_in_writing(const std::string& read, const std::string& written, tSame&& same) {
  std::vector<std::string> lost;
  const std::vector<rDocumentElement> before = document_elements(read), after = document_elements(written);
  size_t at = 0;
  for (const rDocumentElement& element : before) {
    size_t found = at;
    while (found < after.size() && after[found].tag != element.tag) ++found;
    if (found == after.size()) {
      lost.push_back(element.tag + ": not written");
      continue;
    }
    const rDocumentElement& out = after[found];
    for (const auto& [key, value] : element.keys) {
      const auto written_key = out.keys.find(key);
      if (written_key != out.keys.end() && written_key->second == value) continue;
      if (same(element, out, key)) continue;
      lost.push_back(element.tag + ": " + key + " read " + value + ", written " +
                     (written_key != out.keys.end() ? written_key->second : "nothing"));
    }
    at = found + 1;
  }
  return lost;
}
