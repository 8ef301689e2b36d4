// Values of drawing entries: plain numbers scaled by the face's base length,
// expressions over the scene metrics and named values, texts, the references
// by name between entries, and the small readers and writers every entry uses.
#include <cmath>
#include <unordered_set>

#include "core/qsf_base_strings.h"
#include "core/qsf_base_text.h"
#include "markup/qsf_parser_runeform.h"
#include "skins/com_skins_animations.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_object.h"
#include "skins/com_skins_values.h"

namespace {

// Deeper nesting than this is refused: each level parses on the stack.
constexpr int kMaxGroupDepth = 64;

std::string number_text(double x) {
  return float_to_str(x, 0, cnFmtAutoDecimals);
}

// An operand with opNone, such as the last one of "2+3", gives an empty text, so ToText appends
// nothing after it.
const char* operator_text(uint8_t op) {
  switch (op) {
    case opAdd:
      return " + ";
    case opSub:
      return " - ";
    case opMul:
      return " * ";
    case opDiv:
      return " / ";
    default:
      return "";
  }
}

// opNone also means "not an operator": ParseText refuses the text when it gets it for the
// character after a number, a name or a group.
uint8_t operator_of(char c) {
  switch (c) {
    case '+':
      return opAdd;
    case '-':
      return opSub;
    case '*':
      return opMul;
    case '/':
      return opDiv;
    default:
      return opNone;
  }
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
// Capitals neither start nor continue a name, so "Width" and "aB" both make ParseText refuse the
// whole text.
bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || c == '_';
}

// A non-finite result is the arithmetic fault: the evaluation fails.
bool apply(double& result, uint8_t op, double operand) {
  switch (op) {
    case opAdd:
      result += operand;
      break;
    case opSub:
      result -= operand;
      break;
    case opMul:
      result *= operand;
      break;
    case opDiv:
      result /= operand;
      break;
    default:
      break;  // no operator: the operand is ignored
  }
  // Division by zero is caught here: 1/0 gives infinity and 0/0 gives NaN. By then result already
  // holds the bad number, so a caller must drop it on false.
  return std::isfinite(result);
}

// A warning in the skin's log: the document is still accepted.
void warn(rSkinObject* skin, std::string_view what, std::string_view text) {
  if (skin == nullptr) return;
  std::string message(what);
  message += " ";
  message += text;
  log_exception(exError(errRunTime, nullptr, message, rCodePlace::Here()), skin);
}

// Counts the bracketed groups being parsed one inside another. Each group has a cMathsOps of its
// own, so a member could not count across them.
thread_local int tGroupDepth = 0;
// How many evaluations are under way on this thread, one inside another, and
// whether one of them went too deep: then all of them fail.
thread_local int tEvaluationDepth = 0;
// Needed because rObjText::Number() returns a plain double: a failure deep inside a named value
// would otherwise look like 0 to the expression that reads it.
thread_local bool tEvaluationTooDeep = false;

}  // namespace

// ---------------------------------------------------------------------------
// Expressions
// ---------------------------------------------------------------------------

rMathsOperand::~rMathsOperand() = default;

void cMathsOps::AddOperand(uint8_t kind, uint8_t op, double number) {
  rMathsOperand* operand = Add();
  operand->kind = kind;
  operand->op = op;
  operand->number = number;
}

// Earlier state goes first, so one object can be parsed again. After a failure the operands read
// so far stay in the list, but mParseFailed keeps Evaluate from using them.
bool cMathsOps::Parse(std::string_view text, cDrawEntries* entries) {
  Clear();
  mCached = 0;
  mEvaluated = 0;
  const bool ok = guard(nullptr, false, [&] { return ParseText(str_remove_char(text, ' '), entries); });
  mParseFailed = ok ? 0 : 1;
  // "2+3" nests nothing and gets 1; in "(2+3)*4" the group has 1, so the whole gets 2.
  mDepth = ok ? OperandDepth() + 1 : 0;
  return ok;
}

