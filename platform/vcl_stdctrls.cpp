#include "platform/vcl_stdctrls.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <QWidget>

TPanel::TPanel(TComponent* owner) : TCustomControl(owner) {
  SetControlStyle(ControlStyle() | csAcceptsControls);
}

void TPanel::Paint() {
  Canvas()->Brush.Color = Color();
  Canvas()->Brush.Style = bsSolid;
  Canvas()->FillRect(0, 0, Width(), Height());
}

namespace {

uint16_t virtual_key(int key) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VK_RETURN;
    case Qt::Key_Space:
      return VK_SPACE;
    case Qt::Key_Escape:
      return VK_ESCAPE;
    case Qt::Key_Tab:
      return VK_TAB;
    case Qt::Key_Backspace:
      return VK_BACK;
    default:
      break;
  }
  // Letters and digits have the same codes as their upper-case characters.
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
    return static_cast<uint16_t>(key);
  return 0;
}

TShiftState shift_state(Qt::KeyboardModifiers modifiers) {
  TShiftState shift = 0;
  if (modifiers & Qt::ShiftModifier) shift |= ssShift;
  if (modifiers & Qt::AltModifier) shift |= ssAlt;
  if (modifiers & Qt::ControlModifier) shift |= ssCtrl;
  return shift;
}

}  // namespace

class cInputRelay : public QObject {
 public:
  cInputRelay(TInputHook& hook, TWinControl& control) : mHook(hook), mControl(control) {
    control.Widget()->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != mControl.Widget()) return false;
    switch (event->type()) {
      case QEvent::FocusIn:
        if (mHook.OnEnter) mHook.OnEnter(&mControl);
        break;
      case QEvent::FocusOut:
        if (mHook.OnExit) mHook.OnExit(&mControl);
        break;
      case QEvent::KeyPress: {
        auto* key_event = static_cast<QKeyEvent*>(event);
        uint16_t key = virtual_key(key_event->key());
        if (key == 0 || !mHook.OnKeyDown) break;
        mHook.OnKeyDown(&mControl, key, shift_state(key_event->modifiers()));
        return key == 0;
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::RightButton) break;
        const bool down = event->type() != QEvent::MouseButtonRelease;
        const TMouseMessageEvent& handler = down ? mHook.OnRButtonDown : mHook.OnRButtonUp;
        if (!handler) break;
        const QPoint at = mouse->position().toPoint();
        TWMMouse message{down ? WM_RBUTTONDOWN : WM_RBUTTONUP, MK_RBUTTON, at.x(), at.y(), 0};
        handler(message);
        return true;
      }
      default:
        break;
    }
    return false;
  }

 private:
  TInputHook& mHook;
  TWinControl& mControl;
};

TInputHook::TInputHook(TWinControl& control) : mRelay(std::make_unique<cInputRelay>(*this, control)) {}

TInputHook::~TInputHook() = default;

void set_control_hint(TWinControl& control, const std::string& hint) {
  control.Widget()->setToolTip(QString::fromStdString(hint));
}

std::string control_hint(const TWinControl& control) {
  return control.Widget()->toolTip().toStdString();
}

void cancel_hint() {
  QToolTip::hideText();
}
