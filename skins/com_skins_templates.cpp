// Text templates: parsing into chunks, resolving the references to named
// values, and expanding against the skin's texts and countdown spans.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/qsf_base_strings.h"
#include "core/qsf_base_text.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_keywords.h"
#include "skins/com_skins_object.h"
#include "skins/com_skins_templates.h"

// Turns a text with # marks into output in three stages. The parser cuts it into literal and field
// chunks with their parameters, the resolver gives each reference its own chunk list parsed from
// the named value, and the expander walks the finished tree and appends to a string of limited
// length. Parsing and resolving are done once per text, and the tree can then be expanded again
// and again as the skin's clock and spans change. The resolver has to run before the expander,
// since an unresolved reference writes nothing.
rChunkParam::~rChunkParam() = default;
rStringChunk::~rStringChunk() = default;

namespace {

// A referred text inside a referred text inside ... : skins nest a few
// levels; a hostile chain of thousands must not exhaust the stack.
constexpr int kMaxTemplateDepth = 32;
// These cap the width and decimals a template may ask for, so digits=1000 pads to 64 at most.
constexpr int kMaxDigits = 64;
constexpr int kMaxDecimals = 20;

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_name_char(char c) {
  return is_letter(c) || is_digit(c);
}

// Names are compared trimmed and in upper case, so #dd and #DD are the same field.
std::string name_key(std::string_view name) {
  return str_trim_upper(name);
}

struct rFieldName {
  const char* name;
  uint8_t kind;
};
// Names that differ only in repeated letters share a kind; the length of the name sets the
// zero-filled width, so 5 hours is "5" for H and "05" for HH. The annual kinds 15 to 22 follow the
// order of 7 to 14, eight higher each, and SpanValue relies on that fixed distance.
const rFieldName kFieldNames[] = {
    {"TEXT", ckText}, {"EVENT", ckEvent}, {"MSG", ckMessage}, {"INFO", ckInfo}, {"Y", 7},   {"YY", 7},
    {"YYY", 7},       {"YYYY", 7},        {"N", 8},           {"NN", 8},        {"W", 9},   {"WW", 9},
    {"D", 10},        {"DD", 10},         {"WD", 11},         {"H", 12},        {"HH", 12}, {"M", 13},
    {"MM", 13},       {"S", 14},          {"SS", 14},         {"AY", 15},       {"AN", 16}, {"AW", 17},
    {"AD", 18},       {"AWD", 19},        {"AH", 20},         {"AM", 21},       {"AS", 22}};

// A name outside the table is taken as a reference, not an error. Table names win, so a named
// value called "text" cannot be reached this way.
uint8_t chunk_kind_of(std::string_view name) {
  const std::string key = name_key(name);
  for (const rFieldName& entry : kFieldNames)
    if (key == entry.name) return entry.kind;
  return ckReference;
}

// The first character decides the kind, and whatever does not fit stays unusable, which the
// lookups treat as if no such value were given.
void classify_value(rChunkParam* param) {
  const std::string text = param->value;
  param->kind = cpUnusable;
  if (text.empty()) return;
  const char first = text[0];
  if (first == '"') {
    std::string unquoted;
    for (size_t i = 1; i < text.size(); ++i) {
      if (text[i] == '"') {
        // A doubled quote stands for one quote character; a single one ends the text, and anything
        // after it is ignored.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          unquoted += '"';
          ++i;
          continue;
        }
        break;
      }
      unquoted += text[i];
    }
    param->value = unquoted;
    param->kind = cpText;
  } else if (first == '#') {
    if (text.size() < 2) return;
    for (size_t i = 1; i < text.size(); ++i)
      if (!is_name_char(text[i])) return;
    // The mark is removed because the resolver looks the value up by its bare name.
    param->value = text.substr(1);
    param->kind = cpReference;
  } else if (first == '-' || is_digit(first)) {
    bool dot = false, digit = false;
    // The first character was checked above, so the loop starts at the second. "-.5" passes, a
    // lone "-" has no digit and fails, and so does "5 " because a trailing space is not trimmed.
    for (size_t i = 1; i < text.size(); ++i) {
      if (text[i] == '.' && !dot) {
        dot = true;
      } else if (is_digit(text[i])) {
        digit = true;
      } else {
        return;
      }
    }
    if (!digit && !is_digit(first)) return;
    param->number = str_to_float(text, 0, 0);
    param->kind = cpNumber;
  }
}