// Afterwards Evaluate fails and ToText is empty, so a caller that wants the source written back
// must keep it, as rAValue::SetExpression does. With a depth of 0 this expression adds nothing to
// the depth of those that read it.
void cMathsOps::Refuse() {
  Clear();
  mCached = 0;
  mEvaluated = 0;
  mParseFailed = 1;
  mDepth = 0;
}

namespace {

// The expression a named operand evaluates, at the end of its references.
const cMathsOps* named_expression(const rObjText* named) {
  const rObjText* end = named ? named->Follow() : nullptr;
  // Plain numbers, texts, flags and broken references give nullptr: reading them starts no further
  // evaluation, so they add no depth.
  if (end == nullptr || end->kind != nvNumber || !end->value || end->value->kind != vkExpression)
    return nullptr;
  return end->value->expression.get();
}

}  // namespace

// Takes the depths stored in the nested expressions instead of walking down through them. A group
// is parsed before it is added, so its depth is ready. A named value changed later does not update
// this figure, which is why Evaluate keeps a limit of its own.
int cMathsOps::OperandDepth() const {
  int deepest = 0;
  for (const rMathsOperand* operand = Head(); operand != nullptr; operand = operand->next) {
    const cMathsOps* inner = operand->kind == okGroup        ? operand->group.get()
                             : operand->kind == okNamedValue ? named_expression(operand->named)
                                                             : nullptr;
    if (inner != nullptr && inner->mDepth > deepest) deepest = inner->mDepth;
  }
  return deepest;
}

// Groups are entered by recursion, which the parser's group limit bounds. Named values are not
// entered, just compared with self, both as they stand and at the end of their references.
bool cMathsOps::ReachesDirectly(const rObjText* self) const {
  for (const rMathsOperand* operand = Head(); operand != nullptr; operand = operand->next) {
    if (operand->kind == okGroup && operand->group && operand->group->ReachesDirectly(self)) return true;
    if (operand->kind != okNamedValue || operand->named == nullptr) continue;
    if (operand->named == self) return true;
    if (operand->named->Follow() == self) return true;  // through references
  }
  return false;
}

bool cMathsOps::Reaches(const rObjText* self) const {
  if (ReachesDirectly(self)) return true;
  // Only a value that others read already can be reached through them; the
  // walk keeps its own stack, so a long chain costs no recursion.
  if (self == nullptr || !self->read_by_others) return false;
  std::unordered_set<const cMathsOps*> seen{this};
  std::vector<const cMathsOps*> pending{this};
  while (!pending.empty()) {
    const cMathsOps* at = pending.back();
    pending.pop_back();
    for (const rMathsOperand* operand = at->Head(); operand != nullptr; operand = operand->next) {
      const cMathsOps* next = nullptr;
      if (operand->kind == okGroup) {
        next = operand->group.get();
      } else if (operand->kind == okNamedValue) {
        // Say b already reads a, and a is now set to "b": the first round finds b and queues its
        // expression, the second finds a in it and reports the loop.
        if (operand->named == self || (operand->named && operand->named->Follow() == self)) return true;
        next = named_expression(operand->named);
      }
      // insert reports true for a first visit only, so a value read in several places is walked
      // once and a loop among other values still ends.
      if (next != nullptr && seen.insert(next).second) pending.push_back(next);
    }
  }
  return false;
}

