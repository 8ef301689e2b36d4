// The clock skin engine's model: the keyword tables of every enumerated
// setting, the skin object with its geometry, time and clock-state fields,
// values that are numbers or expressions over the scene metrics, animations
// that move values while the clock rings, and the drawing entries with the
// protocol every drawing object answers.
//
// The skin never reads the wall clock on its own: what it needs of "now" (the
// date and time a freshly reset skin shows) comes from one replaceable time
// source, and the shown moment is handed in by the shell before each frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/mutex_lock.h"
#include "core/qsf_base_array.h"
#include "core/qsf_base_checks.h"
#include "core/qsf_base_error.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_base_object.h"
#include "core/qsf_platform.h"

class cBitmap;
class cComplexText;
class cGradient;
struct rAffineMatrix;
class cFontWinTT;
class cHitTest;
class cImageSVG;
class cImageList;
class cImageSVG;
class cPath;
class cPathGroup;
class cRendererSurface;
struct rPointDouble;
class cXFile;
class TURLImageTimer;
struct rRFProperty;
struct rRFToken;

class cDrawEntries;
struct rDrawEntry;
class rObject;
class cPictureBudget;
class rObjText;
class rSkinClock;
class rSkinObject;
class cStringChunks;

// ===========================================================================
// Time source
// ===========================================================================

// Answers the current local date-time. Tests install a fixed one.
using tSkinTimeSource = TDateTime (*)();
// Installs a source (nullptr restores the wall clock) and answers the one it replaced.
tSkinTimeSource skin_time_source_set(tSkinTimeSource source);
TDateTime skin_time_now();

// ===========================================================================
// Keyword tables
// ===========================================================================

enum eEntryType : uint8_t {
  etNONE = 0,
  etMHIT,
  etXHIT,
  etBIMG,
  etH360,
  etN360,
  etM360,
  etHOUR,
  etDATE,
  etDIGITS,
  etTZONE,
  etAMPM,
  etAM,
  etPM,
  etHHR,
  etHMN,
  etHSC,
  etSPOT,
  etALARM,
  etCOUNTDOWN,
  etCONTENT,
  etISSHOW,
  etISOVER,
  etISPUSH,
  etBUTTON_BACK,
  etBUTTON_ICON,
  etBUTTON_CLOSE,
  etBUTTON_ROTATE,
  etBUTTON_RESIZE,
  etBUTTON_PERSP,
  etBUTTON_STOP,
  etBUTTON_INFO,
  etSHAPE,
  etTEXTSHAPE,
  etNUMBERING,
  etSHAPEBOX,
  etTEXTBOX,
  etNUMBBOX,
  etLENS,
  etSAMPLER,
  etDISPLAY,
  etROUTER,
  etROUTING,
  etTHUMBBOX,
  etSKIPSECTION
};

enum eClockState : uint8_t {
  csNONE = 0,
  csALARM = 1,
  csBEFORE = 2,
  csHOURS_BEFORE = 3,
  csEVENT = 4,
  csHOURS_AFTER = 5,
  csAFTER = 6
};

enum eAnimationKind : uint8_t { akLINEAR = 0, akPATH = 1 };
enum eAnimationAxis : uint8_t { aaX = 0, aaY = 1 };
enum eAnimationLoop : uint8_t { alLOOP = 0, alBOUNCE = 1 };
enum eAnimationHead : uint8_t { ahFORTH = 0, ahBACK = 1 };

// A to-keyword conversion writes the table's fallback keyword for a value it
// does not know; a from-keyword conversion compares the whole text exactly,
// case-sensitively, and answers the table's fallback value for any other text.
#define SKIN_KEYWORD_PAIR(stem)                      \
  std::string_view stem##_to_keyword(uint8_t value); \
  uint8_t stem##_from_keyword(std::string_view text);
SKIN_KEYWORD_PAIR(entry_type)
SKIN_KEYWORD_PAIR(composition)
SKIN_KEYWORD_PAIR(sound_kind)
SKIN_KEYWORD_PAIR(clock_state)
SKIN_KEYWORD_PAIR(align)
SKIN_KEYWORD_PAIR(fill_rule)
SKIN_KEYWORD_PAIR(line_join)
SKIN_KEYWORD_PAIR(line_cap)
SKIN_KEYWORD_PAIR(text_fill)
SKIN_KEYWORD_PAIR(text_spread)
SKIN_KEYWORD_PAIR(shadow_effect)
SKIN_KEYWORD_PAIR(shadow_direction)
SKIN_KEYWORD_PAIR(digit_style)
SKIN_KEYWORD_PAIR(origin_kind)
SKIN_KEYWORD_PAIR(shape_merge_kind)
SKIN_KEYWORD_PAIR(arc_kind)
SKIN_KEYWORD_PAIR(animation_kind)
SKIN_KEYWORD_PAIR(animation_axis)
SKIN_KEYWORD_PAIR(animation_loop)
SKIN_KEYWORD_PAIR(animation_head)
#undef SKIN_KEYWORD_PAIR

// Font style bits: 1 BOLD, 2 ITALIC. False, bits untouched, unless the
// property's value is an array.
bool font_style_from_array(const rRFProperty* property, uint8_t& bits);
std::string font_style_to_text(uint8_t bits);
// A set of entry types 1..47, bit n for type n. False, set untouched, unless
// the property's value is an array.
bool entry_type_set_from_array(const rRFProperty* property, uint64_t& set);
std::string entry_type_set_to_text(uint64_t set);

// ===========================================================================
// Values and expressions
// ===========================================================================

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

// ===========================================================================
// Animations
// ===========================================================================

class cAnimation {
 public:
  cAnimation();
  ~cAnimation();
  cAnimation(const cAnimation&) = delete;
  cAnimation& operator=(const cAnimation&) = delete;

  // Speed factors beyond this are taken as it: a larger one would only turn
  // the value into noise.
  static constexpr double kMaxKoef = 1000.0;

  bool Read(const rRFToken* token, std::string_view label);
  void Write(cWriteFlow* flow, std::string_view prefix, std::string_view label) const;
  bool ResolvePath(cDrawEntries* entries);

  // Written fields.
  uint8_t used = 0;
  uint8_t kind = akLINEAR;
  double minv = 0, maxv = 0, shft = 0;
  std::string path;
  uint8_t coor = aaX;
  double koef = 1.0;
  uint8_t loop = alBOUNCE;
  uint8_t head = ahFORTH;

  // Run-time fields.
  double last_angle = 0;
  double value = 0;
  double speed = 0;
  int32_t direction = 1;
  std::unique_ptr<rObjRefByName> path_ref;
  uint8_t path_ready = 0;
  uint32_t vertex_count = 0;
  uint32_t vertex_capacity = 0;
  int32_t previous_index = 0;
  int32_t index = 0;
  std::unique_ptr<double[]> vertices;  // x, y pairs
  cPath* built_path = nullptr;         // not owned
};

void step_animation(cAnimation* animation, rSkinObject* skin, bool restart, double base);
double animated_value(const cAnimation* animation, const rSkinObject* skin, double x);

// ===========================================================================
// Drawing objects and entries
// ===========================================================================

