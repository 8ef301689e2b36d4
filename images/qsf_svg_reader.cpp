// The SVG reader: cImageSVG.Open feeds the document to expat in pieces
// that grow from 64 KiB, and the reading state that expat's callbacks drive turns elements
// into shapes, styles, gradients and stops of the drawing model.
//
// The installed library is built with DTD support; its header declares the
// entity-amplification limits only when told so.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

#include <agg_bezier_arc.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/qsf_2D.h"
#include "core/qsf_base_strings.h"
#include "core/qsf_base_text.h"
#include "images/qsf_svg.h"

namespace {

// Expat rescans an unfinished token from its start with every piece it gets.
// Each piece is as large as all before it together (64 KiB at first, 16 MiB
// at most), so one long attribute or path is read a few times at most rather
// than once a piece; progress is still reported per piece.
constexpr int32_t kPieceSize = 64 * 1024;
constexpr int32_t kMaxPieceSize = 16 << 20;

// Entity expansion may not blow a document up beyond this factor once it has
// produced this many bytes; the skins' drawings declare no entities at all.
constexpr float kMaxEntityAmplification = 100.0f;
constexpr unsigned long long kEntityAmplificationThreshold = 1024 * 1024;

// The key form of names and keyword values: trailing blanks dropped, upper case.
std::string key_of(std::string_view text) {
  // Element names, attribute names and keyword values are compared in this form, so the literals
  // they are compared with must be upper case.
  return str_trim_upper(text);
}

uint8_t opacity_alpha(double value) {
  const double clamped = std::clamp(value, 0.0, 1.0);
  return static_cast<uint8_t>(std::floor(clamped * 255.0 + 0.5));
}

// Logs the cause of a failed step and raises the failure of the step around it.
template <class F>
void nested(cBase* log, std::string_view tag, F&& step) {
  // The inner cause goes to the log before the outer failure is raised, so the log runs from the
  // innermost step outwards. The code changes on the way: a colour refused with 301 reaches the
  // caller as 299, and the 301 is found in the log.
  try {
    step();
  } catch (const std::exception& e) {
    log_exception(e, log);
    raise_svg_error(errSVG, tag);
  }
}

// Expat hands back the pointer that Bind registered; these three functions turn its C callbacks
// into calls on the reading state.
void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  static_cast<cSVGParser*>(data)->StartElement(name, attributes);
}
void XMLCALL on_end(void* data, const XML_Char* name) {
  static_cast<cSVGParser*>(data)->EndElement(name);
}
void XMLCALL on_text(void* data, const XML_Char* text, int length) {
  static_cast<cSVGParser*>(data)->CharacterData(text, length);
}

}  // namespace

// ---------------------------------------------------------------------------
// Numbers list
// ---------------------------------------------------------------------------

cDouble::cDouble() : cArray(sizeof(double), 6, 0) {}

void cDouble::Add(double value) {
  void* entry = Append(1);
  if (entry == nullptr) raise_error(errNEnoughMem, "{mArgs.Append}");
  *static_cast<double*>(entry) = value;
}

// ---------------------------------------------------------------------------
// Element handlers
// ---------------------------------------------------------------------------

cSVGParser::cSVGParser(cImageSVG* svg, XML_ParserStruct* parser) : mSVG(svg), mParser(parser) {}
cSVGParser::~cSVGParser() = default;

// Must run before the first XML_Parse. The parser keeps a bare pointer to this object, so the
// object has to stay at its address while pieces are being parsed.
void cSVGParser::Bind() {
  XML_SetUserData(mParser, this);
  XML_SetElementHandler(mParser, on_start, on_end);
  XML_SetCharacterDataHandler(mParser, on_text);
}

void cSVGParser::Fail(const std::exception& error) {
  log_exception(error, mSVG);
  // Expat counts lines from 1, which leaves 0 free to mean that nothing failed. Later failures are
  // still logged but do not move the recorded line.
  if (mErrorLine == 0) mErrorLine = XML_GetCurrentLineNumber(mParser);
}

// Nothing may escape into the XML parser: a failed element is logged and
// reading goes on to the end of the piece, after which Open fails.
void cSVGParser::StartElement(const char* name, const char** attributes) {
  try {
    StartElementKey(key_of(name), attributes);
  } catch (const std::exception& e) {
    Fail(e);
  }
}

void cSVGParser::EndElement(const char* name) {
  try {
    EndElementKey(key_of(name));
  } catch (const std::exception& e) {
    Fail(e);
  }
}

void cSVGParser::CharacterData(const char* text, int length) {
  // Expat may deliver one run of text in several calls and does not end it with a zero, so the
  // pieces are appended and the length is used as given.
  if (!mInTitle || length <= 0) return;
  try {
    mSVG->AppendTitle(std::string_view(text, static_cast<size_t>(length)));
  } catch (const std::exception& e) {
    Fail(e);
  }
}

