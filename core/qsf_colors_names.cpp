// The built-in list of named colours: loading and checking the table, and the
// searches by name and the enumerations by name and by colour.
//
// The inflated table is one block: the signature "CNL1.0", its own size, a
// check register over bytes 18 to the end, the family count and the offsets
// of the family headers. A family header holds the name count and the offsets
// of the first name record, of the by-name index and of the by-colour index,
// then the family name. Indexes are arrays of record offsets; a record is a
// link word, the colour 0x00RRGGBB, a name word and the name (integers 32-bit
// little-endian, texts zero-terminated). Offsets stay offsets in memory: the
// families carry the addresses that searches need.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "core/qsf_base_array.h"
#include "core/qsf_base_checks.h"
#include "core/qsf_base_error.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_base_object.h"
#include "core/qsf_base_text.h"
#include "core/qsf_colors.h"
#include "core/qsf_zlib.h"

int32_t id_cColorNamesList = 0;
cColorNamesList* gQSFColors = nullptr;

namespace {

constexpr uint32_t kStreamHeaderSize = 8;
constexpr uint32_t kTableHeaderSize = 18;
constexpr uint32_t kFamilyHeaderSize = 16;
constexpr uint32_t kRecordHeaderSize = 12;
constexpr uint32_t kMaxNameLength = 99;
// A table, compressed or inflated, is refused above this size before anything
// is allocated for it: the built-in one is about 21 KB.
constexpr int32_t kMaxTableSize = 1 << 20;

uint32_t read32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The register the table's checks use: started at 0xFFFFFFFF, not inverted.
uint32_t check_register(const uint8_t* data, int64_t size) {
  return crc32_update(0xFFFFFFFFu, data, static_cast<int32_t>(size));
}

const char* record_name(const uint8_t* record) {
  return reinterpret_cast<const char*>(record + kRecordHeaderSize);
}
uint32_t record_color(const uint8_t* record) {
  return read32(record + 4);
}

struct rBlockFree {
  void operator()(uint8_t* p) const { mem_free(p); }
};
using tBlock = std::unique_ptr<uint8_t, rBlockFree>;

// Checks that the table's structure stays inside the block before anything
// follows its offsets: the table may come from any flow.
class cTableCheck {
 public:
  cTableCheck(const uint8_t* table, uint32_t size) : mTable(table), mSize(size), mRecordStart(size, false) {}

  // A non-empty text of at most max_length characters and its terminator at
  // offset, inside the block.
  void Text(uint64_t offset, uint32_t max_length, std::string_view tag) const {
    if (offset >= mSize) raise_error(errInvariant, tag);
    const void* end = std::memchr(mTable + offset, 0, std::min<uint64_t>(mSize - offset, max_length + 1));
    if (end == nullptr || end == mTable + offset) raise_error(errInvariant, tag);
  }
  void Span(uint64_t offset, uint64_t bytes, std::string_view tag) const {
    if (offset > mSize || bytes > mSize - offset) raise_error(errInvariant, tag);
  }
  // Walks the count records that follow each other from first.
  void Records(uint32_t first, uint32_t count) {
    uint64_t at = first;
    for (uint32_t i = 0; i < count; ++i) {
      Span(at, kRecordHeaderSize, "{record}");
      Text(at + kRecordHeaderSize, kMaxNameLength, "{record.name}");
      mRecordStart[at] = true;
      at += kRecordHeaderSize + std::strlen(record_name(mTable + at)) + 1;
    }
  }
  // An index of count record offsets, each the start of a record, in order.
  void Index(uint32_t offset, uint32_t count, bool by_color) const {
    Span(offset, uint64_t{count} * 4, "{index}");
    const uint8_t* previous = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t record = read32(mTable + offset + 4 * i);
      if (record >= mSize || !mRecordStart[record]) raise_error(errInvariant, "{index.record}");
      const uint8_t* current = mTable + record;
      if (previous != nullptr && !InOrder(previous, current, by_color))
        raise_error(errInvariant, "{index.order}");
      previous = current;
    }
  }

