// The text reader over every text source kind, with the expansion of
// insertable expressions, and the evaluation of one insertable expression.
#include <cstring>
#include <limits>

#include "core/qsf_base_fullstring.h"
#include "core/qsf_base_strings.h"
#include "core/qsf_base_text.h"
#include "core/qsf_encoding.h"

namespace {

constexpr int32_t kTilde = '~';
constexpr int32_t kOpen = '(';
constexpr int32_t kClose = ')';
constexpr int32_t kSemicolon = ';';
constexpr int32_t kQuote = '"';
constexpr int32_t kNbsp = 160;
constexpr int32_t kFullStringCapacity = 30;

// Zero and the control codes count as blanks as well as the space. Negative values are left out
// because they are error codes or the end of the walk.
bool is_blank(int32_t value) {
  return value >= 0 && value <= 32;
}

// Filters widths before encoding_unit_from_bytes, which takes everything but 1 and 2 as four
// bytes, and before the open routines divide a byte size by the width.
bool valid_width(int32_t width) {
  return width == 1 || width == 2 || width == 4;
}

[[noreturn]] void raise_fullstring(std::string_view tag) {
  raise_error(errQSFCall, tag);
}

// A negative unit would be mistaken for an error code further up; a stored -2, for example, would
// look like the normal end of the text.
int32_t unit_from_ucs4(int32_t value) {
  return value < 0 ? errEncoding_IllegalSourceData : value;
}

void fullstring_empty(int32_t*& text, std::string_view tag) {
  if (text == nullptr) {
    text = fullstring_create(kFullStringCapacity);
    if (text == nullptr) raise_fullstring("{fullstring_create}");
  } else if (!fullstring_setlength(text, 0, kFullStringCapacity)) {
    raise_fullstring(tag);
  }
}

// The pointers are cleared after freeing because close, rewind and the destructor all come through
// here, often one after the other on the same reader.
void free_strings(rTextReader* reader) {
  if (reader->expression != nullptr) fullstring_free(reader->expression);
  if (reader->result != nullptr) fullstring_free(reader->result);
  reader->expression = nullptr;
  reader->result = nullptr;
}

// Sets up the fields every source kind shares and reads the first text point.
int32_t open_reader(rTextReader* reader, uint8_t kind, const void* source, int32_t width, int64_t length,
                    bool expand) {
  if (reader == nullptr) return errEncoding_WrongInputParameters;
  // Closing first lets a reader be opened again: it frees the strings of the previous walk and
  // puts the state machine back to plain text. The length is checked afterwards, so a refused
  // length leaves the reader closed.
  text_reader_close(reader);
  if (length < 0 || length > std::numeric_limits<int32_t>::max()) return errEncoding_WrongInputParameters;
  reader->kind = kind;
  reader->source = source;
  reader->width = width;
  reader->length = static_cast<int32_t>(length);
  reader->expand = expand;
  return text_reader_next(reader);
}

// The flow's own position decides which bytes are read; reader->position merely counts units
// against the length. Moving the flow between two calls therefore shifts the text. The count
// advances even when Read reports failure, so the next call does not retry the same index.
int32_t read_flow_unit(rTextReader* reader) {
  uint8_t bytes[4] = {};
  auto* flow = static_cast<cFlow*>(const_cast<void*>(reader->source));
  bool ok = flow->Read(bytes, reader->width);
  ++reader->position;
  return ok ? encoding_unit_from_bytes(bytes, reader->width) : errEncoding_DataReadFailure;
}

int32_t read_raw_unit(rTextReader* reader) {
  const int32_t p = reader->position;
  switch (reader->kind) {
    case skCharString: {
      // The variable may have been shortened since the reader was opened.
      const auto& text = *static_cast<const std::string*>(reader->source);
      if (static_cast<size_t>(p) >= text.size()) return errEncoding_NoDataAtThatPosition;
      ++reader->position;
      return static_cast<uint8_t>(text[static_cast<size_t>(p)]);
    }
    case skWideString: {
      const auto& text = *static_cast<const std::u16string*>(reader->source);
      if (static_cast<size_t>(p) >= text.size()) return errEncoding_NoDataAtThatPosition;
      ++reader->position;
      return text[static_cast<size_t>(p)];
    }
    case skFullString: {
      // Full strings are indexed from 1 while position counts from 0. A negative answer is
      // reported as the end of the text.
      int32_t value = fullstring_get(static_cast<const int32_t*>(reader->source), p + 1);
      ++reader->position;
      return value < 0 ? errEncoding_NoDataAtThatPosition : value;
    }
    case skPChar:
      ++reader->position;
      return static_cast<const uint8_t*>(reader->source)[p];
    case skPWideChar:
      ++reader->position;
      // Each 16-bit unit is handed out on its own; the two halves of a surrogate pair are not
      // joined.
      return static_cast<const char16_t*>(reader->source)[p];
    case skUCS4:
      ++reader->position;
      return unit_from_ucs4(static_cast<const int32_t*>(reader->source)[p]);
    case skFlow:
      if (!valid_width(reader->width)) return errEncoding_WrongInputParameters;
      return read_flow_unit(reader);
    case skBuffer: {
      if (!valid_width(reader->width)) return errEncoding_WrongInputParameters;
      // The offset is computed in 64 bits because position times width can pass the 32-bit range:
      // unit 600000000 at width 4 starts at byte 2400000000.
      const auto* bytes =
          static_cast<const uint8_t*>(reader->source) + static_cast<int64_t>(p) * reader->width;
      ++reader->position;
      return encoding_unit_from_bytes(bytes, reader->width);
    }
    case skEncoding: {
      auto* encoding = static_cast<cEncoding*>(const_cast<void*>(reader->source));
      // Get counts from 1 here, and a negative code from it is passed on unchanged.
      int32_t value = encoding->Get(p + 1);
      ++reader->position;
      return value;
    }
    default:
      return errEncoding_WrongInputParameters;
  }
}

// ---------------------------------------------------------------------------
// Expansion
// ---------------------------------------------------------------------------

enum : uint8_t {
  // The order of the states matters: next_expanded reads a unit from the source for states below
  // stResults, apart from stPending, which supplies its own. The states from stResults on hand out
  // stored text points and must not consume input. For ~($41;$42) the walk goes through stTilde,
  // stExpressionStart, stExpression and stResults, then from the semicolon back to
  // stExpressionStart for the second number.
  stText = 0,
  stTilde = 1,
  stPending = 2,
  stExpressionStart = 3,
  stExpression = 4,
  stExpressionBlanks = 5,
  stResults = 6,
  stFailedStart = 7,
  stFailedText = 8,
};

void append_expression(rTextReader* reader, int32_t value) {
  encoding_fullstring_append(reader->expression, value);
}

// After an expression: the next one of the same insertable, or plain text.
void after_expression(rTextReader* reader) {
  // The terminator remembered by end_expression decides where reading resumes, since the results
  // or the failed text have been handed out in between. The expression has to be emptied here, or
  // the next one would be appended to it.
  if (reader->terminator == kSemicolon) {
    fullstring_empty(reader->expression, "{fullstring_setlength(0)}");
    reader->state = stExpressionStart;
  } else {
    reader->state = stText;
  }
}

// Evaluates the collected expression; true with value set when a text point
// is to be handed out now, false to go on reading.
bool end_expression(rTextReader* reader, int32_t terminator, int32_t& value) {
  reader->terminator = terminator;
  reader->result_count = rune_insertable_parse(reader->expression, reader->result);
  // A failed expression is not an error for the caller: its text is handed out literally, starting
  // with the tilde here and going on through the two failed states. Points the parser stored
  // before failing are ignored.
  if (reader->result_count < 0) {
    reader->state = stFailedStart;
    value = kTilde;
    return true;
  }
  if (reader->result_count > 0) {
    // The first result is returned at once, so the next call continues at index 2.
    reader->output_index = 2;
    reader->state = stResults;
    value = fullstring_get(reader->result, 1);
    return true;
  }
  // An expression may be valid and still stand for nothing, as ~("") does; reading then goes on
  // without handing out a text point.
  after_expression(reader);
  return false;
}

void trim_expression_blanks(rTextReader* reader) {
  // Blanks are appended as they arrive because they may turn out to lie inside the expression;
  // only the last run is cut off at the terminator. With "$41" and two blanks collected, the
  // length is 5, blanks is 2, and 3 places remain.
  int32_t length = fullstring_length(reader->expression) - reader->blanks;
  if (!fullstring_setlength(reader->expression, length < 0 ? 0 : length, kFullStringCapacity))
    raise_fullstring("{fullstring_setlength}");
  reader->blanks = 0;
}

// One step of the state machine inside an expression (states 4 and 5).
bool expression_step(rTextReader* reader, int32_t v, int32_t& value) {
  // Taken before the state changes below, as it tells whether a blank continues a run and whether
  // there is a run to trim.
  const bool after_blanks = reader->state == stExpressionBlanks;
  // The end of the source or a read error inside an open expression is passed straight on, and the
  // expression collected so far is not evaluated.
  if (v < 0) {
    value = v;
    return true;
  }
  if (is_blank(v)) {
    append_expression(reader, v);
    // The first blank of a run restarts the count at 1, which discards the count left by an
    // earlier run inside the expression.
    reader->blanks = after_blanks ? reader->blanks + 1 : 1;
    reader->state = stExpressionBlanks;
    return false;
  }
  if (v == kOpen) {
    append_expression(reader, v);
    ++reader->depth;
  } else if (v == kClose || v == kSemicolon) {
    if (reader->depth == 0) {
      if (after_blanks) trim_expression_blanks(reader);
      return end_expression(reader, v, value);
    }
    append_expression(reader, v);
    --reader->depth;
  } else {
    append_expression(reader, v);
  }
  reader->state = stExpression;
  return false;
}

int32_t next_expanded(rTextReader* reader) {
  // One call may consume many units before it has a text point to return, so the loop runs until a
  // state returns a value.
  for (;;) {
    int32_t v = 0;
    if (reader->state == stPending) {
      // The value read after a lone tilde is treated again as plain text. In "~~(" the second
      // tilde can therefore still open an insertable, and a tilde at the very end is handed out
      // before the pending -2.
      v = reader->pending;
      reader->state = stText;
    } else if (reader->state < stResults) {
      v = text_reader_raw_next(reader);
    }
    int32_t value = 0;
    switch (reader->state) {
      case stText:
        if (v != kTilde) return v;
        reader->state = stTilde;
        break;
      case stTilde:
        if (v != kOpen) {
          reader->pending = v;
          reader->state = stPending;
          return kTilde;
        }
        reader->depth = 0;
        reader->blanks = 0;
        fullstring_empty(reader->expression, "{fullstring_setlength(0)}");
        reader->state = stExpressionStart;
        break;
      case stExpressionStart:
        if (v < 0) return v;
        // Leading blanks and empty expressions are skipped, so ~( ;; $41) gives one text point,
        // 65, and ~() gives none.
        if (is_blank(v) || v == kSemicolon) break;
        if (v == kClose) {
          reader->state = stText;
          break;
        }
        append_expression(reader, v);
        reader->state = stExpression;
        break;
      case stExpression:
      case stExpressionBlanks:
        if (expression_step(reader, v, value)) return value;
        break;
      case stResults:
        // When the results are used up, the loop goes round again in the state after_expression
        // has chosen, without returning anything for this step.
        if (reader->output_index <= reader->result_count)
          return fullstring_get(reader->result, reader->output_index++);
        after_expression(reader);
        break;
      case stFailedStart:
        reader->output_index = 1;
        reader->state = stFailedText;
        return kOpen;
      case stFailedText:
        if (reader->output_index <= fullstring_length(reader->expression))
          return fullstring_get(reader->expression, reader->output_index++);
        // Each failed expression gets its own closing parenthesis, whatever ended it. The
        // insertable ~(abc;$41) comes out as ~(abc) followed by the text point 65.
        after_expression(reader);
        return kClose;
      default:
        return errEncoding_WrongInputParameters;
    }
  }
}

}  // namespace

