// The drawing objects written back as document text, each in the form the
// entry reader takes, so that a written skin reads back as the same skin.
#include <utility>

#include "core/qsf_base_strings.h"
#include "skins/com_skins_animations.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_gradient.h"
#include "skins/com_skins_keywords.h"
#include "skins/com_skins_objects.h"
#include "skins/com_skins_values.h"

namespace {

std::string quoted(std::string_view text) {
  return "\"" + str_double_quotes(text) + "\"";
}

std::string yes_no(bool b) {
  return b ? "yes" : "no";
}

std::string number(double x) {
  return float_to_str(x, 0, cnFmtAutoDecimals);
}

// An unresolved reference goes out under the name it asked for, so the document does not lose it.
std::string ref_name(const rObjRefByName& ref) {
  return ref.target ? ref.target->Name : ref.name;
}

// The line of one metadata element: header, the kind's keys, closed.
class cLine {
 public:
  // Leaves the element open: the keys follow, each with its own leading semicolon, and Meta or
  // Opener closes it. show and isok appear just when they are off, so a plain entry named a starts
  // as ~{draw_line <entry;name="a".
  cLine(const rDrawEntry* entry, std::string_view element) {
    mText = "~{";
    mText += element;
    mText += " <entry";
    if (!entry->Name.empty()) mText += ";name=" + quoted(entry->Name);
    if (entry->EntryType != 0) mText += ";type=" + std::string(entry_type_to_keyword(entry->EntryType));
    if (!entry->Show) mText += ";show=no";
    if (!entry->IsOk) mText += ";isok=no";
  }
  cLine& Value(std::string_view key, const rAValue& value) {
    // The semicolon travels as part of the key, so a value with nothing to write drops both. Added
    // separately, it would be left standing alone.
    mText += value_key_text(";" + std::string(key), value);
    return *this;
  }
  // The text goes in unchanged, so it must be a keyword, a number or something already quoted.
  // Free text belongs in Text().
  cLine& Raw(std::string_view key, std::string_view text) {
    mText += ";";
    mText += key;
    mText += "=";
    mText += text;
    return *this;
  }
  // An empty text still writes its key, as key="". A caller that wants the key left out has to
  // test first.
  cLine& Text(std::string_view key, std::string_view text) { return Raw(key, quoted(text)); }
  cLine& Bool(std::string_view key, bool b) { return Raw(key, yes_no(b)); }
  cLine& Number(std::string_view key, double x) { return Raw(key, number(x)); }
  cLine& Int(std::string_view key, int32_t n) { return Raw(key, int_to_str(n)); }
  cLine& Ref(std::string_view key, const rObjRefByName& ref) {
    const std::string name = ref_name(ref);
    return name.empty() ? *this : Text(key, name);
  }
  // The closed one-line element, or the structure's opener.
  std::string Meta() const { return mText + ">}"; }
  // The constructor starts mText with "~{", so index 1 is the brace to turn into a bracket. The
  // caller owes a closing "~]" line after the children.
  std::string Opener() const {
    std::string text = mText;
    text[1] = '[';
    return text + ">]";
  }

 private:
  std::string mText;
};

std::string line(std::string_view indent, const std::string& text) {
  return std::string(indent) + text;
}

}  // namespace

void rObjLine::Write(cWriteFlow* flow, const rDrawEntry* e, std::string_view indent) {
  // The same test opens every Write here: without a flow or an entry nothing is written.
  if (flow == nullptr || e == nullptr) return;
  flow->WriteLine(line(
      indent, cLine(e, "draw_line").Value("x1", x1).Value("y1", y1).Value("x2", x2).Value("y2", y2).Meta()));
}

void rObjCircle::Write(cWriteFlow* flow, const rDrawEntry* e, std::string_view indent) {
  if (flow == nullptr || e == nullptr) return;
  cLine l(e, "draw_circle");
  l.Bool("ellipse", ellipse).Value("x", x).Value("y", y).Value("r", r);
  // A plain circle leaves out rh even if one is set, since the key belongs to the ellipse form.
  if (ellipse) l.Value("rh", rh);
  l.Value("angle", angle);
  if (partial) l.Raw("partial", arc_kind_to_keyword(arc_kind));
  l.Value("start", start).Value("sweep", sweep);
  flow->WriteLine(line(indent, l.Meta()));
}

