// The polygon clipper behind conv_polyclip: Clipper 6.4 on 64-bit integers.
#include "render/qsf_polyclip.h"

#include <cmath>
#include <stdexcept>

#include "polyclipping/clipper.hpp"

namespace {

constexpr double kScale = 65536.0;
// Clipper refuses coordinates beyond its high range; a smaller bound keeps the
// refusal ours, with a clear message, before any rounding can overflow.
constexpr double kLimit = 4.0e18;

ClipperLib::cInt to_fixed(double v) {
  // Tested before the cast, because converting a double outside the integer's range is undefined.
  // 1.5 becomes 98304; the limit allows about 6.1e13 units either way.
  const double scaled = std::nearbyint(v * kScale);
  if (!std::isfinite(scaled) || std::fabs(scaled) > kLimit) {
    throw std::domain_error("polygon coordinate out of range");
  }
  return static_cast<ClipperLib::cInt>(scaled);
}

}  // namespace

struct polyclip_engine::rState {
  ClipperLib::Paths operands[2];
  ClipperLib::Path current[2];
  ClipperLib::Paths result;
  size_t contour = 0;  // next contour of the result to hand out
  size_t point = 0;    // next point of that contour
  // Set after a contour's last point, so that the next vertex() call answers the end of polygon.
  bool closing = false;

  void finish(int operand) {
    ClipperLib::Path& path = current[operand];
    if (path.size() >= 3) operands[operand].push_back(std::move(path));
    // A moved-from path has unspecified content, so it is emptied before the next contour uses it;
    // one that was too short is dropped here.
    path.clear();
  }
};

polyclip_engine::polyclip_engine() : mState(std::make_unique<rState>()) {}

// Defined here, where rState is complete, as the unique_ptr must be able to delete it.
polyclip_engine::~polyclip_engine() = default;

void polyclip_engine::reset() {
  *mState = rState();
}

// Curve commands count as vertices, so their control points become corners: curved sources must be
// flattened first. A move to finishes the contour before it even when no end of polygon came.
void polyclip_engine::add(int operand, unsigned cmd, double x, double y) {
  rState& s = *mState;
  if (agg::is_move_to(cmd)) {
    s.finish(operand);
    s.current[operand].push_back({to_fixed(x), to_fixed(y)});
  } else if (agg::is_vertex(cmd)) {
    s.current[operand].push_back({to_fixed(x), to_fixed(y)});
  } else if (agg::is_end_poly(cmd)) {
    s.finish(operand);
  }
}

void polyclip_engine::execute(ePolyClipOperation operation) {
  rState& s = *mState;
  // A source may stop without an end of polygon; its last contour is taken here.
  s.finish(0);
  s.finish(1);
  int subject = 0;
  ClipperLib::ClipType type = ClipperLib::ctUnion;
  switch (operation) {
    case polyclip_or:
      break;
    case polyclip_and:
      type = ClipperLib::ctIntersection;
      break;
    case polyclip_xor:
      type = ClipperLib::ctXor;
      break;
    case polyclip_a_minus_b:
      type = ClipperLib::ctDifference;
      break;
    case polyclip_b_minus_a:
      type = ClipperLib::ctDifference;
      // Only a difference depends on which operand is the subject, so B minus A swaps the two.
      subject = 1;
      break;
    default:
      throw std::invalid_argument("unknown polygon operation");
  }
  ClipperLib::Clipper clipper;
  clipper.AddPaths(s.operands[subject], ClipperLib::ptSubject, true);
  clipper.AddPaths(s.operands[1 - subject], ClipperLib::ptClip, true);
  if (!clipper.Execute(type, s.result, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd)) {
    throw std::runtime_error("polygon operation failed");
  }
  s.contour = 0;
  s.point = 0;
  s.closing = false;
}

// A contour of four points takes five calls: a move to, three line to, then the close. The close
// and the stop leave x and y untouched. Reading uses the result up; going over it again needs
// another execute().
unsigned polyclip_engine::vertex(double* x, double* y) {
  rState& s = *mState;
  while (s.contour < s.result.size()) {
    const ClipperLib::Path& path = s.result[s.contour];
    if (s.closing) {
      s.closing = false;
      ++s.contour;
      s.point = 0;
      return unsigned(agg::path_cmd_end_poly) | agg::path_flags_close;
    }
    if (s.point < path.size()) {
      const ClipperLib::IntPoint& p = path[s.point];
      *x = static_cast<double>(p.X) / kScale;
      *y = static_cast<double>(p.Y) / kScale;
      const unsigned cmd = s.point == 0 ? agg::path_cmd_move_to : agg::path_cmd_line_to;
      if (++s.point == path.size()) s.closing = true;
      return cmd;
    }
    ++s.contour;  // an empty contour: nothing to hand out
    s.point = 0;
  }
  return agg::path_cmd_stop;
}
