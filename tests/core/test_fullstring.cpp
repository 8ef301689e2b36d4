/*
 * Exercises registered strings of int32_t code points that end in a 0 cell, from creation through
 * growth, cutting and release. The caller's handle points one int32_t past the start of its block,
 * while gFullStrings keeps its entries by block address, so tests pass handle - 1 to Find. Small
 * tests pin exact capacities, refusals and what the text holds after each step. The churn helper
 * then builds a large random population, and the tests that use it check that each survivor can
 * still be found and freed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/qsf_base_fullstring.h"

namespace {

// Each test runs on a registry of its own, so strings other tests keep alive
// are never touched; deleting it frees whatever a test left registered.
class FullStrings : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = gFullStrings;
    gFullStrings = new cFullStringEntry();
  }
  void TearDown() override {
    delete gFullStrings;
    gFullStrings = saved_;
  }

  // Returns -1 for a handle the registry does not know, a value no live string can have because
  // creation refuses negative capacities.
  static int32_t capacity_of(const int32_t* handle) {
    rFullStringEntry* entry = gFullStrings->Find(handle - 1);
    return entry ? entry->capacity : -1;
  }

  // Every entry in ascending unsigned address order.
  static bool registry_ordered() {
    // Positions run from 1 to Count(), so the first pair is 1 and 2; a registry with fewer than
    // two entries passes as ordered.
    for (uint32_t i = 2; i <= gFullStrings->Count(); ++i) {
      auto* a = static_cast<rFullStringEntry*>(gFullStrings->Get(i - 1));
      auto* b = static_cast<rFullStringEntry*>(gFullStrings->Get(i));
      // Using >= also rejects the same block registered twice. The addresses are compared as
      // integers because C++ leaves the order of pointers into unrelated blocks unspecified.
      if (reinterpret_cast<uintptr_t>(a->block) >= reinterpret_cast<uintptr_t>(b->block)) return false;
    }
    return true;
  }

 private:
  cFullStringEntry* saved_ = nullptr;
};

}  // namespace

TEST_F(FullStrings, CreateGivesAnEmptyTerminatedText) {
  int32_t* s = fullstring_create(0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(fullstring_length(s), 0);
  EXPECT_EQ(s[0], 0);
  // Text positions count from 1, so position 1 names the cell s[0]. That cell holds the terminator
  // here, and reading it through fullstring_get is refused.
  EXPECT_EQ(fullstring_get(s, 1), -1);
  EXPECT_EQ(capacity_of(s), 0);
  EXPECT_EQ(fullstring_create(-1), nullptr);
  EXPECT_EQ(gFullStrings->Count(), 1u);
  EXPECT_TRUE(fullstring_free(s));
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(gFullStrings->Count(), 0u);
}

TEST_F(FullStrings, SetLengthGrowsByStepAndFillsBlanks) {
  int32_t* s = fullstring_create(0);
  ASSERT_TRUE(fullstring_setlength(s, 3, 8));
  // The capacity is 8 × (3 div 8 + 1) − 1 = 7, which together with the terminator fills exactly 8
  // cells.
  EXPECT_EQ(capacity_of(s), 7);
  EXPECT_EQ(fullstring_length(s), 3);
  for (int32_t p = 1; p <= 3; ++p) EXPECT_EQ(fullstring_get(s, p), 32);
  EXPECT_EQ(s[3], 0);

  ASSERT_TRUE(fullstring_set(s, 1, 0x1F600));
  ASSERT_TRUE(fullstring_setlength(s, 1, 8));
  EXPECT_EQ(fullstring_length(s), 1);
  EXPECT_EQ(fullstring_get(s, 1), 0x1F600);
  // Shortening has to write a new terminator at the cut, or the old blank at position 2 would
  // still follow the text.
  EXPECT_EQ(s[1], 0);
  EXPECT_EQ(capacity_of(s), 7);  // shrinking keeps the block

  // Growth past the capacity: 8 × (20 div 8 + 1) − 1 = 23.
  ASSERT_TRUE(fullstring_setlength(s, 20, 8));
  EXPECT_EQ(capacity_of(s), 23);
  EXPECT_EQ(fullstring_get(s, 1), 0x1F600);
  EXPECT_EQ(fullstring_get(s, 20), 32);
  EXPECT_EQ(s[20], 0);

  // A step below 1 only matters when the text must grow.
  EXPECT_FALSE(fullstring_setlength(s, 30, 0));
  EXPECT_EQ(fullstring_length(s), 20);
  // Length 10 fits in the capacity of 23, so the bad step is not looked at.
  EXPECT_TRUE(fullstring_setlength(s, 10, 0));
  EXPECT_FALSE(fullstring_setlength(s, -1, 8));
  EXPECT_EQ(fullstring_length(s), 10);
  EXPECT_TRUE(fullstring_free(s));
}

TEST_F(FullStrings, GetAndSetCheckPositionsAndCodePoints) {
  int32_t* s = fullstring_create(4);
  ASSERT_TRUE(fullstring_setlength(s, 2, 1));
  EXPECT_TRUE(fullstring_set(s, 2, 'b'));
  // The capacity is 4, so this cell exists in the block; the bound is the current length of 2, not
  // the capacity.
  EXPECT_FALSE(fullstring_set(s, 3, 'c'));  // length + 1
  EXPECT_FALSE(fullstring_set(s, 0, 'c'));
  // A stored negative value could be mistaken for the -1 that fullstring_get returns on failure.
  EXPECT_FALSE(fullstring_set(s, 1, -5));
  EXPECT_FALSE(fullstring_set(nullptr, 1, 'c'));
  EXPECT_EQ(fullstring_get(s, 2), 'b');
  EXPECT_EQ(fullstring_get(s, 3), -1);
  EXPECT_EQ(fullstring_get(nullptr, 1), -1);
  EXPECT_EQ(fullstring_length(nullptr), -1);
  EXPECT_TRUE(fullstring_free(s));
}

TEST_F(FullStrings, ResizeKeepsOrCutsTheText) {
  int32_t* s = fullstring_create(2);
  ASSERT_TRUE(fullstring_setlength(s, 2, 1));
  fullstring_set(s, 1, 'a');
  fullstring_set(s, 2, 'b');
  // Resizing may move the block and then changes s, so the old address is kept for the lookup
  // below.
  int32_t* before = s;
  ASSERT_TRUE(fullstring_resize(s, 1000));
  EXPECT_EQ(capacity_of(s), 1000);
  EXPECT_EQ(fullstring_length(s), 2);
  EXPECT_EQ(fullstring_get(s, 2), 'b');
  EXPECT_EQ(s[2], 0);
  // The allocator may also grow the block in place, so the old address must be gone only when the
  // handle changed.
  if (s != before) {
    EXPECT_EQ(gFullStrings->Find(before - 1), nullptr);
  }

  // A capacity below the length cuts the text to fit: "ab" becomes "a", with the terminator moved
  // to s[1].
  ASSERT_TRUE(fullstring_resize(s, 1));
  EXPECT_EQ(fullstring_length(s), 1);
  EXPECT_EQ(fullstring_get(s, 1), 'a');
  EXPECT_EQ(s[1], 0);
  EXPECT_FALSE(fullstring_resize(s, -1));
  EXPECT_EQ(gFullStrings->Count(), 1u);
  EXPECT_TRUE(fullstring_free(s));
}

TEST_F(FullStrings, UnregisteredBlocksAreRefused) {
  int32_t fake[4] = {0, 0, 0, 0};
  // Has the layout of a real handle, with its block starting at fake[0], so only the missing
  // registry entry tells it apart.
  int32_t* handle = fake + 1;
  EXPECT_FALSE(fullstring_free(handle));
  // A refused free leaves the caller's handle alone, whereas a successful one sets it to null.
  EXPECT_EQ(handle, fake + 1);
  EXPECT_FALSE(fullstring_resize(handle, 8));
  EXPECT_FALSE(fullstring_setlength(handle, 1, 1));
  int32_t* none = nullptr;
  EXPECT_FALSE(fullstring_free(none));
  EXPECT_FALSE(fullstring_resize(none, 8));
  EXPECT_FALSE(fullstring_setlength(none, 1, 1));

  int32_t* s = fullstring_create(1);
  int32_t* copy = s;
  EXPECT_TRUE(fullstring_free(s));
  EXPECT_FALSE(fullstring_free(copy));  // freed once, unknown afterwards
}

TEST_F(FullStrings, NothingWorksWithoutTheRegistry) {
  int32_t* s = fullstring_create(3);
  cFullStringEntry* registry = gFullStrings;
  gFullStrings = nullptr;
  EXPECT_EQ(fullstring_create(3), nullptr);
  EXPECT_FALSE(fullstring_resize(s, 5));
  EXPECT_FALSE(fullstring_setlength(s, 2, 1));
  EXPECT_FALSE(fullstring_free(s));
  // The string is still listed in the registry set aside above, so that registry must be back
  // before the string can be freed.
  gFullStrings = registry;
  EXPECT_TRUE(fullstring_free(s));
}

TEST_F(FullStrings, StoppingTheRegistryFreesWhatIsLeft) {
  // Left registered on purpose: the fixture's delete must free them, or the
  // leak checker reports them.
  for (int i = 0; i < 5; ++i) ASSERT_NE(fullstring_create(i * 100), nullptr);
  EXPECT_EQ(gFullStrings->Count(), 5u);
}

namespace {

// Many strings of mixed sizes: small and large blocks come from allocator
// regions far apart, so addresses differ by far more than 32 bits and an order
// by truncated differences would lose blocks.
void churn(std::mt19937& random, std::vector<int32_t*>& live, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    // Values 0 and 1 create, 2 resizes and 3 frees, so the population grows by about one string in
    // four rounds.
    const int action = static_cast<int>(random() % 4);
    if (action <= 1 || live.empty()) {
      const int32_t capacity = (random() % 3 == 0) ? 40000 + static_cast<int32_t>(random() % 1000)
                                                   : static_cast<int32_t>(random() % 64);
      int32_t* s = fullstring_create(capacity);
      ASSERT_NE(s, nullptr);
      ASSERT_TRUE(fullstring_setlength(s, capacity / 2, 16));
      if (capacity / 2 > 0) fullstring_set(s, 1, static_cast<int32_t>(live.size()));
      live.push_back(s);
    } else if (action == 2) {
      // Taken by reference so that a moved block's new handle is written back into the vector.
      int32_t*& s = live[random() % live.size()];
      ASSERT_TRUE(fullstring_resize(s, static_cast<int32_t>(random() % 50000)));
    } else {
      const size_t i = random() % live.size();
      ASSERT_TRUE(fullstring_free(live[i]));
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

}  // namespace

TEST_F(FullStrings, ManyStringsStayFindable) {
  std::mt19937 random(1234);
  std::vector<int32_t*> live;
  churn(random, live, 3000);
  // An ASSERT inside churn only leaves churn, so the caller has to check for the failure itself.
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(registry_ordered());
  EXPECT_EQ(gFullStrings->Count(), live.size());

  uintptr_t low = UINTPTR_MAX;
  uintptr_t high = 0;
  for (int32_t* s : live) {
    uint32_t position = 0;
    rFullStringEntry* entry = gFullStrings->Find(s - 1, &position);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(gFullStrings->Get(position), entry);
    low = std::min(low, reinterpret_cast<uintptr_t>(s));
    high = std::max(high, reinterpret_cast<uintptr_t>(s));
  }
  RecordProperty("address_span", std::to_string(high - low));

  std::shuffle(live.begin(), live.end(), random);
  // The shuffled order makes removals hit arbitrary places in the registry rather than just its
  // ends.
  for (int32_t*& s : live) ASSERT_TRUE(fullstring_free(s));
  EXPECT_EQ(gFullStrings->Count(), 0u);
}

TEST_F(FullStrings, LinearSearchFlagKeepsLookupsWorking) {
  std::mt19937 random(99);
  std::vector<int32_t*> live;
  churn(random, live, 200);
  ASSERT_FALSE(HasFatalFailure());
  // Strings registered before the switch must also be found by the linear search, so the flag is
  // set on a filled registry.
  gFullStrings->SetLinearSearch();
  churn(random, live, 400);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(gFullStrings->LinearSearch());  // stays set
  for (int32_t* s : live) {
    uint32_t position = 0;
    ASSERT_NE(gFullStrings->Find(s - 1, &position), nullptr);
    // Position starts at 0, which is no valid place, so a larger value shows that Find reported
    // one.
    EXPECT_GT(position, 0u);
  }
  for (int32_t*& s : live) ASSERT_TRUE(fullstring_free(s));
  EXPECT_EQ(gFullStrings->Count(), 0u);
}