int32_t encoding_unit_from_bytes(const uint8_t* bytes, int32_t width) {
  switch (width) {
    case 1:
      return bytes[0];
    case 2:
      // The low byte comes first: the bytes 41 30 hexadecimal give 3041 hexadecimal.
      return bytes[0] | (bytes[1] << 8);
    default: {
      // The bytes are widened to unsigned before shifting, because a top byte of 80 hexadecimal or
      // more shifted by 24 does not fit a signed 32-bit integer.
      uint32_t value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                       (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
      // A 32-bit unit with the top bit set is no text point, and taken as one
      // it would pass for an error code (0xFFFFFFFE for the end of the text).
      return value > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())
                 ? errEncoding_IllegalSourceData
                 : static_cast<int32_t>(value);
    }
  }
}

void encoding_fullstring_append(int32_t*& text, int32_t value) {
  if (text == nullptr) {
    text = fullstring_create(kFullStringCapacity);
    if (text == nullptr) raise_fullstring("{fullstring_create}");
  }
  int32_t length = fullstring_length(text);
  // Growing by the current length keeps appending linear overall.
  int32_t step = length > kFullStringCapacity ? length : kFullStringCapacity;
  // The string is lengthened first and the value then stored in its new last place, counted from
  // 1. The step is 30 for a string of 12 text points and 100 for one of 100.
  if (!fullstring_setlength(text, length + 1, step)) raise_fullstring("{fullstring_setlength(1)}");
  if (!fullstring_set(text, length + 1, value)) raise_fullstring("{fullstring_set}");
}