 private:
  static bool InOrder(const uint8_t* a, const uint8_t* b, bool by_color) {
    if (by_color) return record_color(a) <= record_color(b);
    return mem_compare(record_name(a), record_name(b), cnCaseInsensitive) <= 0;
  }

  const uint8_t* mTable;
  uint32_t mSize;
  std::vector<bool> mRecordStart;
};

}  // namespace

cColorNamesList::cColorNamesList() = default;

cColorNamesList::~cColorNamesList() {
  Close();
}

void cColorNamesList::Close() {
  mem_free(mTable);
  mSize = 0;
  delete mFamilies;
  mFamilies = nullptr;
}

bool cColorNamesList::Open(cFlow* flow) {
  return guard(this, false, [&] {
    if (IsOpened()) raise_error(errInvariant, "{IsOpened}");
    if (flow == nullptr) raise_contract_error(errPreCondition, "{sf = NIL}");
    try {
      Load(flow);
      Index();
    } catch (...) {
      Close();
      throw;
    }
    return true;
  });
}

// Reads the stored form from the flow and inflates and checks the table.
void cColorNamesList::Load(cFlow* flow) {
  uint8_t header[kStreamHeaderSize];
  if (!flow->Read(header, kStreamHeaderSize)) raise_error(errQSFCall, "{sf.Read}");
  const uint32_t packed_size = read32(header);
  if (packed_size == 0 || packed_size > kMaxTableSize) raise_error(errInvariant, "{zhdr.size}");
  const int64_t flow_size = flow->Size();
  if (flow_size >= 0 && packed_size > flow_size - flow->Curr()) raise_error(errQSFCall, "{sf.Read}");
  uint8_t* raw = nullptr;
  if (!mem_alloc(raw, packed_size)) raise_error(errNEnoughMem, "{mem_alloc}");
  tBlock packed(raw);
  if (!flow->Read(packed.get(), static_cast<int32_t>(packed_size))) raise_error(errQSFCall, "{sf.Read}");
  if (check_register(packed.get(), packed_size) != read32(header + 4)) {
    raise_error(errInvariant, "{ccrc<>zhdr.check_crc}");
  }
  void* table = nullptr;
  int32_t size = 0;
  if (!zlib_decompress(packed.get(), static_cast<int32_t>(packed_size), table, size, kMaxTableSize)) {
    raise_error(errQSFCall, "{zlib_decompress}");
  }
  mTable = static_cast<uint8_t*>(table);
  mSize = size;
  const uint32_t stored_size = mSize >= 10 ? read32(mTable + 6) : 0;
  if (stored_size != static_cast<uint32_t>(mSize) || mSize < static_cast<int32_t>(kTableHeaderSize)) {
    raise_error(errInvariant, "{mHeader.check_sz<>mAloc(" + std::to_string(stored_size) + "<>" +
                                  std::to_string(mSize) + ")}");
  }
  if (std::memcmp(mTable, cnCNL_UID.data(), cnCNL_UID.size()) != 0) {
    raise_error(errInvariant, "{mHeader.list_uid<>cnCNL_UID}");
  }
  if (check_register(mTable + kTableHeaderSize, mSize - kTableHeaderSize) != read32(mTable + 10)) {
    raise_error(errInvariant, "{ccrc<>mHeader.chck_crc}");
  }
}

// Checks the families and their records and fills the family list.
void cColorNamesList::Index() {
  const uint32_t size = static_cast<uint32_t>(mSize);
  cTableCheck check(mTable, size);
  const uint32_t families = read32(mTable + 14);
  check.Span(kTableHeaderSize, uint64_t{families} * 4, "{family_count}");
  mFamilies = new cArray(sizeof(rColorFamily));
  for (uint32_t i = 0; i < families; ++i) {
    const uint32_t at = read32(mTable + kTableHeaderSize + 4 * i);
    check.Span(at, kFamilyHeaderSize, "{family}");
    check.Text(uint64_t{at} + kFamilyHeaderSize, kMaxNameLength, "{family.name}");
    const uint8_t* header = mTable + at;
    const uint32_t count = read32(header);
    const uint32_t first = read32(header + 4), by_name = read32(header + 8), by_color = read32(header + 12);
    check.Records(first, count);
    check.Index(by_name, count, false);
    check.Index(by_color, count, true);
    void* entry = mFamilies->Append();
    if (entry == nullptr) raise_error(errNEnoughMem, "{mem_alloc}");
    *static_cast<rColorFamily*>(mFamilies->Payload(entry)) =
        rColorFamily{header,
                     reinterpret_cast<const char*>(header + kFamilyHeaderSize),
                     mTable + first,
                     mTable + by_name,
                     mTable + by_color,
                     count,
                     i + 1};
  }
}