// Opcodes of drawing entries.
enum eOpcode : uint8_t {
  opcNone = 0,
  opcLine = 1,
  opcCircle = 2,
  opcRectangle = 3,
  opcPolygon = 4,
  opcPath = 5,
  opcString = 6,
  opcImage = 7,
  opcSVG = 8,
  opcPenColor = 9,
  opcPenOff = 10,
  opcPenGradient = 11,
  opcPenWidth = 12,
  opcPenJoin = 13,
  opcPenCap = 14,
  opcPenDash = 15,
  opcPenDashOff = 16,
  opcPenArrows = 17,
  opcPenArrowOff = 18,
  opcFillRule = 19,
  opcFillColor = 20,
  opcFillOff = 21,
  opcFillGradient = 22,
  opcShadowOn = 23,
  opcShadowOff = 24,
  opcShadowColor = 25,
  opcTextColor = 26,
  opcTextAlign = 27,
  opcTextSpacing = 28,
  opcTextMode = 29,
  opcSVGColor = 30,
  opcMasterComposition = 31,
  opcMasterAlpha = 32,
  opcDistortionOff = 33,
  opcFont = 34,
  opcShadow = 35,
  opcOrigin = 36,
  opcGradient = 37,
  opcMatrix = 38,
  opcNamedValue = 39,
  opcEndpoint = 40,
  opcGroup = 41,
  opcObject = 42,
  opcEmbedded = 43,
  opcShapeMerge = 44,
  opcMagnifier = 45
};

// True for the opcodes whose payload is an owned drawing object.
bool opcode_has_object(uint8_t opcode);

// The base of every drawing object: the fifteen operations of the protocol,
// each with its default answer.
class rDrawObject {
 public:
  // Abstract: only the kinds themselves are made.
  virtual ~rDrawObject() = 0;

  virtual void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) {}
  virtual bool ReadOwn(const rRFToken*& cursor, rSkinClock* skin, rDrawEntry* entry, cDrawEntries* entries) {
    return true;
  }
  virtual void Draw(cRendererSurface* surface, rSkinObject* skin) {}
  virtual void DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest* hit) {}
  virtual bool TakeWebImage(cBitmap* bitmap, TURLImageTimer* timer) { return false; }
  virtual void StartWebImage(uint8_t mode, rSkinObject* skin) {}
  virtual int32_t ImageCount() { return 0; }
  virtual cBitmap* ImageAt(int32_t number) { return nullptr; }
  virtual bool LoadImages(cXFile* file) { return true; }
  virtual bool AttachImages(cImageList* pictures) { return true; }
  virtual bool HasData() { return false; }
  virtual bool GetData(const uint8_t*& buffer, int32_t& length) { return false; }
  virtual bool LoadData(cXFile* file) { return true; }
  virtual bool AttachData(cImageList* data) { return true; }
  virtual bool AnimatesInGroup(cDrawEntries* list) { return false; }
};

// A path entry as animations and text objects see it: whether it has
// commands, and its path built once. The shape objects give it its commands.
class rObjPath : public rDrawObject {
 public:
  // Command kinds 0 move, 1 line, 2 elliptic arc, 3 quadratic, 4 cubic, 5 close.
  struct rCommand {
    uint8_t kind = 0;
    // move, line: x y; arc: rx ry x y; quadratic: cx cy x y; cubic: cx1 cy1 cx2 cy2 x y
    rAValue v[6];
    bool large = false, sweep = false;
  };
  rObjPath();
  ~rObjPath() override;
  virtual bool HasCommands() const { return !commands.empty(); }
  // The commands evaluated once, through the transform matrix when it names
  // one, kept for the object's life; nullptr while a value is not finite.
  virtual cPath* BuildPath();
  // The commands evaluated now, without the transform, appended to the path.
  void AppendTo(cPath* path) const;
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  bool ReadOwn(const rRFToken*&, rSkinClock*, rDrawEntry*, cDrawEntries*) override { return false; }
  void Draw(cRendererSurface* surface, rSkinObject* skin) override;
  void DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest* hit) override;

  std::vector<rCommand> commands;
  rObjRefByName transform;
  bool internal = false;
  rAValue angle;
  std::unique_ptr<cPath> built;
};

// The clock text object: what the document gives it; its drawing comes with
// the clock texts.
class rObject : public rDrawObject {
 public:
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;

  rAValue x, y, angle, length, space, dx, dy;
  double scx = 1, scy = 1;
  rObjRefByName transform, path;
  std::string mask, lang, cntr, vrnt;
  uint8_t style = 1;  // IDIGIT
  bool solid = false, noth = false, onpath = false, fixed = true, lcut = true, xscale = true;
  uint8_t align = 0;
  // The mask cut into words and literals, for the DATE and DIGITS roles.
  struct rMaskItem {
    uint8_t op = 0;  // 0 literal; the word's number otherwise
    std::string text;
  };
  std::vector<rMaskItem> mask_items;
  // The entry type the object was read for (DATE, DIGITS, HOUR, a button ...):
  // its drawing depends on it.
  uint8_t role = 0;

  // Out of line: the caches' types are complete only there.
  rObject();
  ~rObject() override;
  void Draw(cRendererSurface* surface, rSkinObject* skin) override;
  void DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest* hit) override;
  // An alarm text with something to show: the skin then counts the object as
  // a display of the ringing text.
  bool AnimatesInGroup(cDrawEntries* list) override;
  // The alarm text, parsed again whenever the CRC-32 of `mask` changes.
  std::unique_ptr<cStringChunks> alarm_chunks;
  // The boxes: the layout of the last paint, the text it came from, the
  // numbering mask last parsed with its items, and the offset `x1ofs` gave.
  struct rNumberOption {
    uint8_t op = 0;
    double value = 0;
  };
  struct rNumberItem {
    uint8_t op = 0;    // 0 literal, 23 letter, 24 number
    std::string text;  // the literal
    std::vector<rNumberOption> options;
  };
  std::unique_ptr<cComplexText> box_layout;
  std::string box_source;
  std::string number_mask;
  bool number_mask_parsed = false;
  std::vector<rNumberItem> number_items;
  std::string number_text;
  double box_x_offset = 0;
};

// Cuts the mask into runs of letters and of other characters; a letter run
// that is a word of the date (or time) table, in any case, becomes that word.
bool parse_clock_mask(rObject* object, std::string_view mask, bool date);

enum eNamedValueKind : uint8_t { nvNone = 0, nvNumber = 1, nvText = 2, nvReference = 3, nvFlag = 4 };

// A named value: the skin's variable.
class rObjText : public rDrawObject {
 public:
  bool SetExpression(std::string_view source, rSkinObject* skin, cDrawEntries* entries);
  bool SetNumber(rSkinObject* skin, double number);
  bool SetText(std::string_view text);
  // Only an earlier named value other than this one: chains stay finite.
  bool SetReference(std::string_view name, cDrawEntries* entries);
  void SetFlag(uint8_t flag);
  uint8_t Kind() const;
  double Number() const;
  std::string GetText() const;
  bool ReadOwn(const rRFToken*&, rSkinClock*, rDrawEntry*, cDrawEntries*) override { return false; }
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;

