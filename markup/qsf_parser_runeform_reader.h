// The Runeform reader's shared parts: the phases, states and source-map roles
// its error texts and maps name, the character classes of the syntax, and the
// reader itself, whose constructs are read in the qsf_parser_runeform_read*
// files, one family of constructs each.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/qsf_base_text.h"
#include "core/qsf_encoding.h"
#include "markup/qsf_parser_runeform.h"
#include "markup/qsf_parser_runeform_arena.h"

namespace rf_read {

constexpr int32_t kEnd = -2;
// Nesting of values and paths beyond this depth is refused as a syntax error,
// so that no document can exhaust the stack.
constexpr int kMaxDepth = 200;

enum : uint8_t {
  phSection = 1,
  phProperties = 2,
  phProperty = 3,
  phMetadata = 4,
  phStructure = 5,
  phInsertable = 6,
  phValue = 8,
  phType = 9,
  phText = 10,
  phDeref = 15,
  phEmbedded = 16,
  phId = 18,
  phLabel = 21,
  phComment = 24,
  phNumb = 30,
};

// States. The tag phases share one numbering; values, types, paths and labels
// have their own.
enum : uint8_t {
  // section, property list, metadata, structure, insertable
  stNextTokenAfter = 0,
  stTypedeclBefore = 1,
  stTypedeclEnd = 2,
  stTypedeclAfter = 3,
  stTypedeclAssign = 4,
  stOpen = 10,
  stOpenAfter = 11,
  stIdEnd = 13,
  stIdEndAfter = 14,
  stAliasOpen = 15,
  stAliasEnd = 16,
  stLabelAfter = 21,
  stExitOpenMore = 22,
  stExitOpen = 23,
  stListExitAfter = 14,
  stExitIdEnd = 25,
  stExitAfter = 26,
  stVarDataAfter = 29,
  stExitEscape = 29,
  stVarEnd = 31,
  stVarEndAfter = 32,
  stPropertiesAfter = 33,
  stExitNext = 33,
  stAliasAfter = 34,
  stVarTypeAfter = 35,
  // property-list entries
  stIdVarBefore = 10,
  stIdVarAfter = 11,
  stTypeAfter = 12,
  stDataAfter = 13,
  // values
  stCastIdEnd = 1,
  stCastEntryAfter = 2,
  stCastNextAfter = 3,
  stRecordIdAfter = 12,
  stArray = 14,
  stNumber = 23,
  stDataSequence = 28,
  stRecordEntryAfter = 33,
  // types
  stDimBefore = 1,
  stDimAfter = 2,
  stDimNext = 3,
  stOpenCast = 11,
  stEnumEnd = 14,
  // paths
  stDerefOpen = 10,
  stIndexOpen = 12,
  stIndexAfter = 23,
  // labels
  stNestEnd = 11,
  stString = 28,
};

// Source-map roles of the characters of a tag.
enum : uint8_t {
  roPunct = 0,
  roTilde = 1,
  roBlank = 2,
  roBreak = 3,
  roComment = 4,
  roName = 5,
  roLabel = 6,
  roType = 7,
  roHashName = 8,
  roDeclName = 9,
  roValue = 11,
  roJoin = 12,
  roMetaAssign = 13,
  roItemSep = 14,
  roListOpen = 15,
  roListSep = 16,
  roTypeColon = 17,
  roListAssign = 18,
  roListClose = 19,
  roDimOpen = 20,
  roDimSep = 21,
  roDimDigit = 22,
  roDimClose = 23,
  roArrayOpen = 24,
  roArraySep = 25,
  roArrayClose = 26,
  roRecordOpen = 27,
  roRecordSep = 28,
  roRecordAssign = 29,
  roRecordClose = 30,
  roCastOpen = 31,
  roCastSep = 32,
  roCastClose = 33,
};

// Digits and letters are the core's ASCII classes.
constexpr bool is_id_start(int32_t c) {
  return is_letter(c) || c == '_';
}
constexpr bool is_id_char(int32_t c) {
  return is_id_start(c) || is_digit(c);
}
constexpr bool is_blank(int32_t c) {
  return c == 9 || c == 32;
}
constexpr bool is_break(int32_t c) {
  return c == 10 || c == 13;
}
constexpr bool is_data_start(int32_t c) {
  return c == '"' || c == '$' || c == '%';
}

// Classes of running text; each class is a run of its own.
enum : uint8_t { clControl, clSpace, clNbsp, clText };

constexpr uint8_t text_class(int32_t c) {
  if (c < 32) return clControl;
  if (c == 32) return clSpace;
  if (c == 160) return clNbsp;
  return clText;
}

// A code point of text that fits a byte and ends no run.
constexpr bool is_plain_byte(int32_t c) {
  return c > 32 && c <= 255 && c != '~' && c != 160;
}

// Byte classes of the runs the reader takes from its feed at once. The feed's
// byte copy holds 0 for every point beyond a byte (and for the end), and 0
// belongs to no class, so a scan stops there and the point-by-point reading
// takes over.
enum : uint8_t {
  bcId = 1,        // identifier characters
  bcDigit = 2,     // decimal digits
  bcText = 4,      // plain text bytes (is_plain_byte)
  bcSpace = 8,     // blanks and line breaks
  bcQuoted = 16,   // what a quoted value takes as it stands: not below 32, not '"'
  bcComment = 32,  // what a comment takes: not '}', not 0
};

struct rByteClasses {
  uint8_t of[256];
};

constexpr rByteClasses make_byte_classes() {
  rByteClasses t{};
  for (int c = 1; c < 256; ++c) {
    uint8_t m = bcComment;
    if (c == '}') m = 0;
    if (is_id_char(c)) m |= bcId;
    if (is_digit(c)) m |= bcDigit;
    if (is_plain_byte(c)) m |= bcText;
    if (is_blank(c) || is_break(c)) m |= bcSpace;
    if (c >= 32 && c != '"') m |= bcQuoted;
    t.of[c] = m;
  }
  return t;
}

inline constexpr rByteClasses kByteClasses = make_byte_classes();

// True when the code point is a byte of the class.
inline bool in_class(int32_t c, uint8_t cls) {
  return static_cast<uint32_t>(c) < 256 && (kByteClasses.of[c] & cls) != 0;
}

// An owned encoding of the code points. Code points below 256 are adopted as
// bytes in one copy (bytes is a scratch buffer); wider text starts empty with
// 8-bit units and grows point by point, widening the units when one needs more.
std::unique_ptr<cEncoding> make_encoding(const std::u32string& points, std::string& bytes, const char* tag,
                                         const char* grow_tag);
// The same as a text payload of a token or value, stored with the model's
// records; rf_delete_text frees it.
cEncoding* make_text(const std::u32string& points, std::string& bytes, const char* tag, const char* grow_tag);

// Two names as a map key. The views point into token payloads, which never
// move, so no key text is copied.
struct rNames {
  std::string_view name1;
  std::string_view name2;
  bool operator==(const rNames&) const = default;
};

// Names are a few characters: a byte loop costs less than a call per name.
struct rNamesHash {
  size_t operator()(const rNames& names) const {
    uint64_t h = 0xCBF29CE484222325ull;
    for (char c : names.name1) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
    h = (h ^ 0x1FF) * 0x100000001B3ull;  // no byte: "ab","c" and "a","bc" differ
    for (char c : names.name2) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

template <class T>
using tNamesMap = std::unordered_map<rNames, T, rNamesHash>;

// Section openers by their two names, the first opener of each pair of names
// kept. Every section of a document goes in, so the openers sit in one array
// probed in order from their hash, which a lookup mostly finds in one place.
class cSectionIndex {
 public:
  // Keeps an opener already held for the same names.
  void Add(rRFToken* token) {
    if ((mUsed + 1) * 2 > mSlots.size()) Grow();
    const rRFT_SECTION* section = token->Section();
    const size_t hash = rNamesHash()(rNames{section->name1, section->name2});
    size_t i = hash & (mSlots.size() - 1);
    for (; mSlots[i].token != nullptr; i = (i + 1) & (mSlots.size() - 1))
      if (mSlots[i].hash == hash && Holds(mSlots[i].token, section->name1, section->name2)) return;
    mSlots[i] = {hash, token};
    ++mUsed;
  }

  rRFToken* Find(std::string_view name1, std::string_view name2) const {
    if (mSlots.empty()) return nullptr;
    const size_t hash = rNamesHash()(rNames{name1, name2});
    for (size_t i = hash & (mSlots.size() - 1); mSlots[i].token != nullptr; i = (i + 1) & (mSlots.size() - 1))
      if (mSlots[i].hash == hash && Holds(mSlots[i].token, name1, name2)) return mSlots[i].token;
    return nullptr;
  }

 private:
  struct rSlot {
    size_t hash = 0;
    rRFToken* token = nullptr;
  };

  static bool Holds(const rRFToken* token, std::string_view name1, std::string_view name2) {
    const rRFT_SECTION* section = token->Section();
    return cParserRuneform::NamesEqual(section->name1, name1) &&
           cParserRuneform::NamesEqual(section->name2, name2);
  }

  // Twice the slots, 64 at first.
  void Grow() {
    std::vector<rSlot> old(std::max<size_t>(64, mSlots.size() * 2));
    old.swap(mSlots);
    for (const rSlot& slot : old) {
      if (slot.token == nullptr) continue;
      size_t i = slot.hash & (mSlots.size() - 1);
      while (mSlots[i].token != nullptr) i = (i + 1) & (mSlots.size() - 1);
      mSlots[i] = slot;
    }
  }

  std::vector<rSlot> mSlots;  // a power of two, at most half in use
  size_t mUsed = 0;
};

// Openers that wait for a closer of their two names, the latest of each pair
// of names found first. Emptied at every section opener, so it mostly holds a
// few: emptying clears the slots in use, not the whole table.
class cOpenerStacks {
 public:
  void Push(std::string_view name1, std::string_view name2, rRFToken* token) {
    rSlot& slot = SlotOf(name1, name2, true);
    mEntries.push_back(rEntry{token, slot.top});
    slot.top = static_cast<int32_t>(mEntries.size() - 1);
  }
  // The latest opener of the names not yet taken, or nullptr.
  rRFToken* Pop(std::string_view name1, std::string_view name2) {
    if (mUsed.empty()) return nullptr;
    rSlot& slot = SlotOf(name1, name2, false);
    if (!slot.used || slot.top < 0) return nullptr;
    const rEntry& entry = mEntries[static_cast<size_t>(slot.top)];
    slot.top = entry.below;
    return entry.token;
  }
  void Clear() {
    for (size_t i : mUsed) mSlots[i].used = false;
    mUsed.clear();
    mEntries.clear();
  }

 private:
  struct rEntry {
    rRFToken* token;
    int32_t below;  // the entry of the same names pushed before, or -1
  };
  struct rSlot {
    size_t hash = 0;
    std::string_view name1, name2;
    int32_t top = -1;
    bool used = false;
  };

  // The slot of the names; an unused one (taken when add) if they have none.
  rSlot& SlotOf(std::string_view name1, std::string_view name2, bool add) {
    if (add && (mUsed.size() + 1) * 2 > mSlots.size()) Grow();
    const size_t hash = rNamesHash()(rNames{name1, name2});
    const size_t mask = mSlots.size() - 1;
    size_t i = hash & mask;
    for (; mSlots[i].used; i = (i + 1) & mask)
      if (mSlots[i].hash == hash && cParserRuneform::NamesEqual(mSlots[i].name1, name1) &&
          cParserRuneform::NamesEqual(mSlots[i].name2, name2))
        return mSlots[i];
    if (add) {
      mSlots[i] = rSlot{hash, name1, name2, -1, true};
      mUsed.push_back(i);
    }
    return mSlots[i];
  }

  // Twice the slots, 16 at first.
  void Grow() {
    std::vector<rSlot> old(std::max<size_t>(16, mSlots.size() * 2));
    old.swap(mSlots);
    mUsed.clear();
    const size_t mask = mSlots.size() - 1;
    for (const rSlot& slot : old) {
      if (!slot.used) continue;
      size_t i = slot.hash & mask;
      while (mSlots[i].used) i = (i + 1) & mask;
      mSlots[i] = slot;
      mUsed.push_back(i);
    }
  }

  std::vector<rSlot> mSlots;  // a power of two, at most half in use
  std::vector<size_t> mUsed;  // the slots in use
  std::vector<rEntry> mEntries;
};

// A property name with its "#" flag as a key.
inline rNames property_key(const rRFProperty& p) {
  return rNames{p.reference ? "#" : "", p.name};
}

}  // namespace rf_read

// The reader of one parse. It lives for one OpenEncoding call.
class cRuneformReader {
 public:
  cRuneformReader(cParserRuneform& parser, cEncoding& encoding, const tRuneformProgress& progress)
      : mParser(parser), mEn(encoding), mTokens(parser.mTokens), mProgress(progress) {}
  cRuneformReader(const cRuneformReader&) = delete;
  cRuneformReader& operator=(const cRuneformReader&) = delete;

