// Polygon set operations between two AGG vertex sources, as an AGG vertex
// source itself. The contours of each source are combined by the even-odd
// rule; the result comes out as closed contours (move to, line to..., end of
// polygon with the close flag), outer contours and holes in opposite
// orientation, so it fills the same under either fill rule.
//
// The clipper works in integers: coordinates are scaled by 2^16 and rounded,
// so results are exact to 1/65536 of a unit.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "agg_basics.h"

enum ePolyClipOperation : uint8_t {
  polyclip_or = 0,   // union
  polyclip_and = 1,  // intersection
  polyclip_xor = 2,  // exclusive or
  polyclip_a_minus_b = 3,
  polyclip_b_minus_a = 4,
};

// The non-template part: collects the contours of both operands, runs the
// operation and hands out the result's vertices.
class polyclip_engine {
 public:
  polyclip_engine();
  ~polyclip_engine();
  polyclip_engine(const polyclip_engine&) = delete;
  polyclip_engine& operator=(const polyclip_engine&) = delete;

  // Forgets both operands and the result.
  void reset();
  // Feeds one vertex command of operand 0 (A) or 1 (B). A move to starts a new
  // contour, an end of polygon finishes it; contours of fewer than three
  // points take no part. Throws std::domain_error for a coordinate that is not
  // finite or too large for the clipper.
  void add(int operand, unsigned cmd, double x, double y);
  // Runs the operation on the collected operands; throws on failure.
  void execute(ePolyClipOperation operation);
  // The result, one command per call; path_cmd_stop at the end.
  unsigned vertex(double* x, double* y);

 private:
  struct rState;
  std::unique_ptr<rState> mState;
};

// Has the shape of AGG's polygon-clipper adaptor: two sources and an
// operation. rewind() reads both sources (with the given path id) and runs the
// operation; it throws when the clipper fails, and the caller must then
// discard what it read before.
template <class VSA, class VSB>
class conv_polyclip {
 public:
  conv_polyclip(VSA& a, VSB& b, ePolyClipOperation operation = polyclip_or)
      : mSourceA(&a), mSourceB(&b), mOperation(operation) {}

  void attach1(VSA& source) { mSourceA = &source; }
  void attach2(VSB& source) { mSourceB = &source; }
  void operation(ePolyClipOperation operation) { mOperation = operation; }

  void rewind(unsigned path_id) {
    mEngine.reset();
    feed(0, *mSourceA, path_id);
    feed(1, *mSourceB, path_id);
    mEngine.execute(mOperation);
  }
  unsigned vertex(double* x, double* y) { return mEngine.vertex(x, y); }

 private:
  template <class VS>
  void feed(int operand, VS& source, unsigned path_id) {
    source.rewind(path_id);
    double x = 0, y = 0;
    unsigned cmd;
    while (!agg::is_stop(cmd = source.vertex(&x, &y))) mEngine.add(operand, cmd, x, y);
  }

  VSA* mSourceA;
  VSB* mSourceB;
  ePolyClipOperation mOperation;
  polyclip_engine mEngine;
};
