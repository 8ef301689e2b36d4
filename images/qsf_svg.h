// The SVG reader: an SVG document read from a flow is flattened into one
// drawing model held by a cImageSVG. Every shape is a path of its own in one
// AGG path storage, with one style record per shape in drawing order, the
// gradients the shapes refer to with their colour stops, the title text and the
// bounds of the whole drawing. Nothing else of the document survives reading.
//
// The syntax of values is deliberately narrow, because the skins' drawings were
// made for exactly this reader: only the first transform of a list is read and
// its numbers are separated by commas, colours are "#rrggbb" or a name of the
// svg family, an exponent in path data needs a decimal point before it ("1e3"
// is the two numbers 1 and 3), and a number with a unit or a leading "+" or "."
// reads as 0.
#pragma once

#include <agg_basics.h>
#include <agg_color_rgba.h>
#include <agg_math_stroke.h>
#include <agg_path_storage.h>
#include <agg_trans_affine.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/qsf_base_array.h"
#include "core/qsf_base_checks.h"
#include "core/qsf_base_error.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_base_object.h"

extern int32_t id_cImageSVG;

// Takes the unit's class id.
void qsf_svg_start();

// ===========================================================================
// Codes
// ===========================================================================

enum : int32_t {
  errSVG = 299,         // SVG parser failure.
  errSVGCorrupt = 300,  // SVG internal structure is corrupted.
  errSVGColor = 301,    // Unknown color definition.
  errSVGPath = 302,     // SVG Path parsing syntax error.
};

// The unit's error texts; other codes fall back to the common ones.
std::unique_ptr<cExceptionString> svg_error_text(int32_t code);
// Raises exError with one of the unit's codes.
[[noreturn]] void raise_svg_error(int32_t code, std::string_view tag, std::string_view detail = {},
                                  std::string_view place = {}, rCodePlace loc = rCodePlace::Here());
// The text between double quotes, as error texts show names and ids.
std::string svg_quoted(std::string_view text);

// ===========================================================================
// Drawing model
// ===========================================================================

// Gradient kinds; GR_NONE is also the reader's "not inside a gradient".
enum : uint8_t { GR_NONE = 0, GR_LINEAR = 1, GR_RADIAL = 2 };

// Bits of rSVGGradient.given and .percent, one per coordinate.
enum : uint16_t {
  cnSVGGradX1 = 0x1,
  cnSVGGradY1 = 0x2,
  cnSVGGradX2 = 0x4,
  cnSVGGradY2 = 0x8,
  cnSVGGradCX = 0x10,
  cnSVGGradCY = 0x20,
  cnSVGGradR = 0x40,
  cnSVGGradFX = 0x80,
  cnSVGGradFY = 0x100,
};

// Gradient units and spread methods.
enum : uint8_t { cnSVGUserSpaceOnUse = 1, cnSVGObjectBoundingBox = 2 };
enum : uint8_t { cnSVGSpreadPad = 1, cnSVGSpreadReflect = 2, cnSVGSpreadRepeat = 3 };

struct rSVGGradient;
class cSVGColorStops;

// The style of one shape. A colour and a gradient reference are kept side by
// side: when a gradient is set it is drawn instead of the colour.
struct rSVGAttribute {
  uint32_t pathId;  // the shape's path in the path storage
  agg::rgba8 fillColor;
  agg::rgba8 strokeColor;
  rSVGGradient* fillGradient;  // into the image's gradient list, or nullptr
  rSVGGradient* strokeGradient;
  bool fillOn;
  bool strokeOn;
  bool evenOdd;      // no attribute sets it: false in every record read
  int32_t lineJoin;  // agg::line_join_e: 0 miter, 2 round, 3 bevel
  int32_t lineCap;   // agg::line_cap_e: 0 butt, 1 square, 2 round
  double miterLimit;
  double strokeWidth;  // in the shape's own units
  // Maps the shape's coordinates to document coordinates; already holds every
  // enclosing group's transform.
  agg::trans_affine matrix;

