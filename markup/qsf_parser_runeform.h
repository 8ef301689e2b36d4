// The Runeform markup: the token model, the parser that turns a document into
// one flat token list, and the queries every consumer reads tokens through.
//
// A document is running text in which "~" introduces tags. The parser reads it
// once, in order (whole runs at a time where it can), and appends tokens that
// never move: text runs, sections, property lists, metadata, structures,
// insertables, marks and embedded data. The token list owns every payload; consumers never change a
// token and read names and typed values only through the queries at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "core/qsf_base_error.h"
#include "core/qsf_base_flow.h"

class cEncoding;
class cWriteFlow;

// ===========================================================================
// Error codes of the parser's unit
// ===========================================================================

enum : int32_t {
  errRuneformParser = 299,
  errRuneformSyntaxError = 300,
  errRuneformUnfinishedTag = 301,
  errRuneformTooLarge = 302,
};

// Texts of 299..302 (through the localisation hook); the common texts otherwise.
std::unique_ptr<cExceptionString> runeform_error_text(int32_t code);

// ===========================================================================
// Token model
// ===========================================================================

// Token kinds.
enum : uint8_t {
  RFT_EMPTY = 0,               // "~<>", "~[]", "~{}", "~()"
  RFT_CONTROL = 1,             // code points below 32
  RFT_TEXT = 2,                // ordinary text
  RFT_SPACE = 3,               // spaces; the count is the payload
  RFT_NBSP = 4,                // no-break spaces; the count is the payload
  RFT_SECTION = 5,             // "~\name@label<...>\"
  RFT_SECTION_CLOSE = 6,       // "~\\" or "~\~name@label\"
  RFT_PROPERTIES = 7,          // "~<...>"
  RFT_PROPERTIES_CLOSE = 8,    // "~>" or "~<~name;~name>"
  RFT_METADATA = 9,            // "~{...}"
  RFT_METADATA_CLOSE = 10,     // "~{~name@label}"
  RFT_STRUCTURE = 11,          // "~[name@label<...>]"
  RFT_STRUCTURE_CLOSE = 12,    // "~]" or "~[~name@label]"
  RFT_INSERTABLE = 13,         // one item of "~(...)"
  RFT_MARK_PAREN = 14,         // "~)"
  RFT_MARK_BRACE = 15,         // "~}"
  RFT_EMBEDDED = 16,           // raw data after a metadata tag with a delimiter
  RFT_EMBEDDED_DELIMITER = 17  // the delimiter that ended the data
};

// Value kinds of an rRFEntry.
enum : uint8_t {
  ET_NONE = 0,       // nothing written: reads as boolean true
  ET_INTEGER = 1,    // 64-bit integer
  ET_DOUBLE = 2,     // double
  ET_BOOLEAN = 3,    // "!" 0 or "*" 1
  ET_DATA = 4,       // data sequence: a cEncoding of code points
  ET_ID = 5,         // a name
  ET_LABEL = 6,      // "@" label
  ET_IDLABEL = 7,    // "name@label"
  ET_REFERENCE = 8,  // "#" name
  ET_DEREF = 9,      // "#" name with a dereference path
  ET_ARRAY = 10,     // "[" value {"," value} "]"
  ET_RECORD = 11,    // "(" entries ")"
  ET_CAST = 12,      // "&" type "(" values ")"
};

// Run kinds of a control run.
enum : uint8_t {
  RF_CONTROL_MIXED = 0,
  RF_CONTROL_TABS = 1,
  RF_CONTROL_CRS = 2,
  RF_CONTROL_LFS = 3,
  RF_CONTROL_CRLFS = 4,
};

// Metadata value kinds.
enum : uint8_t {
  RF_META_NONE = 0,
  RF_META_PROPERTIES = 1,
  RF_META_ARRAY = 2,
  RF_META_VALUE = 3,
  RF_META_TYPE = 4,
  RF_META_RECORD_TYPE = 5,
};

// Insertable item kinds.
enum : uint8_t {
  RF_ITEM_NAMED = 1,  // a name or a "#" reference, optionally with a property list
  RF_ITEM_CAST = 2,
  RF_ITEM_DEREF = 3,
  RF_ITEM_DATA = 4,
  RF_ITEM_TILDES = 5,
};