// A state machine fed one character at a time. State 1 collects literal text, 2 follows a #, 3
// reads a bare name, 4 and 5 a name in brackets, 6 and 7 a parameter's name, 8 and 9 its value.
// "In #D days" gives the literal "In ", the field D and the literal " days".
class cTemplateParser {
 public:
  explicit cTemplateParser(cStringChunks* chunks) : mChunks(chunks) {}

  void Run(std::string_view text) {
    for (const char c : text) Step(c);
    // The end of the text closes a literal or a bare name. Inside an open bracket, only what was
    // already added is kept.
    if (mState == 1) FlushLiteral();
    if (mState == 3) AddField();
  }

 private:
  void Step(char c) {
    switch (mState) {
      case 1:
        if (c == '#') {
          FlushLiteral();
          mState = 2;
        } else {
          mLiteral += c;
        }
        break;
      case 2:
        if (c == '[') {
          // After a mark, "##" gives one #, "# " gives a space, and a character that starts no
          // name is kept with its mark, as in "#5". Assigning to the literal loses nothing, since
          // it was flushed before this state was entered.
          mState = 4;
        } else if (c == ' ') {
          mLiteral = " ";
          mState = 1;
        } else if (c == '#') {
          mLiteral = "#";
          mState = 1;
        } else if (is_letter(c)) {
          mName.assign(1, c);
          mState = 3;
        } else {
          mLiteral = std::string("#") + c;
          mState = 1;
        }
        break;
      case 3:
        if (is_name_char(c)) {
          mName += c;
          break;
        }
        // The character that ends a bare name belongs to what follows: in "#H:#MM" the colon
        // starts a literal, and in "#H#MM" the second mark starts the next field.
        AddField();
        if (c == '#') {
          mState = 2;
        } else {
          mLiteral.assign(1, c);
          mState = 1;
        }
        break;
      case 4:
        if (is_letter(c)) {
          mName.assign(1, c);
          mState = 5;
        } else if (c == ']') {
          mState = 1;
        }
        break;
      case 5:
        if (is_name_char(c)) {
          mName += c;
        } else if (c == ',' || c == ']') {
          AddField();
          mState = c == ',' ? 6 : 1;
        }
        break;
      case 6:
        // A closing bracket after a trailing comma still ends the field, so
        // that the text after it is not swallowed.
        if (is_letter(c)) {
          mParamName.assign(1, c);
          mState = 7;
        } else if (c == ']') {
          mState = 1;
        }
        break;
      case 7:
        if (is_name_char(c)) {
          mParamName += c;
        } else if (c == '=') {
          mValue.clear();
          mState = 8;
        } else if (c == ',' || c == ']') {
          // A parameter without "=" is a flag such as total or abs; it is looked up by its
          // presence alone.
          AddParam(false);
          mState = c == ',' ? 6 : 1;
        }
        break;
      case 8:
        if (c == ' ') break;
        // An empty value ends like any other, rather than taking the
        // separator as its first character.
        if (c == ',' || c == ']') {
          AddParam(true);
          mState = c == ',' ? 6 : 1;
          break;
        }
        mValue.assign(1, c);
        mState = 9;
        break;
      case 9:
        // A comma or closing bracket ends the value even between quotes, so a quoted text can
        // contain neither.
        if (c == ',' || c == ']') {
          AddParam(true);
          mState = c == ',' ? 6 : 1;
        } else {
          mValue += c;
        }
        break;
      default:
        break;
    }
  }

  void FlushLiteral() {
    if (mLiteral.empty()) return;
    rStringChunk* chunk = mChunks->Add();
    chunk->kind = ckLiteral;
    chunk->text = std::move(mLiteral);
    mLiteral.clear();
  }
  void AddField() {
    // The field is remembered so that the parameters read after it are attached to it; the chunk
    // list owns it.
    mField = mChunks->Add();
    mField->kind = chunk_kind_of(mName);
    mField->text = std::move(mName);
    mName.clear();
  }
  void AddParam(bool with_value) {
    if (mField == nullptr) return;
    // The list is made with the first parameter, so a field without any has none and Number can
    // take its short way.
    if (!mField->params) mField->params = std::make_unique<cChunkParams>();
    rChunkParam* param = mField->params->Add();
    param->name = std::move(mParamName);
    mParamName.clear();
    if (with_value) {
      param->value = std::move(mValue);
      mValue.clear();
      classify_value(param);
    }
  }

  cStringChunks* mChunks;
  rStringChunk* mField = nullptr;
  int mState = 1;
  std::string mLiteral, mName, mParamName, mValue;
};

