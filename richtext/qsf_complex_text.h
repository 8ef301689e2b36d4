// Rich text: Runeform markup read as running text with formatting. The text is
// parsed once (SetText), turned into boxes of bits for a surface and font
// (Format), broken into lines for a width (Layout) and drawn (Render).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "markup/qsf_parser_runeform.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_text.h"

// Holds formatted text as a list of entries, where a box carries content and a property list
// changes the shared formatting state between boxes. The text object passes itself to the
// properties and boxes, which read and change its state, surface, font and links through that
// reference. Boxes follow the same sequence as the text: Format, then Layout for a width, then
// Render at a position. A tag box nests further entry lists for its label and text cells, so these
// steps recurse. Links are owned by one list, while bits and boxes hold plain pointers into it.
class cComplexText;
struct rHyperLink;

// Property kind codes; they are also the order of the formatting keys.
enum : uint8_t {
  // The kinds run from 1 to 17 (lpHref), clear of 0 and of the font-size codes that start at 21.
  // Inserting a kind in the middle renumbers those after it and so changes the key order.
  lpAlignX = 1,
  lpAlignY,
  lpSpacing,
  lpFace,
  lpSize,
  lpBold,
  lpItalic,
  lpStrike,
  lpUnder,
  lpPiecewise,
  lpFlat,
  lpOutline,
  lpTextColor,
  lpBackground,
  lpPenColor,
  lpFillColor,
  lpHref
};
// Font-size kinds and units.
enum : uint8_t { fsAbsolute = 21, fsRelative = 22, fsPercent = 23, fsPixels = 24, fsPoints = 25 };

class cLayoutProperty {
 public:
  explicit cLayoutProperty(uint8_t kind) : kind(kind) {}
  // Virtual because entries own properties through a base pointer; without it, the string in a
  // derived property would not be released.
  virtual ~cLayoutProperty() = default;
  // Takes the whole text object because a property's effect lands in state kept there, such as st
  // or the current font.
  virtual bool Preview(cComplexText& text);
  virtual void Capture(cComplexText& text) {}
  // By default the captured flag is ignored and Preview's result is dropped. Kinds that must
  // behave differently after a capture override this, as the status and color properties do.
  virtual void Apply(cComplexText& text, bool captured) { Preview(text); }
  uint8_t kind;
};
class cPropertyString : public cLayoutProperty {
 public:
  cPropertyString(uint8_t kind, std::string value) : cLayoutProperty(kind), value(std::move(value)) {}
  bool Preview(cComplexText& text) override;
  std::string value;
};
class cPropertyValue : public cLayoutProperty {
 public:
  cPropertyValue(uint8_t kind, double value) : cLayoutProperty(kind), value(value) {}
  bool Preview(cComplexText& text) override;
  double value;
};
class cPropertyAlign : public cLayoutProperty {
 public:
  cPropertyAlign(uint8_t kind, uint8_t value) : cLayoutProperty(kind), value(value) {}
  bool Preview(cComplexText& text) override;
  uint8_t value;
};
class cPropertyStatus : public cLayoutProperty {
 public:
  cPropertyStatus(uint8_t kind, uint8_t value) : cLayoutProperty(kind), value(value) {}
  bool Preview(cComplexText& text) override;
  void Capture(cComplexText& text) override;
  void Apply(cComplexText& text, bool captured) override;
  uint8_t value;
};
class cPropertyColor : public cLayoutProperty {
 public:
  cPropertyColor(uint8_t kind, uint32_t value) : cLayoutProperty(kind), value(value) {}
  bool Preview(cComplexText& text) override;
  void Capture(cComplexText& text) override;
  void Apply(cComplexText& text, bool captured) override;
  uint32_t value;  // ARGB
};
class cPropertyUnitValue : public cLayoutProperty {
 public:
  // Two neighbouring uint8_t arguments and two neighbouring doubles can be swapped without a
  // compile error. ReadFontSize returns the same four values in another order: size, kind, unit,
  // number.
  cPropertyUnitValue(uint8_t size_kind, uint8_t unit, double size, double number)
      : cLayoutProperty(lpSize), size_kind(size_kind), unit(unit), size(size), number(number) {}
  bool Preview(cComplexText& text) override;
  // Has its own Capture but inherits Apply, so applying a size runs Preview whether or not a value
  // was captured.
  void Capture(cComplexText& text) override;
  uint8_t size_kind, unit;
  double size, number;
};

