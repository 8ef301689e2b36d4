// The clock skin: its document, its branches, painting, the hand angles and
// countdown of the shown moment, and the settings it read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/mutex_lock.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_base_object.h"
#include "core/qsf_platform.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_keywords.h"
#include "skins/com_skins_object.h"

class cEntryReplays;

class TURLImageTimer;
class cBitmap;
class cFontWinTT;
class cHitTest;
class cRendererSurface;
class rObjOrigin;
struct rRFToken;

// The clock skin.
class rSkinClock : public rSkinObject {
 public:
  static constexpr uint8_t kFirstBranch = 46;
  static constexpr uint8_t kLastBranch = 50;

  rSkinClock();
  ~rSkinClock() override;

  void Reset() override;
  bool WebImageArrived(cBitmap* bitmap, TURLImageTimer* timer) override;
  void UpdateSkinFlags() override;
  bool NewSkin() override;
  rSkinObject* CreateSame() override { return new rSkinClock(); }
  void Lock() override { mLock.Lock(); }
  void Unlock() override { mLock.Unlock(); }
  bool GetFlag(int32_t index) override;
  void GetText(int32_t index, std::string& text) override;
  int32_t RingTextIndex() override { return ClockState == csEVENT ? 6 : 1; }
  uint8_t GetClockState() override { return ClockState; }
  cDrawEntries* FirstBranch() override;
  cDrawEntries* LastBranch() override;
  cDrawEntries* NextBranch() override;
  cDrawEntries* PrevBranch() override;
  int32_t BranchCount() override { return 5; }
  cDrawEntries* BranchByCode(uint8_t code) override;
  cDrawEntries* BranchByIndex(int32_t index) override;
  void BranchInfo(uint8_t code, std::string& name, std::string& title, std::string& hint) override;
  bool ReplaceBranch(uint8_t code, std::unique_ptr<cDrawEntries> list) override;
  bool NewBranch(uint8_t code) override;
  uint8_t FirstPartType(std::string& name, std::string& extension, std::string& header) override;
  uint8_t NextPartType(std::string& name, std::string& extension, std::string& header) override;
  uint8_t PartTypeInfo(int32_t index, std::string& name, std::string& extension,
                       std::string& header) override;
  int32_t PartTypeCount() override { return 4; }
  void UseFaceOrigin() override;
  void SetOrigin(double x, double y) override;
  void TransformAbout(double angle, double cx, double cy, double sx, double sy) override;
  void ApplyOrigin() override;
  double SceneFaceX() const override { return -face_x; }
  double SceneFaceY() const override { return -face_y; }
  double SceneWidth() const override { return scdx; }
  double SceneHeight() const override { return scdx; }
  double NumberOffset() const override { return 0; }
  double BaseLength() const override { return blen; }
  double PerspectiveInset() const override { return perspective_inset; }
  double ControlRadius() const override { return crad; }
  const rDate* GetDate() const override { return &date; }
  const rTime* GetTime() const override { return &time; }
  bool Is24HourView() const override { return Use24View != 0; }
  bool ShowsSeconds() const override { return UseSecond != 0; }
  void GetTimeZoneName(std::string& text) const override { text = time_zone_name; }
  bool GetControlPoint(uint8_t entry_type, double& x, double& y) const override;
  rObject* GetThumbBox() override;
  void FormatWord(std::string& text) const override { text = "quill"; }
  void TypeWord(std::string& text) const override { text = "clock"; }

  // The document: reads the section the cursor stands on (the cursor ends on
  // its closer), writes one back, reads a whole flow, and clones by writing
  // and reading again. Failures leave their reasons in the skin's log: the
  // entry errors as "PE" texts.
  bool ReadSkinSettings(const rRFToken*& cursor) override;
  bool WriteSkinDocument(cWriteFlow* flow, std::string_view indent, bool with_placement) override;
  bool LoadFromFlow(cFlow* flow) override;
  rSkinObject* Clone(std::string& error) override;
  // The entries of the structure named `name` the cursor stands on, appended
  // to `list`; false after an entry error, which is in the skin's log.
  bool ReadSkinEntries(const rRFToken*& cursor, std::string_view name, cDrawEntries* list);

  // Painting, on the UI thread: PreparePaint, then one paint operation. Lock
  // takes the skin's lock for the call; force paints hidden branches and
  // entries too. A paint operation that fails ends quietly (false, the reason
  // in paint_error) with what was drawn so far left on the surface.
  void PreparePaint(cRendererSurface* surface, cFontWinTT* font, const rDate* shown_date,
                    const rTime* shown_time, const double* corner_offsets, const bool* use3d,
                    int32_t shadow_level1, int32_t shadow_level2, bool lock, bool hit_recording);
  bool PaintBackground(bool lock, bool force);
  bool PaintHands(bool lock, bool force);
  bool PaintGlass(bool lock, bool force);
  bool PaintControls(bool lock, bool force);
  // The interpreter: the entries of the list whose type is in the set (bit n for type n).
  void PaintSkinEntries(cDrawEntries* list, uint64_t types, bool force);
  void AfterLoad() override;