  uint8_t kind = nvNone;
  std::unique_ptr<rAValue> value;
  std::unique_ptr<rObjRefByName> reference;
  uint8_t flag = 0;
  // Set once another value reads this one, by name or by reference.
  uint8_t read_by_others = 0;

  // The named value a reference chain ends at, or nullptr.
  const rObjText* Follow() const;

 private:
  void Release();
};

// A gradient fill or stroke as a document describes it.
struct rGradient {
  struct rStop {
    double offset = 0;
    uint32_t color = 0;
  };
  bool used = false;
  uint8_t kind = 1, patt = 0;
  bool fitto = true, tieto = true, flips = false;
  int32_t alpha = 255, steps = 256;
  double d1 = 0, d2 = 1000, fx = 0, fy = 0;
  uint32_t c1 = 0xFFFFFFFF, c2 = 0xFF000000;
  double ofsx = 0, ofsy = 0, skwx = 0, skwy = 0, szdx = 0, szdy = 0, rang = 0;
  std::string bmpfn;
  bool duse = false;
  uint8_t dist = 0;
  double dscx = 0, dscy = 0;
  int32_t dsms = 10;
  double dspe = 1.0, dipe = 0.5, dsam = 100.0, diam = 0.5, dsph = 0.0, diph = 0.1;
  bool dxpe = false, dxam = false, dxph = true, stoo = false;
  int32_t maxs = 5, refn = 0;
  std::vector<rStop> stops;

  // Painting: the renderer gradient built from the descriptor on first use
  // (nullptr when it builds none), and the three ways of applying it.
  cGradient* BuildGradient();
  bool ApplyFill(cRendererSurface* surface);       // fitted to the drawn shape's own box
  bool ApplyEntryFill(cRendererSurface* surface);  // the fill-gradient style entry
  bool ApplyPen(cRendererSurface* surface);        // the pen-gradient style entry
  void EndApply(cRendererSurface* surface);        // after drawing with ApplyFill
  // The descriptor's own distortion onto the surface, when it has one.
  void ApplyDistortion(cRendererSurface* surface) const;
  // Drops the built gradient (not the picture), so that changed fields take
  // effect at the next apply.
  void FreeGradient();
  // The BITMAP kind's picture; SetImage takes over the holder's share.
  cBitmap* Image() const { return paint.image; }
  void SetImage(cBitmap* bitmap);

  // Where a bare `bmpfn` may be found on disk besides the embedded-file
  // table: the skin's own folder, in the program's file-name form ("\"
  // between folders); empty keeps the lookup to the table.
  std::string folder;
  // Copied into the animation record when it is reset.
  double step_period = 0, step_amplitude = 0, step_phase = 0;
  bool pen_applied = false, fill_applied = false;

  // What painting built: a copy starts without it and builds its own.
  struct rPaint {
    cGradient* gradient = nullptr;  // owned
    cBitmap* image = nullptr;       // one share held
    rPaint() = default;
    rPaint(const rPaint&) {}
    rPaint& operator=(const rPaint&) { return *this; }
    ~rPaint();
  } paint;
};

// The ping-pong animation of a gradient entry's distortion while the alarm
// rings.
struct rDistortionAnimation {
  bool on = false;
  int32_t interval = 10;  // milliseconds between steps
  double period = 1.0, period_increment = 0.5;
  double amplitude = 100.0, amplitude_increment = 0.5;
  double phase = 0.0, phase_increment = 0.1;
  bool animate_period = false, animate_amplitude = false, animate_phase = true;
  double period_step = 0, amplitude_step = 0, phase_step = 0;
  double last_time = 0;

  void Init() { *this = rDistortionAnimation{}; }
  void Reset(const rGradient& gradient);
  // `time`: milliseconds since ringing began.
  void Step(double time);
  void Apply(cRendererSurface* surface) const;
};

std::string gradient_kind_name(uint8_t kind);
uint8_t gradient_kind_from_name(std::string_view text);
std::string gradient_pattern_name(uint8_t pattern);
uint8_t gradient_pattern_from_name(std::string_view text);
std::string distortion_name(uint8_t kind);
uint8_t distortion_from_name(std::string_view text);
// A stop's place on the ramp: clamped to 0..1, mirrored when `flips` is set.
double gradient_stop_offset(double offset, bool flips);
// `leading` goes before the descriptor's own keys, each of its keys ending with ";".
void gradient_to_runeform(const rGradient& gradient, cWriteFlow* flow, std::string_view indent,
                          std::string_view name, std::string_view leading);
// The cursor ends on the element's closer; `name` is its label (empty: none).
bool gradient_from_runeform(rGradient& gradient, const rRFToken*& cursor, std::string_view name);

// The drawing objects as the document gives them; each writes itself back in
// the form the entry reader takes.
class rObjLine : public rDrawObject {
 public:
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  bool ReadOwn(const rRFToken*&, rSkinClock*, rDrawEntry*, cDrawEntries*) override { return false; }
  void Draw(cRendererSurface* surface, rSkinObject* skin) override;
  void DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest* hit) override;
  rAValue x1, y1, x2, y2;
};

class rObjCircle : public rDrawObject {
 public:
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  bool ReadOwn(const rRFToken*&, rSkinClock*, rDrawEntry*, cDrawEntries*) override { return false; }
  void Draw(cRendererSurface* surface, rSkinObject* skin) override;
  void DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest* hit) override;
  bool ellipse = false;
  rAValue x, y, r, rh, angle, start, sweep;
  bool partial = false;
  uint8_t arc_kind = 0;
};

class rObjRectangle : public rDrawObject {
 public:
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  bool ReadOwn(const rRFToken*&, rSkinClock*, rDrawEntry*, cDrawEntries*) override { return false; }
  void Draw(cRendererSurface* surface, rSkinObject* skin) override;
  void DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest* hit) override;
  // x, y and the width and height (size form) or the opposite corner.
  rAValue x, y, dx, dy, cr, angle;
  bool size_form = false;
  bool indc = false;
  // x and y radii of the top-left, top-right, bottom-left and bottom-right corners
  rAValue corners[8];
};

class rObjPolygon : public rDrawObject {
 public:
  // Points beyond this are refused: each is two values kept for the skin's life.
  static constexpr int32_t kMaxPoints = 65536;
  rObjPolygon();
  ~rObjPolygon() override;
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  void Draw(cRendererSurface* surface, rSkinObject* skin) override;
  void DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest* hit) override;
  // The points evaluated at the first call and kept from then on; nullptr
  // without points, or while a point is not finite.
  const rPointDouble* Points();
  int32_t PointCount() const { return static_cast<int32_t>(points.size() / 2); }
  bool closed = false;
  std::vector<rAValue> points;  // x, y pairs
  std::unique_ptr<rPointDouble[]> computed_points;
  bool computed = false;
};

class rObjString : public rDrawObject {
 public:
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  std::string text;
  rAValue x, y, angle, length;
  double scx = 1, scy = 1;
  std::string lang, cntr, vrnt;
  uint8_t align = 0;
  bool onpath = false, fixed = true, lcut = true, xscale = true;
  rObjRefByName path1, path2;
  // anCX, anCY, anAn, anSX, anSY; only the structure form carries them.
  std::unique_ptr<cAnimation> animations[5];
  bool ReadOwn(const rRFToken*& cursor, rSkinClock* skin, rDrawEntry* entry, cDrawEntries* entries) override;

