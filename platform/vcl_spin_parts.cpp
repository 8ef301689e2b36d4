// The numeric edit's parts over Qt's line edit, tool buttons and slider.
#include "platform/vcl_spin_parts.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/vcl_sysutils.h"

namespace {

constexpr int32_t kArrowWidth = 13;
constexpr int32_t kDropWidth = 13;
constexpr int32_t kFrame = 2;  // the edit's sunken border
constexpr int32_t kSliderBorder = 4;

QColor qcolor_of(TColor color) {
  const TColor rgb = ColorToRGB(color);
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

// The drop button's pictures: a triangle pointing down over a bar (9 x 8),
// or pointing left beside a bar (9 x 9).
QPixmap drop_glyph(bool left) {
  QImage image(9, left ? 9 : 8, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  const QRgb ink = qRgb(0, 0, 0);
  if (left) {
    for (int x = 0; x < 5; ++x)
      for (int y = 4 - x; y <= 4 + x; ++y) image.setPixel(x + 2, y, ink);
    for (int y = 0; y < 9; ++y) image.setPixel(0, y, ink);
  } else {
    for (int y = 0; y < 5; ++y)
      for (int x = y; x <= 8 - y; ++x) image.setPixel(x, y + 1, ink);
    for (int x = 0; x < 9; ++x) image.setPixel(x, 7, ink);
  }
  return QPixmap::fromImage(image);
}

TRect trect_of(const QRect& r) {
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

TPoint tpoint_of(const QPoint& p) {
  return {p.x(), p.y()};
}

class cSpinGauge : public QWidget {
 public:
  cSpinGauge(cSpinPartsEvents& events, QWidget* parent) : QWidget(parent), mEvents(events) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect all = rect();
    const rGaugeLook look = mEvents.GaugeLook(width());
    painter.fillRect(all, qcolor_of(look.back));
    const QColor ink(qRed(look.color), qGreen(look.color), qBlue(look.color));
    if (look.drawn) painter.fillRect(QRect(look.x1, 0, look.x2 - look.x1, height()), ink);
    if (look.center_x >= 0) painter.fillRect(QRect(look.center_x, 0, 1, height()), qcolor_of(clWindowFrame));
    painter.setPen(qcolor_of(clBtnFace));
    painter.drawRect(all.adjusted(0, 0, -1, -1));
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) mEvents.GaugePress(event->position().toPoint().x());
  }
  void mouseMoveEvent(QMouseEvent* event) override { mEvents.GaugeMove(event->position().toPoint().x()); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) mEvents.GaugeRelease(event->position().toPoint().x());
  }

 private:
  cSpinPartsEvents& mEvents;
};

// The slider with its style options reachable, for the channel and thumb.
class cSpinSlider : public QSlider {
 public:
  using QSlider::QSlider;
  QRect Part(QStyle::SubControl part) const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, part, this);
  }
};

}  // namespace

class cSpinPartsWidgets : public QObject {
 public:
  explicit cSpinPartsWidgets(cSpinPartsEvents& events) : mEvents(events) {}

  bool eventFilter(QObject* watched, QEvent* event) override;
  bool EditorEvent(QEvent* event);
  bool DropEvent(QEvent* event);

  cSpinPartsEvents& mEvents;
  QLineEdit* editor = nullptr;
  QWidget* panel = nullptr;
  QToolButton* up = nullptr;
  QToolButton* down = nullptr;
  QToolButton* drop = nullptr;
  cSpinGauge* gauge = nullptr;
  QWidget* window = nullptr;
  cSpinSlider* slider = nullptr;
  bool dropping = false;
};

bool cSpinPartsWidgets::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor) return EditorEvent(event);
  if (watched == drop) return DropEvent(event);
  return false;
}

bool cSpinPartsWidgets::EditorEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
        mEvents.ArrowClick(key->key() == Qt::Key_Up ? 1 : -1);
        return true;
      }
      if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) return false;
      if (!mEvents.EditorTyping()) return true;
      if (key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut)) return editor->isReadOnly();
      const QString text = key->text();
      if (text.size() == 1 && text[0].unicode() >= '!' && !(key->modifiers() & Qt::ControlModifier)) {
        const char16_t c = text[0].unicode();
        const bool wanted = (c >= '0' && c <= '9') || c == '-' || c == '+' || c == DecimalSeparator();
        if (!wanted) return true;
      }
      return false;
    }
    case QEvent::ContextMenu:
      // The menu's paste and cut would pass by the key rules.
      return !mEvents.EditorTyping();
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonPress:
      // The selection paste of the middle button.
      return static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton && !mEvents.EditorTyping();
    case QEvent::FocusIn:
      if (mEvents.EditorAutoSelect())
        QMetaObject::invokeMethod(
            editor, [e = editor] { e->selectAll(); }, Qt::QueuedConnection);
      return false;
    case QEvent::FocusOut:
      mEvents.EditorExit();
      return false;
    default:
      return false;
  }
}

