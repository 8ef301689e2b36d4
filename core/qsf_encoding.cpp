// cEncoding: association with a text source, positional reading, changes of
// owned storage with widening of the unit width, export and the feeding
// session.
#include <algorithm>
#include <cstring>
#include <limits>
#include <typeinfo>
#include <utility>

#include "core/qsf_base_fullstring.h"
#include "core/qsf_base_strings.h"
#include "core/qsf_encoding.h"

namespace {

// Storage of an encoding stays addressable by 32-bit byte counts (Export
// reports them in 32 bits).
constexpr int64_t kMaxStorageBytes = std::numeric_limits<int32_t>::max();
// Passed as the last argument of each resize of a full string, and used by AdoptReader as the
// first allocation when no count is expected.
constexpr int32_t kGrowStep = 30;

bool valid_width(int32_t width) {
  return width == 1 || width == 2 || width == 4;
}

// The product is taken in 64 bits, so a count beyond the limit is caught instead of wrapping. At
// width 4, 536870911 units (2147483644 bytes) fit and one unit more does not.
bool fits_storage(int64_t units, int32_t width) {
  return units >= 0 && units * width <= kMaxStorageBytes;
}

// The largest text point one unit of this width can hold. Four-byte units stop at the signed
// maximum because negative values are error codes throughout the class.
int32_t max_for_width(int32_t width) {
  return width == 1 ? 0xFF : width == 2 ? 0xFFFF : std::numeric_limits<int32_t>::max();
}

[[noreturn]] void raise_encoding(int32_t code, std::string_view tag) {
  raise_unit_error(code, encoding_error_text, tag);
}

// Reading operations answer -5 for any exception.
template <class F>
int32_t read_guard(F&& body) {
  try {
    return body();
  } catch (...) {
    return errEncoding_DataReadFailure;
  }
}

// An exError that carries an encoding code ends the operation with it; any
// other failure with the given code (a common code such as 287 is positive
// and would pass for a count or a text point).
template <class F>
int32_t encoding_try(int32_t failure, F&& body) {
  try {
    return body();
  } catch (const exError& error) {
    return error.Code() < 0 ? error.Code() : failure;
  } catch (...) {
    return failure;
  }
}

// A full string that is freed unless it is handed on.
struct FullStringHolder {
  int32_t* text = nullptr;
  FullStringHolder() = default;
  // A copied holder would free the same text a second time.
  FullStringHolder(const FullStringHolder&) = delete;
  FullStringHolder& operator=(const FullStringHolder&) = delete;
  ~FullStringHolder() {
    if (text != nullptr) fullstring_free(text);
  }
  // Gives up ownership: the caller has to store or free the text, and the destructor then finds
  // nullptr and does nothing.
  int32_t* Release() { return std::exchange(text, nullptr); }
};

int32_t* full_of(const rDataSource& ds) {
  return static_cast<int32_t*>(ds.source);
}

// The pointer goes back into ds.source whether or not the call succeeded, so the data source
// follows any change the resize made to it.
bool set_full_length(rDataSource& ds, int64_t length) {
  int32_t* text = full_of(ds);
  bool ok = fullstring_setlength(text, static_cast<int32_t>(length), kGrowStep);
  ds.source = text;
  return ok;
}

// Clearing the pointer makes a second call harmless; a source that is already nullptr is accepted.
void free_full(rDataSource& ds) {
  int32_t* text = full_of(ds);
  if (text != nullptr) fullstring_free(text);
  ds.source = nullptr;
}

// The tests run from left to right, so the flow's methods are reached only with a flow that is not
// nullptr.
bool flow_usable(cFlow* flow, int32_t width) {
  return flow != nullptr && valid_width(width) && flow->IsOpened() && flow->IsReadable();
}

// Units of a view from start to length, in 32 bits; -1 when it does not fit.
int32_t view_count(int64_t length, int64_t start) {
  // A start equal to the length gives an empty view: length 10 with start 3 yields 7, start 10
  // yields 0, start 11 yields -1. A negative length is refused too, because any start from 0 up is
  // greater than it.
  if (start < 0 || start > length || length - start > std::numeric_limits<int32_t>::max()) return -1;
  return static_cast<int32_t>(length - start);
}

constexpr const char* kDescription =
    "<group> Universal <region> World <full> Universal Multiple-Octet Coded Character Set <standard> ISO/IEC "
    "10646";

}  // namespace

// The two string members free themselves; an owned full string is a raw block that Detach has to
// release.
cEncoding::~cEncoding() {
  Detach();
}

// ---------------------------------------------------------------------------
// Attaching
// ---------------------------------------------------------------------------

template <class Fill>
int32_t cEncoding::AttachWith(uint8_t kind, int32_t width, Fill&& fill) {
  // Asking PrepareSource before Detach means that a refused kind leaves the present association in
  // place. Detach then resets all fields, so fill starts from the defaults and sets just the
  // source and its limits. The common fields follow, with read-only access and no ownership: the
  // source stays the caller's and must outlive the association.
  if (!PrepareSource(cnPrepareAttach, kind, 0, width)) return errEncoding_SourceDataCompatibility;
  if (!Detach()) return errEncoding_CantReAssociate;
  rDataSource& ds = mDataSource;
  fill(ds);
  ds.enunit = static_cast<uint8_t>(width);
  ds.kind = kind;
  ds.access = amReadOnly;
  ds.owned = false;
  ds.position = 0;
  return Length();
}

// Serves the kinds whose start and length are counted in units; flows and buffers count theirs in
// bytes and have their own methods. The const is cast away to fit the untyped source field, and
// AttachWith marks the association read-only.
int32_t cEncoding::AttachText(uint8_t kind, int32_t width, const void* source, int64_t length,
                              int32_t start) {
  int32_t count = view_count(length, start);
  if (count < 0) return errEncoding_WrongInputParameters;
  return AttachWith(kind, width, [&](rDataSource& ds) {
    ds.source = const_cast<void*>(source);
    ds.start = start;
    ds.end = length;
    ds.count = count;
  });
}

// Keeps the address of the string object, not of its characters, so the variable may reallocate
// while it is attached. The count is fixed here; ReadUnit compares with the current size at each
// read.
int32_t cEncoding::AttachCharString(const std::string* text, int32_t start) {
  if (text == nullptr) return errEncoding_WrongInputParameters;
  return AttachText(skCharString, 1, text, static_cast<int64_t>(text->size()), start);
}

int32_t cEncoding::AttachWideString(const std::u16string* text, int32_t start) {
  if (text == nullptr) return errEncoding_WrongInputParameters;
  return AttachText(skWideString, EU_WIDE, text, static_cast<int64_t>(text->size()), start);
}

int32_t cEncoding::AttachFullString(const int32_t* text, int32_t start) {
  if (text == nullptr) return errEncoding_WrongInputParameters;
  return AttachText(skFullString, EU_FULL, text, fullstring_length(text), start);
}

// The length is measured once, here. ReadUnit does not look for the terminator again, so the text
// must keep at least this many units while it is attached.
int32_t cEncoding::AttachPChar(const char* text, int32_t start) {
  if (text == nullptr) return errEncoding_WrongInputParameters;
  return AttachText(skPChar, 1, text, pchar_length(text), start);
}

int32_t cEncoding::AttachPWideChar(const char16_t* text, int32_t start) {
  if (text == nullptr) return errEncoding_WrongInputParameters;
  return AttachText(skPWideChar, EU_WIDE, text, wchar_length(text), start);
}

