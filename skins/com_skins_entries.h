// Drawing entries: the opcodes, the protocol every drawing object answers,
// the path, clock text and named value objects, and the entries and entry
// lists a skin's drawing program is made of.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/qsf_base_flow.h"
#include "skins/com_skins_keywords.h"
#include "skins/com_skins_templates.h"
#include "skins/com_skins_values.h"

class TURLImageTimer;
class cBitmap;
class cComplexText;
class cHitTest;
class cImageList;
class cPath;
class cRendererSurface;
class cXFile;
struct rRFToken;
class rSkinClock;
class rSkinObject;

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
