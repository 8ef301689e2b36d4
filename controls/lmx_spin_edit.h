// The numeric edit of the settings dialog: a number with an optional unit,
// up and down arrows, a thin gauge along the bottom edge that shows (and,
// dragged, sets) the value within a range, and a drop button that opens a
// slider in a small floating window while it is held. Built from standard
// parts of the platform layer, unlike the owner-drawn controls of the kit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/vcl_controls.h"
#include "platform/vcl_spin_parts.h"

class TWrenSpinEdit;

enum TTrackBarOrientation : uint8_t { trHorizontal = 0, trVertical = 1 };

// Where the gauge's bar lies and what colour it has, for a gauge of a width.
struct rGaugeBar {
  bool drawn = false;
  int32_t x1 = 0;  // the bar covers x1 <= x < x2
  int32_t x2 = 0;
  int32_t center_x = -1;  // the centre line, -1 when none
  uint32_t color = 0;     // 0xAARRGGBB
};

// The gauge bar of the edit for a gauge of that width.
rGaugeBar gauge_bar(const TWrenSpinEdit& edit, int32_t width);

class TWrenSpinEdit : public TWinControl, private cSpinPartsEvents {
 public:
  explicit TWrenSpinEdit(TComponent* owner);
  ~TWrenSpinEdit() override;

  // The value shown: the text parsed. An empty or unreadable text is
  // replaced by MinValue, which is answered.
  double Value();
  void SetValue(double value);
  double MinValue() const { return mMinValue; }
  void SetMinValue(double value);
  double MaxValue() const { return mMaxValue; }
  void SetMaxValue(double value);
  double Increment() const { return mIncrement; }
  void SetIncrement(double value) { mIncrement = value; }
  int32_t Precision() const { return mPrecision; }
  void SetPrecision(int32_t value);
  // The font of the number: a face as skins and forms name it (mapped onto
  // the installed family of the same metrics) and its height in pixels.
  void SetEditFont(const std::string& face, int32_t pixels);
  const std::string& ValueUnit() const { return mValueUnit; }
  void SetValueUnit(const std::string& value);
  double GaugeMinValue() const { return mGaugeMinValue; }
  void SetGaugeMinValue(double value);
  double GaugeMaxValue() const { return mGaugeMaxValue; }
  void SetGaugeMaxValue(double value);
  double GaugeAroundCenter() const { return mGaugeAroundCenter; }
  void SetGaugeAroundCenter(double value);
  double IncrementGauge() const { return mIncrementGauge; }
  void SetIncrementGauge(double value) { mIncrementGauge = value; }
  TColor GuageBeginColor() const { return mBeginColor; }
  void SetGuageBeginColor(TColor value);
  TColor GuageEndColor() const { return mEndColor; }
  void SetGuageEndColor(TColor value);
  int32_t GuageHeight() const { return mGaugeHeight; }
  void SetGuageHeight(int32_t value);
  bool TrackBarEnabled() const { return mTrackBarEnabled; }
  void SetTrackBarEnabled(bool value);
  TTrackBarOrientation TrackBarOrientation() const { return mOrientation; }
  void SetTrackBarOrientation(TTrackBarOrientation value);
  int32_t TrackBarWidth() const { return mTrackBarWidth; }
  void SetTrackBarWidth(int32_t value);
  bool EditorEnabled() const { return mEditorEnabled; }
  void SetEditorEnabled(bool value) { mEditorEnabled = value; }
  bool Enabled() const { return mEnabled; }
  void SetEnabled(bool value);
  bool AutoSelect() const { return mAutoSelect; }
  void SetAutoSelect(bool value) { mAutoSelect = value; }
  bool ReadOnly() const;
  void SetReadOnly(bool value);
  // Lets the arrows run from one end of the range to the other.
  bool Wrap = false;
  // While set (the owner fills the edit), no change is reported.
  bool Loading = false;

  // Fires on every change of the text and of the value.
  TNotifyEvent OnChange;

  std::string Text() const;
  void SetText(const std::string& text);

  // The number as the edit writes it, with the unit after a blank.
  std::string FormatValue(double value) const;
  // The text without the unit.
  std::string StripUnit(const std::string& text) const;
  // The text read as a number; false when it is not one.
  bool TextToValue(const std::string& text, double& value) const;
  // The value limited to the range, unless MinValue equals MaxValue.
  double ClampValue(double value) const;

  // The arrows (and the Up and Down keys): +1 up, -1 down.
  void UpDownClick(int32_t direction);
  // The drop-down gesture, in screen coordinates.
  void DropDownPress(TPoint at);
  void DropDownMove(TPoint at);
  void DropDownRelease();
  // The gauge's mouse, in gauge coordinates.
  void GaugePress(int32_t x) override;
  void GaugeMove(int32_t x) override;
  void GaugeRelease(int32_t x) override;

  // The parts, for tests.
  const TSpinParts& Parts() const { return *mParts; }
  // The slider's channel and thumb in screen coordinates.
  TRect SliderChannel() const;
  TRect SliderThumb() const;
  // The drop window's thickness across its length.
  static constexpr int32_t kDropThickness = 35;
  int32_t MinimumHeight() const;

 protected:
  void WMSize(TWMSize& message) override;

 private:
  friend rGaugeBar gauge_bar(const TWrenSpinEdit& edit, int32_t width);
  // What the parts report.
  void ArrowClick(int32_t direction) override { UpDownClick(direction); }
  void EditorTextChanged() override { TextChanged(); }
  bool EditorTyping() const override { return mEditorEnabled; }
  bool EditorAutoSelect() const override { return mAutoSelect; }
  void EditorExit() override;
  void DropPress(TPoint at) override { DropDownPress(at); }
  void DropMove(TPoint at) override { DropDownMove(at); }
  void DropRelease() override { DropDownRelease(); }
  rGaugeLook GaugeLook(int32_t width) const override;

  void Layout();
  void TextChanged();
  void GaugeValueAt(int32_t x);
  void RepaintGauge();
  void PlaceSlider();
  // The gauge's range: its own bounds, or the value's when both are 0.
  void GaugeRange(double& low, double& high) const;

  double mMinValue = 0;
  double mMaxValue = 100;
  double mIncrement = 1;
  int32_t mPrecision = 2;
  std::string mValueUnit;
  double mGaugeMinValue = 0;
  double mGaugeMaxValue = 0;
  double mGaugeAroundCenter = 0;
  double mIncrementGauge = 0;
  TColor mBeginColor = clHighlight;
  TColor mEndColor = clRed;
  int32_t mGaugeHeight = 5;
  bool mTrackBarEnabled = true;
  TTrackBarOrientation mOrientation = trHorizontal;
  int32_t mTrackBarWidth = 150;
  bool mEditorEnabled = true;
  bool mEnabled = true;
  bool mAutoSelect = true;
  bool mInTextChange = false;
  bool mGaugeCaptured = false;
  int32_t mDropX = 0;  // where the drop button was pressed, on the screen
  int32_t mDropY = 0;
  std::unique_ptr<TSpinParts> mParts;
};