  rObjString();
  ~rObjString() override;
  void Draw(cRendererSurface* surface, rSkinObject* skin) override;
  void DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest* hit) override;
  // The template `text` was last parsed into, tagged with that text's CRC-32;
  // nullptr while the text is plain.
  std::unique_ptr<cStringChunks> chunks;
};

class rObjImage : public rDrawObject {
 public:
  rObjImage();
  ~rObjImage() override;
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  void Draw(cRendererSurface* surface, rSkinObject* skin) override;
  void DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest* hit) override;
  int32_t ImageCount() override;
  cBitmap* ImageAt(int32_t number) override;
  bool LoadImages(cXFile* file) override;
  bool AttachImages(cImageList* pictures) override;
  bool TakeWebImage(cBitmap* bitmap, TURLImageTimer* from) override;
  void StartWebImage(uint8_t mode, rSkinObject* skin) override;
  // Frees the timer, which aborts its download; with the skin (may be
  // nullptr) the timer is unlinked under its lock.
  void StopWebImage(rSkinObject* skin);
  // Only a path entry that has commands clips; anything else leaves no clip.
  bool SetClip(std::string_view name, cDrawEntries* entries);
  // The clip entry's path fitted into the image's box, built once (again with
  // rebuild); nullptr without a clip.
  cPath* BuildClipPath(bool rebuild);
  // Holds the bitmap from now on (nullptr: none), letting the old one go.
  void SetPicture(cBitmap* bitmap);

  rAValue x, y, width, height, angle;
  rObjRefByName clip;
  int32_t crop[4] = {};  // left, top, right, bottom
  bool dowimg = true, webimg = false, border = false, dorefr = false;
  std::string link;
  int32_t refr = 0;
  bool clock_image = false;
  cBitmap* picture = nullptr;        // owned: released with the object
  std::unique_ptr<cPath> clip_path;  // built from the clip on first drawing
  bool clip_empty = false;           // the clip's bounds have no area
  TURLImageTimer* timer = nullptr;   // owned; a web image's downloads
  // The budget a web picture drew on, and its bytes there.
  std::shared_ptr<cPictureBudget> web_budget;
  int64_t web_bytes = 0;
};

class rObjSVG : public rDrawObject {
 public:
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  rAValue x, y, width, height, angle;
  rObjRefByName transform;
  bool usetransf = false;
  std::string link;
  int32_t data_index = 0;
  // The drawing of an SVG entry of the resources branch, shared.
  rObjRefByName resource;
  bool uses_resource = false;
  // anCX, anCY, anAn, anDX, anDY; only the structure form carries them.
  std::unique_ptr<cAnimation> animations[5];
  // The drawing and the bytes it was read from, as the container stores them
  // (a zlib stream).
  std::unique_ptr<cImageSVG> drawing;
  uint8_t* data = nullptr;  // owned: mem_free
  int32_t data_length = 0;

  rObjSVG();
  ~rObjSVG() override;
  bool ReadOwn(const rRFToken*& cursor, rSkinClock* skin, rDrawEntry* entry, cDrawEntries* entries) override;
  bool SetResource(std::string_view name, rSkinObject* skin);
  // Only a matrix entry that has operations; anything else leaves none.
  bool SetTransform(std::string_view name, cDrawEntries* entries);
  // The resource's drawing when the entry uses one, else its own.
  cImageSVG* Drawing() const;
  void Draw(cRendererSurface* surface, rSkinObject* skin) override;
  void DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest* hit) override;
  bool HasData() override;
  bool GetData(const uint8_t*& buffer, int32_t& length) override;
  bool LoadData(cXFile* file) override;
  bool AttachData(cImageList* list) override;
  // Takes the stored bytes when they inflate and read as a drawing; false
  // (buffer freed, drawing and data kept) otherwise.
  bool AdoptData(uint8_t* buffer, int32_t length);
  // Lets the own drawing and its bytes go (an entry that shares another's).
  void DropOwnDrawing();
};

// Data the skin carries for the shell, a sound for instance.
class rObjEmbedded : public rDrawObject {
 public:
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  bool ReadOwn(const rRFToken*& cursor, rSkinClock* skin, rDrawEntry* entry, cDrawEntries* entries) override;
  std::string filename;
  int32_t data_index = 0;
  uint8_t* data = nullptr;  // owned: mem_free
  int32_t data_length = 0;

  rObjEmbedded() = default;
  ~rObjEmbedded() override;
  bool HasData() override;
  bool GetData(const uint8_t*& buffer, int32_t& length) override;
  bool LoadData(cXFile* file) override;
  bool AttachData(cImageList* list) override;
};

class rObjPenDash : public rDrawObject {
 public:
  struct rDash {
    double dash = 0, gap = 0;
  };
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  bool ReadOwn(const rRFToken*&, rSkinClock*, rDrawEntry*, cDrawEntries*) override { return false; }
  void Draw(cRendererSurface* surface, rSkinObject* skin) override;
  void DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest*) override { Draw(surface, skin); }
  // Keeps the text and cuts it into dash and gap pairs; a text that is not
  // a pattern leaves none (a solid pen).
  void SetDash(std::string_view text);
  double Start() const { return start.Value(); }
  std::string dash;
  rAValue start;
  std::vector<rDash> dashes;

 private:
  // The text the pairs were cut from: the reader sets `dash` directly.
  std::string mParsed;
  bool mReady = false;
};

class rObjPenArrows : public rDrawObject {
 public:
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  bool ReadOwn(const rRFToken*&, rSkinClock*, rDrawEntry*, cDrawEntries*) override { return false; }
  void Draw(cRendererSurface* surface, rSkinObject* skin) override;
  void DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest*) override { Draw(surface, skin); }
  bool usebeg = false, usefin = false;
  int32_t begin = 200, final = 200;  // percent
};

// The arrow head of a line end as the marker's shape: size factor `size`,
// its tip `offset` units along the line from the end (0: 6 units beyond it).
// Replaces the start or the end marker and switches it on.
void add_arrow_marker(cRendererSurface* surface, bool start, double size, double offset);

class rObjFont : public rDrawObject {
 public:
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  std::string face;
  double size = 0;  // a pixel height in scene units
  uint8_t style = 0;
};

class rObjShadow : public rDrawObject {
 public:
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  bool ReadOwn(const rRFToken*&, rSkinClock*, rDrawEntry*, cDrawEntries*) override { return false; }
  void Draw(cRendererSurface* surface, rSkinObject* skin) override;
  void DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest*) override { Draw(surface, skin); }
  uint8_t kind = 0;  // 1 drop, 3 zoom
  double amount = 2.0;
  uint8_t effect = 1;  // BLUR
  double blur = 2.0;
  uint8_t track = 3;  // SE
  bool fromfill = true;
};

class rObjOrigin : public rDrawObject {
 public:
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  uint8_t kind = 0;
  rAValue sx, sy;
  // For kind CUSTOM: the current value of sx or sy and true; otherwise false.
  bool CustomX(double& value) const;
  bool CustomY(double& value) const;
};