  void Run();
  uint32_t Count() const { return mCount; }

 private:
  // Sets phase and state for a construct and restores the outer ones after it.
  struct rScope {
    rScope(cRuneformReader& reader, uint8_t phase, uint8_t state)
        : r(reader), phase(reader.mPhase), state(reader.mState) {
      r.mPhase = phase;
      r.mState = state;
    }
    ~rScope() {
      r.mPhase = phase;
      r.mState = state;
    }
    cRuneformReader& r;
    uint8_t phase, state;
  };
  struct rDepth {
    explicit rDepth(cRuneformReader& reader) : r(reader) {
      if (++r.mDepth > rf_read::kMaxDepth) r.Fail();
    }
    ~rDepth() { --r.mDepth; }
    cRuneformReader& r;
  };

  // Input
  void Start();
  void Advance() {
    ++mCount;
    mCh = mFeedNext < mFeedEnd ? mFeed[mFeedNext++] : Refill();
    if (mCh < 0 || mWatched) Accept();
  }
  int32_t Refill();
  void NarrowFeed();
  // Runs may be taken from the feed at once when no one watches or maps the
  // characters one by one.
  bool Fast() const { return mMapToken == nullptr && !mWatched; }
  // The end of the run of class cls in the feed from the next point on: the
  // index of the first point of another class, at most mFeedEnd.
  template <uint8_t cls>
  int32_t ScanFeed() const;
  // Moves past the points of the feed up to end (from ScanFeed), as as many
  // Advance calls would.
  void SkipFeed(int32_t end) {
    mCount += static_cast<uint32_t>(end - mFeedNext);
    mFeedNext = end;
  }
  // Takes the current point and those after it while they are bytes of the
  // class, appending them to out.
  template <uint8_t cls>
  void TakeRun(uint8_t role, std::string& out);
  int32_t FeedCounter() const;
  int32_t FeedOffset() const;
  void Accept();
  void Take(uint8_t role) {
    if (mMapToken != nullptr) MapChar(role);
    Advance();
  }
  [[noreturn]] void Fail();
  void Expect(int32_t c, uint8_t role) {
    if (mCh != c) Fail();
    Take(role);
  }
  void SkipBlanks() {
    if (rf_read::in_class(mCh, rf_read::bcSpace) || mCh == '{') SkipBlanksOn();
  }
  void SkipBlanksOn();
  bool Blanks();
  void SkipComment();