rTextReader::~rTextReader() {
  free_strings(this);
}

// ---------------------------------------------------------------------------
// Open routines
// ---------------------------------------------------------------------------

int32_t text_reader_open_charstring(const std::string* text, rTextReader* reader, bool expand) {
  // A nil text is refused before open_reader runs, so the reader keeps whatever it held; the other
  // open routines do the same with a nil source.
  if (text == nullptr) return errEncoding_WrongInputParameters;
  return open_reader(reader, skCharString, text, 1, static_cast<int64_t>(text->size()), expand);
}

int32_t text_reader_open_widestring(const std::u16string* text, rTextReader* reader, bool expand) {
  if (text == nullptr) return errEncoding_WrongInputParameters;
  return open_reader(reader, skWideString, text, 2, static_cast<int64_t>(text->size()), expand);
}

int32_t text_reader_open_fullstring(const int32_t* text, rTextReader* reader, bool expand) {
  if (text == nullptr) return errEncoding_WrongInputParameters;
  return open_reader(reader, skFullString, text, 4, fullstring_length(text), expand);
}

int32_t text_reader_open_pchar(const char* text, rTextReader* reader, bool expand) {
  if (text == nullptr) return errEncoding_WrongInputParameters;
  // The length is measured once, here. Reading is bounded by this number and does not look for the
  // terminating zero again.
  return open_reader(reader, skPChar, text, 1, pchar_length(text), expand);
}