// One pass over the text without blanks; the state tells what the last character left open. A
// number or name is added once the operator after it is known, a group before that. "-a*2" becomes
// three operands: 0 with minus, a with times, 2 with none.
bool cMathsOps::ParseText(std::string_view text, cDrawEntries* entries) {
  enum { sStart, sNumber, sName, sGroup, sAfterGroup, sAfterOperator } state = sStart;
  // Refuses "()" as well, since the inner text of a group comes through here too.
  if (text.empty()) return false;
  std::string run;
  int depth = 0;

  // Ends a pending number or name as an operand carrying the operator.
  auto finish = [&](uint8_t op) {
    if (state == sNumber) {
      AddOperand(okNumber, op, str_to_float(run, 0, 0));
      return true;
    }
    // Metrics are compared in capitals and ahead of the entries, so an entry named "blen" cannot
    // be reached from an expression. The entry lookup gets the name as written.
    const std::string key = str_trim_upper(run);
    static const struct {
      const char* word;
      uint8_t kind;
    } kMetrics[] = {{"SCDX", okSCDX}, {"SCDY", okSCDY}, {"BLEN", okBLEN}, {"SCFX", okSCFX}, {"SCFY", okSCFY}};
    for (const auto& metric : kMetrics)
      if (key == metric.word) {
        AddOperand(metric.kind, op, 0);
        return true;
      }
    rDrawEntry* entry = cDrawEntries::FindByNameTopLevel(entries, run);
    if (entry == nullptr) return false;
    rMathsOperand* operand = Add();
    operand->kind = okNamedValue;
    operand->op = op;
    operand->name = entry->Name;
    // An entry of another kind leaves named null: the text still parses, but Evaluate fails on
    // this operand.
    if (entry->Opcode == opcNamedValue) operand->named = dynamic_cast<rObjText*>(entry->Object());
    // Reaches skips its walk for values without this mark. A mark too many costs a walk; a missing
    // one would hide a loop.
    if (operand->named != nullptr) operand->named->read_by_others = 1;
    return true;
  };
  auto start_operand = [&](char c, bool minus_allowed) {
    if (c == '(') {
      // depth counts open brackets so that an inner pair does not end the group. For "(a+(2*b))"
      // run ends up as "a+(2*b)", without the outer pair.
      state = sGroup;
      depth = 1;
      run.clear();
    } else if (c == '-' && minus_allowed) {
      // A leading minus is stored as "0 -". It is allowed at the start of an expression or group,
      // so "2*-3" is refused while "2*(-3)" reads.
      AddOperand(okNumber, opSub, 0);
      state = sAfterOperator;
    } else if (is_digit(c)) {
      state = sNumber;
      run.assign(1, c);
    } else if (is_name_start(c)) {
      state = sName;
      run.assign(1, c);
    } else {
      return false;
    }
    return true;
  };

  for (char c : text) {
    switch (state) {
      case sStart:
      case sAfterOperator:
        if (!start_operand(c, state == sStart)) return false;
        break;
      case sNumber:
      case sName: {
        const bool continues =
            state == sNumber ? (is_digit(c) || c == '.') : (is_name_start(c) || is_digit(c));
        if (continues) {
          run.push_back(c);
        } else {
          const uint8_t op = operator_of(c);
          if (op == opNone || !finish(op)) return false;
          state = sAfterOperator;
        }
        break;
      }
      case sGroup:
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (depth > 0) {
          run.push_back(c);
          break;
        }
        {
          if (tGroupDepth >= kMaxGroupDepth) return false;
          auto group = std::make_unique<cMathsOps>(mSkin);
          ++tGroupDepth;
          const bool inner = group->Parse(run, entries);
          // Counted down before the result is looked at, so a refused group does not leave the
          // thread's count too high for later parses.
          --tGroupDepth;
          if (!inner) return false;
          rMathsOperand* operand = Add();
          operand->kind = okGroup;
          operand->group = std::move(group);
          state = sAfterGroup;
        }
        break;
      case sAfterGroup: {
        const uint8_t op = operator_of(c);
        if (op == opNone) return false;
        // The group was added before its operator was read, so the operator is filled in now. If
        // the text ends at the bracket, it stays opNone.
        static_cast<rMathsOperand*>(Last())->op = op;
        state = sAfterOperator;
        break;
      }
    }
  }
  if (state == sNumber || state == sName) return finish(opNone);
  // A text may end on an operator: "2+" reads, and evaluates to 2 because nothing follows for the
  // plus to act on. An unclosed bracket leaves the state at sGroup and fails.
  return state == sAfterOperator || state == sAfterGroup;
}

