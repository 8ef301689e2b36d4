#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "core/qsf_base_array.h"
#include "core/qsf_base_error.h"
#include "core/qsf_base_exception_log.h"
#include "core/qsf_base_object.h"
#include "core/qsf_base_units.h"

namespace {

// A class of a unit that takes one id of its own.
int32_t id_cTestDerived = 0;
class cTestDerived : public cException {
 public:
  bool Identify(int32_t id) const override { return id == id_cTestDerived || cException::Identify(id); }
};

// A class without an id of its own answers only for its ancestors.
class cTestPlain : public cArray {
 public:
  cTestPlain() : cArray(4) {}
};

struct Foreign {
  virtual ~Foreign() = default;
};

}  // namespace

TEST(ObjectModel, BaseUnitIdsAreDistinctAndCountFromOne) {
  std::set<int32_t> ids{id_cBase,      id_cArray,        id_cArrayIterator, id_cExceptionString,
                        id_cException, id_cExceptionLog, id_cFlow,          id_cMemoryFlow};
  EXPECT_EQ(ids.size(), 8u);
  EXPECT_EQ(id_cBase, 1);  // the base unit starts first and takes the first ids
  EXPECT_EQ(id_cMemoryFlow, 8);
  int32_t next = 0;
  class_id_new(next);
  int32_t after = 0;
  class_id_new(after);
  EXPECT_GT(next, id_cMemoryFlow);
  EXPECT_EQ(after, next + 1);
}

TEST(ObjectModel, IdentifyFollowsTheClassChain) {
  class_id_new(id_cTestDerived);
  cTestDerived derived;
  EXPECT_TRUE(derived.Identify(id_cTestDerived));
  EXPECT_TRUE(derived.Identify(id_cException));
  EXPECT_TRUE(derived.Identify(id_cBase));
  EXPECT_FALSE(derived.Identify(id_cArray));

  cTestPlain plain;
  EXPECT_TRUE(plain.Identify(id_cArray));
  EXPECT_TRUE(plain.Identify(id_cBase));
  EXPECT_FALSE(plain.Identify(id_cException));

  cExceptionLog log;
  EXPECT_TRUE(log.Identify(id_cExceptionLog));
  EXPECT_TRUE(log.Identify(id_cArray));
  EXPECT_FALSE(log.Identify(id_cException));
}

TEST(ObjectModel, IsFrameworkObject) {
  cTestPlain plain;
  Foreign foreign;
  EXPECT_FALSE(is_framework_object(static_cast<const cBase*>(nullptr), id_cBase));
  EXPECT_TRUE(is_framework_object(&plain, id_cArray));
  EXPECT_FALSE(is_framework_object(&plain, id_cFlow));
  for (int32_t id : {id_cBase, id_cArray, id_cException})
    EXPECT_FALSE(is_framework_object(&foreign, id)) << id;
  const cBase* base = &plain;
  EXPECT_EQ(base->FrameworkSignature(), "Quayside Application Framework - version 1.0 RP1");
}

TEST(ObjectModel, MemAllocAndFree) {
  void* p = reinterpret_cast<void*>(0x1);
  EXPECT_FALSE(mem_alloc(p, 0));
  EXPECT_EQ(p, nullptr);
  p = reinterpret_cast<void*>(0x1);
  EXPECT_FALSE(mem_alloc(p, -5));
  EXPECT_EQ(p, nullptr);

  ASSERT_TRUE(mem_alloc(p, 1));
  EXPECT_NE(p, nullptr);
  EXPECT_TRUE(mem_free(p));
  EXPECT_EQ(p, nullptr);
  EXPECT_FALSE(mem_free(p));
}

TEST(ObjectModel, MemAllocNeverTruncatesLargeSizes) {
  // 2^32 + 16 bytes would become a 16-byte block if the size were cut to 32
  // bits; it must either be a real block of that size or fail.
  void* p = nullptr;
  const int64_t huge = (int64_t{1} << 62);
  EXPECT_FALSE(mem_alloc(p, huge));
  EXPECT_EQ(p, nullptr);
  EXPECT_FALSE(mem_alloc(p, INT64_MAX));
  EXPECT_EQ(p, nullptr);
}

namespace {

std::string gUnitSteps;

void unit_a_start() {
  gUnitSteps += "A+";
}
void unit_a_stop() {
  gUnitSteps += "A-";
}
void unit_b_start() {
  gUnitSteps += "B+";
}
void unit_b_stop() {
  gUnitSteps += "B-";
}

}  // namespace

// The framework is restarted in a child process, so the ids and arguments the
// other tests see stay as the test main set them.
TEST(UnitsDeathTest, StartInRankOrderAndStopInTheOppositeOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Registered in the opposite order of their ranks, and one twice.
        unit_register(9001, unit_b_start, unit_b_stop);
        unit_register(9000, unit_a_start, unit_a_stop);
        unit_register(9001, unit_b_start, unit_b_stop);
        // They came after the main's start: this stop leaves them alone.
        framework_stop();
        framework_start();
        framework_stop();
        framework_start();
        std::fprintf(stderr, "[%s]", gUnitSteps.c_str());
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^\\[A\\+B\\+B-A-A\\+B\\+\\]$");
}

TEST(UnitsDeathTest, TwoUnitsOnOneRankStopTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        unit_register(9100, unit_a_start, unit_a_stop);
        unit_register(9100, unit_b_start, unit_b_stop);
      },
      "two units on rank 9100");
}