  // Counts one more item of the model against the parser's budget.
  void Charge() {
    if (++mItems > mParser.mItemBudget) OverBudget();
  }
  [[noreturn]] void OverBudget();

  // Tokens: mostly straight from the arena's current block.
  rRFToken* NewToken(uint8_t kind) {
    Charge();
    auto* token = static_cast<rRFToken*>(mParser.mArena->TryAllocate(sizeof(rRFToken)));
    if (token == nullptr) return mTokens.Add(kind);
    *token = rRFToken{};
    token->kind = kind;
    mTokens.Link(token);
    return token;
  }

  // Running text
  bool ReadRunInFeed();
  void ReadRun(rRFToken* token, uint8_t cls, std::u32string& points);
  void FinishRun(rRFToken* token, uint8_t cls, std::u32string& points);
  void SetControl(rRFToken* token, std::string&& run);
  void Escape();

  // Names
  std::string ReadId(uint8_t role);
  void ReadId(uint8_t role, std::string& name);
  std::string ReadHashName(uint8_t role);
  void ReadHashName(uint8_t role, std::string& name);
  std::string ReadLabel();

  // Tags
  void ReadSection(rRFToken* token);
  void ReadSectionCloser(rRFToken* token);
  void ReadSectionNames(rRFT_SECTION& section, uint8_t after_name, uint8_t after_label);
  void ReadPropertyTag(rRFToken* token);
  void ReadPropertyCloser(rRFToken* token);
  void ReadProperties(cRFProperties& list, bool record_type);
  void ReadMetadata(rRFToken* token);
  void ReadMetadataElement(rRFToken* token, rRFT_METADATA& md);
  void ReadDeclarations(rRFToken* token);
  void ReadVariable(rRFT_METADATA& md);
  void ReadTypeDeclaration(rRFT_METADATA& md);
  void ReadAlias(rRFT_METADATA& md, uint8_t role);
  void ReadMetadataCloser(rRFToken* token);
  void CloseMetadata(rRFToken* token, rRFT_METADATA& md);
  void ReadStructure(rRFToken* token);
  void ReadStructureCloser(rRFToken* token);
  void ReadInsertable(rRFToken* token);
  void ReadInsertableItem(rRFT_INSERTABLE& item);

