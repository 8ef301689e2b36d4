/*
 * Tests the chunked array cArray: growth through capacity classes, entries that keep their
 * address, link modes, sorting, cloning, and reading and writing through a flow. cArrayModel
 * repeats operations on a plain vector of entry pointers and compares the two, while the ref_
 * sorts predict the exact order, equal keys included. cRecordingArray and cFailingCopy override
 * the array's virtual methods to log finaliser calls and to make a copy fail; cStringFlow is a
 * flow in memory. Positions in the array count from 1, indexes in the vectors from 0.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/qsf_base_array.h"
#include "core/qsf_base_companions.h"
#include "core/qsf_base_error.h"
#include "core/qsf_base_flow.h"

namespace {

// The payload every test entry carries: a sort key and a unique stamp.
struct rItem {
  uint32_t key;
  // Tells entries with equal keys apart, which is how a test sees the order a sort gave them.
  uint32_t id;
};

// Goes through Payload, so the same code serves entries with no, one or two link words in front.
// The const_cast lets callers that hold a const array share this helper.
rItem& item_of(const cArray& array, const void* entry) {
  return *static_cast<rItem*>(const_cast<void*>(array.Payload(entry)));
}

// Mode 0 has no link word, modes 1 and 2 have one, and mode 3 has two. The array's entry size
// includes them, so they are added to the item here.
uint32_t item_entry_size(uint8_t link_mode) {
  const uint32_t links = link_mode == 0 ? 0 : link_mode == 3 ? 2 * cArray::kLinkSize : cArray::kLinkSize;
  return links + sizeof(rItem);
}

// Compares instead of subtracting, because the difference of two unsigned keys wraps: 1 - 2 would
// come out as a huge positive number.
int32_t by_key(const cArray& array, const void* a, const void* b) {
  const uint32_t ka = item_of(array, a).key;
  const uint32_t kb = item_of(array, b).key;
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

// A fixed start state gives the same keys in each run. The low 8 bits are dropped because in a
// generator modulo 2^32 they repeat after short periods.
uint32_t lcg(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// A flow over bytes held in a string; it can hide its size or refuse writes.
class cStringFlow : public cFlow {
 public:
  explicit cStringFlow(std::string bytes = {}) : mBytes(std::move(bytes)) {}

  // When false, Size() answers -1 and a reader cannot check an announced count before it starts
  // reading.
  bool mKnownSize = true;
  bool mWritable = true;

  const std::string& Bytes() const { return mBytes; }
  int64_t Size() override { return mKnownSize ? static_cast<int64_t>(mBytes.size()) : -1; }
  int64_t Curr() override { return mPos; }
  bool Eof() override { return mPos >= static_cast<int64_t>(mBytes.size()); }
  bool Seek(int64_t offset) override {
    // An offset equal to the size is accepted: it is the end position, where Eof() is true and
    // Write appends.
    if (offset < 0 || offset > static_cast<int64_t>(mBytes.size())) return false;
    mPos = offset;
    return true;
  }
  bool IsReadable() override { return true; }
  bool IsWritable() override { return mWritable; }
  // All or nothing: a request past the end copies no byte and leaves the position alone, so
  // truncated input shows up as a failed read.
  bool Read(void* buffer, int32_t count) override {
    if (count < 0 || mPos + count > static_cast<int64_t>(mBytes.size())) return false;
    std::memcpy(buffer, mBytes.data() + mPos, static_cast<size_t>(count));
    mPos += count;
    return true;
  }
  bool Write(const void* buffer, int32_t count) override {
    if (!mWritable || count < 0) return false;
    // replace cuts the overwritten part to the bytes that are left. At the end it therefore
    // appends, and in the middle it overwrites and extends the string if needed.
    mBytes.replace(static_cast<size_t>(mPos), static_cast<size_t>(count), static_cast<const char*>(buffer),
                   static_cast<size_t>(count));
    mPos += count;
    return true;
  }

 private:
  std::string mBytes;
  // Shared by Read and Write and kept within 0 and the size, so a test has to Seek(0) before it
  // reads back what it wrote.
  int64_t mPos = 0;
};

// Records every FinalizeEntries call.
class cRecordingArray : public cArray {
 public:
  using cArray::cArray;
  // Clears here because a virtual call from the base destructor would no longer reach the
  // FinalizeEntries override below. mFinalized still exists at this point.
  ~cRecordingArray() override { Clear(); }

  std::vector<std::pair<void*, uint32_t>> mFinalized;
  // Logs the address and the run length in call order and releases nothing.
  void FinalizeEntries(void* first, uint32_t count) override { mFinalized.emplace_back(first, count); }
};

// ---------------------------------------------------------------------------
// Reference sorts, written from the forms' descriptions over a vector.

using tCompare = std::function<int32_t(const void*, const void*)>;

// Stable: an entry moves left only past strictly greater ones, so keys 2a 1 2b become 1 2a 2b.
void ref_insertion(std::vector<void*>& v, const tCompare& cmp) {
  for (size_t i = 1; i < v.size(); ++i) {
    void* x = v[i];
    size_t j = i;
    for (; j > 0 && cmp(v[j - 1], x) > 0; --j) v[j] = v[j - 1];
    v[j] = x;
  }
}

// The pass with gap 3 can carry an entry over equal ones; the pass with gap 1 finishes the order.
// Keys 2a 2b 2c 1 become 1 2b 2c 2a, where the insertion form gives 1 2a 2b 2c. The sort tests use
// this difference to tell the forms apart.
void ref_shell(std::vector<void*>& v, const tCompare& cmp) {
  for (size_t gap : {size_t{3}, size_t{1}}) {
    for (size_t i = gap; i < v.size(); ++i) {
      void* x = v[i];
      size_t j = i;
      for (; j >= gap && cmp(v[j - gap], x) > 0; j -= gap) v[j] = v[j - gap];
      v[j] = x;
    }
  }
}

// Takes the first entry as pivot and treats its slot as a hole that the two scans fill in turn.
// Keys 2 3 1: 1 moves to the front, 3 moves to the back, and the pivot 2 lands between them.
// Bounds are signed because i - 1 is -1 when the pivot ends at index 0. Sorted input costs one
// recursion level per entry.
void ref_quick(std::vector<void*>& v, int64_t lo, int64_t hi, const tCompare& cmp) {
  if (lo >= hi) return;
  void* pivot = v[lo];
  int64_t i = lo;
  int64_t j = hi;
  while (i < j) {
    while (i < j && cmp(v[j], pivot) >= 0) --j;
    if (i < j) v[i++] = v[j];
    while (i < j && cmp(v[i], pivot) <= 0) ++i;
    if (i < j) v[j--] = v[i];
  }
  v[i] = pivot;
  ref_quick(v, lo, i - 1, cmp);
  ref_quick(v, i + 1, hi, cmp);
}

void ref_quick(std::vector<void*>& v, const tCompare& cmp) {
  // The cast comes before the subtraction, so an empty vector gives hi = -1 and returns at once
  // instead of wrapping.
  ref_quick(v, 0, static_cast<int64_t>(v.size()) - 1, cmp);
}

// Sorts with a max-heap. It is a template so that ref_sort can order entry pointers and the
// million-entry test can order copies of the payloads.
template <class T, class C>
void ref_heap(std::vector<T>& v, const C& cmp) {
  auto sift = [&](size_t i, size_t size) {
    while (2 * i + 1 < size) {
      size_t c = 2 * i + 1;
      // The right child is taken only when it is strictly greater, and sinking stops at an equal
      // child. These tie rules decide the order of equal keys, so changing them changes the
      // expected results.
      if (c + 1 < size && cmp(v[c], v[c + 1]) < 0) ++c;
      if (cmp(v[i], v[c]) >= 0) break;
      std::swap(v[i], v[c]);
      i = c;
    }
  };
  const size_t n = v.size();
  // Runs from the last parent, n / 2 - 1, down to 0. Testing before the decrement ends the
  // unsigned index properly and handles n = 0.
  for (size_t i = n / 2; i-- > 0;) sift(i, n);
  for (size_t end = n; end-- > 1;) {
    // Moves the greatest remaining entry behind the heap, which then shrinks by one.
    std::swap(v[0], v[end]);
    sift(0, end);
  }
}

enum class eForm { insertion, shell, quick, heap };

// 9 entries give insertion, 10 to 99 shell, 100 to 999,999 quick, and 1,000,000 or more heap. The
// argument is the count of the whole array even when only a range is sorted.
eForm form_for(uint32_t whole_count) {
  if (whole_count < 10) return eForm::insertion;
  if (whole_count < 100) return eForm::shell;
  if (whole_count < 1000000) return eForm::quick;
  return eForm::heap;
}

void ref_sort(eForm form, std::vector<void*>& v, const tCompare& cmp) {
  switch (form) {
    case eForm::insertion:
      ref_insertion(v, cmp);
      break;
    case eForm::shell:
      ref_shell(v, cmp);
      break;
    case eForm::quick:
      ref_quick(v, cmp);
      break;
    case eForm::heap:
      ref_heap(v, cmp);
      break;
  }
}

// The entries in position order (the iterator keeps big arrays cheap).
std::vector<void*> entries_of(const cArray& array) {
  std::vector<void*> out;
  // The iterator takes a non-const pointer, hence the cast; the walk here only collects addresses.
  cArrayIterator it(const_cast<cArray*>(&array));
  for (void* entry = it.First(); entry != nullptr; entry = it.Next()) out.push_back(entry);
  return out;
}

// ---------------------------------------------------------------------------
// A model of the expected order: every operation is applied to the array and
// to a vector of entry pointers, then both are compared in full.

class cArrayModel {
 public:
  // Expects an empty array that outlives the model. From then on successful changes have to go
  // through the model, or Check finds a different count or order; calls expected to fail can go to
  // the array directly.
  explicit cArrayModel(cArray& array) : mArray(array) {}

  // An ASSERT that fails in this or another model method leaves only that method, not the test
  // that called it.
  void Append(uint32_t n) {
    void* first = mArray.Append(n);
    ASSERT_NE(first, nullptr);
    Stamp(first, mOrder.size(), n);
  }
  void Insert(uint32_t position, uint32_t n) {
    void* first = mArray.Insert(position, n);
    ASSERT_NE(first, nullptr);
    // Position p is index p - 1, and a position above the count means the end: with 3 entries,
    // Insert(8, 2) stamps from index 3.
    Stamp(first, std::min<size_t>(position - 1, mOrder.size()), n);
  }
  void Delete(uint32_t position, uint32_t n) {
    ASSERT_TRUE(mArray.Delete(position, n));
    const size_t from = position - 1;
    // Cut to the existing entries, as the array does: Delete(2, 100) on 5 entries removes indexes
    // 1 to 4.
    const size_t to = std::min(mOrder.size(), from + n);
    // The stamps go with the entries because the array may hand out the same addresses again for
    // new ones.
    for (size_t i = from; i < to; ++i) mStamps.erase(mOrder[i]);
    mOrder.erase(mOrder.begin() + from, mOrder.begin() + to);
  }
  void DeleteAll() {
    ASSERT_TRUE(mArray.DeleteAll());
    mOrder.clear();
    mStamps.clear();
  }
  void Sort(uint32_t first, uint32_t last, bool descending) {
    const cArray& array = mArray;
    tCompare cmp = [&array, descending](const void* a, const void* b) {
      // Swapping the arguments reverses the order and still answers 0 for equal keys.
      return descending ? by_key(array, b, a) : by_key(array, a, b);
    };
    ASSERT_TRUE(mArray.Sort(cmp, first, last));
    // 0 stands for the first or the last entry of the array. Sort(2, 9) covers indexes 1 to 8, so
    // to is one past the end; unlike in Delete, a last above the count is not cut here.
    const size_t from = first == 0 ? 0 : first - 1;
    const size_t to = last == 0 ? mOrder.size() : last;
    std::vector<void*> range(mOrder.begin() + from, mOrder.begin() + to);
    // The form comes from the whole count, not from the length of the range.
    ref_sort(form_for(mArray.Count()), range, cmp);
    std::copy(range.begin(), range.end(), mOrder.begin() + from);
  }

  // Positions, stamps (the entries did not move) and the links of the mode.
  void Check() const {
    ASSERT_EQ(mArray.Count(), mOrder.size());
    const uint8_t mode = mArray.LinkMode();
    for (size_t i = 0; i < mOrder.size(); ++i) {
      void* entry = mOrder[i];
      ASSERT_EQ(mArray.Get(static_cast<uint32_t>(i + 1)), entry) << "position " << i + 1;
      ASSERT_EQ(item_of(mArray, entry).id, mStamps.at(entry)) << "position " << i + 1;
      void* next = i + 1 < mOrder.size() ? mOrder[i + 1] : nullptr;
      void* prev = i > 0 ? mOrder[i - 1] : nullptr;
      // Mode 1 has next links, mode 2 previous links and mode 3 both; only those present are
      // compared.
      if (mode == 1 || mode == 3) {
        ASSERT_EQ(mArray.NextOf(entry), next) << "next at " << i + 1;
      }
      if (mode == 2 || mode == 3) {
        ASSERT_EQ(mArray.PrevOf(entry), prev) << "prev at " << i + 1;
      }
    }
    ASSERT_EQ(mArray.Last(), mOrder.empty() ? nullptr : mOrder.back());
    // Samples at most 16 positions, because the step is always more than a sixteenth of the count.
    // 1,000 entries give a step of 63; up to 15 entries are all looked up.
    for (size_t i = 0; i < mOrder.size(); i += 1 + mOrder.size() / 16) {
      ASSERT_EQ(mArray.IndexOf(mOrder[i]), i + 1);
    }
  }

  uint32_t Count() const { return static_cast<uint32_t>(mOrder.size()); }

 private:
  // New entries are zero; each gets a stamp and a key with many repeats.
  void Stamp(void* first, size_t at, uint32_t n) {
    std::vector<void*> added;
    for (uint32_t i = 0; i < n; ++i) {
      // Fetches each new entry by position, since a run may spread over several chunks and need
      // not be contiguous in memory.
      void* entry = mArray.Get(static_cast<uint32_t>(at + i + 1));
      ASSERT_NE(entry, nullptr);
      const rItem& fresh = item_of(mArray, entry);
      ASSERT_EQ(fresh.key, 0u);
      ASSERT_EQ(fresh.id, 0u);
      // Keys run from 0 to 6, so ties are common. Ids start at 1 and so differ from the zero of a
      // fresh entry.
      item_of(mArray, entry) = rItem{lcg(mSeed) % 7, ++mNextId};
      mStamps[entry] = mNextId;
      added.push_back(entry);
    }
    // The pointer that Append or Insert returned must be the first of the new entries. n has to be
    // at least 1 here.
    ASSERT_EQ(added.front(), first);
    mOrder.insert(mOrder.begin() + at, added.begin(), added.end());
  }

  cArray& mArray;
  std::vector<void*> mOrder;
  // The id by entry address. Check compares it with the payload, which shows that the content
  // stayed with its address.
  std::map<void*, uint32_t> mStamps;
  uint32_t mNextId = 0;
  uint32_t mSeed = 12345;
};

// ---------------------------------------------------------------------------

TEST(ChunkedArray, LayoutOfEachCapacityClass) {
  struct rCase {
    uint8_t given;
    uint8_t capacity_class;
    uint32_t capacity;
    uint32_t k;
  };
  // Each capacity is the square of the chunk width, from 4 x 4 = 16 up to 65,535 x 65,535 =
  // 4,294,836,225. The last three rows give classes outside 5 to 11, which fall back to class 6.
  const rCase cases[] = {
      {5, 5, 16, 4},
      {6, 6, 1024, 32},
      {7, 7, 65536, 256},
      {8, 8, 4194304, 2048},
      {9, 9, 268435456, 16384},
      {10, 10, 1073741824, 32768},
      {11, 11, 4294836225u, 65535},
      {4, 6, 1024, 32},
      {12, 6, 1024, 32},
      {0, 6, 1024, 32},
  };
  for (const rCase& c : cases) {
    cArray array(8, c.given, 0);
    EXPECT_EQ(array.InitialClass(), c.capacity_class) << int(c.given);
    EXPECT_EQ(array.CurrentClass(), c.capacity_class) << int(c.given);
    EXPECT_EQ(array.Capacity(), c.capacity) << int(c.given);
    EXPECT_EQ(array.ChunkWidth(), c.k) << int(c.given);
  }
}

TEST(ChunkedArray, BlockBytesStayWithinTheLimit) {
  struct rCase {
    uint32_t entry_size;
    uint8_t capacity_class;
    uint32_t block_bytes;
  };
  // A block holds as many entries as the chunk width allows within 65,520 bytes, but at least one.
  // For 3,000 bytes that is 65,520 / 3,000 = 21 entries, or 63,000 bytes.
  const rCase cases[] = {
      {8, 5, 32},           // 4 entries
      {3000, 6, 63000},     // 32 x 3000 is over 65,520: 21 entries
      {100000, 6, 100000},  // larger than a block: one entry each
      {2047, 6, 65504},     // 32 x 2047 = 65,504 fits
      {2048, 6, 63488},     // 65,536 does not: 31 entries
      {16, 11, 65520},      // 4,095 entries
  };
  for (const rCase& c : cases) {
    cArray array(c.entry_size, c.capacity_class, 0);
    EXPECT_EQ(array.BlockBytes(), c.block_bytes) << c.entry_size;
  }
}

TEST(ChunkedArray, EntrySizeCoversTheLinkWords) {
  // The size given includes the links, and one too small is raised: to 1 byte without links, to
  // both link words in mode 3.
  EXPECT_EQ(cArray(0, 6, 0).EntrySize(), 1u);
  EXPECT_EQ(cArray(0, 6, 3).EntrySize(), 2 * cArray::kLinkSize);
  EXPECT_EQ(cArray(20, 6, 2).PayloadSize(), 20 - cArray::kLinkSize);
}

// Entries keep their addresses, positions and links through growth,
// insertion, deletion and sorting in every class and link mode.
TEST(ChunkedArray, EntriesStayPutThroughEveryOperation) {
  struct rCase {
    uint8_t capacity_class;
    uint32_t base;      // entries of the first append
    uint8_t end_class;  // the class the script ends in
  };
  // Classes 5 and 6 cross into larger classes; the big ones stay put.
  const rCase cases[] = {{5, 12, 7},  {6, 1000, 7},  {7, 300, 7},  {8, 300, 8},
                         {9, 300, 9}, {10, 300, 10}, {11, 300, 11}};
  for (const rCase& c : cases) {
    for (uint8_t mode = 0; mode <= 3; ++mode) {
      SCOPED_TRACE(testing::Message() << "class " << int(c.capacity_class) << " mode " << int(mode));
      cArray array(item_entry_size(mode), c.capacity_class, mode);
      cArrayModel model(array);
      const uint32_t n = c.base;
      model.Append(n);
      model.Check();
      model.Insert(2, 3);
      model.Check();
      model.Insert(1, 1);
      model.Check();
      for (int i = 0; i < 5; ++i) model.Append(1);
      model.Check();
      model.Delete(3, n / 2);
      model.Check();
      model.Insert(model.Count() / 2, n / 3 + 1);
      model.Check();
      model.Sort(0, 0, true);
      model.Check();
      // Leaves the first and the last entry out, so the sorted range has to be linked to
      // neighbours that stay in place.
      model.Sort(2, model.Count() - 1, false);
      model.Check();
      model.Delete(1, 1);
      model.Delete(model.Count() - 1, 2);
      model.Check();
      // Class 5 starts with 12 entries and passes 16 in the single appends, which brings it to
      // class 6. By now 17 are left, and 17 + 1,010 = 1,027 exceeds 1,024, so this append reaches
      // class 7.
      model.Append(c.capacity_class == 5 ? 1010 : n);
      model.Check();
      model.Insert(model.Count(), 2);
      model.Check();
      EXPECT_EQ(array.CurrentClass(), c.end_class);
      model.DeleteAll();
      model.Check();
      // Stamp expects zeroed entries, so this also shows that nothing of the deleted ones shines
      // through.
      model.Append(3);
      model.Check();
    }
  }
}

TEST(ChunkedArray, SeventeenthEntryGrowsClassFiveKeepingPointers) {
  cArray array(4, 5, 0);
  std::vector<void*> before;
  for (uint32_t i = 0; i < 16; ++i) {
    void* entry = array.Append(1);
    ASSERT_NE(entry, nullptr);
    std::memcpy(entry, &i, 4);
    before.push_back(entry);
  }
  EXPECT_EQ(array.Capacity(), 16u);
  ASSERT_NE(array.Append(1), nullptr);
  EXPECT_EQ(array.CurrentClass(), 6);
  EXPECT_EQ(array.Capacity(), 1024u);
  EXPECT_EQ(array.ChunkWidth(), 32u);
  for (uint32_t i = 0; i < 16; ++i) {
    // Growth changes the class and the chunk width but must not move entries: the addresses taken
    // before it stay valid.
    EXPECT_EQ(array.Get(i + 1), before[i]);
    uint32_t value = 0;
    std::memcpy(&value, before[i], 4);
    EXPECT_EQ(value, i);
  }
  // Clear returns to the initial class.
  array.Clear();
  EXPECT_EQ(array.CurrentClass(), 5);
  EXPECT_EQ(array.Count(), 0u);
}

TEST(ChunkedArray, SingleAppendsAtTheEndKeepOrderAndLinks) {
  // One entry at a time goes straight into the chunk of the last append: across
  // chunk ends, the growth out of class 5, deletions at the front (which make
  // the next append look for its chunk again), inserts into the last chunk and
  // sorts, which leave that chunk in place.
  for (uint8_t mode = 0; mode <= 3; ++mode) {
    SCOPED_TRACE(testing::Message() << "mode " << int(mode));
    cArray array(item_entry_size(mode), 5, mode);
    cArrayModel model(array);
    // The 17th append leaves class 5. Checking after every fifth one keeps the full comparisons
    // few.
    for (int i = 0; i < 40; ++i) {
      model.Append(1);
      if (i % 5 == 4) model.Check();
    }
    EXPECT_EQ(array.CurrentClass(), 6);
    // Each round deletes one entry at the front and adds two at the end, so the count goes from 40
    // to 110.
    for (int i = 0; i < 70; ++i) {
      model.Delete(1, 1);
      model.Append(1);
      model.Append(1);
    }
    model.Check();
    // Inserting at the count puts the new entry before the last one, so the next append has to
    // link to the old last entry.
    model.Insert(model.Count(), 1);
    model.Append(1);
    model.Check();
    model.Sort(0, 0, false);
    model.Append(1);
    model.Check();
    model.DeleteAll();
    model.Append(1);
    model.Append(1);
    model.Check();
  }
}

TEST(ChunkedArray, GrowthLooksUpTheClassByTheKindOfRequest) {
  // 1,024 + 64,100 fits class 7 (65,536); an insert adds two chunks of that
  // class (2 x 256) and looks again, which needs class 8.
  cArray appended(8, 6, 0);
  ASSERT_NE(appended.Append(1024), nullptr);
  ASSERT_NE(appended.Append(64100), nullptr);
  EXPECT_EQ(appended.CurrentClass(), 7);

  cArray inserted(8, 6, 1);
  ASSERT_NE(inserted.Append(1024), nullptr);
  void* old_first = inserted.First();
  // The sum of 65,124 entries would fit class 7, but with 2 x 256 added it is 65,636, more than
  // 65,536, so class 8 is taken.
  ASSERT_NE(inserted.Insert(1, 64100), nullptr);
  EXPECT_EQ(inserted.CurrentClass(), 8);
  EXPECT_EQ(inserted.Count(), 65124u);
  EXPECT_EQ(inserted.Get(64101), old_first);
  // Checks the link across the join between the last inserted entry and the old first one.
  EXPECT_EQ(inserted.NextOf(inserted.Get(64100)), old_first);
}

TEST(ChunkedArray, AppendAfterDeletionsPacksTheSameClass) {
  // Class 5: four chunks of four. Holes in the first chunk and a full last
  // chunk leave no room at the end, so the directory is packed, not grown.
  cArray array(item_entry_size(1), 5, 1);
  cArrayModel model(array);
  model.Append(16);
  model.Delete(1, 3);
  // 13 entries remain after the deletion, and 13 + 3 = 16 is exactly the capacity of class 5.
  model.Append(3);
  model.Check();
  EXPECT_EQ(array.CurrentClass(), 5);
  EXPECT_EQ(array.Count(), 16u);
}

TEST(ChunkedArray, GrowthBeyondTheLargestClassFailsAndChangesNothing) {
  cArray array(item_entry_size(3), 6, 3);
  cArrayModel model(array);
  model.Append(3);
  // The sum with the 3 entries present would wrap to 2 in 32 bits and seem to fit. The request
  // must fail, and the class must still be 6 afterwards.
  EXPECT_EQ(array.Append(0xFFFFFFFFu), nullptr);
  EXPECT_EQ(array.LastError(), errNEnoughMem);
  EXPECT_EQ(array.Insert(2, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(array.LastError(), errNEnoughMem);
  EXPECT_EQ(array.CurrentClass(), 6);
  model.Check();
  // The next operation starts with a clean error.
  model.Append(1);
  EXPECT_EQ(array.LastError(), 0);
}

TEST(ChunkedArray, InsertAppendAndDeleteEdges) {
  cArray array(item_entry_size(1), 6, 1);
  cArrayModel model(array);
  EXPECT_EQ(array.Append(0), nullptr);
  EXPECT_EQ(array.Insert(0, 1), nullptr);
  model.Append(3);
  EXPECT_EQ(array.Insert(1, 0), nullptr);
  EXPECT_EQ(array.Insert(0, 1), nullptr);
  model.Insert(3 + 5, 2);  // above the count: appended
  model.Check();
  ASSERT_EQ(array.Count(), 5u);

  EXPECT_FALSE(array.Delete(6, 1));
  EXPECT_FALSE(array.Delete(0, 1));
  EXPECT_FALSE(array.Delete(1, 0));
  model.Delete(2, 100);  // cut to the entries from 2 on
  model.Check();
  EXPECT_EQ(array.Count(), 1u);

  // A count of 0 is refused while there are entries, yet accepted further down once the array is
  // empty. A count above the number of entries removes them all.
  EXPECT_FALSE(array.DeleteLast(0));
  EXPECT_TRUE(array.DeleteLast(5));
  EXPECT_EQ(array.Count(), 0u);
  EXPECT_TRUE(array.DeleteLast(0));
  EXPECT_TRUE(array.DeleteAll());
  EXPECT_EQ(array.Get(1), nullptr);
  EXPECT_EQ(array.First(), nullptr);
  EXPECT_EQ(array.Last(), nullptr);
  // 0 means not found, since positions start at 1.
  EXPECT_EQ(array.IndexOf(nullptr), 0u);
}

TEST(ChunkedArray, InsertInLinkModeThreeLinksBothWays) {
  cArray array(2 * cArray::kLinkSize + 4, 6, 3);
  void* first = array.Append(3);
  // Taken before the insertion, which moves this entry to position 3.
  void* second = array.Get(2);
  void* inserted = array.Insert(2, 1);
  ASSERT_NE(inserted, nullptr);
  EXPECT_EQ(array.NextOf(first), inserted);
  EXPECT_EQ(array.PrevOf(inserted), first);
  EXPECT_EQ(array.NextOf(inserted), second);
  EXPECT_EQ(array.PrevOf(second), inserted);
  EXPECT_EQ(array.PrevOf(first), nullptr);
}

TEST(ChunkedArray, DeletedEntriesAreReusedMostRecentFirstAndZeroed) {
  cArray array(16, 6, 0);
  array.Append(5);
  std::vector<void*> entries = entries_of(array);
  // A non-zero pattern, so that the zeroing of reused entries can be seen.
  for (void* entry : entries) std::memset(entry, 0xAB, 16);
  ASSERT_TRUE(array.Delete(2, 1));  // old entry 2
  // Old entry 4 is at position 3 once old entry 2 is gone.
  ASSERT_TRUE(array.Delete(3, 1));  // old entry 4
  void* reused1 = array.Append(1);
  void* reused2 = array.Append(1);
  EXPECT_EQ(reused1, entries[3]);
  EXPECT_EQ(reused2, entries[1]);
  const std::string zero(16, '\0');
  EXPECT_EQ(std::memcmp(reused1, zero.data(), 16), 0);
  EXPECT_EQ(std::memcmp(reused2, zero.data(), 16), 0);
  // Only then new memory is cut.
  void* fresh = array.Append(1);
  // Both freed entries are in use again by now, so the address must be a new one.
  EXPECT_EQ(std::count(entries.begin(), entries.end(), fresh), 0);
}

// The finaliser sees one run per chunk in modes 1 and 3, one entry otherwise;
// Clear hands the linked modes the whole list at once.
TEST(ChunkedArray, FinalizerCallsFollowTheLinkMode) {
  for (uint8_t mode = 0; mode <= 3; ++mode) {
    SCOPED_TRACE(testing::Message() << "mode " << int(mode));
    // Mode 2 has only previous links, which give no way forward through a run, so it gets single
    // entries like mode 0.
    const bool linked = mode == 1 || mode == 3;
    cRecordingArray array(item_entry_size(mode), 5, mode);  // chunks of 4
    array.Append(10);
    std::vector<void*> e = entries_of(array);
    ASSERT_TRUE(array.Delete(3, 7));  // slots 2-3 of chunk 0, chunk 1, slot 0 of chunk 2
    std::vector<std::pair<void*, uint32_t>> expected;
    if (linked) {
      expected = {{e[2], 2}, {e[4], 4}, {e[8], 1}};
    } else {
      for (int i = 2; i < 9; ++i) expected.emplace_back(e[i], 1);
    }
    EXPECT_EQ(array.mFinalized, expected);

    // Forgets the calls made by Delete, so that the second comparison sees only those of Clear.
    array.mFinalized.clear();
    array.Clear();
    if (linked) {
      // One call stands for e[0], e[1] and e[9]. A finaliser in these modes has to follow the next
      // links from the first entry instead of stepping through memory.
      expected = {{e[0], 3}};
    } else {
      expected = {{e[0], 1}, {e[1], 1}, {e[9], 1}};
    }
    EXPECT_EQ(array.mFinalized, expected);
  }
}

// ---------------------------------------------------------------------------
// Sorting

struct rSortFixture {
  cArray array;
  tCompare cmp;
  // The entries in their order before the sort. Sorting leaves entries and payloads where they
  // are, so Expected can use these pointers before or after it.
  std::vector<void*> before;

  // Keys are random below keys, or ascending for keys 0.
  rSortFixture(uint32_t count, uint32_t keys, uint8_t mode = 1) : array(item_entry_size(mode), 6, mode) {
    // The comparison captures only this number and reads the key behind the links with memcpy; it
    // refers to neither the fixture nor the array.
    const uint32_t links = array.LinkBytes();
    cmp = [links](const void* a, const void* b) {
      uint32_t ka;
      uint32_t kb;
      std::memcpy(&ka, static_cast<const uint8_t*>(a) + links, sizeof ka);
      std::memcpy(&kb, static_cast<const uint8_t*>(b) + links, sizeof kb);
      return ka < kb ? -1 : ka > kb ? 1 : 0;
    };
    uint32_t seed = 777 + count;
    array.Append(count);
    before = entries_of(array);
    uint32_t id = 0;
    // Braced initialisers are evaluated from left to right: id + 1 is read before ++id, so with
    // keys 0 the key equals the id.
    for (void* entry : before) item_of(array, entry) = rItem{keys == 0 ? id + 1 : lcg(seed) % keys, ++id};
  }
  // from and to are indexes, with to one past the end, so positions 3 to 8 are written as 2, 8. A
  // larger to is cut to the count.
  std::vector<void*> Expected(eForm form, size_t from = 0, size_t to = SIZE_MAX) const {
    std::vector<void*> all = before;
    to = std::min(to, all.size());
    std::vector<void*> range(all.begin() + from, all.begin() + to);
    ref_sort(form, range, cmp);
    std::copy(range.begin(), range.end(), all.begin() + from);
    return all;
  }
};

// Needs an array with next links, mode 1 or 3. The last entry must link to null.
void expect_links_follow_positions(const cArray& array) {
  std::vector<void*> order = entries_of(array);
  for (size_t i = 0; i < order.size(); ++i) {
    ASSERT_EQ(array.NextOf(order[i]), i + 1 < order.size() ? order[i + 1] : nullptr);
  }
}

// The form follows the whole array's count. Near each threshold the forms
// order equal keys differently, so the exact order tells which one ran.
TEST(ChunkedArraySort, FormAndOrderOfEqualEntriesFollowTheCount) {
  struct rCase {
    uint32_t count;
    eForm form;
    eForm neighbour;  // the form on the other side of the threshold
  };
  const rCase cases[] = {
      {9, eForm::insertion, eForm::shell}, {10, eForm::shell, eForm::insertion},
      {99, eForm::shell, eForm::quick},    {100, eForm::quick, eForm::shell},
      {5000, eForm::quick, eForm::heap},
  };
  for (const rCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " entries");
    // Only three different keys, so there are many ties for the forms to order differently.
    rSortFixture f(c.count, 3);
    const std::vector<void*> expected = f.Expected(c.form);
    // If both forms gave the same order, the comparison below could not show which of them ran.
    ASSERT_NE(expected, f.Expected(c.neighbour)) << "the fixture must tell the forms apart";
    ASSERT_TRUE(f.array.Sort(f.cmp));
    EXPECT_EQ(entries_of(f.array), expected);
    expect_links_follow_positions(f.array);
  }
}

TEST(ChunkedArraySort, RangeSortUsesTheFormOfTheWholeCount) {
  rSortFixture f(50, 2);
  // Six entries, but the array has 50: the shell form runs.
  ASSERT_TRUE(f.array.Sort(f.cmp, 3, 8));
  const std::vector<void*> expected = f.Expected(eForm::shell, 2, 8);
  ASSERT_NE(expected, f.Expected(eForm::insertion, 2, 8));
  EXPECT_EQ(entries_of(f.array), expected);
  expect_links_follow_positions(f.array);
}

TEST(ChunkedArraySort, SortInsertionIsStableWhateverTheCount) {
  rSortFixture f(300, 4);
  ASSERT_TRUE(f.array.SortInsertion(f.cmp));
  EXPECT_EQ(entries_of(f.array), f.Expected(eForm::insertion));
  // Ids were given in the original order, so rising ids among equal keys prove that the sort is
  // stable. Sort itself would take the quick form for 300 entries.
  for (uint32_t p = 2; p <= 300; ++p) {
    const rItem& a = item_of(f.array, f.array.Get(p - 1));
    const rItem& b = item_of(f.array, f.array.Get(p));
    ASSERT_TRUE(a.key < b.key || (a.key == b.key && a.id < b.id));
  }
}

TEST(ChunkedArraySort, HeapFormFromAMillionEntries) {
  rSortFixture f(1000001, 1000, 0);
  // The reference sorts copies of the payloads, which keeps it cache-friendly.
  std::vector<rItem> expected;
  for (void* entry : f.before) expected.push_back(item_of(f.array, entry));
  // The heap form's moves depend only on the results of the comparisons, so sorting copies gives
  // the same order of ids as sorting the entries.
  ref_heap(expected, [](const rItem& a, const rItem& b) {
    return a.key < b.key ? -1 : a.key > b.key ? 1 : 0;
  });
  ASSERT_TRUE(f.array.Sort(f.cmp));
  cArrayIterator it(&f.array);
  for (const rItem& want : expected) {
    // Next() on a new iterator is expected to give the first entry, without a call to First().
    void* entry = it.Next();
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(item_of(f.array, entry).id, want.id);
  }
}

// Sorted input splits off one entry per partition; the quick form must not
// recurse once per entry. A small thread stack makes a deep recursion fail.
TEST(ChunkedArraySort, QuickFormOnSortedInputKeepsTheStackShallow) {
  rSortFixture f(6000, 0);  // keys 1, 2, 3, ...
  const std::vector<void*> sorted = f.before;
  // A thread function takes a single pointer, so the fixture and the result travel together. The
  // job lives on this stack and is read only after the join.
  struct rJob {
    rSortFixture* fixture;
    bool ok;
  } job{&f, false};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 128 KiB over 6,000 nested calls would leave about 21 bytes for each, far less than a call
  // needs. Too deep a recursion therefore crashes the test program.
  pthread_attr_setstacksize(&attr, 128 * 1024);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    auto* j = static_cast<rJob*>(arg);
    j->ok = j->fixture->array.Sort(j->fixture->cmp);
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(job.ok);
  EXPECT_EQ(entries_of(f.array), sorted);
}

TEST(ChunkedArraySort, RangeEdges) {
  rSortFixture f(20, 5);
  int calls = 0;
  tCompare counting = [&](const void* a, const void* b) {
    ++calls;
    return f.cmp(a, b);
  };
  // A range of one entry succeeds without a comparison. A first above the count, or above the
  // last, is refused and leaves the order alone.
  EXPECT_TRUE(f.array.Sort(counting, 4, 4));
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(f.array.Sort(counting, 21, 0));
  EXPECT_FALSE(f.array.Sort(counting, 8, 5));
  EXPECT_EQ(entries_of(f.array), f.before);
  // A last above the count stops at the count.
  ASSERT_TRUE(f.array.Sort(f.cmp, 11, 500));
  EXPECT_EQ(entries_of(f.array), f.Expected(eForm::shell, 10));

  cArray empty(8, 6, 0);
  EXPECT_TRUE(empty.Sort(f.cmp));
}

TEST(ChunkedArraySort, CancelStopsEachFormAndKeepsTheOrder) {
  // 9, 50 and 500 entries run the insertion, shell and quick forms.
  for (uint32_t count : {9u, 50u, 500u}) {
    SCOPED_TRACE(testing::Message() << count << " entries");
    rSortFixture f(count, 10);
    // A cancel set before the sort is cleared when it starts.
    f.array.SetCancel(1);
    int calls = 0;
    tCompare cancelling = [&](const void* a, const void* b) {
      // Raises the cancel from inside the fifth comparison, while the sort is running.
      if (++calls == 5) f.array.SetCancel(1);
      return f.cmp(a, b);
    };
    EXPECT_FALSE(f.array.Sort(cancelling));
    // Reaching five calls shows that the earlier cancel did not stop the sort. Further comparisons
    // after the cancel are allowed, but positions and links must be as before.
    EXPECT_GE(calls, 5);
    EXPECT_EQ(entries_of(f.array), f.before);
    expect_links_follow_positions(f.array);
  }
}

// ---------------------------------------------------------------------------
// Clone

TEST(ChunkedArrayClone, CopiesPayloadsIntoANewBaseArray) {
  for (uint8_t mode = 0; mode <= 3; ++mode) {
    SCOPED_TRACE(testing::Message() << "mode " << int(mode));
    cRecordingArray source(item_entry_size(mode), 5, mode);
    cArrayModel model(source);
    model.Append(40);
    std::unique_ptr<cArray> copy(source.Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(source.LastError(), 0);
    // Without a destination the clone is a plain cArray even when the source is a derived class.
    // The caller owns it.
    EXPECT_EQ(typeid(*copy), typeid(cArray));
    EXPECT_EQ(copy->EntrySize(), source.EntrySize());
    EXPECT_EQ(copy->LinkMode(), mode);
    // The initial class is passed on, although 40 entries have already taken the source beyond
    // class 5.
    EXPECT_EQ(copy->InitialClass(), 5);
    ASSERT_EQ(copy->Count(), 40u);
    for (uint32_t p = 1; p <= 40; ++p) {
      EXPECT_NE(copy->Get(p), source.Get(p));
      EXPECT_EQ(item_of(*copy, copy->Get(p)).id, item_of(source, source.Get(p)).id);
    }
    if (mode == 1 || mode == 3) expect_links_follow_positions(*copy);
  }
}

TEST(ChunkedArrayClone, IntoADestinationClearsItFirst) {
  cRecordingArray source(item_entry_size(1), 6, 1);
  cArrayModel model(source);
  model.Append(3);
  cRecordingArray destination(item_entry_size(1), 6, 1);
  destination.Append(7);
  EXPECT_EQ(source.Clone(&destination), &destination);
  EXPECT_EQ(destination.mFinalized.size(), 1u);  // the old entries, one run
  ASSERT_EQ(destination.Count(), 3u);
  EXPECT_EQ(item_of(destination, destination.Last()).id, item_of(source, source.Last()).id);

  cRecordingArray empty(item_entry_size(1), 6, 1);
  // An empty source still clears the destination and counts as success.
  EXPECT_EQ(empty.Clone(&destination), &destination);
  EXPECT_EQ(destination.Count(), 0u);
}

TEST(ChunkedArrayClone, RefusesADestinationOfAnotherShapeOrItself) {
  cArray source(item_entry_size(1), 6, 1);
  source.Append(2);
  cArray other_size(item_entry_size(1) + 4, 6, 1);
  cArray other_mode(item_entry_size(1), 6, 2);
  // Same shape, but its finaliser would release texts the raw copy never made.
  cCharStringsList other_class;
  // Takes its entry size from the list, so that the size cannot be the reason for the refusal.
  cArray same_shape(other_class.EntrySize(), 6, 1);
  same_shape.Append(1);
  other_size.Append(1);
  EXPECT_EQ(same_shape.Clone(&other_class), nullptr);
  EXPECT_EQ(same_shape.LastError(), errPreCondition);
  for (cArray* destination : {&other_size, &other_mode, &source}) {
    EXPECT_EQ(source.Clone(destination), nullptr);
    EXPECT_EQ(source.LastError(), errPreCondition);
  }
  // The counts are unchanged: a refusal has to come before the destination is cleared.
  EXPECT_EQ(other_size.Count(), 1u);
  EXPECT_EQ(source.Count(), 2u);
}

// A copy that fails leaves the destination empty; copies already made are
// finalised, the entries never copied into are not.
class cFailingCopy : public cRecordingArray {
 public:
  // fail_at counts calls from 1. With 0 no copy fails, because mCalls is raised before it is
  // compared.
  cFailingCopy(uint8_t mode, int fail_at)
      : cRecordingArray(item_entry_size(mode), 6, mode), mFailAt(fail_at) {}
  // Clone is expected to call this on the source, which is why the tests give the source the
  // failing call and the destination 0.
  bool CopyEntries(const void* source, void* destination, uint32_t count) override {
    if (++mCalls == mFailAt) return false;
    return cArray::CopyEntries(source, destination, count);
  }

 private:
  int mFailAt;
  int mCalls = 0;
};

TEST(ChunkedArrayClone, FailedCopyFinalisesOnlyWhatWasCopied) {
  struct rCase {
    uint8_t mode;
    int fail_at;
    size_t finalized;
  };
  // Mode 0 copies entry by entry: the third call fails, so two of the five are finalised. In the
  // other rows the first call fails and nothing is.
  const rCase cases[] = {{0, 3, 2}, {2, 1, 0}, {1, 1, 0}, {3, 1, 0}};
  for (const rCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode));
    cFailingCopy source(c.mode, c.fail_at);
    source.Append(5);
    cFailingCopy destination(c.mode, 0);
    EXPECT_EQ(source.Clone(&destination), nullptr);
    EXPECT_EQ(source.LastError(), errArrayCloneCopy);
    EXPECT_EQ(destination.Count(), 0u);
    EXPECT_EQ(destination.mFinalized.size(), c.finalized);
    // The failed clone without a destination frees what it made (ASan).
    cFailingCopy again(c.mode, 1);
    again.Append(2);
    EXPECT_EQ(again.Clone(), nullptr);
  }
}

// ---------------------------------------------------------------------------
// Read and write

TEST(ChunkedArrayFlow, WriteGivesTheCountThenPayloadsWithoutLinks) {
  cArray array(cArray::kLinkSize + 4, 6, 1);
  for (uint32_t v : {0x11223344u, 0x55667788u, 0x99AABBCCu}) {
    void* entry = array.Append(1);
    std::memcpy(array.Payload(entry), &v, 4);
  }
  cStringFlow flow;
  ASSERT_TRUE(array.Write(&flow));
  EXPECT_EQ(array.LastError(), 0);
  ASSERT_EQ(flow.Bytes().size(), 4u + 3 * 4);
  // The count and the values are stored with the low byte first, so 0x11223344 becomes 44 33 22
  // 11. The length is given because the literal contains zero bytes.
  const std::string expected_head("\x03\x00\x00\x00\x44\x33\x22\x11", 8);
  EXPECT_EQ(flow.Bytes().substr(0, 8), expected_head);

  cArray back(cArray::kLinkSize + 4, 6, 1);
  // Writing left the position at the end of the bytes.
  flow.Seek(0);
  ASSERT_TRUE(back.Read(&flow));
  EXPECT_EQ(back.LastError(), 0);
  ASSERT_EQ(back.Count(), 3u);
  for (uint32_t p = 1; p <= 3; ++p) {
    EXPECT_EQ(std::memcmp(back.Payload(back.Get(p)), array.Payload(array.Get(p)), 4), 0);
  }
  expect_links_follow_positions(back);
}

TEST(ChunkedArrayFlow, RoundTripInEveryLinkMode) {
  for (uint8_t mode = 0; mode <= 3; ++mode) {
    SCOPED_TRACE(testing::Message() << "mode " << int(mode));
    cArray source(item_entry_size(mode), 5, mode);
    cArrayModel model(source);
    model.Append(258);  // a count whose second byte shows the byte order
    cStringFlow flow;
    ASSERT_TRUE(source.Write(&flow));
    EXPECT_EQ(flow.Bytes().substr(0, 4), std::string("\x02\x01\x00\x00", 4));
    EXPECT_EQ(flow.Bytes().size(), 4u + 258 * sizeof(rItem));
    cArray back(item_entry_size(mode), 5, mode);
    // Entries that Read has to replace: 258 are expected afterwards, not 265.
    back.Append(7);
    flow.Seek(0);
    ASSERT_TRUE(back.Read(&flow));
    ASSERT_EQ(back.Count(), 258u);
    for (uint32_t p = 1; p <= 258; ++p) {
      ASSERT_EQ(item_of(back, back.Get(p)).id, item_of(source, source.Get(p)).id);
    }
  }
}

TEST(ChunkedArrayFlow, ReadFinalisesOverwrittenAndSurplusEntries) {
  cArray source(item_entry_size(0), 6, 0);
  source.Append(3);
  cStringFlow flow;
  ASSERT_TRUE(source.Write(&flow));

  cRecordingArray target(item_entry_size(0), 6, 0);
  target.Append(5);
  const std::vector<void*> old = entries_of(target);
  for (void* entry : old) item_of(target, entry) = rItem{9, 9};
  flow.Seek(0);
  ASSERT_TRUE(target.Read(&flow));
  EXPECT_EQ(target.Count(), 3u);
  std::set<void*> finalized;
  for (const auto& call : target.mFinalized) finalized.insert(call.first);
  // The set shows that each old entry was finalised, the three overwritten and the two surplus
  // ones. The call count of 5 below shows that none was finalised twice.
  EXPECT_EQ(finalized, std::set<void*>(old.begin(), old.end()));
  EXPECT_EQ(target.mFinalized.size(), 5u);
}

TEST(ChunkedArrayFlow, ReadRefusesACountTheFlowCannotHold) {
  cRecordingArray target(item_entry_size(1), 6, 1);
  cArrayModel model(target);
  model.Append(2);
  // 1,000 entries announced, room for one payload.
  std::string bytes("\xE8\x03\x00\x00", 4);
  // E8 03 is 1,000 with the low byte first. That many items need 8,000 bytes and only 8 follow, so
  // Read must refuse before it finalises or changes an entry.
  bytes.append(sizeof(rItem), 'x');
  cStringFlow flow(bytes);
  EXPECT_FALSE(target.Read(&flow));
  EXPECT_EQ(target.LastError(), errArrayRead);
  EXPECT_TRUE(target.mFinalized.empty());
  model.Check();

  // A count of 4 billion is refused before anything is allocated.
  cStringFlow huge(std::string("\xFF\xFF\xFF\xFF", 4));
  EXPECT_FALSE(target.Read(&huge));
  model.Check();
}

TEST(ChunkedArrayFlow, ReadAndWriteFailures) {
  cArray array(item_entry_size(0), 6, 0);
  array.Append(2);
  EXPECT_FALSE(array.Read(nullptr));
  EXPECT_EQ(array.LastError(), errInvariant);
  EXPECT_FALSE(array.Write(nullptr));
  EXPECT_EQ(array.LastError(), errInvariant);

  cStringFlow refusing;
  refusing.mWritable = false;
  EXPECT_FALSE(array.Write(&refusing));
  EXPECT_EQ(array.LastError(), errArrayWrite);

  // Two bytes where the count needs four.
  cStringFlow short_count(std::string("\x01\x00", 2));
  EXPECT_FALSE(array.Read(&short_count));
  EXPECT_EQ(array.LastError(), errArrayRead);

  // Without a known size the shortfall shows when the payloads run out.
  cStringFlow unsized(std::string("\x02\x00\x00\x00", 4) + std::string(sizeof(rItem), 'a'));
  // The first payload can be read and the second cannot, so the failure comes in the middle of
  // reading.
  unsized.mKnownSize = false;
  EXPECT_FALSE(array.Read(&unsized));
  EXPECT_EQ(array.LastError(), errArrayRead);

  // A count of 0 is valid input and empties the array.
  cStringFlow empty_list(std::string("\x00\x00\x00\x00", 4));
  EXPECT_TRUE(array.Read(&empty_list));
  EXPECT_EQ(array.Count(), 0u);
}

TEST(ChunkedArrayFlow, ListsOfTextsNeverGoThroughAFlow) {
  cCharStringsList list;
  list.Add("alpha");
  list.Add("beta");
  cStringFlow out;
  // The raw bytes of a std::string include a pointer into this process, so they mean nothing in a
  // flow.
  EXPECT_FALSE(list.Write(&out));
  EXPECT_EQ(list.LastError(), errArrayWrite);

  // A plain array with room for a std::string in each entry writes a flow with one payload of that
  // size, all zero bytes. Taken over as they are, they would not be a constructed string.
  cArray raw(cArray::kLinkSize + sizeof(std::string), 6, 1);
  raw.Append(1);
  cStringFlow flow;
  ASSERT_TRUE(raw.Write(&flow));
  flow.Seek(0);
  EXPECT_FALSE(list.Read(&flow));
  EXPECT_EQ(list.LastError(), errArrayRead);
  // The refused read must leave both texts in place.
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(*list.Text(1), "alpha");
  EXPECT_EQ(*list.Text(2), "beta");
}

}  // namespace
