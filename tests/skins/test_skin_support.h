// Shared pieces of the skin-model tests: a fixed time source, a parsed
// property, and skins laid out with the default geometry.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/qsf_encoding.h"
#include "markup/qsf_parser_runeform.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_object.h"
#include "skins/com_skins_time.h"

// 19 December 2026, 10:08:30.250 while installed.
inline TDateTime fixed_skin_now() {
  return datetime_encode_date(2026, 12, 19) + datetime_encode_time(10, 8, 30, 250);
}

// Installs the fixed time source for one test and restores the previous one.
class cFixedSkinTime {
 public:
  cFixedSkinTime() : mPrevious(skin_time_source_set(&fixed_skin_now)) {}
  ~cFixedSkinTime() { skin_time_source_set(mPrevious); }

 private:
  tSkinTimeSource mPrevious;
};

// The first property of a one-property-list document ("~<key=value>").
struct rParsedProperty {
  cParserRuneform parser;
  rRFProperty* property = nullptr;
  explicit rParsedProperty(const std::string& document) {
    cEncoding encoding;
    encoding.AttachCharString(&document);
    EXPECT_TRUE(parser.OpenEncoding(&encoding)) << document;
    rRFToken* token = parser.FirstToken();
    if (token != nullptr && token->kind == RFT_PROPERTIES) property = token->Properties()->Head();
    EXPECT_NE(property, nullptr) << document;
  }
};

// The first token of a document.
struct rParsedDocument {
  cParserRuneform parser;
  explicit rParsedDocument(const std::string& document) {
    cEncoding encoding;
    encoding.AttachCharString(&document);
    EXPECT_TRUE(parser.OpenEncoding(&encoding)) << document;
  }
  rRFToken* First() const { return parser.FirstToken(); }
};

// A new skin with the default geometry (scdx 380) and five empty branches.
inline std::unique_ptr<rSkinClock> make_default_skin() {
  auto skin = std::make_unique<rSkinClock>();
  EXPECT_TRUE(skin->NewSkin());
  return skin;
}

// Appends a named value holding a number (scaled by blen) or a text.
inline rDrawEntry* add_named_number(cDrawEntries* list, rSkinObject* skin, const std::string& name,
                                    double x) {
  rDrawEntry* entry = list->AddEntry();
  entry->Name = name;
  auto value = std::make_unique<rObjText>();
  value->SetNumber(skin, x);
  entry->SetObject(opcNamedValue, std::move(value));
  entry->IsObject = true;
  return entry;
}

inline rDrawEntry* add_named_text(cDrawEntries* list, const std::string& name, const std::string& text) {
  rDrawEntry* entry = list->AddEntry();
  entry->Name = name;
  auto value = std::make_unique<rObjText>();
  value->SetText(text);
  entry->SetObject(opcNamedValue, std::move(value));
  entry->IsObject = true;
  return entry;
}

// The text written into a write flow.
inline std::string written_text(cWriteFlow& flow) {
  std::string text(static_cast<size_t>(flow.Total()), '\0');
  flow.Seek(0);
  if (!text.empty()) flow.Read(text.data(), static_cast<int32_t>(text.size()));
  return text;
}
