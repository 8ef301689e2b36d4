// The registries of encodings by signature and by UID, the factory routines
// that make an encoding for a flow, and the unit's start and stop.
#include <new>

#include "core/qsf_base_text.h"
#include "core/qsf_base_units.h"
#include "core/qsf_encoding.h"

namespace {

// Every search in the signature registry goes through this one ordering. Add sorts by it and the
// binary searches in Find and FindPrefix rely on it, so they must not come to use different
// comparisons.
int32_t compare_bytes(std::string_view a, std::string_view b) {
  return mem_compare(a, b);
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && mem_equal(text.substr(0, prefix.size()), prefix);
}

// Being noreturn, it lets callers use a pointer straight after the null check that raises, with no
// else branch.
[[noreturn]] void raise_encoding(int32_t code, std::string_view tag) {
  raise_unit_error(code, encoding_error_text, tag);
}

}  // namespace

// ---------------------------------------------------------------------------
// cEncodingEntry
// ---------------------------------------------------------------------------

cEncodingEntry::cEncodingEntry() : cArray(sizeof(rEncodingEntry), 7, 0) {}

cEncodingEntry::~cEncodingEntry() {
  // The base destructor clears the entries, but by then this class's finaliser
  // is no longer the one called.
  Clear();
}

// Add builds each entry by placement new in the array's storage, so its destructor has to be run
// by hand here. The storage itself stays with the array.
void cEncodingEntry::FinalizeEntries(void* first, uint32_t count) {
  // Link mode 0: the array calls this once per entry.
  if (first != nullptr && count > 0) static_cast<rEncodingEntry*>(first)->~rEncodingEntry();
}