  // Opaque black fill on, stroke off, width 1, miter limit 4, identity matrix.
  static rSVGAttribute Defaults();
};

// One colour stop, in document order (neither sorted nor merged).
struct rSVGColorStop {
  std::string id;
  double offset;  // 0..1
  agg::rgba8 color;
};

// A linear or radial gradient. Coordinates are stored as written: a
// percentage keeps its bare number (50 for 50%) with its bit in percent; the
// reader converts neither percentages nor units.
struct rSVGGradient {
  uint8_t kind = GR_NONE;
  std::string id;
  // Built by the renderer from the stops the first time it draws with the
  // gradient; the gradient list frees it.
  cBase* colorRamp = nullptr;
  uint8_t units = 0;         // cnSVGUserSpaceOnUse or cnSVGObjectBoundingBox
  uint8_t spread = 0;        // cnSVGSpreadPad, ...Reflect or ...Repeat
  agg::trans_affine matrix;  // the gradientTransform
  bool matrixGiven = false;
  // The stops in use: the gradient's own (stopsOwned) or its reference's.
  cSVGColorStops* stops = nullptr;
  bool stopsOwned = false;
  std::string href;                // the xlink:href target without its "#"
  rSVGGradient* parent = nullptr;  // the gradient href named, earlier in the list
  // What the href chain from this gradient on gives a later gradient, set once
  // the gradient's attributes are read, so that a chain is walked only once:
  // the nearest gradient with a transform other than the identity, and the
  // nearest of each kind.
  const rSVGGradient* chainMatrix = nullptr;
  const rSVGGradient* chainLinear = nullptr;
  const rSVGGradient* chainRadial = nullptr;
  uint16_t given = 0;    // coordinates that hold a value (given, inherited or defaulted)
  uint16_t percent = 0;  // coordinates written as percentages; defaults count as such
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double length = 0;  // linear: distance from (x1, y1) to (x2, y2)
  double angle = 0;   // linear: direction from (x1, y1) to (x2, y2) in degrees, 0..360
  double cx = 0, cy = 0, r = 0, fx = 0, fy = 0;

  // The field of a coordinate bit, nullptr for any other value.
  const double* Coordinate(uint16_t bit) const;
  double* Coordinate(uint16_t bit) {
    return const_cast<double*>(static_cast<const rSVGGradient*>(this)->Coordinate(bit));
  }
};

// A linked list of style records: the image's records in drawing order, and
// the reader's style stack.
class cSVGAttributes : public cArray {
 public:
  cSVGAttributes();
  rSVGAttribute* FirstAttribute() const { return AttributeOf(First()); }
  rSVGAttribute* LastAttribute() const { return AttributeOf(Last()); }
  rSVGAttribute* NextAttribute(const rSVGAttribute* attribute) const;
  // Appends a copy; nullptr when the append fails.
  rSVGAttribute* AppendAttribute(const rSVGAttribute& attribute);

 private:
  rSVGAttribute* AttributeOf(void* entry) const { return static_cast<rSVGAttribute*>(Payload(entry)); }
};

// A linked list of colour stops; the finaliser releases each stop's id.
class cSVGColorStops : public cArray {
 public:
  cSVGColorStops();
  ~cSVGColorStops() override;
  rSVGColorStop* FirstStop() const { return StopOf(First()); }
  rSVGColorStop* NextStop(const rSVGColorStop* stop) const;
  // A new stop with an empty id, offset 0 and opaque black; nullptr when the
  // append fails.
  rSVGColorStop* AppendStop();

  // Stops hold texts: the list is never copied or stored in a flow.
  void FinalizeEntries(void* first, uint32_t count) override;
  bool CopyEntries(const void* source, void* destination, uint32_t count) override { return false; }
  bool ReadEntries(void* first, uint32_t count, cFlow* flow) override { return false; }
  bool WriteEntries(const void* first, uint32_t count, cFlow* flow) override { return false; }