int32_t cEncoding::AttachUCS4(const int32_t* text, int32_t start) {
  if (text == nullptr) return errEncoding_WrongInputParameters;
  return AttachText(skUCS4, EU_FULL, text, ucs4_length(text), start);
}

// Size and start are bytes while the count is in units, and a trailing partial unit is left out:
// 11 bytes from start 2 at width 2 give 9 / 2 = 4 units.
int32_t cEncoding::AttachFlow(cFlow* flow, int32_t width, int64_t start) {
  if (!flow_usable(flow, width)) return errEncoding_WrongInputParameters;
  int64_t size = flow->Size();
  if (size < 0 || start < 0 || start > size || (size - start) / width > std::numeric_limits<int32_t>::max())
    return errEncoding_WrongInputParameters;
  return AttachWith(skFlow, width, [&](rDataSource& ds) {
    ds.source = flow;
    ds.start = start;
    ds.base = 0;
    ds.end = size;
    ds.count = static_cast<int32_t>((size - start) / width);
  });
}

// The range begins at byte base of the flow, and start is an offset inside the range. With base
// 100, size 50, start 10 and width 4 the first unit lies at byte 110 and the count is 10.
int32_t cEncoding::AttachFlowRange(cFlow* flow, int32_t width, int64_t base, int64_t size, int64_t start) {
  if (!flow_usable(flow, width) || base < 0 || size < 0 || start < 0 || start > size)
    return errEncoding_WrongInputParameters;
  // All checks on the flow come before AttachWith, so a range that cannot be reached leaves the
  // old association untouched.
  if (!flow->Seek(base)) return errEncoding_WrongInputParameters;
  int64_t flow_size = flow->Size();
  // Comparing what remains behind base with size avoids the sum base + size, which could overflow.
  if (flow_size < 0 || flow_size - base < size ||
      (size - start) / width > std::numeric_limits<int32_t>::max())
    return errEncoding_WrongInputParameters;
  return AttachWith(skFlow, width, [&](rDataSource& ds) {
    ds.source = flow;
    ds.start = start;
    ds.base = base;
    ds.end = size;
    ds.count = static_cast<int32_t>((size - start) / width);
  });
}

// Start and end are byte offsets from buffer. A nullptr buffer is refused even for an empty range,
// unlike in AdoptBuffer.
int32_t cEncoding::AttachBuffer(const void* buffer, int32_t width, int64_t end, int64_t start) {
  if (buffer == nullptr || !valid_width(width) || start < 0 || start > end ||
      (end - start) / width > std::numeric_limits<int32_t>::max())
    return errEncoding_WrongInputParameters;
  return AttachWith(skBuffer, width, [&](rDataSource& ds) {
    ds.source = const_cast<void*>(buffer);
    ds.start = start;
    ds.end = end;
    ds.count = static_cast<int32_t>((end - start) / width);
  });
}

bool cEncoding::ReachesThis(const cEncoding* other) const {
  // Encodings attached to encodings form chains; one that led back here would
  // make every read recurse without end.
  for (const cEncoding* link = other; link != nullptr;) {
    // The first link is other itself, so attaching an encoding to itself is caught here as well.
    // The walk ends because AttachEncoding refuses to close a ring.
    if (link == this) return true;
    const rDataSource& ds = link->mDataSource;
    link = ds.kind == skEncoding ? static_cast<const cEncoding*>(ds.source) : nullptr;
  }
  return false;
}

// The width is four bytes because Get of the other encoding hands out whole text points. The
// length is taken now: text the other one gains later stays outside this view, and text it loses
// reads as missing data. An unassociated encoding has a negative length and is refused.
int32_t cEncoding::AttachEncoding(cEncoding* other) {
  if (other == nullptr || ReachesThis(other)) return errEncoding_WrongInputParameters;
  int32_t length = other->Length();
  if (length < 0) return errEncoding_WrongInputParameters;
  return AttachWith(skEncoding, EU_FULL, [&](rDataSource& ds) {
    ds.source = other;
    ds.start = 0;
    ds.end = length;
    ds.count = length;
  });
}

// ---------------------------------------------------------------------------
// Adopting
// ---------------------------------------------------------------------------

template <class Open>
int32_t cEncoding::AdoptWith(uint8_t kind, int64_t expected, int32_t width, int32_t skip, Open&& open) {
  // Here Detach comes before PrepareSource, the reverse of AttachWith, because preparing a copy
  // writes the fields that Detach would reset. The source is read after both, so it must not lie
  // in this object's own storage. On a later failure the old text is already gone.
  if (skip < 0) return errEncoding_WrongInputParameters;
  if (!Detach()) return errEncoding_CantReAssociate;
  if (!PrepareSource(cnPrepareAdopt, kind, expected, width)) return errEncoding_BufferCreate;
  rTextReader reader;
  // The open callback delivers the first text point or a negative code, and skipping means reading
  // on: for "abcd" with skip 2, first goes from 'a' over 'b' to 'c', which becomes the first text
  // point stored.
  int32_t first = open(reader);
  for (int32_t i = 0; i < skip && first >= 0; ++i) first = text_reader_next(&reader);
  if (first < 0) {
    // Skipping the whole text leaves an empty copy, as an empty text does.
    mDataSource.base = 0;
    return first == errEncoding_NoDataAtThatPosition ? 0 : first;
  }
  return kind == skEncoding ? AdoptReaderAt(first, reader) : AdoptReader(first, reader);
}

// The size passed on is a count of units used as an allocation hint, whereas skip counts text
// points as the reader delivers them.
int32_t cEncoding::AdoptCharString(const std::string& text, int32_t skip, bool expand) {
  return AdoptWith(skCharString, static_cast<int64_t>(text.size()), 1, skip,
                   [&](rTextReader& r) { return text_reader_open_charstring(&text, &r, expand); });
}

int32_t cEncoding::AdoptWideString(const std::u16string& text, int32_t skip, bool expand) {
  return AdoptWith(skWideString, static_cast<int64_t>(text.size()), EU_WIDE, skip,
                   [&](rTextReader& r) { return text_reader_open_widestring(&text, &r, expand); });
}

int32_t cEncoding::AdoptFullString(const int32_t* text, int32_t skip, bool expand) {
  if (text == nullptr) return errEncoding_WrongInputParameters;
  return AdoptWith(skFullString, fullstring_length(text), EU_FULL, skip,
                   [&](rTextReader& r) { return text_reader_open_fullstring(text, &r, expand); });
}

int32_t cEncoding::AdoptPChar(const char* text, int32_t skip, bool expand) {
  if (text == nullptr) return errEncoding_WrongInputParameters;
  return AdoptWith(skPChar, pchar_length(text), 1, skip,
                   [&](rTextReader& r) { return text_reader_open_pchar(text, &r, expand); });
}

int32_t cEncoding::AdoptPWideChar(const char16_t* text, int32_t skip, bool expand) {
  if (text == nullptr) return errEncoding_WrongInputParameters;
  return AdoptWith(skPWideChar, wchar_length(text), EU_WIDE, skip,
                   [&](rTextReader& r) { return text_reader_open_pwidechar(text, &r, expand); });
}

int32_t cEncoding::AdoptUCS4(const int32_t* text, int32_t skip, bool expand) {
  if (text == nullptr) return errEncoding_WrongInputParameters;
  return AdoptWith(skUCS4, ucs4_length(text), EU_FULL, skip,
                   [&](rTextReader& r) { return text_reader_open_ucs4(text, &r, expand); });
}

