// Timers and the cursor and window queries over Qt.
#include "platform/vcl_app.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>
#include <QCursor>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

TTimer::TTimer(TComponent* owner) : TComponent(owner), mTimer(new QTimer) {
  mTimer->setTimerType(Qt::PreciseTimer);
  QObject::connect(mTimer, &QTimer::timeout, [this] {
    if (!mOnTimer) return;
    // A copy, as the event may replace itself or free the timer.
    const TNotifyEvent event = mOnTimer;
    // Lives on this call's stack; the destructor sets it through mFreedInEvent, so once the event
    // has freed the timer no member is touched again.
    bool freed = false;
    mFreedInEvent = &freed;
    event(this);
    if (!freed) mFreedInEvent = nullptr;
  });
}

TTimer::~TTimer() {
  mTimer->stop();
  // Cuts the lambda that captured this, so a Qt timer waiting for deferred deletion cannot call
  // into a dead object.
  mTimer->disconnect();
  // Inside its own timeout signal the Qt timer must outlive this call.
  if (mFreedInEvent != nullptr) {
    *mFreedInEvent = true;
    mTimer->deleteLater();
  } else {
    delete mTimer;
  }
}

void TTimer::SetEnabled(bool enabled) {
  mEnabled = enabled;
  Update();
}

void TTimer::SetInterval(uint32_t interval) {
  mInterval = interval;
  Update();
}

void TTimer::SetOnTimer(TNotifyEvent on_timer) {
  mOnTimer = std::move(on_timer);
  Update();
}

void TTimer::Update() {
  // As on the desktop, a change restarts the count.
  mTimer->stop();
  // An interval of 0 leaves the timer stopped instead of firing continuously as a Qt timer would.
  // QTimer takes an int, so 3000000000 is cut to 2147483647 rather than turning negative.
  if (mEnabled && mInterval > 0 && mOnTimer)
    mTimer->start(static_cast<int>(std::min<uint32_t>(mInterval, INT32_MAX)));
}

// Queued even when called from the application's own thread, so the call runs later from its event
// loop, never inside this function. Without an application it is dropped.
void QueueMainThreadCall(std::function<void()> call) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr || !call) return;
  QMetaObject::invokeMethod(application, std::move(call), Qt::QueuedConnection);
}

bool GetCursorPos(TPoint& point) {
  if (QGuiApplication::primaryScreen() == nullptr) return false;
  const QPoint at = QCursor::pos();
  point = {at.x(), at.y()};
  return true;
}

bool ScreenToClient(HWND window, TPoint& point) {
  auto* widget = reinterpret_cast<QWidget*>(window);
  if (widget == nullptr) return false;
  const QPoint local = widget->mapFromGlobal(QPoint(point.X, point.Y));
  point = {local.x(), local.y()};
  return true;
}

HWND GetForegroundWindow() {
  // Null while another program has the focus, since Qt knows only this application's windows.
  return reinterpret_cast<HWND>(QApplication::activeWindow());
}

bool IsWindowVisible(HWND window) {
  auto* widget = reinterpret_cast<QWidget*>(window);
  return widget != nullptr && widget->isVisible();
}

int16_t GetKeyState(int32_t virtual_key) {
  if (qGuiApp == nullptr) return 0;
  Qt::KeyboardModifier modifier;
  switch (virtual_key) {
    case VK_SHIFT:
      modifier = Qt::ShiftModifier;
      break;
    case VK_CONTROL:
      modifier = Qt::ControlModifier;
      break;
    case VK_MENU:
      modifier = Qt::AltModifier;
      break;
    default:
      return 0;
  }
  // Asks for the state now, not as of the last event handled. -128 is 0xFF80 in 16 bits: the high
  // bit says down, and the low toggle bit stays 0.
  return QGuiApplication::queryKeyboardModifiers().testFlag(modifier) ? int16_t{-128} : int16_t{0};
}
