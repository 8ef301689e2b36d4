#include <cmath>

#include "test_skin_support.h"

namespace {

std::vector<std::tuple<int, double, double>> steps_of(const rSkinObject& skin) {
  std::vector<std::tuple<int, double, double>> steps;
  for (int i = 0; i < skin.transform_step_count; ++i)
    steps.emplace_back(skin.transform_steps[i].kind, skin.transform_steps[i].a, skin.transform_steps[i].b);
  return steps;
}

}  // namespace

// scdx 380 with the default fractions gives the numbers of the face square,
// the control rectangle and the perspective box.
TEST(SkinMetrics, DefaultLayoutForScdx380) {
  cFixedSkinTime fixed;
  auto skin = make_default_skin();
  EXPECT_NEAR(skin->blen, 268.7006, 5e-5);
  EXPECT_NEAR(skin->face_x, 55.6497, 5e-5);
  EXPECT_NEAR(skin->cofs, 32.2441, 5e-5);
  EXPECT_NEAR(skin->crad, 20.1525, 5e-5);
  EXPECT_NEAR(skin->zlen, 64.4881, 5e-5);
  EXPECT_NEAR(skin->PerspectiveInset(), 8.0610, 5e-5);
  EXPECT_NEAR(skin->ControlRadius(), 20.1525, 5e-5);
  EXPECT_DOUBLE_EQ(skin->spot_x, 190);
  EXPECT_DOUBLE_EQ(skin->spot_y, 190);
  EXPECT_DOUBLE_EQ(skin->center_x, 190);
  EXPECT_NEAR(skin->SceneFaceX(), -55.6497, 5e-5);
  EXPECT_NEAR(skin->SceneFaceY(), -55.6497, 5e-5);
  EXPECT_EQ(skin->SceneWidth(), 380);
  EXPECT_EQ(skin->SceneHeight(), 380);
  EXPECT_EQ(skin->NumberOffset(), 0);
  EXPECT_NEAR(skin->BaseLength(), 380 * std::cos(M_PI / 4), 1e-9);
  EXPECT_NEAR(skin->face_square[2], 55.6497 + 268.7006, 1e-4);
  EXPECT_NEAR(skin->perspective_box[1], 55.6497 + 8.0610, 1e-4);
  EXPECT_NEAR(skin->perspective_box[3], 55.6497 + 268.7006 - 8.0610, 1e-4);
}

TEST(SkinMetrics, ControlPointsSitOnTheControlRectangle) {
  cFixedSkinTime fixed;
  auto skin = make_default_skin();
  const double lo = 32.2441, hi = 236.4565, mid = 134.3503;
  const struct {
    uint8_t type;
    bool known;
    double x, y;
  } cases[] = {
      {etBUTTON_CLOSE, true, hi, lo}, {etBUTTON_ROTATE, true, lo, lo}, {etBUTTON_RESIZE, true, hi, hi},
      {etBUTTON_PERSP, true, lo, hi}, {etBUTTON_STOP, true, mid, mid}, {etBUTTON_INFO, true, mid, mid},
      {etBUTTON_BACK, false, -1, -1}, {etNONE, false, -1, -1},
  };
  for (const auto& c : cases) {
    double x = -1, y = -1;
    EXPECT_EQ(skin->GetControlPoint(c.type, x, y), c.known) << entry_type_to_keyword(c.type);
    EXPECT_NEAR(x, c.x, 5e-5) << entry_type_to_keyword(c.type);
    EXPECT_NEAR(y, c.y, 5e-5) << entry_type_to_keyword(c.type);
  }
}

// The layout multiplies the header's fractions in place, so it runs once;
// a width that is no positive finite number is refused and changes nothing.
TEST(SkinMetrics, LayoutRunsOnceAndOnlyForAPositiveWidth) {
  cFixedSkinTime fixed;
  auto skin = make_default_skin();
  const double cofs = skin->cofs;
  EXPECT_THROW(skin->ComputeSceneLayout(), exError);
  EXPECT_EQ(skin->cofs, cofs);
  for (double scdx : {0.0, -380.0, double(NAN), double(INFINITY)}) {
    rSkinClock fresh;
    fresh.scdx = scdx;
    fresh.cofs = 0.12;
    try {
      fresh.ComputeSceneLayout();
      ADD_FAILURE() << scdx << " was laid out";
    } catch (const exError& e) {
      EXPECT_EQ(e.Code(), errPreCondition);
    }
    EXPECT_FALSE(fresh.LaidOut());
    EXPECT_EQ(fresh.cofs, 0.12);
    EXPECT_EQ(fresh.blen, 0);
  }
  // A reset skin may be laid out again.
  skin->Reset();
  skin->scdx = 200;
  skin->cofs = 0.1;
  skin->ComputeSceneLayout();
  EXPECT_NEAR(skin->blen, 141.4214, 5e-5);
  EXPECT_NEAR(skin->cofs, 14.14214, 5e-5);
}

// Each origin change rebuilds the transformation list: cleared first once
// something was applied, then its steps, the perspective last.
TEST(SkinMetrics, OriginChangesAskForTheirTransformationSteps) {
  cFixedSkinTime fixed;
  auto skin = make_default_skin();
  const double m = skin->face_x;
  using S = std::vector<std::tuple<int, double, double>>;
  skin->UseFaceOrigin();
  EXPECT_FALSE(skin->transform_reset);
  EXPECT_EQ(steps_of(*skin), (S{{tsTranslate, m, m}}));
  EXPECT_EQ(skin->transform_state, 2);
  EXPECT_EQ(skin->origin_x, m);

  skin->SetOrigin(10, 20);
  EXPECT_TRUE(skin->transform_reset);
  EXPECT_EQ(steps_of(*skin), (S{{tsTranslate, 10, 20}}));
  EXPECT_EQ(skin->transform_state, 4);

  // Without a rotation the local transform ends in one move to origin + centre.
  skin->TransformAbout(30, 5, 6, 2, 3);
  EXPECT_EQ(steps_of(*skin),
            (S{{tsTranslate, -5, -6}, {tsScale, 2, 3}, {tsRotate, 30, 0}, {tsTranslate, 15, 26}}));

  // With one it turns about the origin after the local transform.
  skin->rotation = 45;
  skin->TransformAbout(30, 5, 6, 2, 3);
  EXPECT_EQ(steps_of(*skin), (S{{tsTranslate, -5, -6},
                                {tsScale, 2, 3},
                                {tsRotate, 30, 0},
                                {tsTranslate, 5, 6},
                                {tsRotate, 45, 0},
                                {tsTranslate, 10, 20}}));

  skin->perspective_on = 1;
  skin->ApplyOrigin();
  EXPECT_EQ(steps_of(*skin), (S{{tsRotate, 45, 0}, {tsTranslate, 10, 20}, {tsPerspective, 0, 0}}));
  skin->UseFaceOrigin();
  EXPECT_EQ(skin->rotation, 0);
  EXPECT_EQ(steps_of(*skin), (S{{tsTranslate, m, m}, {tsPerspective, 0, 0}}));
}