 private:
  rSVGColorStop* StopOf(void* entry) const { return static_cast<rSVGColorStop*>(Payload(entry)); }
};

// A linked list of gradients; the finaliser releases each gradient's texts,
// its own stop list and its colour ramp.
class cSVGGradients : public cArray {
 public:
  cSVGGradients();
  ~cSVGGradients() override;
  rSVGGradient* FirstGradient() const { return GradientOf(First()); }
  rSVGGradient* NextGradient(const rSVGGradient* gradient) const;
  // A new gradient with every field empty and an identity matrix; nullptr when
  // the append fails.
  rSVGGradient* AppendGradient();
  // Makes a gradient whose attributes are read findable by its id; an id
  // already held keeps its earlier gradient.
  void Index(rSVGGradient* gradient);
  // The first indexed gradient whose id matches, without regard to case and
  // trailing blanks, or nullptr.
  rSVGGradient* FindById(std::string_view id) const;

  // Gradients own their stops and ramps: the list is never copied or stored.
  void FinalizeEntries(void* first, uint32_t count) override;
  bool CopyEntries(const void* source, void* destination, uint32_t count) override { return false; }
  bool ReadEntries(void* first, uint32_t count, cFlow* flow) override { return false; }
  bool WriteEntries(const void* first, uint32_t count, cFlow* flow) override { return false; }

 private:
  rSVGGradient* GradientOf(void* entry) const { return static_cast<rSVGGradient*>(Payload(entry)); }

  // Gradients by the key form of their id: long documents reference many.
  std::unordered_map<std::string, rSVGGradient*> mById;
};

// An SVG document.
class cSVG : public cException {
 public:
  // Reads the document from the flow's current position; false with the cause
  // in the exception log. Answers true at once when the document is open.
  virtual bool Open(cFlow* flow, const tProgressCallback& progress) = 0;
  virtual bool IsOpened() const { return mOpened; }
  // The storage itself; callers read it and must not change it.
  virtual agg::path_storage* GetPathStorage() = 0;
  // The style records in drawing order.
  virtual cSVGAttributes* GetAttributes() = 0;
  virtual void GetBounds(rRectDouble& bounds) const = 0;

 protected:
  bool mOpened = false;
};

// The document read into the drawing model. After a failed Open the image
// stays unopened and may hold part of the document; callers discard it.
class cImageSVG : public cSVG {
 public:
  cImageSVG();
  ~cImageSVG() override;
  bool Identify(int32_t id) const override { return id == id_cImageSVG || cSVG::Identify(id); }

  bool Open(cFlow* flow, const tProgressCallback& progress) override;
  agg::path_storage* GetPathStorage() override { return &mPathStorage; }
  cSVGAttributes* GetAttributes() override { return &mAttributes; }
  // Fields: lowest y, lowest x, highest x, highest y (all 0 while unopened).
  void GetBounds(rRectDouble& bounds) const override { bounds = mBounds; }

  // The character data of every title element, concatenated (UTF-8 as read).
  const std::string& Title() const { return mTitle; }
  // nullptr for a document without gradients.
  cSVGGradients* Gradients() const { return mGradients.get(); }

  // Used while reading: a copy of the record with the path id appended to the
  // records (nullptr when that fails), and the last record.
  rSVGAttribute* new_attributes(const rSVGAttribute& record, uint32_t path_id);
  rSVGAttribute* top_attributes() const { return mAttributes.LastAttribute(); }
  // The gradient list, created on first use.
  cSVGGradients& EnsureGradients();
  void AppendTitle(std::string_view text) { mTitle.append(text); }

 private:
  void Read(cFlow* flow, const tProgressCallback& progress);
  void ComputeBounds();
  void AddPathToBounds(const rSVGAttribute& attribute, bool& seen);

  std::string mTitle;
  cSVGAttributes mAttributes;
  std::unique_ptr<cSVGGradients> mGradients;
  agg::path_storage mPathStorage;
  rRectDouble mBounds{0, 0, 0, 0};
};

// ===========================================================================
// Reading state
// ===========================================================================

