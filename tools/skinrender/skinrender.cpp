// Paints a clock skin at a given moment and state into a PNG, the way the
// clock's scenes do: each pass into a transparent layer of its own, composed
// back, hands, controls, with the glass over them. Or writes the mask of one
// of the skin's hot zones instead.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/qsf_base_units.h"
#include "core/qsf_platform.h"
#include "render/qsf_agg_extensions.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_surface.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_keywords.h"
#include "skins/com_skins_loader.h"
#include "skins/com_skins_paint.h"
#include "skins/com_xfile.h"
#include "tools/common/skin_tool.h"
#include "tools/common/tool_support.h"

namespace {

// Turns a skin and a handful of options into one PNG, either a picture or a hot-zone mask. main
// collects the option strings, and read_options checks them and ends the process on a bad one,
// before the framework starts. render then loads the skin, sets its state, paints each wanted pass
// into its own rLayer, and either blends the layers or samples one hit zone. encode_png builds the
// file in memory from chunk and put32, and it is saved last, so a failed render does not reach the
// output path.
const rTool kTool = {
    "skinrender",
    "<skin> <output.png> [--at \"YYYY-MM-DD HH:MM:SS\"] [--size N] [--state NONE|ALARM|BEFORE|HOURS_BEFORE|EVENT|HOURS_AFTER|AFTER] "
    "[--pass back,hands,glass,controls] [--hitmask face|close|rotate|resize|3d|stop|info]",
    "Paints the skin (a \".qm\" container, or a bare skin document) at the local time given (default\n"
    "2026-12-19 10:08:30) in the clock state given (default NONE) into an N x N RGBA PNG (N defaults to\n"
    "the skin's scene width). The listed passes are drawn, each into a layer of its own, composed back,\n"
    "hands, controls and glass. --hitmask writes the mask of that hot zone as a grey PNG instead."};

// The values are also indices into rOptions::passes, the layers array in render and the kPasses
// names in read_options, so a new order here has to be made in the names too.
enum ePass : int { kBack = 0, kHands = 1, kControls = 2, kGlass = 3 };

// Does not return, so callers go on without a check of their own. It is reached before
// framework_start, so there is nothing to stop first.
[[noreturn]] void usage_error(const std::string& reason) {
  std::fprintf(stderr, "skinrender: %s; usage: skinrender %s\n", reason.c_str(), kTool.usage);
  std::exit(kToolUsageError);
}

// Returns the exit code so that callers can write return fail(...). Each "~)" in the reason
// becomes one blank: "a~)b" prints as "a b". A replacement shortens the line, so the search comes
// to an end.
int fail(const std::string& reason) {
  std::string line = reason;
  for (size_t at = line.find("~)"); at != std::string::npos; at = line.find("~)", at))
    line.replace(at, 2, " ");
  std::fprintf(stderr, "skinrender: %s\n", line.c_str());
  return kToolFailed;
}

// Most significant byte first, the order PNG uses for its integers: 258 becomes 00 00 01 02.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  put32(out, uint32_t(data.size()));
  // An index and not a pointer, because the inserts may move the buffer. It is taken after the
  // length is written: the CRC covers the type and the data but not the length, and the length
  // counts the data alone.
  const size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, uint32_t(crc32(0, out.data() + at, uInt(out.size() - at))));
}

// Rows of channels bytes per pixel (4: RGBA, 1: grey) into a PNG file.
bool encode_png(const std::vector<uint8_t>& pixels, uint32_t w, uint32_t h, int channels,
                std::vector<uint8_t>& png) {
  std::vector<uint8_t> raw;
  raw.reserve(size_t(h) * (size_t(w) * channels + 1));
  for (uint32_t y = 0; y < h; ++y) {
    // PNG puts a filter type before each row; 0 means the bytes stand unfiltered. A 2 x 2 RGBA
    // picture thus takes 2 * (8 + 1) = 18 raw bytes.
    raw.push_back(0);
    const uint8_t* row = pixels.data() + size_t(y) * w * channels;
    raw.insert(raw.end(), row, row + size_t(w) * channels);
  }
  // The worst-case size goes in as room, and compress2 replaces it with the real length, to which
  // packed is then cut.
  uLongf size = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(size);
  if (compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 9) != Z_OK) return false;
  packed.resize(size);
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  png.assign(signature, signature + 8);
  std::vector<uint8_t> ihdr;
  put32(ihdr, w), put32(ihdr, h);
  // Bit depth 8, colour type 6 (RGBA) or 0 (grey), then the compression, filter and interlace
  // methods. With the two sides this makes the 13 bytes of the header chunk.
  ihdr.insert(ihdr.end(), {8, uint8_t(channels == 4 ? 6 : 0), 0, 0, 0});
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", {});
  return true;
}

// One pass's transparent layer.
struct rLayer {
  // The order of the members matters: the target points to the buffer and the surface to the
  // target, and destruction runs backwards, so each goes before what it points to. Layers live on
  // the heap, which keeps these addresses valid when the owner is moved.
  owned_rgba_buffer buffer;
  cSurfaceBitmapRGBA target;
  cRendererSurface surface;
};

