// The built-in skin: how long it takes to load, and to paint one 400 x 400
// frame of it, each next to a reference doing the same work with common
// libraries.
//
// load: our loader reading "ec.qm" from memory (container checks, the
//   document inflated, its picture decoded, the document parsed into the
//   skin's entries, its drawing inflated) against zlib inflating the same
//   document written as XML (the same elements, names and values), expat
//   parsing it into a small tree, libpng decoding the same picture and zlib
//   inflating the same drawing.
// frame: the four painting passes of the skin in the clock's default state
//   against cairo drawing the same scene by hand: the bezel, dial, marks,
//   numerals, windows and texts, shadowed hands, glass and four buttons.
//   Both frames are written as PNG (bench_skin-ours.png, bench_skin-cairo.png).
//
// The goal for the load is 50 ms or less; the last line is the median ratio.
#include <cairo-ft.h>
#include <cairo.h>
#include <expat.h>
#include <ft2build.h>
#include <png.h>
#include <zlib.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_cairo_support.h"
#include "bench/bench_expat_tree.h"
#include "bench/bench_rounds.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_base_units.h"
#include "core/qsf_platform.h"
#include "render/qsf_agg_extensions.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_surface.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_keywords.h"
#include "skins/com_skins_loader.h"
#include "skins/com_xfile.h"
#include "tools/common/skin_tool.h"

namespace {

constexpr int kSize = 400;
constexpr double kPi = 3.14159265358979323846;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_skin: %s\n", what.c_str());
  std::exit(1);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string deflated(const std::string& bytes) {
  uLongf size = compressBound(uLong(bytes.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                uLong(bytes.size()), 6) != Z_OK)
    fail("cannot deflate");
  out.resize(size);
  return out;
}

// ---------------------------------------------------------------------------
// The document as XML: each "~{name <params>}" an empty element, each
// "~[name <params>]" ... "~]" an element with children, each "~<params>" a
// <set> element, the section an element, running text as character data.
// ---------------------------------------------------------------------------

std::string xml_escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

std::string xml_name(const std::string& text) {
  std::string out;
  for (char c : text) out += std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' ? c : '_';
  if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0]))) out.insert(out.begin(), '_');
  return out;
}

// "k=v;k=v" at the top level (quotes doubled inside quoted values, brackets nested).
std::string xml_attributes(const std::string& params) {
  std::string out, part;
  std::vector<std::string> parts;
  int depth = 0;
  bool quoted = false;
  for (char c : params) {
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '[') ++depth;
    if (!quoted && c == ']') --depth;
    if (!quoted && depth == 0 && c == ';') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  int flag = 0;
  for (std::string& p : parts) {
    const size_t eq = p.find('=');
    std::string key = eq == std::string::npos ? p : p.substr(0, eq);
    std::string value = eq == std::string::npos ? "yes" : p.substr(eq + 1);
    key.erase(0, key.find_first_not_of(' '));
    key.erase(key.find_last_not_of(' ') + 1);
    if (key.empty()) continue;
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    out += " " + xml_name(key) + (eq == std::string::npos ? std::to_string(flag++) : "") + "=\"" +
           xml_escaped(value) + "\"";
  }
  return out;
}

std::string document_as_xml(const std::string& rf) {
  std::string xml = "<document>";
  std::vector<std::string> open;
  size_t i = 0;
  auto read_params = [&](char closer) {
    // From '<' to its '>' outside quotes and brackets.
    std::string params;
    int depth = 0;
    bool quoted = false;
    for (++i; i < rf.size(); ++i) {
      const char c = rf[i];
      if (c == '"') quoted = !quoted;
      if (!quoted && c == '[') ++depth;
      if (!quoted && c == ']') --depth;
      if (!quoted && depth == 0 && c == '>') break;
      params += c;
    }
    ++i;
    (void)closer;
    return params;
  };
  std::string text;
  auto flush = [&] {
    if (text.find_first_not_of(" \n\r\t") != std::string::npos) xml += xml_escaped(text);
    text.clear();
  };
  while (i < rf.size()) {
    if (rf[i] != '~' || i + 1 >= rf.size()) {
      text += rf[i++];
      continue;
    }
    const char kind = rf[i + 1];
    if (kind == '{' || kind == '[') {
      flush();
      i += 2;
      std::string name;
      while (i < rf.size() && rf[i] != ' ' && rf[i] != '<' && rf[i] != '}' && rf[i] != ']') name += rf[i++];
      while (i < rf.size() && rf[i] == ' ') ++i;
      std::string attributes;
      if (i < rf.size() && rf[i] == '<') attributes = xml_attributes(read_params('>'));
      if (i < rf.size() && (rf[i] == '}' || rf[i] == ']')) ++i;
      const std::string element = xml_name(name);
      if (kind == '{') {
        xml += "<" + element + attributes + "/>";
      } else {
        xml += "<" + element + attributes + ">";
        open.push_back(element);
      }
    } else if (kind == ']') {
      flush();
      i += 2;
      if (!open.empty()) xml += "</" + open.back() + ">", open.pop_back();
    } else if (kind == '<') {
      flush();
      ++i;
      xml += "<set" + xml_attributes(read_params('>')) + "/>";
    } else if (kind == '\\') {
      flush();
      if (rf.compare(i, 3, "~\\\\") == 0) {
        xml += "</section>";
        i += 3;
      } else {
        const size_t end = rf.find('\\', i + 2);
        xml += "<section name=\"" + xml_escaped(rf.substr(i + 2, end - i - 2)) + "\">";
        i = end + 1;
      }
    } else {
      text += rf.substr(i, 2);
      i += 2;
    }
  }
  flush();
  while (!open.empty()) xml += "</" + open.back() + ">", open.pop_back();
  return xml + "</document>";
}