  void RestartAnimation();
  rClockState* GetPlacement() const { return placement.get(); }
  void ClearHover();
  void ClearPressed();
  rDrawEntry* FindEntry(uint8_t opcode, uint8_t entry_type);
  void ComputeHandAngles();
  // Raises when an event moment cannot be formed.
  void UpdateCountdown(bool force);
  // Turns the header's fractions into scene units. Refused (exError 279) for
  // an scdx that is not a positive finite number and for a second run: the
  // step multiplies in place.
  void ComputeSceneLayout();
  bool LaidOut() const { return laid_out; }
  // Takes the moment to show (either may be nullptr): the hand angles follow
  // a new time, and the countdown spans follow while a clock state is set.
  void ShowMoment(const rDate* shown_date, const rTime* shown_time);

  // Document settings and geometry. The header's fractions are kept as read,
  // so that a written skin carries its own geometry.
  int32_t minver = 1;
  double header_fractions[5] = {0.12, 0.075, 0.24, 0.5, 0.5};  // cofs, crad, zlen, spot x, spot y
  uint64_t settings_seen = 0;  // the settings keys the last document gave, one bit each in writing order
  double scdx = 0, blen = 0, cofs = 0, crad = 0, zlen = 0;
  double perspective_inset = 0;
  std::unique_ptr<cDrawEntries> branches[5];
  std::unique_ptr<rClockState> placement;
  rDrawEntry* face_hit_entry = nullptr;
  rDrawEntry* clock_image_entry = nullptr;
  rDrawEntry* button_entries[6] = {};
  cDrawEntries* button_looks[3] = {};
  TDateTime last_countdown = 0;
  rDate date{};
  rTime time{};
  double control_rect[4] = {};  // top, left, right, bottom
  double face_square[4] = {};   // top, left, right, bottom
  std::unique_ptr<cHitTest> face_hit_zone;
  std::unique_ptr<cHitTest> button_look_hits[6];
  std::unique_ptr<cHitTest> button_zones[6];
  uint8_t UseDate = 0, UseTZone = 0, UseDigits = 0, UseAMPM = 0, UseSecond = 0, UseSmoothHands = 0,
          UseSmoothAlarm = 0, Use24View = 0, Use1324View = 0, UseBtView = 0, UseInfoText = 0,
          UseInfoButton = 0, UseClockImage = 0;
  uint8_t AlarmUsed = 0;
  std::string AlarmText;
  rTime AlarmTime{};
  uint8_t ClockState = csNONE;
  uint8_t ClockTUse = 0;
  rTime ClockTime{};
  rDate ClockDate{};
  uint8_t CDownMore = 0, CDownUsed = 0, CDownCAnn = 0;
  rTime CDownTime{};
  rDate CDownDate{};
  std::string CDownName, ClockName, CDownBefore, CDownHrBefore, CDownEvent, CDownHrAfter, CDownAfter;
  uint8_t UseCDBefore = 0, UseCBHrBefore = 0, UseCDEvent = 0, UseCDEventDur = 0, UseCDHrAfter = 0,
          UseCDAfter = 0, UseCDCustomOK = 0;
  int32_t CDownHoursBf = 0, CDownHoursAf = 0, CDownDuraHrs = 0, CDownDuraMns = 0, CDownDuraScs = 0;
  uint8_t CDownEvSound = 0;
  uint8_t IsInWindow = 0, IsOnTop = 0;
  uint8_t over_clock = 0;
  // close, rotate, resize, 3-D, stop, info
  uint8_t hover_marks[6] = {};
  uint8_t pressed_marks[6] = {};
  uint8_t ring_text_flag = 0;
  uint8_t has_alarm_group = 0, has_countdown_group = 0;
  std::string time_zone_name;
  std::function<void(cBase* sender)> OnChange;
  std::string paint_error;  // why the last paint operation ended early
  // While set (by the keeper of a scene, for one pass), the entries the pass
  // would draw as they were drawn last are laid again from it.
  cEntryReplays* entry_replays = nullptr;

 private:
  bool BeginPass(cDrawEntries* branch, bool force);
  void ResetPassState();
  bool ButtonPresent(int index) const;
  bool ButtonPoint(int index, double& x, double& y) const;
  bool GroupStateAllows(uint8_t type, const cDrawEntries* group) const;
  void MarkLoop(cDrawEntries* group, bool force, int32_t first_index, double step, bool minutes);
  void HourNumbers(rDrawEntry* entry, cDrawEntries* group);
  void PaintGroup(rDrawEntry* entry, bool force);
  void PaintObject(rDrawEntry* entry);
  // Draws the entry through `draw`, or lays its kept drawing again.
  template <class F>
  void DrawKept(rDrawEntry* entry, F&& draw);
  // Whether a branch holds entries whose drawings reach beyond themselves
  // (end points other entries read, merged shapes, magnifiers).
  bool BranchKeeps(const cDrawEntries* branch) const;
  void StepDistortion(rDrawEntry* gradient_entry);
  void ApplyOriginEntry(const rObjOrigin* origin);

  void BeginTransform();
  void AddStep(uint8_t kind, double a, double b = 0);
  void EndTransform(uint8_t state);
  void HoverText(std::string& text);

  TMutexLock mLock;
  bool laid_out = false;
  // Expires with the skin, so that a change event still queued does nothing.
  std::shared_ptr<char> alive = std::make_shared<char>(0);
};

// "Key = value" for each settings key the last document gave, in writing order.
void skin_settings_lines(rSkinClock& skin, std::vector<std::string>& lines);