// Binary search over 1-based positions for the first entry that does not sort before the target;
// compare gets an entry's text and returns a negative number while that entry is too small. The
// result is Count() + 1 when all entries are smaller, so callers check it before reading. With
// "A", "C", "E" and target "D": middle 2 is smaller, low becomes 3; middle 3 is not, high becomes
// 3; the result is 3.
template <class Compare>
uint32_t cEncodingEntry::LowerBound(Compare&& compare) const {
  uint32_t low = 1;
  uint32_t high = Count() + 1;
  while (low < high) {
    uint32_t middle = low + (high - low) / 2;
    if (compare(Entry(middle)->Text()) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// Keeps the entries sorted and unique by text. When a signature function is given, its result
// replaces the signature argument for both the duplicate check and the placing. An empty text, a
// null factory, a duplicate or a failed insert returns null, and a duplicate leaves the earlier
// entry as it was.
rEncodingEntry* cEncodingEntry::Add(std::string_view signature, tSignatureFunc signature_func,
                                    tEncodingFactory factory) {
  std::string text = signature_func != nullptr ? signature_func() : std::string(signature);
  if (text.empty() || factory == nullptr || Find(text) != nullptr) return nullptr;
  uint32_t position = LowerBound([&](const std::string& entry) { return compare_bytes(entry, text); });
  void* raw = Insert(position, 1);
  if (raw == nullptr) return nullptr;
  // The inserted slot is raw storage, so the entry must be constructed before its string member
  // can be assigned.
  auto* entry = new (raw) rEncodingEntry;
  // The text is moved out only now, after the search for the position has finished with it.
  entry->signature = signature_func != nullptr ? std::string() : std::move(text);
  entry->signature_func = signature_func;
  entry->factory = factory;
  return entry;
}

const rEncodingEntry* cEncodingEntry::Find(std::string_view signature) const {
  uint32_t position = LowerBound([&](const std::string& entry) { return compare_bytes(entry, signature); });
  const rEncodingEntry* entry = position <= Count() ? Entry(position) : nullptr;
  // The lower bound is merely the nearest candidate: searching "AA" where only "AB" is registered
  // lands on "AB", so equality still has to be tested.
  return entry != nullptr && mem_equal(entry->Text(), signature) ? entry : nullptr;
}

const rEncodingEntry* cEncodingEntry::FindPrefix(std::string_view bytes) const {
  // Signatures that begin with the bytes sort right after the place the bytes
  // would take; a signature that is itself a prefix of the bytes was found
  // whole on an earlier, shorter probe.
  uint32_t position = LowerBound([&](const std::string& entry) { return compare_bytes(entry, bytes); });
  const rEncodingEntry* entry = position <= Count() ? Entry(position) : nullptr;
  return entry != nullptr && starts_with(entry->Text(), bytes) ? entry : nullptr;
}

// ---------------------------------------------------------------------------
// cHandleEntry
// ---------------------------------------------------------------------------

cHandleEntry::cHandleEntry() : cArray(sizeof(rHandleEntry), 6, 0) {}

// Walks to the first UID that is not smaller, which keeps the list ascending as the binary search
// in Find requires. A UID already present is refused with null, not replaced.
rHandleEntry* cHandleEntry::Add(int32_t uid, tEncodingFactory factory) {
  if (factory == nullptr || Find(uid) != nullptr) return nullptr;
  uint32_t position = 1;
  while (position <= Count() && static_cast<rHandleEntry*>(Get(position))->uid < uid) ++position;
  auto* entry = static_cast<rHandleEntry*>(Insert(position, 1));
  if (entry == nullptr) return nullptr;
  entry->uid = uid;
  entry->factory = factory;
  return entry;
}

const rHandleEntry* cHandleEntry::Find(int32_t uid) const {
  uint32_t low = 1;
  uint32_t high = Count() + 1;
  while (low < high) {
    uint32_t middle = low + (high - low) / 2;
    if (static_cast<rHandleEntry*>(Get(middle))->uid < uid) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  auto* entry = low <= Count() ? static_cast<rHandleEntry*>(Get(low)) : nullptr;
  return entry != nullptr && entry->uid == uid ? entry : nullptr;
}

// ---------------------------------------------------------------------------
// Registries and factories
// ---------------------------------------------------------------------------

void encoding_registries_create() {
  // A registry that already exists is kept with its entries. If the allocation fails the pointer
  // stays null, a state the lookups below test for.
  if (gEncodingsBySignature == nullptr) gEncodingsBySignature = new (std::nothrow) cEncodingEntry;
  if (gEncodingsByUID == nullptr) gEncodingsByUID = new (std::nothrow) cHandleEntry;
}

void encoding_registries_free() {
  delete gEncodingsBySignature;
  // Clearing the pointer makes later lookups see a missing registry and lets
  // encoding_registries_create build a new one.
  gEncodingsBySignature = nullptr;
  delete gEncodingsByUID;
  gEncodingsByUID = nullptr;
}

void encodings_start() {
  class_id_new(id_cEncoding);
  encoding_registries_create();
}

void encodings_stop() {
  encoding_registries_free();
}

namespace {
// The encodings start first among the registered units: later units read texts.
[[maybe_unused]] const bool gEncodingsUnit = unit_register(50, encodings_start, encodings_stop);
}  // namespace

// The UID that encoding_for_content looks up when no signature matches. A factory registered under
// it takes the place of the plain cEncoding used otherwise.
int32_t encoding_default_uid() {
  return 0;
}

// Returns null for an unknown UID, where encoding_for_signature raises for an unknown signature.
std::unique_ptr<cEncoding> encoding_by_uid(int32_t uid) {
  if (gEncodingsBySignature == nullptr || gEncodingsByUID == nullptr) return nullptr;
  const rHandleEntry* entry = gEncodingsByUID->Find(uid);
  return entry != nullptr ? entry->factory() : nullptr;
}

namespace {

// Reads bytes of the flow while they begin a registered signature; the factory
// of the first signature read whole, and in consumed the bytes it took.
tEncodingFactory encoding_sniff(cFlow* flow, uint8_t first, int64_t& consumed) {
  consumed = 0;
  if (gEncodingsBySignature == nullptr) return nullptr;
  std::string bytes(1, static_cast<char>(first));
  for (;;) {
    const rEncodingEntry* entry = gEncodingsBySignature->FindPrefix(bytes);
    if (entry == nullptr) return nullptr;
    if (entry->Text().size() == bytes.size()) {
      consumed = static_cast<int64_t>(bytes.size());
      return entry->factory;
    }
    uint8_t next = 0;
    // Content that ends inside a signature, such as "A" when only "AB" is registered, counts as no
    // match; consumed is still 0.
    if (!flow->Read(&next, 1)) return nullptr;
    bytes.push_back(static_cast<char>(next));
  }
}

std::unique_ptr<cEncoding> encoding_for_signature(std::string_view signature) {
  if (gEncodingsBySignature == nullptr)
    raise_encoding(errEncoding_SystemFailure, "{gEncodingsBySignature=NIL}");
  const rEncodingEntry* entry = gEncodingsBySignature->Find(signature);
  if (entry == nullptr) raise_encoding(errEncoding_NotFound, "{cEncodingEntry.Find}");
  return entry->factory();
}

std::unique_ptr<cEncoding> encoding_for_content(cFlow* flow, int64_t& start) {
  // The seek comes last, so it is tried only on an open, readable flow, and it puts the first read
  // at the beginning.
  if (flow == nullptr || !flow->IsOpened() || !flow->IsReadable() || !flow->Seek(0))
    raise_encoding(errEncoding_WrongInputParameters, "{flow}");
  if (flow->Size() == 0) raise_encoding(errEncoding_NoDataAtThatPosition, "{flow.Size=0}");
  uint8_t first = 0;
  if (!flow->Read(&first, 1)) raise_encoding(errEncoding_DataReadFailure, "{flow.Read}");
  // Without a match start stays 0, so the bytes read while probing still count as content.
  if (tEncodingFactory factory = encoding_sniff(flow, first, start)) return factory();
  if (gEncodingsByUID == nullptr) raise_encoding(errEncoding_SystemFailure, "{gEncodingsByUID=NIL}");
  const rHandleEntry* entry = gEncodingsByUID->Find(encoding_default_uid());
  return entry != nullptr ? entry->factory() : std::make_unique<cEncoding>();
}

}  // namespace

// Turns every exception raised inside into a null result plus a code, if the caller passed a place
// for one. A given signature decides the encoding without looking at the content, and start then
// stays 0.
std::unique_ptr<cEncoding> encoding_attach(cFlow* flow, int32_t width, std::string_view signature,
                                           int32_t* code) {
  if (code != nullptr) *code = 0;
  try {
    int64_t start = 0;
    std::unique_ptr<cEncoding> encoding =
        signature.empty() ? encoding_for_content(flow, start) : encoding_for_signature(signature);
    if (encoding == nullptr) raise_encoding(errEncoding_CantCreate, "{encoding=NIL}");
    int32_t attached = encoding->AttachFlow(flow, width, start);
    // A negative result from AttachFlow is itself the error code and reaches the caller unchanged.
    if (attached < 0) raise_encoding(attached, "{cEncoding.AttachFlow}");
    return encoding;
  } catch (const exError& error) {
    if (code != nullptr) *code = error.Code();
  } catch (...) {
    if (code != nullptr) *code = errEncoding_SystemFailure;
  }
  return nullptr;
}

// All or nothing: one value outside 0..255 empties the whole text. The values 72 and 105 give
// "Hi", but 72 followed by 8364 gives an empty string, which looks the same to the caller as an
// encoding without content.
void encoding_to_charstring(cEncoding* encoding, std::string& text) {
  text.clear();
  if (encoding == nullptr || !encoding->IsAssociated()) return;
  int32_t length = encoding->Length();
  if (length <= 0) return;
  text.resize(static_cast<size_t>(length));
  for (int32_t i = 0; i < length; ++i) {
    int32_t value = i == 0 ? encoding->First() : encoding->Next();
    if (value < 0 || value > 255) {
      text.clear();
      return;
    }
    text[static_cast<size_t>(i)] = static_cast<char>(value);
  }
}