void rObjRectangle::Write(cWriteFlow* flow, const rDrawEntry* e, std::string_view indent) {
  if (flow == nullptr || e == nullptr) return;
  cLine l(e, "draw_rectangle");
  // The members dx and dy hold a size in one form and the second corner in the other, and the keys
  // tell the two apart. Outside the size form, 1, 2, 5 and 6 become x1=1, y1=2, x2=5 and y2=6.
  if (size_form)
    l.Value("x", x).Value("y", y).Value("dx", dx).Value("dy", dy);
  else
    l.Value("x1", x).Value("y1", y).Value("x2", dx).Value("y2", dy);
  l.Value("cr", cr).Value("angle", angle).Bool("indc", indc);
  // Names the values of corners by index, so its order must stay that of the array.
  static const char* const kCorner[8] = {"xtl", "ytl", "xtr", "ytr", "xbl", "ybl", "xbr", "ybr"};
  for (int i = 0; i < 8; ++i) l.Value(kCorner[i], corners[i]);
  flow->WriteLine(line(indent, l.Meta()));
}

void rObjPolygon::Write(cWriteFlow* flow, const rDrawEntry* e, std::string_view indent) {
  if (flow == nullptr || e == nullptr) return;
  std::string array;
  for (const rAValue& v : points) {
    bool unquoted = true;
    const std::string text = v.ToText(unquoted);
    // The comma goes in front of every item but the first. Testing array for empty works because
    // each value adds some text, even one with nothing to write.
    if (!array.empty()) array += ",";
    // A value with nothing to write keeps its place as an expression of 0.
    array += text.empty() ? "\"0\"" : unquoted ? text : quoted(text);
  }
  flow->WriteLine(
      line(indent, cLine(e, "draw_polygon").Bool("closed", closed).Raw("points", "[" + array + "]").Meta()));
}

void rObjPath::Write(cWriteFlow* flow, const rDrawEntry* e, std::string_view indent) {
  if (flow == nullptr || e == nullptr) return;
  cLine l(e, "draw_path");
  l.Ref("transform", transform).Bool("internal", internal).Value("angle", angle);
  flow->WriteLine(line(indent, l.Opener()));
  // The row is the command kind and the columns follow the order of its values. Shorter rows are
  // filled up with null pointers, which end the key loop below.
  static const char* const kKeys[5][6] = {{"x", "y"},
                                          {"x", "y"},
                                          {"rx", "ry", "x", "y"},
                                          {"cx", "cy", "x", "y"},
                                          {"cx1", "cy1", "cx2", "cy2", "x", "y"}};
  static const char* const kNames[5] = {"moveto", "lineto", "arcto", "quadto", "cubicto"};
  const std::string inner = std::string(indent) + "  ";
  for (const rCommand& c : commands) {
    // Kinds from 5 up have no row in either table, so they must be handled before the lookups.
    if (c.kind >= 5) {
      flow->WriteLine(inner + "~{close}");
      continue;
    }
    std::string text = "~{" + std::string(kNames[c.kind]) + " <";
    std::string keys;
    // Each key brings a leading semicolon, and the first one is cut off when the line is put
    // together: ";x=1;y=2" becomes "x=1;y=2".
    for (int i = 0; i < 6 && kKeys[c.kind][i] != nullptr; ++i)
      keys += value_key_text(";" + std::string(kKeys[c.kind][i]), c.v[i]);
    // Kind 2 is arcto, the one command with two flags besides its values.
    if (c.kind == 2) keys += ";large=" + yes_no(c.large) + ";sweep=" + yes_no(c.sweep);
    // A command without keys still needs a property list to be read as one.
    text += keys.empty() ? "x=\"0\";y=\"0\"" : keys.substr(1);
    flow->WriteLine(inner + text + ">}");
  }
  // Closes the structure begun by Opener, at the same indent as the opener.
  flow->WriteLine(std::string(indent) + "~]");
}

