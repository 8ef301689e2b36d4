// The Runeform reader: values (numbers, data sequences, arrays, records and
// casts), types and dereference paths.
#include <charconv>
#include <cmath>
#include <string>

#include "core/qsf_base_text.h"
#include "markup/qsf_parser_runeform_reader.h"

using namespace rf_read;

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
  Charge();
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
    // Data sequences hold no values, so one scratch text serves them all.
    mPoints.clear();
    ReadDataSequence(mPoints);
    entry.payload.object = PackedText(mPoints);
    if (entry.payload.object == nullptr)
      entry.payload.object = make_text(mPoints, mBytes, "{ENTRY,dt.Adopt}", "{ENTRY,dt.SetLength}");
    entry.kind = ET_DATA;
  } else if (is_id_start(mCh)) {
    std::unique_ptr<std::string, rRFStringDelete> text(rf_new_string(ReadId(roValue)));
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
    entry.payload.object = rf_new_string(ReadLabel());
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
      entry.payload.object = rf_new_string(std::move(name));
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

// The code points packed as bytes when each fits one; else nullptr.
void* cRuneformReader::PackedText(const std::u32string& points) {
  mBytes.clear();
  for (char32_t c : points) {
    if (c > 255) return nullptr;
    mBytes.push_back(static_cast<char>(c));
  }
  return rf_pack_text_into(*mParser.mArena, mBytes.data(), mBytes.size());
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
  TakeRun<bcDigit>(roValue, text);
  if (text.empty() || text == "-") {
    if (mCh == kEnd) Fail();
    return;  // a sign alone is the integer 0
  }
  if (mCh == '.') {
    ReadFraction(entry, text);
    return;
  }
  if (mCh == kEnd) Fail();
  // Up to nine digits always fit: most numbers are summed on the spot.
  const bool negative = text[0] == '-';
  if (text.size() - negative <= 9) {
    int64_t sum = 0;
    for (size_t i = negative; i < text.size(); ++i) sum = sum * 10 + (text[i] - '0');
    entry.payload.integer = negative ? -sum : sum;
    return;
  }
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
  TakeRun<bcDigit>(roValue, text);
  bool tiny = false;
  if (mCh == 'e' || mCh == 'E') {
    text.push_back('e');
    Take(roValue);
    if (mCh != '+' && mCh != '-') Fail();
    tiny = mCh == '-';
    text.push_back(static_cast<char>(mCh));
    Take(roValue);
    if (!is_digit(mCh)) Fail();
    TakeRun<bcDigit>(roValue, text);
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
    if (Fast()) {
      const int32_t end = ScanFeed<bcQuoted>();
      points.append(mFeed8 + mFeedNext, mFeed8 + end);
      SkipFeed(end);
    }
    Take(roValue);
  }
}

// "[" value {"," value} "]", at least one element.
void cRuneformReader::ReadArray(cRFEntries& array, uint8_t open_state, uint8_t after_state) {
  Take(roArrayOpen);
  for (;;) {
    mState = open_state;
    SkipBlanks();
    if (!IsValueStart(mCh)) Fail();
    ReadValue(*array.Add(), true);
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
    Charge();
    rRFProperty* entry = record.Add();
    if (is_id_start(mCh)) {
      std::string name = ReadId(roName);
      if (mCh == '@') {
        // name@label is a value alone
        Take(roValue);
        entry->value.payload.object = rf_new_string(name + "@" + ReadLabel());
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
          entry->value.payload.object = rf_new_string(std::move(name));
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
  ReadId(roType, cast.type_name);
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
  ReadId(roType, type.name1);
  if (mCh == '[') {
    ReadDimensions(type);
  } else if (mCh == '(' && type.cast) {
    Take(roType);
    if (!is_id_start(mCh)) Fail();
    ReadId(roType, type.name2);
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
    Charge();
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
  Charge();
  rRFDerefMember* member = path.Add();
  member->name = std::move(first);
  for (;;) {
    if (mCh == '.') {
      Take(roValue);
      mState = stDerefOpen;
      if (!is_id_start(mCh)) Fail();
      Charge();
      member = path.Add();
      ReadId(roValue, member->name);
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
    Charge();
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