// Each operand holds the operator that follows it, so pending carries it over to the next round.
// "2+3*4" starts with 2, adds 3 to get 5, then multiplies to get 20.
bool cMathsOps::Evaluate(double& result) const {
  if (mParseFailed || Count() == 0) return false;
  // A value read refuses what nests deeper than this; only values changed
  // after others read them could, and those fail here instead.
  if (tEvaluationDepth >= kMaxValueDepth) {
    tEvaluationTooDeep = true;
    return false;
  }
  // The destructor counts down on every return path. When the outermost evaluation leaves, it also
  // clears the mark, so the next one starts afresh.
  struct rNested {
    rNested() { ++tEvaluationDepth; }
    ~rNested() {
      if (--tEvaluationDepth == 0) tEvaluationTooDeep = false;
    }
  } nested;
  result = 0;
  uint8_t pending = opNone;
  bool first = true;
  for (const rMathsOperand* operand = Head(); operand != nullptr; operand = operand->next) {
    double v = 0;
    switch (operand->kind) {
      case okNumber:
        v = operand->number;
        break;
      case okNamedValue:
        if (operand->named == nullptr || operand->named->Kind() != nvNumber) return false;
        // Number() cannot report a failure: a named value whose own division by zero failed counts
        // as 0 here.
        v = operand->named->Number();
        break;
      case okGroup:
        // Calls Evaluate and not Value, so a failure inside the brackets fails the whole
        // expression and no number offset is added to a group.
        if (operand->group == nullptr || !operand->group->Evaluate(v)) return false;
        break;
      case okSCFX:
        v = mSkin ? mSkin->SceneFaceX() : 0;
        break;
      case okSCFY:
        v = mSkin ? mSkin->SceneFaceY() : 0;
        break;
      case okSCDX:
        v = mSkin ? mSkin->SceneWidth() : 0;
        break;
      case okSCDY:
        v = mSkin ? mSkin->SceneHeight() : 0;
        break;
      case okBLEN:
        v = mSkin ? mSkin->BaseLength() : 0;
        break;
      default:
        return false;
    }
    // Has to come before v is used, as v may be the 0 of a named value that went too deep.
    if (tEvaluationTooDeep) return false;
    // The first operand has no operator before it. apply would ignore it under opNone, so it is
    // taken over directly.
    if (first) {
      result = v;
      first = false;
    } else if (!apply(result, pending, v)) {
      return false;
    }
    pending = operand->op;
  }
  // An expression with one operand does not pass through apply, so its value is checked here.
  return std::isfinite(result);
}

// A success is kept until Parse or Refuse, even if the scene metrics change. A failure returns 0
// and is not kept, so the next call tries again.
double cMathsOps::Value() {
  if (mEvaluated) return mCached;
  double result = 0;
  mCached = 0;
  if (Evaluate(result)) {
    mCached = result;
    mEvaluated = 1;
  }
  return mCached;
}

double cMathsOps::ValueWithOffset() {
  if (!mEvaluated) {
    double result = 0;
    mCached = 0;
    if (Evaluate(result)) {
      const double offset = mSkin ? mSkin->NumberOffset() : 0;
      // The sum can overflow although both parts are finite; the value is then 0 and stays
      // unevaluated.
      if (std::isfinite(result + offset)) {
        mCached = result + offset;
        mEvaluated = 1;
      }
    }
  }
  return mCached;
}