// Fills in references in passes. A pass parses the texts it finds, and the next one walks into
// them for further references, until a pass adds nothing. Each name is parsed once in the whole
// run, so two values that refer to each other cannot keep the loop going.
class cTemplateResolver {
 public:
  explicit cTemplateResolver(rSkinObject* skin)
      : mList(skin != nullptr ? skin->current_list : nullptr),
        mResources(skin != nullptr ? skin->BranchByCode(rSkinClock::kFirstBranch) : nullptr) {}

  void Run(cStringChunks* chunks) {
    while (Walk(chunks, 0) > 0) {
    }
  }

 private:
  int Walk(cStringChunks* chunks, int depth) {
    if (depth >= kMaxTemplateDepth) return 0;
    int resolved = 0;
    for (rStringChunk* chunk = chunks->Head(); chunk != nullptr; chunk = chunk->next) {
      if (chunk->kind == ckReference) resolved += Resolve(chunk->text, chunk->chunks, depth);
      if (!chunk->params) continue;
      for (rChunkParam* param = chunk->params->Head(); param != nullptr; param = param->next)
        if (param->kind == cpReference) resolved += Resolve(param->value, param->chunks, depth);
    }
    return resolved;
  }

  int Resolve(const std::string& name, std::unique_ptr<cStringChunks>& sub, int depth) {
    // An existing list means this reference was already tried. It is created before the lookup, so
    // a name that is not found is not searched for again in the next pass.
    if (sub) return Walk(sub.get(), depth + 1);
    sub = std::make_unique<cStringChunks>();
    const std::string key = name_key(name);
    // A name met before keeps its empty list here and adds no text.
    if (std::find(mSeen.begin(), mSeen.end(), key) != mSeen.end()) return 0;
    mSeen.push_back(key);
    // The current list comes first, so its value hides one of the same name in the resource
    // branch.
    rDrawEntry* entry = mList != nullptr ? cDrawEntries::FindByNameTopLevel(mList, name) : nullptr;
    if (entry == nullptr && mResources != nullptr) entry = cDrawEntries::FindByNameTopLevel(mResources, name);
    if (entry == nullptr || entry->Opcode != opcNamedValue) return 0;
    const auto* value = dynamic_cast<const rObjText*>(entry->Object());
    if (value == nullptr) return 0;
    const std::string text = value->GetText();
    if (text.empty()) return 0;
    // Only the outermost chunks carry a checksum as their tag; nested ones are rebuilt along with
    // them.
    parse_string_template(sub.get(), text, 0);
    return 1;
  }

  cDrawEntries* mList;
  cDrawEntries* mResources;
  std::vector<std::string> mSeen;
};

// Cuts the text at the room left, so the output never grows past the limit however often
// references multiply it.
void append_bounded(std::string& output, std::string_view text) {
  if (output.size() >= kMaxTemplateText) return;
  output.append(text.substr(0, kMaxTemplateText - output.size()));
}

class cTemplateExpander {
 public:
  cTemplateExpander(std::string& output, rSkinObject* skin) : mOut(output), mSkin(skin) {}

  void Run(const cStringChunks* chunks, int depth) {
    if (chunks == nullptr || depth >= kMaxTemplateDepth) return;
    for (const rStringChunk* chunk = chunks->Head(); chunk != nullptr; chunk = chunk->next) {
      // Once the output is full, further chunks could add nothing, so the walk ends early.
      if (mOut.size() >= kMaxTemplateText) return;
      if (chunk->kind == ckLiteral) {
        append_bounded(mOut, chunk->text);
      } else if (chunk->kind == ckReference) {
        Run(chunk->chunks.get(), depth + 1);
      } else if (chunk->kind <= ckAnnualSeconds) {
        // The skin is told of each built-in field before it is written, but not of literals or
        // references.
        if (mSkin != nullptr && mSkin->on_template_field) mSkin->on_template_field(chunk->text);
        if (chunk->kind <= ckInfo)
          SkinText(chunk, depth);
        else
          Number(chunk, depth);
      }
    }
  }

 private:
  uint8_t State() const { return mSkin != nullptr ? mSkin->GetClockState() : uint8_t{csNONE}; }

