// Rich text: the property objects, bits, boxes, line breaking and drawing.
#include <algorithm>
#include <cmath>

#include "core/qsf_colors.h"
#include "core/qsf_platform_ui.h"
#include "images/qsf_bitmap_filters.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_state.h"
#include "render/qsf_renderer_text.h"
#include "richtext/qsf_complex_text.h"

// --- properties -------------------------------------------------------------

bool cLayoutProperty::Preview(cComplexText& text) {
  // A property that does not override this has no effect on measuring or layout, and true lets
  // PreviewAll go on to the next entry.
  return true;
}

// Changes the font or the link state ahead of drawing, so that the bits after this property are
// measured and linked with it in force.
bool cPropertyString::Preview(cComplexText& text) {
  if (kind == lpFace) {
    // A face can be set only on a cFontWinTT; with another kind of font the face stays, and the
    // height is merely read again.
    if (auto* font = dynamic_cast<cFontWinTT*>(text.mFont)) font->SetFace(value);
    text.st.text_height = text.mFont->GetTextHeight();
  } else if (kind == lpHref) {
    // An empty href ends the link. Otherwise the state points at this property itself, which must
    // therefore outlive every use of st.link.
    text.st.link = value.empty() ? nullptr : this;
  }
  return true;
}

bool cPropertyValue::Preview(cComplexText& text) {
  text.st.spacing = value;
  return true;
}

// The conditional chooses which of the two fields is assigned. Layout copies both into each bit,
// so a change reaches only bits set up after it.
bool cPropertyAlign::Preview(cComplexText& text) {
  (kind == lpAlignX ? text.st.align_h : text.st.align_v) = value;
  return true;
}

// Covers only the kinds that layout needs. Strikeout, underline and piecewise fall through
// unchanged here and reach the surface through Apply.
bool cPropertyStatus::Preview(cComplexText& text) {
  cFont* font = text.mFont;
  if (kind == lpBold || kind == lpItalic) {
    uint8_t bit = kind == lpBold ? 1 : 2;
    // Bit 1 is bold and bit 2 italic, each switched without touching the other: style 3 with
    // italic turned off becomes 1.
    font->SetStyle(value != 0 ? (font->GetStyle() | bit) : (font->GetStyle() & ~bit));
    text.st.text_height = font->GetTextHeight();
  } else if (kind == lpFlat) {
    // Flat and outlined are opposites, so each of the two kinds writes both the surface flag and
    // st.flat, one of them inverted.
    text.mSurface->SetTextOutlined(value == 0);
    text.st.flat = value;
  } else if (kind == lpOutline) {
    text.mSurface->SetTextOutlined(value);
    text.st.flat = value == 0;
  }
  return true;
}

// Overwrites the property's own value with what is in force now, so that a later Apply of the same
// property puts that state back.
void cPropertyStatus::Capture(cComplexText& text) {
  cRendererSurface* s = text.mSurface;
  switch (kind) {
    case lpBold:
      value = (text.mFont->GetStyle() & 1) != 0;
      break;
    case lpItalic:
      value = (text.mFont->GetStyle() & 2) != 0;
      break;
    case lpStrike:
      value = s->GetStrikeout();
      break;
    case lpUnder:
      value = s->GetUnderline();
      break;
    case lpPiecewise:
      value = s->GetUnderlinePiecewise();
      break;
    case lpFlat:
      value = s->IsTextOutlined() == 0;
      break;
    case lpOutline:
      value = s->IsTextOutlined() != 0;
      break;
  }
}

void cPropertyStatus::Apply(cComplexText& text, bool captured) {
  cRendererSurface* s = text.mSurface;
  switch (kind) {
    case lpStrike:
      s->SetStrikeout(value, 0);
      break;
    case lpUnder:
      s->SetUnderline(value, 0);
      break;
    case lpPiecewise:
      s->SetStrikeoutPiecewise(value), s->SetUnderlinePiecewise(value);
      break;
    case lpFlat:
      s->SetTextOutlined(value == 0);
      break;
    case lpOutline:
      s->SetTextOutlined(value);
      break;
    default:
      // Bold and italic change the font rather than the surface, and Preview already does exactly
      // that.
      Preview(text);
  }
}