void cSVGParser::StartElementKey(const std::string& key, const char** attributes) {
  if (key == "TITLE") {
    mInTitle = true;
    return;
  }
  // Both gradient kinds share the checks below; the kind itself is decided when the element is
  // entered.
  const bool gradient = key == "LINEARGRADIENT" || key == "RADIALGRADIENT";
  // Groups and shapes inside defs are never drawn.
  if (mInDefs && !gradient && key != "MASK" && key != "STOP") return;
  if (key == "G") {
    // The copy is pushed before the attributes are applied. If one of them fails, the copy stays
    // on the stack, and the group's end tag removes it as usual.
    PushStyle();
    for (const char** a = attributes; *a != nullptr; a += 2) ParseAttr(a[0], a[1]);
  } else if (key == "PATH") {
    if (mInPath) raise_svg_error(errSVG, "{this.mInPath=TRUE}");
    // Set before the shape is read, so the flag has the same value whether or not the shape fails;
    // the end tag clears it.
    mInPath = true;
    Shape(key, attributes);
  } else if (key == "RECT" || key == "ELLIPSE" || key == "CIRCLE" || key == "LINE" || key == "POLYLINE" ||
             key == "POLYGON") {
    Shape(key, attributes);
  } else if (key == "DEFS") {
    mInDefs = true;
  } else if (key == "MASK") {
    if (mInMask) raise_svg_error(errSVG, "{this.mInMask=TRUE}");
    mInMask = true;
  } else if (gradient && !mInMask) {
    // Gradients do not nest. A later gradient that names this one therefore starts after this one
    // has ended, when its stop list is complete and can be shared.
    if (mInGrad != GR_NONE) raise_svg_error(errSVG, "{this.mInGrad<>GR_NONE}");
    // Must precede ReadGradient, which copies this value into the new gradient's kind.
    mInGrad = key == "LINEARGRADIENT" ? GR_LINEAR : GR_RADIAL;
    ReadGradient(attributes);
  } else if (key == "STOP" && mInGrad != GR_NONE && !mInMask) {
    ReadStop(attributes);
  }
}