// The records of the model come from the parser's arena while it parses and
// from the heap otherwise; each frees itself rightly either way, and the
// arena's records go with their parser at once.
void* rf_store_allocate(size_t size);
void rf_store_free(void* p) noexcept;

#define RF_STORED_RECORD(T)                                                           \
  static void* operator new(size_t size) {                                            \
    static_assert(alignof(T) <= 8, "model records are stored with 8-byte alignment"); \
    return rf_store_allocate(size);                                                   \
  }                                                                                   \
  static void operator delete(void* p) noexcept {                                     \
    rf_store_free(p);                                                                 \
  }                                                                                   \
  static void* operator new(size_t, void* place) noexcept {                           \
    return place;                                                                     \
  }                                                                                   \
  static void operator delete(void*, void*) noexcept {}

class cRFArena;
class cRFProperties;
class cRFEntries;
class cRFDeref;
class cRFIndex;
class cRFSize;
class cRFTagMapEntries;
struct rRFCast;

// Entries of the lists below are appended only, so the constructors may set the
// list's next link to nil: an appended entry is always the last one.

// A typed value. Zero-filled storage is a valid empty value (kind 0); the
// destructor frees what the payload owns.
struct rRFEntry {
  RF_STORED_RECORD(rRFEntry)
  rRFEntry* next = nullptr;  // link word of cRFEntries
  uint8_t kind = ET_NONE;
  uint8_t hexadecimal = 0;
  union {
    int64_t integer;
    double real;
    uint8_t boolean;
    void* object;  // std::string (5..8), cEncoding (4), cRFDeref (9), cRFEntries (10),
                   // cRFProperties (11), rRFCast (12)
  } payload{};

  rRFEntry() = default;
  rRFEntry(const rRFEntry&) = delete;
  rRFEntry& operator=(const rRFEntry&) = delete;
  ~rRFEntry() { Clear(); }

  // Frees the payload and leaves an empty value.
  void Clear();
  // Takes over the other entry's value, leaving it empty.
  void TakeFrom(rRFEntry& other);

  // The payload by kind; nullptr for another kind.
  const std::string* Text() const;  // kinds 5, 6, 7, 8
  // Kind 4. A plain 8-bit text is kept packed until it is first asked for;
  // the encoding made then stays with the value (nullptr if it cannot be had).
  cEncoding* Data() const;
  cRFDeref* Deref() const;        // kind 9
  cRFEntries* Array() const;      // kind 10
  cRFProperties* Record() const;  // kind 11
  rRFCast* Cast() const;          // kind 12
};

// A declared type: ["&"] name ["[" sizes "]"] or "&" name "(" name ")".
struct rRFType {
  RF_STORED_RECORD(rRFType)
  std::string name1;
  std::string name2;
  uint8_t cast = 0;
  std::unique_ptr<cRFSize> dimensions;
  rRFType();
  ~rRFType();
};

struct rRFCast {
  RF_STORED_RECORD(rRFCast)
  std::string type_name;
  rRFEntry value;  // one value, or an array of the values when there were several
};

struct rRFProperty {
  RF_STORED_RECORD(rRFProperty)
  rRFProperty* next = nullptr;  // link word of cRFProperties
  std::string name;
  std::unique_ptr<rRFType> type;
  uint8_t reference = 0;  // written with "#"
  rRFEntry value;
  rRFProperty* pair = nullptr;  // the property of the same name in a paired list or closer
};

struct rRFDerefMember {
  RF_STORED_RECORD(rRFDerefMember)
  rRFDerefMember* next = nullptr;
  std::string name;
  std::unique_ptr<cRFIndex> indices;
  rRFDerefMember();
  ~rRFDerefMember();
};

struct rRFIndexEntry {
  RF_STORED_RECORD(rRFIndexEntry)
  rRFIndexEntry* next = nullptr;
  uint8_t kind = 0;  // 0 number, 1 nested path
  uint32_t number = 0;
  std::unique_ptr<cRFDeref> path;
  rRFIndexEntry();
  ~rRFIndexEntry();
};