std::string cMathsOps::ToText() const {
  std::string text;
  for (const rMathsOperand* operand = Head(); operand != nullptr; operand = operand->next) {
    switch (operand->kind) {
      case okNumber:
        // Matches the form in which the parser stores a leading minus. "0-5" has the same
        // operands, so it is written as "-5", with the same value.
        if (text.empty() && operand->op == opSub && float_equal(operand->number, 0)) {
          text = "-";  // the leading minus
          continue;
        }
        text += number_text(operand->number);
        break;
      case okNamedValue:
        if (operand->named != nullptr) text += operand->name;
        break;
      case okGroup:
        text += "(" + (operand->group ? operand->group->ToText() : std::string()) + ")";
        break;
      case okSCFX:
        text += "scfx";
        break;
      case okSCFY:
        text += "scfy";
        break;
      case okSCDX:
        text += "scdx";
        break;
      case okSCDY:
        text += "scdy";
        break;
      case okBLEN:
        text += "blen";
        break;
      default:
        break;
    }
    text += operator_text(operand->op);
  }
  return text;
}

// ---------------------------------------------------------------------------
// Value records
// ---------------------------------------------------------------------------

void rAValue::DropExpression() {
  // The text goes too, because a refused expression keeps its source there.
  expression.reset();
  text.clear();
}

bool rAValue::SetNumberWithOffset(rSkinObject* skin, double x) {
  const double base = skin ? skin->BaseLength() : 0;
  const double offset = skin ? skin->NumberOffset() : 0;
  // With x 0.5, a base length of 200 and an offset of 3, computed becomes 103 while written stays
  // 0.5.
  const double product = x * base + offset;
  // Stands before DropExpression so that a failure leaves the old value whole.
  if (!std::isfinite(product)) return false;
  DropExpression();
  kind = vkNumber;
  written = x;
  computed = product;
  resolved = 1;
  return true;
}

// The same without the offset: 0.5 at a base length of 200 gives 100. Without a skin the base
// length is 0 and so is the result.
bool rAValue::SetNumber(rSkinObject* skin, double x) {
  const double product = x * (skin ? skin->BaseLength() : 0);
  if (!std::isfinite(product)) return false;
  DropExpression();
  kind = vkNumber;
  written = x;
  computed = product;
  resolved = 1;
  return true;
}

bool rAValue::SetExpression(std::string_view source, rSkinObject* skin, cDrawEntries* entries,
                            const rObjText* self) {
  DropExpression();
  expression = std::make_unique<cMathsOps>(skin);
  kind = vkExpression;
  // Parse must run before Reaches and Depth, which look at the operands it made. The first reason
  // that applies is the one reported; a depth of 128 passes and 129 is refused. The kind stays
  // vkExpression even then, so the value reads 0 through the emptied expression.
  resolved = expression->Parse(source, entries) ? 1 : 0;
  const char* refused = !resolved                                         ? "{expression does not read}"
                        : self != nullptr && expression->Reaches(self)    ? "{expression reads itself}"
                        : expression->Depth() > cMathsOps::kMaxValueDepth ? "{expression nests too deep}"
                                                                          : nullptr;
  if (refused != nullptr) {
    expression->Refuse();
    resolved = 0;
    text = source;
    warn(skin, refused, source);
  }
  return true;
}

bool rAValue::SetText(std::string_view value) {
  DropExpression();
  kind = vkText;
  resolved = 1;
  text = value;
  return true;
}

double rAValue::Value() const {
  // An animation overrides the value while both the flag and the pointer are set. Without one, a
  // text or an unset value reads as 0.
  if (animated && animation != nullptr) return animation->value;
  if (kind == vkNumber) return computed;
  if (kind == vkExpression && expression) return expression->ValueWithOffset();
  return 0;
}

double rAValue::StaticValue() const {
  if (kind == vkNumber) return computed;
  if (kind == vkExpression && expression) return expression->Value();
  return 0;
}

// text may also hold the source of a refused expression; testing the kind keeps that from being
// taken for a text value.
const std::string& rAValue::Text() const {
  static const std::string kEmpty;
  return kind == vkText ? text : kEmpty;
}

