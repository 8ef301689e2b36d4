// Rich text: the staged object, the list readers and the content walk.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/qsf_base_exception_log.h"
#include "core/qsf_base_strings.h"
#include "core/qsf_base_text.h"
#include "core/qsf_encoding.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_text.h"
#include "richtext/qsf_complex_text.h"

namespace {

// Positions in the encoding run from 1 to Length(); a null encoding gives an empty string.
std::u32string points_of(cEncoding* e) {
  std::u32string s;
  int32_t n = e != nullptr ? e->Length() : 0;
  for (int32_t i = 1; i <= n; ++i) s += char32_t(e->Get(i));
  return s;
}

// The code is the position in the table plus one, so "ALIGNX" gives 1 and "HREF" 17; the table
// must stay in the order of the lp codes that callers compare the result with. Case and outer
// blanks do not matter, and an unknown name gives 0.
uint8_t key_code(const std::string& name) {
  static const char* keys[] = {"ALIGNX", "ALIGNY", "SPACING", "FF", "FS", "B",  "I",  "S",   "U",
                               "JW",     "FLAT",   "OUTLN",   "CT", "CB", "CP", "CF", "HREF"};
  std::string k = str_trim_upper(name);
  for (uint8_t i = 0; i < 17; ++i)
    if (k == keys[i]) return uint8_t(i + 1);
  return 0;
}

// Slot in st.marks for the properties that carry a mark. Flat and outline share slot 3 because
// they are opposite readings of one state, and the four colours follow from slot 4. Other codes
// give -1, so a caller must sort them out before it indexes the array.
int mark_of(uint8_t code) {
  if (code >= lpStrike && code <= lpFlat) return code - lpStrike;
  if (code == lpOutline) return 3;
  if (code >= lpTextColor && code <= lpFillColor) return code - lpTextColor + 4;
  return -1;
}
}  // namespace

// Only the key is folded to upper case here; the declared names already were when
// ReadTextProperties stored them.
const rVarDecl* cVarDecls::Find(std::string_view name) const {
  std::string key = str_trim_upper(name);
  for (const rVarDecl& d : *this)
    if (d.name == key) return &d;
  return nullptr;
}

std::string hyperlink_target(const cPropertyString* target) {
  return target != nullptr ? target->value : "";
}

cComplexText::cComplexText() = default;
cComplexText::~cComplexText() = default;

rRectDouble cComplexText::Measure(const std::u32string& text) {
  // An installed measuring function replaces the whole computation, the line height included.
  if (mMeasure) return mMeasure(*mSurface, text);
  // The ink gives the width; every word of a font has the font's line height,
  // so that lines of small letters are as tall as any other.
  rRectDouble e = mSurface->TextExtent(rTextUnits{std::u32string_view(text)});
  e.bottom = e.top + mFont->GetTextHeight();
  return e;
}

// Follows "#name" values; a chain longer than the declarations can only be a
// cycle, which reads as unreadable.
const rRFProperty* cComplexText::Resolve(const rRFProperty* p) {
  for (size_t depth = 0; p != nullptr && p->value.kind == ET_REFERENCE; ++depth) {
    // With two declarations a proper chain has at most two links after the first value, so going
    // past the count proves a cycle. An undeclared name ends the loop with nullptr as well.
    if (depth > mVars.size()) return nullptr;
    const rVarDecl* d = mVars.Find(*p->value.Text());
    p = d != nullptr ? d->property : nullptr;
  }
  return p;
}

// The five typed readers work alike: references are followed first, then the value found is
// converted. False covers an undeclared name, a cycle and a value of the wrong type, and callers
// then skip the property.
bool cComplexText::PropertyAsString(const rRFProperty* p, std::string& v) {
  p = Resolve(p);
  return p != nullptr && value_as_string(p, v);
}
bool cComplexText::PropertyAsInteger(const rRFProperty* p, int32_t& v) {
  p = Resolve(p);
  return p != nullptr && value_as_integer(p, v);
}
bool cComplexText::PropertyAsFloat(const rRFProperty* p, double& v) {
  p = Resolve(p);
  return p != nullptr && value_as_float(p, v);
}
bool cComplexText::PropertyAsBoolean(const rRFProperty* p, bool& v) {
  p = Resolve(p);
  return p != nullptr && value_as_boolean(p, v);
}
bool cComplexText::PropertyAsColor(const rRFProperty* p, uint32_t& v) {
  p = Resolve(p);
  return p != nullptr && value_as_color(p, v);
}

// Turns a size property into an absolute size for the font as it is now. With a current size of
// 12, "+50%" gives 12 + 12 / 100 * 50 = 18 and "-2" gives 10, while a plain number is taken as it
// stands. The signed figure as written goes to number and the way it was given to kind. The
// outputs may be partly written when the result is false.
bool cComplexText::ReadFontSize(const rRFProperty* p, double& size, uint8_t& kind, uint8_t& unit,
                                double& number) {
  // The unit comes from the property itself and not from the declaration it refers to, so it is
  // read before the reference is followed.
  unit = p->type != nullptr && str_trim_upper(p->type->name1) == "PX" ? fsPixels : fsPoints;
  const rRFProperty* r = Resolve(p);
  if (r == nullptr) return false;
  const double current = unit == fsPixels ? mFont->GetHeight() : mFont->GetPointSize();
  if (r->value.kind == ET_INTEGER || r->value.kind == ET_DOUBLE) {
    if (!value_as_float(r, number)) return false;
    size = number, kind = fsAbsolute;
  } else {
    std::string t;
    // A size given as a string has to start with a sign; "14" as a string is refused, as is a sign
    // alone.
    if (!value_as_string(r, t) || t.size() < 2 || (t[0] != '+' && t[0] != '-')) return false;
    bool percent = t.back() == '%';
    // Cuts off the sign and a closing percent sign: "+50%" has 4 characters, of which 4 - 1 - 1 =
    // 2 are kept.
    std::string digits = t.substr(1, t.size() - 1 - (percent ? 1 : 0));
    // Keeps out forms that strtod would accept, such as exponents, hexadecimal or a second sign.
    // The end check below then refuses "1.2.3", where strtod stops early.
    if (digits.empty() || digits.find_first_not_of("0123456789.") != std::string::npos) return false;
    char* end = nullptr;
    double n = std::strtod(digits.c_str(), &end);
    if (end != digits.c_str() + digits.size() || !(n > 0)) return false;
    number = t[0] == '-' ? -n : n;
    kind = percent ? fsPercent : fsRelative;
    size = percent ? current + current / 100 * number : current + number;
  }
  // A size of 0 or below would flip or reset the glyphs.
  return std::isfinite(size) && size > 0;
}