// Only the layout state is changed here; the surface keeps its colours until Apply runs during
// drawing.
bool cPropertyColor::Preview(cComplexText& text) {
  switch (kind) {
    case lpTextColor:
      text.st.text_color = value;
      break;
    case lpBackground:
      text.st.background = value;
      break;
    case lpPenColor:
      text.st.pen = value;
      break;
    case lpFillColor:
      text.st.fill = value;
      break;
  }
  return true;
}

// Colours are swapped between red and blue because the setters used in Apply take ARGB order. The
// value 0 stands for no background, pen or fill, which Apply turns into switching it off.
void cPropertyColor::Capture(cComplexText& text) {
  cRendererSurface* s = text.mSurface;
  switch (kind) {
    case lpTextColor:
      value = color_swap_rb(s->GetTextColor());
      break;
    case lpBackground:
      value = s->HasTextBackground() ? color_swap_rb(s->GetTextBackground()) : 0;
      break;
    case lpPenColor:
      value = s->HasPen() && s->IsSolidPen() ? color_swap_rb(s->GetPenColor()) : 0;
      break;
    case lpFillColor:
      value = s->HasFill() && s->IsSolidFill() ? color_swap_rb(s->GetFillColor()) : 0;
      break;
  }
}

void cPropertyColor::Apply(cComplexText& text, bool captured) {
  cRendererSurface* s = text.mSurface;
  switch (kind) {
    case lpTextColor:
      s->SetTextColorARGB(value);
      break;
    case lpBackground:
      // Testing the whole value against 0 means that fully transparent black cannot be told from
      // "none".
      value != 0 ? s->SetTextBackgroundARGB(value) : s->NoTextBackground();
      break;
    case lpPenColor:
      if (value != 0)
        s->PenOn(), s->SetPenColorARGB(value);
      else
        s->NoPen();
      break;
    case lpFillColor:
      if (value != 0)
        s->FillOn(), s->SetFillColorARGB(value);
      else
        s->NoFill();
      break;
  }
}

bool cPropertyUnitValue::Preview(cComplexText& text) {
  if (unit == fsPixels)
    text.mFont->SetHeight(size);
  else
    text.mFont->SetPointSize(size);
  text.st.text_height = text.mFont->GetTextHeight();
  return true;
}

// The size is taken in pixels, so restoring it goes through SetHeight and involves no point
// conversion.
void cPropertyUnitValue::Capture(cComplexText& text) {
  unit = fsPixels;
  size_kind = fsAbsolute;
  size = text.mFont->GetHeight();
}

rPropertyEntry* cPropertyEntries::Append(std::unique_ptr<cLayoutProperty> prop) {
  auto e = std::make_unique<rPropertyEntry>();
  e->prop = std::move(prop);
  push_back(std::move(e));
  // The raw pointer stays valid while the list holds the entry, since later insertions move only
  // the owning pointers. Entries can therefore name each other as partners.
  return back().get();
}

rPropertyEntry* cPropertyEntries::Prepend(std::unique_ptr<cLayoutProperty> prop) {
  auto e = std::make_unique<rPropertyEntry>();
  e->prop = std::move(prop);
  insert(begin(), std::move(e));
  return front().get();
}

// Applies the entries in order. A marked entry first lets its partner record the state it is about
// to replace, and the partner restores that state when its own turn comes. With bold off, for
// example, the partner captures 0, bold goes on, and the partner's later Apply turns it off again.
void cPropertyEntries::Draw(cComplexText& text) {
  for (auto& e : *this) {
    if (e->mark != 0 && e->partner != nullptr && e->partner->prop != nullptr) {
      // Must come before the Apply below; afterwards the partner would capture the new value and
      // restore nothing.
      e->partner->prop->Capture(text);
      e->prop->Apply(text, true);
    } else {
      e->prop->Apply(text, false);
    }
  }
}

// Stops at the first property that refuses, leaving the ones after it without a preview.
bool cPropertyEntries::PreviewAll(cComplexText& text) {
  for (auto& e : *this)
    if (!e->prop->Preview(text)) return false;
  return true;
}

// --- bits -------------------------------------------------------------------

namespace {
bool is_text(const rTextBit& b) {
  return b.kind == tbText || b.kind == tbWide;
}
bool fits_byte(const std::u32string& s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) { return c < 256; });
}
}  // namespace