// Not copyable, since it owns its property. The partner is a borrowed pointer and dangles once the
// list that owns the other entry is destroyed, so linked lists must be released with that in mind.
struct rPropertyEntry {
  std::unique_ptr<cLayoutProperty> prop;
  rPropertyEntry* partner = nullptr;
  uint8_t mark = 0;
};
// Entries keep their addresses: partners point at each other across lists.
class cPropertyEntries : public std::vector<std::unique_ptr<rPropertyEntry>> {
 public:
  rPropertyEntry* Append(std::unique_ptr<cLayoutProperty> prop);
  rPropertyEntry* Prepend(std::unique_ptr<cLayoutProperty> prop);
  // Capture-then-apply for drawing.
  void Draw(cComplexText& text);
  bool PreviewAll(cComplexText& text);
};

// Bit kinds.
enum : uint8_t { tbText = 1, tbWide = 2, tbSpace = 4, tbNbsp = 5, tbBreak = 6, tbProperty = 7 };

// One struct serves all bit kinds, and kind decides which of text, count and props has meaning.
// Owning props makes a bit move-only, so a bit list is moved into its box, not copied.
struct rTextBit {
  // An index rather than a pointer, because growing the vector moves the bits. Inserting or
  // erasing bits after grouping would make it stale.
  int32_t group_end = -1;  // index; -1 where unset
  uint8_t kind = 0;
  uint8_t visible = 0;
  uint8_t line_end = 0;
  double x = 0, y = 0, width = 0, height = 0, line_height = 0, spacing = 0;
  uint8_t align_h = ALIGN_LEFT, align_v = ALIGN_TOP;
  rHyperLink* link = nullptr;
  std::u32string text;                      // kinds 1 and 2
  uint32_t count = 0;                       // kinds 4, 5, 6
  std::unique_ptr<cPropertyEntries> props;  // kind 7
};

class cTextBits : public std::vector<rTextBit> {
 public:
  void AppendText(const std::u32string& points);
  void AppendNbsp(uint32_t n);
  void AppendSpaces(uint32_t n);
  void AppendSpaceAfterText();
  void AppendBreaks(uint32_t n);
  // Takes ownership of the list; raw pointers to its entries stay good because the entries
  // themselves do not move.
  void AppendProperties(std::unique_ptr<cPropertyEntries> entries);
  // Marks the unbreakable groups.
  void Group();
};

struct rHyperLink {
  uint8_t state = 0;  // 0 normal, 1 hover, 2 pressed
  // Borrowed from a property list, so it is usable just as long as that list lives.
  cPropertyString* target = nullptr;
  std::unique_ptr<cHitTest> hit;
  // The linked bit's box, relative to the top-level box that holds it (Layout).
  rRectDouble rect{0, 0, 0, 0};
};
using cHyperLinks = std::vector<std::unique_ptr<rHyperLink>>;

class cLayoutBox {
 public:
  virtual ~cLayoutBox() = default;
  // The defaults report success and draw nothing, so a box overrides just the steps it needs.
  virtual bool Format(cComplexText& text, cHyperLinks& links) { return true; }
  virtual bool Layout(cComplexText& text, cHyperLinks& links, double width) { return true; }
  virtual void Render(cComplexText& text, uint8_t flags, double x, double y, cHitTest* hit) {}
  // The size starts at -1, which no measured box can have, so an unmeasured box differs from an
  // empty one of size 0.
  double x = 0, y = 0, width = -1.0, height = -1.0;
  rHyperLink* link = nullptr;
};

class cBoxSpace : public cLayoutBox {
 public:
  cBoxSpace(uint8_t kind, uint32_t count) : kind(kind), count(count) {}
  // Format is the sole step overridden: a space inherits a Layout that succeeds without work and a
  // Render that draws nothing.
  bool Format(cComplexText& text, cHyperLinks& links) override;
  uint8_t kind;
  uint32_t count;
  uint8_t fixed = 1;
};

class cBoxString : public cLayoutBox {
 public:
  explicit cBoxString(std::u32string text) : text(std::move(text)) {}
  bool Format(cComplexText& text, cHyperLinks& links) override;
  bool Layout(cComplexText& text, cHyperLinks& links, double width) override;
  void Render(cComplexText& text, uint8_t flags, double x, double y, cHitTest* hit) override;
  std::u32string text;
};