namespace {
// The property of a key as read; nullptr when its value cannot be read.
std::unique_ptr<cLayoutProperty> read_property(cComplexText& ct, uint8_t code, const rRFProperty* p) {
  // The class of the result follows from the code: callers cast a size to cPropertyUnitValue and
  // the switches to cPropertyStatus without asking again, so a new code needs its case here and
  // there.
  std::string s;
  bool b = false;
  double d = 0;
  uint32_t c = 0;
  switch (code) {
    case lpAlignX:
    case lpAlignY: {
      if (!ct.PropertyAsString(p, s)) return nullptr;
      s = str_trim_upper(s);
      // The numbers are eAlign codes. CENTER is 3 on both axes; every other word is known on its
      // own axis only, so a vertical "LEFT" is dropped.
      static const std::pair<const char*, uint8_t> x[] = {
          {"LEFT", 1}, {"CENTER", 3}, {"RIGHT", 2}, {"JUSTIFY", 6}, {"WIDTH", 7}};
      static const std::pair<const char*, uint8_t> y[] = {{"TOP", 4}, {"CENTER", 3}, {"BOTTOM", 5}};
      if (code == lpAlignX) {
        for (auto& [w, a] : x)
          if (s == w) return std::make_unique<cPropertyAlign>(code, a);
      } else {
        for (auto& [w, a] : y)
          if (s == w) return std::make_unique<cPropertyAlign>(code, a);
      }
      return nullptr;
    }
    case lpSpacing:
      if (!ct.PropertyAsFloat(p, d)) return nullptr;
      return std::make_unique<cPropertyValue>(code, d);
    case lpFace:
    case lpHref:
      if (!ct.PropertyAsString(p, s)) return nullptr;
      return std::make_unique<cPropertyString>(code, s);
    case lpSize: {
      uint8_t kind = 0, unit = 0;
      double number = 0;
      // A relative size is worked out against the current font at this moment, so properties read
      // earlier must already have been applied to it.
      if (!ct.ReadFontSize(p, d, kind, unit, number)) return nullptr;
      return std::make_unique<cPropertyUnitValue>(kind, unit, d, number);
    }
    case lpTextColor:
    case lpBackground:
    case lpPenColor:
    case lpFillColor:
      if (!ct.PropertyAsColor(p, c)) return nullptr;
      return std::make_unique<cPropertyColor>(code, c);
    // The remaining codes are the on/off properties: bold, italic, strike, under, piecewise, flat
    // and outline.
    default:
      if (!ct.PropertyAsBoolean(p, b)) return nullptr;
      return std::make_unique<cPropertyStatus>(code, b ? 1 : 0);
  }
}

// Puts a switch or a colour into the walk's state. The cast gives null for a colour, which is
// harmless because only the switch cases use it.
void take_state(cComplexText& ct, cLayoutProperty& prop) {
  auto* st = dynamic_cast<cPropertyStatus*>(&prop);
  switch (prop.kind) {
    case lpStrike:
      ct.st.strike = st->value;
      break;
    case lpUnder:
      ct.st.under = st->value;
      break;
    case lpPiecewise:
      ct.st.piecewise = st->value;
      break;
    case lpFlat:
      ct.st.flat = st->value;
      break;
    case lpOutline:
      // Outline has no field of its own: outline 1 is stored as flat 0 and outline 0 as flat 1.
      ct.st.flat = st->value == 0;
      break;
    default:
      prop.Preview(ct);  // the colours
  }
}

// Used where a value that cannot be applied has to end the whole content walk instead of being
// skipped.
void preview_or_raise(cComplexText& ct, cLayoutProperty& prop) {
  if (!prop.Preview(ct)) raise_error(errQSFCall, "{not pe.prop.Preview(Self)}");
}
}  // namespace

// Reads the properties of a "text" metadata token. Entries marked as references declare variables;
// the others are applied at once and returned in reading order for replay during layout and
// drawing. The result is nullptr when no property was readable, even if variables were declared.
std::unique_ptr<cPropertyEntries> cComplexText::ReadTextProperties(const rRFProperty* first) {
  auto list = std::make_unique<cPropertyEntries>();
  for (const rRFProperty* p = first; p != nullptr; p = p->next) {
    if (p->reference != 0) {
      std::string name = str_trim_upper(p->name);
      auto found =
          std::find_if(mVars.begin(), mVars.end(), [&](const rVarDecl& d) { return d.name == name; });
      // A repeated declaration replaces the earlier one for whatever is read from here on. The
      // table points at the parser's own property, so the value is only interpreted when it is
      // used.
      if (found != mVars.end())
        found->property = p;
      else
        mVars.push_back({name, p});
      continue;
    }
    uint8_t code = key_code(p->name);
    // Code 17, HREF, is left out: a link is accepted on spans only, which have an end.
    if (code < 1 || code > 16) continue;
    auto prop = read_property(*this, code, p);
    if (prop == nullptr) continue;
    // The reference stays usable after the move, since only the owning pointer changes hands.
    cLayoutProperty& ref = *prop;
    list->Append(std::move(prop));
    // Alignment, spacing and font properties are applied straight away, so a later relative size
    // in the same list builds on an earlier one.
    if (code <= lpSpacing || (code >= lpFace && code <= lpItalic)) {
      preview_or_raise(*this, ref);
    } else {
      take_state(*this, ref);
      st.marks[mark_of(code)] = 0;
    }
  }
  if (list->empty()) return nullptr;
  return list;
}