class rObjMatrix : public rDrawObject {
 public:
  // 1 translate (x, y), 2 rotate (angle), 3 scale (x, y), 4 skew (x, y)
  struct rOperation {
    uint8_t kind = 0;
    rAValue a, b;
  };
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  std::vector<rOperation> operations;
  // The operations' current values in order, from the identity. False, with
  // the identity, when a value is not a finite number.
  bool BuildMatrix(rAffineMatrix& matrix) const;
};

class rObjEndpoint : public rDrawObject {
 public:
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  rAValue x, y, angle, dist;
  rObjRefByName ex, ey;
  bool computed = false;
  // Stores the end point into the two named values once; the interpreter
  // calls it for every endpoint entry it meets. False, nothing changed, while
  // a target is not a plain number or the point is not finite.
  bool Compute();
  // The target must be a named number; false, and no reference, otherwise.
  bool SetEx(std::string_view name, cDrawEntries* entries);
  bool SetEy(std::string_view name, cDrawEntries* entries);
};

class rObjGradient : public rDrawObject {
 public:
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  bool ReadOwn(const rRFToken*&, rSkinClock*, rDrawEntry*, cDrawEntries*) override { return false; }
  void Draw(cRendererSurface* surface, rSkinObject* skin) override;
  void DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest*) override { Draw(surface, skin); }
  int32_t ImageCount() override;
  cBitmap* ImageAt(int32_t number) override;
  bool LoadImages(cXFile* file) override;
  // A clone's copy of the picture numbered refn; the list item gives it up.
  bool AttachImages(cImageList* pictures) override;
  rGradient gradient;
  rDistortionAnimation distortion;
  bool animate = false, gbox = false;
  rAValue x, y, dx, dy;
};

class rObjShapeMerge : public rDrawObject {
 public:
  rObjShapeMerge();
  ~rObjShapeMerge() override;
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  bool ReadOwn(const rRFToken*&, rSkinClock*, rDrawEntry*, cDrawEntries*) override { return false; }
  // The union of the path group, made once, drawn at the origin.
  void Draw(cRendererSurface* surface, rSkinObject* skin) override;
  void DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest* hit) override;
  uint8_t kind = 0;
  uint64_t parts = 0;
  int32_t dzoom = 0;
  bool onlyp = false, fzoom = false;
  std::unique_ptr<cPathGroup> path_group;
  std::unique_ptr<cPath> merged_path;
  cDrawEntries* list = nullptr;  // not owned
};

// A set of SVG digits "0" to "9" and ":" that clock texts draw instead of a
// font. A drawing that cannot be loaded leaves its glyph empty.
class rDigitGlyphs {
 public:
  static constexpr int kGlyphs = 11;
  struct rGlyph {
    std::unique_ptr<cImageSVG> drawing;
    double top = 0, left = 0, right = 0, bottom = 0;
    double width_difference = 0;  // to the widest glyph; 0 for an empty one
  };
  // The upright set, or the NDIGIT style's set when ndigit is set.
  explicit rDigitGlyphs(bool ndigit);
  ~rDigitGlyphs();
  rDigitGlyphs(const rDigitGlyphs&) = delete;
  rDigitGlyphs& operator=(const rDigitGlyphs&) = delete;
  // Frees what the set holds and loads it anew.
  void Create(bool ndigit);
  void Destroy();
  // The glyph of '0'..'9' or ':'; nullptr for any other character.
  const rGlyph* Glyph(char c) const;
  // The drawing's file name for glyph 0..10 ("..\digit_n0.svg" ...).
  static std::string FileName(bool ndigit, int index);

  rGlyph glyphs[kGlyphs];
  double widest_width = 0;
};

// One step of a skin's drawing program.
struct rDrawEntry {
  rDrawEntry* next = nullptr;
  std::string Name;
  uint8_t EntryType = etNONE;
  uint8_t Opcode = opcNone;
  int32_t LinkNumber = 0;
  bool Show = true;
  bool IsOk = true;
  bool IsObject = false;
  std::unique_ptr<cHitTest> HitTest;

  rDrawEntry();
  ~rDrawEntry();
  rDrawEntry(const rDrawEntry&) = delete;
  rDrawEntry& operator=(const rDrawEntry&) = delete;

  // Owned payloads; setting one releases what the entry held and sets the opcode.
  void SetObject(uint8_t opcode, std::unique_ptr<rDrawObject> object);
  void SetList(std::unique_ptr<cDrawEntries> list);
  void SetReference(uint8_t opcode, std::unique_ptr<rObjRefByName> reference);
  // Inline style values.
  void SetColor(uint8_t opcode, uint32_t color);
  void SetDouble(uint8_t opcode, double x);
  void SetBytes(uint8_t opcode, uint8_t first, uint8_t second = 0);
  void SetStyle(uint8_t opcode);

  rDrawObject* Object() const;       // nullptr unless the opcode holds an object
  cDrawEntries* List() const;        // opcode 41
  rObjRefByName* Reference() const;  // opcodes 11 and 22
  uint32_t Color() const { return mColor; }
  double Double() const { return mDouble; }
  uint8_t Byte(int i) const { return mBytes[i & 1]; }
  bool HasPayload() const { return mOwned != nullptr; }

 private:
  void Release();

  void* mOwned = nullptr;
  uint32_t mColor = 0;
  double mDouble = 0;
  uint8_t mBytes[2] = {0, 0};
};

// A list of drawing entries: a branch of the skin or the body of a group.
class cDrawEntries : public cSkinList<rDrawEntry> {
 public:
  static constexpr uint8_t kGroupCode = 41;

  cDrawEntries(cDrawEntries* parent, uint8_t group_type, uint8_t branch_code);
  ~cDrawEntries() override;

  rDrawEntry* AddEntry() { return Add(); }
  // Searches by name compare trimmed and upper-cased; an empty name finds nothing.
  static rDrawEntry* FindByName(cDrawEntries* list, std::string_view name);
  static rDrawEntry* FindByNameTopLevel(cDrawEntries* list, std::string_view name);
  static rDrawEntry* FindObjectByType(cDrawEntries* list, uint8_t entry_type);
  static rDrawEntry* FindByKind(cDrawEntries* list, uint8_t opcode, uint8_t entry_type);
  static void SetStateTie(cDrawEntries* list, std::string_view name);

  cDrawEntries* parent;  // not owned
  uint8_t branch_code;
  uint8_t group_type;
  bool shown = true;
  uint16_t hour_set = 0;
  uint64_t minute_set = 0;
  std::string include_text;
  std::string exclude_text;
  std::unique_ptr<rAValue> radius;
  uint8_t state_tie = 0;
};

// Raises the write flow's error when a write fails.
// A group's list is written under its entry GROUP (name, type, show and isok);
// a branch's list has none.
void write_entry_list(cDrawEntries* list, cWriteFlow* flow, const rDrawEntry* group, bool write_hidden,
                      std::string_view indent, std::string_view element);

// ===========================================================================
// Skin objects
// ===========================================================================

// The window placement block of a skin document.
struct rClockState {
  int32_t x = -1, y = -1, dx = -1, dy = -1;
  double angle = 0;
  double arr3d[8] = {};
  bool use3d = false;