class cBoxComplex : public cLayoutBox {
 public:
  explicit cBoxComplex(cTextBits bits) : bits(std::move(bits)) {}
  bool Format(cComplexText& text, cHyperLinks& links) override;
  bool Layout(cComplexText& text, cHyperLinks& links, double width) override;
  void Render(cComplexText& text, uint8_t flags, double x, double y, cHitTest* hit) override;
  cTextBits bits;
};

// A run of text and spaces only; it lays out as the general box does.
class cBoxParagraph : public cBoxComplex {
 public:
  using cBoxComplex::cBoxComplex;
};

enum : uint8_t { leBox = 0, leFixed = 1, leProperties = 2 };
// Both pointers start null while kind starts as leBox, so whoever creates an entry has to set the
// kind and its matching pointer together.
struct rLayoutEntry {
  uint8_t kind = leBox;
  std::unique_ptr<cLayoutBox> box;
  std::unique_ptr<cPropertyEntries> props;
};
using cLayoutEntries = std::vector<rLayoutEntry>;

// Label and text are full entry lists of their own, so a cell can hold any box, including another
// tag box. Each cell keeps its own offset and size beside those of the row.
struct rTagRow {
  std::unique_ptr<cBoxString> tags;
  std::unique_ptr<cLayoutEntries> label;
  std::unique_ptr<cLayoutEntries> text;
  double label_x = 0, label_y = 0, text_x = 0, text_y = 0;
  double label_width = 0, label_height = 0, text_width = 0, text_height = 0;
  double row_width = 0, row_height = 0;
};

class cBoxTags : public cLayoutBox {
 public:
  // Format is not overridden, and the inherited one returns true without visiting the rows, so the
  // cells get their formatting from here.
  bool Layout(cComplexText& text, cHyperLinks& links, double width) override;
  void Render(cComplexText& text, uint8_t flags, double x, double y, cHitTest* hit) override;
  std::vector<rTagRow> rows;
  uint8_t label_align = ALIGN_RIGHT;
  uint8_t width_mode = 0, pitch_mode = 0;
  double width_value = -1.0, pitch_value = -1.0;
  uint8_t label_style = 6;
  int32_t counter_start = 0, counter_step = 0;
  std::string prefix, suffix;
  double mWTags = 0, pitch = 0, mWText = 0;
};

// The formatting state of a pass.
struct rFormatState {
  uint8_t align_h = ALIGN_LEFT, align_v = ALIGN_TOP;
  double spacing = 0;
  double text_height = 0;
  cPropertyString* link = nullptr;
  uint8_t strike = 0, under = 0, piecewise = 0, flat = 1;
  // Colors are ARGB: 0xFF000000 is opaque black and 0xFFFFFFFF opaque white, while the background
  // of 0 has alpha 0 and is fully transparent.
  uint32_t text_color = 0xFF000000u, background = 0, pen = 0xFF000000u, fill = 0xFFFFFFFFu;
  uint8_t marks[8] = {1, 1, 1, 1, 1, 1, 1, 1};
};

struct rVarDecl {
  std::string name;  // trimmed, upper case
  // Borrowed, not owned; the parsed markup it points into must outlive the declaration.
  const rRFProperty* property = nullptr;
};
class cVarDecls : public std::vector<rVarDecl> {
 public:
  // The result points into the vector, so adding a declaration can invalidate it.
  const rVarDecl* Find(std::string_view name) const;
};

// Keeps the two lists of a span together, since entries in one can be partners of entries in the
// other.
struct rSpanFrame {
  std::unique_ptr<cPropertyEntries> news;
  std::unique_ptr<cPropertyEntries> olds;
  rRFMatch match;
};

// How a text is measured: the ink box of the text moved to the origin. The
// product measures through the surface; layout tests put in fixed advances.
using tTextMeasure = std::function<rRectDouble(cRendererSurface& surface, const std::u32string& text)>;

class cComplexText : public cException {
 public:
  cComplexText();
  ~cComplexText() override;

  bool SetText(const std::string& markup);
  bool Format(cRendererSurface* surface, cFont* font, uint8_t align_h, uint8_t align_v, double spacing,
              uint8_t option);
  bool Layout(double width);
  bool Render(cRendererSurface* surface, uint8_t flags, double x, double y, cHitTest* hit);

