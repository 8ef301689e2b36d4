// Forms, the application object and the screens over Qt.
#include "platform/vcl_forms.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <memory>
#include <mutex>

#include "core/qsf_base_error.h"
#include "core/qsf_platform_ui.h"
#include "platform/win_desktop.h"

TApplication* Application = nullptr;
TScreen* Screen = nullptr;

// ---------------------------------------------------------------------------
// Forms

namespace {

// The four numbers are the widths of the sides, not corners. QRect::right() names the last pixel
// inside, but that offset cancels between the two: a frame 210 wide at x 100 around a client 200
// wide at x 105 gives 309 - 304 = 5.
TRect margins_of(const QWidget* widget) {
  const QRect frame = widget->frameGeometry(), client = widget->geometry();
  return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
          frame.bottom() - client.bottom()};
}

bool no_margins(const TRect& m) {
  return m.Left == 0 && m.Top == 0 && m.Right == 0 && m.Bottom == 0;
}

}  // namespace

// Qt learns the frame only once the window manager has reparented the
// window and set its frame's extents: the first move, resize or paint after
// a show with margins that are not all 0 tells that the frame is there, and
// every later news of the extents tells it again (the first margins may be
// the border alone, before the title bar is counted).
class cFrameWatch : public QObject {
 public:
  cFrameWatch(QObject* parent, TCustomForm* form) : QObject(parent), mForm(form) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != parent()) return false;
    if (event->type() == QEvent::Show) {
      // Each show waits for its frame anew; until the margins stop being all 0, the move, resize
      // and paint events below keep looking.
      mForm->mFramePending = true;
    } else if (event->type() == QEvent::Hide) {
      mForm->mFramePending = false;
    } else if (event->type() == frame_changed_event() && mForm->Widget()->isVisible() &&
               !no_margins(margins_of(mForm->Widget()))) {
      mForm->Framed();
    } else if ((event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                event->type() == QEvent::Paint) &&
               mForm->mFramePending && !no_margins(margins_of(mForm->Widget()))) {
      mForm->Framed();
    }
    return false;
  }

 private:
  TCustomForm* mForm;
};

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner) {
  Widget()->setWindowFlag(Qt::Window, true);
  // Parented to the widget, so Qt would delete the watch with it; the form's destructor deletes it
  // sooner because the widget outlives this part of the form.
  mFrameWatch = new cFrameWatch(Widget(), this);
  Widget()->installEventFilter(mFrameWatch);
  SetVisible(false);
}

// Both flags are set before the callback, so OnFramed can already read the real widths from
// FrameMargins.
void TCustomForm::Framed() {
  mFramePending = false;
  mFrameKnown = true;
  if (OnFramed) OnFramed();
}

TRect TCustomForm::FrameMargins() const {
  if (Widget()->windowFlags() & Qt::FramelessWindowHint) return {0, 0, 0, 0};
  if (mFrameKnown && Widget()->isVisible()) return margins_of(Widget());
  return {0, 0, 0, 0};
}

// setFixedSize overwrites the widget's minimum and maximum, so the minimum is saved first: with
// 200 x 150 saved, a form fixed at 640 x 480 gets 200 x 150 back when freed. The maximum is not
// saved and returns to Qt's no-limit value. The early return keeps a second call with true from
// saving the fixed size as the minimum.
void TCustomForm::SetFixedSize(bool fixed) {
  if (fixed == mFixedSize) return;
  QWidget* widget = Widget();
  if (fixed) {
    mUnfixedMinWidth = widget->minimumWidth();
    mUnfixedMinHeight = widget->minimumHeight();
    mFixedSize = true;
    widget->setFixedSize(Width(), Height());
  } else {
    mFixedSize = false;
    widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    widget->setMinimumSize(mUnfixedMinWidth, mUnfixedMinHeight);
  }
}

void TCustomForm::BoundsChanged() {
  // The fixed size moves with the program's own sizes.
  if (mFixedSize) Widget()->setFixedSize(Width(), Height());
  TWinControl::BoundsChanged();
}

TCustomForm::~TCustomForm() {
  // The window goes later, with the control under the form; what it hears
  // on its way out is no longer the form's.
  delete mFrameWatch;
  // MainForm does not own the form, so it must be cleared here; Application may already be null,
  // as vcl_forms_stop leaves it.
  if (Application != nullptr && Application->MainForm == this) Application->MainForm = nullptr;
}