  void SkinText(const rStringChunk* chunk, int depth) {
    std::string text;
    if (mSkin != nullptr) {
      int32_t index = 0;
      switch (chunk->kind) {
        case ckText:
          index = mSkin->RingTextIndex();
          break;
        case ckEvent:
          index = 5;
          break;
        case ckMessage:
          // The message follows the clock's state. In a state not listed the index stays 0, no
          // text is fetched, and the "empty" parameter decides what is shown.
          switch (State()) {
            case csBEFORE:
              index = 3;
              break;
            case csHOURS_BEFORE:
              index = 4;
              break;
            case csHOURS_AFTER:
              index = 7;
              break;
            case csAFTER:
              index = 8;
              break;
            default:
              break;
          }
          break;
        default:
          index = 2;
          break;
      }
      if (index != 0) mSkin->GetText(index, text);
    }
    // A field without text may show a substitute: empty="none" writes none, and a reference there
    // is expanded one level deeper.
    if (text.empty()) {
      const rChunkParam* empty = find_chunk_param(chunk->params.get(), "empty");
      if (empty != nullptr && empty->kind == cpText) append_bounded(mOut, empty->value);
      if (empty != nullptr && empty->kind == cpReference) Run(empty->chunks.get(), depth + 1);
      return;
    }
    append_bounded(mOut, text);
  }

  // Converting a double outside the range of int64 is undefined in C++, so numbers pass through
  // here before they are formatted as integers. Not a number and infinity become 0.
  static double clamp_to_int(double value) {
    constexpr double kLimit = 9.0e15;  // far inside int64, exact in a double
    if (!std::isfinite(value)) return 0;
    return std::clamp(value, -kLimit, kLimit);
  }

  double SpanValue(uint8_t kind, bool total) const {
    if (mSkin == nullptr) return 0;
    // Annual fields read the effective span, the others the target span. The kind is then shifted
    // down to share one switch: 20 for AH becomes 12, the kind of H.
    const bool annual = kind >= ckAnnualYears;
    const rDateSpan& span = annual ? mSkin->effective_span : mSkin->target_span;
    const uint8_t base = annual ? static_cast<uint8_t>(kind - (ckAnnualYears - ckYears)) : kind;
    double value = 0;
    switch (base) {
      case ckYears:
        value = total ? span.year_span : span.years;
        break;
      case ckMonths:
        value = total ? span.month_span : span.months;
        break;
      case ckWeeks:
        value = total ? span.week_span : span.weeks;
        break;
      case ckDays:
        value = total ? span.whole_days : span.days_after_months;
        break;
      case ckWeekDays:
        // Week days have no separate total, so both forms read the same number.
        value = span.days;
        break;
      case ckHours:
        value = total ? span.hour_span : span.hours;
        break;
      case ckMinutes:
        value = total ? span.minute_span : span.minutes;
        break;
      default:
        value = total ? span.second_span : span.seconds;
        break;
    }
    // After the event the time since it counts up.
    const uint8_t state = State();
    if (state == csHOURS_AFTER || state == csAFTER) value = -value;
    return value;
  }