int32_t text_reader_open_pwidechar(const char16_t* text, rTextReader* reader, bool expand) {
  if (text == nullptr) return errEncoding_WrongInputParameters;
  return open_reader(reader, skPWideChar, text, 2, wchar_length(text), expand);
}

int32_t text_reader_open_ucs4(const int32_t* text, rTextReader* reader, bool expand) {
  if (text == nullptr) return errEncoding_WrongInputParameters;
  return open_reader(reader, skUCS4, text, 4, ucs4_length(text), expand);
}

int32_t text_reader_open_flow(cFlow* flow, int32_t width, rTextReader* reader, int64_t offset, int64_t size,
                              bool expand) {
  if (reader == nullptr || flow == nullptr || !valid_width(width) || offset < 0 || size < 0)
    return errEncoding_WrongInputParameters;
  // The seek has to come before open_reader, which already reads the first unit from wherever the
  // flow stands.
  if (!flow->IsOpened() || !flow->IsReadable() || !flow->Seek(offset))
    return errEncoding_WrongInputParameters;
  int64_t flow_size = flow->Size();
  // Comparing by subtraction avoids adding offset and size, a sum that could overflow for very
  // large arguments.
  if (flow_size < 0 || flow_size - offset < size) return errEncoding_WrongInputParameters;
  // The division drops an incomplete unit at the end: 7 bytes at width 2 are read as 3 units.
  int32_t first = open_reader(reader, skFlow, flow, width, size / width, expand);
  // Set after opening because open_reader closes the reader first, which resets this field to 0.
  reader->flow_offset = offset;
  return first;
}

int32_t text_reader_open_buffer(const void* first, int32_t width, int64_t count, rTextReader* reader,
                                bool expand) {
  if (first == nullptr || !valid_width(width) || count < 0) return errEncoding_WrongInputParameters;
  // The count is in bytes, not units, and is rounded down to whole units: 10 bytes at width 4 give
  // 2.
  return open_reader(reader, skBuffer, first, width, count / width, expand);
}