  // Values
  bool IsValueStart(int32_t c) const;
  void ReadValue(rRFEntry& entry, bool required);
  void ReadNumber(rRFEntry& entry);
  void* PackedText(const std::u32string& points);
  void ReadHexadecimal(rRFEntry& entry, std::string& text);
  void ReadFraction(rRFEntry& entry, std::string& text);
  void ReadDataSequence(std::u32string& points);
  void ReadCodePointPart(std::u32string& points);
  void ReadQuoted(std::u32string& points);
  void ReadArray(cRFEntries& array, uint8_t open_state, uint8_t after_state);
  void ReadRecord(cRFProperties& record);
  void ReadCast(rRFCast& cast);
  void ReadType(rRFType& type);
  void ReadDimensions(rRFType& type);
  uint32_t ReadDigits(uint8_t role);
  void ReadDeref(cRFDeref& path, std::string first);
  void ReadIndices(rRFDerefMember& member);

  // Embedded data
  void ReadEmbedded(const rRFProperty& delimiter);
  void ReadCountedData(int32_t from, int32_t count);
  void ReadDelimitedData(const std::u32string& delimiter);
  void StoreEmbedded(rRFToken* token, int32_t from, int32_t size);

  // Pairing
  void PairSectionOpener(rRFToken* token);
  void PairSectionCloser(rRFToken* token);
  void PairListCloser(rRFToken* token);
  void PairStructureCloser(rRFToken* token);
  void PairNamedStructureCloser(rRFToken* token);
  void PairClosedName(rRFProperty* name);
  void RegisterList(rRFToken* token);
  void ResetPairing();