struct rRFSizeEntry {
  RF_STORED_RECORD(rRFSizeEntry)
  rRFSizeEntry* next = nullptr;
  uint32_t size = 0;
};

// One run of the source map: characters of one role.
struct rRFTagMapEntry {
  RF_STORED_RECORD(rRFTagMapEntry)
  rRFTagMapEntry* next = nullptr;
  uint8_t role = 0;
  uint32_t first = 0;  // 1-based position in the map's text
  uint32_t count = 0;
};

// An owning list of T entries, linked through their next words in the order
// appended. The entries are records of the model like the list itself, so a
// list of a few entries costs a few small pieces of its parse's arena. The
// lists are never copied.
template <class T>
class cRFList {
 public:
  RF_STORED_RECORD(cRFList)
  cRFList() = default;
  ~cRFList() { Clear(); }
  cRFList(const cRFList&) = delete;
  cRFList& operator=(const cRFList&) = delete;

  // A new entry at the end; raises 203 when it cannot be had.
  T* Add();
  // n new entries at the end, the first of them; nullptr (and the list as it
  // was) when they cannot be had or n is 0.
  T* Append(uint32_t n) noexcept;
  T* Head() const { return mHead; }
  T* First() const { return mHead; }
  T* Last() const { return mTail; }
  uint32_t Count() const { return mCount; }
  // The entry at a 1-based position, or nullptr.
  T* Get(uint32_t position) const;
  // Destroys the entries.
  void Clear() noexcept;

 private:
  T* mHead = nullptr;
  T* mTail = nullptr;
  uint32_t mCount = 0;
};

template <class T>
inline T* cRFList<T>::Add() {
  T* entry = nullptr;
  try {
    entry = new T();
  } catch (const std::bad_alloc&) {
    raise_error(errNEnoughMem, "{cRFList.Add}");
  }
  if (mTail != nullptr)
    mTail->next = entry;
  else
    mHead = entry;
  mTail = entry;
  ++mCount;
  return entry;
}

template <class T>
inline T* cRFList<T>::Append(uint32_t n) noexcept {
  if (n == 0 || n > UINT32_MAX - mCount) return nullptr;
  T* first = nullptr;
  T* last = nullptr;
  try {
    for (uint32_t i = 0; i < n; ++i) {
      T* entry = new T();
      if (last != nullptr)
        last->next = entry;
      else
        first = entry;
      last = entry;
    }
  } catch (...) {
    while (first != nullptr) {
      T* next = first->next;
      delete first;
      first = next;
    }
    return nullptr;
  }
  if (mTail != nullptr)
    mTail->next = first;
  else
    mHead = first;
  mTail = last;
  mCount += n;
  return first;
}

template <class T>
inline T* cRFList<T>::Get(uint32_t position) const {
  if (position == 0 || position > mCount) return nullptr;
  T* entry = mHead;
  while (--position > 0) entry = entry->next;
  return entry;
}

template <class T>
inline void cRFList<T>::Clear() noexcept {
  for (T* entry = mHead; entry != nullptr;) {
    T* next = entry->next;
    delete entry;
    entry = next;
  }
  mHead = mTail = nullptr;
  mCount = 0;
}

class cRFProperties : public cRFList<rRFProperty> {};
class cRFEntries : public cRFList<rRFEntry> {};
class cRFDeref : public cRFList<rRFDerefMember> {};
class cRFIndex : public cRFList<rRFIndexEntry> {};
class cRFSize : public cRFList<rRFSizeEntry> {};
class cRFTagMapEntries : public cRFList<rRFTagMapEntry> {};

// Payload records of the tag tokens.
struct rRFT_CONTROL {
  RF_STORED_RECORD(rRFT_CONTROL)
  uint8_t run_kind = RF_CONTROL_MIXED;
  std::string text;
  uint32_t count = 0;  // CR LF pairs for run kind 4, else characters
};

struct rRFT_SECTION {
  RF_STORED_RECORD(rRFT_SECTION)
  std::string name1;
  std::string name2;
  std::unique_ptr<cRFProperties> properties;
  rRFT_SECTION* link = nullptr;  // the paired opener's or named closer's payload
};