// Reads a span's properties into two lists: the new values, and in olds the values they replace.
// Each old value is taken before its new one is applied and goes to the front, so replaying olds
// undoes the changes backwards. With a current size of 12, sizes 20 and 30 in one span leave 20,
// 12 in olds, and closing ends at 12. Both lists are null when nothing was readable.
std::unique_ptr<cPropertyEntries> cComplexText::ReadSpanProperties(const rRFProperty* first,
                                                                   std::unique_ptr<cPropertyEntries>& olds) {
  auto news = std::make_unique<cPropertyEntries>();
  auto old = std::make_unique<cPropertyEntries>();
  for (const rRFProperty* p = first; p != nullptr; p = p->next) {
    if (p->reference != 0) continue;
    uint8_t code = key_code(p->name);
    // Alignment and spacing do not apply to a span and are skipped, as are declarations.
    if (code < lpFace || code > lpHref) continue;
    auto prop = read_property(*this, code, p);
    if (prop == nullptr) continue;
    std::unique_ptr<cLayoutProperty> was;
    // Every code from lpFace to lpHref needs a case here; without one a null entry would go into
    // the old list and be dereferenced when the span closes.
    switch (code) {
      case lpFace:
        was = std::make_unique<cPropertyString>(code, mFont->GetFace());
        break;
      case lpSize: {
        auto* nv = static_cast<cPropertyUnitValue*>(prop.get());
        // The old size is noted in the unit of the new one and as an absolute value, so restoring
        // it does not depend on the size in force at that time.
        double now = nv->unit == fsPixels ? mFont->GetHeight() : mFont->GetPointSize();
        was = std::make_unique<cPropertyUnitValue>(fsAbsolute, nv->unit, now, now);
        break;
      }
      case lpBold:
        // Bit 1 of the font style is bold and bit 2, read below, is italic.
        was = std::make_unique<cPropertyStatus>(code, (mFont->GetStyle() & 1) != 0);
        break;
      case lpItalic:
        was = std::make_unique<cPropertyStatus>(code, (mFont->GetStyle() & 2) != 0);
        break;
      case lpHref:
        // With no link in force the old value is an empty target.
        was = std::make_unique<cPropertyString>(code, st.link != nullptr ? st.link->value : "");
        break;
      case lpStrike:
        was = std::make_unique<cPropertyStatus>(code, st.strike);
        break;
      case lpUnder:
        was = std::make_unique<cPropertyStatus>(code, st.under);
        break;
      case lpPiecewise:
        was = std::make_unique<cPropertyStatus>(code, st.piecewise);
        break;
      case lpFlat:
        was = std::make_unique<cPropertyStatus>(code, st.flat);
        break;
      case lpOutline:
        // Read back inverted, matching the way take_state stores outline.
        was = std::make_unique<cPropertyStatus>(code, st.flat == 0);
        break;
      case lpTextColor:
        was = std::make_unique<cPropertyColor>(code, st.text_color);
        break;
      case lpBackground:
        was = std::make_unique<cPropertyColor>(code, st.background);
        break;
      case lpPenColor:
        was = std::make_unique<cPropertyColor>(code, st.pen);
        break;
      case lpFillColor:
        was = std::make_unique<cPropertyColor>(code, st.fill);
        break;
    }
    cLayoutProperty& ref = *prop;
    rPropertyEntry* o = old->Prepend(std::move(was));
    rPropertyEntry* n = news->Append(std::move(prop));
    // Each new value and the old value it replaced point at each other across the two lists.
    o->partner = n, n->partner = o;
    // Font properties and the link have no mark slot, mark_of would give -1 for them, so they take
    // the branch that does not touch the marks.
    if (code <= lpItalic || code == lpHref) {
      preview_or_raise(*this, ref);
    } else {
      // The entry keeps the mark that was in the slot before it, and the slot starts again from 0
      // for the new value.
      n->mark = st.marks[mark_of(code)];
      st.marks[mark_of(code)] = 0;
      take_state(*this, ref);
    }
  }
  if (news->empty()) {
    olds.reset();
    return nullptr;
  }
  olds = std::move(old);
  return news;
}

// Reads a width or pitch. Mode 0 is automatic, 1 a percentage, 2 a number without a known unit,
// and 3, 4 and 5 are PT, MM and CH. When the result is false the mode is untouched, so the
// caller's default stays in force.
bool cComplexText::ReadUnitValue(const rRFProperty* p, uint8_t& mode, double& value) {
  const rRFProperty* r = Resolve(p);
  if (r == nullptr) return false;
  if (r->value.kind == ET_INTEGER || r->value.kind == ET_DOUBLE) {
    if (!value_as_float(r, value)) return false;
    // As with font sizes, the unit is that of the property itself, even when the number comes from
    // a declaration.
    std::string type = p->type != nullptr ? str_trim_upper(p->type->name1) : "";
    mode = type == "PT" ? 3 : type == "MM" ? 4 : type == "CH" ? 5 : 2;
    return true;
  }
  std::string t;
  if (!value_as_string(r, t)) return false;
  if (str_trim_upper(t) == "AUTO") return mode = 0, true;
  size_t i = t.find_first_of("0123456789");
  if (i == std::string::npos) return false;
  size_t j = t.find_first_not_of("0123456789", i);
  // The first run of digits must be followed by a percent sign that ends the string: "50%" gives
  // 50, while "12.5%" is refused because the run stops at the point.
  if (j == std::string::npos || t[j] != '%' || j + 1 != t.size()) return false;
  mode = 1;
  value = std::strtod(t.substr(i, j - i).c_str(), nullptr);
  return true;
}