struct rOptions {
  rDate date{};
  rTime time{};
  // 0 means that no size was given; render then takes the skin's scene width.
  int32_t size = 0;
  uint8_t state = csNONE;
  bool passes[4] = {true, true, true, true};
  int hitmask = -1;  // 0 face, 1.. the buttons close .. info
};

rOptions read_options(const std::string& at, const std::string& size, const std::string& state,
                      const std::string& pass, const std::string& hitmask) {
  rOptions o;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char tail = 0;
  // The last %c catches trailing text: "10:08:30x" gives seven fields instead of six and is
  // refused.
  const bool formed =
      std::sscanf(at.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) == 6;
  TDateTime when = 0;
  try {
    if (!formed || y < 1 || mo < 1 || mo > 12 || d < 1 || d > 31) throw std::exception();
    when = datetime_encode_date(y, mo, d) + datetime_encode_time(h, mi, s, 0);
    rDate check{};
    rTime unused{};
    // A day up to 31 can still be missing from its month. The date is decoded again and the day
    // compared, so if 30 February were carried over into March, the day would no longer be 30.
    datetime_decode(datetime_encode_date(y, mo, d), check, unused);
    if (check.day != d) throw std::exception();
  } catch (const std::exception&) {
    usage_error("--at takes a local time \"YYYY-MM-DD HH:MM:SS\", not \"" + at + "\"");
  }
  datetime_decode(when, o.date, o.time);
  if (!size.empty()) {
    char* end = nullptr;
    // The end pointer catches "12px" and "abc", and a number too large for long is clamped by
    // strtol and fails the upper limit. At 8192 a side an RGBA picture takes 268435456 bytes.
    const long n = std::strtol(size.c_str(), &end, 10);
    if (*end != 0 || n < 1 || n > 8192) usage_error("--size takes a whole number of pixels from 1 to 8192");
    o.size = int32_t(n);
  }
  // Every clock state of the model, by the keyword skins name it with.
  bool known = false;
  std::string names;
  // Builds the list for the error message while it looks for a match: no separator before the
  // first name, " or " before the last, a comma before the others. The match is exact, so case
  // counts.
  for (uint8_t value = csNONE; value <= csAFTER; ++value) {
    const std::string_view name = clock_state_to_keyword(value);
    names += (value == csNONE ? "" : value == csAFTER ? " or " : ", ") + std::string(name);
    if (state == name) o.state = value, known = true;
  }
  if (!known) usage_error("--state takes " + names + ", not \"" + state + "\"");
  if (!pass.empty()) {
    static const char* const kPasses[4] = {"back", "hands", "controls", "glass"};
    for (bool& p : o.passes) p = false;
    size_t from = 0;
    // The <= lets a trailing comma produce one more, empty word, which matches no pass and is
    // refused: "back," fails while "back" ends the loop.
    while (from <= pass.size()) {
      const size_t comma = std::min(pass.find(',', from), pass.size());
      const std::string word = pass.substr(from, comma - from);
      bool found = false;
      for (int i = 0; i < 4; ++i)
        if (word == kPasses[i]) o.passes[i] = found = true;
      if (!found) usage_error("--pass takes a list of back, hands, glass and controls, not \"" + pass + "\"");
      from = comma + 1;
    }
  }
  if (!hitmask.empty()) {
    // The order is tied to render: 0 is the face, and a higher index less one selects the entry of
    // button_zones.
    static const char* const kZones[7] = {"face", "close", "rotate", "resize", "3d", "stop", "info"};
    for (int i = 0; i < 7; ++i)
      if (hitmask == kZones[i]) o.hitmask = i;
    if (o.hitmask < 0) usage_error("--hitmask takes face, close, rotate, resize, 3d, stop or info");
    // A mask overrides --pass: all four passes are painted before the zone is read.
    for (bool& p : o.passes) p = true;
  }
  return o;
}