uint32_t cColorNamesList::FamilyCount() const {
  return mFamilies != nullptr ? mFamilies->Count() : 0;
}

const rColorFamily* cColorNamesList::Family(uint32_t position) const {
  if (mFamilies == nullptr) return nullptr;
  return static_cast<const rColorFamily*>(mFamilies->Payload(mFamilies->Get(position)));
}

const rColorFamily* cColorNamesList::FamilyAfter(const rColorFamily* family) const {
  return Family(family->position + 1);
}

const uint8_t* cColorNamesList::IndexEntry(const rColorFamily* family, uint32_t position,
                                           bool by_color) const {
  const uint8_t* index = by_color ? family->by_color : family->by_name;
  return mTable + read32(index + 4 * (position - 1));
}

bool cColorNamesList::Find(rColorFind* record, std::string_view name, std::string_view family) {
  return guard(this, false, [&] {
    if (!IsOpened()) raise_error(errInvariant, "{NotOpened}");
    if (record == nullptr) raise_contract_error(errPreCondition, "{cf=NIL}");
    Prepare(*record, name, family);
    return Next(*record);
  });
}

bool cColorNamesList::FindNext(rColorFind* record) {
  return guard(this, false, [&] {
    if (record == nullptr) raise_contract_error(errPreCondition, "{cf=NIL}");
    return Next(*record);
  });
}

void cColorNamesList::Prepare(rColorFind& record, std::string_view name, std::string_view family) {
  record = rColorFind{};
  record.list = this;
  if (name.empty()) raise_contract_error(errPreCondition, "{name=\"\"}");
  const std::string key = str_trim_upper(name);
  if (key == str_trim_upper("enum_by_name")) {
    record.flags = cnColorEnumByName;
  } else if (key == str_trim_upper("enum_by_color")) {
    record.flags = cnColorEnumByColor;
  } else {
    record.flags = cnColorFindByName;
    if (name.size() > kMaxNameLength) raise_contract_error(errPreCondition, "{ColorNameTooLong}");
    std::memcpy(record.name, name.data(), name.size());
  }
  if (family.empty()) {
    record.flags |= cnColorFindAllFamilies;
    record.family = Family(1);
    return;
  }
  const std::string family_key = str_trim_upper(family);
  for (uint32_t i = 1; i <= FamilyCount(); ++i) {
    if (str_trim_upper(Family(i)->name) == family_key) {
      record.family = Family(i);
      return;
    }
  }
  raise_error(errInvariant, "{FamilyNotFound}");
}

bool cColorNamesList::Next(rColorFind& record) {
  if (record.list != this) raise_contract_error(errPreCondition, "{NotInitialized}");
  if ((record.flags & (cnColorFindByName | cnColorEnumByName | cnColorEnumByColor)) == 0) {
    raise_contract_error(errPreCondition, "{NotInitialized}");
  }
  if (record.family == nullptr) return false;  // an earlier call ran past the last family
  return (record.flags & cnColorFindByName) != 0 ? NextByName(record) : NextInEnumeration(record);
}