// Reads the label pattern of a tag list. "({a+2})" gives style 8, start 97, step 2, prefix "(" and
// suffix ")"; digits instead of the letter give style 7. AUTO means style 6, where each label is
// markup of its own. The box is written only after the whole pattern has been read, so an
// unreadable one leaves it as it was.
void cComplexText::ReadTagStyle(const rRFProperty* p, cBoxTags& box) {
  std::string t;
  if (!PropertyAsString(p, t)) return;
  if (str_trim_upper(t) == "AUTO") {
    box.label_style = 6;
    return;
  }
  size_t open = t.find('{'), close = t.find('}', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || close == std::string::npos) return;
  std::string inner = t.substr(open + 1, close - open - 1);
  size_t i = 0;
  uint8_t style = 0;
  int32_t start = 0;
  if (i < inner.size() && std::isdigit(uint8_t(inner[i]))) {
    style = 7;
    // Stopping at 100000000 keeps the number below 1000000000, within 32 bits. Digits left over
    // make the final length check refuse the pattern.
    while (i < inner.size() && std::isdigit(uint8_t(inner[i])) && start < 100000000)
      start = start * 10 + (inner[i++] - '0');
  } else if (i < inner.size() && std::isalpha(uint8_t(inner[i]))) {
    style = 8, start = uint8_t(inner[i++]);
  } else {
    return;
  }
  int32_t step = 1;
  if (i < inner.size() && (inner[i] == '+' || inner[i] == '-')) {
    int32_t sign = inner[i++] == '-' ? -1 : 1;
    if (i < inner.size()) {
      int32_t n = 0;
      while (i < inner.size() && std::isdigit(uint8_t(inner[i])) && n < 100000000)
        n = n * 10 + (inner[i++] - '0');
      // "+0" is a real step of 0, recognised by its last digit. A sign with nothing after it keeps
      // the step at 1, so "{5-}" counts down by one.
      if (n > 0 || inner[i - 1] == '0') step = n;
    }
    step *= sign;
  }
  // Anything left between the braces makes the whole pattern unreadable.
  if (i != inner.size()) return;
  box.label_style = style, box.counter_start = start, box.counter_step = step;
  box.prefix = t.substr(0, open), box.suffix = t.substr(close + 1);
}

// Registers an area for the link in force, or gives nullptr when there is none. The record lives
// on the heap, so the returned pointer survives growth of the list, but not its clearing by the
// next Layout. Several records may share one target.
rHyperLink* cComplexText::MakeLink(cHyperLinks& links) {
  if (st.link == nullptr) return nullptr;
  auto l = std::make_unique<rHyperLink>();
  l->target = st.link;
  l->hit = std::make_unique<cHitTest>();
  links.push_back(std::move(l));
  return links.back().get();
}

// Stacks the boxes of a cell from y = 0 and returns the widest width and the summed height.
// Properties are previewed on the way, so each box is measured in the state that holds at its
// place. On false, w and h cover only the boxes before the one that failed.
bool cComplexText::LayoutCell(cLayoutEntries& cell, cHyperLinks& links, double width, double& w, double& h) {
  w = 0, h = 0;
  for (rLayoutEntry& e : cell) {
    // A fixed box is not laid out again; it counts with the size it already has.
    if (e.kind == leBox && !e.box->Layout(*this, links, width)) return false;
    if (e.kind == leProperties) {
      e.props->PreviewAll(*this);
      continue;
    }
    e.box->x = 0, e.box->y = h;
    h += e.box->height;
    w = std::max(w, e.box->width);
  }
  return true;
}

// Goes through the entries in the order LayoutCell used, so the drawing state matches the one each
// box was measured in. Fixed boxes draw nothing and act only through the positions already given
// to the boxes below them.
void cComplexText::RenderCell(cLayoutEntries& cell, uint8_t flags, double x, double y, cHitTest* hit) {
  for (rLayoutEntry& e : cell) {
    if (e.kind == leBox)
      e.box->Render(*this, flags, x, y, hit);
    else if (e.kind == leProperties)
      e.props->Draw(*this);
  }
}

// --- the content walk -------------------------------------------------------

struct rWalk {
  cComplexText& ct;
  cHyperLinks& links;
  cLayoutEntries& entries;
  // The paragraph being collected; null between paragraphs. Whether it is null decides where
  // property changes go and whether blanks count.
  std::unique_ptr<cTextBits> run;

  // Puts the changes of spans opened since the last content into the run, outermost first. A frame
  // with news still set is pending, and pending frames always lie together on top of the stack.
  // With A placed and B and C pending, the search stops above A and then adds B and C. Moving news
  // out marks the frame as placed, which the closer checks later. A run must exist.
  void PlacePendingSpans() {
    auto& frames = ct.mFrames;
    size_t i = frames.size();
    while (i > 0 && frames[i - 1]->news != nullptr) --i;
    for (; i < frames.size(); ++i) run->AppendProperties(std::move(frames[i]->news));
  }
  // Before content: a run to put it in, with the span changes still pending.
  void Content() {
    if (run == nullptr) run = std::make_unique<cTextBits>();
    PlacePendingSpans();
  }
  // Outside a paragraph the properties become an entry of their own. Inside one they go in line,
  // after the pending spans, so changes stay in the order in which the text made them.
  void AddProps(std::unique_ptr<cPropertyEntries> props) {
    if (run == nullptr) {
      entries.push_back({leProperties, nullptr, std::move(props)});
    } else {
      PlacePendingSpans();
      run->AppendProperties(std::move(props));
    }
  }
  // Ends the current paragraph and turns it into a box, formatted at once. A plain paragraph
  // becomes a cBoxParagraph with its leading and trailing properties taken out as separate
  // entries; everything else goes whole into a cBoxComplex. Does nothing without an open run.
  void FinishRun() {
    if (run == nullptr) return;
    // Taken out first, so the walk already counts as outside a paragraph while the box is built.
    std::unique_ptr<cTextBits> bits = std::move(run);
    bits->Group();
    std::vector<std::unique_ptr<cPropertyEntries>> lead, trail;
    std::unique_ptr<cLayoutBox> box;
    const char* tag = "{not cBoxComplex.Construct(bits)}";
    size_t a = 0, b = bits->size();
    while (a < b && (*bits)[a].kind == tbProperty) ++a;
    while (b > a && (*bits)[b - 1].kind == tbProperty) --b;
    // A break or a property change between the texts makes the run complex, and so does a run that
    // holds nothing but properties.
    bool simple = a < b && std::all_of(bits->begin() + a, bits->begin() + b, [](const rTextBit& t) {
                    return t.kind == tbText || t.kind == tbWide || t.kind == tbSpace || t.kind == tbNbsp;
                  });
    // Any option other than 0 asks for complex boxes throughout; BuildTags relies on this for its
    // labels.
    if (ct.mOption == 0 && simple) {
      for (size_t i = 0; i < a; ++i) lead.push_back(std::move((*bits)[i].props));
      for (size_t i = b; i < bits->size(); ++i) trail.push_back(std::move((*bits)[i].props));
      cTextBits middle;
      for (size_t i = a; i < b; ++i) middle.push_back(std::move((*bits)[i]));
      for (rTextBit& t : middle)
        if (t.group_end >= 0) t.group_end -= int32_t(a);
      box = std::make_unique<cBoxParagraph>(std::move(middle));
      tag = "{not cBoxParagraph.Construct(bits)}";
    } else {
      box = std::make_unique<cBoxComplex>(std::move(*bits));
    }
    if (box == nullptr) raise_error(errQSFCall, tag);
    // The leading changes must stand before the box and the trailing ones after it, because layout
    // and drawing replay the entries in order.
    for (auto& p : lead) entries.push_back({leProperties, nullptr, std::move(p)});
    // Kept because ownership moves into the entry before the box is formatted.
    cLayoutBox* ref = box.get();
    entries.push_back({leBox, std::move(box), nullptr});
    if (!ref->Format(ct, links)) raise_error(errQSFCall, "{not le.span.Format(Self)}");
    for (auto& p : trail) entries.push_back({leProperties, nullptr, std::move(p)});
  }
};