// A number goes out as written, not as computed; otherwise reading it back would scale it by the
// base length twice. A text value gives nothing here, and rObjText::Write takes Text() for it
// instead.
std::string rAValue::ToText(bool& unquoted) const {
  unquoted = true;
  if (kind == vkNumber) return number_text(written);
  if (kind == vkExpression && expression) {
    if (!resolved) {
      // The refused source goes back in quotes, so it is read as an expression again.
      unquoted = text.empty();
      return text;
    }
    if (expression->Count() == 0) return {};
    unquoted = false;
    return expression->ToText();
  }
  return {};
}

// ---------------------------------------------------------------------------
// Readers and writers
// ---------------------------------------------------------------------------

uint8_t read_number_or_expression(const rRFProperty* property, std::string& text, double& number, uint8_t bit,
                                  uint8_t& presence) {
  uint8_t result = 0;
  if (value_as_string(property, text))
    result = 1;
  else if (value_as_float(property, number))
    result = 2;
  // The bit is taken modulo 8 to fit the byte: bit 3 sets the value 8. Bits set for other keys are
  // kept.
  if (result != 0) presence |= static_cast<uint8_t>(1u << (bit & 7));
  return result;
}

void write_entry_header(cWriteFlow* flow, const rDrawEntry* entry) {
  flow->WriteText("entry");
  if (!entry->Name.empty()) flow->WriteText(";name=\"" + str_double_quotes(entry->Name) + "\"");
  if (entry->EntryType != 0) {
    flow->WriteText(";type=");
    flow->WriteText(entry_type_to_keyword(entry->EntryType));
  }
}

// Empty when the value has nothing to write, so that the key disappears with it. The expression
// "scdx/blen" under the key x gives x="scdx / blen".
std::string value_key_text(std::string_view key, const rAValue& value) {
  bool unquoted = true;
  const std::string text = value.ToText(unquoted);
  if (text.empty()) return {};
  std::string result(key);
  result += "=";
  result += unquoted ? text : "\"" + str_double_quotes(text) + "\"";
  return result;
}

void write_value_key(cWriteFlow* flow, std::string_view key, const rAValue& value) {
  const std::string text = value_key_text(key, value);
  if (!text.empty()) flow->WriteText(text);
}

namespace {

// With the prefix "img", "img:12" gives 12 and "img:0" fails. n is untouched when the prefix
// differs, but overwritten when just the number is unfit.
bool parse_link(std::string_view text, std::string_view prefix, int32_t& n) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || text.substr(0, colon) != prefix) return false;
  n = static_cast<int32_t>(str_to_int(text.substr(colon + 1), 1, 0));
  return n > 0;
}

}  // namespace

bool parse_image_link(std::string_view text, int32_t& n) {
  return parse_link(text, "img", n);
}
bool parse_svg_link(std::string_view text, int32_t& n) {
  return parse_link(text, "svg", n);
}
bool parse_uid_link(std::string_view text, int32_t& n) {
  return parse_link(text, "uid", n);
}

// ---------------------------------------------------------------------------
// References by name
// ---------------------------------------------------------------------------

bool rObjRefByName::Resolve(std::string_view wanted, cDrawEntries* entries) {
  target = cDrawEntries::FindByNameTopLevel(entries, wanted);
  if (target != nullptr)
    name.clear();
  else
    name = wanted;
  return target != nullptr;
}

rDrawEntry* rObjRefByName::Target() const {
  rDrawEntry* entry = target;
  // References reach only earlier entries, so a chain ends; the bound only
  // guards against a list put together by hand.
  for (int steps = 0; entry != nullptr && steps < 1024; ++steps) {
    if (entry->Opcode != opcPenGradient && entry->Opcode != opcFillGradient) return entry;
    const rObjRefByName* next = entry->Reference();
    entry = next ? next->target : nullptr;
  }
  return nullptr;
}