  // Source map
  void BeginMap(rRFToken* token, bool tilde);
  void FinishMap();
  void EndTagMap();
  void MapChar(uint8_t role);

  cParserRuneform& mParser;
  cEncoding& mEn;
  cRuneformTokens& mTokens;
  const tRuneformProgress& mProgress;

  int32_t mCh = rf_read::kEnd;
  uint32_t mCount = 0;
  uint32_t mItems = 0;    // items of the model made so far
  bool mWatched = false;  // a progress callback is given
  // Text points fed ahead of the one being read: [mFeedNext, mFeedEnd) of mFeed.
  static constexpr int32_t kFeedBlock = 4096;
  int32_t mFeed[kFeedBlock];
  // The feed as bytes, 0 for the points beyond a byte, and a tail of zeros
  // after mFeedEnd that ends every scan and lets a scan read whole vectors.
  static constexpr int32_t kFeedTail = 16;
  uint8_t mFeed8[kFeedBlock + kFeedTail];
  int32_t mFeedNext = 0;
  int32_t mFeedEnd = 0;

  // The bytes of a text being adopted.
  std::string mBytes;
  // The code points of a data sequence being read.
  std::u32string mPoints;
  int32_t mTotal = 0;
  int32_t mStep = 0;
  uint8_t mPhase = rf_read::phText;
  uint8_t mState = 0;
  int mDepth = 0;