namespace {
// A closer counts as plain when it carries no properties of its own, whichever of its levels is
// missing.
bool plain_closer(const rRFToken* t) {
  return t != nullptr && t->kind == RFT_PROPERTIES_CLOSE &&
         (t->payload == nullptr || t->Properties() == nullptr || t->Properties()->Head() == nullptr);
}
// Only an opener with at least one property and a plain closer makes a span; other property tokens
// are passed over.
bool span_opener(const rRFToken* t) {
  return t->kind == RFT_PROPERTIES && t->payload != nullptr && t->Properties()->Head() != nullptr &&
         plain_closer(t->partner);
}
}  // namespace

// Walks the tokens from position up to, not including, end (null for the whole text) and appends
// boxes and property changes to entries. Inline content gathers in the run of rWalk; paragraph
// spacing, tag lists and the end of the range close it. It calls itself through BuildTags for the
// cells of a list, with the font, state and span stack shared. On return position is the last
// token visited.
void cComplexText::BuildEntries(rRFToken*& position, rRFToken* end, cHyperLinks& links,
                                cLayoutEntries& entries) {
  rWalk w{*this, links, entries, nullptr};
  rRFToken* t = position;
  for (; t != nullptr && t != end; t = t->next) {
    position = t;
    switch (t->kind) {
      case RFT_TEXT: {
        std::u32string s = points_of(t->Text());
        // Empty text must not open a run, or it would produce an empty paragraph.
        if (s.empty()) break;
        w.Content();
        w.run->AppendText(s);
        break;
      }
      case RFT_NBSP:
        w.Content();
        w.run->AppendNbsp(t->count);
        break;
      case RFT_SPACE:
        // Blanks before the first content of a paragraph are dropped, since no run is open yet.
        if (w.run != nullptr) w.Content(), w.run->AppendSpaces(0);
        break;
      case RFT_CONTROL: {
        uint8_t k = t->Control()->run_kind;
        // A line end in the source acts as a blank inside a paragraph only. Content() is not
        // called, so spans just opened stay pending.
        if (w.run != nullptr && k >= RF_CONTROL_CRS && k <= RF_CONTROL_CRLFS) w.run->AppendSpaceAfterText();
        break;
      }
      case RFT_MARK_PAREN:
        if (w.run != nullptr) w.Content(), w.run->AppendBreaks(1);
        break;
      case RFT_INSERTABLE: {
        rRFT_INSERTABLE* it = t->Insertable();
        if (it->item_kind == RF_ITEM_DATA) {
          std::u32string s = points_of(it->data.get());
          if (!s.empty()) w.Content(), w.run->AppendText(s);
        } else if (it->item_kind == RF_ITEM_TILDES) {
          if (it->tildes > 0) w.Content(), w.run->AppendText(std::u32string(it->tildes, U'~'));
        } else if (it->item_kind == RF_ITEM_NAMED && it->reference == 0) {
          std::string name = str_trim_upper(it->name1);
          static const std::pair<const char*, int> kinds[] = {{"NBSP", 1}, {"SP", 1}, {"SP2", 2}, {"SP3", 3},
                                                              {"P", 1},    {"P2", 2}, {"P3", 3}};
          int mult = 0;
          for (auto& [n, m] : kinds)
            if (name == n) mult = m;
          if (mult == 0) break;
          // One when no COUNT is given. The first COUNT that can be read wins, and a count of 0 or
          // below makes the item vanish.
          int32_t count = 1;
          for (rRFProperty* p = it->properties ? it->properties->Head() : nullptr; p != nullptr;
               p = p->next) {
            if (p->reference != 0 || str_trim_upper(p->name) != "COUNT") continue;
            if (PropertyAsInteger(p, count)) break;
          }
          if (count <= 0) break;
          // Multiplied in 64 bits, since a large count times 3 would not fit in 32, then held at
          // 10000. P2 with a count of 3 gives 6.
          uint32_t amount = uint32_t(std::min<int64_t>(int64_t(count) * mult, 10000));
          if (name == "NBSP") {
            w.Content(), w.run->AppendNbsp(amount);
          } else if (name[0] == 'S') {
            w.Content(), w.run->AppendSpaces(amount);
          } else {
            // Paragraph spacing ends the paragraph and stands between boxes as a fixed entry. It
            // is formatted here because Layout only adds its height.
            w.FinishRun();
            auto space = std::make_unique<cBoxSpace>(18, amount);
            cLayoutBox* ref = space.get();
            entries.push_back({leFixed, std::move(space), nullptr});
            if (!ref->Format(*this, links)) raise_error(errQSFCall, "{not le.spac.Format(Self)}");
          }
        }
        break;
      }
      case RFT_PROPERTIES: {
        if (!span_opener(t)) break;
        std::unique_ptr<cPropertyEntries> olds;
        auto news = ReadSpanProperties(t->Properties()->Head(), olds);
        // A span without a readable property gets no frame; its closer then matches nothing and is
        // ignored.
        if (news == nullptr || olds == nullptr) break;
        auto frame = std::make_unique<rSpanFrame>();
        frame->olds = std::move(olds);
        // The closer's token is stored, so the frame can be recognised again when the walk reaches
        // it.
        frame->match = rRFMatch{7, t->partner, nullptr};
        // In an open paragraph the changes go in line at once. Otherwise they wait on the frame
        // until content arrives, so an empty span between paragraphs leaves no trace. The state
        // itself was already changed while the properties were read.
        if (w.run != nullptr) {
          w.PlacePendingSpans();
          w.run->AppendProperties(std::move(news));
        } else {
          frame->news = std::move(news);
        }
        mFrames.push_back(std::move(frame));
        break;
      }
      case RFT_PROPERTIES_CLOSE: {
        // Only the closer of the innermost recorded span ends it.
        if (mFrames.empty() || mFrames.back()->match.partner != t) break;
        std::unique_ptr<rSpanFrame> frame = std::move(mFrames.back());
        mFrames.pop_back();
        // Puts the values from before the span back into force for what is read next. The list is
        // already in reverse order.
        for (auto& e : *frame->olds)
          if (!e->prop->Preview(*this))
            raise_error(errQSFCall,
                        w.run != nullptr ? "{not pe.prop.Preview(Self)}" : "{not pe.prop.Preview(Self )}");
        if (frame->news != nullptr) break;  // never placed: nothing to undo
        // The undo is also recorded for replay: in line when the paragraph is still open, or as an
        // entry of its own when the paragraph ended inside the span.
        if (w.run != nullptr)
          w.run->AppendProperties(std::move(frame->olds));
        else
          entries.push_back({leProperties, nullptr, std::move(frame->olds)});
        break;
      }
      case RFT_METADATA: {
        if (!match_metadata(t, rf_meta_kinds({RF_META_PROPERTIES}), "text", "", nullptr)) break;
        rRFT_METADATA* md = t->Metadata();
        auto props = ReadTextProperties(md->properties ? md->properties->Head() : nullptr);
        if (props != nullptr) w.AddProps(std::move(props));
        break;
      }
      case RFT_STRUCTURE: {
        if (t->partner == nullptr || !match_structure(t, "tags", "", nullptr)) break;
        w.FinishRun();
        // The token is passed by reference and comes back as the list's closer, so the loop goes
        // on behind the list and does not read its rows as ordinary text.
        BuildTags(t, t->partner, links, entries);
        break;
      }
      default:
        break;
    }
    if (t == nullptr) break;
  }
  // The end of the range closes the last paragraph as well.
  w.FinishRun();
}