struct rLoadInputs {
  std::string container;                        // ec.qm
  std::string xml_deflated, xml;                // the document as XML, deflated
  std::string picture;                          // clock_image.png
  std::string drawing_deflated, drawing_plain;  // bell.svg
};

void reference_load(const rLoadInputs& in) {
  std::string xml(in.xml.size(), '\0');
  uLongf size = uLongf(xml.size());
  if (uncompress(reinterpret_cast<Bytef*>(xml.data()), &size,
                 reinterpret_cast<const Bytef*>(in.xml_deflated.data()),
                 uLong(in.xml_deflated.size())) != Z_OK)
    fail("cannot inflate the XML document");
  rTreeBuilder builder;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &builder);
  XML_SetElementHandler(parser, tree_start, tree_end);
  XML_SetCharacterDataHandler(parser, tree_text);
  if (XML_Parse(parser, xml.data(), int(xml.size()), 1) != XML_STATUS_OK) fail("expat refuses the document");
  XML_ParserFree(parser);

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, in.picture.data(), in.picture.size())) fail("libpng refuses");
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) fail("libpng cannot decode");

  std::string drawing(in.drawing_plain.size(), '\0');
  size = uLongf(drawing.size());
  if (uncompress(reinterpret_cast<Bytef*>(drawing.data()), &size,
                 reinterpret_cast<const Bytef*>(in.drawing_deflated.data()),
                 uLong(in.drawing_deflated.size())) != Z_OK)
    fail("cannot inflate the drawing");
}

std::unique_ptr<rSkinClock> our_load(const std::string& container) {
  auto flow = cMemoryFlow::CreateFrom(container.data(), int64_t(container.size()));
  if (!flow || (!flow->IsOpened() && !flow->Open())) fail("no memory flow");
  cLoadSkin task("ec.qm", cnSkinSignature, flow.get());
  if (!task.Start(false)) fail("the built-in skin does not load");
  return std::unique_ptr<rSkinClock>(task.TakeClock());
}

// ---------------------------------------------------------------------------
// One frame
// ---------------------------------------------------------------------------

struct rOurs {
  std::unique_ptr<rSkinClock> skin;
  cFontWinTT font;
  owned_rgba_buffer buffer;
  cSurfaceBitmapRGBA target;
  cRendererSurface surface;
  rDate date{};
  rTime time{};

  explicit rOurs(const std::string& container) : skin(our_load(container)) {
    tool_pin_fonts(font);
    if (!buffer.Resize(kSize, kSize) || !target.Attach(&buffer) || !surface.AttachSurface(&target))
      fail("no surface");
    rAffineMatrix matrix;
    matrix_identity(matrix);
    matrix_viewport(matrix, 5, 0, 0, skin->scdx, skin->scdx, 0, 0, kSize, kSize);
    surface.SetBaseMatrix(matrix, true);
    datetime_decode(datetime_encode_date(2026, 12, 19) + datetime_encode_time(10, 8, 30, 0), date, time);
    skin->ClockState = csNONE;
    skin->UpdateSkinFlags();
    skin->over_clock = 1;
  }

  void Frame() {
    surface.FillSurface(0);
    for (int pass = 0; pass < 4; ++pass) {
      skin->PreparePaint(&surface, &font, &date, &time, nullptr, nullptr, 0, 0, true, false);
      const bool ok = pass == 0   ? skin->PaintBackground(true, false)
                      : pass == 1 ? skin->PaintHands(true, false)
                      : pass == 2 ? skin->PaintControls(true, false)
                                  : skin->PaintGlass(true, false);
      if (!ok) fail("the skin does not paint: " + skin->paint_error);
    }
    skin->surface = nullptr;
  }

