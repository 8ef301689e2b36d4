// Vertex sources: the type-erased AGG vertex source, for pipelines whose steps
// are chosen at run time, and the sources the drawing context's pipeline is
// built of.
#pragma once

#include <cstddef>
#include <vector>

#include "agg_basics.h"
#include "agg_path_storage.h"
#include "agg_trans_affine.h"

struct rTransformationEntry;

// A type-erased AGG vertex source, for pipelines whose steps are chosen at run
// time (a transformation list of any length and kinds).
class vertex_source_base {
 public:
  virtual ~vertex_source_base() = default;
  virtual void rewind(unsigned path_id) = 0;
  virtual unsigned vertex(double* x, double* y) = 0;
};

// Any AGG vertex source seen through vertex_source_base; holds a reference.
template <class VertexSource>
class vertex_source_ref : public vertex_source_base {
 public:
  explicit vertex_source_ref(VertexSource& source) : mSource(&source) {}
  void rewind(unsigned path_id) override { mSource->rewind(path_id); }
  unsigned vertex(double* x, double* y) override { return mSource->vertex(x, y); }

 private:
  VertexSource* mSource;
};

// Forwards to a source chosen at run time (the current path, or the path
// through the pixel snap).
class vertex_switch {
 public:
  void attach(vertex_source_base* source) { mSource = source; }
  void rewind(unsigned path_id) {
    if (mSource != nullptr) mSource->rewind(path_id);
  }
  unsigned vertex(double* x, double* y) {
    return mSource != nullptr ? mSource->vertex(x, y) : unsigned(agg::path_cmd_stop);
  }

 private:
  vertex_source_base* mSource = nullptr;
};

// A path storage that can be swapped without rebuilding what reads it.
class path_storage_ref : public vertex_source_base {
 public:
  void attach(agg::path_storage* path) { mPath = path; }
  agg::path_storage* path() const { return mPath; }
  void rewind(unsigned path_id) override {
    if (mPath != nullptr) mPath->rewind(path_id);
  }
  unsigned vertex(double* x, double* y) override {
    return mPath != nullptr ? mPath->vertex(x, y) : unsigned(agg::path_cmd_stop);
  }

 private:
  agg::path_storage* mPath = nullptr;
};

// The transformation steps of one drawing: affine runs merged into one
// matrix, non-affine entries referenced. Kept between drawings so preparing
// them allocates nothing once the list has been seen.
class transform_steps {
 public:
  void Clear() { mCount = 0; }
  void Affine(const agg::trans_affine& m);
  void Entry(const rTransformationEntry* entry);
  void Apply(double* x, double* y) const;
  bool Identity() const { return mCount == 0; }

 private:
  struct rStep {
    agg::trans_affine affine;
    const rTransformationEntry* entry;  // nullptr: the affine matrix
  };
  std::vector<rStep> mSteps;
  size_t mCount = 0;
};

// The rasterizers turn device coordinates into 24.8 fixed point integers;
// a coordinate beyond about 8 million pixels (or not a number) would not
// fit. Device vertices are kept within 2^21 pixels of the origin, far beyond
// any target, so the visible part of a shape is unchanged.
constexpr double cnDeviceCoordinateLimit = 2097152.0;
inline void clamp_device_point(double* x, double* y) {
  if (!(*x >= -cnDeviceCoordinateLimit)) *x = -cnDeviceCoordinateLimit;
  if (!(*x <= cnDeviceCoordinateLimit)) *x = cnDeviceCoordinateLimit;
  if (!(*y >= -cnDeviceCoordinateLimit)) *y = -cnDeviceCoordinateLimit;
  if (!(*y <= cnDeviceCoordinateLimit)) *y = cnDeviceCoordinateLimit;
}

// A vertex source mapped through the shared steps, in device coordinates.
class transform_chain : public vertex_source_base {
 public:
  transform_chain(vertex_source_base& source, const transform_steps& steps)
      : mSource(&source), mSteps(&steps) {}
  void rewind(unsigned path_id) override { mSource->rewind(path_id); }
  unsigned vertex(double* x, double* y) override {
    const unsigned cmd = mSource->vertex(x, y);
    if (agg::is_vertex(cmd)) {
      mSteps->Apply(x, y);
      clamp_device_point(x, y);
    }
    return cmd;
  }

 private:
  vertex_source_base* mSource;
  const transform_steps* mSteps;
};

// A vertex source moved by a translation (filter layers, hit masks, clip
// paths).
class translated_source : public vertex_source_base {
 public:
  translated_source(vertex_source_base& source, double dx, double dy) : mSource(&source), mDx(dx), mDy(dy) {}
  void rewind(unsigned path_id) override { mSource->rewind(path_id); }
  unsigned vertex(double* x, double* y) override {
    const unsigned cmd = mSource->vertex(x, y);
    if (agg::is_vertex(cmd)) *x += mDx, *y += mDy;
    return cmd;
  }

 private:
  vertex_source_base* mSource;
  double mDx;
  double mDy;
};