// Builds a tag list in three steps: the list's own properties, then the token ranges of each row's
// label and text, then the cells. The style has to be known first, as it decides whether rows have
// a label range at all. A list whose ranges are all empty adds no box.
void cComplexText::BuildTags(rRFToken*& position, rRFToken* closer, cHyperLinks& links,
                             cLayoutEntries& entries) {
  auto box = std::make_unique<cBoxTags>();
  rRFT_STRUCTURE* s = position->Structure();
  for (rRFProperty* p = s->properties ? s->properties->Head() : nullptr; p != nullptr; p = p->next) {
    if (p->reference != 0) continue;
    std::string key = str_trim_upper(p->name), v;
    if (key == "TALIGN") {
      if (!PropertyAsString(p, v)) continue;
      v = str_trim_upper(v);
      // An unknown word leaves the box's default alignment.
      if (v == "LEFT") box->label_align = ALIGN_LEFT;
      if (v == "CENTER") box->label_align = ALIGN_CENTER;
      if (v == "RIGHT") box->label_align = ALIGN_RIGHT;
    } else if (key == "TWIDTH") {
      ReadUnitValue(p, box->width_mode, box->width_value);
    } else if (key == "TPITCH") {
      ReadUnitValue(p, box->pitch_mode, box->pitch_value);
    } else if (key == "TSTYLE") {
      ReadTagStyle(p, *box);
    }
  }
  // The rows: token ranges [first, stop) of their cells.
  struct rRange {
    rRFToken *label = nullptr, *label_stop = nullptr, *text = nullptr, *text_stop = nullptr;
  };
  std::vector<rRange> ranges;
  int depth = 0;
  bool in_label = false;
  for (rRFToken* t = position->next; t != nullptr && t != closer; t = t->next) {
    // Tokens of nested structures are passed over here, so their tags do not start rows of this
    // list; BuildEntries handles them when it builds the cell around them.
    if (t->kind == RFT_STRUCTURE && t->partner != nullptr) ++depth;
    if (t->kind == RFT_STRUCTURE_CLOSE && depth > 0) {
      --depth;
      continue;
    }
    if (depth > 0) continue;
    if (match_metadata(t, rf_meta_kinds({RF_META_NONE}), "tag", "", nullptr)) {
      // A new tag ends the open range of the row before it, be it label or text.
      if (!ranges.empty()) (in_label ? ranges.back().label_stop : ranges.back().text_stop) = t;
      ranges.push_back({});
      in_label = box->label_style == 6;
      (in_label ? ranges.back().label : ranges.back().text) = t->next;
      continue;
    }
    // The first brace mark ends the label and starts the text. Later ones in the same row stay
    // part of the text. A row without one has a label only.
    if (in_label && t->kind == RFT_MARK_BRACE) {
      ranges.back().label_stop = t;
      ranges.back().text = t->next;
      in_label = false;
    }
  }
  if (!ranges.empty()) (in_label ? ranges.back().label_stop : ranges.back().text_stop) = closer;
  bool any = false;
  // Kept in 64 bits so that repeated steps from a large start do not overflow.
  int64_t counter = box->counter_start;
  for (rRange& r : ranges) {
    rTagRow& row = box->rows.emplace_back();
    if (r.label != nullptr && r.label != r.label_stop) any = true;
    if (r.text != nullptr && r.text != r.text_stop) any = true;
    if (box->label_style == 6) {
      row.label = std::make_unique<cLayoutEntries>();
      if (r.label != nullptr && r.label != r.label_stop) {
        // Labels are built with option 1, which makes FinishRun produce complex boxes. The former
        // option has to come back on every way out, a raised error included, because the text
        // cells and the rest of the walk use it.
        uint8_t option = mOption;
        mOption = 1;
        rRFToken* at = r.label;
        try {
          BuildEntries(at, r.label_stop, links, *row.label);
        } catch (...) {
          mOption = option;
          throw;
        }
        mOption = option;
      }
    } else {
      std::u32string value;
      if (box->label_style == 7) {
        for (char c : std::to_string(counter)) value += char32_t(c);
      } else {
        // Codes outside 32 to 126 show a tilde instead of an unprintable character.
        value = counter >= 127 || counter < 32 ? U"~" : std::u32string(1, char32_t(counter));
      }
      std::u32string label;
      // The cast keeps bytes above 127 at 128 to 255; a signed char would turn into a huge
      // character code.
      for (char c : box->prefix) label += char32_t(uint8_t(c));
      label += value;
      for (char c : box->suffix) label += char32_t(uint8_t(c));
      row.tags = std::make_unique<cBoxString>(label);
      if (!row.tags->Format(*this, links)) raise_error(errQSFCall, "{not row.tags.Format(Self)}");
      // Letters stay letters: the counter stops at the end of its alphabet.
      int64_t next = counter + box->counter_step;
      if (box->label_style == 8) {
        // The start letter picks the alphabet. From 'y' with step 1 the rows read y, z, z; from
        // 'b' with step -1 they read b, a, a.
        bool upper = box->counter_start <= 'Z';
        int64_t lo = upper ? 'A' : 'a', hi = upper ? 'Z' : 'z';
        next = std::clamp<int64_t>(next, lo, hi);
      }
      counter = next;
    }
    row.text = std::make_unique<cLayoutEntries>();
    if (r.text != nullptr && r.text != r.text_stop) {
      rRFToken* at = r.text;
      BuildEntries(at, r.text_stop, links, *row.text);
    }
  }
  // Set before the early return, so the caller skips the list even when it adds nothing.
  position = closer;
  if (!any) return;
  entries.push_back({leBox, std::move(box), nullptr});
}