  void Assign(const rClockState* other) {
    if (other != nullptr) *this = *other;
  }
  // The block as the skin document and the settings file write it, each line
  // ended by CR LF.
  std::string Text(std::string_view indent) const;
  void Write(cWriteFlow* flow, std::string_view indent) const;
  // True once the cursor stands on the block; the cursor ends on its closer.
  bool Read(const rRFToken*& cursor);
};

// One transformation step that an origin change asks of the drawing context,
// in the order they are to be appended.
enum eTransformStep : uint8_t { tsTranslate = 1, tsScale = 2, tsRotate = 3, tsPerspective = 4 };
struct rTransformStep {
  uint8_t kind;
  double a;  // dx, sx or the angle
  double b;  // dy or sy
};

class rSkinObject : public cException {
 public:
  rSkinObject();
  ~rSkinObject() override;

  virtual bool WriteSkinDocument(cWriteFlow* flow, std::string_view indent, bool with_placement) {
    return false;
  }
  virtual bool ReadSkinSettings(const rRFToken*& cursor) { return false; }
  virtual bool WebImageArrived(cBitmap* bitmap, TURLImageTimer* timer) { return false; }
  // What the web pictures of the skin's image entries draw on together.
  std::shared_ptr<cPictureBudget> web_pictures;
  // Every object entry's StartWebImage: 0 loads once, 1 loads and refreshes,
  // any other mode stops the downloads. Not under the skin's lock.
  void StartWebImages(uint8_t mode);
  virtual void Reset();
  virtual void AfterLoad() {}
  virtual void UpdateSkinFlags() {}
  virtual bool NewSkin() { return false; }
  virtual bool LoadFromFlow(cFlow* flow) { return false; }
  virtual rSkinObject* Clone(std::string& error) { return nullptr; }
  virtual rSkinObject* CreateSame() { return nullptr; }
  virtual void Lock() {}
  virtual void Unlock() {}
  virtual bool GetFlag(int32_t index) { return false; }
  virtual void GetText(int32_t index, std::string& text) { text.clear(); }
  virtual double GetNumber(int32_t index) { return 0; }
  virtual int32_t RingTextIndex() { return 0; }
  virtual uint8_t GetClockState() { return 0; }
  virtual cDrawEntries* FirstBranch() { return nullptr; }
  virtual cDrawEntries* LastBranch() { return nullptr; }
  virtual cDrawEntries* NextBranch() { return nullptr; }
  virtual cDrawEntries* PrevBranch() { return nullptr; }
  virtual int32_t BranchCount() { return 0; }
  virtual cDrawEntries* BranchByCode(uint8_t code) { return nullptr; }
  virtual cDrawEntries* BranchByIndex(int32_t index) { return nullptr; }
  virtual void BranchInfo(uint8_t code, std::string& name, std::string& title, std::string& hint) {}
  virtual bool ReplaceBranch(uint8_t code, std::unique_ptr<cDrawEntries> list) { return true; }
  virtual bool NewBranch(uint8_t code) { return true; }
  virtual uint8_t FirstPartType(std::string& name, std::string& extension, std::string& header) { return 0; }
  virtual uint8_t NextPartType(std::string& name, std::string& extension, std::string& header) { return 0; }
  virtual uint8_t PartTypeInfo(int32_t index, std::string& name, std::string& extension,
                               std::string& header) {
    return 0;
  }
  virtual int32_t PartTypeCount() { return 0; }
  // The item enumeration has no producer: an empty six-byte set and no items.
  uint64_t FirstItem(uint8_t kind, intptr_t a, intptr_t b, intptr_t c);
  uint64_t NextItem(uint8_t kind, intptr_t a, intptr_t b, intptr_t c);
  virtual uint64_t ItemAt(uint8_t kind, int32_t position, intptr_t a, intptr_t b, intptr_t c) { return 0; }
  virtual int32_t ItemCount(uint8_t kind) { return 0; }
  virtual void UseFaceOrigin() {}
  virtual void SetOrigin(double x, double y) {}
  virtual void TransformAbout(double angle, double cx, double cy, double sx, double sy) {}
  virtual void ApplyOrigin() {}
  virtual double SceneFaceX() const { return 0; }
  virtual double SceneFaceY() const { return 0; }
  virtual double SceneWidth() const { return 0; }
  virtual double SceneHeight() const { return 0; }
  virtual double NumberOffset() const { return 0; }
  virtual double BaseLength() const { return 0; }
  virtual double PerspectiveInset() const { return 0; }
  virtual double ControlRadius() const { return 0; }
  virtual const rDate* GetDate() const { return nullptr; }
  virtual const rTime* GetTime() const { return nullptr; }
  virtual bool Is24HourView() const { return true; }
  virtual bool ShowsSeconds() const { return false; }
  virtual void GetTimeZoneName(std::string& text) const { text.clear(); }
  virtual bool GetControlPoint(uint8_t entry_type, double& x, double& y) const { return false; }
  virtual rObject* GetThumbBox() { return nullptr; }
  virtual void FormatWord(std::string& text) const { text = "generic"; }
  virtual void TypeWord(std::string& text) const { text = "skin"; }

  // The texts of the log's records with the code (0: every record), joined by ",".
  void LogTexts(int32_t code, std::string& text) const;

  // Drawing state, geometry, time and clock-state fields.
  uint8_t part_type_cursor = 0;
  int32_t item_cursor = -1;
  uint8_t IsElements = 0;
  double rotation = 0;
  double spot_x = 0, spot_y = 0;
  double center_x = 0, center_y = 0;
  double origin_x = 0, origin_y = 0;
  double face_x = 0, face_y = 0;
  cDrawEntries* branch_cursor = nullptr;
  uint8_t branch_code = 0;
  int32_t shadow_levels[2] = {0, 0};
  uint8_t hit_recording = 0;
  uint8_t perspective_on = 0;
  double perspective_quad[8] = {};
  uint8_t transform_state = 0;          // 0 none, 2 face origin, 4 another origin or transform
  cRendererSurface* surface = nullptr;  // borrowed for one painting pass
  cFontWinTT* font = nullptr;           // likewise
  int32_t mark_index = 0, mark_number = 0;
  double perspective_box[4] = {};  // top, left, right, bottom
  cHitTest* button_hit_test = nullptr;
  rDrawEntry* button_entry = nullptr;
  rObject* hour_object = nullptr;
  cDrawEntries* current_list = nullptr;
  double hour_angle = 0, minute_angle = 0, second_angle = 0;
  rDateSpan target_span{};
  rDateSpan effective_span{};
  // The ring-animation clock, advanced by the shell while the skin rings.
  uint8_t animation_phase = 0;  // 1 restart requested, 2 running
  double animation_angle = 0;
  double animation_angle_norm = 0;
  double animation_elapsed = 0;
  uint8_t ringing = 0, countdown_window = 0, state_copy = 0;

  // Coverage observers (the skincover tool): each entry the painting passes
  // interpret, with the list it is in, and each template field expanded.
  // Unset in the clock, where they cost one test per entry.
  std::function<void(const cDrawEntries* list, const rDrawEntry* entry)> on_paint_entry;
  std::function<void(std::string_view field)> on_template_field;