  void Save(const char* path) {
    // Our buffer holds premultiplied RGBA; cairo wants premultiplied native ARGB.
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_surface_flush(out);
    uint8_t* d = cairo_image_surface_get_data(out);
    const int stride = cairo_image_surface_get_stride(out);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const uint8_t* s = buffer.row_ptr(y) + x * 4;
        const uint32_t v = uint32_t(s[3]) << 24 | uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
        std::memcpy(d + y * stride + x * 4, &v, 4);
      }
    cairo_surface_mark_dirty(out);
    cairo_surface_write_to_png(out, path);
    cairo_surface_destroy(out);
  }
};


void rgba(cairo_t* cr, int r, int g, int b, int a = 255) {
  cairo_set_source_rgba(cr, r / 255.0, g / 255.0, b / 255.0, a / 255.0);
}
void stop(cairo_pattern_t* p, double at, int r, int g, int b, int a = 255) {
  cairo_pattern_add_color_stop_rgba(p, at, r / 255.0, g / 255.0, b / 255.0, a / 255.0);
}

struct rCairo {
  cairo_surface_t* target;
  cairo_surface_t* shadow;
  cairo_font_face_t* regular;
  cairo_font_face_t* bold;
  cairo_font_face_t* italic;
  std::vector<uint8_t> tmp;
  // The skin's geometry: the face of side blen at (m, m) in a scene of 380.
  const double blen = 268.7006, m = 55.6497, c = 268.7006 / 2;

  rCairo() {
    regular = load_cairo_font("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
    bold = load_cairo_font("/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf");
    italic = load_cairo_font("/usr/share/fonts/truetype/liberation2/LiberationSans-Italic.ttf");
    target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    shadow = cairo_image_surface_create(CAIRO_FORMAT_A8, kSize, kSize);
  }
  ~rCairo() {
    cairo_surface_destroy(shadow);
    cairo_surface_destroy(target);
    cairo_font_face_destroy(italic);
    cairo_font_face_destroy(bold);
    cairo_font_face_destroy(regular);
  }

  void Text(cairo_t* cr, cairo_font_face_t* face, double size, const char* text, double x, double y,
            double align_x = 0.5) {
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text, &e);
    cairo_move_to(cr, x - e.x_advance * align_x, y + size * 0.36);
    cairo_show_text(cr, text);
  }

  // Face-relative scene units, as the skin's back branch draws.
  void Scene(cairo_t* cr) {
    const double s = kSize / 380.0;
    cairo_scale(cr, s, s);
    cairo_translate(cr, m, m);
  }

  void Hands(cairo_t* cr) {
    const double hour = 304, minute = 48, second = 180;
    rgba(cr, 36, 40, 50);
    cairo_save(cr);
    cairo_rotate(cr, hour * kPi / 180);
    cairo_move_to(cr, -5.5, 15);
    cairo_line_to(cr, -4, -54);
    cairo_curve_to(cr, -1.3, -62, 1.3, -62, 4, -54);
    cairo_line_to(cr, 5.5, 15);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_rotate(cr, minute * kPi / 180);
    const double pts[] = {-3.2, 18, -2.2, -92, 0, -100, 2.2, -92, 3.2, 18};
    cairo_move_to(cr, pts[0], pts[1]);
    for (int i = 2; i < 10; i += 2) cairo_line_to(cr, pts[i], pts[i + 1]);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_rotate(cr, second * kPi / 180);
    rgba(cr, 176, 36, 40);
    cairo_set_line_width(cr, 1.4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, 0, 24);
    cairo_line_to(cr, 0, -98);
    cairo_stroke(cr);
    cairo_move_to(cr, 0, -104);
    cairo_line_to(cr, -3, -96);
    cairo_line_to(cr, 3, -96);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_translate(cr, 0, 22);
    cairo_scale(cr, 1, 1.15);
    cairo_move_to(cr, 0, -6);
    cairo_curve_to(cr, 5, -6, 5, 4, 0, 5);
    cairo_curve_to(cr, -5, 4, -5, -6, 0, -6);
    cairo_fill(cr);
    cairo_restore(cr);
  }