// Extends the last bit where it can, so that a run of text in one style is measured and drawn as
// one string.
void cTextBits::AppendText(const std::u32string& points) {
  if (points.empty()) return;
  if (!empty() && is_text(back())) {
    back().text += points;
    // The kind only ever widens: one character of 256 or above makes the whole bit tbWide, and
    // narrower text added later leaves it so.
    if (!fits_byte(points)) back().kind = tbWide;
    return;
  }
  // A waiting run of non-breaking spaces becomes the front of the text: a count of 2 followed by
  // "ab" gives "  ab" in one bit. Plain spaces serve here because lines break only between bits,
  // not inside one.
  if (!empty() && back().kind == tbNbsp) {
    rTextBit& b = back();
    b.text = std::u32string(b.count, U' ') + points;
    b.count = 0;
    b.kind = fits_byte(b.text) ? tbText : tbWide;
    return;
  }
  rTextBit& b = emplace_back();
  b.kind = fits_byte(points) ? tbText : tbWide;
  b.text = points;
}

void cTextBits::AppendNbsp(uint32_t n) {
  if (!empty() && is_text(back())) {
    // Character 160 is below 256, so the bit's kind needs no change.
    back().text.append(n, char32_t(160));
  } else if (!empty() && back().kind == tbNbsp) {
    back().count += n;
  } else {
    rTextBit& b = emplace_back();
    b.kind = tbNbsp;
    b.count = n;
  }
}

void cTextBits::AppendSpaces(uint32_t n) {
  if (!empty() && back().kind == tbSpace) {
    back().count += n;
    return;
  }
  rTextBit& b = emplace_back();
  b.kind = tbSpace;
  // A new space bit holds at least one space; a count of 0 added to an existing run adds nothing.
  b.count = n == 0 ? 1 : n;
}

// Adds nothing at the start or after a space, break or property, so calling it repeatedly cannot
// pile up spaces.
void cTextBits::AppendSpaceAfterText() {
  if (empty() || !is_text(back())) return;
  rTextBit& b = emplace_back();
  b.kind = tbSpace;
  b.count = 1;
}

void cTextBits::AppendBreaks(uint32_t n) {
  if (!empty() && back().kind == tbBreak) {
    back().count += n;
    return;
  }
  rTextBit& b = emplace_back();
  b.kind = tbBreak;
  b.count = n;
}

// A property bit ends merging: text appended after it starts a new bit, which Group can later tie
// to the word before it.
void cTextBits::AppendProperties(std::unique_ptr<cPropertyEntries> entries) {
  rTextBit& b = emplace_back();
  b.kind = tbProperty;
  b.props = std::move(entries);
}

// Ties the pieces of a word that properties split, so that layout never breaks a line inside it.
// The first piece holds the index of the last one, later pieces and properties hold -1, and a
// space or break ends the group and holds its own index. For "foo", property, "bar", space the
// values are 2, -1, -1, 3.
void cTextBits::Group() {
  int32_t open = -1;
  for (int32_t i = 0; i < int32_t(size()); ++i) {
    rTextBit& b = (*this)[i];
    if (is_text(b) || b.kind == tbNbsp) {
      if (open < 0) {
        open = i;
        b.group_end = i;
      } else {
        b.visible = 1;
        b.group_end = -1;
        (*this)[open].group_end = i;
      }
    } else if (b.kind == tbProperty) {
      b.group_end = -1;
    } else {
      open = -1;
      b.group_end = i;
    }
  }
}

// --- boxes ------------------------------------------------------------------

bool cBoxSpace::Format(cComplexText& text, cHyperLinks& links) {
  // The box stands for vertical room only: count lines of the current font, with no width.
  width = 0;
  height = count * text.mFont->GetTextHeight();
  return true;
}

bool cBoxString::Format(cComplexText& ct, cHyperLinks& links) {
  rRectDouble e = ct.Measure(text);
  width = e.right - e.left, height = e.bottom - e.top;
  link = ct.MakeLink(links);
  return true;
}

// The width is ignored because the string is never wrapped; its size stays as Format measured it,
// and only the link is made anew.
bool cBoxString::Layout(cComplexText& ct, cHyperLinks& links, double w) {
  link = ct.MakeLink(links);
  return true;
}

