// Values and expressions: the owning entry list of the skin model, parsed
// expressions over the scene metrics, values that are numbers, expressions or
// texts, and references from one entry to another by name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/qsf_base_array.h"
#include "core/qsf_base_error.h"
#include "core/qsf_base_flow.h"

class cDrawEntries;
struct rDrawEntry;
class rObjText;
struct rRFProperty;
class rSkinObject;

enum eValueKind : uint8_t { vkUnset = 0, vkNumber = 1, vkExpression = 2, vkText = 3 };
enum eOperandKind : uint8_t {
  okNumber = 1,
  okNamedValue = 2,
  okGroup = 3,
  okSCFX = 4,
  okSCFY = 5,
  okSCDX = 6,
  okSCDY = 7,
  okBLEN = 8
};
enum eOperator : uint8_t { opNone = 0, opAdd = 1, opSub = 2, opMul = 3, opDiv = 4 };

// An owning list of T entries, each beginning with its next link; entries are
// built in place when appended and destroyed by the finaliser. Never copied.
template <class T>
class cSkinList : public cArray {
 public:
  explicit cSkinList(uint8_t capacity_class) : cArray(sizeof(T), capacity_class, 1) {}
  ~cSkinList() override { Clear(); }

  // A new entry at the end; raises 203 when it cannot be had.
  T* Add() {
    void* raw = Append(1);
    if (raw == nullptr) raise_error(errNEnoughMem, "{cArray.Append}");
    return new (raw) T();
  }
  T* Head() const { return static_cast<T*>(First()); }

  void FinalizeEntries(void* first, uint32_t count) override {
    T* entry = static_cast<T*>(first);
    for (uint32_t i = 0; i < count && entry != nullptr; ++i) {
      T* next = entry->next;
      entry->~T();
      entry = next;
    }
  }
  bool CopyEntries(const void*, void*, uint32_t) override { return false; }
  bool ReadEntries(void*, uint32_t, cFlow*) override { return false; }
  bool WriteEntries(const void*, uint32_t, cFlow*) override { return false; }
};

class cMathsOps;

struct rMathsOperand {
  rMathsOperand* next = nullptr;
  uint8_t kind = 0;
  uint8_t op = opNone;  // the operator written after this operand
  std::string name;     // named values: the entry's own spelling
  double number = 0;
  rObjText* named = nullptr;         // not owned
  std::unique_ptr<cMathsOps> group;  // owned sub-expression
  ~rMathsOperand();
};

// A parsed expression: operands evaluated strictly left to right, no precedence.
class cMathsOps : public cSkinList<rMathsOperand> {
 public:
  explicit cMathsOps(rSkinObject* skin) : cSkinList(5), mSkin(skin) {}

  // Blanks are removed first. Names reach only the top level of the entries
  // read so far.
  bool Parse(std::string_view text, cDrawEntries* entries);
  double Value();
  double ValueWithOffset();
  std::string ToText() const;
  bool ParseFailed() const { return mParseFailed != 0; }
  bool Evaluated() const { return mEvaluated != 0; }
  // Drops the operands: the expression reads as nothing from now on.
  void Refuse();
  // Whether the value reaches the named value `self`, directly or through
  // the named values it reads (theirs, and so on).
  bool Reaches(const rObjText* self) const;
  // How many evaluations nest to give the value: 1, plus the deepest of its
  // groups and of the named values it reads, as each was when it was read.
  int Depth() const { return mDepth; }

  // Groups and named values nest no deeper than this: a text that would is
  // refused, and an evaluation that would fails, so none exhausts the stack.
  static constexpr int kMaxValueDepth = 128;

 private:
  bool ParseText(std::string_view text, cDrawEntries* entries);
  bool Evaluate(double& result) const;
  bool ReachesDirectly(const rObjText* self) const;
  int OperandDepth() const;
  void AddOperand(uint8_t kind, uint8_t op, double number);

  rSkinObject* mSkin;
  double mCached = 0;
  int mDepth = 0;
  uint8_t mEvaluated = 0;
  uint8_t mParseFailed = 0;
};

class cAnimation;

// A number, an expression or a text, optionally moved by an animation.
struct rAValue {
  uint8_t kind = vkUnset;
  std::unique_ptr<cMathsOps> expression;
  double written = 0;   // the number as the document gave it
  double computed = 0;  // that number times blen
  uint8_t resolved = 0;
  std::string text;
  uint8_t animated = 0;
  cAnimation* animation = nullptr;  // not owned

  // False, value unchanged, when the product is not a finite number.
  bool SetNumberWithOffset(rSkinObject* skin, double x);
  bool SetNumber(rSkinObject* skin, double x);
  // Always true: a text that does not parse, that nests too deep or that
  // reaches `self` (the named value it is set on) is kept for writing back,
  // evaluates to 0 and leaves a warning in the skin's log.
  bool SetExpression(std::string_view source, rSkinObject* skin, cDrawEntries* entries,
                     const rObjText* self = nullptr);
  bool SetText(std::string_view value);
  double Value() const;
  double StaticValue() const;
  const std::string& Text() const;
  // The text to write back; unquoted for numbers and for nothing to write.
  std::string ToText(bool& unquoted) const;
  void Animate(cAnimation* driver, rSkinObject* skin);

 private:
  void DropExpression();
};

// 1 text (with the text), 2 number (with the number) or 0; on 1 or 2 the bit
// is set in the presence flags.
uint8_t read_number_or_expression(const rRFProperty* property, std::string& text, double& number, uint8_t bit,
                                  uint8_t& presence);
void write_entry_header(cWriteFlow* flow, const rDrawEntry* entry);
void write_value_key(cWriteFlow* flow, std::string_view key, const rAValue& value);
std::string value_key_text(std::string_view key, const rAValue& value);

bool parse_image_link(std::string_view text, int32_t& n);
bool parse_svg_link(std::string_view text, int32_t& n);
bool parse_uid_link(std::string_view text, int32_t& n);

// A reference from one entry to an earlier one of the same list, by name.
struct rObjRefByName {
  rDrawEntry* target = nullptr;
  std::string name;  // kept only while unresolved

  bool Resolve(std::string_view wanted, cDrawEntries* entries);
  // Follows pen- and fill-gradient entries to what they name; nullptr as soon
  // as a link is unresolved or the chain turns back on itself.
  rDrawEntry* Target() const;
  uint8_t TargetOpcode() const;
  void WriteName(cWriteFlow* flow, std::string_view mark) const;
  void WriteProperty(cWriteFlow* flow, std::string_view key, std::string_view prefix) const;
};
