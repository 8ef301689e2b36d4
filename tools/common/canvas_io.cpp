/*
 * Draws an SVG document onto an RGBA canvas and turns a canvas into PNG bytes, all in memory.
 * svg_canvas opens the bytes, settles the size and place of the drawing and renders it. canvas_png
 * takes straight-alpha pixels from canvas_straight_rgba, packs them with zlib and wraps the result
 * in chunks. The two halves share nothing but the canvas.
 */
#include "tools/common/canvas_io.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

#include "images/qsf_svg.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_surface.h"
#include "tools/common/tool_support.h"

namespace {

// Highest byte first, the order PNG uses for its numbers: 258 becomes 0, 0, 1, 2.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

// The length counts the data alone, while the checksum also covers the four type letters, so at is
// taken after the length and before the type.
void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  put32(out, static_cast<uint32_t>(data.size()));
  const size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, static_cast<uint32_t>(crc32(0, out.data() + at, static_cast<uInt>(out.size() - at))));
}

}  // namespace

std::vector<uint8_t> canvas_straight_rgba(const owned_rgba_buffer& canvas) {
  const uint32_t w = canvas.width(), h = canvas.height();
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* p = canvas.row_ptr(static_cast<int>(y));
    for (uint32_t x = 0; x < w; ++x, p += 4) {
      const unsigned a = p[3];
      // Adding a / 2 rounds to nearest, and min holds a channel larger than its alpha at 255. With
      // alpha 128 a stored 64 gives (16320 + 64) / 128 = 128. Alpha 0 would divide by zero and
      // gives black instead.
      for (int c = 0; c < 3; ++c)
        out.push_back(a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a)));
      out.push_back(static_cast<uint8_t>(a));
    }
  }
  return out;
}

bool canvas_png(const owned_rgba_buffer& canvas, std::vector<uint8_t>& png) {
  const uint32_t w = canvas.width(), h = canvas.height();
  const std::vector<uint8_t> pixels = canvas_straight_rgba(canvas);
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(h) * (static_cast<size_t>(w) * 4 + 1));
  for (uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);  // filter: none
    const auto row = pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * w * 4);
    raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(w) * 4);
  }
  // compressBound gives room for the worst case; compress2 then replaces size with the length
  // really used, and packed is cut to it.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(size);
  if (compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) return false;
  packed.resize(size);
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  png.assign(kSignature, kSignature + 8);
  std::vector<uint8_t> header;
  put32(header, w), put32(header, h);
  header.insert(header.end(), {8, 6, 0, 0, 0});
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", {});
  return true;
}

bool svg_canvas(const std::vector<uint8_t>& bytes, int32_t& width, int32_t& height, owned_rgba_buffer& canvas,
                std::string& reason) {
  auto flow = cMemoryFlow::CreateFrom(bytes.data(), static_cast<int64_t>(bytes.size()));
  cImageSVG svg;
  if (!flow->Open() || !svg.Open(flow.get(), nullptr)) {
    reason = "does not read as SVG: " + tool_logged_cause(svg);
    return false;
  }
  rRectDouble b;
  svg.GetBounds(b);
  if (!b.IsValid()) {
    reason = "draws nothing: its bounds are empty";
    return false;
  }
  const double bw = b.right - b.left, bh = b.bottom - b.top;
  double x = 0, y = 0, dw = bw, dh = bh;
  // The smaller scale makes both sides fit: bounds of 200 x 100 in 100 x 100 give s = 0.5, a
  // drawing of 100 x 50, and y = 25 to centre it. Only width is tested, so a caller that sets it
  // must set a positive height too.
  if (width > 0) {
    const double s = std::min(width / bw, height / bh);
    dw = bw * s, dh = bh * s;
    x = (width - dw) / 2, y = (height - dh) / 2;
  } else {
    // Written as a negated "fits" so that a NaN side, which fails every comparison, is refused
    // before the casts below.
    if (!(std::ceil(bw) <= kMaxCanvasSide && std::ceil(bh) <= kMaxCanvasSide)) {
      reason = "is too large to draw at its own size (" + std::to_string(std::ceil(bw)) + " x " +
               std::to_string(std::ceil(bh)) + "); give --size";
      return false;
    }
    // The caller gets the chosen size back through width and height.
    width = static_cast<int32_t>(std::ceil(bw)), height = static_cast<int32_t>(std::ceil(bh));
  }
  cSurfaceBitmapRGBA surface;
  cRendererSurface context;
  if (!canvas.Resize(width, height) || !surface.Attach(&canvas) || !context.AttachSurface(&surface)) {
    reason = "no canvas of " + std::to_string(width) + " x " + std::to_string(height);
    return false;
  }
  context.FillSurface(0);
  context.DrawSVGSized(&svg, nullptr, x, y, dw, dh);
  context.DetachSurface();
  return true;
}