  // The parameters act in a fixed order, whatever their order in the template: total with its
  // rounding, abs, inc, min, then the number and its suffix. Moving a step changes results: -3
  // with abs and inc=1 gives 4, while adding first would give 2.
  void Number(const rStringChunk* chunk, int depth) {
    const uint8_t kind = chunk->kind;
    // The annual names and WD carry extra letters that say nothing about width, so they are not
    // padded by default.
    const int32_t default_width = (kind == ckWeekDays || kind >= ckAnnualYears)
                                      ? 1
                                      : static_cast<int32_t>(name_key(chunk->text).size());
    const cChunkParams* params = chunk->params.get();
    if (params == nullptr || params->Head() == nullptr) {
      const auto value = static_cast<int64_t>(clamp_to_int(SpanValue(kind, false)));
      append_bounded(mOut,
                     default_width > 1 ? int_to_str(value, cnFmtZeroFill, default_width) : int_to_str(value));
      return;
    }
    auto numeric = [&](std::string_view name) -> const rChunkParam* {
      const rChunkParam* param = find_chunk_param(params, name);
      return param != nullptr && param->kind == cpNumber ? param : nullptr;
    };
    bool float_mode = false;
    int decimals = 2;
    double value = 0;
    if (find_chunk_param(params, "total") != nullptr) {
      value = SpanValue(kind, true);
      float_mode = true;
      // round wins over trunc, and trunc over frac. The first two give a whole number and so leave
      // the decimal format.
      if (find_chunk_param(params, "round") != nullptr) {
        value = std::nearbyint(clamp_to_int(value));  // the default rounding: half to even
        float_mode = false;
      } else if (find_chunk_param(params, "trunc") != nullptr) {
        value = std::trunc(clamp_to_int(value));
        float_mode = false;
      } else if (const rChunkParam* frac = numeric("frac")) {
        // A fraction in frac is cut off and the result limited: 3.7 gives 3 decimals, 50 gives 20.
        decimals = static_cast<int>(std::clamp(std::trunc(frac->number), 0.0, double(kMaxDecimals)));
      }
    } else {
      value = SpanValue(kind, false);
    }
    if (find_chunk_param(params, "abs") != nullptr) value = std::fabs(value);
    // Whole numbers stay whole: inc=1.9 adds 1 unless a decimal total is shown.
    if (const rChunkParam* inc = numeric("inc")) value += float_mode ? inc->number : std::trunc(inc->number);
    if (!float_mode) value = clamp_to_int(value);
    // Below the minimum the field writes nothing at all, not even its suffix.
    if (const rChunkParam* min = numeric("min"))
      if (value < min->number) return;
    // hide leaves out the number but not the suffix, so a template can show "day" or "days" alone.
    if (find_chunk_param(params, "hide") == nullptr) {
      uint32_t flags = 0;
      int32_t width = 0;
      // digits replaces the width taken from the name: DD with digits=4 pads 7 to 0007.
      if (const rChunkParam* digits = numeric("digits")) {
        width = static_cast<int32_t>(std::clamp(std::trunc(digits->number), 0.0, double(kMaxDigits)));
        flags |= cnFmtZeroFill;
      } else if (default_width > 1) {
        width = default_width;
        flags |= cnFmtZeroFill;
      }
      if (find_chunk_param(params, "digest") != nullptr) flags |= cnFmtGroup;
      if (float_mode) {
        append_bounded(mOut, float_to_str(std::isfinite(value) ? value : 0, static_cast<uint8_t>(decimals),
                                          static_cast<uint16_t>(flags), width));
      } else {
        append_bounded(mOut, int_to_str(static_cast<int64_t>(value), flags, width));
      }
    }
    // The test uses the value after abs and inc. A decimal total never counts as one, so 1.00
    // takes sx. If the chosen suffix is absent, the other is not used in its place.
    const bool one = !float_mode && (value == 1 || value == -1);
    const rChunkParam* suffix = find_chunk_param(params, one ? "s1" : "sx");
    if (suffix == nullptr) return;
    if (suffix->kind == cpText) append_bounded(mOut, suffix->value);
    if (suffix->kind == cpReference) Run(suffix->chunks.get(), depth + 1);
  }

  std::string& mOut;
  rSkinObject* mSkin;
};

}  // namespace

std::vector<std::string> template_field_names() {
  std::vector<std::string> names;
  for (const rFieldName& entry : kFieldNames) {
    std::string name = entry.name;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    names.push_back(std::move(name));
  }
  return names;
}

// Any mark counts, even an escaped "##", because only the parser turns that into a single #.
bool has_template_mark(std::string_view text) {
  return text.find('#') != std::string_view::npos;
}

void parse_string_template(cStringChunks* chunks, std::string_view text, int32_t tag) {
  // Clearing first lets a list be reused for a changed text. References are still empty
  // afterwards; build_string_template resolves them as well.
  chunks->Clear();
  chunks->tag = tag;
  cTemplateParser(chunks).Run(text);
}

bool build_string_template(cBase* owner, rSkinObject* skin, cStringChunks* chunks, int32_t tag,
                           std::string_view text) {
  // On false the chunks may be half built, so the caller should drop them, as rObjString does.
  return guard(owner, false, [&] {
    parse_string_template(chunks, text, tag);
    cTemplateResolver(skin).Run(chunks);
    return true;
  });
}

void expand_string_template(std::string& output, const cStringChunks* chunks, rSkinObject* skin) {
  cTemplateExpander(output, skin).Run(chunks, 0);
}

bool string_template_text(cBase* owner, rSkinObject* skin, const cStringChunks* chunks, std::string& text) {
  // The output starts empty, but on false it may hold part of the expansion and is not meant to be
  // shown.
  text.clear();
  return guard(owner, false, [&] {
    expand_string_template(text, chunks, skin);
    return true;
  });
}

rChunkParam* find_chunk_param(const cChunkParams* params, std::string_view name) {
  if (params == nullptr) return nullptr;
  const std::string key = name_key(name);
  // With a repeated name the first one wins.
  for (rChunkParam* param = params->Head(); param != nullptr; param = param->next)
    if (name_key(param->name) == key) return param;
  return nullptr;
}