  void Button(cairo_t* cr, double x, double y, double r) {
    cairo_arc(cr, x, y, r, 0, 2 * kPi);
    rgba(cr, 40, 44, 52, 120);
    cairo_fill_preserve(cr);
    rgba(cr, 255, 255, 255, 150);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    rgba(cr, 255, 255, 255, 200);
    cairo_set_line_width(cr, 2.5);
    cairo_move_to(cr, x - r / 2.5, y - r / 2.5);
    cairo_line_to(cr, x + r / 2.5, y + r / 2.5);
    cairo_move_to(cr, x + r / 2.5, y - r / 2.5);
    cairo_line_to(cr, x - r / 2.5, y + r / 2.5);
    cairo_stroke(cr);
  }

  void Frame() {
    cairo_t* cr = cairo_create(target);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    Scene(cr);
    // Bezel: an even-odd ring with a gradient, a metal edge.
    cairo_pattern_t* bezel = cairo_pattern_create_linear(0, 0, 0, blen);
    stop(bezel, 0, 246, 247, 250), stop(bezel, 0.55, 168, 174, 184), stop(bezel, 1, 78, 84, 96);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_arc(cr, c, c, c - 0.5, 0, 2 * kPi);
    cairo_new_sub_path(cr);
    cairo_arc(cr, c, c, c - 7.5, 0, 2 * kPi);
    cairo_set_source(cr, bezel);
    cairo_fill_preserve(cr);
    cairo_pattern_t* edge = cairo_pattern_create_linear(0, 0, blen, 0);
    stop(edge, 0, 70, 74, 84), stop(edge, 1, 200, 204, 212);
    cairo_set_source(cr, edge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    rgba(cr, 60, 64, 72);
    cairo_arc(cr, c, c, c - 7.5, 0, 2 * kPi);
    cairo_fill(cr);
    // Dial.
    cairo_pattern_t* dial = cairo_pattern_create_radial(c, c, 0, c, c, c - 9);
    stop(dial, 0, 255, 254, 250), stop(dial, 0.7, 248, 244, 234), stop(dial, 1, 222, 215, 198);
    cairo_set_source(cr, dial);
    cairo_arc(cr, c, c, c - 9, 0, 2 * kPi);
    cairo_fill(cr);
    rgba(cr, 150, 140, 120, 110);
    cairo_set_line_width(cr, 0.8);
    cairo_arc(cr, c, c, c - 39, 0, 2 * kPi);
    cairo_stroke(cr);
    // Marks about the centre.
    cairo_save(cr);
    cairo_translate(cr, c, c);
    for (int i = 0; i < 60; ++i) {
      cairo_save(cr);
      cairo_rotate(cr, i * 6 * kPi / 180);
      if (i % 15 == 0) {
        rgba(cr, 150, 40, 46);
        cairo_rectangle(cr, -2.6, -(c - 12), 5.2, 16);
      } else if (i % 5 == 0) {
        rgba(cr, 52, 56, 66);
        cairo_rectangle(cr, -1.4, -(c - 12), 2.8, 11);
      } else {
        rgba(cr, 52, 56, 66);
        cairo_rectangle(cr, -0.6, -(c - 12), 1.2, 6);
      }
      cairo_fill(cr);
      cairo_restore(cr);
    }
    rgba(cr, 46, 50, 60);
    for (int n = 1; n <= 12; ++n) {
      const double a = n * 30 * kPi / 180;
      Text(cr, regular, 25, std::to_string(n).c_str(), (c - 46) * std::sin(a), -(c - 46) * std::cos(a));
    }
    cairo_restore(cr);
    // Maker's mark, zone and windows.
    rgba(cr, 150, 40, 46);
    cairo_move_to(cr, c - 3.5, c - 65), cairo_line_to(cr, c + 3.5, c - 65), cairo_line_to(cr, c, c - 71);
    cairo_fill(cr);
    rgba(cr, 120, 112, 96);
    Text(cr, bold, 9, "LARKSPUR", c, c - 56);
    rgba(cr, 150, 140, 120);
    Text(cr, regular, 8, "Local Time", c, c - 47);
    cairo_pattern_t* window = cairo_pattern_create_linear(0, c - 9, 0, c + 9);
    stop(window, 0, 236, 232, 222), stop(window, 1, 255, 254, 250);
    cairo_set_source(cr, window);
    cairo_rectangle(cr, c + 30, c - 9, 44, 18);
    cairo_fill_preserve(cr);
    rgba(cr, 120, 112, 96);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    rgba(cr, 40, 44, 52);
    Text(cr, bold, 11, "SAT 19", c + 52, c);
    cairo_translate(cr, c, c);
    // The hands' branch about the spot: windows, texts, hands with shadow.
    rgba(cr, 36, 40, 48, 235);
    cairo_rectangle(cr, -75, -10, 56, 20);
    cairo_fill(cr);
    rgba(cr, 240, 232, 204);
    cairo_set_font_face(cr, regular);
    Text(cr, italic, 13, "10:08", -50, 0);
    rgba(cr, 226, 150, 140);
    Text(cr, bold, 7, "30", -22, 1, 1);
    rgba(cr, 150, 140, 120);
    Text(cr, regular, 6, "10:08", 0, -37);
    rgba(cr, 120, 112, 96);
    Text(cr, bold, 7, "AM", 52, 17);
    Text(cr, italic, 8, "Drag to move the clock", 0, 44);
    cairo_t* sh = cairo_create(shadow);
    cairo_set_operator(sh, CAIRO_OPERATOR_CLEAR);
    cairo_paint(sh);
    cairo_set_operator(sh, CAIRO_OPERATOR_OVER);
    Scene(sh);
    cairo_translate(sh, c + 3 * 0.7071, c + 3 * 0.7071);
    Hands(sh);
    cairo_destroy(sh);
    cairo_surface_flush(shadow);
    box_blur_a8(cairo_image_surface_get_data(shadow), kSize, kSize, cairo_image_surface_get_stride(shadow), 2,
                tmp);
    cairo_surface_mark_dirty(shadow);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    rgba(cr, 0, 0, 0, 70);
    cairo_mask_surface(cr, shadow, 0, 0);
    cairo_restore(cr);
    Hands(cr);
    rgba(cr, 176, 36, 40);
    cairo_arc(cr, 0, 0, 5.5, 0, 2 * kPi);
    cairo_fill(cr);
    rgba(cr, 240, 236, 228);
    cairo_arc(cr, 0, 0, 1.6, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_translate(cr, -c, -c);
    // Buttons at the four corners and the info button at the centre.
    const double r = 0.075 * blen, o = 0.12 * blen;
    for (double x : {o, blen - o})
      for (double y : {o, blen - o}) Button(cr, x, y, r);
    Button(cr, c, c, r * 0.7);
    // Glass: a highlight ellipse and a chord, screened.
    cairo_pattern_t* glare = cairo_pattern_create_linear(0, 14, 0, 14 + c);
    stop(glare, 0, 255, 255, 255, 110), stop(glare, 1, 255, 255, 255, 0);
    cairo_save(cr);
    cairo_translate(cr, c, c - 50);
    cairo_scale(cr, 1, (c - 74) / (c - 40));
    cairo_arc(cr, 0, 0, c - 40, 0, 2 * kPi);
    cairo_restore(cr);
    cairo_push_group(cr);
    cairo_set_source(cr, glare);
    cairo_fill(cr);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, 0.9);
    cairo_set_operator(cr, CAIRO_OPERATOR_SCREEN);
    rgba(cr, 255, 255, 255, 26);
    cairo_arc(cr, c, c, c - 14, 20 * kPi / 180, 140 * kPi / 180);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_pattern_destroy(glare);
    cairo_pattern_destroy(window);
    cairo_pattern_destroy(dial);
    cairo_pattern_destroy(edge);
    cairo_pattern_destroy(bezel);
    cairo_destroy(cr);
    cairo_surface_flush(target);
  }
};

}  // namespace

