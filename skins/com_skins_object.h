// The skin object: the placement block of a skin document, the base of every
// skin with its drawing state, geometry and time fields, and loading,
// cloning and the log of a skin.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/qsf_base_checks.h"
#include "core/qsf_base_error.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_platform.h"
#include "skins/com_skins_entries.h"

class TURLImageTimer;
class cBitmap;
class cFontWinTT;
class cHitTest;
class cPictureBudget;
class cRendererSurface;
struct rRFToken;

// The window placement block of a skin document.
struct rClockState {
  int32_t x = -1, y = -1, dx = -1, dy = -1;
  double angle = 0;
  double arr3d[8] = {};
  bool use3d = false;

  void Assign(const rClockState* other) {
    if (other != nullptr) *this = *other;
  }
  // The block as the skin document and the settings file write it, each line
  // ended by CR LF.
  std::string Text(std::string_view indent) const;
  void Write(cWriteFlow* flow, std::string_view indent) const;
  // True once the cursor stands on the block; the cursor ends on its closer.
  bool Read(const rRFToken*& cursor);
};

// One transformation step that an origin change asks of the drawing context,
// in the order they are to be appended.
enum eTransformStep : uint8_t { tsTranslate = 1, tsScale = 2, tsRotate = 3, tsPerspective = 4 };
struct rTransformStep {
  uint8_t kind;
  double a;  // dx, sx or the angle
  double b;  // dy or sy
};

class rSkinObject : public cException {
 public:
  rSkinObject();
  ~rSkinObject() override;

  virtual bool WriteSkinDocument(cWriteFlow* flow, std::string_view indent, bool with_placement) {
    return false;
  }
  virtual bool ReadSkinSettings(const rRFToken*& cursor) { return false; }
  virtual bool WebImageArrived(cBitmap* bitmap, TURLImageTimer* timer) { return false; }
  // What the web pictures of the skin's image entries draw on together.
  std::shared_ptr<cPictureBudget> web_pictures;
  // Every object entry's StartWebImage: 0 loads once, 1 loads and refreshes,
  // any other mode stops the downloads. Not under the skin's lock.
  void StartWebImages(uint8_t mode);
  virtual void Reset();
  virtual void AfterLoad() {}
  virtual void UpdateSkinFlags() {}
  virtual bool NewSkin() { return false; }
  virtual bool LoadFromFlow(cFlow* flow) { return false; }
  virtual rSkinObject* Clone(std::string& error) { return nullptr; }
  virtual rSkinObject* CreateSame() { return nullptr; }
  virtual void Lock() {}
  virtual void Unlock() {}
  virtual bool GetFlag(int32_t index) { return false; }
  virtual void GetText(int32_t index, std::string& text) { text.clear(); }
  virtual double GetNumber(int32_t index) { return 0; }
  virtual int32_t RingTextIndex() { return 0; }
  virtual uint8_t GetClockState() { return 0; }
  virtual cDrawEntries* FirstBranch() { return nullptr; }
  virtual cDrawEntries* LastBranch() { return nullptr; }
  virtual cDrawEntries* NextBranch() { return nullptr; }
  virtual cDrawEntries* PrevBranch() { return nullptr; }
  virtual int32_t BranchCount() { return 0; }
  virtual cDrawEntries* BranchByCode(uint8_t code) { return nullptr; }
  virtual cDrawEntries* BranchByIndex(int32_t index) { return nullptr; }
  virtual void BranchInfo(uint8_t code, std::string& name, std::string& title, std::string& hint) {}
  virtual bool ReplaceBranch(uint8_t code, std::unique_ptr<cDrawEntries> list) { return true; }
  virtual bool NewBranch(uint8_t code) { return true; }
  virtual uint8_t FirstPartType(std::string& name, std::string& extension, std::string& header) { return 0; }
  virtual uint8_t NextPartType(std::string& name, std::string& extension, std::string& header) { return 0; }
  virtual uint8_t PartTypeInfo(int32_t index, std::string& name, std::string& extension,
                               std::string& header) {
    return 0;
  }
  virtual int32_t PartTypeCount() { return 0; }
  // The item enumeration has no producer: an empty six-byte set and no items.
  uint64_t FirstItem(uint8_t kind, intptr_t a, intptr_t b, intptr_t c);
  uint64_t NextItem(uint8_t kind, intptr_t a, intptr_t b, intptr_t c);
  virtual uint64_t ItemAt(uint8_t kind, int32_t position, intptr_t a, intptr_t b, intptr_t c) { return 0; }
  virtual int32_t ItemCount(uint8_t kind) { return 0; }
  virtual void UseFaceOrigin() {}
  virtual void SetOrigin(double x, double y) {}
  virtual void TransformAbout(double angle, double cx, double cy, double sx, double sy) {}
  virtual void ApplyOrigin() {}
  virtual double SceneFaceX() const { return 0; }
  virtual double SceneFaceY() const { return 0; }
  virtual double SceneWidth() const { return 0; }
  virtual double SceneHeight() const { return 0; }
  virtual double NumberOffset() const { return 0; }
  virtual double BaseLength() const { return 0; }
  virtual double PerspectiveInset() const { return 0; }
  virtual double ControlRadius() const { return 0; }
  virtual const rDate* GetDate() const { return nullptr; }
  virtual const rTime* GetTime() const { return nullptr; }
  virtual bool Is24HourView() const { return true; }
  virtual bool ShowsSeconds() const { return false; }
  virtual void GetTimeZoneName(std::string& text) const { text.clear(); }
  virtual bool GetControlPoint(uint8_t entry_type, double& x, double& y) const { return false; }
  virtual rObject* GetThumbBox() { return nullptr; }
  virtual void FormatWord(std::string& text) const { text = "generic"; }
  virtual void TypeWord(std::string& text) const { text = "skin"; }