  // What the last origin change asks of the drawing context: clear its
  // transformation list first (when reset is set), then append the steps.
  static constexpr int kMaxTransformSteps = 8;
  rTransformStep transform_steps[kMaxTransformSteps] = {};
  int32_t transform_step_count = 0;
  bool transform_reset = false;

 protected:
  void ResetBase();
};

// The clock skin.
class rSkinClock : public rSkinObject {
 public:
  static constexpr uint8_t kFirstBranch = 46;
  static constexpr uint8_t kLastBranch = 50;

  rSkinClock();
  ~rSkinClock() override;

  void Reset() override;
  bool WebImageArrived(cBitmap* bitmap, TURLImageTimer* timer) override;
  void UpdateSkinFlags() override;
  bool NewSkin() override;
  rSkinObject* CreateSame() override { return new rSkinClock(); }
  void Lock() override { mLock.Lock(); }
  void Unlock() override { mLock.Unlock(); }
  bool GetFlag(int32_t index) override;
  void GetText(int32_t index, std::string& text) override;
  int32_t RingTextIndex() override { return ClockState == csEVENT ? 6 : 1; }
  uint8_t GetClockState() override { return ClockState; }
  cDrawEntries* FirstBranch() override;
  cDrawEntries* LastBranch() override;
  cDrawEntries* NextBranch() override;
  cDrawEntries* PrevBranch() override;
  int32_t BranchCount() override { return 5; }
  cDrawEntries* BranchByCode(uint8_t code) override;
  cDrawEntries* BranchByIndex(int32_t index) override;
  void BranchInfo(uint8_t code, std::string& name, std::string& title, std::string& hint) override;
  bool ReplaceBranch(uint8_t code, std::unique_ptr<cDrawEntries> list) override;
  bool NewBranch(uint8_t code) override;
  uint8_t FirstPartType(std::string& name, std::string& extension, std::string& header) override;
  uint8_t NextPartType(std::string& name, std::string& extension, std::string& header) override;
  uint8_t PartTypeInfo(int32_t index, std::string& name, std::string& extension,
                       std::string& header) override;
  int32_t PartTypeCount() override { return 4; }
  void UseFaceOrigin() override;
  void SetOrigin(double x, double y) override;
  void TransformAbout(double angle, double cx, double cy, double sx, double sy) override;
  void ApplyOrigin() override;
  double SceneFaceX() const override { return -face_x; }
  double SceneFaceY() const override { return -face_y; }
  double SceneWidth() const override { return scdx; }
  double SceneHeight() const override { return scdx; }
  double NumberOffset() const override { return 0; }
  double BaseLength() const override { return blen; }
  double PerspectiveInset() const override { return perspective_inset; }
  double ControlRadius() const override { return crad; }
  const rDate* GetDate() const override { return &date; }
  const rTime* GetTime() const override { return &time; }
  bool Is24HourView() const override { return Use24View != 0; }
  bool ShowsSeconds() const override { return UseSecond != 0; }
  void GetTimeZoneName(std::string& text) const override { text = time_zone_name; }
  bool GetControlPoint(uint8_t entry_type, double& x, double& y) const override;
  rObject* GetThumbBox() override;
  void FormatWord(std::string& text) const override { text = "quill"; }
  void TypeWord(std::string& text) const override { text = "clock"; }

  // The document: reads the section the cursor stands on (the cursor ends on
  // its closer), writes one back, reads a whole flow, and clones by writing
  // and reading again. Failures leave their reasons in the skin's log: the
  // entry errors as "PE" texts.
  bool ReadSkinSettings(const rRFToken*& cursor) override;
  bool WriteSkinDocument(cWriteFlow* flow, std::string_view indent, bool with_placement) override;
  bool LoadFromFlow(cFlow* flow) override;
  rSkinObject* Clone(std::string& error) override;
  // The entries of the structure named `name` the cursor stands on, appended
  // to `list`; false after an entry error, which is in the skin's log.
  bool ReadSkinEntries(const rRFToken*& cursor, std::string_view name, cDrawEntries* list);

  // Painting, on the UI thread: PreparePaint, then one paint operation. Lock
  // takes the skin's lock for the call; force paints hidden branches and
  // entries too. A paint operation that fails ends quietly (false, the reason
  // in paint_error) with what was drawn so far left on the surface.
  void PreparePaint(cRendererSurface* surface, cFontWinTT* font, const rDate* shown_date,
                    const rTime* shown_time, const double* corner_offsets, const bool* use3d,
                    int32_t shadow_level1, int32_t shadow_level2, bool lock, bool hit_recording);
  bool PaintBackground(bool lock, bool force);
  bool PaintHands(bool lock, bool force);
  bool PaintGlass(bool lock, bool force);
  bool PaintControls(bool lock, bool force);
  // The interpreter: the entries of the list whose type is in the set (bit n for type n).
  void PaintSkinEntries(cDrawEntries* list, uint64_t types, bool force);
  void AfterLoad() override;

  void RestartAnimation();
  rClockState* GetPlacement() const { return placement.get(); }
  void ClearHover();
  void ClearPressed();
  rDrawEntry* FindEntry(uint8_t opcode, uint8_t entry_type);
  void ComputeHandAngles();
  // Raises when an event moment cannot be formed.
  void UpdateCountdown(bool force);
  // Turns the header's fractions into scene units. Refused (exError 279) for
  // an scdx that is not a positive finite number and for a second run: the
  // step multiplies in place.
  void ComputeSceneLayout();
  bool LaidOut() const { return laid_out; }
  // Takes the moment to show (either may be nullptr): the hand angles follow
  // a new time, and the countdown spans follow while a clock state is set.
  void ShowMoment(const rDate* shown_date, const rTime* shown_time);

