/*
 * Compares the built-in colour name table with the text lists it should agree with, then checks
 * that damaged tables are refused. The lookup tests go through the shared list gQSFColors, loaded
 * by built_in() or by the first lookup, and step through matches with FindNext. The opening tests
 * inflate the built-in table, change chosen bytes, renew the checksums where the fault lies
 * deeper, pack it again and look for the expected tag in the exception log. The last two tests
 * free the shared list to watch it load again, so no pointer to it may be kept from one test to
 * the next.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/qsf_base_checks.h"
#include "core/qsf_base_error.h"
#include "core/qsf_base_exception_log.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_base_object.h"
#include "core/qsf_base_text.h"
#include "core/qsf_colors.h"

namespace {

// ---------------------------------------------------------------------------
// The name lists the table is generated from, read independently of the
// generator: each family is "Name RRGGBB" lines, or bare names that take the
// value of the same name in the base family.

struct ListedName {
  std::string name;
  // Holds 0x00RRGGBB without alpha. The value ~0u marks a bare name that still waits for its base
  // family's colour; six hex digits cannot produce it.
  uint32_t color;
};

struct ListedFamily {
  std::string name;
  std::vector<ListedName> names;
};

// CLOCK_SOURCE_DIR has to be defined by the build as a path string.
std::filesystem::path lists_folder() {
  return std::filesystem::path(CLOCK_SOURCE_DIR) / "tools" / "colortable";
}

// Splits a file into blank-separated words, one vector per line. Lines that are empty or hold just
// a comment are dropped, so a returned line has at least one word and callers read element 0
// without a check.
std::vector<std::vector<std::string>> words_of(const std::filesystem::path& file) {
  std::ifstream in(file);
  EXPECT_TRUE(in.good()) << file;
  std::vector<std::vector<std::string>> lines;
  for (std::string line; std::getline(in, line);) {
    // Without a '#' find returns npos and substr keeps the whole line.
    std::istringstream words(line.substr(0, line.find('#')));
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (!w.empty()) lines.push_back(w);
  }
  return lines;
}

// Reads the lists once, on the first call, and keeps them for the rest of the run. It takes two
// passes because a family may stand before the base it borrows from: the first reads names and
// values, the second fills in the missing colours.
const std::vector<ListedFamily>& listed_families() {
  static const std::vector<ListedFamily> families = [] {
    std::vector<ListedFamily> out;
    std::map<std::string, std::string> bases;
    // A line holds the family name, its list file and, optionally, the base family; the file word
    // is read without a check, so it must be there.
    for (const auto& f : words_of(lists_folder() / "families.txt")) {
      ListedFamily family{f[0], {}};
      for (const auto& n : words_of(lists_folder() / f[1])) {
        family.names.push_back(
            {n[0], n.size() > 1 ? static_cast<uint32_t>(std::stoul(n[1], nullptr, 16)) : ~0u});
      }
      if (f.size() > 2) bases[f[0]] = f[2];
      out.push_back(family);
    }
    for (ListedFamily& family : out) {
      for (ListedName& n : family.names) {
        // Names with a value of their own keep it, even when the base family has the same name.
        if (n.color != ~0u) continue;
        for (const ListedFamily& base : out) {
          if (base.name != bases[family.name]) continue;
          for (const ListedName& b : base.names) {
            // Case is ignored because families spell the same name differently. The value is
            // copied as it stands at this moment, so a base family should give its own values and
            // not borrow them in turn.
            if (str_upper(b.name) == str_upper(n.name)) n.color = b.color;
          }
        }
      }
    }
    return out;
  }();
  return families;
}

// ---------------------------------------------------------------------------
// Helpers around the loaded list.

cColorNamesList& built_in() {
  color_names_load();
  EXPECT_NE(gQSFColors, nullptr);
  return *gQSFColors;
}

// Collects a whole search in the order it yields. An empty family walks all families; colors and
// families, when given, are filled in step with the names. gQSFColors is read after the first find
// has succeeded, and that find loads the list if there is none.
std::vector<std::string> enumerate(const std::string& how, const std::string& family,
                                   std::vector<uint32_t>* colors = nullptr,
                                   std::vector<std::string>* families = nullptr) {
  std::vector<std::string> names;
  rColorFind f;
  for (bool ok = color_find_by_name(&f, how, family); ok; ok = gQSFColors->FindNext(&f)) {
    names.push_back(f.result_name);
    if (colors != nullptr) colors->push_back(f.color);
    if (families != nullptr) families->push_back(f.family_name);
  }
  return names;
}

std::string last_log_text(const cException& object) {
  const cExceptionLog* log = object.ExceptionLog();
  if (log == nullptr || log->Count() == 0) return {};
  // Records are numbered from 1, so Count() is the newest.
  return log->Record(log->Count())->text;
}

uint32_t log_count(const cException& object) {
  return object.ExceptionLog() != nullptr ? object.ExceptionLog()->Count() : 0;
}

// ---------------------------------------------------------------------------

TEST(ColorNames, BuiltInTableLayout) {
  cColorNamesList& list = built_in();
  EXPECT_TRUE(list.Identify(id_cColorNamesList));
  EXPECT_TRUE(list.Identify(id_cException));
  // The size of the inflated table in bytes. A change to the lists alters this figure and the
  // counts below, and built_in_inflated() relies on the same number.
  EXPECT_EQ(list.TableSize(), 21362);
  const char* names[] = {"vga", "html", "x11", "svg", "web", "ui"};
  const uint32_t counts[] = {17, 140, 140, 147, 216, 28};
  // Stops the test here on a wrong count, since the loop follows the Family pointers without a
  // null check.
  ASSERT_EQ(list.FamilyCount(), 6u);
  uint32_t total = 0;
  for (uint32_t i = 1; i <= 6; ++i) {
    EXPECT_STREQ(list.Family(i)->name, names[i - 1]);
    EXPECT_EQ(list.Family(i)->count, counts[i - 1]);
    total += list.Family(i)->count;
  }
  // 17 + 140 + 140 + 147 + 216 + 28 = 688.
  EXPECT_EQ(total, 688u);
  EXPECT_EQ(list.Family(0), nullptr);
  EXPECT_EQ(list.Family(7), nullptr);
  ASSERT_EQ(listed_families().size(), 6u);
}

TEST(ColorNames, EveryNameIsFoundInItsFamilyWithoutCase) {
  built_in();
  int checked = 0;
  for (const ListedFamily& family : listed_families()) {
    for (const ListedName& n : family.names) {
      std::string lower = n.name;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return std::tolower(c); });
      // Whatever the case of the request, the result must carry the spelling of the list.
      for (const std::string& form : {n.name, str_upper(n.name), lower}) {
        rColorFind f;
        ASSERT_TRUE(color_find_by_name(&f, form, family.name)) << family.name << " " << form;
        // The lists hold 24-bit values while a lookup answers opaque colours, hence the added
        // alpha byte.
        EXPECT_EQ(f.color, 0xFF000000u | n.color) << family.name << " " << form;
        EXPECT_STREQ(f.result_name, n.name.c_str());
        EXPECT_STREQ(f.family_name, family.name.c_str());
      }
      ++checked;
    }
  }
  // Guards against lists that were read empty, for which the loops would pass without checking
  // anything.
  EXPECT_EQ(checked, 688);
}

TEST(ColorNames, EveryNameIsFoundThroughTheWholeTable) {
  built_in();
  for (const ListedFamily& family : listed_families()) {
    for (const ListedName& n : family.names) {
      rColorFind f;
      // The search through all families stops in the first one that has the
      // name; FindNext goes on through the later families.
      bool ok = color_find_by_name(&f, str_upper(n.name), "");
      while (ok && family.name != f.family_name) ok = gQSFColors->FindNext(&f);
      ASSERT_TRUE(ok) << family.name << " " << n.name;
      // Comparing the colour matters here because one name can differ by family: "gray" is 808080
      // in svg and BEBEBE in x11.
      EXPECT_EQ(f.color, 0xFF000000u | n.color) << family.name << " " << n.name;
      EXPECT_STREQ(f.result_name, n.name.c_str());
    }
  }
}

TEST(ColorNames, LookupCases) {
  uint32_t color = 0;
  EXPECT_TRUE(color_find_by_name(color, "Gray", "svg"));
  EXPECT_EQ(color, 0xFF808080u);
  EXPECT_TRUE(color_find_by_name(color, "Gray", "x11"));
  EXPECT_EQ(color, 0xFFBEBEBEu);
  EXPECT_TRUE(color_find_by_name(color, "Gray", "HTML"));  // family names match without case
  EXPECT_EQ(color, 0xFF808080u);
  EXPECT_TRUE(color_find_by_name(color, "Gray", "html "));  // and without trailing blanks
  EXPECT_TRUE(color_find_by_name(color, "Purple", "x11"));
  EXPECT_EQ(color, 0xFFA020F0u);
  EXPECT_TRUE(color_find_by_name(color, "dodgerblue", "html"));
  EXPECT_EQ(color, 0xFF1E90FFu);
  EXPECT_FALSE(color_find_by_name(color, "grey", "html"));  // html has no "grey"
  EXPECT_FALSE(color_find_by_name(color, "rebeccapurple", ""));

  rColorFind f;
  ASSERT_TRUE(color_find_by_name(&f, "Gray", ""));
  // Without a family the first one in table order wins. That is vga, which gives both the colour
  // and the lower-case spelling.
  EXPECT_EQ(f.color, 0xFF808080u);
  EXPECT_STREQ(f.family_name, "vga");
  EXPECT_STREQ(f.result_name, "gray");
  // The result remembers the list that prepared it; FindNext refuses a result that belongs to
  // another list.
  EXPECT_EQ(f.list, gQSFColors);

  ASSERT_TRUE(color_find_by_name(&f, "ALICEBLUE", "svg"));
  EXPECT_STREQ(f.result_name, "aliceblue");
  EXPECT_EQ(f.color, 0xFFF0F8FFu);
  // The name is searched as given: a trailing blank makes it another name.
  EXPECT_FALSE(color_find_by_name(&f, "aliceblue ", "svg"));
  // A failed search clears the result, so no family from the search before is left in it.
  EXPECT_EQ(f.family_name, nullptr);
  // The start of a name is not a match.
  EXPECT_FALSE(color_find_by_name(&f, "aliceblu", "svg"));
  EXPECT_FALSE(color_find_by_name(&f, "aliceblue", "vga"));
}

TEST(ColorNames, FindNextWalksTheLaterFamilies) {
  built_in();
  rColorFind f;
  std::vector<std::string> families;
  std::vector<uint32_t> colors;
  for (bool ok = color_find_by_name(&f, "gray", ""); ok; ok = gQSFColors->FindNext(&f)) {
    families.push_back(f.family_name);
    colors.push_back(f.color);
  }
  // The order is that of the table. The ui family has no "gray" and is passed over without ending
  // the search.
  EXPECT_EQ(families, (std::vector<std::string>{"vga", "html", "x11", "svg", "web"}));
  EXPECT_EQ(colors, (std::vector<uint32_t>{0xFF808080u, 0xFF808080u, 0xFFBEBEBEu, 0xFF808080u, 0xFFCCCCCCu}));
  EXPECT_EQ(f.family_name, nullptr);
  EXPECT_FALSE(gQSFColors->FindNext(&f)) << "a finished search stays finished";
  // Within one family there is nothing after the match.
  ASSERT_TRUE(color_find_by_name(&f, "gray", "svg"));
  EXPECT_FALSE(gQSFColors->FindNext(&f));
}

TEST(ColorNames, EnumerationByName) {
  built_in();
  for (const ListedFamily& family : listed_families()) {
    std::vector<std::string> names = enumerate("enum_by_name", family.name);
    ASSERT_EQ(names.size(), family.names.size()) << family.name;
    for (size_t i = 1; i < names.size(); ++i) {
      // Strictly less, so this also rules out two names in a family that differ in case alone.
      EXPECT_LT(mem_compare(names[i - 1], names[i], cnCaseInsensitive), 0) << family.name << " " << names[i];
    }
  }
  // The enumeration words ignore case and a trailing blank, whereas a colour name with a trailing
  // blank is not found.
  EXPECT_EQ(enumerate("Enum_By_Name ", "web").front(), "Black");
  EXPECT_EQ(enumerate("ENUM_BY_NAME", "vga").front(), "aqua");
  std::vector<std::string> families;
  EXPECT_EQ(enumerate("enum_by_name", "", nullptr, &families).size(), 688u);
  EXPECT_EQ(families.front(), "vga");
  EXPECT_EQ(families.back(), "ui");
}

// The order of equal colours an enumeration by colour must yield.
const std::map<std::string, std::vector<std::vector<std::string>>>& prescribed_ties() {
  // Holds the groups of equal colours for each family. The order inside a group is fixed by hand
  // and is not alphabetical (x11 has Lime before Green), so it can't be computed. The order of the
  // groups is free because the test sorts them. A new family needs an entry, if only an empty one,
  // since at() throws for a missing key.
  static const std::map<std::string, std::vector<std::vector<std::string>>> ties = {
      {"vga", {}},
      {"html", {{"Aqua", "Cyan"}, {"Fuchsia", "Magenta"}}},
      {"x11", {{"Lime", "Green"}, {"Aqua", "Cyan"}, {"Fuchsia", "Magenta"}}},
      {"svg",
       {{"aqua", "cyan"},
        {"darkslategray", "darkslategrey"},
        {"dimgray", "dimgrey"},
        {"slategrey", "slategray"},
        {"lightslategrey", "lightslategray"},
        {"gray", "grey"},
        {"darkgrey", "darkgray"},
        {"lightgrey", "lightgray"},
        {"fuchsia", "magenta"}}},
      {"web", {}},
      {"ui",
       {{"WindowText", "InfoText", "MenuText", "ButtonText", "WindowFrame"},
        {"ActiveCaption", "Highlight"},
        {"GrayText", "ThreeDShadow", "ButtonShadow", "AppWorkspace", "InactiveCaption"},
        {"InactiveCaptionText", "ButtonFace", "InactiveBorder", "Menu", "ActiveBorder", "Scrollbar",
         "ThreeDLightShadow", "ThreeDFace"},
        {"ThreeDHighlight", "InfoBackground", "HighlightText", "Window", "CaptionText", "ButtonHighlight"}}},
  };
  return ties;
}

TEST(ColorNames, EnumerationByColourKeepsThePrescribedOrderOfEqualColours) {
  built_in();
  for (const ListedFamily& family : listed_families()) {
    std::vector<uint32_t> colors;
    std::vector<std::string> names = enumerate("enum_by_color", family.name, &colors);
    ASSERT_EQ(names.size(), family.names.size()) << family.name;
    // All colours carry the same alpha byte, so comparing the words orders them by RGB.
    EXPECT_TRUE(std::is_sorted(colors.begin(), colors.end())) << family.name;
    // Runs of equal colours, in enumeration order.
    std::vector<std::vector<std::string>> runs;
    for (size_t i = 0; i < names.size(); ++i) {
      if (i > 0 && colors[i] == colors[i - 1]) {
        // A run is opened at its second member, so single colours leave no run. For three equal
        // colours a, b, c: b opens {a} and is added; at c the last run ends in b, the name just
        // before, so c joins it.
        if (runs.empty() || runs.back().back() != names[i - 1]) runs.push_back({names[i - 1]});
        runs.back().push_back(names[i]);
      }
    }
    std::vector<std::vector<std::string>> expected = prescribed_ties().at(family.name);
    // Looks up the colour of a group by its first name, to bring the expected groups into the
    // ascending order of the enumeration.
    auto first_color = [&](const std::vector<std::string>& run) {
      uint32_t c = 0;
      color_find_by_name(c, run.front(), family.name);
      return c;
    };
    std::sort(expected.begin(), expected.end(),
              [&](auto& a, auto& b) { return first_color(a) < first_color(b); });
    EXPECT_EQ(runs, expected) << family.name;
  }
  std::vector<uint32_t> colors;
  std::vector<std::string> names = enumerate("enum_by_color", "ui", &colors);
  EXPECT_EQ(names.front(), "WindowText");
  EXPECT_EQ(colors.front(), 0xFF000000u);
  EXPECT_EQ(names.back(), "ButtonHighlight");
  EXPECT_EQ(enumerate("enum_by_color ", "").size(), 688u);
}

TEST(ColorNames, FindFailuresAreLogged) {
  cColorNamesList& list = built_in();
  rColorFind f;
  // Compared again after the failure to show that it adds exactly one record.
  uint32_t before = log_count(list);
  EXPECT_FALSE(list.Find(&f, "red", "css"));
  EXPECT_NE(last_log_text(list).find("{FamilyNotFound}"), std::string::npos) << last_log_text(list);
  EXPECT_EQ(log_count(list), before + 1);

  // 100 characters is the first length refused. One character less is searched normally, and a
  // plain miss leaves the log as it was.
  std::string long_name(100, 'a');
  EXPECT_FALSE(list.Find(&f, long_name, ""));
  EXPECT_NE(last_log_text(list).find("{ColorNameTooLong}"), std::string::npos);
  before = log_count(list);
  long_name.pop_back();
  EXPECT_FALSE(list.Find(&f, long_name, ""));  // 99 characters: accepted, simply not found
  EXPECT_EQ(log_count(list), before);

  EXPECT_FALSE(list.Find(&f, "", "svg"));
  EXPECT_NE(last_log_text(list).find("{name=\"\"}"), std::string::npos);
  EXPECT_FALSE(list.Find(nullptr, "red", ""));
  EXPECT_NE(last_log_text(list).find("{cf=NIL}"), std::string::npos);
  EXPECT_FALSE(list.FindNext(nullptr));
  EXPECT_NE(last_log_text(list).find("{cf=NIL}"), std::string::npos);

  rColorFind blank;
  EXPECT_FALSE(list.FindNext(&blank));
  EXPECT_NE(last_log_text(list).find("{NotInitialized}"), std::string::npos);
  cColorNamesList other;
  ASSERT_TRUE(list.Find(&f, "red", "vga"));
  // f still names the first list. The refusal is {NotInitialized} although the other list is not
  // open either, so the owner is tested before the open state.
  EXPECT_FALSE(other.FindNext(&f));  // prepared by another list
  EXPECT_NE(last_log_text(other).find("{NotInitialized}"), std::string::npos);
  EXPECT_FALSE(other.Find(&f, "red", ""));
  EXPECT_NE(last_log_text(other).find("{NotOpened}"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Opening tables from flows.

std::vector<uint8_t> built_in_inflated() {
  const uint8_t* stored = cnColorNamesTable;
  // The size is stored low byte first. The cast keeps the top byte from being shifted into the
  // sign bit of an int.
  uint32_t packed = stored[0] | stored[1] << 8 | stored[2] << 16 | uint32_t(stored[3]) << 24;
  std::vector<uint8_t> table(21362);
  uLongf size = table.size();
  // The stream starts at byte 8, after the size and the check register. A table larger than the
  // buffer makes uncompress fail; a smaller one shows in the size check below.
  EXPECT_EQ(uncompress(table.data(), &size, stored + 8, packed), Z_OK);
  EXPECT_EQ(size, table.size());
  return table;
}

// Writes the low byte first: 21362 is 0x5372 and becomes 72 53 00 00. The vector must already
// reach to at + 3.
void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t get32(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
}

// The raw register, preset to all ones and not inverted at the end, is the form both stored checks
// use.
uint32_t check_register(const uint8_t* data, size_t size) {
  return crc32_update(0xFFFFFFFFu, data, static_cast<int32_t>(size));
}

// Refreshes the table's own size and check register after a change.
void reseal(std::vector<uint8_t>& table) {
  put32(table, 6, static_cast<uint32_t>(table.size()));
  // The register covers the bytes from 18 on, so a change in the header before them does not
  // disturb it. The table must have at least 18 bytes, or the subtraction wraps.
  put32(table, 10, check_register(table.data() + 18, table.size() - 18));
}

// The stored form of a table: compressed size, check register, zlib stream.
std::vector<uint8_t> stored_form(const std::vector<uint8_t>& table) {
  // compressBound gives the worst case; compress2 then sets size to the bytes really used, and the
  // resize drops the rest.
  uLongf size = compressBound(table.size());
  std::vector<uint8_t> packed(size);
  EXPECT_EQ(compress2(packed.data(), &size, table.data(), table.size(), 6), Z_OK);
  packed.resize(size);
  std::vector<uint8_t> stored(8);
  put32(stored, 0, static_cast<uint32_t>(packed.size()));
  put32(stored, 4, check_register(packed.data(), packed.size()));
  stored.insert(stored.end(), packed.begin(), packed.end());
  return stored;
}

// Opens a new list over bytes; answers the logged text ("" on success).
std::string open_result(const std::vector<uint8_t>& bytes) {
  auto flow = cMemoryFlow::CreateFrom(bytes.data(), static_cast<int64_t>(bytes.size()));
  // The flow has to be open before the list reads from it.
  EXPECT_TRUE(flow->Open());
  cColorNamesList list;
  bool ok = list.Open(flow.get());
  EXPECT_EQ(ok, list.IsOpened());
  if (!ok) {
    // A refused table must leave no families behind, not even when the fault is found late.
    EXPECT_EQ(list.FamilyCount(), 0u);
  }
  // The text is returned as a string of its own because the list and its log end with this
  // function.
  return ok ? std::string() : last_log_text(list);
}

TEST(ColorNamesOpen, ARebuiltTableOpensAndSearches) {
  std::vector<uint8_t> bytes = stored_form(built_in_inflated());
  auto flow = cMemoryFlow::CreateFrom(bytes.data(), static_cast<int64_t>(bytes.size()));
  ASSERT_TRUE(flow->Open());
  cColorNamesList list;
  ASSERT_TRUE(list.Open(flow.get()));
  rColorFind f;
  ASSERT_TRUE(list.Find(&f, "tomato", "svg"));
  EXPECT_EQ(f.color, 0xFFFF6347u);
  // Back to the start, so that the refusal comes from the list being open and not from a flow that
  // is used up.
  ASSERT_TRUE(flow->Seek(0));
  EXPECT_FALSE(list.Open(flow.get()));
  EXPECT_NE(last_log_text(list).find("{IsOpened}"), std::string::npos);
  EXPECT_TRUE(list.Find(&f, "tomato", "svg")) << "a refused second open leaves the table";
  cColorNamesList fresh;
  EXPECT_FALSE(fresh.Open(nullptr));
  EXPECT_NE(last_log_text(fresh).find("{sf = NIL}"), std::string::npos);
}

TEST(ColorNamesOpen, DamagedStoredFormsAreRefused) {
  const std::vector<uint8_t> good = stored_form(built_in_inflated());
  std::vector<uint8_t> standard_crc = good;  // the standard CRC-32 is the complement of the register
  put32(standard_crc, 4, ~get32(good, 4));
  std::vector<uint8_t> flipped = good;
  // Byte 20 lies inside the compressed stream, which starts at 8, so the register check must catch
  // it before anything is inflated.
  flipped[20] ^= 0x40;
  std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  std::vector<uint8_t> short_header(good.begin(), good.begin() + 5);
  std::vector<uint8_t> huge = good;
  // This size is refused by its value alone, whereas one just 100 bytes too large passes that test
  // and fails when the flow runs out.
  put32(huge, 0, 0x7FFFFFF0u);
  std::vector<uint8_t> longer_than_flow = good;
  put32(longer_than_flow, 0, get32(good, 0) + 100);
  struct Case {
    const char* what;
    // A reference, so the vectors above must outlive the table of cases.
    const std::vector<uint8_t>& bytes;
    const char* tag;
  };
  const Case cases[] = {
      {"standard CRC-32 stored", standard_crc, "{ccrc<>zhdr.check_crc}"},
      {"a changed byte", flipped, "{ccrc<>zhdr.check_crc}"},
      {"cut stream", cut, "{sf.Read}"},
      {"cut header", short_header, "{sf.Read}"},
      {"absurd compressed size", huge, "{zhdr.size}"},
      {"size beyond the flow", longer_than_flow, "{sf.Read}"},
  };
  for (const Case& c : cases) EXPECT_NE(open_result(c.bytes).find(c.tag), std::string::npos) << c.what;

  // A valid register over bytes that are no zlib stream.
  std::vector<uint8_t> not_zlib(8 + 40, 0x55);
  put32(not_zlib, 0, 40);
  // Size and register are both right here, which leaves inflating as the step that fails.
  put32(not_zlib, 4, check_register(not_zlib.data() + 8, 40));
  EXPECT_NE(open_result(not_zlib).find("{zlib_decompress}"), std::string::npos);
}

TEST(ColorNamesOpen, DamagedTablesAreRefused) {
  const std::vector<uint8_t> table = built_in_inflated();
  std::vector<uint8_t> grown = table;  // a byte more than its size field says
  grown.push_back(0);
  // With the register renewed, the size field is the one thing wrong: it says 21362 while the
  // block has 21363 bytes.
  put32(grown, 10, check_register(grown.data() + 18, grown.size() - 18));
  std::vector<uint8_t> uid = table;
  // Byte 5 belongs to the list identifier, which lies before the size field at byte 6 and outside
  // the bytes the inner register covers.
  uid[5] = '1';
  std::vector<uint8_t> body = table;
  // stored_form() computes the outer register over the already damaged data, so that check passes
  // and the table's own register must find the change.
  body[5000] ^= 1;  // the body's register no longer matches
  put32(body, 6, static_cast<uint32_t>(body.size()));
  // Shorter than the 18-byte header, so the size comparison has to refuse it before the other
  // fields count.
  std::vector<uint8_t> tiny(10, 0);
  EXPECT_NE(open_result(stored_form(grown)).find("{mHeader.check_sz<>mAloc(21362<>21363)}"),
            std::string::npos);
  EXPECT_NE(open_result(stored_form(uid)).find("{mHeader.list_uid<>cnCNL_UID}"), std::string::npos);
  EXPECT_NE(open_result(stored_form(body)).find("{ccrc<>mHeader.chck_crc}"), std::string::npos);
  EXPECT_NE(open_result(stored_form(tiny)).find("{mHeader.check_sz<>mAloc("), std::string::npos);
}

TEST(ColorNamesOpen, TablesWhoseOffsetsLeaveTheBlockAreRefused) {
  // The checks above pass for a table made by anyone; its offsets must still
  // stay inside the block before a search follows them.
  const std::vector<uint8_t> table = built_in_inflated();
  // The family offsets start at byte 18 with four bytes each. Svg is the fourth family, so its
  // offset is at 18 + 12 = 30.
  const uint32_t svg = get32(table, 18 + 3 * 4);  // the svg family header
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    const char* tag;
  };
  // From svg on, four fields of four bytes follow: name count, first record, by-name index,
  // by-colour index. The offset 21360 starts inside the block, but a four-byte entry there would
  // pass its end at 21362. 0xFFFFFFF0 is so large that adding a length to it can wrap in 32 bits.
  // The last row points three bytes into a record: inside the block, yet not where a record
  // starts.
  const Case cases[] = {
      {"family count", 14, 1000000, "{family_count}"},
      {"family offset", 18 + 4, 21360, "{family}"},
      {"name count", svg, 5000, "{record"},
      {"first record", svg + 4, 21361, "{record"},
      {"by-name index", svg + 8, 21360, "{index}"},
      {"by-colour index", svg + 12, 0xFFFFFFF0u, "{index}"},
      {"index entry inside a record", get32(table, svg + 8), get32(table, get32(table, svg + 8)) + 3,
       "{index.record}"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> damaged = table;
    put32(damaged, c.at, c.value);
    // Renews size and register, so the changed value itself must be what gets the table refused.
    reseal(damaged);
    EXPECT_NE(open_result(stored_form(damaged)).find(c.tag), std::string::npos) << c.what;
  }
  // Two by-name entries exchanged: a binary search could not find names.
  std::vector<uint8_t> unsorted = table;
  const uint32_t by_name = get32(table, svg + 8);
  // Both values are read from the untouched table, so no temporary is needed. The two entries
  // still point at real records; just their order is wrong.
  put32(unsorted, by_name, get32(table, by_name + 4));
  put32(unsorted, by_name + 4, get32(table, by_name));
  reseal(unsorted);
  EXPECT_NE(open_result(stored_form(unsorted)).find("{index.order}"), std::string::npos);
  // An unterminated family name at the very end of the block.
  std::vector<uint8_t> unterminated = table;
  unterminated.push_back('x');
  // Entry 5 is the sixth family, ui. With the added byte the block has 21363 bytes, so its header
  // now starts at 21346; the four fields take 16 bytes and the name begins at 21362, the final
  // byte, with no terminating zero after it.
  put32(unterminated, 18 + 5 * 4, static_cast<uint32_t>(unterminated.size() - 17));
  reseal(unterminated);
  EXPECT_NE(open_result(stored_form(unterminated)).find("{family"), std::string::npos);
}

TEST(ColorNamesOpen, TheGlobalListLoadsOnFirstUse) {
  // Starts without a list, whatever the tests before have loaded. References from built_in() and
  // earlier search results must not be used after this.
  color_names_free();
  EXPECT_EQ(gQSFColors, nullptr);
  uint32_t color = 0;
  EXPECT_TRUE(color_find_by_name(color, "orange", "vga"));  // loads on first use
  EXPECT_EQ(color, 0xFFFFA500u);
  cColorNamesList* loaded = gQSFColors;
  ASSERT_NE(loaded, nullptr);
  color_names_load();
  EXPECT_EQ(gQSFColors, loaded) << "loaded once";
}

TEST(ColorNamesOpen, LookupsFromSeveralThreadsShareOneList) {
  // With no list loaded, the four threads can meet in the first load, which is the case under
  // test.
  color_names_free();
  std::atomic<int> found{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        uint32_t color = 0;
        // Threads count successes in an atomic and leave the checking to the main thread; 4
        // threads with 100 lookups each must reach 400.
        if (color_find_by_name(color, "tomato", "svg") && color == 0xFFFF6347u) ++found;
      }
    });
  }
  // The threads hold references to found, so all must have ended before it is read or goes out of
  // scope.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(found.load(), 400);
  EXPECT_NE(gQSFColors, nullptr);  // a second list made by a racing load would leak
}

}  // namespace