void TCustomForm::SetCaption(const std::string& caption) {
  mCaption = caption;
  Widget()->setWindowTitle(QString::fromStdString(caption));
}

bool TCustomForm::Active() const {
  return Widget()->isActiveWindow();
}

void TCustomForm::Close() {
  Hide();
  if (Application != nullptr && Application->MainForm == this) Application->Terminate();
}

void TCustomForm::SetParent(TWinControl* parent) {
  // Forms stay windows of their own here.
}

TCustomForm* GetParentForm(const TControl* control) {
  for (const TControl* c = control; c != nullptr; c = c->Parent()) {
    if (auto* form = dynamic_cast<const TCustomForm*>(c)) return const_cast<TCustomForm*>(form);
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// The application

TApplication::TApplication() : TComponent(nullptr) {}
TApplication::~TApplication() = default;

bool TApplication::SetIcon(const std::vector<std::pair<const unsigned char*, size_t>>& pngs) {
  if (qApp == nullptr) return false;
  QIcon icon;
  for (const auto& [data, size] : pngs) {
    QPixmap pixmap;
    // loadFromData takes an unsigned 32-bit length, so larger sizes are turned away before the
    // cast could cut them. A picture that fails is skipped and the others still count.
    if (data != nullptr && size <= static_cast<size_t>(INT32_MAX) &&
        pixmap.loadFromData(data, static_cast<uint32_t>(size), "PNG"))
      icon.addPixmap(pixmap);
  }
  if (icon.isNull()) return false;
  QApplication::setWindowIcon(icon);
  return true;
}

void TApplication::Run() {
  // A quit sent before exec has no loop to end, so an earlier Terminate has to be caught through
  // the flag. Nothing resets it: a later Run returns at once too.
  if (mTerminated || qApp == nullptr) return;
  QApplication::exec();
}

void TApplication::Terminate() {
  mTerminated = true;
  if (qApp != nullptr) QCoreApplication::quit();
}

void TApplication::ProcessMessages() {
  if (qApp != nullptr) QCoreApplication::processEvents();
}

void TApplication::SyncWithDesktop() {
  if (qApp == nullptr) return;
  QGuiApplication::sync();
  QCoreApplication::processEvents();
}

// ---------------------------------------------------------------------------
// Screens

namespace {

// Right and Bottom lie one past the last pixel, unlike QRect::right(): a screen 1920 wide at 0 has
// right() 1919 and Right 1920. TMonitor::Width depends on this.
TRect to_rect(const QRect& r) {
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// The core may ask for the metrics from any thread, Qt only from its own: the
// query answers a snapshot that the UI thread keeps current.
std::mutex gMetricsLock;
rScreenMetrics gMetrics{96, 0, 0};
bool gHaveScreen = false;

// Has to run on the UI thread, since it reads the QScreen. The lock covers the whole update, so a
// reader cannot get the width of one screen with the height of another. Without a screen the old
// numbers stay, but query_metrics refuses to hand them out.
void take_metrics() {
  QScreen* screen = QGuiApplication::primaryScreen();
  std::lock_guard lock(gMetricsLock);
  gHaveScreen = screen != nullptr;
  if (screen == nullptr) return;
  gMetrics.dpi_y = static_cast<int32_t>(screen->logicalDotsPerInchY() + 0.5);
  gMetrics.width = screen->geometry().width();
  gMetrics.height = screen->geometry().height();
}

bool query_metrics(rScreenMetrics& metrics) {
  std::lock_guard lock(gMetricsLock);
  if (!gHaveScreen) return false;
  metrics = gMetrics;
  return true;
}

// Keeps the snapshot following the primary screen.
class cScreenWatch : public QObject {
 public:
  // Needs qApp to exist. The first Follow also takes the first snapshot, so the metrics are filled
  // by the time the constructor returns.
  cScreenWatch() {
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, [this](QScreen* screen) { Follow(screen); });
    Follow(QGuiApplication::primaryScreen());
  }

 private:
  void Follow(QScreen* screen) {
    if (mScreen != nullptr) mScreen->disconnect(this);
    mScreen = screen;
    if (screen != nullptr) {
      connect(screen, &QScreen::geometryChanged, this, [] { take_metrics(); });
      connect(screen, &QScreen::logicalDotsPerInchChanged, this, [] { take_metrics(); });
    }
    take_metrics();
  }
  QScreen* mScreen = nullptr;
};

std::unique_ptr<QApplication> gOwnApplication;
std::unique_ptr<cScreenWatch> gScreenWatch;

}  // namespace

TScreen::TScreen() : TComponent(nullptr) {}

namespace {

const TMonitor* layout_primary(const std::vector<TMonitor>& layout) {
  for (const TMonitor& monitor : layout)
    if (monitor.Primary) return &monitor;
  return layout.empty() ? nullptr : &layout.front();
}

}  // namespace

int32_t TScreen::Width() const {
  if (mHasLayout) {
    const TMonitor* primary = layout_primary(mLayout);
    return primary != nullptr ? primary->Width() : 0;
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->geometry().width() : 0;
}

int32_t TScreen::Height() const {
  if (mHasLayout) {
    const TMonitor* primary = layout_primary(mLayout);
    return primary != nullptr ? primary->Height() : 0;
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->geometry().height() : 0;
}

// A monitor layout does not change this: the dpi still comes from the desktop's primary screen.
int32_t TScreen::PixelsPerInch() const {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? static_cast<int32_t>(screen->logicalDotsPerInchY() + 0.5) : 96;
}

int32_t TScreen::MonitorCount() const {
  if (mHasLayout) return static_cast<int32_t>(mLayout.size());
  return static_cast<int32_t>(QGuiApplication::screens().size());
}

// With a layout set, the stored monitor is returned with the bounds and work area it was given;
// otherwise one is built from the QScreen, with the work area asked of the desktop backend. Valid
// indexes run from 0 to MonitorCount() - 1.
TMonitor TScreen::Monitors(int32_t index) const {
  if (mHasLayout) {
    if (index < 0 || static_cast<size_t>(index) >= mLayout.size())
      raise_error(errPreCondition, "{TScreen.Monitors}");
    return mLayout[static_cast<size_t>(index)];
  }
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (index < 0 || index >= screens.size()) raise_error(errPreCondition, "{TScreen.Monitors}");
  QScreen* screen = screens[index];
  TMonitor monitor;
  monitor.MonitorNum = index;
  monitor.Primary = screen == QGuiApplication::primaryScreen();
  monitor.BoundsRect = to_rect(screen->geometry());
  monitor.WorkareaRect = to_rect(desktop_backend().WorkArea(screen->geometry()));
  return monitor;
}

void TScreen::SetMonitorLayout(std::vector<TMonitor> layout) {
  // Chosen before the loop rewrites the marks, then compared by address: marks false, true, true
  // come out as false, true, false, and with none marked the first monitor gets the mark.
  const TMonitor* primary = layout_primary(layout);
  for (size_t i = 0; i < layout.size(); ++i) {
    layout[i].MonitorNum = static_cast<int32_t>(i);
    layout[i].Primary = &layout[i] == primary;
  }
  mLayout = std::move(layout);
  mHasLayout = true;
}

void TScreen::UseDesktopMonitors() {
  mLayout.clear();
  mHasLayout = false;
}

// The order matters: cScreenWatch connects to qApp and so needs the QApplication, and it fills the
// snapshot before the query is handed to the core. A second start without a stop between does
// nothing.
void vcl_forms_start(int& argc, char** argv) {
  if (Application != nullptr) return;
  if (qApp == nullptr) {
    // The program's windows change a few small rectangles at a time; sent
    // through the X connection they cost the server a copy, while shared
    // memory costs a round trip to learn that each put is done, which wakes
    // an idle program twice more a second. A user's own choice stands.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    gOwnApplication = std::make_unique<QApplication>(argc, argv);
  }
  Application = new TApplication;
  Screen = new TScreen;
  gScreenWatch = std::make_unique<cScreenWatch>();
  screen_set_query(query_metrics);
}

void vcl_forms_stop() {
  if (Application == nullptr) return;
  // Taken apart in reverse: the core loses the query first, then the watch goes while qApp still
  // exists, and an application made here goes last.
  screen_set_query(nullptr);
  gScreenWatch.reset();
  {
    std::lock_guard lock(gMetricsLock);
    gHaveScreen = false;
  }
  delete Screen;
  Screen = nullptr;
  delete Application;
  Application = nullptr;
  gOwnApplication.reset();
}

// ---------------------------------------------------------------------------
// Window kinds, size limits, cancel keys, modal runs

void SetFormBorder(TCustomForm& form, TFormBorderStyle border, TBorderIcons icons, TFormStyle style) {
  Qt::WindowFlags flags = border == bsToolWindow ? Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                                 : Qt::Dialog | Qt::WindowTitleHint;
  if (icons & biSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (style == fsStayOnTop) flags |= Qt::WindowStaysOnTopHint;
  // setWindowFlags replaces the whole set, so flags given earlier, such as a frameless hint, are
  // lost, and Qt hides a window that was showing.
  form.Widget()->setWindowFlags(flags);
}

// Both pairs must be equal for a fixed size. Otherwise a largest side of 0 becomes
// QWIDGETSIZE_MAX, since Qt would take 0 literally: minimum 300 x 200 with maximum 0 x 400 lets
// the width grow freely from 300 and holds the height between 200 and 400.
void SetFormConstraints(TCustomForm& form, const TSizeConstraints& constraints) {
  QWidget* widget = form.Widget();
  if (constraints.MinWidth == constraints.MaxWidth && constraints.MinHeight == constraints.MaxHeight) {
    widget->setFixedSize(constraints.MinWidth, constraints.MinHeight);
    return;
  }
  widget->setMinimumSize(constraints.MinWidth, constraints.MinHeight);
  widget->setMaximumSize(constraints.MaxWidth > 0 ? constraints.MaxWidth : QWIDGETSIZE_MAX,
                         constraints.MaxHeight > 0 ? constraints.MaxHeight : QWIDGETSIZE_MAX);
}

namespace {

// Sees every key of the form's window before its controls do, and the window
// manager's close.
class cFormCancel : public QObject {
 public:
  cFormCancel(QWidget* window, std::function<void()> on_cancel)
      : QObject(window), mWindow(window), mOnCancel(std::move(on_cancel)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close && watched == mWindow) {
      // Returning true stops the event but leaves it accepted, which Qt would read as leave to
      // hide the window; ignore() refuses the close.
      event->ignore();
      if (mOnCancel) mOnCancel();
      return true;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // The application-wide filter also hears keys sent to Qt's own window object, which is not a
    // widget, and to controls of other forms; both are let through here.
    if (widget == nullptr || widget->window() != mWindow) return false;
    if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
    if (mOnCancel) mOnCancel();
    return true;
  }

 private:
  QWidget* mWindow;
  std::function<void()> mOnCancel;
};

}  // namespace

// The filter sits on the application as well, because there it sees a key before the focused
// control does. An event swallowed there does not reach the widget's filter, so on_cancel runs
// once. A second call adds another hook, and the newer one answers first.
void SetFormCancel(TCustomForm& form, std::function<void()> on_cancel) {
  QWidget* widget = form.Widget();
  auto* keys = new cFormCancel(widget, std::move(on_cancel));
  widget->installEventFilter(keys);
  if (qApp != nullptr) qApp->installEventFilter(keys);
}

void SetFormModal(TCustomForm& form) {
  // Qt applies a change of modality at the next show, so set it while the form is hidden.
  form.Widget()->setWindowModality(Qt::ApplicationModal);
}

void ProcessMessagesUntil(TCustomForm& form, const std::function<bool()>& done) {
  // Turns null when the widget is destroyed, perhaps by the events handled below; done may use the
  // form and so must not be asked then.
  QPointer<QWidget> alive(form.Widget());
  // done is asked between batches of events, and processEvents sleeps until one comes. Whatever
  // makes done true has to arrive as an event or wake the loop, or the wait goes on.
  QEventLoop loop;
  // Waiting ends when the window goes as well.
  QObject::connect(form.Widget(), &QObject::destroyed, &loop, &QEventLoop::quit);
  while (alive && !done()) loop.processEvents(QEventLoop::WaitForMoreEvents);
}

void ProcessMessagesWithoutInput() {
  // The input is not thrown away: Qt keeps it and delivers it at the next ordinary processing of
  // events.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void SetQuitOnLastWindowClosed(bool quit) {
  QApplication::setQuitOnLastWindowClosed(quit);
}

void SetFormPopupLayered(TCustomForm& form) {
  // These flags replace all earlier ones, so a border from SetFormBorder does not survive.
  QWidget* widget = form.Widget();
  // Set before the native window exists: X gives a window an alpha channel
  // only when it is made, and the window manager must never hold it.
  widget->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint);
  widget->setAttribute(Qt::WA_TranslucentBackground);
  widget->setAttribute(Qt::WA_ShowWithoutActivating);
}

namespace {

class cKeyPreview : public QObject {
 public:
  cKeyPreview(QObject* parent, std::function<bool(char key)> on_key)
      : QObject(parent), mOnKey(std::move(on_key)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    char code = 0;
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) code = 13;
    if (key->key() == Qt::Key_Escape) code = 27;
    // Code 0 stands for the other keys, which pass through without on_key being asked.
    return code != 0 && mOnKey && mOnKey(code);
  }

 private:
  std::function<bool(char key)> mOnKey;
};

}  // namespace

void SetFormKeyPreview(TCustomForm& form, std::function<bool(char key)> on_key) {
  QWidget* widget = form.Widget();
  widget->installEventFilter(new cKeyPreview(widget, std::move(on_key)));
}

void SetFormLayered(TCustomForm& form) {
  QWidget* widget = form.Widget();
  widget->setWindowFlag(Qt::FramelessWindowHint, true);
  widget->setAttribute(Qt::WA_TranslucentBackground);
}

void SetFormFrameless(TCustomForm& form, bool frameless) {
  if (QWindow* window = form.Widget()->windowHandle()) {
    // Through the native window: the widget's own setter would hide it.
    window->setFlag(Qt::FramelessWindowHint, frameless);
  } else {
    form.Widget()->setWindowFlag(Qt::FramelessWindowHint, frameless);
  }
}

namespace {

class cRightClick : public QObject {
 public:
  cRightClick(QObject* parent, std::function<void()> on_click)
      : QObject(parent), mOnClick(std::move(on_click)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonPress) return false;
    if (static_cast<QMouseEvent*>(event)->button() != Qt::RightButton) return false;
    // Run after the press is delivered: the handler may run a loop of its own.
    QTimer::singleShot(0, this, [this] {
      // The filter is the timer's context object: if the control's widget is destroyed before the
      // timer fires, this does not run.
      if (mOnClick) mOnClick();
    });
    return true;
  }

 private:
  std::function<void()> mOnClick;
};

class cCloseRequest : public QObject {
 public:
  cCloseRequest(QObject* parent, std::function<void()> on_close)
      : QObject(parent), mOnClose(std::move(on_close)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Close) return false;
    // Deferred so that on_close may destroy the form without pulling the window from under its own
    // close event.
    QTimer::singleShot(0, this, [this] {
      if (mOnClose) mOnClose();
    });
    event->ignore();
    return true;
  }

 private:
  std::function<void()> mOnClose;
};

}  // namespace

void SetOnRightClick(TWinControl& control, std::function<void()> on_click) {
  QWidget* widget = control.Widget();
  widget->installEventFilter(new cRightClick(widget, std::move(on_click)));
}

void SetFormCloseRequest(TCustomForm& form, std::function<void()> on_close) {
  QWidget* widget = form.Widget();
  widget->installEventFilter(new cCloseRequest(widget, std::move(on_close)));
}

void SetOnMonitorsChanged(TCustomForm& form, std::function<void()> on_change) {
  if (qApp == nullptr) return;
  QWidget* widget = form.Widget();
  // One handler serves both signals, and each signal starts its own zero timer, so two screens
  // arriving together run on_change twice. The widget is the context of the connections and of the
  // timers, so neither calls on_change after it is gone.
  auto recheck = [widget, on_change = std::move(on_change)] { QTimer::singleShot(0, widget, on_change); };
  QObject::connect(qApp, &QGuiApplication::screenAdded, widget, recheck);
  QObject::connect(qApp, &QGuiApplication::screenRemoved, widget, recheck);
}