struct rRFT_STRUCTURE {
  RF_STORED_RECORD(rRFT_STRUCTURE)
  std::string name1;
  std::string name2;
  uint8_t reference = 0;
  std::unique_ptr<cRFProperties> properties;
  rRFT_STRUCTURE* link = nullptr;
};

struct rRFT_METADATA {
  RF_STORED_RECORD(rRFT_METADATA)
  uint8_t value_kind = RF_META_NONE;
  std::string name1;
  std::string name2;  // label or alias
  std::unique_ptr<rRFType> type;
  uint8_t variable = 0;
  rRFT_METADATA* link = nullptr;
  // The value, by value kind: properties (1 and 5), array (2), entry (3).
  std::unique_ptr<cRFProperties> properties;
  std::unique_ptr<cRFEntries> array;
  std::unique_ptr<rRFEntry> entry;
};

struct rRFT_INSERTABLE {
  RF_STORED_RECORD(rRFT_INSERTABLE)
  uint8_t item_kind = 0;
  std::string name1;
  std::string name2;
  uint8_t reference = 0;
  // The value, by item kind.
  std::unique_ptr<cRFProperties> properties;  // 1 (optional)
  std::unique_ptr<rRFCast> cast;              // 2
  std::unique_ptr<cRFDeref> deref;            // 3
  std::unique_ptr<cEncoding> data;            // 4
  uint32_t tildes = 0;                        // 5
  rRFT_INSERTABLE();
  ~rRFT_INSERTABLE();
};

// The source map of one tag token: the characters it consumed and their roles.
struct rRFTagMap {
  RF_STORED_RECORD(rRFTagMap)
  std::unique_ptr<cEncoding> text;
  cRFTagMapEntries runs;
  rRFTagMap();
  ~rRFTagMap();
};

// A token. Zero-filled storage is a valid empty token; the list's finaliser
// frees the payload by kind.
struct rRFToken {
  rRFToken* next;     // link word of cRuneformTokens
  rRFTagMap* map;     // nil unless the parser keeps a source map
  rRFToken* partner;  // the matching opener or closer
  void* payload;      // by kind; nil for kinds 0, 3, 4, 14, 15 and the bare closers
  uint8_t kind;
  uint32_t count;  // kinds 3 and 4

  const rRFT_CONTROL* Control() const;
  // Kinds 2 and 17. A plain 8-bit text is kept packed until it is first asked
  // for; the encoding made then stays with the token (nullptr if it cannot be had).
  cEncoding* Text() const;
  rRFT_SECTION* Section() const;
  cRFProperties* Properties() const;  // kinds 7 and 8
  rRFT_METADATA* Metadata() const;    // kinds 9 and 10
  rRFT_STRUCTURE* Structure() const;
  rRFT_INSERTABLE* Insertable() const;
  cWriteFlow* Embedded() const;
};

// The tokens of a parse in document order, linked through their next words.
// They are records of the model, stored with the payloads they hold.
class cRuneformTokens {
 public:
  // Tokens come from the arena when one is given, which must outlive the
  // list; else each from the heap.
  explicit cRuneformTokens(cRFArena* arena = nullptr) : mArena(arena) {}
  ~cRuneformTokens() { Clear(); }
  cRuneformTokens(const cRuneformTokens&) = delete;
  cRuneformTokens& operator=(const cRuneformTokens&) = delete;

  // A new token of the kind at the end; raises 203 when it cannot be had.
  rRFToken* Add(uint8_t kind);
  rRFToken* Head() const { return mHead; }
  uint32_t Count() const { return mCount; }
  // Frees every token with its payload.
  void Clear() noexcept;

 private:
  friend class cRuneformReader;
  // Appends a token made elsewhere in the list's storage.
  void Link(rRFToken* token) noexcept {
    if (mTail != nullptr)
      mTail->next = token;
    else
      mHead = token;
    mTail = token;
    ++mCount;
  }

  cRFArena* mArena;
  rRFToken* mHead = nullptr;
  rRFToken* mTail = nullptr;
  uint32_t mCount = 0;
};