// A list of doubles: the numbers of path data and point lists.
class cDouble : public cArray {
 public:
  cDouble();
  // Raises 203 when the append fails.
  void Add(double value);
  double Value(uint32_t position) const { return *static_cast<const double*>(Get(position)); }
};

struct XML_ParserStruct;

// The state of one read, driven by the XML parser's callbacks. A failure in an
// element handler is logged in the image and its line recorded; the reader
// stays usable for the rest of the piece, and Open then fails.
class cSVGParser : public cBase {
 public:
  cSVGParser(cImageSVG* svg, XML_ParserStruct* parser);
  ~cSVGParser() override;

  // Registers this state and the three handlers with the parser.
  void Bind();
  // 0, or the line of the first failed element.
  uint64_t ErrorLine() const { return mErrorLine; }

  void StartElement(const char* name, const char** attributes);
  void EndElement(const char* name);
  void CharacterData(const char* text, int length);

  // The value readers. Each raises with the unit's codes on a value it refuses.
  // A plain number; invalid text reads as 0.
  static double ParseNumber(std::string_view text);
  // A number that may end in "%": percent tells which.
  static double ParsePercent(std::string_view text, bool& percent);
  // A stop offset brought into 0..1.
  static double ParseOffset(std::string_view text);
  // "#rrggbb", a name of the svg family, or "zzzzzzzzzzz" for transparent
  // black; raises 301 otherwise.
  static agg::rgba8 ParseColor(std::string_view text);
  // True when the text has the form url(#id); id receives the id.
  static bool ParseReference(std::string_view text, std::string& id);
  // The first transform of the list, put in front of target (it applies
  // first); raises 299.
  static void ParseTransform(std::string_view text, agg::trans_affine& target);
  // Path data: commands added to the storage; raises 302.
  static void ParsePathData(std::string_view text, agg::path_storage& storage, cDouble& args);
  // A point list: its numbers appended to args.
  static void ParsePoints(std::string_view text, cDouble& args);

 private:
  using tPairApply = std::function<void(std::string_view name, std::string_view value)>;
  // Takes a shape's own attribute (its key form and value); false for the rest.
  using tShapeAttr = std::function<bool(const std::string& key, const char* value)>;

  void Fail(const std::exception& error);
  void StartElementKey(const std::string& key, const char** attributes);
  void EndElementKey(const std::string& key);
  rSVGAttribute& AttrCurrent();
  void PushStyle();
  void PopStyle();
  void PathClose();
  void Shape(const std::string& key, const char** attributes);
  void ParseShapeAttributes(const std::string& key, const char** attributes);
  void ApplyShapeAttributes(const char** attributes, const tShapeAttr& take);
  void ParseAttr(std::string_view name, std::string_view value);
  void ParseStyle(std::string_view text, const tPairApply& apply);
  void ParsePaint(std::string_view value, bool fill);
  void ParseRect(const char** attributes);
  void ParseEllipse(const char** attributes);
  void ParseCircle(const char** attributes);
  void ParseLine(const char** attributes);
  void ParsePoly(const char** attributes, bool closed);
  void AddEllipse(double cx, double cy, double rx, double ry);
  void ReadGradient(const char** attributes);
  void ApplyGradientAttr(rSVGGradient& gradient, std::string_view name, std::string_view value);
  void ResolveGradient(rSVGGradient& gradient);
  void ReadStop(const char** attributes);
  void ApplyStopAttr(rSVGColorStop& stop, std::string_view name, std::string_view value);

  static constexpr int kMaxStyleDepth = 8;

  cImageSVG* mSVG;
  XML_ParserStruct* mParser;
  int mStyleDepth = 0;
  uint64_t mErrorLine = 0;
  cSVGAttributes mAttrStack;
  bool mInTitle = false;
  bool mInPath = false;
  bool mInDefs = false;
  uint8_t mInGrad = GR_NONE;
  rSVGGradient* mGradient = nullptr;
  bool mInMask = false;
  cDouble mArgs;
};
