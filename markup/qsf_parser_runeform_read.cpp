// The Runeform reader: one pass over the code points of a document, with one
// code point of look-ahead that a construct may leave for the next one.
//
// Each construct is read by its own function. The current phase and state are
// kept in two bytes because error texts name them: a syntax error reports the
// phase and state that could not take the character, and the end of input
// inside a tag reports the innermost phase that was reading.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "markup/qsf_parser_runeform_reader.h"

namespace {

using namespace rf_read;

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

}  // namespace

namespace rf_read {

// An owned encoding of the code points. Code points below 256 are adopted as
// bytes in one copy (bytes is a scratch buffer); wider text starts empty with
// 8-bit units and grows point by point, widening the units when one needs more.
namespace {

// Fills an empty encoding with the code points.
void fill_encoding(cEncoding& encoding, const std::u32string& points, std::string& bytes, const char* tag,
                   const char* grow_tag) {
  bytes.resize(points.size());
  size_t narrow = 0;
  for (; narrow < points.size() && points[narrow] <= 255; ++narrow)
    bytes[narrow] = static_cast<char>(points[narrow]);
  if (!points.empty() && narrow == points.size()) {
    int32_t result = encoding.AdoptBuffer(bytes.data(), 1, static_cast<int64_t>(narrow));
    if (result < 0) raise_unit_error(result, runeform_error_text, tag);
    return;
  }
  int32_t result = encoding.AdoptBuffer(nullptr, 1, 0);
  if (result < 0) raise_unit_error(result, runeform_error_text, tag);
  for (size_t i = 0; i < points.size(); ++i) {
    result = encoding.SetLength(static_cast<int32_t>(i + 1), static_cast<int32_t>(points[i]));
    if (result < 0) raise_unit_error(result, runeform_error_text, grow_tag);
  }
}

}  // namespace

std::unique_ptr<cEncoding> make_encoding(const std::u32string& points, std::string& bytes, const char* tag,
                                         const char* grow_tag) {
  auto encoding = std::make_unique<cEncoding>();
  fill_encoding(*encoding, points, bytes, tag, grow_tag);
  return encoding;
}

cEncoding* make_text(const std::u32string& points, std::string& bytes, const char* tag,
                     const char* grow_tag) {
  std::unique_ptr<cEncoding, rRFTextDelete> text(rf_new_text());
  fill_encoding(*text, points, bytes, tag, grow_tag);
  return text.release();
}

}  // namespace rf_read

using namespace rf_read;

// ---------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------

void cRuneformReader::Start() {
  std::memset(mFeed8, 0, kFeedTail);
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
  NarrowFeed();
  return mFeedEnd > 0 ? mFeed[mFeedNext++] : kEnd;
}

// The byte copy of the feed: each point that is a byte as it is, 0 for the
// others (wider points, the end and errors), and the tail of zeros.
void cRuneformReader::NarrowFeed() {
  const int32_t n = std::max(mFeedEnd, 0);
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi32(-1);
  const __m128i high = _mm_set1_epi32(256);
  auto bytes_of = [&](const int32_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_and_si128(v, _mm_and_si128(_mm_cmpgt_epi32(v, low), _mm_cmplt_epi32(v, high)));
  };
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_packs_epi32(bytes_of(mFeed + i), bytes_of(mFeed + i + 4));
    const __m128i b = _mm_packs_epi32(bytes_of(mFeed + i + 8), bytes_of(mFeed + i + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mFeed8 + i), _mm_packus_epi16(a, b));
  }
#endif
  for (; i < n; ++i)
    mFeed8[i] = static_cast<uint32_t>(mFeed[i]) <= 255 ? static_cast<uint8_t>(mFeed[i]) : uint8_t{0};
  std::memset(mFeed8 + n, 0, kFeedTail);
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
    // What the callback makes is its own, not the parse's.
    cRFArena::rScope outside(nullptr);
    if (due && !mProgress(&mParser, mTotal > 0 ? mCount * 100.0 / mTotal : 100.0))
      raise_error(errProgressBreak, "{cParserRuneform.Open}");
  }
  if (mCh == -3)
    raise_unit_error(errRuneformParser, runeform_error_text, "{ch=errEncoding_TextPointOutOfRange}");
  if (mCh < 0) raise_unit_error(mCh, runeform_error_text, "{cParserRuneform.Open}");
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

void cRuneformReader::SkipBlanksOn() {
  for (;;) {
    if (is_blank(mCh) || is_break(mCh)) {
      if (Fast()) SkipFeed(ScanFeed<bcSpace>());
      Take(is_blank(mCh) ? roBlank : roBreak);
    } else if (mCh == '{') {
      SkipComment();
    } else {
      return;
    }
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
    if (Fast()) SkipFeed(ScanFeed<bcComment>());
    Take(roComment);
  }
  Take(roComment);
}

// ---------------------------------------------------------------------------
// Tokens
// ---------------------------------------------------------------------------

void cRuneformReader::OverBudget() {
  raise_unit_error(errRuneformTooLarge, runeform_error_text,
                   "{items>" + std::to_string(mParser.mItemBudget) + "}");
}

// ---------------------------------------------------------------------------
// Running text
// ---------------------------------------------------------------------------

void cRuneformReader::Run() {
  mTokens.Clear();
  // Nothing refers to the records of an earlier parse once its tokens are gone.
  mParser.mArena->Release();
  Start();
  std::u32string points;
  while (mCh != kEnd) {
    if (mCh == '~') {
      Escape();
    } else if (!ReadRunInFeed()) {
      points.clear();
      ReadRun(NewToken(RFT_EMPTY), text_class(mCh), points);
    }
  }
}

