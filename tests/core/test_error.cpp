/*
 * Checks how an error travels from the place that raises it to the log of the object that failed.
 * The raise functions throw an exError whose record holds the code, the place and the function
 * that knows the unit's texts; guard catches it, appends a record to the object's log and returns
 * a fallback value. Foreign exceptions take the same path once exception_to_code has given them a
 * number. The log is bounded and drops its oldest records. The translator is a global pointer, so
 * the test that sets it must clear it again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ios>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <typeinfo>

#include "core/qsf_base_array.h"
#include "core/qsf_base_companions.h"
#include "core/qsf_base_error.h"
#include "core/qsf_base_exception_log.h"
#include "core/qsf_platform.h"

namespace {

// A framework object with one public operation that fails on demand.
class cProbe : public cException {
 public:
  bool Run(bool fail) {
    // The second argument is what the caller gets when the body throws, so an exception does not
    // leave Run; it ends up in this object's log.
    return guard(this, false, [&] {
      if (fail) raise_contract_error(errPreCondition, "{fail=TRUE}");
      return true;
    });
  }
  int64_t Size(bool fail) {
    // The return type is spelled out because 42 alone would make the lambda return int, not the
    // int64_t of the fallback. Here -1 marks failure, as it cannot be a size.
    return guard(this, int64_t{-1}, [&]() -> int64_t {
      if (fail) throw std::bad_alloc();
      return 42;
    });
  }
};

// A unit with codes of its own, numbered from 299.
std::unique_ptr<cExceptionString> probe_error_text(int32_t code) {
  static const rErrorTextEntry table[] = {{299, "errProbeFirst", "The first probe error."},
                                          {300, "errProbeSecond", "The second probe error."}};
  // 299 and 300 bound the unit's codes and 2 is the number of table rows, so a new row means
  // changing both. The function passes itself along so that the texts it makes point back to it.
  return unit_error_text(code, probe_error_text, 299, 300, table, 2);
}

}  // namespace

TEST(ErrorModel, RaiseErrorCarriesCodeMessageFunctionAndDate) {
  rDate before{};
  date_today(before);
  try {
    raise_error(errInvariant, "{not IsOpened}");
    // Reached only if raise_error comes back. FAIL records the failure and returns from the test,
    // so the handler below is not entered.
    FAIL() << "raise_error returned";
  } catch (const exError& e) {
    EXPECT_EQ(e.Code(), 281);
    EXPECT_STREQ(e.what(), "{not IsOpened}");
    EXPECT_EQ(e.Record().error_text, &base_error_text);
    // At this point only the raise has filled the record. The caller is set when a guard logs it,
    // as FailingOperationLeavesOneRecord shows.
    EXPECT_TRUE(e.Record().caller.Empty());
    // The message travels in the exception itself; it appears as the record's text once the
    // exception is logged.
    EXPECT_TRUE(e.Record().text.empty());
    EXPECT_EQ(e.Record().extra, 0);
    EXPECT_EQ(e.Record().date.year, before.year);
    EXPECT_GE(e.Record().date.weekday, 1);
    EXPECT_LE(e.Record().date.weekday, 7);
    EXPECT_FALSE(e.Record().address.Empty());
  }
}

TEST(ErrorModel, MessagesAreJoinedAndTrimmed) {
  struct Case {
    const char* tag;
    const char* detail;
    const char* place;
    const char* message;
  };
  // Spaces at both outer ends are removed while those between the parts stay, so the first case
  // loses two in front and two behind. A message of spaces alone becomes empty.
  const Case cases[] = {
      {"  {tag}", " detail", " place  ", "{tag} detail place"},
      {"", "", "", ""},
      {"{a}", "", "", "{a}"},
      {"   ", "", "", ""},
  };
  for (const Case& c : cases) {
    try {
      raise_error(errRunTime, c.tag, c.detail, c.place);
    } catch (const exError& e) {
      EXPECT_EQ(e.Message(), c.message) << c.tag;
    }
  }
}

TEST(ErrorModel, UnitErrorCarriesItsTextFunction) {
  try {
    raise_unit_error(300, probe_error_text, "{x}");
  } catch (const exError& e) {
    EXPECT_EQ(e.Record().error_text, &probe_error_text);
    // A handler needs nothing but the exception: the record's function turns the code into its
    // text, whichever unit raised it.
    auto text = e.Record().error_text(e.Code());
    EXPECT_TRUE(text->Filled());
    EXPECT_EQ(text->Name(), "errProbeSecond");
    EXPECT_EQ(text->Text(), "The second probe error.");
    EXPECT_EQ(text->ErrorTextFunc(), &probe_error_text);
  }
  // A code outside the unit's range falls back to the common table.
  auto common = probe_error_text(281);
  EXPECT_EQ(common->Name(), "errInvariant");
  EXPECT_EQ(common->ErrorTextFunc(), &base_error_text);
}

TEST(ErrorModel, FailingOperationLeavesOneRecord) {
  cProbe probe;
  // The log comes into being with the first failure. An object that has not failed has none, so
  // callers must check for null.
  EXPECT_EQ(probe.ExceptionLog(), nullptr);
  EXPECT_TRUE(probe.Run(false));
  EXPECT_EQ(probe.ExceptionLog(), nullptr);

  EXPECT_FALSE(probe.Run(true));
  ASSERT_NE(probe.ExceptionLog(), nullptr);
  ASSERT_EQ(probe.ExceptionLog()->Count(), 1u);
  const rExceptionLog* record = probe.ExceptionLog()->Record(1);
  EXPECT_EQ(record->code, errPreCondition);
  EXPECT_EQ(record->text, "{fail=TRUE}");
  EXPECT_FALSE(record->caller.Empty());
  EXPECT_NE(record->caller.line, record->address.line);  // logged by the guard, raised in the body

  EXPECT_EQ(probe.Size(true), -1);
  ASSERT_EQ(probe.ExceptionLog()->Count(), 2u);
  // bad_alloc has no record of its own, so the logged one gets a mapped code, the common text
  // function and an empty text. It joins the earlier record and does not replace it.
  EXPECT_EQ(probe.ExceptionLog()->Record(2)->code, errNEnoughMem);
  EXPECT_EQ(probe.ExceptionLog()->Record(2)->error_text, &base_error_text);
  EXPECT_TRUE(probe.ExceptionLog()->Record(2)->text.empty());
  // Earlier failures in the log do not stop later calls; the body runs and its own value comes
  // back.
  EXPECT_EQ(probe.Size(false), 42);
}

TEST(ErrorModel, LogExceptionTargets) {
  std::runtime_error error("x");
  cExceptionLog log;
  // The target may be a log itself, not only an object that owns one.
  log_exception(error, &log);
  EXPECT_EQ(log.Count(), 1u);
  // A null target is accepted: the exception is dropped and no new one is thrown.
  log_exception(error, nullptr);

  // Neither a cException nor a log: nothing happens.
  cArray array(8);
  log_exception(error, &array);
  EXPECT_EQ(array.Count(), 0u);
  exception_log_append(error, nullptr);
}

TEST(ErrorModel, LogKeepsTheNewestRecordsAndCountsTheDropped) {
  cProbe probe;
  // Ten more than the log can hold, so exactly ten must be dropped.
  const uint32_t total = cExceptionLog::kMaxRecords + 10;
  for (uint32_t i = 0; i < total; ++i) {
    try {
      raise_error(static_cast<int32_t>(1000 + i), "{n}");
    } catch (const exError& e) {
      log_exception(e, &probe);
    }
  }
  cExceptionLog* log = probe.ExceptionLog();
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->Count(), cExceptionLog::kMaxRecords);
  EXPECT_EQ(log->Dropped(), 10u);
  // The codes start at 1000 and the first ten records are gone, so the oldest one left is 1010.
  EXPECT_EQ(log->Record(1)->code, 1010);
  EXPECT_EQ(log->Last() ? static_cast<rExceptionLog*>(log->Last())->code : 0,
            static_cast<int32_t>(1000 + total - 1));
}

TEST(ErrorModel, LogThatDropsForLongKeepsOrderAndClonesWithItsCount) {
  // Twenty logs' worth of records: the full log closes up its front slots on
  // every append and packs its directory now and then, keeping the order.
  cExceptionLog log;
  // The extra 7 makes the run end away from a multiple of the capacity.
  const uint32_t total = 20 * cExceptionLog::kMaxRecords + 7;
  for (uint32_t i = 0; i < total; ++i) {
    rExceptionLog record;
    record.code = static_cast<int32_t>(i);
    // The number in the text ties it to its code, and the length puts it in memory of its own, so
    // a text lost or mixed up while slots move is noticed.
    record.text = "{record number " + std::to_string(i) + " with a text beyond the inline size}";
    ASSERT_TRUE(log.AppendRecord(record));
  }
  ASSERT_EQ(log.Count(), cExceptionLog::kMaxRecords);
  EXPECT_EQ(log.Dropped(), total - cExceptionLog::kMaxRecords);
  // Codes count from 0, so this is both the number of dropped records and the code of the oldest
  // one kept.
  const uint32_t oldest = total - cExceptionLog::kMaxRecords;
  auto check = [&](const cExceptionLog& l) {
    // The iterator takes a pointer to a changeable array; the walk only reads, so the cast changes
    // nothing.
    cArrayIterator it(const_cast<cExceptionLog*>(&l));
    uint32_t expected = oldest;
    for (void* entry = it.First(); entry != nullptr; entry = it.Next(), ++expected) {
      const rExceptionLog& record = l.ObjectOf(entry);
      ASSERT_EQ(record.code, static_cast<int32_t>(expected));
      ASSERT_EQ(record.text,
                "{record number " + std::to_string(expected) + " with a text beyond the inline size}");
    }
    // Without this a walk that stopped early would pass. Reaching the total proves that every kept
    // record was seen once.
    EXPECT_EQ(expected, total);
  };
  check(log);

  // The caller owns what Clone returns. The smart pointer takes it at once, and the typed pointer
  // below only looks at it.
  std::unique_ptr<cArray> copy(log.Clone());
  auto* cloned = dynamic_cast<cExceptionLog*>(copy.get());
  ASSERT_NE(cloned, nullptr);
  // The source is emptied before the copy is checked, so texts shared between the two would show
  // up as damaged.
  log.Clear();
  EXPECT_EQ(cloned->Dropped(), total - cExceptionLog::kMaxRecords);
  check(*cloned);
  // The copy goes on as a full log: the next record drops its oldest.
  rExceptionLog next;
  next.code = static_cast<int32_t>(total);
  ASSERT_TRUE(cloned->AppendRecord(std::move(next)));
  EXPECT_EQ(cloned->Count(), cExceptionLog::kMaxRecords);
  EXPECT_EQ(cloned->Record(1)->code, static_cast<int32_t>(oldest + 1));
  EXPECT_EQ(cloned->Record(cExceptionLog::kMaxRecords)->code, static_cast<int32_t>(total));
}

TEST(ErrorModel, ClonedLogOwnsItsTexts) {
  cExceptionLog log;
  try {
    raise_error(errRunTime, "{some rather long tag text that is not kept inline}");
  } catch (const exError& e) {
    log_exception(e, &log);
  }
  cExceptionLog copy;
  // Given a target, Clone fills it and returns that same pointer, so there is no new object to
  // delete.
  ASSERT_EQ(log.Clone(&copy), &copy);
  log.Clear();
  ASSERT_EQ(copy.Count(), 1u);
  EXPECT_EQ(copy.Record(1)->text, "{some rather long tag text that is not kept inline}");
}

TEST(ErrorModel, BaseErrorTexts) {
  auto invariant = base_error_text(281);
  EXPECT_TRUE(invariant->Filled());
  EXPECT_EQ(invariant->Name(), "errInvariant");
  EXPECT_EQ(invariant->Text(), "Condition which must always be true is false.");

  // Codes between and beyond the entries, with 299 just past the last one. They give an unfilled
  // object with empty strings, not null.
  for (int32_t code : {1, 7, 99, 230, 299, -1}) {
    auto text = base_error_text(code);
    EXPECT_FALSE(text->Filled()) << code;
    EXPECT_TRUE(text->Name().empty());
    EXPECT_TRUE(text->Text().empty());
  }

  const std::pair<int32_t, const char*> texts[] = {
      {0, "Error Code Zero."},
      {2, "File not found."},
      {3, "Invalid file name."},
      {203, "Not enough free memory in the system."},
      {270, "Exception wich captures Windows exception record."},
      {277, "A failure to write cArray into the flow."},
      {298, "[qsf_base] Last Code of the unit for the errXxx constants."},
  };
  // Texts are compared to the letter, so a change of wording in the table has to be made here too.
  for (auto [code, text] : texts) EXPECT_EQ(base_error_text(code)->Text(), text) << code;
}

TEST(ErrorModel, EveryCommonCodeHasANameAndASentence) {
  const int32_t codes[] = {0,   2,   3,   4,   5,   6,   8,   12,  15,  100, 101, 102, 103, 104, 105,
                           106, 150, 152, 154, 156, 158, 159, 162, 200, 201, 202, 203, 204, 205, 206,
                           207, 210, 215, 216, 217, 218, 219, 220, 221, 222, 223, 224, 225, 226, 227,
                           228, 229, 256, 257, 258, 259, 260, 261, 262, 263, 264, 265, 266, 267, 268,
                           269, 270, 271, 272, 273, 274, 275, 276, 277, 278, 279, 280, 281, 282, 283,
                           284, 285, 286, 287, 288, 289, 290, 291, 292, 293, 294, 295, 296, 297, 298};
  ASSERT_EQ(sizeof(codes) / sizeof(codes[0]), 90u);
  std::set<std::string> names;
  for (int32_t code : codes) {
    auto text = base_error_text(code);
    EXPECT_TRUE(text->Filled()) << code;
    EXPECT_EQ(text->Name().rfind("err", 0), 0u) << code;
    EXPECT_FALSE(text->Text().empty()) << code;
    names.insert(text->Name());
  }
  EXPECT_EQ(names.size(), 90u);
  int32_t filled = 0;
  // The sweep proves the converse of the list: from -10 to 399 no code outside it has an entry.
  for (int32_t code = -10; code < 400; ++code) filled += base_error_text(code)->Filled() ? 1 : 0;
  EXPECT_EQ(filled, 90);
}

TEST(ErrorModel, ExceptionToCode) {
  struct Case {
    std::function<void()> raise;
    int32_t code;
  };
  // Order of matching matters. range_error, overflow_error and underflow_error derive from
  // runtime_error, and ios_base::failure from system_error, so the derived types must be tested
  // first; otherwise a stream failure would give 270 in place of 258. An exError keeps its own
  // code.
  const Case cases[] = {
      {[] { throw std::bad_alloc(); }, 203},
      {[] { throw std::bad_array_new_length(); }, 203},
      {[] { throw std::ios_base::failure("io"); }, 258},
      {[] { throw std::out_of_range("r"); }, 201},
      {[] { throw std::range_error("r"); }, 201},
      {[] { throw std::overflow_error("o"); }, 215},
      {[] { throw std::underflow_error("u"); }, 206},
      {[] { throw std::domain_error("d"); }, 207},
      {[] { throw std::bad_cast(); }, 219},
      {[] { throw std::invalid_argument("i"); }, 263},
      {[] { throw std::system_error(std::make_error_code(std::errc::io_error)); }, 270},
      {[] { throw std::runtime_error("other"); }, 271},
      {[] { raise_error(287, "{x}"); }, 287},
  };
  for (const Case& c : cases) {
    try {
      c.raise();
    } catch (const std::exception& e) {
      EXPECT_EQ(exception_to_code(&e), c.code) << e.what();
      // Without an argument the function looks at the exception now being handled, so it has to be
      // called inside the handler.
      EXPECT_EQ(exception_to_code(), c.code) << "current: " << e.what();
    }
  }
  // Outside a handler the answer is 271, the same as for an exception of no special kind, so the
  // code alone cannot tell them apart.
  EXPECT_EQ(exception_to_code(), 271);  // no exception being handled
  EXPECT_FALSE(exception_current());
}

namespace {
// Only id 7 clears keep_default, yet the result is written for every id. That shows that
// translate_text goes by the flag and not by whether a result came back.
void replacing_translator(int32_t id, int32_t* keep_default, int32_t a, int32_t b, std::string& result) {
  *keep_default = id == 7 ? 0 : 1;
  result = "translated";
}
// A failing translator must not make the caller fail: translate_text falls back to the default
// text.
void throwing_translator(int32_t, int32_t*, int32_t, int32_t, std::string&) {
  throw std::runtime_error("x");
}
}  // namespace

TEST(ErrorModel, TranslateText) {
  EXPECT_EQ(translate_text(0, "default", 0, 0), "default");
  EXPECT_EQ(translate_text(7, "default", 0, 0), "default");  // no translator installed
  gTranslator = replacing_translator;
  EXPECT_EQ(translate_text(0, "default", 0, 0), "default");
  EXPECT_EQ(translate_text(7, "default", 0, 0), "translated");
  EXPECT_EQ(translate_text(8, "default", 0, 0), "default");
  gTranslator = throwing_translator;
  EXPECT_EQ(translate_text(7, "default", 0, 0), "default");
  // The pointer is global and would change the texts of later tests. The checks above do not stop
  // the test when they fail, so this line is still reached.
  gTranslator = nullptr;
}