// The start is applied as a byte offset into the range, so AdoptWith gets a skip of 0. With base
// 100, size 50, start 10 and width 2 the reader is opened at byte 110 for 40 bytes, with 20 units
// expected.
int32_t cEncoding::AdoptFlowRange(cFlow* flow, int32_t width, int64_t base, int64_t size, int64_t start,
                                  bool expand) {
  if (!flow_usable(flow, width) || base < 0 || size < 0 || start < 0 || start > size)
    return errEncoding_WrongInputParameters;
  // Checked before AdoptWith, which drops the old text as its first step.
  if (!flow->Seek(base + start)) return errEncoding_WrongInputParameters;
  int64_t flow_size = flow->Size();
  if (flow_size < 0 || flow_size - (base + start) < size - start) return errEncoding_WrongInputParameters;
  int32_t adopted = AdoptWith(skFlow, (size - start) / width, width, 0, [&](rTextReader& r) {
    return text_reader_open_flow(flow, width, &r, base + start, size - start, expand);
  });
  return adopted < 0 ? adopted : Length();
}

int32_t cEncoding::AdoptBuffer(const void* buffer, int32_t width, int64_t end, int64_t start, bool expand) {
  // A nullptr buffer passes only with end 0, and the two tests on start then force start to 0 as
  // well.
  if (!valid_width(width) || (buffer == nullptr && end != 0) || start < 0 || start > end)
    return errEncoding_WrongInputParameters;
  const auto* first = static_cast<const uint8_t*>(buffer);
  if (first == nullptr) {
    // Nothing to copy: an empty owned text of the width asked for.
    if (!Detach()) return errEncoding_CantReAssociate;
    // The width, not the kind skBuffer, selects the storage, so width 2 leaves an empty wide
    // string behind.
    if (!PrepareSource(cnPrepareAdopt, skBuffer, 0, width)) return errEncoding_BufferCreate;
    mDataSource.base = 0;
    return 0;
  }
  // Bytes are text points as they stand: the plain class copies them at once.
  if (width == 1 && !expand && end > start && end - start <= std::numeric_limits<int32_t>::max() &&
      typeid(*this) == typeid(cEncoding))
    return AdoptBytes(first + start, static_cast<int32_t>(end - start));
  // The start is already part of the address and of the byte count, so no text points are skipped
  // by the reader.
  return AdoptWith(skBuffer, (end - start) / width, width, 0, [&](rTextReader& r) {
    return text_reader_open_buffer(first + start, width, end - start, &r, expand);
  });
}

int32_t cEncoding::AdoptEncoding(cEncoding* other, bool expand) {
  // Adopting from an encoding that reads this one would read storage that the
  // new association has just released.
  if (other == nullptr || ReachesThis(other)) return errEncoding_WrongInputParameters;
  // Length() is negative for an unassociated encoding; PrepareSource turns that into an expected
  // count of 0.
  return AdoptWith(skEncoding, other->Length(), EU_FULL, 0,
                   [&](rTextReader& r) { return text_reader_open_encoding(other, &r, expand); });
}

bool cEncoding::PrepareSource(int32_t mode, uint8_t kind, int64_t expected, int32_t width) {
  // The base class stores a copy of every source kind the same way, by width.
  if (mode == cnPrepareAttach) return true;
  if (mode != cnPrepareAdopt) return false;
  rDataSource& ds = mDataSource;
  // The storage follows the unit width alone, so a copied buffer, flow or zero-terminated text
  // ends up as one of the three owned string kinds.
  switch (width) {
    case 1:
      ds.text8.clear();
      ds.kind = skCharString;
      break;
    case EU_WIDE:
      ds.text16.clear();
      ds.kind = skWideString;
      break;
    case EU_FULL:
      ds.source = fullstring_create(0);
      // The kind and the owner flag are set after this test, so a failed creation leaves the
      // source as Detach reset it.
      if (ds.source == nullptr) return false;
      ds.kind = skFullString;
      break;
    default:
      return false;
  }
  ds.enunit = static_cast<uint8_t>(width);
  ds.access = amScalable;
  ds.owned = true;
  ds.start = 0;
  // For an owned text, base carries the expected unit count for the moment: AdoptReader takes its
  // first allocation from it. It is set back to 0 once the text is stored, since reading a flow
  // adds base to the offset.
  ds.base = expected < 0 ? 0 : expected;
  ds.end = 0;
  ds.count = 0;
  ds.position = 0;
  return true;
}

// Collects the text points in a full string first, because the width needed is known only after
// the last one, and then stores them in the narrowest form that holds the largest. The width
// PrepareSource chose is replaced: a wide string with nothing but ASCII letters ends up in single
// bytes.
int32_t cEncoding::AdoptReader(int32_t first, rTextReader& reader) {
  rDataSource& ds = mDataSource;
  return encoding_try(errEncoding_BufferCreate, [&]() -> int32_t {
    FullStringHolder collected;
    // The expected count is only a hint for the first allocation.
    int64_t hint = ds.base > 0 ? std::min<int64_t>(ds.base, 1 << 20) : kGrowStep;
    // The hint is capped at 1048576 units, so a huge expected count does not cause an allocation
    // of that size before any data has been read.
    collected.text = fullstring_create(static_cast<int32_t>(hint));
    if (collected.text == nullptr) return errEncoding_BufferCreate;
    int32_t largest = 0;
    int32_t count = 0;
    for (int32_t value = first; value != errEncoding_NoDataAtThatPosition;
         value = text_reader_next(&reader)) {
      // A negative value other than the end is a read error. The collected part is dropped with
      // its holder, and the prepared storage stays empty.
      if (value < 0) {
        ds.base = 0;
        return value;
      }
      encoding_fullstring_append(collected.text, value);
      largest = std::max(largest, value);
      ++count;
    }
    if (count > 0) {
      // PrepareSource made an empty full string for width 4. It has to go before source is
      // overwritten, or its block would leak; for the narrower results this also leaves source at
      // nullptr.
      if (ds.owned && ds.kind == skFullString) free_full(ds);
      // A largest value of E9 hexadecimal gives single bytes, 20AC gives two-byte units and 1F600
      // gives four-byte units.
      const int32_t width = largest > 0xFFFF ? EU_FULL : largest > 0xFF ? EU_WIDE : 1;
      if (width == EU_FULL) {
        ds.source = collected.Release();
      } else if (width == EU_WIDE) {
        ds.text16.resize(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) ds.text16[i] = static_cast<char16_t>(collected.text[i]);
      } else {
        // Values from 80 to FF hexadecimal may turn negative as char; ReadUnit casts back to an
        // unsigned byte, so they read as they were stored.
        ds.text8.resize(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) ds.text8[i] = static_cast<char>(collected.text[i]);
      }
      ds.enunit = static_cast<uint8_t>(width);
      ds.kind = width == EU_FULL ? skFullString : width == EU_WIDE ? skWideString : skCharString;
      ds.count = count;
      ds.end = count;
    }
    ds.base = 0;
    return count;
  });
}