namespace {

// The structure form's children and closer.
void write_animations(cWriteFlow* flow, std::string_view indent, const char* const (&labels)[5],
                      const std::unique_ptr<cAnimation> (&animations)[5]) {
  // Label i belongs to slot i. An empty slot writes no line, and the label tells the others apart.
  for (int i = 0; i < 5; ++i)
    if (animations[i]) animations[i]->Write(flow, std::string(indent) + "  ", labels[i]);
  flow->WriteLine(std::string(indent) + "~]");
}

bool any(const std::unique_ptr<cAnimation> (&animations)[5]) {
  for (const auto& a : animations)
    if (a) return true;
  return false;
}

}  // namespace

void rObjString::Write(cWriteFlow* flow, const rDrawEntry* e, std::string_view indent) {
  if (flow == nullptr || e == nullptr) return;
  cLine l(e, "draw_string");
  l.Text("text", text).Value("x", x).Value("y", y).Value("angle", angle);
  l.Number("scx", scx).Number("scy", scy).Text("lang", lang).Text("cntr", cntr).Text("vrnt", vrnt);
  l.Raw("align", align_to_keyword(align)).Bool("onpath", onpath).Ref("path1", path1).Ref("path2", path2);
  l.Bool("fixed", fixed).Bool("lcut", lcut).Bool("xscale", xscale).Value("length", length);
  // Without animations one closed line is enough. With at least one, the same keys go into an
  // opener, which must be followed by write_animations because that call writes the closer.
  if (!any(animations)) return flow->WriteLine(line(indent, l.Meta()));
  // One label per slot of animations, in slot order; reordering either side alone would swap the
  // animations on reading back.
  static const char* const kLabels[5] = {"anCX", "anCY", "anAn", "anSX", "anSY"};
  flow->WriteLine(line(indent, l.Opener()));
  write_animations(flow, indent, kLabels, animations);
}

void rObjImage::Write(cWriteFlow* flow, const rDrawEntry* e, std::string_view indent) {
  if (flow == nullptr || e == nullptr) return;
  cLine l(e, "draw_image");
  l.Value("x", x).Value("y", y).Value("width", width).Value("height", height).Value("angle", angle);
  l.Ref("clip", clip).Int("cx1", crop[0]).Int("cy1", crop[1]).Int("cx2", crop[2]).Int("cy2", crop[3]);
  l.Bool("border", border).Bool("dowimg", dowimg).Bool("webimg", webimg).Bool("dorefr", dorefr);
  // A picture already taken from its container is named by the number the
  // clone gave it; a link still waiting for its picture stays as read.
  const bool carried = !webimg && link.empty() && e->LinkNumber > 0 && ImageCount() == 1;
  // A single carried picture with LinkNumber 7 is written as link="img:7", the form
  // parse_image_link takes. A web picture keeps its own link.
  l.Int("refr", refr).Text("link", carried ? "img:" + int_to_str(e->LinkNumber) : link);
  flow->WriteLine(line(indent, l.Meta()));
}

void rObjSVG::Write(cWriteFlow* flow, const rDrawEntry* e, std::string_view indent) {
  if (flow == nullptr || e == nullptr) return;
  cLine l(e, "draw_svg");
  l.Value("x", x).Value("y", y).Value("width", width).Value("height", height).Value("angle", angle);
  l.Ref("transform", transform).Bool("usetransf", usetransf);
  if (!link.empty()) l.Text("link", link);
  // A resource and animations exist only in the structure form.
  if (!uses_resource && !any(animations)) return flow->WriteLine(line(indent, l.Meta()));
  // Added after the return above, so the one-line form does not get this key.
  if (uses_resource) l.Ref("resource", resource);
  // The last two labels differ from those of a drawn string: here they are anDX and anDY.
  static const char* const kLabels[5] = {"anCX", "anCY", "anAn", "anDX", "anDY"};
  flow->WriteLine(line(indent, l.Opener()));
  write_animations(flow, indent, kLabels, animations);
}

void rObjEmbedded::Write(cWriteFlow* flow, const rDrawEntry* e, std::string_view indent) {
  if (flow == nullptr || e == nullptr) return;
  cLine l(e, "embedded");
  l.Text("filename", filename);
  // parse_uid_link takes positive numbers only, so an index of 0 or less leaves the key out
  // instead of writing a link it would refuse.
  if (data_index > 0) l.Text("link", "uid:" + int_to_str(data_index));
  flow->WriteLine(line(indent, l.Meta()));
}