namespace {

// The 1-based position of the first record named name (without case) in the
// family's by-name index, or 0.
uint32_t search_family(const rColorFamily& family, std::string_view name, const uint8_t* table) {
  auto entry_name = [&](int64_t i) { return record_name(table + read32(family.by_name + 4 * i)); };
  int64_t low = 0, high = static_cast<int64_t>(family.count) - 1;
  while (low <= high) {
    const int64_t probe = low + (high - low) / 2;
    const int32_t order = mem_compare(name, entry_name(probe), cnCaseInsensitive);
    if (order < 0) {
      high = probe - 1;
    } else if (order > 0) {
      low = probe + 1;
    } else {
      int64_t found = probe;
      while (found > 0 && mem_equal(name, entry_name(found - 1), cnCaseInsensitive)) --found;
      return static_cast<uint32_t>(found + 1);
    }
  }
  return 0;
}

}  // namespace

bool cColorNamesList::NextByName(rColorFind& record) {
  const std::string_view name(record.name, strnlen(record.name, sizeof(record.name)));
  const bool all = (record.flags & cnColorFindAllFamilies) != 0;
  const rColorFamily* family = record.family;
  if (record.started != 0) {
    const uint32_t next = static_cast<uint32_t>(record.position) + 1;
    if (next <= family->count &&
        mem_equal(name, record_name(IndexEntry(family, next, false)), cnCaseInsensitive)) {
      return Match(record, family, next);
    }
    family = all ? FamilyAfter(family) : nullptr;
  }
  record.started = 1;
  for (; family != nullptr; family = all ? FamilyAfter(family) : nullptr) {
    const uint32_t position = search_family(*family, name, mTable);
    if (position != 0) return Match(record, family, position);
  }
  return Match(record, nullptr, 0);
}

bool cColorNamesList::NextInEnumeration(rColorFind& record) {
  const bool all = (record.flags & cnColorFindAllFamilies) != 0;
  const rColorFamily* family = record.family;
  uint32_t position = record.started != 0 ? static_cast<uint32_t>(record.position) + 1 : 1;
  record.started = 1;
  while (family != nullptr && position > family->count) {
    family = all ? FamilyAfter(family) : nullptr;
    position = 1;
  }
  return Match(record, family, position);
}

// Stores the match at position of family, or the end of the search when family
// is nullptr; true for a match.
bool cColorNamesList::Match(rColorFind& record, const rColorFamily* family, uint32_t position) {
  record.family = family;
  record.position = static_cast<int32_t>(position);
  if (family == nullptr) {
    record.record = nullptr;
    record.family_name = nullptr;
    return false;
  }
  record.record = IndexEntry(family, position, (record.flags & cnColorEnumByColor) != 0);
  record.color = 0xFF000000u | record_color(record.record);
  record.result_name = record_name(record.record);
  record.family_name = family->name;
  return true;
}

// ===========================================================================
// The global list
// ===========================================================================

namespace {

// Images are also decoded on the web-image loader threads, and the SVG reader
// looks its colour keywords up there: the first load and each lookup through
// color_find_by_name run under this lock.
std::mutex gColorNamesLock;

void load_built_in_list() {
  if (gQSFColors != nullptr) return;
  std::unique_ptr<cMemoryFlow> flow = cMemoryFlow::CreateFrom(cnColorNamesTable, cnColorNamesTableSize);
  if (flow == nullptr || (!flow->IsOpened() && !flow->Open())) return;
  auto list = std::unique_ptr<cColorNamesList>(new (std::nothrow) cColorNamesList());
  if (list == nullptr || !list->Open(flow.get())) return;
  gQSFColors = list.release();
}

}  // namespace

void color_names_load() {
  std::lock_guard<std::mutex> lock(gColorNamesLock);
  load_built_in_list();
}

void color_names_free() {
  std::lock_guard<std::mutex> lock(gColorNamesLock);
  delete gQSFColors;
  gQSFColors = nullptr;
}

bool color_find_by_name(rColorFind* record, std::string_view name, std::string_view family) {
  std::lock_guard<std::mutex> lock(gColorNamesLock);
  load_built_in_list();
  return gQSFColors != nullptr && gQSFColors->Find(record, name, family);
}

bool color_find_by_name(uint32_t& color, std::string_view name, std::string_view family) {
  rColorFind record;
  if (!color_find_by_name(&record, name, family)) return false;
  color = record.color;
  return true;
}