// What adopting count bytes through a text reader leaves, without the reader.
int32_t cEncoding::AdoptBytes(const uint8_t* bytes, int32_t count) {
  if (!Detach()) return errEncoding_CantReAssociate;
  if (!PrepareSource(cnPrepareAdopt, skBuffer, count, 1)) return errEncoding_BufferCreate;
  rDataSource& ds = mDataSource;
  // A failed allocation in assign is reported as a negative code, with the association left as an
  // empty owned text.
  return encoding_try(errEncoding_BufferCreate, [&]() -> int32_t {
    ds.text8.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
    ds.count = count;
    ds.end = count;
    ds.base = 0;
    return count;
  });
}

// A full string that is merely attached belongs to the caller and is not freed. The release must
// come before the reset, which forgets the pointer. The reset also drops the two strings, the
// limits and the reading position.
bool cEncoding::Detach() {
  if (mDataSource.owned && mDataSource.kind == skFullString) free_full(mDataSource);
  mDataSource = rDataSource{};
  return true;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

int32_t cEncoding::ReadUnit(int32_t position) const {
  // The position is 0-based and relative to the start of the view. Callers check it against
  // Length(); the zero-terminated kinds and the buffer have no further bound here.
  const rDataSource& ds = mDataSource;
  // Meaningful for the kinds whose start is counted in units. Flows and buffers keep start in
  // bytes and work out their own offsets below.
  const int64_t index = ds.start + position;
  switch (ds.kind) {
    case skCharString: {
      // An attached variable is read as it is now: it may have been shortened.
      const auto& text = ds.owned ? ds.text8 : *static_cast<const std::string*>(ds.source);
      if (index >= static_cast<int64_t>(text.size())) return errEncoding_NoDataAtThatPosition;
      return static_cast<uint8_t>(text[static_cast<size_t>(index)]);
    }
    case skWideString: {
      const auto& text = ds.owned ? ds.text16 : *static_cast<const std::u16string*>(ds.source);
      if (index >= static_cast<int64_t>(text.size())) return errEncoding_NoDataAtThatPosition;
      return text[static_cast<size_t>(index)];
    }
    case skFullString: {
      // Full strings are numbered from 1, hence the added one.
      int32_t value = fullstring_get(full_of(ds), static_cast<int32_t>(index + 1));
      return value < 0 ? errEncoding_NoDataAtThatPosition : value;
    }
    case skPChar:
      // Read as unsigned, so a byte such as E9 hexadecimal comes out as 233 and not as a negative
      // number that would pass for an error code.
      return static_cast<const uint8_t*>(ds.source)[index];
    case skPWideChar:
      return static_cast<const char16_t*>(ds.source)[index];
    case skUCS4: {
      int32_t value = static_cast<const int32_t*>(ds.source)[index];
      // A value with the top bit set would look like an error code of some other meaning, so it is
      // replaced by a definite one.
      return value < 0 ? errEncoding_IllegalSourceData : value;
    }
    case skFlow: {
      if (!valid_width(ds.enunit)) return errEncoding_NotAssociated;
      auto* flow = static_cast<cFlow*>(ds.source);
      uint8_t bytes[4] = {};
      // Seeking before each unit makes the read independent of where the flow was left. With base
      // 100, start 10 and width 2, position 3 is read from byte 100 + 10 + 6 = 116.
      if (!flow->Seek(ds.base + ds.start + static_cast<int64_t>(position) * ds.enunit) ||
          !flow->Read(bytes, ds.enunit))
        return errEncoding_DataReadFailure;
      return encoding_unit_from_bytes(bytes, ds.enunit);
    }
    case skBuffer: {
      if (!valid_width(ds.enunit)) return errEncoding_NotAssociated;
      const auto* bytes =
          static_cast<const uint8_t*>(ds.source) + ds.start + static_cast<int64_t>(position) * ds.enunit;
      return encoding_unit_from_bytes(bytes, ds.enunit);
    }
    case skEncoding:
      // Get counts from 1 and moves the other encoding's own reading position as a side effect.
      return static_cast<cEncoding*>(ds.source)->Get(position + 1);
    default:
      return errEncoding_NotAssociated;
  }
}

// The stored position is the 0-based place of the next unit. It moves on even when ReadUnit
// returns an error code, so a sequential reader gets past a bad unit; an exception leaves it where
// it was.
int32_t cEncoding::ReadNext() {
  int32_t length = Length();
  if (length <= 0 || mDataSource.position >= length) return errEncoding_NoDataAtThatPosition;
  int32_t value = ReadUnit(mDataSource.position);
  ++mDataSource.position;
  return value;
}

// Owned byte and wide strings answer with their real size; the rest rely on count, which the
// attaching and editing methods keep up to date. Unassociated is a negative code, which is why
// callers test for <= 0 and not for 0.
int32_t cEncoding::Length() const {
  const rDataSource& ds = mDataSource;
  if (!IsAssociated()) return errEncoding_NotAssociated;
  if (ds.owned && ds.kind == skCharString) return static_cast<int32_t>(ds.text8.size());
  if (ds.owned && ds.kind == skWideString) return static_cast<int32_t>(ds.text16.size());
  return ds.count;
}

int32_t cEncoding::First() {
  return read_guard([&]() -> int32_t {
    if (Length() <= 0) return errEncoding_NoDataAtThatPosition;
    mDataSource.position = 0;
    return ReadNext();
  });
}

// Leaves the position behind the last unit, so a following Next reports the end.
int32_t cEncoding::Last() {
  return read_guard([&]() -> int32_t {
    int32_t length = Length();
    if (length <= 0) return errEncoding_NoDataAtThatPosition;
    mDataSource.position = length - 1;
    return ReadNext();
  });
}

// Takes a 1-based index and leaves the position after the unit read: Get(3) reads the unit at
// place 2 and a following Next returns the fourth text point.
int32_t cEncoding::Get(int32_t index) {
  return read_guard([&]() -> int32_t {
    int32_t length = Length();
    if (length <= 0 || index < 1 || index > length) return errEncoding_NoDataAtThatPosition;
    mDataSource.position = index - 1;
    return ReadNext();
  });
}

// Moves without reading. The index is clamped, so in a text of five GoTo(0) goes to 1 and GoTo(9)
// to 5; without text the result is 0.
int32_t cEncoding::GoTo(int32_t index) {
  return read_guard([&]() -> int32_t {
    int32_t length = Length();
    if (length > 0) mDataSource.position = std::clamp(index, 1, length) - 1;
    return Position();
  });
}

// The 1-based number of the text point that Next would return; after the last one has been read it
// is Length() + 1.
int32_t cEncoding::Position() const {
  return Length() > 0 ? mDataSource.position + 1 : 0;
}

int32_t cEncoding::Next() {
  return read_guard([&]() -> int32_t { return ReadNext(); });
}

// Steps back first and then reads without moving on, so the position stays on the unit returned.
// After Get(3) the position is 3; Prev makes it 2 and returns the third text point again, as would
// a following Next.
int32_t cEncoding::Prev() {
  return read_guard([&]() -> int32_t {
    int32_t length = Length();
    if (length <= 0 || mDataSource.position == 0) return errEncoding_NoDataAtThatPosition;
    // The minimum covers a position beyond the present end: the step back then starts from the end
    // of the text.
    mDataSource.position = std::min(mDataSource.position, length) - 1;
    return ReadUnit(mDataSource.position);
  });
}

// ---------------------------------------------------------------------------
// Changing owned storage
// ---------------------------------------------------------------------------

void cEncoding::StoreUnit(int32_t position, int32_t value) {
  // The casts cut off high bits silently, so the value must already fit the unit width; the
  // editing methods widen the storage or check the fill before they come here.
  rDataSource& ds = mDataSource;
  switch (ds.kind) {
    case skCharString:
      ds.text8[static_cast<size_t>(position)] = static_cast<char>(value);
      break;
    case skWideString:
      ds.text16[static_cast<size_t>(position)] = static_cast<char16_t>(value);
      break;
    case skFullString:
      if (!fullstring_set(full_of(ds), static_cast<int32_t>(ds.start + position + 1), value))
        raise_encoding(errEncoding_DataWriteFailure, "{fullstring_set}");
      break;
    default:
      // The remaining kinds refer to a foreign source and are not written. The raised code reaches
      // the caller through encoding_try.
      raise_encoding(errEncoding_DataWriteFailure, "{mDataSource.kind}");
  }
}

// Leaves the length alone and does not narrow: 20AC hexadecimal turns byte storage into two-byte
// units, 1F600 takes it straight to four. The blank passed as fill goes unused because the count
// stays the same. Returns 0 when the width already suffices, a negative code on failure.
int32_t cEncoding::Widen(int32_t text_point) {
  if (text_point > 0xFFFF && mDataSource.enunit != EU_FULL)
    return ds_grow_to_encoding_units(Length(), EU_FULL, ' ');
  if (text_point > 0xFF && mDataSource.enunit == 1) return ds_grow_to_encoding_units(Length(), EU_WIDE, ' ');
  return 0;
}

// Rebuilds the owned text as n units of the given width: units beyond n are dropped, missing ones
// are set to fill. For "ab" with n 4, EU_WIDE and fill 20AC hexadecimal the result is 'a', 'b' and
// twice 20AC. The reading position is not adjusted here.
int32_t cEncoding::ds_grow_to_encoding_units(int32_t n, int32_t width, int32_t fill) {
  rDataSource& ds = mDataSource;
  return encoding_try(errEncoding_DataWriteFailure, [&]() -> int32_t {
    if (!ds.owned || n < 0 || !valid_width(width) || !fits_storage(n, width))
      return errEncoding_DataWriteFailure;
    // The fill matters only when n exceeds the present length, so a shortening or equal rebuild
    // accepts any fill.
    const int32_t length = std::min(Length(), n);
    if (n > length && fill < 0) return errEncoding_DataWriteFailure;
    if (n > length && fill > max_for_width(width)) return errEncoding_DataWriteFailure;
    // The new storage is filled completely before the old one is released.
    std::string text8;
    std::u16string text16;
    FullStringHolder full;
    if (width == 1) text8.assign(static_cast<size_t>(n), static_cast<char>(fill));
    if (width == EU_WIDE) text16.assign(static_cast<size_t>(n), static_cast<char16_t>(fill));
    if (width == EU_FULL) {
      full.text = fullstring_create(n);
      // The argument of the creation is a size to reserve, as the hint in AdoptReader is; setting
      // the length makes units 1 to n available to fullstring_set.
      if (full.text == nullptr || !fullstring_setlength(full.text, n, kGrowStep))
        return errEncoding_DataWriteFailure;
    }
    for (int32_t i = 0; i < n; ++i) {
      int32_t value = i < length ? ReadUnit(i) : fill;
      // A unit that is too large for a narrower target ends the operation instead of being cut
      // off; the old text is still complete at this point.
      if (value < 0 || value > max_for_width(width)) return errEncoding_DataWriteFailure;
      if (width == 1) text8[static_cast<size_t>(i)] = static_cast<char>(value);
      if (width == EU_WIDE) text16[static_cast<size_t>(i)] = static_cast<char16_t>(value);
      if (width == EU_FULL && !fullstring_set(full.text, i + 1, value)) return errEncoding_DataWriteFailure;
    }
    // The old block is freed while ds.source still points to it. From here on the steps just move
    // finished storage into place.
    if (ds.kind == skFullString) free_full(ds);
    ds.text8 = std::move(text8);
    ds.text16 = std::move(text16);
    ds.source = full.Release();
    ds.enunit = static_cast<uint8_t>(width);
    ds.kind = width == EU_FULL ? skFullString : width == EU_WIDE ? skWideString : skCharString;
    // ReadUnit already added the old start while copying, so the new storage begins with the first
    // visible unit.
    ds.start = 0;
    ds.count = n;
    ds.end = n;
    return n;
  });
}

// Returns the text point that was replaced. In "abc", Modify(2, 0x20AC) first turns the storage
// into two-byte units and then returns 'b'. The position stays on the changed unit, so a following
// Next returns the new value.
int32_t cEncoding::Modify(int32_t index, int32_t text_point) {
  return encoding_try(errEncoding_DataWriteFailure, [&]() -> int32_t {
    if (!IsWritable()) return errEncoding_DataWriteFailure;
    int32_t length = Length();
    if (length <= 0 || index < 1 || index > length) return errEncoding_NoDataAtThatPosition;
    if (text_point < 0) return errEncoding_TextPointOutOfRange;
    if (Widen(text_point) < 0) return errEncoding_TextPointOutOfRange;
    mDataSource.position = index - 1;
    // Read after widening, which keeps the values, and before the store that overwrites it.
    int32_t previous = ReadUnit(mDataSource.position);
    if (previous < 0) return previous;
    StoreUnit(mDataSource.position, text_point);
    return previous;
  });
}

// Takes one of three ways: a full string is resized in place, narrow storage is resized when it
// shrinks or when the fill fits, and otherwise the text is rebuilt wider. Growing a byte text from
// 3 to 5 with fill 20AC hexadecimal takes the third way and yields five two-byte units.
int32_t cEncoding::SetLength(int32_t length, int32_t fill) {
  rDataSource& ds = mDataSource;
  return encoding_try(errEncoding_DataWriteFailure, [&]() -> int32_t {
    if (!IsScalable() || length < 0) return errEncoding_DataWriteFailure;
    const int32_t current = Length();
    const int32_t d = length - current;
    // A negative fill is no text point to store.
    if (d > 0 && fill < 0) return errEncoding_TextPointOutOfRange;
    if (d != 0 && ds.kind == skFullString) {
      if (!fits_storage(length, EU_FULL) || !set_full_length(ds, ds.start + length))
        return errEncoding_DataWriteFailure;
      // Runs only when the text grows; the added units have to be set to the fill one by one.
      for (int32_t i = current; i < length; ++i) StoreUnit(i, fill);
      ds.count += d;
      ds.end += d;
    } else if (d != 0 && (d < 0 || fill <= max_for_width(ds.enunit))) {
      if (!fits_storage(length, ds.enunit)) return errEncoding_DataWriteFailure;
      if (ds.kind == skCharString) ds.text8.resize(static_cast<size_t>(length), static_cast<char>(fill));
      if (ds.kind == skWideString) ds.text16.resize(static_cast<size_t>(length), static_cast<char16_t>(fill));
      ds.count = length;
      ds.end = length;
    } else if (d != 0 && ds_grow_to_encoding_units(length, fill > 0xFFFF ? EU_FULL : EU_WIDE, fill) < 0) {
      return errEncoding_DataWriteFailure;
    }
    // A position beyond the last remaining unit is drawn back onto it, or to 0 in an empty text.
    // This also applies when the length has not changed and the position stood at the end.
    if (ds.position >= length) ds.position = length > 0 ? length - 1 : 0;
    return Length();
  });
}

// Inserts in front of the text point at index and returns count. The position is left on the first
// inserted unit.
int32_t cEncoding::Insert(int32_t index, int32_t count, int32_t text_point) {
  rDataSource& ds = mDataSource;
  return encoding_try(errEncoding_DataWriteFailure, [&]() -> int32_t {
    if (!IsScalable()) return errEncoding_DataWriteFailure;
    if (count <= 0) return errEncoding_WrongInputParameters;
    const int32_t length = Length();
    // The index must name an existing text point, so this method neither appends nor fills an
    // empty text; SetLength extends the end.
    if (length <= 0 || index < 1 || index > length) return errEncoding_NoDataAtThatPosition;
    if (text_point < 0) return errEncoding_TextPointOutOfRange;
    // The grown size is checked before widening, so a refused insertion
    // leaves the storage as it was.
    const int32_t width = text_point > 0xFFFF ? EU_FULL
                          : text_point > 0xFF ? std::max<int32_t>(ds.enunit, EU_WIDE)
                                              : ds.enunit;
    if (!fits_storage(static_cast<int64_t>(length) + count, width)) return errEncoding_DataWriteFailure;
    if (Widen(text_point) < 0) return errEncoding_TextPointOutOfRange;
    ds.position = index - 1;
    const size_t at = static_cast<size_t>(index - 1);
    // Widen may have changed the kind, so the branch is chosen only after it.
    if (ds.kind == skCharString) {
      ds.text8.insert(at, static_cast<size_t>(count), static_cast<char>(text_point));
    } else if (ds.kind == skWideString) {
      ds.text16.insert(at, static_cast<size_t>(count), static_cast<char16_t>(text_point));
    } else {
      if (!set_full_length(ds, ds.start + length + count))
        raise_encoding(errEncoding_DataWriteFailure, "{fullstring_setlength}");
      // The tail moves from its end backwards, so that no unit is overwritten before it has been
      // moved. For a, b, c with index 2 and count 2, c goes to place 4 and b to place 3, which
      // frees places 1 and 2 for the new units.
      for (int32_t i = length - 1; i >= index - 1; --i) StoreUnit(i + count, ReadUnit(i));
      for (int32_t i = 0; i < count; ++i) StoreUnit(index - 1 + i, text_point);
    }
    ds.count = length + count;
    ds.end = ds.count;
    return count;
  });
}

// Returns how many text points were really removed. The position is left on the text point that
// followed the removed ones, or at the end when there is none.
int32_t cEncoding::Delete(int32_t index, int32_t count) {
  rDataSource& ds = mDataSource;
  return encoding_try(errEncoding_DataWriteFailure, [&]() -> int32_t {
    if (!IsScalable()) return errEncoding_DataWriteFailure;
    if (count <= 0) return errEncoding_WrongInputParameters;
    const int32_t length = Length();
    if (length < 1 || index < 1 || index > length) return errEncoding_NoDataAtThatPosition;
    // Cuts the count to what is left: index 4 and count 10 in a text of five remove two.
    count = std::min(count, length - index + 1);
    ds.position = index - 1;
    const size_t at = static_cast<size_t>(index - 1);
    if (ds.kind == skCharString) {
      ds.text8.erase(at, static_cast<size_t>(count));
    } else if (ds.kind == skWideString) {
      ds.text16.erase(at, static_cast<size_t>(count));
    } else {
      // Here the tail moves forwards, the reverse of Insert, and the text is shortened only after
      // the move, since the units at the end are still needed. For a to e with index 2 and count
      // 2, d goes to place 1 and e to place 2, and the length becomes 3.
      for (int32_t i = index - 1; i + count < length; ++i) StoreUnit(i, ReadUnit(i + count));
      if (!set_full_length(ds, ds.start + length - count))
        raise_encoding(errEncoding_DataWriteFailure, "{fullstring_setlength}");
    }
    ds.count = length - count;
    ds.end = ds.count;
    return count;
  });
}

// ---------------------------------------------------------------------------
// Class texts, copies and export
// ---------------------------------------------------------------------------

std::unique_ptr<cEncoding> cEncoding::CreateSame() const {
  // Clone fills the object returned here, so this decides the class of the copy.
  return std::make_unique<cEncoding>();
}

// Depends on the current unit width, so the answer changes when an edit widens the text. Export
// writes this text in front of the units when asked to.
std::string cEncoding::CodePage() const {
  switch (mDataSource.enunit) {
    case 1:
      return "~{cp<#ASCII>}";
    case EU_WIDE:
      return "~{cp<#UCS-2>}";
    case EU_FULL:
      return "~{cp<#UCS-4>}";
    default:
      return std::string();
  }
}

std::string cEncoding::Signature() const {
  return "UCS";
}

std::string cEncoding::Description() const {
  return translate_text(0, kDescription, 0, 0);
}

// Carries over the text from the start of the view, but neither the reading position nor a feeding
// session. An unassociated encoding gives an unassociated copy; any failure gives nullptr.
std::unique_ptr<cEncoding> cEncoding::Clone(bool deep) {
  try {
    std::unique_ptr<cEncoding> copy = CreateSame();
    if (copy == nullptr || !IsAssociated()) return copy;
    const rDataSource& ds = mDataSource;
    // A text this object owns has to be copied even for a shallow clone, which would otherwise
    // point into storage freed with the original. A shallow clone of a read-only association
    // shares the source.
    const bool adopt = deep || ds.access != amReadOnly;
    const auto skip = static_cast<int32_t>(ds.start);
    // Starts as a failure, so that a kind without a case below ends at the raise.
    int32_t result = errEncoding_NotAssociated;
    switch (ds.kind) {
      case skCharString: {
        const auto* text = ds.owned ? &ds.text8 : static_cast<const std::string*>(ds.source);
        result = adopt ? copy->AdoptCharString(*text, skip) : copy->AttachCharString(text, skip);
        break;
      }
      case skWideString: {
        const auto* text = ds.owned ? &ds.text16 : static_cast<const std::u16string*>(ds.source);
        result = adopt ? copy->AdoptWideString(*text, skip) : copy->AttachWideString(text, skip);
        break;
      }
      case skFullString:
        result = adopt ? copy->AdoptFullString(full_of(ds), skip) : copy->AttachFullString(full_of(ds), skip);
        break;
      case skPChar: {
        const auto* text = static_cast<const char*>(ds.source);
        result = adopt ? copy->AdoptPChar(text, skip) : copy->AttachPChar(text, skip);
        break;
      }
      case skPWideChar: {
        const auto* text = static_cast<const char16_t*>(ds.source);
        result = adopt ? copy->AdoptPWideChar(text, skip) : copy->AttachPWideChar(text, skip);
        break;
      }
      case skUCS4: {
        const auto* text = static_cast<const int32_t*>(ds.source);
        result = adopt ? copy->AdoptUCS4(text, skip) : copy->AttachUCS4(text, skip);
        break;
      }
      case skFlow: {
        auto* flow = static_cast<cFlow*>(ds.source);
        // For a flow, ds.end holds the size of the range counted from ds.base, so these are the
        // range arguments as AttachFlowRange takes them.
        result = adopt ? copy->AdoptFlowRange(flow, ds.enunit, ds.base, ds.end, ds.start)
                       : copy->AttachFlowRange(flow, ds.enunit, ds.base, ds.end, ds.start);
        break;
      }
      case skBuffer:
        result = adopt ? copy->AdoptBuffer(ds.source, ds.enunit, ds.end, ds.start)
                       : copy->AttachBuffer(ds.source, ds.enunit, ds.end, ds.start);
        break;
      case skEncoding: {
        auto* other = static_cast<cEncoding*>(ds.source);
        result = adopt ? copy->AdoptEncoding(other) : copy->AttachEncoding(other);
        break;
      }
      default:
        break;
    }
    if (result < 0) raise_error(errNEnoughMem, adopt ? "{cEncoding.Adopt}" : "{cEncoding.Attach}");
    return copy;
  } catch (...) {
    return nullptr;
  }
}

int32_t cEncoding::ExportUnits(uint8_t* out, int32_t units) {
  const rDataSource& ds = mDataSource;
  const size_t bytes = static_cast<size_t>(units) * ds.enunit;
  // The end in units, used by the string kinds. Their actual size is compared again before
  // copying, since an attached variable may have become shorter than the count says.
  const auto end = static_cast<size_t>(ds.start) + static_cast<size_t>(units);
  switch (ds.kind) {
    case skCharString: {
      const auto& text = ds.owned ? ds.text8 : *static_cast<const std::string*>(ds.source);
      if (end > text.size()) return errEncoding_DataWriteFailure;
      std::memcpy(out, text.data() + ds.start, bytes);
      return 0;
    }
    case skWideString: {
      const auto& text = ds.owned ? ds.text16 : *static_cast<const std::u16string*>(ds.source);
      if (end > text.size()) return errEncoding_DataWriteFailure;
      std::memcpy(out, text.data() + ds.start, bytes);
      return 0;
    }
    case skFullString:
      if (static_cast<int64_t>(end) > fullstring_length(full_of(ds))) return errEncoding_DataWriteFailure;
      std::memcpy(out, full_of(ds) + ds.start, bytes);
      return 0;
    case skPChar:
    case skPWideChar:
    case skUCS4:
      // For these kinds start counts units and is scaled to bytes; for the buffer below it is a
      // byte offset already.
      std::memcpy(out, static_cast<const uint8_t*>(ds.source) + ds.start * ds.enunit, bytes);
      return 0;
    case skBuffer:
      std::memcpy(out, static_cast<const uint8_t*>(ds.source) + ds.start, bytes);
      return 0;
    case skFlow: {
      auto* flow = static_cast<cFlow*>(ds.source);
      // The cast to 32 bits holds because Export refuses sizes above kMaxStorageBytes. A failed
      // read is raised and becomes a negative result in Export.
      if (!flow->Seek(ds.base + ds.start) || !flow->Read(out, static_cast<int32_t>(bytes)))
        raise_error(errQSFCall, "{cFlow.Seek & cFlow.Read}");
      return 0;
    }
    case skEncoding:
      for (int32_t i = 0; i < units; ++i) {
        int32_t value = static_cast<cEncoding*>(ds.source)->Get(i + 1);
        if (value < 0) raise_error(errQSFCall, "{cEncoding.Get}");
        std::memcpy(out + static_cast<size_t>(i) * 4, &value, 4);
      }
      return 0;
    default:
      return errEncoding_NotAssociated;
  }
}

// Returns the bytes needed. When size is too small, nothing is copied and size is set to 0, which
// is how the caller tells a size answer from a finished export. Ten two-byte units with the
// 13-character code page text need 33 bytes, so a size of 32 becomes 0 and the result is 33. The
// buffer must not be nullptr even for such a query.
int32_t cEncoding::Export(void* buffer, int32_t& size, bool with_code_page) {
  if (buffer == nullptr || size < 0) return errEncoding_WrongInputParameters;
  return encoding_try(errEncoding_DataWriteFailure, [&]() -> int32_t {
    int32_t length = Length();
    if (length < 0) return errEncoding_NotAssociated;
    const std::string code_page = with_code_page ? CodePage() : std::string();
    const int64_t needed =
        static_cast<int64_t>(length) * mDataSource.enunit + static_cast<int64_t>(code_page.size());
    if (needed > kMaxStorageBytes) return errEncoding_NotAssociated;
    if (size < needed) {
      size = 0;
      return static_cast<int32_t>(needed);
    }
    auto* out = static_cast<uint8_t*>(buffer);
    std::memcpy(out, code_page.data(), code_page.size());
    int32_t copied = ExportUnits(out + code_page.size(), length);
    return copied < 0 ? copied : static_cast<int32_t>(needed);
  });
}

// ---------------------------------------------------------------------------
// The Unicode block table
// ---------------------------------------------------------------------------

namespace {

// The row that holds the text point, or -1.
int64_t block_of(int32_t text_point, const rUnicodeBlock* blocks, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (text_point >= blocks[i].first && text_point <= blocks[i].last) return static_cast<int64_t>(i);
  return -1;
}

}  // namespace

// Relies on the block table having at least one row and being in ascending order, as MaxTextPoint
// does with the last row.
int32_t cEncoding::MinTextPoint() const {
  size_t count = 0;
  return unicode_blocks(count)[0].first;
}

int32_t cEncoding::MaxTextPoint() const {
  size_t count = 0;
  const rUnicodeBlock* blocks = unicode_blocks(count);
  return blocks[count - 1].last;
}

// Adds up the rows, both ends included, so gaps between blocks are not counted.
int32_t cEncoding::TextPointCount() const {
  size_t count = 0;
  const rUnicodeBlock* blocks = unicode_blocks(count);
  int32_t total = 0;
  for (size_t i = 0; i < count; ++i) total += blocks[i].last - blocks[i].first + 1;
  return total;
}

// Steps over the gaps between blocks: if one row ends at 1F and the next begins at 30, the text
// point after 1F is 30. A text point inside a gap belongs to no row and is out of range, and so is
// the step past the last row.
int32_t cEncoding::NextTextPoint(int32_t text_point) const {
  size_t count = 0;
  const rUnicodeBlock* blocks = unicode_blocks(count);
  int64_t row = block_of(text_point, blocks, count);
  if (row < 0) return errEncoding_TextPointOutOfRange;
  if (text_point < blocks[row].last) return text_point + 1;
  return static_cast<size_t>(row) + 1 < count ? blocks[row + 1].first : errEncoding_TextPointOutOfRange;
}

int32_t cEncoding::PrevTextPoint(int32_t text_point) const {
  size_t count = 0;
  const rUnicodeBlock* blocks = unicode_blocks(count);
  int64_t row = block_of(text_point, blocks, count);
  if (row < 0) return errEncoding_TextPointOutOfRange;
  if (text_point > blocks[row].first) return text_point - 1;
  return row > 0 ? blocks[row - 1].last : errEncoding_TextPointOutOfRange;
}

// ---------------------------------------------------------------------------
// The feeding session
// ---------------------------------------------------------------------------

int32_t cEncoding::DFOpen() {
  // One session at a time. The first text point is returned at once, through DFNext, and is
  // therefore already counted.
  if (mSession != nullptr) return errEncoding_ExistingSession;
  if (!IsAssociated() || Length() <= 0) return errEncoding_NoDataAtThatPosition;
  try {
    mSession = std::make_unique<rFeedSession>();
  } catch (...) {
    return errEncoding_WrongInputParameters;
  }
  return DFNext();
}

int32_t cEncoding::SyncToSession() {
  // Back to the session's next text point; past the last one the position
  // stays at the end instead of re-reading the last text point.
  int32_t length = std::max(Length(), 0);
  // The counter is the 1-based number of the next text point. In a text of five, a counter of 6
  // gives position 5, where ReadNext reports the end.
  mDataSource.position = std::min(mSession->counter - 1, length);
  return length;
}

int32_t cEncoding::DFNext() {
  if (mSession == nullptr) return errEncoding_ExistingSession;
  return encoding_try(errEncoding_SystemFailure, [&]() -> int32_t {
    // The session keeps its own place, so calls such as Get or First between two feeding calls do
    // not disturb the sequence.
    SyncToSession();
    int32_t value = Next();
    if (value < 0) {
      // The end, or a read failure: the counter stays where it is.
      mSession->last = 0;
      return value;
    }
    value = Decode(value);
    ++mSession->counter;
    mSession->last = value;
    return value;
  });
}

namespace {

// The units must be of an unsigned type; char data is passed as uint8_t, so that bytes from 80
// hexadecimal upwards do not become negative text points.
template <class Unit>
int32_t copy_units(const Unit* units, int32_t count, int32_t* points) {
  for (int32_t i = 0; i < count; ++i) points[i] = units[i];
  return count;
}

// Little-endian units of a byte block, up to the first that is not a text
// point (a 32-bit unit above 7FFFFFFF), which DFNext then reports.
int32_t copy_byte_units(const uint8_t* bytes, int32_t width, int32_t count, int32_t* points) {
  if (width == 1) return copy_units(bytes, count, points);
  int32_t i = 0;
  for (; i < count; ++i) {
    int32_t value = encoding_unit_from_bytes(bytes + static_cast<int64_t>(i) * width, width);
    if (value < 0) break;
    points[i] = value;
  }
  return i;
}

// What a flow feeds in one block read.
constexpr int32_t kFeedFlowBytes = 16384;

}  // namespace

// Copies the session's next units straight from a source that holds them side
// by side, or reads them from a flow in one block; 0 when the source has no
// such form or nothing is left, so that DFNext settles those cases.
int32_t cEncoding::FeedUnits(int32_t* points, int32_t max) {
  const rDataSource& ds = mDataSource;
  const int32_t length = SyncToSession();
  const int32_t position = ds.position;
  const int64_t index = ds.start + position;
  int64_t left = std::min<int64_t>(length - position, max);
  if (left <= 0) return 0;
  int32_t n = 0;
  switch (ds.kind) {
    case skCharString: {
      // An attached variable is read as it is now: it may have been shortened.
      const auto& text = ds.owned ? ds.text8 : *static_cast<const std::string*>(ds.source);
      // May turn zero or negative when the attached string has shrunk; nothing is copied then, and
      // DFNext reports the missing data.
      left = std::min<int64_t>(left, static_cast<int64_t>(text.size()) - index);
      if (left > 0)
        n = copy_units(reinterpret_cast<const uint8_t*>(text.data()) + index, static_cast<int32_t>(left),
                       points);
      break;
    }
    case skWideString: {
      const auto& text = ds.owned ? ds.text16 : *static_cast<const std::u16string*>(ds.source);
      left = std::min<int64_t>(left, static_cast<int64_t>(text.size()) - index);
      if (left > 0) n = copy_units(text.data() + index, static_cast<int32_t>(left), points);
      break;
    }
    case skPChar:
      n = copy_units(static_cast<const uint8_t*>(ds.source) + index, static_cast<int32_t>(left), points);
      break;
    case skPWideChar:
      n = copy_units(static_cast<const char16_t*>(ds.source) + index, static_cast<int32_t>(left), points);
      break;
    case skBuffer:
      if (!valid_width(ds.enunit)) return 0;
      n = copy_byte_units(static_cast<const uint8_t*>(ds.source) + ds.start + position * int64_t{ds.enunit},
                          ds.enunit, static_cast<int32_t>(left), points);
      break;
    case skFlow: {
      if (!valid_width(ds.enunit)) return 0;
      uint8_t block[kFeedFlowBytes];
      // A block holds 16384 units of one byte, 8192 of two or 4096 of four; a longer request is
      // served by further calls.
      left = std::min<int64_t>(left, kFeedFlowBytes / ds.enunit);
      auto* flow = static_cast<cFlow*>(ds.source);
      if (!flow->Seek(ds.base + ds.start + position * int64_t{ds.enunit}) ||
          !flow->Read(block, static_cast<int32_t>(left * ds.enunit)))
        return 0;
      // The number of units comes from the bytes the flow reports as read, and copy_byte_units may
      // stop before them at a unit that is not a text point.
      n = copy_byte_units(block, ds.enunit, static_cast<int32_t>(flow->LastIO() / ds.enunit), points);
      break;
    }
    default:
      return 0;
  }
  // The counter and the last text point are changed only after a successful copy, so DFNext can
  // take over from the same place.
  if (n <= 0) return 0;
  mDataSource.position = position + n;
  mSession->counter += n;
  mSession->last = points[n - 1];
  return n;
}

// May deliver fewer than max without being at the end; the end or an error shows as a negative
// last entry, which is included in the count. For a flow of 10000 two-byte units and max 10000 the
// plain class returns 8192, then 1808, then a single negative entry.
int32_t cEncoding::DFRead(int32_t* points, int32_t max) {
  if (points == nullptr || max < 1) return 0;
  int32_t n = 0;
  // A derived encoding may decode or feed its units differently, so only the
  // plain class copies them in bulk.
  if (mSession != nullptr && typeid(*this) == typeid(cEncoding)) {
    try {
      n = FeedUnits(points, max);
    } catch (...) {
      // The exception is dropped on purpose: the loop below reads the same unit again through
      // DFNext, which returns a code for it.
      n = 0;
    }
  }
  if (n > 0) return n;
  for (;;) {
    int32_t value = DFNext();
    points[n++] = value;
    if (value < 0 || n == max) return n;
  }
}

// The 1-based number of the text point to be fed next, or 0 without a session.
int32_t cEncoding::DFTextPoint() const {
  return mSession != nullptr ? mSession->counter : 0;
}

// The 0-based place in units of the next text point. The result is also 0 without a session, and
// the call moves the reading position to the session's place.
int32_t cEncoding::DFOffset() {
  if (mSession == nullptr) return 0;
  SyncToSession();
  return mDataSource.position;
}

// The offset is in bytes from the start of the view. The session's counter is not touched, so the
// next DFNext carries on where feeding stopped.
bool cEncoding::DFRawRead(int64_t offset, int32_t count, void* buffer) {
  if (mSession == nullptr || buffer == nullptr || offset < 0 || count < 0) return false;
  const int32_t width = mDataSource.enunit;
  const int64_t range = static_cast<int64_t>(std::max(Length(), 0)) * width;
  // The offset is in bytes; the position counts units.
  if (width == 0 || offset >= range || count > range - offset) return false;
  try {
    // Rounds down to the unit that contains the offset: byte 7 at width 2 gives position 3.
    mDataSource.position = static_cast<int32_t>(offset / width);
    // Raw bytes are delivered from flows; other sources answer true only for a request of 0 bytes.
    if (mDataSource.kind != skFlow) return count == 0;
    auto* flow = static_cast<cFlow*>(mDataSource.source);
    if (!flow->Seek(mDataSource.base + mDataSource.start + offset)) return false;
    flow->Read(buffer, count);
    // Success is judged by the number of bytes transferred, so a short read counts as a failure.
    return flow->LastIO() == count;
  } catch (...) {
    return false;
  }
}
