/*
 * Parses a small document from memory and walks its flat token list as a consumer would. It checks
 * the signature first, then searches for the section opener, and from there collects metadata
 * names and embedded bytes until the section's closer. Values are read by following a property
 * list in document order, so the expectations depend on the order of the settings in kSkin.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rf_describe.h"

namespace {

// A skin-like document: a signature, one section with its settings, entries
// as metadata, a named structure, embedded data and a named section closer.
const char kSkin[] =
    "~{Runeform <format=\"Quillmark\";version=1.0>}\r\n"
    "~\\quill@clock <name=\"Demo\";blen=1.5>\\\r\n"
    "  ~{initialize}\r\n"
    "  ~{spot <x=10;y=-2.5;color=[255,0,0,128];show=yes>}\r\n"
    "  ~[hands@all <smooth=*>]\r\n"
    "    ~{draw_line <from=[0,0];to=[1,1];pen=navy>}\r\n"
    "  ~[~hands@all]\r\n"
    "  ~{alarm_sound <file=\"ring.wav\";delimiter=5>}RIFF!\r\n"
    "~\\~quill@clock\\\r\n";

}  // namespace

TEST(RuneformDocument, ConsumerWalksASectionToItsCloser) {
  std::string bytes = kSkin;
  std::unique_ptr<cMemoryFlow> flow = cMemoryFlow::CreateFrom(bytes.data(), bytes.size());
  ASSERT_TRUE(flow->Open());
  cParserRuneform parser;
  ASSERT_TRUE(parser.Open(flow.get())) << rf_last_text(parser);

  rRFToken* token = parser.FirstToken();
  ASSERT_TRUE(match_metadata(token, rf_meta_kinds({1}), "runeform", "", nullptr));
  std::string format;
  EXPECT_TRUE(value_as_string(token->Metadata()->properties->Head(), format));
  EXPECT_EQ(format, "Quillmark");

  // A match fills section, which is_closing_token later needs to recognise the closer. The names
  // match although their case differs from the document's.
  rRFMatch section;
  while (token != nullptr && !match_section(token, "Quill", "Clock", &section)) token = token->next;
  ASSERT_NE(token, nullptr);
  std::string name;
  rRFProperty* property = token->Section()->properties->Head();
  EXPECT_TRUE(value_as_string(property, name));
  EXPECT_EQ(name, "Demo");

  std::vector<std::string> entries;
  std::string sound;
  for (token = token->next; token != nullptr && !is_closing_token(token, section); token = token->next) {
    if (token->kind == RFT_METADATA) entries.push_back(token->Metadata()->name1);
    // delimiter=5 makes exactly the five bytes "RIFF!" embedded data; the line break after them
    // stays outside.
    if (token->kind == RFT_EMBEDDED) {
      cWriteFlow* data = token->Embedded();
      sound.resize(static_cast<size_t>(data->Size()));
      ASSERT_TRUE(data->Seek(0));
      ASSERT_TRUE(data->Read(sound.data(), static_cast<int32_t>(sound.size())));
    }
    if (match_metadata(token, rf_meta_kinds({1}), "spot", "", nullptr)) {
      const cRFProperties* list = token->Metadata()->properties.get();
      const rRFProperty* x = list->Head();
      int32_t n = 0;
      double y = 0;
      uint32_t color = 0;
      bool show = false;
      EXPECT_TRUE(value_as_integer(x, n));
      EXPECT_TRUE(value_as_float(x->next, y));
      EXPECT_TRUE(value_as_color(x->next->next, color));
      EXPECT_TRUE(value_text_as_boolean(x->next->next->next, show));
      EXPECT_EQ(n, 10);
      EXPECT_EQ(y, -2.5);
      // The fourth component of [255,0,0,128], 128 or 0x80, lands in the top byte and the first,
      // 255, in the next one.
      EXPECT_EQ(color, 0x80FF0000u);
      EXPECT_TRUE(show);
    }
  }
  ASSERT_NE(token, nullptr) << "the section's closer was not found";
  EXPECT_EQ(token->kind, RFT_SECTION_CLOSE);
  // draw_line is listed although it sits inside the structure, because the walk is flat; the
  // signature is absent because it precedes the section opener.
  EXPECT_EQ(entries, (std::vector<std::string>{"initialize", "spot", "draw_line", "alarm_sound"}));
  EXPECT_EQ(sound, "RIFF!");
}
