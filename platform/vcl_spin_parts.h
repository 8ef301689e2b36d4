// The standard parts a numeric edit is built of: a text field that fills the
// control, up and down arrows and a drop button on a panel at its right end,
// a thin gauge along its bottom edge that its owner describes, and a small
// floating window with a slider that opens below (or beside) the drop
// button. The parts only show and report; what the number is, and what a
// click or a drag does to it, the owner decides. The header is free of Qt;
// the accessors of the toolkit's widgets are for tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/vcl_controls.h"

class QLineEdit;
class QToolButton;
class QWidget;
class cSpinPartsWidgets;

// How the gauge shows: its background, the bar x1 <= x < x2 when drawn, and
// the centre line at center_x (-1 for none).
struct rGaugeLook {
  TColor back = clWindow;
  bool drawn = false;
  int32_t x1 = 0;
  int32_t x2 = 0;
  int32_t center_x = -1;
  uint32_t color = 0;  // of the bar, 0xAARRGGBB
};

// What the parts report to the edit that owns them.
class cSpinPartsEvents {
 public:
  virtual ~cSpinPartsEvents() = default;
  // An arrow clicked (auto-repeating while held) or the Up or Down key
  // pressed in the text field: +1 up, -1 down.
  virtual void ArrowClick(int32_t direction) = 0;
  // The text changed, by the user or by the program.
  virtual void EditorTextChanged() = 0;
  // Typing into the text field is allowed; when it is not, keys, pastes, the
  // context menu and the selection paste are kept from it.
  virtual bool EditorTyping() const = 0;
  // The text field selects its whole text when it takes the focus.
  virtual bool EditorAutoSelect() const = 0;
  // The text field lost the focus.
  virtual void EditorExit() = 0;
  // The drop button's gesture, in screen coordinates: pressed with the left
  // button, moved while held (only while the drop is down), released.
  virtual void DropPress(TPoint at) = 0;
  virtual void DropMove(TPoint at) = 0;
  virtual void DropRelease() = 0;
  // The gauge's left button, in gauge coordinates.
  virtual void GaugePress(int32_t x) = 0;
  virtual void GaugeMove(int32_t x) = 0;
  virtual void GaugeRelease(int32_t x) = 0;
  // How a gauge of that width shows now.
  virtual rGaugeLook GaugeLook(int32_t width) const = 0;
};

class TSpinParts {
 public:
  // Builds the parts inside the control's window, the drop window apart;
  // the slider runs over 0 .. slider_range and its window is drop_length by
  // drop_thickness pixels. The events and the control must outlive the
  // parts.
  TSpinParts(TWinControl& control, cSpinPartsEvents& events, int32_t slider_range, int32_t drop_length,
             int32_t drop_thickness);
  ~TSpinParts();
  TSpinParts(const TSpinParts&) = delete;
  TSpinParts& operator=(const TSpinParts&) = delete;

  // The text field. SetText leaves an equal text alone.
  std::string Text() const;
  void SetText(const std::string& text);
  bool ReadOnly() const;
  void SetReadOnly(bool read_only);
  int32_t CaretPos() const;
  void SetCaretPos(int32_t position);
  void FocusEditor();
  void SelectAll();
  void Deselect();
  // The text's font: a family as the desktop names it, a height in pixels.
  void SetEditorFont(const std::string& family, int32_t pixels);
  // Line heights of the desktop's default font and of the text's font.
  int32_t SystemFontHeight() const;
  int32_t EditorFontHeight() const;

  // Lays the parts out in a control of that size, with a gauge that high
  // and the drop button shown or not.
  void Layout(int32_t width, int32_t height, int32_t gauge_height, bool drop_button);
  void RepaintGauge();
  int32_t GaugeWidth() const;

  // An upright slider (opening beside the button, its low end at the
  // bottom) or a lying one (opening below it), drop_length pixels long.
  void SetVertical(bool vertical, int32_t drop_length);
  void SetSliderPosition(int32_t position);
  // The drop button's corner the window opens at, in screen coordinates:
  // its bottom right for an upright slider, else its bottom left.
  TPoint DropCorner(bool vertical) const;
  void SetDropWindowBounds(const TRect& bounds);
  // Shows the drop window without activating it, its slider laid out.
  void ShowDropWindow();
  void HideDropWindow();
  bool DropWindowVisible() const;
  TRect DropWindowBounds() const;
  void MoveDropWindow(int32_t x, int32_t y);
  // The thumb relative to the drop window.
  TRect SliderThumbInWindow() const;
  // The slider's channel and thumb in screen coordinates.
  TRect SliderChannel() const;
  TRect SliderThumb() const;
  // The drop button shows pressed, and moves reach DropMove, while the drop
  // is down.
  void SetDropDown(bool down);

  // The toolkit's widgets, for tests.
  QLineEdit* Editor() const;
  QToolButton* UpButton() const;
  QToolButton* DownButton() const;
  QToolButton* DropButton() const;
  QWidget* Gauge() const;
  QWidget* DropWindow() const;
  QWidget* Slider() const;

 private:
  std::unique_ptr<cSpinPartsWidgets> mWidgets;
  int32_t mDropThickness = 0;
};