int render(const std::string& skin_path, const std::string& out_path, const rOptions& options) {
  std::string reason;
  std::unique_ptr<rSkinClock> skin = tool_load_skin(skin_path, reason);
  if (!skin) return fail(reason);

  // The state goes in first, so that the flag update and the animation restart both see it.
  skin->ClockState = options.state;
  skin->UpdateSkinFlags();
  skin->RestartAnimation();
  // The controls as the cursor over the clock shows them, no button hovered.
  skin->ClearHover();
  skin->ClearPressed();
  skin->over_clock = 1;

  // The scene width is rounded to whole pixels and held to at least 1, so a width of 0.3 still
  // gives a picture.
  const int32_t n = options.size > 0 ? options.size : std::max<int32_t>(1, int32_t(std::lround(skin->scdx)));
  rAffineMatrix matrix;
  matrix_identity(matrix);
  // The scene is taken as a square of side scdx and the picture as a square of side n; the skin's
  // height plays no part here.
  matrix_viewport(matrix, 5, 0, 0, skin->scdx, skin->scdx, 0, 0, n, n);

  cFontWinTT font;
  tool_pin_fonts(font);

  // An entry stays null for a pass that was not asked for, and the blending below skips it.
  std::unique_ptr<rLayer> layers[4];
  const auto paint = [&](int p) {
    switch (p) {
      case kBack:
        return skin->PaintBackground(true, false);
      case kHands:
        return skin->PaintHands(true, false);
      case kControls:
        return skin->PaintControls(true, false);
      default:
        return skin->PaintGlass(true, false);
    }
  };
  for (int p = 0; p < 4; ++p) {
    if (!options.passes[p]) continue;
    auto layer = std::make_unique<rLayer>();
    if (!layer->buffer.Resize(n, n) || !layer->target.Attach(&layer->buffer) ||
        !layer->surface.AttachSurface(&layer->target))
      return fail("the picture cannot be made");
    // Starts from alpha 0, so that places the pass leaves unpainted let the layers beneath show
    // through.
    layer->surface.FillSurface(0);
    layer->surface.SetBaseMatrix(matrix, true);
    // Repeated for each pass, because each has a surface of its own.
    skin->PreparePaint(&layer->surface, &font, &options.date, &options.time, nullptr, nullptr, 0, 0, true,
                       false);
    if (!paint(p)) return fail("the skin does not paint: " + skin->paint_error);
    // The skin is declared before the layers and so outlives them; clearing the pointer keeps it
    // from referring to a surface that is gone.
    skin->surface = nullptr;
    layers[p] = std::move(layer);
  }

  std::vector<uint8_t> png;
  if (options.hitmask >= 0) {
    const cHitTest* zone =
        options.hitmask == 0 ? skin->face_hit_zone.get() : skin->button_zones[options.hitmask - 1].get();
    // A zone that is null leaves the mask all black; this is written as a normal picture and not
    // reported as an error.
    std::vector<uint8_t> mask(size_t(n) * n, 0);
    if (zone != nullptr)
      for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) mask[size_t(y) * n + x] = zone->HitContains(x, y) ? 255 : 0;
    if (!encode_png(mask, n, n, 1, png)) return fail("the picture cannot be encoded");
  } else {
    // Premultiplied layers composed with "over", then straight alpha.
    std::vector<uint32_t> sum(size_t(n) * n * 4, 0);
    for (int p : {kBack, kHands, kControls, kGlass}) {
      if (!layers[p]) continue;
      for (int32_t y = 0; y < n; ++y) {
        const uint8_t* row = layers[p]->buffer.row_ptr(y);
        for (int32_t x = 0; x < n; ++x) {
          const uint8_t* s = row + x * 4;
          uint32_t* d = &sum[(size_t(y) * n + x) * 4];
          // The 127 rounds the division to nearest. A source of 64 with alpha 128 over 200 gives
          // 64 + (200 * 127 + 127) / 255 = 164.
          for (int c = 0; c < 4; ++c) d[c] = s[c] + (d[c] * (255u - s[3]) + 127u) / 255u;
        }
      }
    }
    std::vector<uint8_t> pixels(size_t(n) * n * 4);
    for (size_t i = 0; i < size_t(n) * n; ++i) {
      const uint32_t a = std::min<uint32_t>(255, sum[i * 4 + 3]);
      // Undoes the premultiplication, rounded: 64 at alpha 128 becomes (64 * 255 + 64) / 128 =
      // 128. Alpha 0 would divide by zero and gives black instead; a colour above its alpha is
      // held to 255.
      for (int c = 0; c < 3; ++c)
        pixels[i * 4 + c] = a == 0 ? 0 : uint8_t(std::min<uint32_t>(255, (sum[i * 4 + c] * 255 + a / 2) / a));
      pixels[i * 4 + 3] = uint8_t(a);
    }
    if (!encode_png(pixels, n, n, 4, png)) return fail("the picture cannot be encoded");
  }
  if (!tool_save(out_path, png.data(), png.size(), reason)) return fail(out_path + ": " + reason);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // tool_arguments writes into these strings through the pointers it is given, so what is set here
  // are the defaults. The date and state are repeated in the usage text and have to agree with it.
  std::string at = "2026-12-19 10:08:30", size, state = "NONE", pass, hitmask;
  const std::vector<std::string> arguments = tool_arguments(
      kTool, argc, argv, 2,
      {{"--at", &at}, {"--size", &size}, {"--state", &state}, {"--pass", &pass}, {"--hitmask", &hitmask}});
  const rOptions options = read_options(at, size, state, pass, hitmask);
  framework_start(argc, argv);
  int result = 0;
  {
    // The inner scope makes the glyphs, and everything render owns, go away before framework_stop.
    const cToolGlyphs glyphs;
    result = render(arguments[0], arguments[1], options);
  }
  framework_stop();
  return result;
}