  double GetLayoutWidth() const { return mLayoutWidth; }
  // The larger of text and layout width: text of 150 laid out at 200 gives 200, but text of 250
  // gives 250 because it overflows.
  double GetBoxWidth() const { return std::max(GetTextWidth(), mLayoutWidth); }
  double GetBoxHeight() const { return GetTextHeight(); }
  // Returns 0 until a layout exists, which hides the -1 that mTextWidth starts with.
  double GetTextWidth() const { return mHasLayout ? mTextWidth : 0; }
  double GetTextHeight() const { return mHasLayout ? mTextHeight : 0; }
  rHyperLink* FirstLink();
  rHyperLink* NextLink();
  const cLayoutEntries& Entries() const { return mEntries; }
  uint8_t DefaultAlignH() const { return mDefaultH; }
  cFont* FormatFont() const { return mFont; }

  void SetMeasure(tTextMeasure measure) { mMeasure = std::move(measure); }
  rRectDouble Measure(const std::u32string& text);

  // Value readers that resolve "#name" variables.
  bool PropertyAsString(const rRFProperty* p, std::string& v);
  bool PropertyAsInteger(const rRFProperty* p, int32_t& v);
  bool PropertyAsFloat(const rRFProperty* p, double& v);
  bool PropertyAsBoolean(const rRFProperty* p, bool& v);
  bool PropertyAsColor(const rRFProperty* p, uint32_t& v);
  bool ReadFontSize(const rRFProperty* p, double& size, uint8_t& kind, uint8_t& unit, double& number);
  std::unique_ptr<cPropertyEntries> ReadTextProperties(const rRFProperty* first);
  // Hands back two lists, one as the result and one through olds; rSpanFrame has a slot for both.
  std::unique_ptr<cPropertyEntries> ReadSpanProperties(const rRFProperty* first,
                                                       std::unique_ptr<cPropertyEntries>& olds);
  bool ReadUnitValue(const rRFProperty* p, uint8_t& mode, double& value);
  void ReadTagStyle(const rRFProperty* p, cBoxTags& box);

  // The position is a reference to the caller's pointer, so tokens consumed here are also consumed
  // for the caller, which continues from where this stops.
  void BuildEntries(rRFToken*& position, rRFToken* end, cHyperLinks& links, cLayoutEntries& entries);
  void BuildTags(rRFToken*& position, rRFToken* closer, cHyperLinks& links, cLayoutEntries& entries);

  // Layout helpers shared by the boxes.
  rHyperLink* MakeLink(cHyperLinks& links);
  // Width and height come back through w and h, a pair that matches the size fields a tag row
  // keeps for its label and its text.
  bool LayoutCell(cLayoutEntries& cell, cHyperLinks& links, double width, double& w, double& h);
  void RenderCell(cLayoutEntries& cell, uint8_t flags, double x, double y, cHitTest* hit);

  // Public because the property and box classes are not friends, yet work on this state directly.
  rFormatState st;
  // Surface and font are borrowed, so both must stay alive while the text still uses them.
  cRendererSurface* mSurface = nullptr;
  cFont* mFont = nullptr;
  cHyperLinks mLinks;
  uint8_t mOption = 0;

 private:
  struct rSaved;
  const rRFProperty* Resolve(const rRFProperty* p);
  void Restart();
  void SaveAndSelect(rSaved& saved, cFont* font);
  // Takes the record that SaveAndSelect filled, so the two belong together around work that
  // changes the selection.
  void Restore(const rSaved& saved);

  std::unique_ptr<cParserRuneform> mParser;
  std::string mSource;
  bool mHasText = false, mHasFormat = false, mHasLayout = false;
  // Declared after the parser and the links, so it is destroyed before them and boxes never
  // outlive the links they point to.
  cLayoutEntries mEntries;
  double mLayoutWidth = 0, mTextWidth = -1.0, mTextHeight = -1.0;
  std::vector<std::unique_ptr<rSpanFrame>> mFrames;
  cVarDecls mVars;
  double mDefaultSpacing = 0;
  uint8_t mDefaultH = ALIGN_LEFT, mDefaultV = ALIGN_TOP;
  // The position of the link walk lives in the object, so two walks over the same text at once
  // would disturb each other.
  size_t mLinkCursor = 0;
  tTextMeasure mMeasure;
  friend struct rWalk;
};

std::string hyperlink_target(const cPropertyString* target);

// Builds the rich text of a plain text with "|" marks into the slot, again only
// when the text, width, alignment or font changed since the slot was built.
bool build_complex_text_cached(const std::string& text, cRendererSurface* surface, cFont* font,
                               std::unique_ptr<cComplexText>& slot, uint32_t& crc, int32_t width,
                               uint8_t align_h);