int main(int argc, char** argv) {
  framework_start(argc, argv);
  int result = 0;
  {
    const cToolGlyphs glyphs;
    rLoadInputs inputs;
    inputs.container = read_file(CLOCK_BUILTIN_SKIN);
    inputs.xml = document_as_xml(read_file(CLOCK_SKIN_SOURCE_DIR "/builtin.rf"));
    inputs.xml_deflated = deflated(inputs.xml);
    inputs.picture = read_file(CLOCK_SKIN_BUILD_DIR "/clock_image.png");
    inputs.drawing_plain = read_file(CLOCK_SKIN_SOURCE_DIR "/bell.svg");
    inputs.drawing_deflated = deflated(inputs.drawing_plain);
    reference_load(inputs);

    rOurs ours(inputs.container);
    rCairo cairo;
    ours.Frame();
    cairo.Frame();
    ours.Save("bench_skin-ours.png");
    cairo_surface_write_to_png(cairo.target, "bench_skin-cairo.png");

    std::vector<bench::rCase> cases;
    cases.push_back({"load", [&] { our_load(inputs.container); }, [&] { reference_load(inputs); }, nullptr});
    cases.push_back({"frame 400x400", [&] { ours.Frame(); }, [&] { cairo.Frame(); }, nullptr});
    result = bench::run(argc, argv, cases, "ours", "reference");
  }
  framework_stop();
  return result;
}