  // Document settings and geometry. The header's fractions are kept as read,
  // so that a written skin carries its own geometry.
  int32_t minver = 1;
  double header_fractions[5] = {0.12, 0.075, 0.24, 0.5, 0.5};  // cofs, crad, zlen, spot x, spot y
  uint64_t settings_seen = 0;  // the settings keys the last document gave, one bit each in writing order
  double scdx = 0, blen = 0, cofs = 0, crad = 0, zlen = 0;
  double perspective_inset = 0;
  std::unique_ptr<cDrawEntries> branches[5];
  std::unique_ptr<rClockState> placement;
  rDrawEntry* face_hit_entry = nullptr;
  rDrawEntry* clock_image_entry = nullptr;
  rDrawEntry* button_entries[6] = {};
  cDrawEntries* button_looks[3] = {};
  TDateTime last_countdown = 0;
  rDate date{};
  rTime time{};
  double control_rect[4] = {};  // top, left, right, bottom
  double face_square[4] = {};   // top, left, right, bottom
  std::unique_ptr<cHitTest> face_hit_zone;
  std::unique_ptr<cHitTest> button_look_hits[6];
  std::unique_ptr<cHitTest> button_zones[6];
  uint8_t UseDate = 0, UseTZone = 0, UseDigits = 0, UseAMPM = 0, UseSecond = 0, UseSmoothHands = 0,
          UseSmoothAlarm = 0, Use24View = 0, Use1324View = 0, UseBtView = 0, UseInfoText = 0,
          UseInfoButton = 0, UseClockImage = 0;
  uint8_t AlarmUsed = 0;
  std::string AlarmText;
  rTime AlarmTime{};
  uint8_t ClockState = csNONE;
  uint8_t ClockTUse = 0;
  rTime ClockTime{};
  rDate ClockDate{};
  uint8_t CDownMore = 0, CDownUsed = 0, CDownCAnn = 0;
  rTime CDownTime{};
  rDate CDownDate{};
  std::string CDownName, ClockName, CDownBefore, CDownHrBefore, CDownEvent, CDownHrAfter, CDownAfter;
  uint8_t UseCDBefore = 0, UseCBHrBefore = 0, UseCDEvent = 0, UseCDEventDur = 0, UseCDHrAfter = 0,
          UseCDAfter = 0, UseCDCustomOK = 0;
  int32_t CDownHoursBf = 0, CDownHoursAf = 0, CDownDuraHrs = 0, CDownDuraMns = 0, CDownDuraScs = 0;
  uint8_t CDownEvSound = 0;
  uint8_t IsInWindow = 0, IsOnTop = 0;
  uint8_t over_clock = 0;
  // close, rotate, resize, 3-D, stop, info
  uint8_t hover_marks[6] = {};
  uint8_t pressed_marks[6] = {};
  uint8_t ring_text_flag = 0;
  uint8_t has_alarm_group = 0, has_countdown_group = 0;
  std::string time_zone_name;
  std::function<void(cBase* sender)> OnChange;
  std::string paint_error;  // why the last paint operation ended early

 private:
  bool BeginPass(cDrawEntries* branch, bool force);
  void ResetPassState();
  bool ButtonPresent(int index) const;
  bool ButtonPoint(int index, double& x, double& y) const;
  bool GroupStateAllows(uint8_t type, const cDrawEntries* group) const;
  void MarkLoop(cDrawEntries* group, bool force, int32_t first_index, double step, bool minutes);
  void HourNumbers(rDrawEntry* entry, cDrawEntries* group);
  void PaintGroup(rDrawEntry* entry, bool force);
  void PaintObject(rDrawEntry* entry);
  void StepDistortion(rDrawEntry* gradient_entry);
  void ApplyOriginEntry(const rObjOrigin* origin);

  void BeginTransform();
  void AddStep(uint8_t kind, double a, double b = 0);
  void EndTransform(uint8_t state);
  void HoverText(std::string& text);

  TMutexLock mLock;
  bool laid_out = false;
  // Expires with the skin, so that a change event still queued does nothing.
  std::shared_ptr<char> alive = std::make_shared<char>(0);
};

bool load_skin_from_flow(cFlow* flow, rSkinObject* skin, std::string_view format_word,
                         std::string_view type_word);
rSkinObject* clone_skin(rSkinObject* skin, std::string& error);
// "Key = value" for each settings key the last document gave, in writing order.
void skin_settings_lines(rSkinClock& skin, std::vector<std::string>& lines);

// The skin's log holds both the errors that refused a document and warnings
// about what it accepted (an expression that does not read, reads itself or
// nests too deep: code 294 too, with a text starting "{"). The error texts,
// in the order logged.
bool skin_log_record_is_warning(const rExceptionLog& record);
void skin_log_errors(const rSkinObject* skin, std::vector<std::string>& texts);

// The hand angles of a time: second, minute and hour in degrees.
void hand_angles(const rTime& time, bool smooth, double& hour, double& minute, double& second);

// The moment a countdown runs to, seen at now (whole seconds count): the
// event's own date and time; with the annual option and that moment past,
// the event's day and time in now's year, or in the next one when that has
// passed too. An annual 29 February falls on 28 February in a common year.
// The face's annual span, the balloon's dates and the day's tasks all take
// their moment from here. False when the calendar cannot hold the moment.
bool countdown_moment(const rDate& date, const rTime& time, bool annual, TDateTime now, TDateTime& moment);

// ===========================================================================
// Text templates
// ===========================================================================

// A text that changes with the clock: plain characters mixed with fields
// written "#name" or "#[name,param,param=value]". A field names a value of the
// clock (the countdown parts, the alarm, event, message and hover texts) or
// refers to a named value of the skin whose text is a template again.

enum eChunkKind : uint8_t {
  ckLiteral = 1,
  ckReference = 2,
  ckText = 3,
  ckEvent = 4,
  ckMessage = 5,
  ckInfo = 6,
  ckYears = 7,
  ckMonths = 8,
  ckWeeks = 9,
  ckDays = 10,
  ckWeekDays = 11,
  ckHours = 12,
  ckMinutes = 13,
  ckSeconds = 14,
  ckAnnualYears = 15,
  ckAnnualSeconds = 22
};
enum eChunkParamKind : uint8_t { cpUnusable = 0, cpText = 1, cpNumber = 2, cpReference = 3 };

class cStringChunks;

struct rChunkParam {
  rChunkParam* next = nullptr;
  std::string name;  // as written
  uint8_t kind = cpUnusable;
  // The unquoted text (cpText), the referred name (cpReference), or the value
  // as written.
  std::string value;
  double number = 0;                      // cpNumber
  std::unique_ptr<cStringChunks> chunks;  // cpReference, filled by resolution
  ~rChunkParam();
};

class cChunkParams : public cSkinList<rChunkParam> {
 public:
  cChunkParams() : cSkinList(3) {}
};

struct rStringChunk {
  rStringChunk* next = nullptr;
  uint8_t kind = ckLiteral;
  std::string text;                       // the literal, or the field name as written
  std::unique_ptr<cStringChunks> chunks;  // ckReference, filled by resolution
  std::unique_ptr<cChunkParams> params;
  ~rStringChunk();
};

class cStringChunks : public cSkinList<rStringChunk> {
 public:
  cStringChunks() : cSkinList(4) {}
  // Callers keep the CRC-32 of the source text here to know when to parse again.
  int32_t tag = 0;
};

// The longest text an expansion produces; the rest is cut off.
constexpr size_t kMaxTemplateText = 65536;

bool has_template_mark(std::string_view text);
// Every name a template field can be written with ("text", "hh", "as", ...),
// in lower case and in the order the reader knows them.
std::vector<std::string> template_field_names();
// Empties the list, parses the text into it and stores the tag.
void parse_string_template(cStringChunks* chunks, std::string_view text, int32_t tag);
// Parses, then resolves the references: first among the top-level entries of
// the list being painted, then among those of the resources branch. Each name
// is looked up once per build, so a reference that loops back, or a second
// reference to a name, expands to nothing. False (logged into owner) on failure.
bool build_string_template(cBase* owner, rSkinObject* skin, cStringChunks* chunks, int32_t tag,
                           std::string_view text);
// Appends the expansion, the texts and spans taken from the skin.
void expand_string_template(std::string& output, const cStringChunks* chunks, rSkinObject* skin);
bool string_template_text(cBase* owner, rSkinObject* skin, const cStringChunks* chunks, std::string& text);
rChunkParam* find_chunk_param(const cChunkParams* params, std::string_view name);