  // The texts of the log's records with the code (0: every record), joined by ",".
  void LogTexts(int32_t code, std::string& text) const;

  // Drawing state, geometry, time and clock-state fields.
  uint8_t part_type_cursor = 0;
  int32_t item_cursor = -1;
  uint8_t IsElements = 0;
  double rotation = 0;
  double spot_x = 0, spot_y = 0;
  double center_x = 0, center_y = 0;
  double origin_x = 0, origin_y = 0;
  double face_x = 0, face_y = 0;
  cDrawEntries* branch_cursor = nullptr;
  uint8_t branch_code = 0;
  int32_t shadow_levels[2] = {0, 0};
  uint8_t hit_recording = 0;
  uint8_t perspective_on = 0;
  double perspective_quad[8] = {};
  uint8_t transform_state = 0;          // 0 none, 2 face origin, 4 another origin or transform
  cRendererSurface* surface = nullptr;  // borrowed for one painting pass
  cFontWinTT* font = nullptr;           // likewise
  int32_t mark_index = 0, mark_number = 0;
  double perspective_box[4] = {};  // top, left, right, bottom
  cHitTest* button_hit_test = nullptr;
  rDrawEntry* button_entry = nullptr;
  rObject* hour_object = nullptr;
  cDrawEntries* current_list = nullptr;
  double hour_angle = 0, minute_angle = 0, second_angle = 0;
  rDateSpan target_span{};
  rDateSpan effective_span{};
  // The ring-animation clock, advanced by the shell while the skin rings.
  uint8_t animation_phase = 0;  // 1 restart requested, 2 running
  double animation_angle = 0;
  double animation_angle_norm = 0;
  double animation_elapsed = 0;
  uint8_t ringing = 0, countdown_window = 0, state_copy = 0;

  // Coverage observers (the skincover tool): each entry the painting passes
  // interpret, with the list it is in, and each template field expanded.
  // Unset in the clock, where they cost one test per entry.
  std::function<void(const cDrawEntries* list, const rDrawEntry* entry)> on_paint_entry;
  std::function<void(std::string_view field)> on_template_field;

  // What the last origin change asks of the drawing context: clear its
  // transformation list first (when reset is set), then append the steps.
  static constexpr int kMaxTransformSteps = 8;
  rTransformStep transform_steps[kMaxTransformSteps] = {};
  int32_t transform_step_count = 0;
  bool transform_reset = false;

 protected:
  void ResetBase();
};

bool load_skin_from_flow(cFlow* flow, rSkinObject* skin, std::string_view format_word,
                         std::string_view type_word);
rSkinObject* clone_skin(rSkinObject* skin, std::string& error);

// The skin's log holds both the errors that refused a document and warnings
// about what it accepted (an expression that does not read, reads itself or
// nests too deep: code 294 too, with a text starting "{"). The error texts,
// in the order logged.
bool skin_log_record_is_warning(const rExceptionLog& record);
void skin_log_errors(const rSkinObject* skin, std::vector<std::string>& texts);
