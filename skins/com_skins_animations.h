// Animations: what moves a value while the clock rings, linearly or along a
// path entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/qsf_base_flow.h"
#include "skins/com_skins_keywords.h"
#include "skins/com_skins_values.h"

class cDrawEntries;
class cPath;
struct rRFToken;
class rSkinObject;

class cAnimation {
 public:
  cAnimation();
  ~cAnimation();
  cAnimation(const cAnimation&) = delete;
  cAnimation& operator=(const cAnimation&) = delete;

  // Speed factors beyond this are taken as it: a larger one would only turn
  // the value into noise.
  static constexpr double kMaxKoef = 1000.0;

  bool Read(const rRFToken* token, std::string_view label);
  void Write(cWriteFlow* flow, std::string_view prefix, std::string_view label) const;
  bool ResolvePath(cDrawEntries* entries);

  // Written fields.
  uint8_t used = 0;
  uint8_t kind = akLINEAR;
  double minv = 0, maxv = 0, shft = 0;
  std::string path;
  uint8_t coor = aaX;
  double koef = 1.0;
  uint8_t loop = alBOUNCE;
  uint8_t head = ahFORTH;

  // Run-time fields.
  double last_angle = 0;
  double value = 0;
  double speed = 0;
  int32_t direction = 1;
  std::unique_ptr<rObjRefByName> path_ref;
  uint8_t path_ready = 0;
  uint32_t vertex_count = 0;
  uint32_t vertex_capacity = 0;
  int32_t previous_index = 0;
  int32_t index = 0;
  std::unique_ptr<double[]> vertices;  // x, y pairs
  cPath* built_path = nullptr;         // not owned
};

void step_animation(cAnimation* animation, rSkinObject* skin, bool restart, double base);
double animated_value(const cAnimation* animation, const rSkinObject* skin, double x);
