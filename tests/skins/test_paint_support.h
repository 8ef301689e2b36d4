// Painting fixtures: a skin laid out with the default geometry (scdx 380)
// painted onto a scene-sized RGBA surface, and a drawing object that only
// records what the interpreter had set up when it was asked to draw.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "render/qsf_agg_extensions.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_surface.h"
#include "skins/com_skins_paint.h"
#include "tests/skins/test_skin_support.h"

// Each draw appends one record to the fixture's call list, in drawing order, copying the skin's
// state at that moment because later steps may change it. The fixture's helpers build the entry
// tree those draws come from, and Prepare hands the skin the surface attached in SetUp.
struct rDrawCall {
  std::string name;
  bool recorded = false;
  double rotation = 0;
  int32_t mark_number = 0;
  double center_x = 0, center_y = 0;
  uint8_t button = 0;  // the current button's entry type
};

// The call list is borrowed, so it must outlive every draw made through this object.
class rRecordingObject : public rDrawObject {
 public:
  rRecordingObject(std::vector<rDrawCall>* calls, std::string name) : mCalls(calls), mName(std::move(name)) {}
  void Draw(cRendererSurface*, rSkinObject* skin) override { Record(skin, false); }
  // The hit test is left untouched: a recorder adds no coverage, and only the recorded flag tells
  // this path from Draw.
  void DrawRecorded(cRendererSurface*, rSkinObject* skin, cHitTest*) override { Record(skin, true); }

 private:
  void Record(rSkinObject* skin, bool recorded) {
    rDrawCall call{mName, recorded, skin->rotation, skin->mark_number, skin->center_x, skin->center_y};
    // With no current button the field keeps its 0.
    if (skin->button_entry != nullptr) call.button = skin->button_entry->EntryType;
    mCalls->push_back(call);
  }
  std::vector<rDrawCall>* mCalls;
  std::string mName;
};

class PaintFixture : public testing::Test {
 protected:
  // Order matters: the buffer gets its size before the target attaches to it, and the target
  // before the surface. A failed ASSERT ends SetUp, and the test body is then skipped.
  void SetUp() override {
    skin = make_default_skin();
    ASSERT_TRUE(buffer.Resize(380, 380));
    ASSERT_TRUE(target.Attach(&buffer));
    ASSERT_TRUE(surface.AttachSurface(&target));
  }

  cDrawEntries* Branch(uint8_t code) { return skin->BranchByCode(code); }

  rDrawEntry* AddRecorder(cDrawEntries* list, uint8_t type, const std::string& name,
                          uint8_t opcode = opcLine) {
    rDrawEntry* e = list->AddEntry();
    e->Name = name;
    e->EntryType = type;
    e->SetObject(opcode, std::make_unique<rRecordingObject>(&calls, name));
    return e;
  }

  cDrawEntries* AddGroup(cDrawEntries* list, uint8_t type, const std::string& name = "") {
    rDrawEntry* e = list->AddEntry();
    e->Name = name;
    e->EntryType = type;
    // The new list takes its parent's branch code, so nested groups stay in the same branch.
    e->SetList(std::make_unique<cDrawEntries>(list, type, list->branch_code));
    cDrawEntries* group = e->List();
    if (!name.empty()) cDrawEntries::SetStateTie(group, name);
    return group;
  }

  rObject* AddObject(cDrawEntries* list, uint8_t type) {
    rDrawEntry* e = list->AddEntry();
    e->EntryType = type;
    auto object = std::make_unique<rObject>();
    object->role = type;
    // Taken before the move empties the unique_ptr; the entry owns the object, so callers must not
    // delete it.
    rObject* raw = object.get();
    e->SetObject(opcObject, std::move(object));
    return raw;
  }

  void Prepare(bool hit = false, const rTime* time = nullptr) {
    skin->PreparePaint(&surface, nullptr, nullptr, time, nullptr, nullptr, 0, 0, true, hit);
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const rDrawCall& c : calls) names.push_back(c.name);
    return names;
  }

  std::unique_ptr<rSkinClock> skin;
  // Members are destroyed in reverse order, so the surface goes before the target and the target
  // before its buffer.
  owned_rgba_buffer buffer;
  cSurfaceBitmapRGBA target;
  cRendererSurface surface;
  // Nothing here clears it, so records of several passes in one test add up.
  std::vector<rDrawCall> calls;
};