uint8_t rObjRefByName::TargetOpcode() const {
  // Looks at the entry named directly, without following gradients as Target() does.
  return target ? target->Opcode : 0;
}

void rObjRefByName::WriteName(cWriteFlow* flow, std::string_view mark) const {
  const std::string& written = target ? target->Name : name;
  std::string text(mark);
  text += mark == "\"" ? str_double_quotes(written) : written;
  text += mark;
  flow->WriteText(text);
}

// The key fill and a target named sky give a line with ~<fill="sky"> after the prefix.
void rObjRefByName::WriteProperty(cWriteFlow* flow, std::string_view key, std::string_view prefix) const {
  flow->WriteText(prefix);
  flow->WriteText("~<");
  flow->WriteText(key);
  flow->WriteText("=");
  WriteName(flow, "\"");
  flow->WriteLine(">");
}

// ---------------------------------------------------------------------------
// Named values
// ---------------------------------------------------------------------------

void rObjText::Release() {
  // Operands of other expressions point at this object and not at its value, so replacing the
  // value leaves their pointers as they are.
  value.reset();
  reference.reset();
  kind = nvNone;
}

bool rObjText::SetExpression(std::string_view source, rSkinObject* skin, cDrawEntries* entries) {
  Release();
  value = std::make_unique<rAValue>();
  // Release has already dropped any reference kind, so Follow stops at this object during the loop
  // check. A refused expression still makes this a number, one that reads 0.
  value->SetExpression(source, skin, entries, this);
  kind = nvNumber;
  return true;
}

bool rObjText::SetNumber(rSkinObject* skin, double number) {
  Release();
  value = std::make_unique<rAValue>();
  // Unlike rAValue::SetNumber, a failure here loses the old value: Release has run, and the kind
  // stays nvNone.
  if (!value->SetNumber(skin, number)) return false;
  kind = nvNumber;
  return true;
}

bool rObjText::SetText(std::string_view text) {
  Release();
  value = std::make_unique<rAValue>();
  value->SetText(text);
  kind = nvText;
  return true;
}

bool rObjText::SetReference(std::string_view name, cDrawEntries* entries) {
  Release();
  reference = std::make_unique<rObjRefByName>();
  reference->Resolve(name, entries);
  const rDrawEntry* target = reference->target;
  // Refuses an unresolved name, an entry that is no named value, and this object itself, which
  // would send Follow round to its step limit.
  if (target != nullptr && target->Opcode == opcNamedValue && target->Object() != nullptr &&
      target->Object() != this) {
    if (auto* read = dynamic_cast<rObjText*>(target->Object())) read->read_by_others = 1;
    kind = nvReference;
    return true;
  }
  return false;
}

void rObjText::SetFlag(uint8_t value_flag) {
  Release();
  kind = nvFlag;
  flag = value_flag;
}

const rObjText* rObjText::Follow() const {
  const rObjText* at = this;
  // A loop of references runs into the limit and then counts as broken, like a link without a
  // target.
  for (int steps = 0; at != nullptr && steps < 1024; ++steps) {
    if (at->kind != nvReference) return at;
    const rDrawEntry* target = at->reference ? at->reference->target : nullptr;
    at = target ? dynamic_cast<const rObjText*>(target->Object()) : nullptr;
  }
  return nullptr;
}

// The kind found at the end of the references, so a reference to a number counts as a number.
uint8_t rObjText::Kind() const {
  const rObjText* end = Follow();
  if (end == nullptr) return nvNone;
  switch (end->kind) {
    case nvNumber:
      return 1;
    case nvText:
      return 2;
    case nvFlag:
      return 3;
    default:
      return 0;
  }
}

double rObjText::Number() const {
  const rObjText* end = Follow();
  if (end == nullptr || end->kind != nvNumber || !end->value) return 0;
  return end->value->Value();
}

std::string rObjText::GetText() const {
  if (kind == nvText && value) return value->Text();
  return {};
}