namespace {
// Draws one string of a box or bit at (x, y), with the glow behind it when linked.
void draw_string(cComplexText& ct, const std::u32string& text, rHyperLink* link, uint8_t flags, double x,
                 double y, cHitTest* hit) {
  cRendererSurface* s = ct.mSurface;
  rTextUnits units{std::u32string_view(text)};
  // Words are placed by their line box, not by their ink: drawn on the
  // baseline, a word without ascenders sits on the same line as one with.
  cFont* font = s->GetFont();
  const uint8_t va = s->GetTextAlignVertical();
  if (font != nullptr) {
    // Turns y from the top, middle or bottom of the line box into the baseline. With ascent 16,
    // descent 4, height 20 and y 100, the baseline is 116 for top, 106 for centre and 96 for
    // bottom.
    y += va == ALIGN_CENTER   ? font->GetAscent() - font->GetTextHeight() / 2
         : va == ALIGN_BOTTOM ? -font->GetDescent()
                              : font->GetAscent();
    // This alignment is left on the surface, so each caller sets its own before calling; va above
    // had to be read first.
    s->SetTextAlignment(ALIGN_LEFT, ALIGN_BOTTOM);
  }
  if (link != nullptr) {
    // Flag 4 selects linked strings, 2 unlinked ones and 8 both, which lets a caller paint the two
    // in separate passes.
    if ((flags & (4 | 8)) == 0) return;
    rRectDouble r = s->TextBounds(units, 1, x, y);
    if (link->hit == nullptr) link->hit = std::make_unique<cHitTest>();
    link->hit->Clear();
    // Pen, fill and shadow are saved because the rectangle below needs its own; they go back
    // before the text is drawn.
    std::unique_ptr<cPen> pen(s->GetPen());
    std::unique_ptr<cFill> fill(s->GetFill());
    std::unique_ptr<cShadow> shadow(s->GetShadow());
    s->NoPen();
    s->FillOn();
    // White with alpha 1 of 255 is practically invisible, yet the rectangle is still painted, so
    // the link's zone covers the whole text bounds and not just the glyphs.
    s->SetFillColorARGB(0x01FFFFFFu);
    s->NoShadow();
    s->DrawRectangle(r.left, r.top, r.right, r.bottom, link->hit.get());
    s->SetPen(pen.get(), false);
    s->SetFill(fill.get(), false);
    s->SetShadow(shadow.get());
    // Copied so that the callback does not depend on the link object.
    const uint8_t state = link->state;
    s->SetFilterCallback(
        [state](cBitmap* bitmap, bool& keep, cBase*) {
          bf_invert(bitmap, 0, {});
          if (state == 1)
            bf_keep_red(bitmap, 0, {}, 1.0);
          else if (state == 2)
            bf_keep_green(bitmap, 0, {}, 1.0);
          else
            bf_keep_blue(bitmap, 0, {}, 1.0);
          bf_lightness(bitmap, 100, 0, {});
          bf_gaussian_blur(bitmap, 1, 0, {});
        },
        10, nullptr);
    // This first drawing passes through the filter and gives the blurred glow: red for state 1,
    // green for 2, blue otherwise. The filter is then cleared, so the second drawing puts sharp
    // text on top, and only that one is recorded in hit.
    s->DrawText(units, x, y, nullptr);
    s->ClearFilterCallback();
    s->DrawText(units, x, y, hit);
  } else if ((flags & (2 | 8)) != 0) {
    s->DrawText(units, x, y, hit);
  }
}
}  // namespace

void cBoxString::Render(cComplexText& ct, uint8_t flags, double px, double py, cHitTest* hit) {
  ct.mSurface->SetTextAlignment(ALIGN_LEFT, ALIGN_TOP);
  draw_string(ct, text, link, flags, px + x, py + y, hit);
}

