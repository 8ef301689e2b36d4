/*
 * Tests three helpers built around the chunked array: an iterator, a list of strings and a stack
 * of bytes. Positions count from 1 throughout, and 0 or null stands for no entry. The iterator
 * tests fill arrays with running numbers, so the value read shows which entry was reached, also
 * after the array changed underneath. The list tests cover finding, sorting, searching, cloning
 * and the release of the strings; a search relies on an earlier sort with the same flags. The
 * stack tests check the reverse order and the value given when nothing is left.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/qsf_base_array.h"
#include "core/qsf_base_companions.h"
#include "core/qsf_base_error.h"
#include "core/qsf_base_object.h"
#include "core/qsf_base_text.h"

namespace {

// An array of numbered entries (the number is the whole payload).
struct rNumbered {
  cArray array;
  // Entry n holds the number n, so position and value agree until a test changes the array. The
  // capacity class is a parameter because some tests need the small chunks of class 5.
  explicit rNumbered(uint32_t count, uint8_t capacity_class = 6) : array(4, capacity_class, 0) {
    for (uint32_t i = 1; i <= count; ++i) Add(i);
  }
  void Add(uint32_t value) {
    void* entry = array.Append(1);
    std::memcpy(entry, &value, 4);
  }
};

// Null reads as 0. The numbers start at 1, so 0 can't be mistaken for an entry and a table can
// hold it for "no entry".
uint32_t number(const void* entry) {
  uint32_t value = 0;
  if (entry != nullptr) std::memcpy(&value, entry, 4);
  return value;
}

// ---------------------------------------------------------------------------
// cArrayIterator

TEST(ArrayIterator, EmptyArrayAndNoArray) {
  cArray empty(4, 6, 0);
  cArrayIterator on_empty(&empty);
  cArrayIterator detached;
  // An iterator on an empty array and one with no array at all must answer alike, without a crash.
  for (cArrayIterator* it : {&on_empty, &detached}) {
    EXPECT_EQ(it->First(), nullptr);
    EXPECT_EQ(it->Last(), nullptr);
    EXPECT_EQ(it->Next(), nullptr);
    EXPECT_EQ(it->Prev(), nullptr);
    EXPECT_EQ(it->GoTo(1), nullptr);
    EXPECT_EQ(it->Index(), 0u);
    EXPECT_EQ(it->Count(), 0u);
  }
}

TEST(ArrayIterator, NextRunsToTheEndThenStartsAgain) {
  rNumbered n(3);
  cArrayIterator it(&n.array);
  // The fourth Next runs off the end and gives null with index 0. That is also the state of a
  // fresh iterator, so the fifth call starts again at entry 1.
  const uint32_t numbers[] = {1, 2, 3, 0, 1};
  const uint32_t indices[] = {1, 2, 3, 0, 1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(number(it.Next()), numbers[i]) << "step " << i;
    EXPECT_EQ(it.Index(), indices[i]) << "step " << i;
  }
  EXPECT_EQ(it.Count(), 3u);
}

TEST(ArrayIterator, PrevRunsBackToTheStartAndStops) {
  rNumbered n(3);
  cArrayIterator it(&n.array);
  EXPECT_EQ(it.Prev(), nullptr);  // not positioned
  EXPECT_EQ(number(it.Last()), 3u);
  EXPECT_EQ(it.Index(), 3u);
  EXPECT_EQ(number(it.Prev()), 2u);
  EXPECT_EQ(number(it.Prev()), 1u);
  EXPECT_EQ(it.Prev(), nullptr);
  EXPECT_EQ(it.Index(), 0u);
  EXPECT_EQ(it.Prev(), nullptr);
}

TEST(ArrayIterator, GoToOutsideTheArrayLeavesItUnpositioned) {
  rNumbered n(4);
  cArrayIterator it(&n.array);
  EXPECT_EQ(number(it.GoTo(3)), 3u);
  EXPECT_EQ(it.GoTo(0), nullptr);
  EXPECT_EQ(it.Index(), 0u);
  EXPECT_EQ(number(it.GoTo(4)), 4u);
  EXPECT_EQ(it.GoTo(5), nullptr);
  EXPECT_EQ(it.Index(), 0u);
  // The failed GoTo(5) dropped position 4, so Next begins at the first entry instead of going on
  // from there.
  EXPECT_EQ(number(it.Next()), 1u);
}

// Changes under the iterator: it goes on by position from where it stood.
TEST(ArrayIterator, ContinuesByPositionAfterTheArrayChanged) {
  // Each case stands on one entry, changes the array and then calls Next once; next and index say
  // what that call must reach.
  struct rCase {
    const char* what;
    uint32_t stand_on;
    std::function<void(cArray&)> change;
    uint32_t next;  // the number Next returns afterwards
    uint32_t index;
  };
  const rCase cases[] = {
      // The slot now holds the old fourth entry, which is at position 3.
      {"delete the current entry", 2, [](cArray& a) { a.Delete(2, 1); }, 4, 3},
      {"insert before it", 3,
       [](cArray& a) {
         // The new entry at position 1 pushes number 3 from position 3 to 4. The iterator still
         // stands at 3, so Next reads position 4 and meets number 3 a second time.
         void* e = a.Insert(1, 1);
         uint32_t v = 100;
         std::memcpy(e, &v, 4);
       },
       3, 4},
      // Class 5 grows to 6: a new directory, same entries.
      {"growth", 2,
       [](cArray& a) {
         for (uint32_t v = 7; v <= 20; ++v) std::memcpy(a.Append(1), &v, 4);
       },
       3, 3},
      {"sort descending", 1,
       [](cArray& a) {
         // The result is positive when y is larger, which puts larger numbers first: 6 5 4 3 2 1.
         // From position 1, Next reads position 2, which holds 5.
         a.Sort([](const void* x, const void* y) { return int32_t(number(y)) - int32_t(number(x)); });
       },
       5, 2},
  };
  for (const rCase& c : cases) {
    SCOPED_TRACE(c.what);
    rNumbered n(6, 5);
    cArrayIterator it(&n.array);
    ASSERT_NE(it.GoTo(c.stand_on), nullptr);
    c.change(n.array);
    EXPECT_EQ(number(it.Next()), c.next);
    EXPECT_EQ(it.Index(), c.index);
  }
}

TEST(ArrayIterator, WalksPastEmptyChunksBothWays) {
  // Class 5 has chunks of four; emptying the second chunk leaves a gap.
  rNumbered n(12, 5);
  // Removes numbers 5 to 8, the whole second chunk. The walk must step from 4 to 9 and back
  // without taking the empty chunk for the end.
  ASSERT_TRUE(n.array.Delete(5, 4));
  cArrayIterator it(&n.array);
  std::vector<uint32_t> forward;
  for (void* e = it.First(); e != nullptr; e = it.Next()) forward.push_back(number(e));
  EXPECT_EQ(forward, (std::vector<uint32_t>{1, 2, 3, 4, 9, 10, 11, 12}));
  std::vector<uint32_t> backward;
  for (void* e = it.Last(); e != nullptr; e = it.Prev()) backward.push_back(number(e));
  EXPECT_EQ(backward, (std::vector<uint32_t>{12, 11, 10, 9, 4, 3, 2, 1}));
}

TEST(ArrayIterator, AttachNilKeepsTheArrayAndResets) {
  rNumbered a(3);
  rNumbered b(2);
  cArrayIterator it(&a.array);
  it.GoTo(2);
  // Attaching null only clears the position; the count of 3 shows that the iterator still refers
  // to the first array.
  it.Attach(nullptr);
  EXPECT_EQ(it.Index(), 0u);
  EXPECT_EQ(it.Count(), 3u);
  it.Attach(&b.array);
  EXPECT_EQ(it.Count(), 2u);
  EXPECT_EQ(number(it.Last()), 2u);
}

// ---------------------------------------------------------------------------
// cCharStringsList

TEST(CharStringsList, IdentifiesAsAnArrayOnly) {
  cCharStringsList list;
  EXPECT_TRUE(list.Identify(id_cArray));
  EXPECT_TRUE(list.Identify(id_cBase));
  EXPECT_FALSE(list.Identify(id_cArrayIterator));
  EXPECT_FALSE(list.Identify(id_cException));
}

TEST(CharStringsList, FindWithAndWithoutCaseFolding) {
  cCharStringsList list;
  list.Add("xyz");
  // This pointer is kept to show at the end that an exact Find returns the stored string itself,
  // not a copy or the equal-but-for-case "abc" after it.
  std::string* abc = list.Add("ABC");
  list.Add("abc");
  struct rCase {
    std::string text;
    uint16_t flags;
    uint32_t position;  // of the entry found, 0 for none
  };
  // Flag 0x800 switches on both the case folding and the trimming at the end. With it "abc " finds
  // "ABC" at position 2; without it the blank alone makes the text differ from both candidates.
  const rCase cases[] = {
      {"abc ", 0x800, 2},  // trailing blank trimmed, case folded: the first match
      {"abc ", 0, 0},      // exact comparison
      {"abc", 0, 3},      {std::string("ABC\0", 4), 0x800, 2},  // trailing NUL trimmed
      {" abc", 0x800, 0},                                       // a leading blank counts
      {"XYZ", 0x801, 1},                                        // other flag bits are ignored
      {"none", 0x800, 0},
  };
  for (const rCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::string* found = list.Find(c.text, c.flags);
    EXPECT_EQ(found, c.position == 0 ? nullptr : list.Text(c.position));
  }
  EXPECT_EQ(list.Find("ABC", 0), abc);
}

TEST(CharStringsList, SortAndSearchWithTheSameFlags) {
  const std::vector<std::string> words = {"delta", "Beta", "alpha", "Alpha", "beta", "be", "Gamma", ""};
  struct rCase {
    uint16_t flags;
    std::vector<std::string> sorted;
  };
  // A prefix sorts first; the empty text sorts before everything.
  const rCase cases[] = {
      {0, {"", "Alpha", "Beta", "Gamma", "alpha", "be", "beta", "delta"}},
      {0x800, {"", "alpha", "Alpha", "be", "Beta", "beta", "delta", "Gamma"}},
  };
  for (const rCase& c : cases) {
    SCOPED_TRACE(c.flags);
    cCharStringsList list;
    for (const std::string& w : words) ASSERT_NE(list.Add(w), nullptr);
    ASSERT_TRUE(list.Sort(c.flags));
    ASSERT_EQ(list.Count(), c.sorted.size());
    for (uint32_t p = 1; p <= list.Count(); ++p) {
      // Texts equal under folding may come in either order, so the folded
      // run is checked in its folded form.
      if (c.flags == 0) {
        EXPECT_EQ(*list.Text(p), c.sorted[p - 1]);
      } else {
        EXPECT_EQ(str_upper(*list.Text(p)), str_upper(c.sorted[p - 1]));
      }
    }
    // Search depends on the order made by Sort with the same flags. Under folding, a search for
    // "beta" may land on "Beta", so the hit is compared by mem_compare with the flags and not by
    // exact text.
    for (const std::string& w : words) {
      std::string* found = list.Search(w, c.flags);
      ASSERT_NE(found, nullptr) << w;
      EXPECT_EQ(mem_compare(*found, w, c.flags), 0) << w;
    }
    EXPECT_EQ(list.Search("epsilon", c.flags), nullptr);
    // "alph" is only the beginning of a stored text, and a prefix must not count as a hit.
    EXPECT_EQ(list.Search("alph", c.flags), nullptr);
  }
}

TEST(CharStringsList, SearchFoldsCaseButDoesNotTrim) {
  cCharStringsList list;
  for (const char* w : {"Gamma", "alpha", "Beta"}) list.Add(w);
  ASSERT_TRUE(list.Sort(0x800));
  std::string* beta = list.Search("BETA", 0x800);
  ASSERT_NE(beta, nullptr);
  EXPECT_EQ(*beta, "Beta");
  EXPECT_EQ(list.Search("BETA", 0), nullptr);
  // Unlike Find, Search keeps the trailing blank, so "Beta " matches nothing even with 0x800.
  EXPECT_EQ(list.Search("Beta ", 0x800), nullptr);
  cCharStringsList empty;
  EXPECT_EQ(empty.Search("x", 0), nullptr);
}

TEST(CharStringsList, CloneIsAListThatOwnsItsTexts) {
  cCharStringsList list;
  list.Add("one");
  list.Add(std::string(100, 'x'));  // beyond the short-string buffer
  // The caller owns the clone, hence the unique_ptr. It comes back as a cArray pointer, and the
  // cast below checks that the real type is still the string list.
  std::unique_ptr<cArray> copy(list.Clone());
  ASSERT_NE(copy, nullptr);
  auto* texts = dynamic_cast<cCharStringsList*>(copy.get());
  ASSERT_NE(texts, nullptr);
  ASSERT_EQ(texts->Count(), 2u);
  // Separate string objects are needed: with a shared one, the change to the source below would
  // show in the copy, and both lists would free the same text.
  EXPECT_NE(texts->Text(2), list.Text(2));
  *list.Text(2) = "changed";
  EXPECT_EQ(*texts->Text(2), std::string(100, 'x'));

  // Into an existing list, and never into an array that would not free them.
  cCharStringsList target;
  target.Add("old");
  // The target's former content is replaced, so "one" stands where "old" was.
  EXPECT_EQ(list.Clone(&target), &target);
  EXPECT_EQ(*target.Text(1), "one");
  // The entry size fits, but a plain cArray has no finaliser for strings. The clone is refused
  // with an error code and the array stays empty.
  cArray raw(list.EntrySize(), 6, 1);
  EXPECT_EQ(list.Clone(&raw), nullptr);
  EXPECT_EQ(list.LastError(), errPreCondition);
  EXPECT_EQ(raw.Count(), 0u);
}

TEST(CharStringsList, DeletedTextsAreReleased) {
  // ASan reports a leak or a double free if the finaliser misses or repeats.
  cCharStringsList list;
  for (int i = 0; i < 50; ++i) list.Add(std::string(40 + i, 'a' + i % 26));
  // Positions 10 to 29 go, so the old 30th text, made with i = 29, moves up to position 10. With
  // the last five gone too, 50 - 20 - 5 = 25 remain, and the next Add lands at 26.
  ASSERT_TRUE(list.Delete(10, 20));
  ASSERT_TRUE(list.DeleteLast(5));
  EXPECT_EQ(list.Count(), 25u);
  EXPECT_EQ(*list.Text(10), std::string(40 + 29, 'a' + 29 % 26));
  list.Add("again");
  EXPECT_EQ(*list.Text(26), "again");
}

// ---------------------------------------------------------------------------
// cPhaseStack

TEST(PhaseStack, PopsInReverseAndGivesDollarWhenEmpty) {
  cPhaseStack stack;
  // 36 is the character code of '$'; an empty stack gives it again on each Pop and its count stays
  // 0.
  EXPECT_EQ(stack.Pop(), 36);
  EXPECT_EQ(stack.Pop(), '$');
  stack.Push(1);
  stack.Push(2);
  EXPECT_EQ(stack.Pop(), 2);
  EXPECT_EQ(stack.Pop(), 1);
  EXPECT_EQ(stack.Pop(), 36);
  EXPECT_EQ(stack.Count(), 0u);
}

TEST(PhaseStack, DeepStackAcrossClasses) {
  cPhaseStack stack;
  EXPECT_EQ(stack.CurrentClass(), 5);
  // The cast keeps the low byte, so 256 is stored as 0. The loop below casts in the same way and
  // expects the same wrapped values, while the growth from class 5 to 7 must not disturb the
  // order.
  for (int i = 0; i < 2000; ++i) stack.Push(static_cast<uint8_t>(i));
  EXPECT_EQ(stack.CurrentClass(), 7);
  for (int i = 1999; i >= 0; --i) ASSERT_EQ(stack.Pop(), static_cast<uint8_t>(i));
  EXPECT_EQ(stack.Pop(), '$');
}

}  // namespace