// --- the staged object ------------------------------------------------------

struct cComplexText::rSaved {
  double height = 0;
  std::string face;
  uint8_t style = 0;
  cFont* selected = nullptr;
  uint8_t align_h = 0, align_v = 0;
  // Null until SaveAndSelect has run, which tells Restore that there is nothing to put back.
  cFont* font = nullptr;
};

// Notes what the passes may change on the font and the surface, then selects the font. The
// surface's values must be read before SetFont, or the former selection would be lost. mSurface
// has to be set already.
void cComplexText::SaveAndSelect(rSaved& s, cFont* font) {
  s.font = font;
  s.height = font->GetHeight(), s.face = font->GetFace(), s.style = font->GetStyle();
  s.selected = mSurface->GetFont();
  s.align_h = mSurface->GetTextAlignHorizontal(), s.align_v = mSurface->GetTextAlignVertical();
  mSurface->SetFont(font);
}

// Puts back what SaveAndSelect noted, calling the font's setters only for values that differ. It
// works through mSurface, which must still be the surface used for saving.
void cComplexText::Restore(const rSaved& s) {
  if (s.font == nullptr) return;
  if (s.font->GetFace() != s.face) s.font->SetFace(s.face);
  if (s.font->GetStyle() != s.style) s.font->SetStyle(s.style);
  if (std::fabs(s.font->GetHeight() - s.height) > 1e-14) s.font->SetHeight(s.height);
  if (s.selected != nullptr && mSurface->GetFont() != s.selected) mSurface->SetFont(s.selected);
  mSurface->SetTextAlignment(s.align_h, s.align_v);
}

// Every pass starts from the defaults given to Format, so replaying the same entries leads to the
// same state each time. mFont must already be the font of the pass, since the text height is read
// from it.
void cComplexText::Restart() {
  st.align_h = mDefaultH, st.align_v = mDefaultV, st.spacing = mDefaultSpacing;
  st.text_height = mFont->GetTextHeight();
  st.link = nullptr;
}

// Parses the markup into a new parser and only then replaces the old text, so markup that cannot
// be parsed leaves the earlier text and its results in use. Success discards the format and
// layout, and Format must be called next.
bool cComplexText::SetText(const std::string& markup) {
  return guard(this, false, [&] {
    auto source = std::make_unique<std::string>(markup);
    cEncoding enc;
    if (enc.AttachCharString(source.get()) < 0) raise_error(errQSFCall, "{not enc.AttachCharString(str)}");
    auto parser = std::make_unique<cParserRuneform>(false);
    if (!parser->OpenEncoding(&enc)) {
      const cExceptionLog* log = parser->ExceptionLog();
      // Log records count from 1, so the record at Count() is the latest; without a log the
      // general code is used.
      int32_t code = log != nullptr && log->Count() > 0 ? log->Record(log->Count())->code : errQSFCall;
      raise_error(code, "{not cParserRuneform.OpenEncoding(enc)}");
    }
    mEntries.clear(), mLinks.clear();
    // -1 marks the text size as not measured.
    mTextWidth = mTextHeight = -1.0, mLayoutWidth = 0;
    mHasFormat = mHasLayout = false;
    mParser = std::move(parser);
    mSource = *source;
    mHasText = true;
    return true;
  });
}

