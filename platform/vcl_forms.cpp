// Forms, the application object and the screens over Qt.
#include "platform/vcl_forms.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <memory>
#include <mutex>

#include "core/qsf_base.h"
#include "core/qsf_platform_ui.h"

TApplication* Application = nullptr;
TScreen* Screen = nullptr;

// ---------------------------------------------------------------------------
// Forms

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner) {
  Widget()->setWindowFlag(Qt::Window, true);
  SetVisible(false);
}

TCustomForm::~TCustomForm() {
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

void TApplication::Run() {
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

// ---------------------------------------------------------------------------
// Screens

namespace {

TRect to_rect(const QRect& r) {
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// The core may ask for the metrics from any thread, Qt only from its own: the
// query answers a snapshot that the UI thread keeps current.
std::mutex gMetricsLock;
rScreenMetrics gMetrics{96, 0, 0};
bool gHaveScreen = false;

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

int32_t TScreen::PixelsPerInch() const {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? static_cast<int32_t>(screen->logicalDotsPerInchY() + 0.5) : 96;
}

int32_t TScreen::MonitorCount() const {
  if (mHasLayout) return static_cast<int32_t>(mLayout.size());
  return static_cast<int32_t>(QGuiApplication::screens().size());
}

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
  monitor.WorkareaRect = to_rect(screen->availableGeometry());
  return monitor;
}

void TScreen::SetMonitorLayout(std::vector<TMonitor> layout) {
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

void vcl_forms_start(int& argc, char** argv) {
  if (Application != nullptr) return;
  if (qApp == nullptr) gOwnApplication = std::make_unique<QApplication>(argc, argv);
  Application = new TApplication;
  Screen = new TScreen;
  gScreenWatch = std::make_unique<cScreenWatch>();
  screen_set_query(query_metrics);
}

void vcl_forms_stop() {
  if (Application == nullptr) return;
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