void cSVGParser::EndElementKey(const std::string& key) {
  if (key == "TITLE") {
    mInTitle = false;
  } else if (key == "G") {
    // Inside defs the group's start returned before PushStyle, so popping here would take away the
    // style of an enclosing group.
    if (!mInDefs) PopStyle();
  } else if (key == "PATH") {
    mInPath = false;
  } else if (key == "DEFS") {
    mInDefs = false;
  } else if (key == "MASK") {
    mInMask = false;
  } else if ((key == "LINEARGRADIENT" || key == "RADIALGRADIENT") && !mInMask) {
    const bool linear = key == "LINEARGRADIENT";
    if (mInGrad != (linear ? GR_LINEAR : GR_RADIAL))
      raise_svg_error(errSVG, linear ? "{this.mInGrad<>GR_LINEAR}" : "{this.mInGrad<>GR_RADIAL}");
    // With the kind back at GR_NONE, a stop element outside a gradient is ignored instead of being
    // added to the last one.
    mInGrad = GR_NONE;
    mGradient = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Style stack
// ---------------------------------------------------------------------------

rSVGAttribute& cSVGParser::AttrCurrent() {
  // The reference leads to the record on the stack itself, so writing through it changes the style
  // that nested groups and shapes will copy.
  rSVGAttribute* top = mAttrStack.LastAttribute();
  if (top == nullptr) raise_svg_error(errSVG, "{mAttrStack.Last=NIL}");
  return *top;
}

void cSVGParser::PushStyle() {
  rSVGAttribute* top = mAttrStack.LastAttribute();
  // Inheritance works by copying: the new top starts with everything its parent holds, gradient
  // references and accumulated matrix included. The outermost group or shape starts from the
  // defaults.
  const rSVGAttribute style = top != nullptr ? *top : rSVGAttribute::Defaults();
  if (mAttrStack.AppendAttribute(style) == nullptr) raise_error(errNEnoughMem, "{mAttrStack.Append}");
}

void cSVGParser::PopStyle() {
  if (mAttrStack.Count() == 0) {
    // A group end without its start changes nothing; it is noted, not fatal.
    log_exception(exError(errSVG, svg_error_text, "{mAttrStack.Count=0}", rCodePlace::Here()), mSVG);
    return;
  }
  mAttrStack.DeleteLast();
}

// Finishes a shape. Its image record was appended before its attributes were read and still holds
// the parent's style, so the completed style on the stack is copied over it and the stack entry
// removed. The record must still be the image's last one.
void cSVGParser::PathClose() {
  rSVGAttribute* top = mAttrStack.LastAttribute();
  if (top == nullptr) raise_svg_error(errSVG, "{cSVGParser.PathClose,AttrCurrent=NIL}");
  rSVGAttribute* record = mSVG->top_attributes();
  if (record == nullptr) raise_svg_error(errSVG, "{mSVG.top_attributes=NIL}");
  // The stack's records do not carry the shape's path id, so the id is saved here and put back
  // after the copy.
  const uint32_t path_id = record->pathId;
  *record = *top;
  record->pathId = path_id;
  mAttrStack.DeleteLast();
}

// ---------------------------------------------------------------------------
// Presentation attributes and the style attribute
// ---------------------------------------------------------------------------

void cSVGParser::ParsePaint(std::string_view value, bool fill) {
  rSVGAttribute& style = AttrCurrent();
  bool& on = fill ? style.fillOn : style.strokeOn;
  // Switching the paint off leaves the colour and gradient in the record, so a nested element that
  // switches it on again finds the inherited values.
  if (key_of(value) == "NONE") {
    on = false;
    return;
  }
  std::string id;
  if (ParseReference(value, id)) {
    // The list does not exist before the first gradient is read. A reference is looked up at once,
    // so the gradient has to stand earlier in the document than the shape or group that uses it;
    // otherwise the value is refused.
    cSVGGradients* gradients = mSVG->Gradients();
    rSVGGradient* gradient = gradients != nullptr ? gradients->FindById(id) : nullptr;
    if (gradient == nullptr) raise_svg_error(errSVGColor, "{not gradient_find_by_ref(", svg_quoted(id), ")}");
    (fill ? style.fillGradient : style.strokeGradient) = gradient;
  } else {
    // A colour leaves an inherited gradient in place: the gradient still wins.
    (fill ? style.fillColor : style.strokeColor) = ParseColor(value);
  }
  // Reached once the value has been accepted, so a refused colour or reference leaves the switch
  // as it was.
  on = true;
}

// Applies one pair to the style on top of the stack. A style attribute is split by ParseStyle,
// which calls back here for each pair, so both ways of writing a property end in the same
// branches. Names without a branch are ignored.
void cSVGParser::ParseAttr(std::string_view name, std::string_view value) {
  const std::string key = key_of(name);
  if (key == "STYLE") {
    ParseStyle(value, [this](std::string_view n, std::string_view v) { ParseAttr(n, v); });
    return;
  }
  rSVGAttribute& style = AttrCurrent();
  if (key == "FILL") {
    ParsePaint(value, true);
  } else if (key == "FILL-OPACITY") {
    style.fillColor.a = opacity_alpha(ParseNumber(value));
  } else if (key == "STROKE") {
    ParsePaint(value, false);
  } else if (key == "STROKE-WIDTH") {
    style.strokeWidth = ParseNumber(value);
    style.strokeOn = true;
  } else if (key == "STROKE-LINECAP") {
    // An unknown keyword matches none of the tests and leaves the inherited cap in place; joins
    // work the same way.
    const std::string v = key_of(value);
    if (v == "BUTT") style.lineCap = agg::butt_cap;
    if (v == "SQUARE") style.lineCap = agg::square_cap;
    if (v == "ROUND") style.lineCap = agg::round_cap;
  } else if (key == "STROKE-LINEJOIN") {
    const std::string v = key_of(value);
    if (v == "MITER") style.lineJoin = agg::miter_join;
    if (v == "ROUND") style.lineJoin = agg::round_join;
    if (v == "BEVEL") style.lineJoin = agg::bevel_join;
  } else if (key == "STROKE-MITERLIMIT") {
    style.miterLimit = ParseNumber(value);
  } else if (key == "STROKE-OPACITY") {
    style.strokeColor.a = opacity_alpha(ParseNumber(value));
  } else if (key == "TRANSFORM") {
    // The matrix already holds the enclosing groups' transforms, and the new one goes in front of
    // them. With translate(10,0) on the group and scale(2) on the shape, x = 3 becomes 6 and then
    // 16.
    ParseTransform(value, style.matrix);
  }
}

// Pairs "name:value" separated by ";"; only the space counts as a blank.
void cSVGParser::ParseStyle(std::string_view text, const tPairApply& apply) {
  // A "style" pair inside a style splits its value again; documents could nest
  // that as deep as they are long.
  if (mStyleDepth >= kMaxStyleDepth) raise_svg_error(errSVG, "{cSVGParser.ParseStyle}");
  ++mStyleDepth;
  // Lowers the depth on every way out, including a raise from a pair. Without it one refused style
  // would use up a level for the rest of the document. Eight levels are accepted and the ninth is
  // refused.
  struct rLeave {
    int& depth;
    ~rLeave() { --depth; }
  } leave{mStyleDepth};
  // One pass over the characters. In "fill : red ; stroke:none" the name ends at the blank, the
  // colon opens the value, and the semicolon applies the pair "fill" and "red" after its trailing
  // blank is cut; the second pair is applied at the end of the text.
  enum { kBeforeName, kName, kAfterName, kBeforeValue, kValue } state = kBeforeName;
  std::string name;
  std::string value;
  auto apply_pair = [&] {
    while (!value.empty() && value.back() == ' ') value.pop_back();
    nested(mSVG, "{cSVGParser.paircall}", [&] { apply(name, value); });
    // Cleared after the call and not before: apply receives views into these two strings, and a
    // nested style reads its text straight out of value.
    name.clear();
    value.clear();
    state = kBeforeName;
  };
  for (char c : text) {
    switch (state) {
      case kBeforeName:
        if (c == ':') {
          state = kBeforeValue;
        } else if (c != ' ') {
          name.push_back(c);
          state = kName;
        }
        break;
      case kName:
        if (c == ':') {
          state = kBeforeValue;
        } else if (c == ' ') {
          state = kAfterName;
        } else {
          name.push_back(c);
        }
        break;
      case kAfterName:
        // Anything between the name and its colon is skipped, so "fill x:red" sets "fill".
        if (c == ':') state = kBeforeValue;
        break;
      case kBeforeValue:
        if (c == ';') {
          apply_pair();
        } else if (c != ' ') {
          value.push_back(c);
          state = kValue;
        }
        break;
      case kValue:
        if (c == ';') {
          apply_pair();
        } else {
          // Colons and inner blanks belong to the value; the semicolon alone ends it.
          value.push_back(c);
        }
        break;
    }
  }
  // The last pair needs no semicolon. Blanks after a final semicolon are accepted too, but text
  // that stops within a name, or after a colon with no value, as in "fill:", is refused.
  if (state == kValue) {
    apply_pair();
  } else if (state != kBeforeName) {
    raise_svg_error(errSVG, "{cSVGParser.ParseStyle}");
  }
}

// ---------------------------------------------------------------------------
// Shapes
// ---------------------------------------------------------------------------

void cSVGParser::Shape(const std::string& key, const char** attributes) {
  // Pushes a copy of the parent's style for the shape's own attributes to change. From here each
  // way out has to remove it again: PathClose on success, the handler below on failure.
  PushStyle();
  agg::path_storage& storage = *mSVG->GetPathStorage();
  // The id is the index of the shape's first vertex. AGG first ends the previous path with a stop
  // if it has none: after a line at id 0 with vertices 0 and 1, the stop takes index 2 and this
  // returns 3.
  const uint32_t path_id = storage.start_new_path();
  try {
    // The record is appended now so that it is the last one when PathClose fills it in.
    if (mSVG->new_attributes(AttrCurrent(), path_id) == nullptr)
      raise_svg_error(errSVG, "{mSVG.new_attributes=NIL}");
    ParseShapeAttributes(key, attributes);
  } catch (...) {
    // The style pushed for the shape goes, so the next shape starts from its parent's.
    mAttrStack.DeleteLast();
    throw;
  }
  // A shape without geometry gets a path of its own that holds only a stop, so
  // the next shape's path does not start at the same id.
  if (storage.total_vertices() == path_id) storage.vertices().add_vertex(0.0, 0.0, agg::path_cmd_stop);
  PathClose();
}

void cSVGParser::ParseShapeAttributes(const std::string& key, const char** attributes) {
  if (key == "PATH") {
    for (const char** a = attributes; *a != nullptr; a += 2) {
      // The path data goes straight to the storage, while the other attributes change the style on
      // the stack. Their order in the element does not matter between the two.
      if (key_of(a[0]) == "D") {
        ParsePathData(a[1], *mSVG->GetPathStorage(), mArgs);
      } else {
        ParseAttr(a[0], a[1]);
      }
    }
  } else if (key == "RECT") {
    ParseRect(attributes);
  } else if (key == "ELLIPSE") {
    ParseEllipse(attributes);
  } else if (key == "CIRCLE") {
    ParseCircle(attributes);
  } else if (key == "LINE") {
    ParseLine(attributes);
  } else {
    // StartElementKey lets no other elements through to here than polylines and polygons, which
    // differ in whether the outline is closed.
    ParsePoly(attributes, key == "POLYGON");
  }
}

namespace {

// Reads the attribute into its field when the key names one of the shape's
// numbers.
bool take_number(const std::string& key, const char* value,
                 std::initializer_list<std::pair<const char*, double*>> numbers) {
  // Fields not named by an attribute keep the 0 their shape gave them, so missing coordinates and
  // sizes count as 0.
  for (const auto& [name, field] : numbers) {
    if (key == name) {
      *field = cSVGParser::ParseNumber(value);
      return true;
    }
  }
  return false;
}

}  // namespace

// Offers each attribute to the shape first and treats what it declines as style. Pairs inside a
// style attribute go to ParseAttr and not to take, so a width or radius written there does not
// change the geometry.
void cSVGParser::ApplyShapeAttributes(const char** attributes, const tShapeAttr& take) {
  for (const char** a = attributes; *a != nullptr; a += 2) {
    const std::string key = key_of(a[0]);
    if (take(key, a[1])) continue;
    if (key == "STYLE") {
      nested(mSVG, "{not ParseStyle}",
             [&] { ParseStyle(a[1], [this](std::string_view n, std::string_view v) { ParseAttr(n, v); }); });
    } else {
      nested(mSVG, "{not ParseAttr}", [&] { ParseAttr(a[0], a[1]); });
    }
  }
}

void cSVGParser::ParseRect(const char** attributes) {
  double x = 0, y = 0, w = 0, h = 0, rx = 0, ry = 0;
  ApplyShapeAttributes(attributes, [&](const std::string& key, const char* value) {
    return take_number(key, value,
                       {{"X", &x}, {"Y", &y}, {"WIDTH", &w}, {"HEIGHT", &h}, {"RX", &rx}, {"RY", &ry}});
  });
  if (w < 0) raise_svg_error(errSVG, "{cSVGParser.ParseRect,Rect.width<0}");
  if (h < 0) raise_svg_error(errSVG, "{cSVGParser.ParseRect,Rect.height<0}");
  if (rx < 0) raise_svg_error(errSVG, "{cSVGParser.ParseRect,Rect.rx<0}");
  if (ry < 0) raise_svg_error(errSVG, "{cSVGParser.ParseRect,Rect.ry<0}");
  // A rectangle without area is no error: it adds no vertices, and Shape gives its record a path
  // holding just a stop.
  if (w <= 0 || h <= 0) return;
  // Rounded corners need both radii; they are not limited to half the sides.
  if (float_equal(rx, 0.0)) ry = 0;
  // Together the two tests clear both radii when either is 0: with rx = 5 and ry = 0 the first
  // changes nothing and this one clears rx. The corner tests below can then look at either radius.
  if (float_equal(ry, 0.0)) rx = 0;
  agg::path_storage& path = *mSVG->GetPathStorage();
  // Runs clockwise on a y-down drawing. For x = 10, y = 20, width 100, height 50 and radii 5 it
  // starts at (15, 20), goes to (105, 20), turns to (110, 25), and passes (110, 65), (105, 70),
  // (15, 70), (10, 65) and (10, 25) before the last arc returns to the start. With zero radii the
  // arcs are left out and the four corners remain.
  path.move_to(x + rx, y);
  path.hline_to(x + w - rx);
  if (rx > 0) path.arc_to(rx, ry, 0.0, false, true, x + w, y + ry);
  path.vline_to(y + h - ry);
  if (ry > 0) path.arc_to(rx, ry, 0.0, false, true, x + w - rx, y + h);
  path.hline_to(x + rx);
  if (rx > 0) path.arc_to(rx, ry, 0.0, false, true, x, y + h - ry);
  path.vline_to(y + ry);
  if (ry > 0) path.arc_to(rx, ry, 0.0, false, true, x + rx, y);
  path.close_polygon();
}

void cSVGParser::AddEllipse(double cx, double cy, double rx, double ry) {
  // Angles are in radians, and a full turn starts at (cx + rx, cy). The arc yields Bezier control
  // points, so the storage holds curves and not line segments; whoever draws the path has to
  // flatten them.
  agg::bezier_arc arc(cx, cy, rx, ry, 0.0, 2.0 * agg::pi);
  agg::path_storage& path = *mSVG->GetPathStorage();
  // concat_path copies the vertices with their commands, including the move_to that begins the
  // outline.
  path.concat_path(arc);
  path.close_polygon();
}

void cSVGParser::ParseEllipse(const char** attributes) {
  double cx = 0, cy = 0, rx = 0, ry = 0;
  ApplyShapeAttributes(attributes, [&](const std::string& key, const char* value) {
    return take_number(key, value, {{"CX", &cx}, {"CY", &cy}, {"RX", &rx}, {"RY", &ry}});
  });
  if (rx < 0) raise_svg_error(errSVG, "{cSVGParser.ParseEllipse,Ellipse.rx<0}");
  if (ry < 0) raise_svg_error(errSVG, "{cSVGParser.ParseEllipse,Ellipse.ry<0}");
  // A zero radius draws nothing and raises nothing; a negative one was refused above. Circles
  // follow the same rule.
  if (rx > 0 && ry > 0) AddEllipse(cx, cy, rx, ry);
}

void cSVGParser::ParseCircle(const char** attributes) {
  double cx = 0, cy = 0, r = 0;
  ApplyShapeAttributes(attributes, [&](const std::string& key, const char* value) {
    return take_number(key, value, {{"CX", &cx}, {"CY", &cy}, {"R", &r}});
  });
  if (r < 0) raise_svg_error(errSVG, "{cSVGParser.ParseCircle,Circle.r<0}");
  if (r > 0) AddEllipse(cx, cy, r, r);
}

void cSVGParser::ParseLine(const char** attributes) {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  ApplyShapeAttributes(attributes, [&](const std::string& key, const char* value) {
    return take_number(key, value, {{"X1", &x1}, {"Y1", &y1}, {"X2", &x2}, {"Y2", &y2}});
  });
  agg::path_storage& path = *mSVG->GetPathStorage();
  // The path is left open, as a line has no outline to close.
  path.move_to(x1, y1);
  path.line_to(x2, y2);
}

void cSVGParser::ParsePoly(const char** attributes, bool closed) {
  bool given = false;
  ApplyShapeAttributes(attributes, [&](const std::string& key, const char* value) {
    if (key != "POINTS") return false;
    // The list is shared by all shapes of the read and ParsePoints appends to it, so numbers from
    // an earlier shape must go first.
    mArgs.Clear();
    nested(mSVG, "{not ParsePoints}", [&] { ParsePoints(value, mArgs); });
    given = true;
    return true;
  });
  // Without a points attribute the list was not cleared and may hold an earlier shape's numbers,
  // so it must not be read.
  if (!given) return;
  const uint32_t count = mArgs.Count();
  if (count % 2 != 0) raise_svg_error(errSVG, "{cSVGParser.ParsePoly,mArgs.Count mod 2 <> 0}");
  agg::path_storage& path = *mSVG->GetPathStorage();
  // Positions in the list start at 1. "0,0 10,5" holds four numbers: i = 1 moves to (0, 0) and i =
  // 3 draws to (10, 5).
  for (uint32_t i = 1; i < count; i += 2) {
    if (i == 1) {
      path.move_to(mArgs.Value(i), mArgs.Value(i + 1));
    } else {
      path.line_to(mArgs.Value(i), mArgs.Value(i + 1));
    }
  }
  // For an empty point list this adds nothing, because AGG closes a figure only when the last
  // command is a vertex; Shape then adds the stop.
  if (closed) path.close_polygon();
}

// ---------------------------------------------------------------------------
// Gradients and stops
// ---------------------------------------------------------------------------

namespace {

// apply_defaults pairs this order with its own list of values by index, so the two must change
// together.
const uint16_t kLinearBits[] = {cnSVGGradX1, cnSVGGradY1, cnSVGGradX2, cnSVGGradY2};
const uint16_t kRadialBits[] = {cnSVGGradCX, cnSVGGradCY, cnSVGGradR, cnSVGGradFX, cnSVGGradFY};

// The coordinate bit an attribute key names for a gradient kind, or 0.
uint16_t coordinate_bit(uint8_t kind, const std::string& key) {
  static const std::pair<const char*, uint16_t> linear[] = {
      {"X1", cnSVGGradX1}, {"Y1", cnSVGGradY1}, {"X2", cnSVGGradX2}, {"Y2", cnSVGGradY2}};
  static const std::pair<const char*, uint16_t> radial[] = {
      {"CX", cnSVGGradCX}, {"CY", cnSVGGradCY}, {"R", cnSVGGradR}, {"FX", cnSVGGradFX}, {"FY", cnSVGGradFY}};
  // A name belonging to the other kind gives 0, so "cx" on a linear gradient is ignored.
  if (kind == GR_LINEAR) {
    for (const auto& [name, bit] : linear)
      if (key == name) return bit;
  } else {
    for (const auto& [name, bit] : radial)
      if (key == name) return bit;
  }
  return 0;
}

// What a gradient takes from the chain its href begins at. Every gradient of
// the chain is read (and given its defaults) already, so each field comes from
// one place: units, spread and stops from the parent, which took them from its
// own chain; the transform from the nearest gradient whose transform is not
// the identity; the coordinates from the nearest gradient of the same kind.
void inherit_from(rSVGGradient& gradient, const rSVGGradient& parent) {
  // Each field is taken only while it is still unset, with 0 meaning unset for units and spread.
  // Attributes written before the href therefore keep their values.
  if (gradient.units == 0) gradient.units = parent.units;
  if (gradient.spread == 0) gradient.spread = parent.spread;
  if (!gradient.matrixGiven && parent.chainMatrix != nullptr) {
    gradient.matrix = parent.chainMatrix->matrix;
    gradient.matrixGiven = true;
  }
  if (gradient.stops == nullptr) {
    gradient.stops = parent.stops;
    gradient.stopsOwned = false;
  }
  // Coordinates skip over gradients of the other kind. If a radial gradient names a linear one
  // that names a radial one, units and spread come from the linear and the centre and radii from
  // the far radial.
  const rSVGGradient* same = gradient.kind == GR_LINEAR ? parent.chainLinear : parent.chainRadial;
  if (same == nullptr || same->kind != gradient.kind) return;
  for (uint16_t bit = cnSVGGradX1; bit <= cnSVGGradFY; bit <<= 1) {
    // Filled-in defaults count as given in the source, so a gradient that names one without
    // coordinates inherits its defaults with their percent bits.
    if ((same->given & bit) == 0 || (gradient.given & bit) != 0) continue;
    *gradient.Coordinate(bit) = *same->Coordinate(bit);
    gradient.given |= bit;
    // The percent bit travels with the number: an inherited 50 means something different with and
    // without it.
    gradient.percent = static_cast<uint16_t>((gradient.percent & ~bit) | (same->percent & bit));
  }
}

// Once the gradient is read: what its chain gives the gradients that name it.
void summarize_chain(rSVGGradient& gradient) {
  // Looks at the parent's summary alone, which already covers the rest of the chain. For a linear
  // gradient naming a plain radial one, chainLinear is the gradient itself and chainRadial is the
  // parent. An inherited transform was copied into this gradient, so chainMatrix then points here
  // with the same matrix.
  const rSVGGradient* parent = gradient.parent;
  gradient.chainMatrix = !gradient.matrix.is_identity(1e-14) ? &gradient
                         : parent != nullptr                 ? parent->chainMatrix
                                                             : nullptr;
  gradient.chainLinear = gradient.kind == GR_LINEAR ? &gradient
                         : parent != nullptr        ? parent->chainLinear
                                                    : nullptr;
  gradient.chainRadial = gradient.kind == GR_RADIAL ? &gradient
                         : parent != nullptr        ? parent->chainRadial
                                                    : nullptr;
}

// Must run after the last attribute. Inheritance fills unset fields only, so defaults set earlier
// would keep the values of a later href out.
void apply_defaults(rSVGGradient& gradient) {
  if (gradient.units == 0) gradient.units = cnSVGObjectBoundingBox;
  if (gradient.spread == 0) gradient.spread = cnSVGSpreadPad;
  if (!gradient.matrixGiven) gradient.matrix = agg::trans_affine();
  auto fill = [&](uint16_t bit, double value) {
    if (gradient.given & bit) return;
    *gradient.Coordinate(bit) = value;
    gradient.given |= bit;
    gradient.percent |= bit;
  };
  if (gradient.kind == GR_LINEAR) {
    // In percent, in the order x1, y1, x2, y2: a line from the left edge to the right edge at the
    // top.
    const double values[] = {0, 0, 100, 0};
    for (size_t i = 0; i < 4; ++i) fill(kLinearBits[i], values[i]);
  } else {
    for (uint16_t bit : kRadialBits) fill(bit, 50);
  }
}

void compute_direction(rSVGGradient& gradient) {
  // Works on the numbers as stored, percentages included: the defaults give dx = 100 and dy = 0,
  // so a length of 100.
  const double dx = gradient.x2 - gradient.x1;
  const double dy = gradient.y2 - gradient.y1;
  gradient.length = std::fabs(std::sqrt(dx * dx + dy * dy));
  gradient.angle = float_equal(dx, 0.0) ? 90.0 : angle_normalize(std::atan2(dy, dx) * 180.0 / agg::pi);
}

}  // namespace

void cSVGParser::ResolveGradient(rSVGGradient& gradient) {
  // A reference that names no gradient read so far is not an error: the gradient goes on without a
  // parent, and its unset fields are filled by the defaults.
  rSVGGradient* parent = mSVG->EnsureGradients().FindById(gradient.href);
  // Only earlier gradients can be found, and never the gradient itself.
  gradient.parent = parent != &gradient ? parent : nullptr;
  if (gradient.parent != nullptr) inherit_from(gradient, *gradient.parent);
}

void cSVGParser::ApplyGradientAttr(rSVGGradient& gradient, std::string_view name, std::string_view value) {
  const std::string key = key_of(name);
  if (key == "STYLE") {
    ParseStyle(value, [&](std::string_view n, std::string_view v) { ApplyGradientAttr(gradient, n, v); });
  } else if (key == "ID") {
    gradient.id.assign(value);
  } else if (key == "GRADIENTUNITS") {
    const std::string v = key_of(value);
    if (v == "USERSPACEONUSE") gradient.units = cnSVGUserSpaceOnUse;
    if (v == "OBJECTBOUNDINGBOX") gradient.units = cnSVGObjectBoundingBox;
  } else if (key == "GRADIENTTRANSFORM") {
    // An href read earlier may have put an inherited transform here. ParseTransform multiplies
    // into its target, so without this reset the two would be combined instead of the own one
    // replacing the other.
    gradient.matrix = agg::trans_affine();
    gradient.matrixGiven = true;
    ParseTransform(value, gradient.matrix);
  } else if (key == "SPREADMETHOD") {
    const std::string v = key_of(value);
    if (v == "PAD") gradient.spread = cnSVGSpreadPad;
    if (v == "REFLECT") gradient.spread = cnSVGSpreadReflect;
    if (v == "REPEAT") gradient.spread = cnSVGSpreadRepeat;
  } else if (key == "XLINK:HREF") {
    if (value.empty()) return;
    // "#a" and "a" both name the gradient "a".
    gradient.href.assign(value.front() == '#' ? value.substr(1) : value);
    // Inheriting in the middle of the attribute list works in either order: fields read before are
    // kept by the tests in inherit_from, and fields read later simply overwrite what was
    // inherited.
    ResolveGradient(gradient);
  } else if (const uint16_t bit = coordinate_bit(gradient.kind, key); bit != 0) {
    bool percent = false;
    *gradient.Coordinate(bit) = ParsePercent(value, percent);
    gradient.given |= bit;
    // The bit is cleared as well as set, because an href may have brought in a percentage for this
    // coordinate. "50%" stores 50 with the bit; "0.5" stores 0.5 without it.
    gradient.percent = static_cast<uint16_t>(percent ? gradient.percent | bit : gradient.percent & ~bit);
  }
}

void cSVGParser::ReadGradient(const char** attributes) {
  rSVGGradient* gradient = mSVG->EnsureGradients().AppendGradient();
  if (gradient == nullptr) raise_error(errNEnoughMem, "{mGradients.Append}");
  // Needed before any attribute is applied: the kind decides which coordinate names are accepted
  // and which coordinates are inherited.
  gradient->kind = mInGrad;
  // Set before the attributes are read, so that the stops inside still find their gradient when
  // one of its attributes is refused.
  mGradient = gradient;
  // A gradient is findable by its id even when one of its attributes fails.
  auto finish = [&] {
    // The summary must be ready before the gradient becomes findable. Indexing waits until here
    // because the id is one of the attributes, and so that an href cannot find its own gradient.
    summarize_chain(*gradient);
    mSVG->EnsureGradients().Index(gradient);
  };
  try {
    for (const char** a = attributes; *a != nullptr; a += 2) ApplyGradientAttr(*gradient, a[0], a[1]);
  } catch (...) {
    finish();
    throw;
  }
  apply_defaults(*gradient);
  // Needs the end points complete, so it follows the defaults.
  if (gradient->kind == GR_LINEAR) compute_direction(*gradient);
  finish();
}

void cSVGParser::ApplyStopAttr(rSVGColorStop& stop, std::string_view name, std::string_view value) {
  const std::string key = key_of(name);
  if (key == "STYLE") {
    ParseStyle(value, [&](std::string_view n, std::string_view v) { ApplyStopAttr(stop, n, v); });
  } else if (key == "ID") {
    stop.id.assign(value);
  } else if (key == "OFFSET") {
    stop.offset = ParseOffset(value);
  } else if (key == "STOP-COLOR") {
    stop.color = ParseColor(value);
  } else if (key == "STOP-OPACITY") {
    stop.color.a = opacity_alpha(ParseNumber(value));
  }
}

void cSVGParser::ReadStop(const char** attributes) {
  // The gradient is missing here when its append failed at the start element.
  if (mGradient == nullptr) raise_error(errRunTime, "{mGradient=NIL}");
  if (!mGradient->stopsOwned) {
    // A list taken from a reference is never added to.
    mGradient->stops = new cSVGColorStops();
    // The first own stop replaces an inherited list as a whole: a gradient that took three stops
    // from its reference and has one of its own ends up with one. The old list still belongs to
    // the referenced gradient, and this flag makes the new one this gradient's to free.
    mGradient->stopsOwned = true;
  }
  rSVGColorStop* stop = mGradient->stops->AppendStop();
  if (stop == nullptr) raise_error(errNEnoughMem, "{stops.Append}");
  for (const char** a = attributes; *a != nullptr; a += 2) ApplyStopAttr(*stop, a[0], a[1]);
}

// ---------------------------------------------------------------------------
// Open
// ---------------------------------------------------------------------------

namespace {

// These two let the owners in Read free the parser and the buffer on every way out, raises
// included.
struct rParserFree {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
struct rBufferFree {
  void operator()(uint8_t* buffer) const { mem_free(buffer); }
};

}  // namespace

bool cImageSVG::Open(cFlow* flow, const tProgressCallback& progress) {
  return guard(this, false, [&] {
    if (mOpened) return true;
    Read(flow, progress);
    ComputeBounds();
    // Set last, so that a failure in reading or in the bounds leaves the image unopened. Once it
    // is set, another Open returns true without touching the flow.
    mOpened = true;
    return true;
  });
}

void cImageSVG::Read(cFlow* flow, const tProgressCallback& progress) {
  if (flow == nullptr) raise_svg_error(errSVG, "{flow=NIL}");
  if (!flow->IsOpened()) raise_svg_error(errSVG, "{not flow.IsOpened}");
  // No encoding is imposed: expat takes it from the document's byte order mark or XML declaration.
  std::unique_ptr<XML_ParserStruct, rParserFree> parser(XML_ParserCreate(nullptr));
  if (!parser) raise_svg_error(errSVG, "{XML_ParserCreate=NIL}");
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser.get(), kMaxEntityAmplification);
  XML_SetBillionLaughsAttackProtectionActivationThreshold(parser.get(), kEntityAmplificationThreshold);
  // Declared after the parser and so destroyed before it; the parser is not run in between.
  cSVGParser state(this, parser.get());
  std::unique_ptr<uint8_t, rBufferFree> buffer;
  int32_t capacity = 0;
  state.Bind();

  // Counted from the flow's current position, so a document may follow other data but has to reach
  // to the flow's end. A position beyond the end counts as empty.
  const int64_t total = std::max<int64_t>(flow->Size() - flow->Curr(), 0);
  int64_t remaining = total;
  // An empty stream is still handed to the parser once, as its final piece,
  // so that it is refused like any other document without an element.
  do {
    const double done =
        total > 0 ? 100.0 * static_cast<double>(total - remaining) / static_cast<double>(total) : 0.0;
    // Called before each piece with the share already read, so it starts at 0 and does not report
    // 100. An answer of false ends the read with an error.
    if (progress && !progress(this, done)) raise_error(errProgressBreak, "{cImageSVG.Open}");
    // The bytes read so far set the size. A document of 300 KiB is read as 64, 64, 128 and 44 KiB.
    // The upper limit also keeps the size within int32_t.
    const int64_t piece = std::clamp<int64_t>(total - remaining, kPieceSize, kMaxPieceSize);
    const int32_t load = static_cast<int32_t>(std::min<int64_t>(remaining, piece));
    // The old buffer is freed before the larger one is taken, so both are not held at once. Its
    // bytes are no longer needed, since expat keeps its own copy of an unfinished token. An empty
    // stream still gets one byte, so the pointer is valid.
    if (load > capacity || buffer == nullptr) {
      buffer.reset();
      uint8_t* raw = nullptr;
      if (!mem_alloc(raw, std::max(load, 1))) raise_error(errNEnoughMem, "{mem_alloc(buff ,aloc )}");
      buffer.reset(raw);
      capacity = load;
    }
    if (load > 0 && !flow->Read(buffer.get(), load))
      raise_svg_error(errSVG, "{flow.Read(buff ,load )<>load}");
    remaining -= load;
    // The last argument marks the final piece, and expat then also refuses a document that ends
    // with elements still open.
    if (XML_Parse(parser.get(), reinterpret_cast<const char*>(buffer.get()), load, remaining == 0) ==
        XML_STATUS_ERROR) {
      raise_svg_error(errSVG, "{XML_Parse=",
                      svg_quoted(XML_ErrorString(XML_GetErrorCode(parser.get()))) + " at line " +
                          std::to_string(XML_GetCurrentLineNumber(parser.get())),
                      "}");
    }
    // Handlers cannot raise through expat, so their failures are collected here after each piece.
    // A syntax error in the same piece is reported first; either way no further piece is read.
    if (state.ErrorLine() != 0)
      raise_svg_error(errSVGCorrupt, "{at line " + std::to_string(state.ErrorLine()) + "}");
  } while (remaining > 0);
}