// Reads the parsed text into entries for a surface and a font; SetText has to have succeeded
// before. Earlier results are dropped first, so a failed call leaves the object without a format.
// The font is changed during the walk and put back afterwards, on failure too.
bool cComplexText::Format(cRendererSurface* surface, cFont* font, uint8_t align_h, uint8_t align_v,
                          double spacing, uint8_t option) {
  mEntries.clear(), mLinks.clear();
  mTextWidth = mTextHeight = -1.0, mLayoutWidth = 0;
  mHasFormat = mHasLayout = false;
  mLinkCursor = 0;
  // Declared outside the guarded part so that the font and surface can be restored after an error.
  rSaved saved;
  bool ok = guard(this, false, [&] {
    if (!mHasText) raise_error(errPreCondition, "{not mHasText}");
    if (surface == nullptr) raise_error(errPreCondition, "{lmx = NIL}");
    if (font == nullptr) raise_error(errPreCondition, "{fonts = NIL}");
    mSurface = surface, mFont = font;
    SaveAndSelect(saved, font);
    mFrames.clear(), mVars.clear();
    mOption = option, mDefaultSpacing = spacing, mDefaultH = align_h, mDefaultV = align_v;
    // Clears the whole state, colours and marks included, before Restart fills in the defaults;
    // the other order would wipe them.
    st = rFormatState{};
    Restart();
    rRFToken* position = mParser->FirstToken();
    BuildEntries(position, nullptr, mLinks, mEntries);
    // Spans that were never closed are forgotten here; their changes simply last to the end of the
    // text.
    mFrames.clear();
    mHasFormat = true;
    return true;
  });
  Restore(saved);
  // A walk that broke off leaves part of its entries behind, which must not reach Layout.
  if (!ok) mEntries.clear(), mLinks.clear(), mFrames.clear();
  return mHasFormat;
}

// Places the entries below one another for the given width. It can be repeated with other widths
// after one Format. A negative width changes nothing and only tells whether a layout exists.
bool cComplexText::Layout(double width) {
  if (width < 0) return mHasLayout;
  mHasLayout = false;
  mTextWidth = mTextHeight = -1.0, mLayoutWidth = 0;
  rSaved saved;
  guard(this, false, [&] {
    if (!mHasFormat) raise_error(errPreCondition, "{not mHasFormat}");
    SaveAndSelect(saved, mFont);
    Restart();
    // The boxes register their links anew, so pointers from FirstLink or NextLink do not survive a
    // new layout.
    mLinks.clear();
    mLinkCursor = 0;
    double y = 0, widest = 0;
    for (rLayoutEntry& e : mEntries) {
      if (e.kind == leProperties) {
        // Replayed in order so that each box is measured with the font and alignment in force at
        // its place.
        e.props->PreviewAll(*this);
        continue;
      }
      e.box->x = 0, e.box->y = y;
      if (e.kind == leBox) {
        if (!e.box->Layout(*this, mLinks, width))
          raise_error(errQSFCall, "{not box.span.Layout(Self,width)}");
        // Fixed boxes add height below but do not widen the text.
        widest = std::max(widest, e.box->width);
      }
      y += e.box->height;
    }
    mTextWidth = widest, mTextHeight = y, mLayoutWidth = width;
    mHasLayout = true;
    return true;
  });
  Restore(saved);
  return mHasLayout;
}

// Draws the laid out entries at (x, y) with the font selected on the given surface, which may be
// another than the one used for Format. It needs a valid layout and an attached surface. Property
// entries are drawn in sequence with the boxes, so each box sees the state of its place.
bool cComplexText::Render(cRendererSurface* surface, uint8_t flags, double x, double y, cHitTest* hit) {
  rSaved saved;
  cRendererSurface* before = mSurface;
  bool ok = guard(this, false, [&] {
    if (!mHasLayout) raise_error(errPreCondition, "{not mHasLayout}");
    if (surface == nullptr || !surface->IsAttached()) raise_error(errPreCondition, "{not lmx.DocRendering}");
    cFont* font = surface->GetFont();
    if (font == nullptr) raise_error(errPreCondition, "{fonts = NIL}");
    mSurface = surface;
    cFont* formatted = mFont;
    mFont = font;
    SaveAndSelect(saved, font);
    Restart();
    for (rLayoutEntry& e : mEntries) {
      if (e.kind == leBox)
        e.box->Render(*this, flags, x, y, hit);
      else if (e.kind == leProperties)
        e.props->Draw(*this);
    }
    mFont = formatted;
    return true;
  });
  // Must come before mSurface is set back below, because Restore works on the surface that was
  // drawn to.
  if (saved.font != nullptr) Restore(saved);
  if (!ok && before != nullptr) mSurface = before;
  return ok;
}

// The cursor holds the index of the next link to hand out, so starting again is setting it to 0.
// Links exist only while there is a layout.
rHyperLink* cComplexText::FirstLink() {
  mLinkCursor = 0;
  if (!mHasLayout || mLinks.empty()) return nullptr;
  return mLinks[mLinkCursor++].get();
}

// A cursor of 0 means FirstLink has not been called since the last Layout or Format, and nothing
// is returned then.
rHyperLink* cComplexText::NextLink() {
  if (!mHasLayout || mLinkCursor == 0 || mLinkCursor >= mLinks.size()) return nullptr;
  return mLinks[mLinkCursor++].get();
}

// Keeps one formatted text in slot and rebuilds it when the text's checksum, width, alignment or
// font differs. The surface is not compared. Empty text or a null font gives true with no new
// object, so callers must check the slot as well as the result.
bool build_complex_text_cached(const std::string& text, cRendererSurface* surface, cFont* font,
                               std::unique_ptr<cComplexText>& slot, uint32_t& crc, int32_t width,
                               uint8_t align_h) {
  // Empty text has the fixed checksum 0.
  uint32_t now = text.empty() ? 0 : ~crc32_update(0xFFFFFFFFu, text.data(), int32_t(text.size()));
  if (now == crc && slot != nullptr && slot->GetLayoutWidth() == width && slot->DefaultAlignH() == align_h &&
      slot->FormatFont() == font)
    return true;
  // Recorded before building. If the build then fails, the slot is empty, so the next call with
  // the same text tries again.
  if (now != crc) crc = now, slot.reset();
  if (font == nullptr || text.empty()) return true;
  // The old object goes before the new one is built, so a failure never leaves a layout for other
  // settings in the slot.
  slot.reset();
  auto built = std::make_unique<cComplexText>();
  try {
    if (!built->SetText(str_bars_to_markup(text) + "~)") ||
        !built->Format(surface, font, align_h, ALIGN_BOTTOM, surface->GetLineSpacing(), 1) ||
        !built->Layout(width))
      raise_error(errRunTime, "{build_complex_text_cached}");
  } catch (const std::exception&) {
    return false;
  }
  slot = std::move(built);
  return true;
}
