// The spin-gauge edit: a line edit with our own number reading (no
// validator, so a half-typed number stays as typed), arrow buttons, the gauge
// and the drop-down slider window.
#include "controls/lmx_spin_edit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "controls/lmx_commons.h"
#include "platform/vcl_sysutils.h"
#include "platform/win_window.h"
#include "render/qsf_renderer_font.h"

namespace {

// The slider runs from 0 at mMinValue to this at mMaxValue, whatever the size of the value range.
constexpr int32_t kSliderRange = 1000;

// Cuts blanks and control characters off both ends. The cast to unsigned char keeps bytes from
// 0x80 up, which a signed char would make negative and so cut away. Text of blanks alone becomes
// empty.
std::string trim(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading and writing the number

TWrenSpinEdit::TWrenSpinEdit(TComponent* owner) : TWinControl(owner) {
  SetColor(clWindow);
  SetTabStop(true);
  // The parts come before SetBounds and SetValue, as layout and text both go through mParts.
  mParts = std::make_unique<TSpinParts>(*this, static_cast<cSpinPartsEvents&>(*this), kSliderRange,
                                        mTrackBarWidth, kDropThickness);
  SetBounds(Left(), Top(), 121, 21);
  SetValue(0);
}

TWrenSpinEdit::~TWrenSpinEdit() = default;

void TWrenSpinEdit::EditorExit() {
  const double value = Value();
  // Without a unit a typed number may lie outside the limits until the editor is left; here it is
  // pulled back in. Value() has by then already replaced text that does not read.
  if (ClampValue(value) != value) SetValue(value);
}

std::string TWrenSpinEdit::Text() const {
  return mParts->Text();
}

void TWrenSpinEdit::SetText(const std::string& text) {
  mParts->SetText(text);
}

bool TWrenSpinEdit::ReadOnly() const {
  return mParts->ReadOnly();
}

void TWrenSpinEdit::SetReadOnly(bool value) {
  mParts->SetReadOnly(value);
}

std::string TWrenSpinEdit::FormatValue(double value) const {
  char buffer[64];
  if (!std::isfinite(value)) value = 0;
  // A negative precision writes up to four significant digits, so 3.14159 becomes 3.142; a
  // precision of 2 writes 3.14. A value that is not finite was turned into 0 above.
  if (mPrecision < 0)
    std::snprintf(buffer, sizeof buffer, "%.4G", value);
  else
    std::snprintf(buffer, sizeof buffer, "%.*f", std::min(mPrecision, 6), value);
  std::string text = buffer;
  const char separator = DecimalSeparator();
  std::replace(text.begin(), text.end(), '.', separator);
  if (!mValueUnit.empty()) text += " " + mValueUnit;
  return text;
}

std::string TWrenSpinEdit::StripUnit(const std::string& text) const {
  if (mValueUnit.empty()) return text;
  const size_t unit = text.find(mValueUnit);
  // With the unit "mm", "10 mm" has it at position 3 and gives "10". In "5mm" it stands at 1, too
  // early for this cut, and without a blank the whole text goes back; TextToValue then drops the
  // letters itself.
  if (unit != std::string::npos && unit >= 2) return trim(text.substr(0, unit));
  const size_t blank = text.find(' ');
  if (blank != std::string::npos && blank >= 1) return text.substr(0, blank);
  return text;
}

bool TWrenSpinEdit::TextToValue(const std::string& text, double& value) const {
  std::string digits = StripUnit(text);
  value = 0;
  // A number just begun reads as 0 and does not fail, so typing a minus sign is no error.
  if (digits.empty() || digits == "-") return true;
  const char separator = DecimalSeparator();
  std::string kept;
  // Everything but digits, minus signs and the separator is dropped, so without a unit "1 234"
  // reads as 1234. Text with none of these characters fails.
  for (char c : digits)
    if ((c >= '0' && c <= '9') || c == '-' || c == separator) kept += c;
  if (kept.empty()) return false;
  // A bare separator at either end is completed: ".5" becomes "0.5" and "5." becomes "5.0".
  // from_chars knows only the point, whatever the locale, so the separator is exchanged after
  // that.
  if (kept.front() == separator) kept.insert(kept.begin(), '0');
  if (kept.back() == separator) kept += '0';
  std::replace(kept.begin(), kept.end(), separator, '.');
  const char* end = kept.data() + kept.size();
  const auto [stop, error] = std::from_chars(kept.data(), end, value);
  // The whole text must have been used: "1-2" stops at the second minus sign and fails.
  return error == std::errc() && stop == end && std::isfinite(value);
}

double TWrenSpinEdit::ClampValue(double value) const {
  // Equal limits mean that there are none.
  if (mMinValue == mMaxValue) return value;
  return std::max(mMinValue, std::min(mMaxValue, value));
}

// Reading can write: empty or unreadable text is replaced by the minimum, which is why this is not
// const. Empty text needs its own test, because TextToValue accepts it as 0.
double TWrenSpinEdit::Value() {
  double value = 0;
  if (Text().empty() || !TextToValue(Text(), value)) {
    SetText(FormatValue(mMinValue));
    return mMinValue;
  }
  return value;
}

void TWrenSpinEdit::SetValue(double value) {
  if (!std::isfinite(value)) return;
  // Read before the text changes, as the text is the only store of the value. The text is then
  // rewritten in any case, which tidies its format, but the gauge, the slider and OnChange follow
  // only a different number.
  const double old = Value();
  SetText(FormatValue(ClampValue(value)));
  if (value == old) return;
  RepaintGauge();
  if (mParts->DropWindowVisible()) PlaceSlider();
  if (!Loading && OnChange) OnChange(this);
}

void TWrenSpinEdit::SetMinValue(double value) {
  if (value == mMinValue) return;
  mMinValue = value;
  SetValue(ClampValue(Value()));
  // The gauge may span the limits, so it changes even when the value stays the same.
  RepaintGauge();
}

void TWrenSpinEdit::SetMaxValue(double value) {
  if (value == mMaxValue) return;
  mMaxValue = value;
  SetValue(ClampValue(Value()));
  RepaintGauge();
}

void TWrenSpinEdit::SetPrecision(int32_t value) {
  // Taken before the format changes and written back after it. Lowering the precision loses digits
  // for good: 3.14 at precision 1 becomes 3.1, and a higher precision later shows 3.10.
  const double current = Value();
  mPrecision = std::clamp(value, -1, 6);
  SetValue(current);
}

void TWrenSpinEdit::SetValueUnit(const std::string& value) {
  // Read while the old unit is still set, since StripUnit looks for that one in the text.
  const double current = Value();
  mValueUnit = value;
  SetValue(current);
}

void TWrenSpinEdit::SetGaugeMinValue(double value) {
  mGaugeMinValue = value;
  RepaintGauge();
}
void TWrenSpinEdit::SetGaugeMaxValue(double value) {
  mGaugeMaxValue = value;
  RepaintGauge();
}
void TWrenSpinEdit::SetGaugeAroundCenter(double value) {
  mGaugeAroundCenter = value;
  RepaintGauge();
}
void TWrenSpinEdit::SetGuageBeginColor(TColor value) {
  mBeginColor = value;
  RepaintGauge();
}
void TWrenSpinEdit::SetGuageEndColor(TColor value) {
  mEndColor = value;
  RepaintGauge();
}

void TWrenSpinEdit::SetGuageHeight(int32_t value) {
  if (value == mGaugeHeight) return;
  mGaugeHeight = std::max(value, 0);
  // The least height includes the gauge, so setting the same bounds again lets WMSize enlarge a
  // control that has become too low.
  SetBounds(Left(), Top(), Width(), Height());
  Layout();
}

void TWrenSpinEdit::SetTrackBarEnabled(bool value) {
  mTrackBarEnabled = value;
  Layout();
}

void TWrenSpinEdit::SetTrackBarWidth(int32_t value) {
  // Kept between 50 and 300 and read when the drop-down next opens; a window already shown keeps
  // its size.
  mTrackBarWidth = std::clamp(value, 50, 300);
}

void TWrenSpinEdit::SetTrackBarOrientation(TTrackBarOrientation value) {
  if (value == mOrientation) return;
  mOrientation = value;
  mParts->SetVertical(value == trVertical, mTrackBarWidth);
}

void TWrenSpinEdit::SetEnabled(bool value) {
  mEnabled = value;
  EnableWindow(Handle(), value);
  RepaintGauge();
}

void TWrenSpinEdit::RepaintGauge() {
  mParts->RepaintGauge();
}

// ---------------------------------------------------------------------------
// Typing and the arrows

void TWrenSpinEdit::TextChanged() {
  // SetText below can bring the editor's change event back in here; the flag ends that second
  // round at once.
  if (mInTextChange) return;
  mInTextChange = true;
  if (!mValueUnit.empty()) {
    const std::string bare = StripUnit(Text());
    // The text is rewritten only when its number ends in a digit, so "5." or "-" stays as typed
    // until more follows.
    if (!bare.empty() && bare.back() >= '0' && bare.back() <= '9') {
      // Noted before SetText replaces the text and put back after it, so that typing goes on at
      // the same place.
      const int32_t caret = mParts->CaretPos();
      double value = 0;
      if (TextToValue(Text(), value)) SetText(FormatValue(ClampValue(value)));
      mParts->SetCaretPos(caret);
    }
  }
  mInTextChange = false;
  RepaintGauge();
  if (!Loading && OnChange) OnChange(this);
}

void TWrenSpinEdit::UpDownClick(int32_t direction) {
  mParts->FocusEditor();
  const double value = Value();
  double next = value;
  if (direction < 0) {
    // A step never passes the limit: with a minimum of 0 and an increment of 5, a value of 3 goes
    // to 0 and not to -2, or to the maximum when Wrap is set. The upward branch mirrors this.
    if (value <= mMinValue + mIncrement)
      next = Wrap ? mMaxValue : mMinValue;
    else
      next = value - mIncrement;
  } else {
    if (value < mMaxValue - mIncrement)
      next = value + mIncrement;
    else
      next = Wrap ? mMinValue : mMaxValue;
  }
  SetValue(next);
  if (mAutoSelect) mParts->SelectAll();
  RepaintGauge();
}

void TWrenSpinEdit::SetEditFont(const std::string& face, int32_t pixels) {
  mParts->SetEditorFont(font_map_face(face), pixels);
  // The least height follows the font.
  SetBounds(Left(), Top(), Width(), Height());
  Layout();
}

// ---------------------------------------------------------------------------
// Layout

int32_t TWrenSpinEdit::MinimumHeight() const {
  // With a system font 16 high, an editor font of 20 and a gauge of 4 this gives 16 / 4 + 20 + 4 +
  // 4 + 3 = 35.
  const int32_t system = mParts->SystemFontHeight();
  const int32_t own = mParts->EditorFontHeight();
  return std::min(system, own) / 4 + own + 4 * 1 + mGaugeHeight + 3;
}

void TWrenSpinEdit::WMSize(TWMSize& message) {
  const int32_t least = MinimumHeight();
  if (message.Height < least) {
    // The new bounds come back as another WMSize with enough height, and that one does the layout,
    // so this one stops here.
    SetBounds(Left(), Top(), message.Width, least);
    return;
  }
  Layout();
}

void TWrenSpinEdit::Layout() {
  mParts->Layout(Width(), Height(), mGaugeHeight, mTrackBarEnabled);
}

// ---------------------------------------------------------------------------
// The gauge

void TWrenSpinEdit::GaugeRange(double& low, double& high) const {
  low = mGaugeMinValue, high = mGaugeMaxValue;
  // Both gauge limits at 0 mean that none are set, and the gauge spans the value's own limits.
  if (low == 0 && high == 0) low = mMinValue, high = mMaxValue;
}

rGaugeBar gauge_bar(const TWrenSpinEdit& edit, int32_t width) {
  rGaugeBar bar;
  double low = 0, high = 0;
  edit.GaugeRange(low, high);
  double span = high - low;
  // Keeps the divisions below from a zero or negative span.
  if (!(span > 0)) span = 100;
  const double n = width - 1;
  // The value as the text shows it; the gauge never rewrites the text.
  double value = 0;
  if (!edit.TextToValue(edit.Text(), value)) value = edit.MinValue();
  const double o = edit.GaugeAroundCenter();
  // The centre must lie strictly inside the range, so high - o and o - low, which divide further
  // down, are both above 0.
  const bool centred = o > low && o < high;
  // For a range of 0 to 100 and a width of 101, n is 100 and a value of 25 ends at 26. A value of
  // 100 would give 101 and is held at 100.
  const double end_x = std::min(n, std::round((value - low) * n / span + 1));
  if (centred) {
    // The bar runs between centre and value, whichever comes first: from -50 to 50 around 0, with
    // n 100, the centre is at 51 and a value of -25 at 26, so the bar covers 26 to 51.
    const double center_x = std::min(n, std::round(n * (o - low) / span + 1));
    bar.center_x = static_cast<int32_t>(center_x);
    bar.x1 = static_cast<int32_t>(std::min(center_x, end_x));
    bar.x2 = static_cast<int32_t>(std::max(center_x, end_x));
    bar.drawn = value != o;
  } else {
    bar.x1 = 0;
    bar.x2 = static_cast<int32_t>(end_x);
    bar.drawn = end_x > 0;
  }
  // std::clamp needs its bounds in order, so they are sorted in case low lies above high.
  const double u = std::clamp(value, std::min(low, high), std::max(low, high));
  // How far the colour has moved from begin to end, in 256ths plus one. Around a centre it grows
  // towards both ends: from 0 to 100 around 50, both 25 and 75 give 25 * 256 / 50 + 1 = 129.
  double weight = 0;
  if (centred)
    weight = u >= o ? std::round((u - o) * 256 / (high - o) + 1) : std::round((o - u) * 256 / (o - low) + 1);
  else
    weight = std::round((u - low) * 256 / span + 1);
  const int32_t w = static_cast<int32_t>(weight);
  // Disabled, the bar keeps its place and only turns grey.
  if (!edit.Enabled()) {
    bar.color = 0xFFC0C0C0u;
    return bar;
  }
  const TColor b = ColorToRGB(edit.GuageBeginColor()), e = ColorToRGB(edit.GuageEndColor());
  uint32_t argb = 0xFF000000u;
  for (int shift : {0, 8, 16}) {
    const int32_t from = (b >> shift) & 0xFF, to = (e >> shift) & 0xFF;
    // At weight 129 a channel going from 0 to 255 becomes 128. A range with low above high can
    // make the weight negative, hence the clamp.
    const int32_t channel = std::clamp(from + w * (to - from) / 256, 0, 255);
    // TColor keeps red low; the answer keeps it high.
    argb |= static_cast<uint32_t>(channel) << (16 - shift);
  }
  bar.color = argb;
  return bar;
}

rGaugeLook TWrenSpinEdit::GaugeLook(int32_t width) const {
  const rGaugeBar bar = gauge_bar(*this, width);
  rGaugeLook look;
  look.back = Color();
  look.drawn = bar.drawn;
  look.x1 = bar.x1;
  look.x2 = bar.x2;
  look.center_x = bar.center_x;
  look.color = bar.color;
  return look;
}

void TWrenSpinEdit::GaugeValueAt(int32_t x) {
  const int32_t across = mParts->GaugeWidth() - 2;
  double low = 0, high = 0;
  GaugeRange(low, high);
  const double span = high - low;
  // A gauge too narrow to point along sets nothing.
  if (across <= 0 || !(span > 0)) return;
  // Over 100 units and a range of 0 to 200, x 25 gives 50, which a gauge increment of 20 then
  // rounds to 60. A drag past either end gives a value outside the gauge's range, and SetValue
  // applies the value's limits.
  double value = low + span * x / across;
  if (mIncrementGauge > 0) value = std::round(value / mIncrementGauge) * mIncrementGauge;
  SetValue(value);
}

void TWrenSpinEdit::GaugePress(int32_t x) {
  // From here on moves set the value too, until GaugeRelease.
  mGaugeCaptured = true;
  GaugeValueAt(x);
  mParts->FocusEditor();
  mParts->Deselect();
}

void TWrenSpinEdit::GaugeMove(int32_t x) {
  if (mGaugeCaptured) GaugeValueAt(x);
}

void TWrenSpinEdit::GaugeRelease(int32_t x) {
  // A release without a press on the gauge changes nothing.
  if (!mGaugeCaptured) return;
  GaugeValueAt(x);
  mGaugeCaptured = false;
  if (mAutoSelect) mParts->SelectAll();
}

// ---------------------------------------------------------------------------
// The drop-down slider

TRect TWrenSpinEdit::SliderChannel() const {
  return mParts->SliderChannel();
}

TRect TWrenSpinEdit::SliderThumb() const {
  return mParts->SliderThumb();
}

void TWrenSpinEdit::PlaceSlider() {
  // Equal or reversed limits fall back to a range of 100, so the division holds. From 0 to 200, a
  // value of 50 sits at 250 of 1000.
  const double range = mMaxValue - mMinValue > 0 ? mMaxValue - mMinValue : 100;
  double position = std::round((Value() - mMinValue) * kSliderRange / range);
  // Typed text can hold a value beyond the limits, and the slider then rests at its end.
  position = std::clamp(position, 0.0, static_cast<double>(kSliderRange));
  // The toolkit's upright slider has its low end at the bottom already, as
  // the desktop's reversed position gives it: high values stay on top, where
  // a drag upwards takes them.
  mParts->SetSliderPosition(static_cast<int32_t>(position));
}

void TWrenSpinEdit::DropDownPress(TPoint at) {
  TSpinParts& p = *mParts;
  mDropX = at.X, mDropY = at.Y;
  const bool vertical = mOrientation == trVertical;
  const TPoint corner = p.DropCorner(vertical);
  if (vertical)
    p.SetDropWindowBounds({corner.X, corner.Y, corner.X + kDropThickness, corner.Y + mTrackBarWidth});
  else
    p.SetDropWindowBounds({corner.X, corner.Y, corner.X + mTrackBarWidth, corner.Y + kDropThickness});
  // Set before the window shows, because the thumb measured below must already stand at the
  // current value.
  PlaceSlider();
  p.FocusEditor();
  p.ShowDropWindow();
  // The thumb is known only once the window shows.
  const TRect thumb = p.SliderThumbInWindow();
  TRect place = p.DropWindowBounds();
  const int32_t width = place.Right - place.Left, height = place.Bottom - place.Top;
  // Shifts the window so that the middle of the thumb meets the pointer: at x 500, with a thumb
  // from 40 to 50 inside the window, the left edge goes to 500 - 40 - 5 = 455.
  if (vertical)
    place.Top = mDropY - thumb.Top - (thumb.Bottom - thumb.Top) / 2;
  else
    place.Left = mDropX - thumb.Left - (thumb.Right - thumb.Left) / 2;
  // The thumb under the pointer as far as the work area of the pointer's
  // monitor lets it be; the slider follows the pointer wherever it is.
  const TRect area = work_area_of_point({mDropX, mDropY});
  const TPoint kept =
      keep_rect_in_area({place.Left, place.Top, place.Left + width, place.Top + height}, area);
  p.MoveDropWindow(kept.X, kept.Y);
  p.SetDropDown(true);
}

void TWrenSpinEdit::DropDownMove(TPoint at) {
  if (!mParts->DropWindowVisible()) return;
  const TRect channel = SliderChannel(), thumb = SliderThumb();
  const int32_t channel_width = channel.Right - channel.Left, channel_height = channel.Bottom - channel.Top;
  const int32_t thumb_width = thumb.Right - thumb.Left, thumb_height = thumb.Bottom - thumb.Top;
  double length = 0, position = 0;
  if (mOrientation == trVertical) {
    // The thumb's travel is the channel less the thumb itself. Upright, the position counts up
    // from the channel's bottom, so moving the pointer up raises the value.
    length = channel_height - thumb_height;
    position = channel.Top + channel_height - at.Y;
  } else {
    length = channel_width - thumb_width;
    // With a channel from 100 to 210 and a thumb 10 wide, the length is 100 and a pointer at 160
    // gives 50, half the range.
    position = at.X - channel.Left - thumb_width;
  }
  // A channel no longer than its thumb gives no position.
  if (length <= 0) return;
  position = std::clamp(position, 0.0, length);
  double value = mMinValue + (mMaxValue - mMinValue) * position / length;
  if (mIncrementGauge > 0) value = std::round(value / mIncrementGauge) * mIncrementGauge;
  // While the window is visible, a changed value also moves the thumb, as SetValue calls
  // PlaceSlider.
  SetValue(value);
}

void TWrenSpinEdit::DropDownRelease() {
  // The value needs no more work here, since each move has already set it.
  mParts->HideDropWindow();
  mParts->SetDropDown(false);
  if (mAutoSelect) mParts->SelectAll();
}
