// The Runeform reader: one pass over the code points of a document, with one
// code point of look-ahead that a construct may leave for the next one.
//
// Each construct is read by its own function. The current phase and state are
// kept in two bytes because error texts name them: a syntax error reports the
// phase and state that could not take the character, and the end of input
// inside a tag reports the innermost phase that was reading.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/qsf_encoding.h"
#include "markup/qsf_parser_runeform.h"

namespace {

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

// Context names of the phases, shown in syntax-error texts.
const char* phase_name(uint8_t phase) {
  switch (phase) {
    case phSection:
      return "SECTION";
    case phProperties:
      return "PROPERTIES";
    case phProperty:
      return "PROPERTY";
    case phMetadata:
      return "METADATA";
    case phStructure:
      return "STRUCTURE";
    case phInsertable:
      return "INSERTABLE";
    case phValue:
      return "VALUE";
    case phType:
      return "TYPE";
    case phDeref:
      return "DEREF";
    case phLabel:
      return "LABEL";
    default:
      return "";
  }
}

// Tags of the end-of-input errors.
const char* phase_end_tag(uint8_t phase) {
  switch (phase) {
    case phSection:
      return "{ph_main=SECTION}";
    case phProperties:
      return "{ph_main=PROPERTIES}";
    case phProperty:
      return "{ph_main=PROPERTY}";
    case phMetadata:
      return "{ph_main=METADATA}";
    case phStructure:
      return "{ph_main=STRUCTURE}";
    case phInsertable:
      return "{ph_main=INSERTABLE}";
    case phValue:
      return "{ph_main=ENTRY}";
    case phType:
      return "{ph_main=TYPE}";
    case phDeref:
      return "{ph_main=DEREF}";
    case phEmbedded:
      return "{ph_main=EMBEDDED}";
    case phId:
      return "{ph_main=ID}";
    case phLabel:
      return "{ph_main=LABEL}";
    case phComment:
      return "{ph_main=COMMENT}";
    case phNumb:
      return "{ph_main=NUMB}";
    default:
      return "{ph_main=PHASE_ERROR}";
  }
}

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

struct rStateName {
  uint8_t state;
  const char* name;
};

const rStateName kSectionStates[] = {{10, "OPEN"},          {11, "OPEN_AFTER"},      {13, "ID_END"},
                                     {14, "IDLABEL_AFTER"}, {23, "EXIT_OPEN"},       {25, "EXIT_ID_END"},
                                     {26, "EXIT_AFTER"},    {33, "PROPERTIES_AFTER"}};
const rStateName kPropertiesStates[] = {
    {10, "IDVAR_BEFORE"}, {11, "IDVAR_AFTER"}, {12, "TYPE_AFTER"}, {13, "DATA_AFTER"}};
const rStateName kPropertyStates[] = {
    {14, "EXIT_AFTER"}, {22, "EXIT_OPEN_MORE"}, {23, "EXIT_OPEN"}, {29, "EXIT_ESCAPE"}, {33, "EXIT_NEXT"}};
const rStateName kMetadataStates[] = {
    {0, "NEXT_TOKEN_AFTER"}, {1, "TYPEDECL_BEFORE"}, {2, "TYPEDECL_END"},      {3, "TYPEDECL_AFTER"},
    {4, "TYPEDECL_ASSIGN"},  {10, "OPEN"},           {11, "OPEN_AFTER"},       {13, "ID_END"},
    {14, "ID_END_AFTER"},    {15, "ALIAS_OPEN"},     {16, "ALIAS_END"},        {21, "LABEL_AFTER"},
    {23, "EXIT_OPEN"},       {25, "EXIT_ID_END"},    {26, "EXIT_AFTER"},       {29, "VAR_DATA_AFTER"},
    {31, "VAR_END"},         {32, "VAR_END_AFTER"},  {33, "PROPERTIES_AFTER"}, {34, "ALIAS_AFTER"},
    {35, "VAR_TYPE_AFTER"}};
const rStateName kStructureStates[] = {{10, "OPEN"},         {11, "OPEN_AFTER"},      {13, "ID_END"},
                                       {14, "ID_END_AFTER"}, {23, "EXIT_OPEN"},       {25, "EXIT_ID_END"},
                                       {26, "EXIT_AFTER"},   {33, "PROPERTIES_AFTER"}};
const rStateName kInsertableStates[] = {{1, "CAST_ID_END"}, {2, "CAST_ENTRY_AFTER"}, {3, "CAST_NEXT_AFTER"},
                                        {10, "OPEN"},       {13, "ID_END"},          {14, "ID_END_AFTER"},
                                        {31, "VAR_END"},    {33, "PROPERTIES_AFTER"}};
const rStateName kValueStates[] = {
    {1, "CAST_ID_END"}, {2, "CAST_ENTRY_AFTER"}, {3, "CAST_NEXT_AFTER"}, {12, "RECORD_ID_AFTER"},
    {14, "ARRAY"},      {23, "NUMBER"},          {28, "DATA_SEQUENCE"},  {33, "RECORD_ENTRY_AFTER"}};
const rStateName kTypeStates[] = {{1, "DIM_BEFORE"}, {2, "DIM_AFTER"},  {3, "DIM_NEXT"},
                                  {10, "OPEN"},      {11, "OPEN_CAST"}, {14, "ENUM_END"}};
const rStateName kDerefStates[] = {{10, "DEREF_OPEN"}, {12, "INDEX_OPEN"}, {23, "INDEX_AFTER"}};
const rStateName kLabelStates[] = {{10, "OPEN"}, {11, "NEST_END"}, {28, "STRING"}};

template <size_t N>
const char* find_state(const rStateName (&table)[N], uint8_t state) {
  for (const rStateName& entry : table)
    if (entry.state == state) return entry.name;
  return "";
}

const char* state_name(uint8_t phase, uint8_t state) {
  switch (phase) {
    case phSection:
      return find_state(kSectionStates, state);
    case phProperties:
      return find_state(kPropertiesStates, state);
    case phProperty:
      return find_state(kPropertyStates, state);
    case phMetadata:
      return find_state(kMetadataStates, state);
    case phStructure:
      return find_state(kStructureStates, state);
    case phInsertable:
      return find_state(kInsertableStates, state);
    case phValue:
      return find_state(kValueStates, state);
    case phType:
      return find_state(kTypeStates, state);
    case phDeref:
      return find_state(kDerefStates, state);
    case phLabel:
      return find_state(kLabelStates, state);
    default:
      return "";
  }
}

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

bool is_id_start(int32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool is_id_char(int32_t c) {
  return is_id_start(c) || (c >= '0' && c <= '9');
}
bool is_digit(int32_t c) {
  return c >= '0' && c <= '9';
}
bool is_hex_digit(int32_t c) {
  return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
bool is_blank(int32_t c) {
  return c == 9 || c == 32;
}
bool is_break(int32_t c) {
  return c == 10 || c == 13;
}
bool is_data_start(int32_t c) {
  return c == '"' || c == '$' || c == '%';
}

// Classes of running text; each class is a run of its own.
enum : uint8_t { clControl, clSpace, clNbsp, clText };

uint8_t text_class(int32_t c) {
  if (c < 32) return clControl;
  if (c == 32) return clSpace;
  if (c == 160) return clNbsp;
  return clText;
}

// An owned encoding of the code points. Code points below 256 are adopted as
// bytes in one copy (bytes is a scratch buffer); wider text starts empty with
// 8-bit units and grows point by point, widening the units when one needs more.
std::unique_ptr<cEncoding> make_encoding(const std::u32string& points, std::string& bytes, const char* tag,
                                         const char* grow_tag) {
  auto encoding = std::make_unique<cEncoding>();
  bytes.resize(points.size());
  size_t narrow = 0;
  for (; narrow < points.size() && points[narrow] <= 255; ++narrow)
    bytes[narrow] = static_cast<char>(points[narrow]);
  if (!points.empty() && narrow == points.size()) {
    int32_t result = encoding->AdoptBuffer(bytes.data(), 1, static_cast<int64_t>(narrow));
    if (result < 0) raise_unit_error(result, runeform_error_text, tag);
    return encoding;
  }
  int32_t result = encoding->AdoptBuffer(nullptr, 1, 0);
  if (result < 0) raise_unit_error(result, runeform_error_text, tag);
  for (size_t i = 0; i < points.size(); ++i) {
    result = encoding->SetLength(static_cast<int32_t>(i + 1), static_cast<int32_t>(points[i]));
    if (result < 0) raise_unit_error(result, runeform_error_text, grow_tag);
  }
  return encoding;
}

// Two names as a map key. The views point into token payloads, which never
// move, so no key text is copied.
struct rNames {
  std::string_view name1;
  std::string_view name2;
  bool operator==(const rNames&) const = default;
};

struct rNamesHash {
  size_t operator()(const rNames& names) const {
    size_t h = std::hash<std::string_view>()(names.name1);
    return h ^ (std::hash<std::string_view>()(names.name2) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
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

// A property name with its "#" flag as a key.
rNames property_key(const rRFProperty& p) {
  return rNames{p.reference ? "#" : "", p.name};
}

}  // namespace

// The reader of one parse. It lives for one OpenEncoding call.
class cRuneformReader {
 public:
  cRuneformReader(cParserRuneform& parser, cEncoding& encoding, const tRuneformProgress& progress)
      : mParser(parser), mEn(encoding), mTokens(parser.mTokens), mProgress(progress) {}
  ~cRuneformReader() { DropSpareTokens(); }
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
      if (++r.mDepth > kMaxDepth) r.Fail();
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
  int32_t FeedCounter() const;
  int32_t FeedOffset() const;
  void Accept();
  void Take(uint8_t role);
  [[noreturn]] void Fail();
  void Expect(int32_t c, uint8_t role) {
    if (mCh != c) Fail();
    Take(role);
  }
  void SkipBlanks();
  bool Blanks();
  void SkipComment();

  // Tokens
  rRFToken* NewToken(uint8_t kind);
  void DropSpareTokens();

  // Running text
  void ReadRun(rRFToken* token, uint8_t cls, std::u32string& points);
  void FinishRun(rRFToken* token, uint8_t cls, std::u32string& points);
  void Escape();

  // Names
  std::string ReadId(uint8_t role);
  std::string ReadHashName(uint8_t role);
  std::string ReadLabel();

  // Tags
  void ReadSection(rRFToken* token);
  void ReadSectionCloser(rRFToken* token);
  void ReadPropertyTag(rRFToken* token);
  void ReadPropertyCloser(rRFToken* token);
  void ReadProperties(cRFProperties& list, bool record_type);
  rRFProperty* StageProperty();
  void FlushProperties(cRFProperties& list, size_t first) noexcept;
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
  void ReadHexadecimal(rRFEntry& entry, std::string& text);
  void ReadFraction(rRFEntry& entry, std::string& text);
  void ReadDataSequence(std::u32string& points);
  void ReadCodePointPart(std::u32string& points);
  void ReadQuoted(std::u32string& points);
  void ReadArray(cRFEntries& array, uint8_t open_state, uint8_t after_state);
  void FlushEntries(cRFEntries& array, size_t first) noexcept;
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

  int32_t mCh = kEnd;
  uint32_t mCount = 0;
  bool mWatched = false;  // a progress callback is given
  // Text points fed ahead of the one being read: [mFeedNext, mFeedEnd) of mFeed.
  static constexpr int32_t kFeedBlock = 4096;
  int32_t mFeed[kFeedBlock];
  int32_t mFeedNext = 0;
  int32_t mFeedEnd = 0;

  // Tokens are appended to the list in batches; these follow the last token
  // handed out, zero-filled, and are deleted when the reading ends.
  static constexpr uint32_t kTokenBatch = 256;
  rRFToken* mSpare = nullptr;
  uint32_t mSpareCount = 0;
  // The bytes of a text being adopted.
  std::string mBytes;
  // Properties of the lists being read, moved into their list in one append
  // when the list ends: [0, mStagedCount) of mStaged are in use.
  std::vector<std::unique_ptr<rRFProperty>> mStaged;
  size_t mStagedCount = 0;
  // Likewise the elements of the arrays being read.
  std::vector<std::unique_ptr<rRFEntry>> mStagedEntries;
  size_t mStagedEntryCount = 0;
  int32_t mTotal = 0;
  int32_t mStep = 0;
  uint8_t mPhase = phText;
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
  tNamesMap<std::vector<rRFToken*>> mNamedStructures;
  tNamesMap<std::vector<rRFToken*>> mNamedMetadata;
  tNamesMap<std::vector<rPendingList>> mPendingNames;
  cSectionIndex mSections;
  rRFToken* mLatestSection = nullptr;

  // Source map of the tag being read.
  rRFToken* mMapToken = nullptr;
  std::u32string mMapText;
};

// ---------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------

void cRuneformReader::Start() {
  mTotal = mEn.Length();
  mStep = mTotal / 15;
  mCount = 1;
  mWatched = static_cast<bool>(mProgress);
  mCh = mEn.DFOpen();
  Accept();
}

int32_t cRuneformReader::Refill() {
  mFeedNext = 0;
  mFeedEnd = mEn.DFRead(mFeed, kFeedBlock);
  return mFeedEnd > 0 ? mFeed[mFeedNext++] : kEnd;
}

// The feed's text-point counter as it would stand had the points been fed one
// at a time: those fed ahead are not yet counted. Only the last value fed can
// be negative, and a negative value does not count.
int32_t cRuneformReader::FeedCounter() const {
  int32_t ahead = mFeedEnd - mFeedNext;
  if (ahead > 0 && mFeed[mFeedEnd - 1] < 0) --ahead;
  return mEn.DFTextPoint() - ahead;
}

// The raw offset of the feed (the units fed so far), likewise.
int32_t cRuneformReader::FeedOffset() const {
  return std::min(FeedCounter() - 1, std::max(mEn.Length(), 0));
}

// Checks the code point just fed: progress, then feed errors.
void cRuneformReader::Accept() {
  if (mCh == kEnd) return;
  if (mProgress) {
    bool due = mCount == 1 || static_cast<int64_t>(mCount) == mTotal ||
               (mTotal >= 15 && mStep > 0 && mCount % static_cast<uint32_t>(mStep) == 0);
    if (due && !mProgress(&mParser, mTotal > 0 ? mCount * 100.0 / mTotal : 100.0))
      raise_error(errProgressBreak, "{cParserRuneform.Open}");
  }
  if (mCh == -3)
    raise_unit_error(errRuneformParser, runeform_error_text, "{ch=errEncoding_TextPointOutOfRange}");
  if (mCh < 0) raise_unit_error(mCh, runeform_error_text, "{cParserRuneform.Open}");
}

void cRuneformReader::Take(uint8_t role) {
  if (mMapToken != nullptr) MapChar(role);
  Advance();
}

void cRuneformReader::Fail() {
  if (mCh == kEnd) raise_unit_error(errRuneformUnfinishedTag, runeform_error_text, phase_end_tag(mPhase));
  std::string context = "{";
  context += phase_name(mPhase);
  context += ",";
  context += state_name(mPhase, mState);
  context += ",TextPoint:" + std::to_string(FeedCounter());
  context += ",ByteOffs:" + std::to_string(mCount) + "}";
  raise_unit_error(errRuneformSyntaxError, runeform_error_text, context);
}

void cRuneformReader::SkipBlanks() {
  for (;;) {
    if (is_blank(mCh))
      Take(roBlank);
    else if (is_break(mCh))
      Take(roBreak);
    else if (mCh == '{')
      SkipComment();
    else
      return;
  }
}

// True when blanks, line breaks or comments were skipped.
bool cRuneformReader::Blanks() {
  uint32_t before = mCount;
  SkipBlanks();
  return mCount != before;
}

void cRuneformReader::SkipComment() {
  rScope scope(*this, phComment, 0);
  Take(roComment);
  while (mCh != '}') {
    if (mCh == kEnd) Fail();
    Take(roComment);
  }
  Take(roComment);
}

// ---------------------------------------------------------------------------
// Tokens
// ---------------------------------------------------------------------------

rRFToken* cRuneformReader::NewToken(uint8_t kind) {
  if (mSpareCount == 0) {
    // One append per batch: an append costs far more than a token's storage.
    mSpare = static_cast<rRFToken*>(mTokens.Append(kTokenBatch));
    if (mSpare == nullptr) raise_error(errNEnoughMem, "{cArray.Append}");
    mSpareCount = kTokenBatch;
  }
  rRFToken* token = mSpare;
  mSpare = token->next;
  --mSpareCount;
  token->kind = kind;
  return token;
}

// Deleting the spare tokens also ends the list's links at the last real one.
void cRuneformReader::DropSpareTokens() {
  if (mSpareCount > 0) mTokens.DeleteLast(mSpareCount);
  mSpare = nullptr;
  mSpareCount = 0;
}

// ---------------------------------------------------------------------------
// Running text
// ---------------------------------------------------------------------------

void cRuneformReader::Run() {
  mTokens.Clear();
  Start();
  std::u32string points;
  while (mCh != kEnd) {
    if (mCh == '~') {
      Escape();
    } else {
      points.clear();
      ReadRun(NewToken(RFT_EMPTY), text_class(mCh), points);
    }
  }
}

// Reads one run of the current character's class into the token; points may
// already hold the run's first code points.
void cRuneformReader::ReadRun(rRFToken* token, uint8_t cls, std::u32string& points) {
  while (mCh != kEnd && mCh != '~' && text_class(mCh) == cls) {
    points.push_back(static_cast<char32_t>(mCh));
    Advance();
  }
  FinishRun(token, cls, points);
}

void cRuneformReader::FinishRun(rRFToken* token, uint8_t cls, std::u32string& points) {
  switch (cls) {
    case clSpace:
      token->kind = RFT_SPACE;
      token->count = static_cast<uint32_t>(points.size());
      return;
    case clNbsp:
      token->kind = RFT_NBSP;
      token->count = static_cast<uint32_t>(points.size());
      return;
    case clText:
      token->kind = RFT_TEXT;
      token->payload =
          make_encoding(points, mBytes, "{start_data,token.data.Adopt}", "{token.data.SetLength}").release();
      return;
    default:
      break;
  }
  auto control = std::make_unique<rRFT_CONTROL>();
  control->text.assign(points.begin(), points.end());
  const std::string& text = control->text;
  size_t n = text.size();
  if (text.find_first_not_of('\t') == std::string::npos)
    control->run_kind = RF_CONTROL_TABS;
  else if (text.find_first_not_of('\r') == std::string::npos)
    control->run_kind = RF_CONTROL_CRS;
  else if (text.find_first_not_of('\n') == std::string::npos)
    control->run_kind = RF_CONTROL_LFS;
  else {
    bool pairs = n % 2 == 0;
    for (size_t i = 0; pairs && i < n; i += 2) pairs = text[i] == '\r' && text[i + 1] == '\n';
    control->run_kind = pairs ? RF_CONTROL_CRLFS : RF_CONTROL_MIXED;
  }
  control->count = static_cast<uint32_t>(control->run_kind == RF_CONTROL_CRLFS ? n / 2 : n);
  token->kind = RFT_CONTROL;
  token->payload = control.release();
}

// At "~": a tag, a mark, or text that begins with the tilde.
void cRuneformReader::Escape() {
  rRFToken* token = NewToken(RFT_EMPTY);
  Advance();
  std::u32string points = U"~";
  switch (mCh) {
    case '(':
      BeginMap(token, true);
      ReadInsertable(token);
      break;
    case '<':
      BeginMap(token, true);
      ReadPropertyTag(token);
      break;
    case '[':
      BeginMap(token, true);
      ReadStructure(token);
      break;
    case '\\':
      BeginMap(token, true);
      ReadSection(token);
      break;
    case '{':
      BeginMap(token, true);
      ReadMetadata(token);
      break;
    case ')':
      token->kind = RFT_MARK_PAREN;
      Advance();
      return;
    case '}':
      token->kind = RFT_MARK_BRACE;
      Advance();
      return;
    case '>':
      token->kind = RFT_PROPERTIES_CLOSE;
      Advance();
      PairListCloser(token);
      return;
    case ']':
      token->kind = RFT_STRUCTURE_CLOSE;
      Advance();
      PairStructureCloser(token);
      return;
    case '~':
      // The second tilde opens nothing: the run begins with both.
      points.push_back(U'~');
      Advance();
      ReadRun(token, clText, points);
      return;
    default:
      if (mCh != kEnd && text_class(mCh) == clText)
        ReadRun(token, clText, points);
      else
        FinishRun(token, clText, points);
      return;
  }
  FinishMap();
}

// ---------------------------------------------------------------------------
// Names and labels
// ---------------------------------------------------------------------------

// Identifier characters from the current one on (the caller checked the first).
std::string cRuneformReader::ReadId(uint8_t role) {
  rScope scope(*this, phId, 0);
  std::string name;
  while (is_id_char(mCh)) {
    name.push_back(static_cast<char>(mCh));
    Take(role);
  }
  if (mCh == kEnd) Fail();
  return name;
}

// The name after "#": identifier characters, at least one, possibly a digit first.
std::string cRuneformReader::ReadHashName(uint8_t role) {
  if (!is_id_char(mCh)) Fail();
  return ReadId(role);
}

// A label after "@": parts joined by "." with at most one ":"; after the ":"
// one part ends it.
std::string cRuneformReader::ReadLabel() {
  rScope scope(*this, phLabel, stOpen);
  std::string label;
  bool colon = false;
  for (;;) {
    mState = stOpen;
    if (mCh == '"') {
      mState = stString;
      Take(roLabel);
      for (;;) {
        if (mCh == '"') {
          Take(roLabel);
          if (mCh != '"') break;
        } else if (mCh < 32 || mCh > 255) {
          Fail();
        }
        label.push_back(static_cast<char>(mCh));
        Take(roLabel);
      }
    } else if (is_id_char(mCh)) {
      while (is_id_char(mCh)) {
        label.push_back(static_cast<char>(mCh));
        Take(roLabel);
      }
    } else {
      Fail();
    }
    mState = stNestEnd;
    if (mCh == kEnd) Fail();
    if (colon || (mCh != '.' && mCh != ':')) return label;
    colon = mCh == ':';
    label.push_back(static_cast<char>(mCh));
    Take(roLabel);
  }
}

// ---------------------------------------------------------------------------
// Sections
// ---------------------------------------------------------------------------

void cRuneformReader::ReadSection(rRFToken* token) {
  rScope scope(*this, phSection, stOpen);
  Take(roPunct);
  if (mCh == '\\') {
    token->kind = RFT_SECTION_CLOSE;
    Take(roPunct);
    if (mLatestSection != nullptr) {
      token->partner = mLatestSection;
      mLatestSection->partner = token;
      mLatestSection = nullptr;
    }
    return;
  }
  if (mCh == '~') {
    Take(roPunct);
    ReadSectionCloser(token);
    return;
  }
  token->kind = RFT_SECTION;
  auto* section = new rRFT_SECTION();
  token->payload = section;
  if (Blanks()) mState = stOpenAfter;
  if (is_id_start(mCh)) {
    section->name1 = ReadId(roName);
    mState = stIdEnd;
    if (mCh == '@') {
      Take(roPunct);
      section->name2 = ReadLabel();
      mState = stIdEndAfter;
    }
  } else if (mCh == '@') {
    Take(roPunct);
    section->name1 = "text";
    section->name2 = ReadLabel();
    mState = stIdEndAfter;
  } else {
    Fail();
  }
  if (Blanks()) mState = stIdEndAfter;
  if (mCh == '<') {
    Take(roListOpen);
    section->properties = std::make_unique<cRFProperties>();
    ReadProperties(*section->properties, false);
    mState = stPropertiesAfter;
    SkipBlanks();
  }
  Expect('\\', roPunct);
  PairSectionOpener(token);
}

void cRuneformReader::ReadSectionCloser(rRFToken* token) {
  mState = stExitOpen;
  token->kind = RFT_SECTION_CLOSE;
  auto* section = new rRFT_SECTION();
  token->payload = section;
  if (is_id_start(mCh)) {
    section->name1 = ReadId(roName);
    mState = stExitIdEnd;
    if (mCh == '@') {
      Take(roPunct);
      section->name2 = ReadLabel();
      mState = stExitAfter;
    }
  } else if (mCh == '@') {
    Take(roPunct);
    section->name1 = "text";
    section->name2 = ReadLabel();
    mState = stExitAfter;
  } else {
    Fail();
  }
  Expect('\\', roPunct);
  PairSectionCloser(token);
}

// ---------------------------------------------------------------------------
// Property lists
// ---------------------------------------------------------------------------

void cRuneformReader::ReadPropertyTag(rRFToken* token) {
  rScope scope(*this, phProperty, stOpen);
  Take(roListOpen);
  if (mCh == '>') {
    Take(roListClose);  // "~<>": the empty token
    return;
  }
  if (mCh == '~') {
    Take(roPunct);
    ReadPropertyCloser(token);
    return;
  }
  if (mCh == kEnd) Fail();
  token->kind = RFT_PROPERTIES;
  auto* list = new cRFProperties();
  token->payload = list;
  mOpenLists.push_back(token);
  ReadProperties(*list, false);
  RegisterList(token);
}

// Entries up to ">" (or, for a record type, also ")"), which is taken.
// A fresh property at the end of the staged ones.
rRFProperty* cRuneformReader::StageProperty() {
  if (mStagedCount == mStaged.size()) mStaged.push_back(std::make_unique<rRFProperty>());
  return mStaged[mStagedCount++].get();
}

// Moves the properties staged from first on into the list, in one append, and
// leaves their staging records empty for reuse. Runs while a failure unwinds
// too, so that a failed parse keeps what the list had read; if the list cannot
// grow, the properties are dropped with the failure under way.
void cRuneformReader::FlushProperties(cRFProperties& list, size_t first) noexcept {
  const size_t n = mStagedCount - first;
  auto* entry = n > 0 ? static_cast<rRFProperty*>(list.Append(static_cast<uint32_t>(n))) : nullptr;
  for (size_t i = first; i < mStagedCount; ++i) {
    rRFProperty& staged = *mStaged[i];
    if (entry != nullptr) {
      rRFProperty* next = entry->next;  // the constructor would end the link
      new (entry) rRFProperty();
      entry->next = next;
      entry->name.swap(staged.name);
      entry->type = std::move(staged.type);
      entry->reference = staged.reference;
      entry->value.TakeFrom(staged.value);
      entry->pair = staged.pair;
      entry = next;
    }
    staged.name.clear();
    staged.type.reset();
    staged.reference = 0;
    staged.value.Clear();
    staged.pair = nullptr;
  }
  mStagedCount = first;
}

void cRuneformReader::ReadProperties(cRFProperties& list, bool record_type) {
  rScope scope(*this, phProperties, stIdVarBefore);
  struct rFlush {
    cRuneformReader& r;
    cRFProperties& list;
    size_t first;
    ~rFlush() { r.FlushProperties(list, first); }
  } flush{*this, list, mStagedCount};
  for (;;) {
    mState = stIdVarBefore;
    SkipBlanks();
    if (mCh == '>' || (record_type && mCh == ')')) {
      Take(roListClose);
      return;
    }
    rRFProperty* property = nullptr;
    if (mCh == '#') {
      Take(roHashName);
      property = StageProperty();
      property->reference = 1;
      property->name = ReadHashName(roHashName);
    } else if (is_id_start(mCh)) {
      property = StageProperty();
      property->name = ReadId(roName);
    } else {
      Fail();
    }
    mState = stIdVarAfter;
    SkipBlanks();
    if (mCh == ':') {
      Take(roTypeColon);
      property->type = std::make_unique<rRFType>();
      ReadType(*property->type);
      mState = stTypeAfter;
      SkipBlanks();
    }
    if (mCh == '=') {
      Take(roListAssign);
      ReadValue(property->value, false);
      mState = stDataAfter;
      SkipBlanks();
    }
    if (mCh == ';') {
      Take(roListSep);
      continue;
    }
    if (mCh == '>' || (record_type && mCh == ')')) {
      Take(roListClose);
      return;
    }
    Fail();
  }
}

// "~<~" ["#"] name {";~" ["#"] name} [";"] ">"
void cRuneformReader::ReadPropertyCloser(rRFToken* token) {
  token->kind = RFT_PROPERTIES_CLOSE;
  auto* names = new cRFProperties();
  token->payload = names;
  mState = stExitOpen;
  for (;;) {
    bool reference = mCh == '#';
    if (reference) {
      Take(roHashName);
      mState = stExitEscape;
    } else if (!is_id_start(mCh)) {
      Fail();
    }
    rRFProperty* name = names->Add();
    name->reference = reference ? 1 : 0;
    name->name = reference ? ReadHashName(roHashName) : ReadId(roName);
    PairClosedName(name);
    mState = stListExitAfter;
    SkipBlanks();
    if (mCh == '>') break;
    Expect(';', roListSep);
    mState = stExitNext;
    SkipBlanks();
    if (mCh == '>') break;
    Expect('~', roPunct);
    mState = stExitOpenMore;
  }
  Take(roListClose);
}

// ---------------------------------------------------------------------------
// Metadata
// ---------------------------------------------------------------------------

void cRuneformReader::ReadMetadata(rRFToken* token) {
  rScope scope(*this, phMetadata, stOpen);
  Take(roPunct);
  if (mCh == '}') {
    Take(roPunct);  // "~{}": the empty token
    return;
  }
  if (mCh == '~') {
    Take(roPunct);
    ReadMetadataCloser(token);
    return;
  }
  if (Blanks()) mState = stOpenAfter;
  if (mCh == '#' || mCh == '&') {
    ReadDeclarations(token);
    return;
  }
  if (!is_id_start(mCh)) Fail();
  token->kind = RFT_METADATA;
  auto* md = new rRFT_METADATA();
  token->payload = md;
  ReadMetadataElement(token, *md);
}

// name ["@" label] [blanks] ["<" list ">" | "[" values "]"] "}"
void cRuneformReader::ReadMetadataElement(rRFToken* token, rRFT_METADATA& md) {
  md.name1 = ReadId(roName);
  mState = stIdEnd;
  bool labelled = mCh == '@';
  if (labelled) {
    Take(roPunct);
    md.name2 = ReadLabel();
    mState = stLabelAfter;
  }
  if (Blanks() && !labelled) mState = stIdEndAfter;
  if (mCh == '<') {
    Take(roListOpen);
    md.value_kind = RF_META_PROPERTIES;
    md.properties = std::make_unique<cRFProperties>();
    ReadProperties(*md.properties, false);
    mState = stPropertiesAfter;
    SkipBlanks();
  } else if (mCh == '[' && !labelled) {
    md.value_kind = RF_META_ARRAY;
    md.array = std::make_unique<cRFEntries>();
    ReadArray(*md.array, mState, stPropertiesAfter);
    mState = stPropertiesAfter;
    SkipBlanks();
  }
  if (mCh != '}') Fail();
  CloseMetadata(token, md);
}

// At the "}" of an element or variable: registers it for named closing and
// reads the embedded data its delimiter property announces.
void cRuneformReader::CloseMetadata(rRFToken* token, rRFT_METADATA& md) {
  const rRFProperty* delimiter = nullptr;
  if (md.value_kind == RF_META_PROPERTIES) {
    for (rRFProperty* p = md.properties->Head(); p != nullptr; p = p->next) {
      if (str_trim_upper(p->name) == "DELIMITER") {
        delimiter = p;
        break;
      }
    }
  }
  if (!md.variable && (md.value_kind == RF_META_PROPERTIES || md.value_kind == RF_META_ARRAY))
    mNamedMetadata[rNames{md.name1, md.name2}].push_back(token);
  if (delimiter != nullptr) {
    ReadEmbedded(*delimiter);
    return;
  }
  Take(roPunct);
}

// "#" variables and "&" type declarations, one token each, joined by ";".
void cRuneformReader::ReadDeclarations(rRFToken* token) {
  token->kind = RFT_METADATA;
  auto* md = new rRFT_METADATA();
  token->payload = md;
  for (;;) {
    if (mCh == '#') {
      ReadVariable(*md);
      if (md->value_kind != RF_META_VALUE) {
        CloseMetadata(token, *md);
        return;
      }
    } else {
      ReadTypeDeclaration(*md);
    }
    mState = stVarDataAfter;
    SkipBlanks();
    if (mCh == '}') break;
    if (mCh != ';') Fail();
    FinishMap();
    token = NewToken(RFT_METADATA);
    md = new rRFT_METADATA();
    token->payload = md;
    BeginMap(token, false);
    Take(roItemSep);
    mState = stNextTokenAfter;
    SkipBlanks();
    if (mCh != '#' && mCh != '&') Fail();
  }
  Take(roPunct);
}

// "#" name (["(" alias ")"] [":" type] "=" value | "<" list ">" | "[" values "]")
void cRuneformReader::ReadVariable(rRFT_METADATA& md) {
  Take(roHashName);
  md.variable = 1;
  md.name1 = ReadHashName(roHashName);
  mState = stVarEnd;
  bool plain = true;  // neither alias nor type: all three forms remain open
  if (mCh == '(') {
    ReadAlias(md, roHashName);
    mState = stAliasAfter;
    plain = false;
  }
  if (Blanks() && plain) mState = stVarEndAfter;
  if (mCh == ':') {
    Take(roTypeColon);
    md.type = std::make_unique<rRFType>();
    ReadType(*md.type);
    mState = stVarTypeAfter;
    SkipBlanks();
    plain = false;
  }
  if (mCh == '=') {
    Take(roMetaAssign);
    md.value_kind = RF_META_VALUE;
    md.entry = std::make_unique<rRFEntry>();
    ReadValue(*md.entry, false);
    return;
  }
  if (plain && mCh == '<') {
    Take(roListOpen);
    md.value_kind = RF_META_PROPERTIES;
    md.properties = std::make_unique<cRFProperties>();
    ReadProperties(*md.properties, false);
  } else if (plain && mCh == '[') {
    md.value_kind = RF_META_ARRAY;
    md.array = std::make_unique<cRFEntries>();
    ReadArray(*md.array, mState, stPropertiesAfter);
  } else {
    Fail();
  }
  mState = stPropertiesAfter;
  SkipBlanks();
  if (mCh != '}') Fail();
}

// "&" name ["(" alias ")"] "=" (type | "(" list ")")
void cRuneformReader::ReadTypeDeclaration(rRFT_METADATA& md) {
  Take(roDeclName);
  mState = stTypedeclBefore;
  if (!is_id_start(mCh)) Fail();
  md.name1 = ReadId(roDeclName);
  mState = stTypedeclEnd;
  if (mCh == '(') ReadAlias(md, roDeclName);
  mState = stTypedeclAfter;
  SkipBlanks();
  Expect('=', roMetaAssign);
  mState = stTypedeclAssign;
  SkipBlanks();
  if (mCh == '(') {
    Take(roRecordOpen);
    md.value_kind = RF_META_RECORD_TYPE;
    md.properties = std::make_unique<cRFProperties>();
    ReadProperties(*md.properties, true);
  } else {
    md.value_kind = RF_META_TYPE;
    md.type = std::make_unique<rRFType>();
    ReadType(*md.type);
  }
}

void cRuneformReader::ReadAlias(rRFT_METADATA& md, uint8_t role) {
  Take(role);
  mState = stAliasOpen;
  if (!is_id_start(mCh)) Fail();
  md.name2 = ReadId(role);
  mState = stAliasEnd;
  Expect(')', role);
}

void cRuneformReader::ReadMetadataCloser(rRFToken* token) {
  mState = stExitOpen;
  token->kind = RFT_METADATA_CLOSE;
  auto* md = new rRFT_METADATA();
  token->payload = md;
  if (!is_id_start(mCh)) Fail();
  md->name1 = ReadId(roName);
  mState = stExitIdEnd;
  if (mCh == '@') {
    Take(roPunct);
    md->name2 = ReadLabel();
    mState = stExitAfter;
  }
  Expect('}', roPunct);
  auto found = mNamedMetadata.find(rNames{md->name1, md->name2});
  if (found == mNamedMetadata.end() || found->second.empty()) return;
  rRFT_METADATA* opener = found->second.back()->Metadata();
  found->second.pop_back();
  opener->link = md;
  md->link = opener;
}

// ---------------------------------------------------------------------------
// Structures
// ---------------------------------------------------------------------------

void cRuneformReader::ReadStructure(rRFToken* token) {
  rScope scope(*this, phStructure, stOpen);
  Take(roPunct);
  if (mCh == ']') {
    Take(roPunct);  // "~[]": the empty token
    return;
  }
  if (mCh == '~') {
    Take(roPunct);
    ReadStructureCloser(token);
    return;
  }
  token->kind = RFT_STRUCTURE;
  auto* st = new rRFT_STRUCTURE();
  token->payload = st;
  if (Blanks()) mState = stOpenAfter;
  if (mCh == '#') {
    Take(roHashName);
    st->reference = 1;
    st->name1 = ReadHashName(roHashName);
    mState = stIdEnd;
  } else if (is_id_start(mCh)) {
    st->name1 = ReadId(roName);
    mState = stIdEnd;
    if (mCh == '@') {
      Take(roPunct);
      st->name2 = ReadLabel();
      mState = stIdEndAfter;
    }
  } else {
    Fail();
  }
  if (Blanks()) mState = stIdEndAfter;
  if (mCh == '<') {
    Take(roListOpen);
    st->properties = std::make_unique<cRFProperties>();
    ReadProperties(*st->properties, false);
    mState = stPropertiesAfter;
    SkipBlanks();
  }
  Expect(']', roPunct);
  mOpenStructures.push_back(token);
  if (!st->reference) mNamedStructures[rNames{st->name1, st->name2}].push_back(token);
}

void cRuneformReader::ReadStructureCloser(rRFToken* token) {
  mState = stExitOpen;
  token->kind = RFT_STRUCTURE_CLOSE;
  auto* st = new rRFT_STRUCTURE();
  token->payload = st;
  if (!is_id_start(mCh)) Fail();
  st->name1 = ReadId(roName);
  mState = stExitIdEnd;
  if (mCh == '@') {
    Take(roPunct);
    st->name2 = ReadLabel();
    mState = stExitAfter;
  }
  Expect(']', roPunct);
  PairNamedStructureCloser(token);
}

// ---------------------------------------------------------------------------
// Insertables
// ---------------------------------------------------------------------------

void cRuneformReader::ReadInsertable(rRFToken* token) {
  rScope scope(*this, phInsertable, stOpen);
  Take(roPunct);
  if (mCh == ')') {
    Take(roPunct);  // "~()": the empty token
    return;
  }
  token->kind = RFT_INSERTABLE;
  auto* item = new rRFT_INSERTABLE();
  token->payload = item;
  for (;;) {
    mState = stOpen;
    SkipBlanks();
    ReadInsertableItem(*item);
    SkipBlanks();
    if (mCh == ')') break;
    if (mCh != ';') Fail();
    FinishMap();
    token = NewToken(RFT_INSERTABLE);
    item = new rRFT_INSERTABLE();
    token->payload = item;
    BeginMap(token, false);
    Take(roItemSep);
  }
  Take(roPunct);
}

void cRuneformReader::ReadInsertableItem(rRFT_INSERTABLE& item) {
  if (is_data_start(mCh)) {
    item.item_kind = RF_ITEM_DATA;
    std::u32string points;
    ReadDataSequence(points);
    item.data = make_encoding(points, mBytes, "{ENTRY,dt.Adopt}", "{ENTRY,dt.SetLength}");
    mState = stVarEnd;
    return;
  }
  if (mCh == '&') {
    item.item_kind = RF_ITEM_CAST;
    item.cast = std::make_unique<rRFCast>();
    ReadCast(*item.cast);
    mState = stVarEnd;
    return;
  }
  if (mCh == '~') {
    item.item_kind = RF_ITEM_TILDES;
    while (mCh == '~') {
      ++item.tildes;
      Take(roTilde);
    }
    mState = stVarEnd;
    return;
  }
  item.item_kind = RF_ITEM_NAMED;
  if (mCh == '#') {
    Take(roHashName);
    item.reference = 1;
    item.name1 = ReadHashName(roHashName);
    mState = stIdEnd;
    if (mCh == '.' || mCh == '[') {
      item.item_kind = RF_ITEM_DEREF;
      item.deref = std::make_unique<cRFDeref>();
      ReadDeref(*item.deref, item.name1);
      mState = stVarEnd;
      return;
    }
  } else if (is_id_start(mCh)) {
    item.name1 = ReadId(roName);
    mState = stIdEnd;
    if (mCh == '@') {
      Take(roPunct);
      item.name2 = ReadLabel();
      mState = stIdEndAfter;
    }
  } else {
    Fail();
  }
  if (Blanks() && mState == stIdEnd) mState = stIdEndAfter;
  if (mCh == '<') {
    Take(roListOpen);
    item.properties = std::make_unique<cRFProperties>();
    ReadProperties(*item.properties, false);
    mState = stPropertiesAfter;
  }
}

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

bool cRuneformReader::IsValueStart(int32_t c) const {
  return c == '!' || c == '*' || c == '+' || c == '-' || is_digit(c) || is_data_start(c) || is_id_start(c) ||
         c == '@' || c == '#' || c == '[' || c == '(' || c == '&';
}

// A value, after blanks and comments. Without a value the entry stays kind 0
// and the character is left to the surrounding form, unless one is required.
void cRuneformReader::ReadValue(rRFEntry& entry, bool required) {
  rScope scope(*this, phValue, stOpen);
  rDepth depth(*this);
  SkipBlanks();
  if (mCh == kEnd) Fail();
  if (mCh == '!' || mCh == '*') {
    entry.kind = ET_BOOLEAN;
    entry.payload.boolean = mCh == '*' ? 1 : 0;
    Take(roValue);
  } else if (mCh == '+' || mCh == '-' || is_digit(mCh)) {
    ReadNumber(entry);
  } else if (is_data_start(mCh)) {
    std::u32string points;
    ReadDataSequence(points);
    entry.payload.object =
        make_encoding(points, mBytes, "{ENTRY,dt.Adopt}", "{ENTRY,dt.SetLength}").release();
    entry.kind = ET_DATA;
  } else if (is_id_start(mCh)) {
    auto text = std::make_unique<std::string>(ReadId(roValue));
    uint8_t kind = ET_ID;
    if (mCh == '@') {
      Take(roValue);
      *text += "@" + ReadLabel();
      kind = ET_IDLABEL;
    }
    entry.payload.object = text.release();
    entry.kind = kind;
  } else if (mCh == '@') {
    Take(roValue);
    entry.payload.object = new std::string(ReadLabel());
    entry.kind = ET_LABEL;
  } else if (mCh == '#') {
    Take(roValue);
    std::string name = ReadHashName(roValue);
    if (mCh == '.' || mCh == '[') {
      auto path = std::make_unique<cRFDeref>();
      ReadDeref(*path, std::move(name));
      entry.payload.object = path.release();
      entry.kind = ET_DEREF;
    } else {
      entry.payload.object = new std::string(std::move(name));
      entry.kind = ET_REFERENCE;
    }
  } else if (mCh == '[') {
    auto array = std::make_unique<cRFEntries>();
    ReadArray(*array, stArray, stArray);
    entry.payload.object = array.release();
    entry.kind = ET_ARRAY;
  } else if (mCh == '(') {
    auto record = std::make_unique<cRFProperties>();
    ReadRecord(*record);
    entry.payload.object = record.release();
    entry.kind = ET_RECORD;
  } else if (mCh == '&') {
    auto cast = std::make_unique<rRFCast>();
    ReadCast(*cast);
    entry.payload.object = cast.release();
    entry.kind = ET_CAST;
  } else if (required) {
    Fail();
  }
}

// ["+" | "-"] digits ["." {digit} ["e" sign digit {digit}]], or "0x" hex digits.
void cRuneformReader::ReadNumber(rRFEntry& entry) {
  mState = stNumber;
  std::string text;
  if (mCh == '-') text.push_back('-');
  if (mCh == '+' || mCh == '-') Take(roValue);
  entry.kind = ET_INTEGER;
  if (mCh == '0') {
    Take(roValue);
    if (mCh == 'x' || mCh == 'X') {
      Take(roValue);
      ReadHexadecimal(entry, text);
      return;
    }
    text.push_back('0');
  }
  while (is_digit(mCh)) {
    text.push_back(static_cast<char>(mCh));
    Take(roValue);
  }
  if (text.empty() || text == "-") {
    if (mCh == kEnd) Fail();
    return;  // a sign alone is the integer 0
  }
  if (mCh == '.') {
    ReadFraction(entry, text);
    return;
  }
  if (mCh == kEnd) Fail();
  int64_t value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc() && value >= INT32_MIN && value <= INT32_MAX) {
    entry.payload.integer = value;
    return;
  }
  // Beyond 32 bits a decimal integer is kept as a double rather than lost.
  double real = 0;
  auto fallback = std::from_chars(text.data(), text.data() + text.size(), real);
  if (fallback.ec != std::errc()) Fail();
  entry.kind = ET_DOUBLE;
  entry.payload.real = real;
}

// Up to 16 hexadecimal digits; a "-" before "0x" negates the value.
void cRuneformReader::ReadHexadecimal(rRFEntry& entry, std::string& text) {
  bool negative = !text.empty();
  uint64_t value = 0;
  int digits = 0;
  while (is_hex_digit(mCh)) {
    if (++digits > 16) Fail();
    int32_t c = mCh;
    value = value * 16 + static_cast<uint64_t>(is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    Take(roValue);
  }
  if (digits == 0 || mCh == kEnd) Fail();
  entry.hexadecimal = 1;
  entry.payload.integer = static_cast<int64_t>(negative ? ~value + 1 : value);
}

// From the "." on: a double. An exponent needs a sign and a digit.
void cRuneformReader::ReadFraction(rRFEntry& entry, std::string& text) {
  text.push_back('.');
  Take(roValue);
  while (is_digit(mCh)) {
    text.push_back(static_cast<char>(mCh));
    Take(roValue);
  }
  bool tiny = false;
  if (mCh == 'e' || mCh == 'E') {
    text.push_back('e');
    Take(roValue);
    if (mCh != '+' && mCh != '-') Fail();
    tiny = mCh == '-';
    text.push_back(static_cast<char>(mCh));
    Take(roValue);
    if (!is_digit(mCh)) Fail();
    while (is_digit(mCh)) {
      text.push_back(static_cast<char>(mCh));
      Take(roValue);
    }
  }
  if (mCh == kEnd) Fail();
  double real = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), real);
  if (result.ec == std::errc::result_out_of_range && tiny)
    real = 0;
  else if (result.ec != std::errc())
    Fail();  // no double holds it
  entry.kind = ET_DOUBLE;
  entry.payload.real = real;
}

// Parts joined by "+": quoted texts, "$" hexadecimal and "%" decimal code points.
void cRuneformReader::ReadDataSequence(std::u32string& points) {
  mState = stDataSequence;
  for (;;) {
    if (mCh == '"')
      ReadQuoted(points);
    else
      ReadCodePointPart(points);
    if (mCh == '$' || mCh == '%') continue;  // code-point parts may follow directly
    SkipBlanks();
    if (mCh == kEnd) Fail();
    if (mCh != '+') return;
    Take(roJoin);
    SkipBlanks();
    if (!is_data_start(mCh)) Fail();
  }
}

// "$" 1..8 hexadecimal or "%" 1..10 decimal digits. A value beyond the signed
// 32-bit range is no code point: its text is kept as written.
void cRuneformReader::ReadCodePointPart(std::u32string& points) {
  bool hex = mCh == '$';
  std::u32string written(1, static_cast<char32_t>(mCh));
  Take(roValue);
  int64_t value = 0;
  int digits = 0;
  while (hex ? is_hex_digit(mCh) : is_digit(mCh)) {
    if (++digits > (hex ? 8 : 10)) Fail();
    int32_t c = mCh;
    value = value * (hex ? 16 : 10) + (is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    written.push_back(static_cast<char32_t>(c));
    Take(roValue);
  }
  if (digits == 0) Fail();
  if (value > INT32_MAX)
    points += written;
  else
    points.push_back(static_cast<char32_t>(value));
}

// A quoted text; "" stands for a quote, and so does a quote after the closing
// quote and blanks.
void cRuneformReader::ReadQuoted(std::u32string& points) {
  Take(roValue);
  for (;;) {
    if (mCh == '"') {
      Take(roValue);
      if (is_blank(mCh) || is_break(mCh) || mCh == '{') SkipBlanks();
      if (mCh != '"') return;
    } else if (mCh < 32) {
      Fail();
    }
    points.push_back(static_cast<char32_t>(mCh));
    Take(roValue);
  }
}

// "[" value {"," value} "]", at least one element.
// Moves the elements staged from first on into the array in one append, as
// FlushProperties does for properties.
void cRuneformReader::FlushEntries(cRFEntries& array, size_t first) noexcept {
  const size_t n = mStagedEntryCount - first;
  auto* entry = n > 0 ? static_cast<rRFEntry*>(array.Append(static_cast<uint32_t>(n))) : nullptr;
  for (size_t i = first; i < mStagedEntryCount; ++i) {
    rRFEntry& staged = *mStagedEntries[i];
    if (entry != nullptr) {
      rRFEntry* next = entry->next;  // the constructor would end the link
      new (entry) rRFEntry();
      entry->next = next;
      entry->TakeFrom(staged);
      entry = next;
    }
    staged.Clear();
  }
  mStagedEntryCount = first;
}

void cRuneformReader::ReadArray(cRFEntries& array, uint8_t open_state, uint8_t after_state) {
  Take(roArrayOpen);
  struct rFlush {
    cRuneformReader& r;
    cRFEntries& array;
    size_t first;
    ~rFlush() { r.FlushEntries(array, first); }
  } flush{*this, array, mStagedEntryCount};
  for (;;) {
    mState = open_state;
    SkipBlanks();
    if (!IsValueStart(mCh)) Fail();
    if (mStagedEntryCount == mStagedEntries.size()) mStagedEntries.push_back(std::make_unique<rRFEntry>());
    ReadValue(*mStagedEntries[mStagedEntryCount++], true);
    mState = after_state;
    SkipBlanks();
    if (mCh == ']') break;
    Expect(',', roArraySep);
  }
  Take(roArrayClose);
}

// "(" [entry {"," entry}] [","] ")"; entry = name "=" value, a name alone, or a value.
void cRuneformReader::ReadRecord(cRFProperties& record) {
  Take(roRecordOpen);
  for (;;) {
    mState = stRecordEntryAfter;
    SkipBlanks();
    if (mCh == ')') break;
    if (!IsValueStart(mCh)) Fail();
    rRFProperty* entry = record.Add();
    if (is_id_start(mCh)) {
      std::string name = ReadId(roName);
      if (mCh == '@') {
        // name@label is a value alone
        Take(roValue);
        entry->value.payload.object = new std::string(name + "@" + ReadLabel());
        entry->value.kind = ET_IDLABEL;
        mState = stRecordEntryAfter;
      } else {
        mState = stRecordIdAfter;
        SkipBlanks();
        if (mCh == '=') {
          Take(roRecordAssign);
          entry->name = std::move(name);
          ReadValue(entry->value, false);
          mState = stRecordEntryAfter;
        } else {
          entry->value.payload.object = new std::string(std::move(name));
          entry->value.kind = ET_ID;
        }
      }
    } else {
      ReadValue(entry->value, true);
      mState = stRecordEntryAfter;
    }
    SkipBlanks();
    if (mCh == ')') break;
    Expect(',', roRecordSep);
  }
  Take(roRecordClose);
}

// "&" name "(" value {"," value} ")"
void cRuneformReader::ReadCast(rRFCast& cast) {
  rScope scope(*this, phValue, stOpen);
  Take(roType);
  if (!is_id_start(mCh)) Fail();
  cast.type_name = ReadId(roType);
  mState = stCastIdEnd;
  Expect('(', roCastOpen);
  auto values = std::make_unique<cRFEntries>();
  for (;;) {
    mState = stCastNextAfter;
    SkipBlanks();
    if (!IsValueStart(mCh)) Fail();
    ReadValue(*values->Add(), true);
    mState = stCastEntryAfter;
    SkipBlanks();
    if (mCh == ')') break;
    Expect(',', roCastSep);
  }
  Take(roCastClose);
  if (values->Count() == 1) {
    cast.value.TakeFrom(*values->Head());
  } else {
    cast.value.payload.object = values.release();
    cast.value.kind = ET_ARRAY;
  }
}

// ---------------------------------------------------------------------------
// Types and paths
// ---------------------------------------------------------------------------

// ["&"] name ["[" [size {"," size}] [","] "]"], or "&" name "(" name ")"
void cRuneformReader::ReadType(rRFType& type) {
  rScope scope(*this, phType, stOpen);
  SkipBlanks();
  if (mCh == '&') {
    Take(roType);
    type.cast = 1;
    mState = stOpenCast;
  }
  if (!is_id_start(mCh)) Fail();
  type.name1 = ReadId(roType);
  if (mCh == '[') {
    ReadDimensions(type);
  } else if (mCh == '(' && type.cast) {
    Take(roType);
    if (!is_id_start(mCh)) Fail();
    type.name2 = ReadId(roType);
    mState = stEnumEnd;
    Expect(')', roType);
  }
  if (mCh == kEnd) Fail();
}

void cRuneformReader::ReadDimensions(rRFType& type) {
  Take(roDimOpen);
  type.dimensions = std::make_unique<cRFSize>();
  mState = stDimBefore;
  while (mCh != ']') {
    if (!is_digit(mCh)) Fail();
    type.dimensions->Add()->size = ReadDigits(roDimDigit);
    mState = stDimAfter;
    if (mCh == ']') break;
    Expect(',', roDimSep);
    mState = stDimNext;
  }
  Take(roDimClose);
}

// Decimal digits of a dimension or an index, at most a signed 32-bit value.
uint32_t cRuneformReader::ReadDigits(uint8_t role) {
  rScope scope(*this, phNumb, 0);
  uint64_t value = 0;
  while (is_digit(mCh)) {
    value = value * 10 + static_cast<uint64_t>(mCh - '0');
    if (value > INT32_MAX) Fail();
    Take(role);
  }
  if (mCh == kEnd) Fail();
  return static_cast<uint32_t>(value);
}

// member {"." member | "[" index {"," index} "]"}; the first member is given.
void cRuneformReader::ReadDeref(cRFDeref& path, std::string first) {
  rScope scope(*this, phDeref, stDerefOpen);
  rDepth depth(*this);
  rRFDerefMember* member = path.Add();
  member->name = std::move(first);
  for (;;) {
    if (mCh == '.') {
      Take(roValue);
      mState = stDerefOpen;
      if (!is_id_start(mCh)) Fail();
      member = path.Add();
      member->name = ReadId(roValue);
    } else if (mCh == '[') {
      ReadIndices(*member);
    } else {
      if (mCh == kEnd) Fail();
      return;
    }
  }
}

void cRuneformReader::ReadIndices(rRFDerefMember& member) {
  Take(roValue);
  if (member.indices == nullptr) member.indices = std::make_unique<cRFIndex>();
  for (;;) {
    mState = stIndexOpen;
    rRFIndexEntry* index = member.indices->Add();
    if (is_digit(mCh)) {
      index->number = ReadDigits(roValue);
    } else if (mCh == '#') {
      Take(roValue);
      index->kind = 1;
      index->path = std::make_unique<cRFDeref>();
      ReadDeref(*index->path, ReadHashName(roValue));
    } else {
      Fail();
    }
    mState = stIndexAfter;
    if (mCh == ']') break;
    Expect(',', roValue);
  }
  Take(roValue);
}

// ---------------------------------------------------------------------------
// Embedded data
// ---------------------------------------------------------------------------

// At the "}" of a tag whose list holds "delimiter": a count of raw units or a
// delimiter text. A value of another kind announces nothing.
void cRuneformReader::ReadEmbedded(const rRFProperty& delimiter) {
  const rRFEntry& value = delimiter.value;
  if (value.kind == ET_INTEGER || value.kind == ET_DOUBLE) {
    double count = value.kind == ET_INTEGER ? static_cast<double>(value.payload.integer)
                                            : std::round(value.payload.real);
    int32_t from = FeedOffset();
    // The count must be positive and fit in what remains of the input; it is
    // checked before anything is read or allocated.
    if (!(count >= 1)) Fail();
    if (count > static_cast<double>(mTotal) - from)
      raise_unit_error(errRuneformParser, runeform_error_text, "{not en.DFRawRead(em_from,emal,embf)}");
    ReadCountedData(from, static_cast<int32_t>(count));
    return;
  }
  std::u32string text;
  if (value.kind == ET_DATA) {
    cEncoding* data = value.Data();
    int32_t length = data->Length();
    for (int32_t i = 1; i <= length; ++i) text.push_back(static_cast<char32_t>(data->Get(i)));
  } else if (value.kind == ET_ID) {
    for (char c : *value.Text()) text.push_back(static_cast<unsigned char>(c));
  } else {
    Take(roPunct);
    return;
  }
  if (text.empty()) Fail();  // an empty delimiter would end the data before it starts
  ReadDelimitedData(text);
}

void cRuneformReader::ReadCountedData(int32_t from, int32_t count) {
  EndTagMap();
  Advance();  // past "}"
  rRFToken* token = NewToken(RFT_EMBEDDED);
  rScope scope(*this, phEmbedded, 0);
  for (int32_t i = 1; i < count; ++i) Advance();
  StoreEmbedded(token, from, count);
  Advance();
}

// Data up to the first occurrence of the delimiter, found with the failure
// function of the delimiter so that each code point is looked at once.
void cRuneformReader::ReadDelimitedData(const std::u32string& delimiter) {
  EndTagMap();
  int32_t from = FeedOffset();
  Advance();  // past "}"
  rRFToken* token = NewToken(RFT_EMBEDDED);
  rScope scope(*this, phEmbedded, 0);
  std::vector<size_t> fallback(delimiter.size(), 0);
  for (size_t i = 1, k = 0; i < delimiter.size(); ++i) {
    while (k > 0 && delimiter[i] != delimiter[k]) k = fallback[k - 1];
    if (delimiter[i] == delimiter[k]) ++k;
    fallback[i] = k;
  }
  size_t matched = 0;
  int64_t read = 0;
  for (;;) {
    if (mCh == kEnd) Fail();
    char32_t c = static_cast<char32_t>(mCh);
    while (matched > 0 && c != delimiter[matched]) matched = fallback[matched - 1];
    if (c == delimiter[matched]) ++matched;
    ++read;
    if (matched == delimiter.size()) break;
    Advance();
  }
  StoreEmbedded(token, from, static_cast<int32_t>(read - static_cast<int64_t>(delimiter.size())));
  rRFToken* closer = NewToken(RFT_EMBEDDED_DELIMITER);
  closer->payload = make_encoding(delimiter, mBytes, "{em_cache.Adopt}", "{em_cache.SetLength}").release();
  Advance();
}

// The raw units from the offset into a fixed-size flow of the token.
void cRuneformReader::StoreEmbedded(rRFToken* token, int32_t from, int32_t size) {
  std::unique_ptr<cWriteFlow> flow = cWriteFlow::CreateFixed(true, size, nullptr);
  if (!flow->OpenNew()) raise_unit_error(errRuneformParser, runeform_error_text, "{not token.embedded.Open}");
  if (size > 0) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(size)]);
    if (buffer == nullptr)
      raise_unit_error(errRuneformParser, runeform_error_text, "{not mem_alloc(embf,emal)}");
    if (!mEn.DFRawRead(from, size, buffer.get()))
      raise_unit_error(errRuneformParser, runeform_error_text, "{not en.DFRawRead(em_from,emal,embf)}");
    if (!flow->Write(buffer.get(), size))
      raise_unit_error(errRuneformParser, runeform_error_text, "{not token.embedded.Write(embf,emal)}");
  }
  flow->Seek(0);
  token->payload = flow.release();
}

// ---------------------------------------------------------------------------
// Pairing
// ---------------------------------------------------------------------------

void cRuneformReader::ResetPairing() {
  mOpenLists.clear();
  mOpenStructures.clear();
  // Clearing a map costs its bucket count even when it is empty.
  if (!mNamedStructures.empty()) mNamedStructures.clear();
  if (!mNamedMetadata.empty()) mNamedMetadata.clear();
  if (!mPendingNames.empty()) mPendingNames.clear();
}

void cRuneformReader::PairSectionOpener(rRFToken* token) {
  ResetPairing();
  mSections.Add(token);
  mLatestSection = token;
}

// A named closer pairs with the first opener of the document with its names,
// paired or not.
void cRuneformReader::PairSectionCloser(rRFToken* token) {
  rRFT_SECTION* closer = token->Section();
  mLatestSection = token;
  rRFToken* found = mSections.Find(closer->name1, closer->name2);
  if (found == nullptr) return;
  rRFT_SECTION* opener = found->Section();
  opener->link = closer;
  closer->link = opener;
}

void cRuneformReader::PairListCloser(rRFToken* token) {
  if (mOpenLists.empty()) return;
  rRFToken* opener = mOpenLists.back();
  mOpenLists.pop_back();
  opener->partner = token;
  token->partner = opener;
}

void cRuneformReader::PairStructureCloser(rRFToken* token) {
  if (mOpenStructures.empty()) return;
  rRFToken* opener = mOpenStructures.back();
  mOpenStructures.pop_back();
  opener->partner = token;
  token->partner = opener;
}

void cRuneformReader::PairNamedStructureCloser(rRFToken* token) {
  rRFT_STRUCTURE* closer = token->Structure();
  auto found = mNamedStructures.find(rNames{closer->name1, closer->name2});
  if (found == mNamedStructures.end() || found->second.empty()) return;
  rRFT_STRUCTURE* opener = found->second.back()->Structure();
  found->second.pop_back();
  opener->link = closer;
  closer->link = opener;
}

// Once complete, a list's properties wait for closer names, by name and "#".
void cRuneformReader::RegisterList(rRFToken* token) {
  for (rRFProperty* p = token->Properties()->Head(); p != nullptr; p = p->next) {
    std::vector<rPendingList>& lists = mPendingNames[property_key(*p)];
    if (lists.empty() || lists.back().list != token) lists.push_back(rPendingList{token, {}, 0});
    lists.back().properties.push_back(p);
  }
}

// Each open list gives the closer's name its first unpaired property of that
// name; the name keeps the earliest one.
void cRuneformReader::PairClosedName(rRFProperty* name) {
  auto found = mPendingNames.find(property_key(*name));
  if (found == mPendingNames.end()) return;
  std::vector<rPendingList>& lists = found->second;
  for (auto it = lists.rbegin(); it != lists.rend(); ++it) {
    rRFProperty* property = it->properties[it->next++];
    property->pair = name;
    name->pair = property;
  }
  std::erase_if(lists, [](const rPendingList& list) { return list.next == list.properties.size(); });
}

// ---------------------------------------------------------------------------
// Source map
// ---------------------------------------------------------------------------

// The map begins with the "~" already read and goes on with every character
// the tag takes.
void cRuneformReader::BeginMap(rRFToken* token, bool tilde) {
  if (!mParser.mSourceMap) return;
  token->map = new rRFTagMap();
  mMapToken = token;
  mMapText.clear();
  if (tilde) {
    mMapText.push_back(U'~');
    rRFTagMapEntry* run = token->map->runs.Add();
    run->role = roPunct;
    run->first = 1;
    run->count = 1;
  }
}

void cRuneformReader::FinishMap() {
  if (mMapToken == nullptr) return;
  mMapToken->map->text = make_encoding(mMapText, mBytes, "{map_create,token.maps.data.Adopt}",
                                       "{map_record,token.maps.data.SetLength}");
  mMapToken = nullptr;
}

// The closing "}" before embedded data ends the tag's map.
void cRuneformReader::EndTagMap() {
  if (mMapToken != nullptr) MapChar(roPunct);
  FinishMap();
}

void cRuneformReader::MapChar(uint8_t role) {
  if (mCh < 0) return;
  mMapText.push_back(static_cast<char32_t>(mCh));
  cRFTagMapEntries& runs = mMapToken->map->runs;
  auto* last = static_cast<rRFTagMapEntry*>(runs.Last());
  if (last != nullptr && last->role == role) {
    ++last->count;
    return;
  }
  rRFTagMapEntry* run = runs.Add();
  run->role = role;
  run->first = static_cast<uint32_t>(mMapText.size());
  run->count = 1;
}

// ---------------------------------------------------------------------------
// Parser entry
// ---------------------------------------------------------------------------

bool cParserRuneform::OpenEncoding(cEncoding* encoding, const tRuneformProgress& progress) {
  if (mOpened) return true;
  uint32_t count = 0;
  try {
    if (encoding == nullptr) raise_unit_error(errRuneformParser, runeform_error_text, "{en=NIL}");
    if (!encoding->IsAssociated())
      raise_unit_error(errRuneformParser, runeform_error_text, "{not en.IsAssociated}");
    cRuneformReader reader(*this, *encoding, progress);
    try {
      reader.Run();
    } catch (...) {
      count = reader.Count();
      throw;
    }
  } catch (const std::exception& e) {
    log_exception(e, this);
    mFailurePosition = count;
    return false;
  }
  mFailurePosition = 0;
  mOpened = 1;
  return true;
}