  // Pairing: openers that a later closer may still find. A backward search
  // from a closer stops at the latest section opener, so these are emptied at
  // each one; the named section closer searches the whole document instead.
  struct rPendingList {
    const rRFToken* list;
    std::vector<rRFProperty*> properties;
    size_t next = 0;
  };
  std::vector<rRFToken*> mOpenLists;
  std::vector<rRFToken*> mOpenStructures;
  rf_read::cOpenerStacks mNamedStructures;
  rf_read::cOpenerStacks mNamedMetadata;
  rf_read::tNamesMap<std::vector<rPendingList>> mPendingNames;
  rf_read::cSectionIndex mSections;
  rRFToken* mLatestSection = nullptr;

  // Source map of the tag being read.
  rRFToken* mMapToken = nullptr;
  std::u32string mMapText;
};

template <uint8_t cls>
inline int32_t cRuneformReader::ScanFeed() const {
  using namespace rf_read;
  int32_t end = mFeedNext;
#if defined(__SSE2__)
  // The classes of long runs a vector at a time; the zeros after the feed
  // stop every one of them within the buffer.
  if constexpr (cls == bcText || cls == bcQuoted || cls == bcComment) {
    for (;; end += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mFeed8 + end));
      __m128i stop;
      if constexpr (cls == bcText) {
        // not above 32, '~' or the no-break space
        const __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(32)), _mm_set1_epi8(32));
        stop = _mm_or_si128(low, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('~')),
                                              _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(160)))));
      } else if constexpr (cls == bcQuoted) {
        // below 32 or '"'
        const __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(31)), _mm_set1_epi8(31));
        stop = _mm_or_si128(low, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
      } else {
        stop = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), _mm_cmpeq_epi8(v, _mm_set1_epi8('}')));
      }
      const int mask = _mm_movemask_epi8(stop);
      if (mask != 0) return std::min(end + __builtin_ctz(static_cast<unsigned>(mask)), mFeedEnd);
    }
  } else
#endif
  {
    while ((kByteClasses.of[mFeed8[end]] & cls) != 0) ++end;
  }
  return std::min(end, mFeedEnd);
}

template <uint8_t cls>
inline void cRuneformReader::TakeRun(uint8_t role, std::string& out) {
  while (rf_read::in_class(mCh, cls)) {
    out.push_back(static_cast<char>(mCh));
    if (Fast()) {
      const int32_t end = ScanFeed<cls>();
      out.append(reinterpret_cast<const char*>(mFeed8) + mFeedNext, static_cast<size_t>(end - mFeedNext));
      SkipFeed(end);
    }
    Take(role);
  }
}