// Measures the bits in order and previews each property on the way, so every bit gets its size in
// the font in force at its place. Layout relies on these sizes and does not measure again.
bool cBoxComplex::Format(cComplexText& ct, cHyperLinks& links) {
  try {
    for (rTextBit& b : bits) {
      if (is_text(b)) {
        rRectDouble e = ct.Measure(b.text);
        b.width = e.right - e.left, b.height = e.bottom - e.top;
      } else if (b.kind == tbSpace || b.kind == tbNbsp) {
        rRectDouble e = ct.Measure(U" ");
        // One space is measured and multiplied: 3 spaces of width 5 take 15.
        b.width = (e.right - e.left) * b.count, b.height = e.bottom - e.top;
      } else if (b.kind == tbProperty) {
        b.props->PreviewAll(ct);
      }
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

namespace {
// A negative group_end means the bit stands alone for stepping, so loops over a group always cover
// at least the bit itself.
int32_t end_of(const cTextBits& bits, int32_t i) {
  return bits[i].group_end < 0 ? i : bits[i].group_end;
}
double group_width(const cTextBits& bits, int32_t i) {
  double w = 0;
  for (int32_t j = i, e = end_of(bits, i); j <= e; ++j) {
    uint8_t k = bits[j].kind;
    if (k == tbText || k == tbWide || k == tbSpace || k == tbNbsp) w += bits[j].width;
  }
  return w;
}
}  // namespace

// Works in two passes because alignment needs the widest line, known only when all lines are
// broken. The first hides bits that take no place and finds that width; the second breaks the
// lines again by the same rule and sets positions. A width of 0 means no wrapping.
bool cBoxComplex::Layout(cComplexText& ct, cHyperLinks& links, double W) {
  const bool wrap = std::fabs(W) > 1e-14;
  const int32_t n = int32_t(bits.size());
  auto setup = [&](rTextBit& b) {
    b.visible = 1, b.line_end = 0, b.link = nullptr;
    b.align_h = ct.st.align_h, b.align_v = ct.st.align_v, b.spacing = ct.st.spacing;
    b.line_height = b.height;
  };
  auto link_of = [&](rTextBit& b) {
    if (is_text(b) || b.kind == tbSpace || b.kind == tbNbsp) b.link = ct.MakeLink(links);
  };
  // Handles the rest of a group, which the main loop jumps over, so that a property inside a word
  // still affects the pieces and words after it.
  auto walk = [&](int32_t i) {
    for (int32_t j = i + 1, e = end_of(bits, i); j <= e; ++j) {
      if (bits[j].kind == tbProperty) {
        bits[j].visible = 0;
        bits[j].props->PreviewAll(ct);
      } else {
        link_of(bits[j]);
      }
    }
  };
  // Pass 1: which bits are placed, and the widest line.
  bool in_line = false;
  double lw = 0, widest = 0;
  int32_t last = -1;
  auto finish1 = [&] {
    // A space at the end of a line is hidden and its width taken back, so it does not shift
    // right-aligned or centred text.
    if (last >= 0 && bits[last].kind == tbSpace) bits[last].visible = 0, lw -= bits[last].width;
    if (last >= 0) bits[end_of(bits, last)].line_end = 1;
    widest = std::max(widest, lw);
    in_line = false;
  };
  for (int32_t i = 0; i < n;) {
    rTextBit& b = bits[i];
    const int32_t e = end_of(bits, i);
    setup(b);
    // The whole group is set up before walk previews its inner properties, so all pieces of a word
    // share the alignment and spacing in force at its start.
    for (int32_t j = i + 1; j <= e; ++j) setup(bits[j]);
    if (is_text(b)) {
      double gw = group_width(bits, i);
      // With W 100, a line of 70 and a word of 40, the line ends first. A word wider than W still
      // gets a line of its own, so widest can exceed W.
      if (in_line && wrap && lw + gw > W) finish1();
      link_of(b);
      lw = in_line ? lw + gw : gw;
      in_line = true;
      walk(i);
      last = i;
    } else if (b.kind == tbSpace) {
      // Spaces at the start of a line are dropped; one that does not fit ends the line and is
      // dropped as well.
      if (!in_line) {
        b.visible = 0;
      } else {
        double gw = group_width(bits, i);
        link_of(b);
        if (!wrap || lw + gw <= W) {
          lw += gw, last = i;
        } else {
          finish1();
          b.visible = 0;
        }
      }
    } else if (b.kind == tbNbsp) {
      b.visible = 0;
    } else if (b.kind == tbBreak) {
      if (in_line) finish1();
      b.visible = 0;
    } else if (b.kind == tbProperty) {
      b.visible = 0;
      b.props->PreviewAll(ct);
    }
    i = e + 1;
  }
  if (in_line) finish1();
  // Pass 2: positions.
  double top = 0, lh = 0, sp = 0;
  int32_t first = -1;
  in_line = false;
  lw = 0, last = -1;
  auto finish2 = [&](bool last_line) {
    if (bits[last].kind == tbSpace) lw -= bits[last].width;
    // Lines are aligned within the wider of the given width and the widest line, so an overlong
    // word does not push other lines to a negative x.
    const double B = std::max(W, widest);
    const int32_t stop = end_of(bits, last);
    double sx = 0, gap = 0;
    uint8_t ha = bits[first].align_h;
    if (ha == ALIGN_JUSTIFY) {
      // Justified text stretches every line except the last one and those directly followed by a
      // break.
      bool left = last_line || (stop + 1 < n && bits[stop + 1].kind == tbBreak);
      ha = left ? ALIGN_LEFT : ALIGN_WIDTH;
    }
    if (ha == ALIGN_RIGHT) {
      sx = B - lw;
    } else if (ha == ALIGN_CENTER) {
      sx = (B - lw) / 2;
    } else if (ha == ALIGN_WIDTH) {
      // Counts words and visible spaces alike, a split word once, as its later pieces have
      // group_end -1. Three words and two spaces make 5 items, so 20 units of free room give 4
      // gaps of 5.
      int32_t items = 0;
      for (int32_t j = first; j <= stop; ++j)
        if (bits[j].visible != 0 && (bits[j].kind == tbSpace || (is_text(bits[j]) && bits[j].group_end >= 0)))
          ++items;
      gap = items > 1 ? std::max(0.0, (B - lw) / (items - 1)) : 0;
    }
    // Spacing becomes part of the line height before positions are set, so centred and
    // bottom-aligned bits move with it.
    lh += sp;
    double added = 0;
    int32_t group_stop = -1;
    for (int32_t j = first; j <= stop; ++j) {
      rTextBit& b = bits[j];
      if (b.group_end >= 0) group_stop = b.group_end;
      if (b.visible == 0) continue;
      b.x = sx + added;
      sx += b.width;
      // The gap is added only after the last piece of a group, which keeps a word with a style
      // change inside it together.
      if (j == group_stop) added += gap;
      b.y = b.align_v == ALIGN_CENTER ? top + lh / 2 : b.align_v == ALIGN_BOTTOM ? top + lh : top;
      // The rectangle includes the box's own x and y, so the box must have its position before
      // Layout runs.
      if (b.link != nullptr) b.link->rect = rRectDouble{y + top, x + b.x, x + b.x + b.width, y + top + lh};
    }
    top += lh;
    in_line = false;
  };
  for (int32_t i = 0; i < n;) {
    rTextBit& b = bits[i];
    const int32_t e = end_of(bits, i);
    if (is_text(b) || (b.kind == tbSpace && in_line)) {
      double gw = group_width(bits, i);
      // This test has to stay the same as in the first pass; otherwise lines would break at other
      // places than those whose spaces were hidden.
      if (in_line && (!wrap || lw + gw <= W)) {
        lh = std::max(lh, b.line_height), lw += gw, last = i;
      } else {
        if (in_line) finish2(false);
        // Only text opens a line, and that first bit also decides the line's spacing.
        if (is_text(b)) first = i, lh = b.line_height, sp = b.spacing, lw = gw, last = i, in_line = true;
      }
    } else if (b.kind == tbBreak && in_line) {
      finish2(false);
    }
    i = e + 1;
  }
  if (in_line) finish2(true);
  width = widest;
  height = top;
  return true;
}

// Properties are applied between the strings even though Layout marked them invisible, because the
// flag concerns placing only. Skipping one would leave the following text in the wrong style.
void cBoxComplex::Render(cComplexText& ct, uint8_t flags, double px, double py, cHitTest* hit) {
  for (rTextBit& b : bits) {
    if (is_text(b) && b.visible != 0) {
      // Must match the alignment Layout used for b.y, which is the top, middle or bottom of the
      // line accordingly.
      ct.mSurface->SetTextAlignment(ALIGN_LEFT, b.align_v);
      draw_string(ct, b.text, b.link, flags, px + x + b.x, py + y + b.y, hit);
    } else if (b.kind == tbProperty) {
      b.props->Draw(ct);
    }
  }
}

// --- tag lists --------------------------------------------------------------

bool cBoxTags::Layout(cComplexText& ct, cHyperLinks& links, double W) {
  // Sets labels in one column and texts in another. The labels are laid out first, since their
  // width decides what is left for the texts.
  const double space = [&] {
    rRectDouble e = ct.Measure(U" ");
    return e.right - e.left;
  }();
  auto label_width = [&](double cell) {
    double widest = 0;
    for (rTagRow& r : rows) {
      if (r.tags != nullptr) {
        // The answer -1 reports a failed layout; a successful one is at least 0, as widest starts
        // there.
        if (!r.tags->Layout(ct, links, cell)) return -1.0;
        r.label_width = r.tags->width, r.label_height = r.tags->height;
      } else if (r.label != nullptr) {
        if (!ct.LayoutCell(*r.label, links, cell, r.label_width, r.label_height)) return -1.0;
      }
      widest = std::max(widest, r.label_width);
    }
    return widest;
  };
  // Mode 1 is a percentage of W, 2 a plain length, 3 points, 4 millimetres and 5 a number of
  // spaces. At 96 dpi, 12 points give 16 and 25.4 millimetres give 96. A percentage needs a
  // positive W, otherwise the fallback is used.
  auto by_mode = [&](uint8_t mode, double value, double fallback) {
    switch (mode) {
      case 1:
        return W > 0 ? W / 100 * value : fallback;
      case 2:
        return value;
      case 3:
        return screen_dpi_y() * value / 72;
      case 4:
        return screen_dpi_y() * value / 25.4;
      case 5:
        return value * space;
      default:
        return fallback;
    }
  };
  double auto_width = label_width(0);
  if (auto_width < 0) return false;
  mWTags = std::max(0.0, width_mode == 0 ? auto_width : by_mode(width_mode, width_value, auto_width));
  // With a width set by mode, the labels are laid out again to wrap within it. A label that still
  // comes out wider widens the column.
  if (mWTags > 0 && width_mode >= 1 && width_mode <= 5) {
    double widest = label_width(mWTags);
    if (widest < 0) return false;
    mWTags = std::max(mWTags, widest);
  }
  pitch = std::max(
      0.0, pitch_mode >= 1 && pitch_mode <= 5 ? by_mode(pitch_mode, pitch_value, 2 * space) : 2 * space);
  // With W 400, labels 60 and pitch 10, the texts get 330. When nothing is left the result is 0,
  // and the text cells are not laid out below.
  mWText = std::max(0.0, W - pitch - mWTags);
  double top = 0, widest = 0;
  for (rTagRow& r : rows) {
    if (mWText > 0 && r.text != nullptr &&
        !ct.LayoutCell(*r.text, links, mWText, r.text_width, r.text_height))
      return false;
    r.row_width = mWTags + pitch + r.text_width;
    double room = mWTags - r.label_width;
    r.label_x = label_align == ALIGN_RIGHT ? room : label_align == ALIGN_CENTER ? room / 2 : 0;
    r.label_y = top;
    r.text_x = mWTags + pitch;
    r.text_y = top;
    // The taller of label and text sets the row height, so the next row clears both.
    r.row_height = std::max(r.label_height, r.text_height);
    top += r.row_height;
    widest = std::max(widest, r.row_width);
  }
  width = widest;
  height = top;
  return true;
}

// Adds the offsets from Layout to the box's position. A nested tag list takes precedence over a
// label, in the same order as when the widths were computed.
void cBoxTags::Render(cComplexText& ct, uint8_t flags, double px, double py, cHitTest* hit) {
  for (rTagRow& r : rows) {
    if (r.tags != nullptr)
      r.tags->Render(ct, flags, px + x + r.label_x, py + y + r.label_y, hit);
    else if (r.label != nullptr)
      ct.RenderCell(*r.label, flags, px + x + r.label_x, py + y + r.label_y, hit);
    if (r.text != nullptr) ct.RenderCell(*r.text, flags, px + x + r.text_x, py + y + r.text_y, hit);
  }
}