bool cSpinPartsWidgets::DropEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return true;
      mEvents.DropPress(tpoint_of(mouse->globalPosition().toPoint()));
      return true;
    }
    case QEvent::MouseMove:
      if (dropping) mEvents.DropMove(tpoint_of(static_cast<QMouseEvent*>(event)->globalPosition().toPoint()));
      return true;
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && dropping) mEvents.DropRelease();
      return true;
    default:
      return false;
  }
}

TSpinParts::TSpinParts(TWinControl& control, cSpinPartsEvents& events, int32_t slider_range,
                       int32_t drop_length, int32_t drop_thickness)
    : mWidgets(std::make_unique<cSpinPartsWidgets>(events)) {
  cSpinPartsWidgets& p = *mWidgets;
  QWidget* host = control.Widget();
  host->setCursor(Qt::ArrowCursor);
  p.editor = new QLineEdit(host);
  p.editor->installEventFilter(&p);
  p.editor->setCursor(Qt::ArrowCursor);
  p.editor->setContextMenuPolicy(Qt::DefaultContextMenu);
  // The edit is one stop of the Tab key, its text field, and counts as
  // focused while the field is.
  host->setFocusProxy(p.editor);
  QObject::connect(p.editor, &QLineEdit::textChanged, &p, [&events] { events.EditorTextChanged(); });

  p.panel = new QWidget(p.editor);
  p.panel->setAutoFillBackground(true);
  QPalette palette = p.panel->palette();
  palette.setColor(QPalette::Window, qcolor_of(clBtnFace));
  p.panel->setPalette(palette);
  p.up = new QToolButton(p.panel);
  p.down = new QToolButton(p.panel);
  p.up->setArrowType(Qt::UpArrow);
  p.down->setArrowType(Qt::DownArrow);
  for (QToolButton* arrow : {p.up, p.down}) {
    arrow->setFocusPolicy(Qt::NoFocus);
    arrow->setAutoRepeat(true);
    arrow->setIconSize(QSize(5, 3));
  }
  QObject::connect(p.up, &QToolButton::clicked, &p, [&events] { events.ArrowClick(1); });
  QObject::connect(p.down, &QToolButton::clicked, &p, [&events] { events.ArrowClick(-1); });
  p.drop = new QToolButton(p.panel);
  p.drop->setFocusPolicy(Qt::NoFocus);
  p.drop->setCheckable(true);
  p.drop->setIcon(drop_glyph(false));
  p.drop->setIconSize(QSize(9, 8));
  p.drop->installEventFilter(&p);

  p.gauge = new cSpinGauge(events, p.editor);

  p.window = new QWidget(
      nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
  p.window->setAttribute(Qt::WA_ShowWithoutActivating);
  auto* layout = new QVBoxLayout(p.window);
  layout->setContentsMargins(kSliderBorder, kSliderBorder, kSliderBorder, kSliderBorder);
  p.slider = new cSpinSlider(Qt::Horizontal, p.window);
  p.slider->setRange(0, slider_range);
  p.slider->setTickInterval(50);
  p.slider->setTickPosition(QSlider::TicksAbove);
  p.slider->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(p.slider);
  p.window->resize(drop_length, drop_thickness);
  mDropThickness = drop_thickness;
}

TSpinParts::~TSpinParts() {
  delete mWidgets->window;
}

std::string TSpinParts::Text() const {
  return mWidgets->editor->text().toStdString();
}

void TSpinParts::SetText(const std::string& text) {
  const QString value = QString::fromStdString(text);
  if (mWidgets->editor->text() != value) mWidgets->editor->setText(value);
}

bool TSpinParts::ReadOnly() const {
  return mWidgets->editor->isReadOnly();
}

void TSpinParts::SetReadOnly(bool read_only) {
  mWidgets->editor->setReadOnly(read_only);
}

int32_t TSpinParts::CaretPos() const {
  return mWidgets->editor->cursorPosition();
}

void TSpinParts::SetCaretPos(int32_t position) {
  mWidgets->editor->setCursorPosition(position);
}

void TSpinParts::FocusEditor() {
  mWidgets->editor->setFocus();
}

void TSpinParts::SelectAll() {
  mWidgets->editor->selectAll();
}

void TSpinParts::Deselect() {
  mWidgets->editor->deselect();
}

void TSpinParts::SetEditorFont(const std::string& family, int32_t pixels) {
  QFont font(QString::fromStdString(family));
  font.setPixelSize(std::max(1, pixels));
  mWidgets->editor->setFont(font);
}

int32_t TSpinParts::SystemFontHeight() const {
  return QFontMetrics(QApplication::font()).height();
}

int32_t TSpinParts::EditorFontHeight() const {
  return QFontMetrics(mWidgets->editor->font()).height();
}

void TSpinParts::Layout(int32_t width, int32_t height, int32_t gauge_height, bool drop_button) {
  cSpinPartsWidgets& p = *mWidgets;
  const int32_t W = width, H = height;
  p.editor->setGeometry(0, 0, W, H);
  const int32_t drop = drop_button ? kDropWidth : 0;
  const int32_t panel_height = std::max(H - gauge_height - 4, 0);
  p.panel->setGeometry(kFrame + W - kArrowWidth - drop - 7, kFrame, drop + kArrowWidth + 3, panel_height);
  const int32_t inner = std::max(panel_height - 2, 0);
  p.up->setGeometry(1, 1, kArrowWidth, inner / 2);
  p.down->setGeometry(1, 1 + inner / 2, kArrowWidth, inner - inner / 2);
  p.drop->setGeometry(15, 1, kDropWidth, inner);
  p.drop->setVisible(drop_button);
  p.gauge->setGeometry(kFrame, kFrame + H - gauge_height - 5, std::max(W - 4, 0), gauge_height + 2);
  p.editor->setTextMargins(0, 0, drop + kArrowWidth + 5, gauge_height + 2);
}

void TSpinParts::RepaintGauge() {
  mWidgets->gauge->update();
}

int32_t TSpinParts::GaugeWidth() const {
  return mWidgets->gauge->width();
}

void TSpinParts::SetVertical(bool vertical, int32_t drop_length) {
  cSpinPartsWidgets& p = *mWidgets;
  p.slider->setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
  p.slider->setTickPosition(vertical ? QSlider::TicksLeft : QSlider::TicksAbove);
  p.drop->setIcon(drop_glyph(vertical));
  p.drop->setIconSize(vertical ? QSize(9, 9) : QSize(9, 8));
  if (vertical)
    p.window->resize(mDropThickness, drop_length);
  else
    p.window->resize(drop_length, mDropThickness);
}

void TSpinParts::SetSliderPosition(int32_t position) {
  mWidgets->slider->setValue(position);
}

TPoint TSpinParts::DropCorner(bool vertical) const {
  const QToolButton* drop = mWidgets->drop;
  return tpoint_of(drop->mapToGlobal(QPoint(vertical ? drop->width() : 0, drop->height())));
}

void TSpinParts::SetDropWindowBounds(const TRect& bounds) {
  mWidgets->window->setGeometry(bounds.Left, bounds.Top, bounds.Right - bounds.Left,
                                bounds.Bottom - bounds.Top);
}

void TSpinParts::ShowDropWindow() {
  mWidgets->window->show();
  // The window's layout places the slider on show; the thumb is known only now.
  mWidgets->window->layout()->activate();
}

void TSpinParts::HideDropWindow() {
  mWidgets->window->hide();
}

bool TSpinParts::DropWindowVisible() const {
  return mWidgets->window->isVisible();
}

TRect TSpinParts::DropWindowBounds() const {
  const QWidget* window = mWidgets->window;
  const QPoint at = window->pos();
  return {at.x(), at.y(), at.x() + window->width(), at.y() + window->height()};
}

void TSpinParts::MoveDropWindow(int32_t x, int32_t y) {
  mWidgets->window->move(x, y);
}

TRect TSpinParts::SliderThumbInWindow() const {
  const QRect thumb = mWidgets->slider->Part(QStyle::SC_SliderHandle);
  return trect_of(thumb.translated(mWidgets->slider->pos()));
}

TRect TSpinParts::SliderChannel() const {
  const QRect r = mWidgets->slider->Part(QStyle::SC_SliderGroove);
  return trect_of(QRect(mWidgets->slider->mapToGlobal(r.topLeft()), r.size()));
}

TRect TSpinParts::SliderThumb() const {
  const QRect r = mWidgets->slider->Part(QStyle::SC_SliderHandle);
  return trect_of(QRect(mWidgets->slider->mapToGlobal(r.topLeft()), r.size()));
}

void TSpinParts::SetDropDown(bool down) {
  mWidgets->drop->setChecked(down);
  mWidgets->dropping = down;
}

QLineEdit* TSpinParts::Editor() const {
  return mWidgets->editor;
}
QToolButton* TSpinParts::UpButton() const {
  return mWidgets->up;
}
QToolButton* TSpinParts::DownButton() const {
  return mWidgets->down;
}
QToolButton* TSpinParts::DropButton() const {
  return mWidgets->drop;
}
QWidget* TSpinParts::Gauge() const {
  return mWidgets->gauge;
}
QWidget* TSpinParts::DropWindow() const {
  return mWidgets->window;
}
QWidget* TSpinParts::Slider() const {
  return mWidgets->slider;
}