void rObjPenDash::Write(cWriteFlow* flow, const rDrawEntry* e, std::string_view indent) {
  if (flow == nullptr || e == nullptr) return;
  flow->WriteLine(line(indent, cLine(e, "pendash").Text("dash", dash).Value("start", start).Meta()));
}

void rObjPenArrows::Write(cWriteFlow* flow, const rDrawEntry* e, std::string_view indent) {
  if (flow == nullptr || e == nullptr) return;
  cLine l(e, "penarrows");
  l.Bool("usebeg", usebeg).Bool("usefin", usefin).Int("begin", begin).Int("final", final);
  flow->WriteLine(line(indent, l.Meta()));
}

void rObjFont::Write(cWriteFlow* flow, const rDrawEntry* e, std::string_view indent) {
  if (flow == nullptr || e == nullptr) return;
  cLine l(e, "font");
  l.Text("face", face).Number("size", size);
  // A style of 0 has no attribute to name, so the key is left out.
  if (style != 0) l.Raw("attr", font_style_to_text(style));
  flow->WriteLine(line(indent, l.Meta()));
}

void rObjShadow::Write(cWriteFlow* flow, const rDrawEntry* e, std::string_view indent) {
  if (flow == nullptr || e == nullptr) return;
  cLine l(e, "shadow");
  // One key carries both the form and the amount: kind 1 writes drop with the amount, kind 0
  // writes zoom=2 whatever the amount is, and other kinds write zoom with the amount.
  l.Number(kind == 1 ? "drop" : "zoom", kind == 0 ? 2.0 : amount);
  l.Raw("effect", shadow_effect_to_keyword(effect)).Number("blur", blur);
  l.Raw("track", shadow_direction_to_keyword(track)).Bool("fromfill", fromfill);
  flow->WriteLine(line(indent, l.Meta()));
}

void rObjOrigin::Write(cWriteFlow* flow, const rDrawEntry* e, std::string_view indent) {
  if (flow == nullptr || e == nullptr) return;
  flow->WriteLine(line(
      indent,
      cLine(e, "origin").Raw("kind", origin_kind_to_keyword(kind)).Value("sx", sx).Value("sy", sy).Meta()));
}

void rObjMatrix::Write(cWriteFlow* flow, const rDrawEntry* e, std::string_view indent) {
  if (flow == nullptr || e == nullptr) return;
  flow->WriteLine(line(indent, cLine(e, "matrix").Opener()));
  // Indexed by the operation's kind less one, so 1 is translate and 4 is skew.
  static const char* const kOps[] = {"translate", "rotate", "scale", "skew"};
  const std::string inner = std::string(indent) + "  ";
  for (const rOperation& op : operations) {
    // Other kinds are skipped, as they would index outside the table.
    if (op.kind < 1 || op.kind > 4) continue;
    // A rotation has one value, kept in a; the other three write a as x and b as y. The operations
    // go out in list order, because changing the order of transformations generally changes their
    // result.
    std::string keys = op.kind == 2 ? value_key_text(";angle", op.a)
                                    : value_key_text(";x", op.a) + value_key_text(";y", op.b);
    // Must come before substr(1), which throws on an empty string. An operation with no value to
    // write is left out.
    if (keys.empty()) continue;
    flow->WriteLine(inner + "~{" + kOps[op.kind - 1] + " <" + keys.substr(1) + ">}");
  }
  flow->WriteLine(std::string(indent) + "~]");
}

void rObjEndpoint::Write(cWriteFlow* flow, const rDrawEntry* e, std::string_view indent) {
  if (flow == nullptr || e == nullptr) return;
  cLine l(e, "endpoint");
  l.Value("x", x).Value("y", y).Value("angle", angle).Value("dist", dist);
  // The name follows a "#" without quotes, hence Raw. The test keeps an empty reference from being
  // written as a lone "#".
  if (!ref_name(ex).empty()) l.Raw("ex", "#" + ref_name(ex));
  if (!ref_name(ey).empty()) l.Raw("ey", "#" + ref_name(ey));
  flow->WriteLine(line(indent, l.Meta()));
}