// A run of plain text bytes, of spaces or of control characters that ends
// inside the feed, taken at once from the feed's bytes, when no one watches
// the characters one by one. False, with nothing read, for any other run. The current point is the
// feed's last one taken (mFeedNext > 0), unless it came from opening the feed.
bool cRuneformReader::ReadRunInFeed() {
  if (mWatched || mFeedNext == 0) return false;
  const int32_t start = mFeedNext - 1;
  int32_t end = 0;
  if (mCh == ' ') {
    end = mFeedNext;
    while (mFeed8[end] == ' ') ++end;
    if (end >= mFeedEnd) return false;
    rRFToken* token = NewToken(RFT_SPACE);
    token->count = static_cast<uint32_t>(end - start);
  } else if (mCh > 0 && mCh < 32) {
    end = mFeedNext;
    while (static_cast<uint8_t>(mFeed8[end] - 1) < 31) ++end;
    // A NUL goes on with the run, as do the points after the feed.
    if (end >= mFeedEnd || mFeed[end] == 0) return false;
    SetControl(NewToken(RFT_EMPTY),
               std::string(reinterpret_cast<const char*>(mFeed8) + start, static_cast<size_t>(end - start)));
  } else {
    if ((kByteClasses.of[mFeed8[start]] & bcText) == 0) return false;
    end = ScanFeed<bcText>();
    // The run goes on past the feed or with a point beyond a byte.
    if (end >= mFeedEnd || (mFeed[end] > 32 && mFeed[end] != '~' && mFeed[end] != 160)) return false;
    void* packed = rf_pack_text_into(*mParser.mArena, reinterpret_cast<const char*>(mFeed8) + start,
                                     static_cast<size_t>(end - start));
    if (packed == nullptr) return false;
    rRFToken* token = NewToken(RFT_TEXT);
    token->payload = packed;
  }
  SkipFeed(end);
  Advance();
  return true;
}

// Reads one run of the current character's class into the token; points may
// already hold the run's first code points. Spaces are only counted, and text
// is gathered as bytes for as long as its code points fit them.
void cRuneformReader::ReadRun(rRFToken* token, uint8_t cls, std::u32string& points) {
  if (cls == clSpace || cls == clNbsp) {
    uint32_t count = static_cast<uint32_t>(points.size());
    for (; mCh != kEnd && mCh != '~' && text_class(mCh) == cls; Advance()) ++count;
    token->kind = cls == clSpace ? RFT_SPACE : RFT_NBSP;
    token->count = count;
    return;
  }
  if (cls != clText) {
    for (; mCh != kEnd && mCh != '~' && text_class(mCh) == cls; Advance())
      points.push_back(static_cast<char32_t>(mCh));
    FinishRun(token, cls, points);
    return;
  }
  bool narrow = true;
  mBytes.clear();
  for (char32_t c : points) {
    narrow = narrow && c <= 255;
    mBytes.push_back(static_cast<char>(c));
  }
  for (; mCh != kEnd && mCh != '~' && text_class(mCh) == clText; Advance()) {
    if (narrow && mCh <= 255) {
      mBytes.push_back(static_cast<char>(mCh));
      // The rest of the run in the feed at once, when no one watches the
      // characters one by one.
      if (!mWatched) {
        const int32_t end = ScanFeed<bcText>();
        mBytes.append(reinterpret_cast<const char*>(mFeed8) + mFeedNext,
                      static_cast<size_t>(end - mFeedNext));
        SkipFeed(end);
      }
      continue;
    }
    if (narrow) {
      points.assign(mBytes.begin(), mBytes.end());
      for (char32_t& c : points) c &= 0xFF;
      narrow = false;
    }
    points.push_back(static_cast<char32_t>(mCh));
  }
  if (!narrow) {
    FinishRun(token, clText, points);
    return;
  }
  token->kind = RFT_TEXT;
  token->payload = rf_pack_text(mBytes.data(), mBytes.size());
  if (token->payload != nullptr) return;
  points.assign(mBytes.begin(), mBytes.end());
  for (char32_t& c : points) c &= 0xFF;
  FinishRun(token, clText, points);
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
      token->payload = make_text(points, mBytes, "{start_data,token.data.Adopt}", "{token.data.SetLength}");
      return;
    default:
      break;
  }
  SetControl(token, std::string(points.begin(), points.end()));
}

// A control run's payload: its text and what kind of run it is.
void cRuneformReader::SetControl(rRFToken* token, std::string&& run) {
  auto control = std::make_unique<rRFT_CONTROL>();
  control->text = std::move(run);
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
  std::string name;
  ReadId(role, name);
  return name;
}

// The same into a name of the model, without a copy in between. A name
// whose reading fails stays empty, as an assigned one would.
void cRuneformReader::ReadId(uint8_t role, std::string& name) {
  rScope scope(*this, phId, 0);
  name.clear();
  try {
    TakeRun<bcId>(role, name);
  } catch (...) {
    name.clear();
    throw;
  }
  if (mCh == kEnd) {
    name.clear();
    Fail();
  }
}

// The name after "#": identifier characters, at least one, possibly a digit first.
std::string cRuneformReader::ReadHashName(uint8_t role) {
  if (!is_id_char(mCh)) Fail();
  return ReadId(role);
}

void cRuneformReader::ReadHashName(uint8_t role, std::string& name) {
  if (!is_id_char(mCh)) Fail();
  ReadId(role, name);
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
      TakeRun<bcId>(roLabel, label);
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
    Charge();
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
  Charge();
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
    // Every record the reading makes comes from the parse's arena.
    cRFArena::rScope arena(mArena.get());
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