int32_t text_reader_open_encoding(cEncoding* encoding, rTextReader* reader, bool expand) {
  if (encoding == nullptr) return errEncoding_WrongInputParameters;
  int32_t length = encoding->Length();
  if (length < 0) return length;
  return open_reader(reader, skEncoding, encoding, 4, length, expand);
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

int32_t text_reader_raw_next(rTextReader* reader) {
  if (reader == nullptr) return errEncoding_WrongInputParameters;
  if (reader->position >= reader->length) return errEncoding_NoDataAtThatPosition;
  // Flows and encodings may raise while reading; the exception is turned into a code here because
  // the callers expect one.
  try {
    return read_raw_unit(reader);
  } catch (...) {
    return errEncoding_DataReadFailure;
  }
}

int32_t text_reader_next(rTextReader* reader) {
  if (reader == nullptr) return errEncoding_WrongInputParameters;
  if (!reader->expand) return text_reader_raw_next(reader);
  try {
    return next_expanded(reader);
  } catch (...) {
    // Also reached when a full string cannot be created or grown during expansion, since those
    // helpers raise.
    return errEncoding_DataReadFailure;
  }
}

int32_t text_reader_rewind(rTextReader* reader) {
  if (reader == nullptr) return errEncoding_WrongInputParameters;
  free_strings(reader);
  reader->position = 0;
  // The remaining expansion fields may keep old values: pending is set on entering stPending,
  // depth and blanks on each "~(", and the terminator before it is used.
  reader->state = stText;
  // A flow reader reads on where the previous read ended: go back to the
  // start of its range.
  if (reader->kind == skFlow) {
    auto* flow = static_cast<cFlow*>(const_cast<void*>(reader->source));
    if (!flow->Seek(reader->flow_offset)) return errEncoding_DataReadFailure;
  }
  return text_reader_next(reader);
}

int32_t text_reader_length(const rTextReader* reader) {
  // This counts units of the source; with expansion on, the number of text points handed out can
  // be smaller or larger.
  return reader == nullptr ? errEncoding_WrongInputParameters : reader->length;
}

bool text_reader_close(rTextReader* reader) {
  if (reader == nullptr) return false;
  free_strings(reader);
  // The source itself is left alone, and a flow stays open. With length 0 and expand off, a closed
  // reader answers -2 to text_reader_next.
  reader->kind = skNone;
  reader->source = nullptr;
  reader->width = 0;
  reader->length = 0;
  reader->position = 0;
  reader->flow_offset = 0;
  reader->expand = false;
  reader->state = stText;
  reader->pending = 0;
  reader->depth = 0;
  reader->blanks = 0;
  reader->terminator = 0;
  reader->result_count = 0;
  reader->output_index = 0;
  return true;
}

// ---------------------------------------------------------------------------
// rune_insertable_parse
// ---------------------------------------------------------------------------

namespace {

// S0 is the start and S1 follows a lone tilde. S2 follows a quote that may close a text, S3 is
// inside the text. S4 collects hexadecimal digits and S5 decimal ones. S6 lies between items, S7
// after a plus sign. S8 collects a name and S9 takes the blanks after it.
enum eParseState : uint8_t { S0, S1, S2, S3, S4, S5, S6, S7, S8, S9 };

// The first character of a name; digits may follow it.
bool is_name_start(int32_t v) {
  return is_letter(v) || v == '_';
}

// The exception ends in rune_insertable_parse, which answers -7 for every failure, so the tag does
// not reach that routine's caller.
[[noreturn]] void parse_fail(std::string_view tag) {
  raise_unit_error(errEncoding_InsertableParse, encoding_error_text, tag);
}

// Takes an expression one text point at a time through Step; Finish must follow the last one,
// because a name or a number at the end is completed only there. The expression $41 + "bc"
// produces 65, 98 and 99. Output goes straight into the result, so a later failure leaves earlier
// points in it.
class InsertableParser {
 public:
  explicit InsertableParser(int32_t*& result) : mResult(result) {}

  void Step(int32_t v) {
    switch (mState) {
      case S0:
        if (is_blank(v)) return;
        if (v == kTilde) {
          mState = S1;
        } else if (is_name_start(v)) {
          mName.push_back(static_cast<char>(v));
          mState = S8;
        } else if (!BeginItem(v)) {
          parse_fail("{Not Implemented}");
        }
        return;
      case S1:
        if (!is_blank(v)) parse_fail("{Bad Syntax}");
        return;
      case S2:
        if (is_blank(v)) {
          mState = S6;
        } else if (v == kQuote) {
          // A quote directly after a closing quote was half of a doubled one: it is produced as a
          // character and the text goes on. So "a""b" gives a, a quote and b.
          Produce(kQuote);
          mState = S3;
        } else if (v == '+') {
          mState = S7;
        } else if (!BeginItem(v)) {
          parse_fail("{Bad Syntax}");
        }
        return;
      case S3:
        if (v == kQuote) {
          mState = S2;
        } else {
          Produce(v);
        }
        return;
      case S4:
      case S5:
        NumberStep(v);
        return;
      case S6:
      case S7:
        if (is_blank(v)) return;
        // The plus sign between items is optional, but two in a row fail, as S7 accepts just
        // blanks or the start of an item.
        if (v == '+' && mState == S6) {
          mState = S7;
        } else if (!BeginItem(v)) {
          parse_fail("{Bad Syntax}");
        }
        return;
      case S8:
        if (is_blank(v)) {
          mState = S9;
        } else if (is_name_start(v) || is_digit(v)) {
          mName.push_back(static_cast<char>(v));
        } else {
          parse_fail(v == '<' || v == '@' ? "{Not Implemented}" : "{Bad Syntax}");
        }
        return;
      case S9:
        if (!is_blank(v)) parse_fail(v == '<' ? "{Not Implemented}" : "{Bad Syntax}");
        return;
    }
  }

  void Finish() {
    switch (mState) {
      case S1:
        Produce(kTilde);
        break;
      case S4:
      case S5:
        ProduceNumber();
        break;
      case S8:
      case S9:
        // The one name known is nbsp, in upper or lower case, standing for text point 160.
        if (!mem_equal(mName, "nbsp", cnCaseInsensitive)) parse_fail("{Unknown Id}");
        Produce(kNbsp);
        break;
      default:
        break;
    }
  }

  int32_t Count() const { return mCount; }

 private:
  // A quoted text or a number; false for any other value.
  bool BeginItem(int32_t v) {
    // The dollar sign starts a hexadecimal number and the percent sign a decimal one, so $41 and
    // %65 both mean 65.
    if (v == kQuote) {
      mState = S3;
    } else if (v == '$' || v == '%') {
      mDigits.clear();
      mState = v == '$' ? S4 : S5;
    } else {
      return false;
    }
    return true;
  }

  void NumberStep(int32_t v) {
    const bool hex = mState == S4;
    if (hex ? is_hex_digit(v) : is_digit(v)) {
      // Checked before the digit is added, so the ninth hexadecimal or eleventh decimal digit
      // fails; leading zeros count too.
      if (mDigits.size() == (hex ? 8u : 10u)) parse_fail(hex ? "{hex.width>8}" : "{dec.width>10}");
      mDigits.push_back(static_cast<char>(v));
      return;
    }
    if (!is_blank(v) && v != kQuote && v != '$' && v != '%' && v != '+') parse_fail("{Bad Syntax}");
    // The number must be produced before the state changes, because ProduceNumber reads the base
    // from it. The character that ended the number is then stepped again in S6, where it may be a
    // blank, a plus sign or the start of the next item, as in $41"b".
    ProduceNumber();
    mState = S6;
    Step(v);
  }

  // A number without digits or beyond the signed 32-bit range stands for no
  // text point: the insertable fails instead of producing a NUL.
  void ProduceNumber() {
    if (mDigits.empty()) parse_fail("{no digits}");
    // Ten decimal digits can exceed 32 bits, so the value is held in 64 bits until the range is
    // checked; $80000000 is already one too many.
    int64_t value = mState == S4 ? hex_to_int(mDigits, 9, 0) : str_to_int(mDigits, 9, 0);
    if (value < 0 || value > std::numeric_limits<int32_t>::max()) parse_fail("{number>$7FFFFFFF}");
    Produce(static_cast<int32_t>(value));
  }

  void Produce(int32_t value) {
    try {
      encoding_fullstring_append(mResult, value);
    } catch (...) {
      raise_error(errSubFnCall, "{append}");
    }
    // Counted after the append has succeeded, so the count matches the text points stored.
    ++mCount;
  }

  // A reference to the caller's pointer, because the first append may create the full string.
  int32_t*& mResult;
  eParseState mState = S0;
  std::string mDigits;
  std::string mName;
  int32_t mCount = 0;
};

}  // namespace

int32_t rune_insertable_parse(const int32_t* expression, int32_t*& result) {
  try {
    // The string of a previous expression is reused and must be emptied first. A nil result stays
    // nil until a text point is produced.
    if (result != nullptr && !fullstring_setlength(result, 0, kFullStringCapacity))
      return errEncoding_InsertableParse;
    InsertableParser parser(result);
    // A nil expression is treated as an empty one and gives 0.
    int32_t length = expression != nullptr ? fullstring_length(expression) : 0;
    for (int32_t i = 1; i <= length; ++i) parser.Step(fullstring_get(expression, i));
    parser.Finish();
    return parser.Count();
  } catch (...) {
    return errEncoding_InsertableParse;
  }
}
