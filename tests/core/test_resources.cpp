/*
 * Checks the table of embedded files, which maps names to byte ranges owned by the caller.
 * Registration creates the shared table gResources on demand, lookup only reads it, and
 * resources_free drops it. The fixture frees it around each test, so entries cannot leak from one
 * test into another. The last test uses a table of its own instead.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/qsf_base_array.h"
#include "core/qsf_base_error.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_base_resources.h"

namespace {

const char kSkin[] = "skin bytes";
const char kOther[] = "other bytes";

// Each test starts without a table, as the program does.
class EmbeddedFiles : public testing::Test {
 protected:
  void SetUp() override { resources_free(); }
  void TearDown() override { resources_free(); }
};

TEST_F(EmbeddedFiles, FindBeforeAnyRegistrationCreatesNothing) {
  EXPECT_EQ(resource_find("..\\ec.qm"), nullptr);
  EXPECT_EQ(gResources, nullptr);
}

TEST_F(EmbeddedFiles, KeyFormIgnoresCaseAndTrailingBlanksOnly) {
  rResourceEntry* entry = resource_add("..\\ec.qm", kSkin, sizeof kSkin);
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(gResources, nullptr);
  // The entry keeps the spelling it was registered with; only the comparison ignores case.
  EXPECT_EQ(entry->name, "..\\ec.qm");
  EXPECT_EQ(entry->data, kSkin);
  EXPECT_EQ(entry->size, static_cast<int32_t>(sizeof kSkin));
  struct rCase {
    std::string name;
    bool found;
  };
  // The length 10 is given because a plain literal would end at its first zero: 8 characters of
  // name plus two zeros, which count as trailing blanks.
  const rCase cases[] = {
      {"..\\ec.qm", true},    {"..\\EC.QM", true},
      {"..\\Ec.Qm   ", true}, {std::string("..\\ec.qm\0\0", 10), true},
      {"ec.qm", false},       // the prefix is part of the name
      {" ..\\ec.qm", false},  // so is a leading blank
      {"../ec.qm", false},    {"..\\ec.qm.x", false},
  };
  for (const rCase& c : cases) {
    EXPECT_EQ(resource_find(c.name), c.found ? entry : nullptr) << c.name;
  }
}

TEST_F(EmbeddedFiles, FirstRegistrationWins) {
  rResourceEntry* first = resource_add("digits.svg", kSkin, 4);
  rResourceEntry* again = resource_add("DIGITS.SVG ", kOther, 8);
  // A second registration under an equal key returns the existing entry and drops the new range.
  EXPECT_EQ(again, first);
  EXPECT_EQ(first->data, kSkin);
  EXPECT_EQ(first->size, 4);
  EXPECT_EQ(first->name, "digits.svg");
  EXPECT_EQ(gResources->Count(), 1u);
}

TEST_F(EmbeddedFiles, EntriesKeepRegistrationOrderAndTheBytesStayTheCallers) {
  for (int i = 0; i < 42; ++i) {
    // The string dies at the end of each round, so the names compared below must be the table's
    // own copies.
    const std::string name = "icon" + std::to_string(i) + ".png";
    ASSERT_NE(resource_add(name, kSkin + i % 5, i), nullptr);
  }
  ASSERT_EQ(gResources->Count(), 42u);
  EXPECT_EQ(gResources->LinkMode(), 1);
  EXPECT_EQ(gResources->InitialClass(), 6);
  int i = 0;
  for (void* entry = gResources->First(); entry != nullptr; entry = gResources->NextOf(entry), ++i) {
    const auto* resource = static_cast<const rResourceEntry*>(gResources->Payload(entry));
    EXPECT_EQ(resource->name, "icon" + std::to_string(i) + ".png");
    // Compares addresses, not contents: the bytes must not have been copied.
    EXPECT_EQ(resource->data, kSkin + i % 5);
  }
  EXPECT_EQ(i, 42);
  EXPECT_EQ(resource_find("ICON41.PNG")->size, 41);
}

TEST_F(EmbeddedFiles, UnusableRangesAreRefused) {
  EXPECT_EQ(resource_add("bad", kSkin, -1), nullptr);
  EXPECT_EQ(resource_add("bad", nullptr, 10), nullptr);
  // A refused registration must not leave an entry behind.
  EXPECT_EQ(resource_find("bad"), nullptr);
  // An empty file needs no bytes.
  rResourceEntry* empty = resource_add("empty.txt", nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->size, 0);
}

TEST_F(EmbeddedFiles, TableClonesIntoATableAndStaysOutOfFlows) {
  cResources table;
  table.Add("a.png", kSkin, 1);
  table.Add("b.png", kOther, 2);
  std::unique_ptr<cArray> copy(table.Clone());
  // Clone returns the base type; the cast proves that the copy is a full resource table that can
  // still search by name.
  auto* tables = dynamic_cast<cResources*>(copy.get());
  ASSERT_NE(tables, nullptr);
  rResourceEntry* b = tables->Find("B.PNG");
  ASSERT_NE(b, nullptr);
  // The copy has entries of its own, but they point at the same bytes.
  EXPECT_EQ(b->data, kOther);
  EXPECT_NE(b, table.Find("b.png"));

  cFlow nothing;
  EXPECT_FALSE(table.Read(&nothing));
  // Read before Write is called, so this is the error that Read left.
  EXPECT_EQ(table.LastError(), errArrayRead);
  EXPECT_FALSE(table.Write(&nothing));
  EXPECT_EQ(table.Count(), 2u);
}

}  // namespace