// ===========================================================================
// Parser
// ===========================================================================

class cParserRuneform;

// The default item budget of a parse. Documents of the size the skin
// container allows (16 MiB) stay well within a few hundred megabytes with it,
// and no skin needs a fraction of it.
constexpr uint32_t cnRuneformItemBudget = 1u << 19;

// Called with the share of the document read so far, in percent; false stops
// the parse.
using tRuneformProgress = std::function<bool(cParserRuneform* parser, double percent)>;

class cParserRuneform : public cException {
 public:
  explicit cParserRuneform(bool source_map = false);
  ~cParserRuneform() override;

  // Parses the text of an opened flow (8-bit units). True at once when opened.
  bool Open(cFlow* flow, const tRuneformProgress& progress = {});
  // Parses the text of an associated encoding, which must not have fed before.
  bool OpenEncoding(cEncoding* encoding, const tRuneformProgress& progress = {});

  rRFToken* FirstToken() const { return mTokens.Head(); }
  bool IsOpened() const { return mOpened != 0; }
  // The character count at which the last parse failed; 0 after success.
  uint32_t FailurePosition() const { return mFailurePosition; }

  // The items of the token model a parse may make: tokens, properties, values
  // and the parts of names, paths, dimensions and source maps. A document
  // that needs more fails with errRuneformTooLarge as its item is read, so
  // that memory stays bounded (a few hundred bytes an item at most).
  uint32_t ItemBudget() const { return mItemBudget; }
  void SetItemBudget(uint32_t items) { mItemBudget = items; }

  // The pairing comparison: exactly equal, case-sensitive.
  static bool NamesEqual(std::string_view a, std::string_view b) { return a == b; }

 private:
  friend class cRuneformReader;

  uint8_t mOpened = 0;
  // Declared before the tokens, whose records it holds, so it outlives them.
  std::unique_ptr<cRFArena> mArena;
  cRuneformTokens mTokens;
  uint8_t mSourceMap = 0;
  uint32_t mFailurePosition = 0;
  uint32_t mItemBudget = cnRuneformItemBudget;
};

// ===========================================================================
// Token queries
// ===========================================================================

// What an opener is, for is_closing_token.
struct rRFMatch {
  uint8_t kind = 0;             // 5, 7, 9 or 11
  rRFToken* partner = nullptr;  // the opener's partner
  void* link = nullptr;         // the opener payload's link; for kind 7 the property sought
};

// Value-kind sets for match_metadata: bit k stands for metadata value kind k.
constexpr uint8_t rf_meta_kinds(std::initializer_list<uint8_t> kinds) {
  uint8_t set = 0;
  for (uint8_t k : kinds) set |= static_cast<uint8_t>(1u << k);
  return set;
}

// Names compare in their str_trim_upper forms. A label of exactly "~" matches
// any second name of a section.
bool match_section(const rRFToken* token, std::string_view name, std::string_view label, rRFMatch* match);
bool match_structure(const rRFToken* token, std::string_view name, std::string_view label, rRFMatch* match);
bool match_metadata(const rRFToken* token, uint8_t value_kinds, std::string_view name, std::string_view label,
                    rRFMatch* match);
bool find_property(const rRFToken* token, std::string_view name, rRFProperty*& property);
bool is_closing_token(const rRFToken* token, const rRFMatch& match);

bool value_as_string(const rRFProperty* property, std::string& text);
bool value_as_reference(const rRFProperty* property, std::string& text);
bool value_as_integer(const rRFProperty* property, int32_t& n);
bool value_as_float(const rRFProperty* property, double& x);
bool value_as_boolean(const rRFProperty* property, bool& b);
bool value_text_as_boolean(const rRFProperty* property, bool& b);
bool value_as_color(const rRFProperty* property, uint32_t& color);

bool entry_as_string(const rRFEntry* entry, std::string& text);
bool entry_as_integer(const rRFEntry* entry, int32_t& n);
bool entry_as_float(const rRFEntry* entry, double& x);
bool entry_as_color(const rRFEntry* entry, uint32_t& color);