void rObjShapeMerge::Write(cWriteFlow* flow, const rDrawEntry* e, std::string_view indent) {
  if (flow == nullptr || e == nullptr) return;
  cLine l(e, "shapemerge");
  l.Raw("kind", shape_merge_kind_to_keyword(kind));
  // An empty set writes no key at all.
  if (parts != 0) l.Raw("parts", entry_type_set_to_text(parts));
  l.Int("dzoom", dzoom).Bool("onlyp", onlyp).Bool("fzoom", fzoom);
  flow->WriteLine(line(indent, l.Meta()));
}

void rObject::Write(cWriteFlow* flow, const rDrawEntry* e, std::string_view indent) {
  if (flow == nullptr || e == nullptr) return;
  cLine l(e, "object");
  l.Value("x", x).Value("y", y).Value("angle", angle).Number("scx", scx).Number("scy", scy);
  l.Ref("transform", transform).Ref("path", path);
  // An empty mask is left out, whereas lang, cntr and vrnt below are written even when empty.
  if (!mask.empty()) l.Text("mask", mask);
  l.Text("lang", lang).Text("cntr", cntr).Text("vrnt", vrnt).Raw("style", digit_style_to_keyword(style));
  l.Bool("solid", solid).Bool("noth", noth).Bool("onpath", onpath);
  l.Bool("fixed", fixed).Bool("lcut", lcut).Bool("xscale", xscale);
  l.Value("length", length).Value("space", space).Value("dx", dx).Value("dy", dy);
  l.Raw("align", align_to_keyword(align));
  flow->WriteLine(line(indent, l.Meta()));
}

void rObjText::Write(cWriteFlow* flow, const rDrawEntry* e, std::string_view indent) {
  if (flow == nullptr || e == nullptr) return;
  // A named value is written as a property and not as an element, so cLine is not used. For an
  // entry named w, the number 0.5 gives ~<#w=0.5>, the text hi gives ~<#w:text="hi"> and a
  // reference to v gives ~<#w=#v>.
  std::string text = "~<#" + e->Name;
  switch (kind) {
    case nvNumber: {
      bool unquoted = true;
      const std::string v = value ? value->ToText(unquoted) : std::string();
      // A number with nothing to write becomes the expression "0", since a bare key would read
      // back as no number at all.
      text += "=" + (v.empty() ? std::string("\"0\"") : unquoted ? v : quoted(v));
      break;
    }
    case nvText:
      text += ":text=" + quoted(value ? value->Text() : std::string());
      break;
    case nvReference:
      text += "=#" + (reference ? ref_name(*reference) : std::string());
      break;
    case nvFlag:
      text += "=fillrule";
      break;
    default:
      // Nothing usable was given: a bare key reads back as the same.
      break;
  }
  flow->WriteLine(line(indent, text + ">"));
}

void rObjGradient::Write(cWriteFlow* flow, const rDrawEntry* e, std::string_view indent) {
  if (flow == nullptr || e == nullptr) return;
  // Here the parts end with a semicolon, where cLine begins them with one, because the whole is
  // handed to gradient_to_runeform as the leading part of its own text.
  std::string leading = "entry;";
  if (!e->Name.empty()) leading += "name=" + quoted(e->Name) + ";";
  if (e->EntryType != 0) leading += "type=" + std::string(entry_type_to_keyword(e->EntryType)) + ";";
  if (!e->Show) leading += "show=no;";
  if (!e->IsOk) leading += "isok=no;";
  leading += "animate=" + yes_no(animate) + ";gbox=" + yes_no(gbox) + ";";
  for (const auto& [key, value] :
       {std::pair<const char*, const rAValue*>{"x", &x}, {"y", &y}, {"dx", &dx}, {"dy", &dy}}) {
    // The key is passed without a semicolon, which is added after the value; a value with nothing
    // to write thus leaves neither behind.
    const std::string text = value_key_text(key, *value);
    if (!text.empty()) leading += text + ";";
  }
  gradient_to_runeform(gradient, flow, indent, "", leading);
}
