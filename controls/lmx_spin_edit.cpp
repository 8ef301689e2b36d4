// The spin-gauge edit: a line edit with our own number reading (no
// validator, so a half-typed number stays as typed), arrow buttons, the gauge
// and the drop-down slider window.
#include "controls/lmx_spin_edit.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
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
#include <charconv>
#include <cmath>
#include <cstdio>

#include "controls/lmx_commons.h"
#include "render/qsf_renderer_font.h"

namespace {

constexpr int32_t kArrowWidth = 13;
constexpr int32_t kDropWidth = 13;
constexpr int32_t kFrame = 2;  // the edit's sunken border
constexpr int32_t kSliderRange = 1000;
constexpr int32_t kSliderBorder = 4;

char decimal_separator() {
  const QString point = QLocale().decimalPoint();
  return point.size() == 1 && point[0].unicode() < 0x80 ? static_cast<char>(point[0].unicode()) : '.';
}

std::string trim(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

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

}  // namespace

// ---------------------------------------------------------------------------
// The parts

class cSpinGauge : public QWidget {
 public:
  cSpinGauge(TWrenSpinEdit& edit, QWidget* parent) : QWidget(parent), mEdit(edit) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect all = rect();
    painter.fillRect(all, qcolor_of(mEdit.Color()));
    const rGaugeBar bar = gauge_bar(mEdit, width());
    const QColor ink(qRed(bar.color), qGreen(bar.color), qBlue(bar.color));
    if (bar.drawn) painter.fillRect(QRect(bar.x1, 0, bar.x2 - bar.x1, height()), ink);
    if (bar.center_x >= 0) painter.fillRect(QRect(bar.center_x, 0, 1, height()), qcolor_of(clWindowFrame));
    painter.setPen(qcolor_of(clBtnFace));
    painter.drawRect(all.adjusted(0, 0, -1, -1));
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) mEdit.GaugePress(event->position().toPoint().x());
  }
  void mouseMoveEvent(QMouseEvent* event) override { mEdit.GaugeMove(event->position().toPoint().x()); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) mEdit.GaugeRelease(event->position().toPoint().x());
  }

 private:
  TWrenSpinEdit& mEdit;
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

class cSpinEditParts : public QObject {
 public:
  explicit cSpinEditParts(TWrenSpinEdit& edit) : mEdit(edit) {}

  bool eventFilter(QObject* watched, QEvent* event) override;
  bool EditorEvent(QEvent* event);
  bool DropEvent(QEvent* event);

  TWrenSpinEdit& mEdit;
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

bool cSpinEditParts::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor) return EditorEvent(event);
  if (watched == drop) return DropEvent(event);
  return false;
}

bool cSpinEditParts::EditorEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
        mEdit.UpDownClick(key->key() == Qt::Key_Up ? 1 : -1);
        return true;
      }
      if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) return false;
      if (!mEdit.EditorEnabled()) return true;
      if (key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut)) return editor->isReadOnly();
      const QString text = key->text();
      if (text.size() == 1 && text[0].unicode() >= '!' && !(key->modifiers() & Qt::ControlModifier)) {
        const char16_t c = text[0].unicode();
        const bool wanted = (c >= '0' && c <= '9') || c == '-' || c == '+' || c == decimal_separator();
        if (!wanted) return true;
      }
      return false;
    }
    case QEvent::ContextMenu:
      // The menu's paste and cut would pass by the key rules.
      return !mEdit.EditorEnabled();
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonPress:
      // The selection paste of the middle button.
      return static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton && !mEdit.EditorEnabled();
    case QEvent::FocusIn:
      if (mEdit.AutoSelect())
        QMetaObject::invokeMethod(
            editor, [e = editor] { e->selectAll(); }, Qt::QueuedConnection);
      return false;
    case QEvent::FocusOut: {
      const double value = mEdit.Value();
      if (mEdit.ClampValue(value) != value) mEdit.SetValue(value);
      return false;
    }
    default:
      return false;
  }
}

bool cSpinEditParts::DropEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return true;
      mEdit.DropDownPress(mouse->globalPosition().toPoint());
      return true;
    }
    case QEvent::MouseMove:
      if (dropping) mEdit.DropDownMove(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
      return true;
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && dropping) mEdit.DropDownRelease();
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Reading and writing the number

TWrenSpinEdit::TWrenSpinEdit(TComponent* owner) : TWinControl(owner), mParts(new cSpinEditParts(*this)) {
  SetColor(clWindow);
  SetTabStop(true);
  cSpinEditParts& p = *mParts;
  QWidget* host = Widget();
  host->setCursor(Qt::ArrowCursor);
  p.editor = new QLineEdit(host);
  p.editor->installEventFilter(mParts);
  p.editor->setCursor(Qt::ArrowCursor);
  p.editor->setContextMenuPolicy(Qt::DefaultContextMenu);
  // The edit is one stop of the Tab key, its text field, and counts as
  // focused while the field is.
  host->setFocusProxy(p.editor);
  QObject::connect(p.editor, &QLineEdit::textChanged, mParts, [this] { TextChanged(); });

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
  QObject::connect(p.up, &QToolButton::clicked, mParts, [this] { UpDownClick(1); });
  QObject::connect(p.down, &QToolButton::clicked, mParts, [this] { UpDownClick(-1); });
  p.drop = new QToolButton(p.panel);
  p.drop->setFocusPolicy(Qt::NoFocus);
  p.drop->setCheckable(true);
  p.drop->setIcon(drop_glyph(false));
  p.drop->setIconSize(QSize(9, 8));
  p.drop->installEventFilter(mParts);

  p.gauge = new cSpinGauge(*this, p.editor);

  p.window = new QWidget(
      nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
  p.window->setAttribute(Qt::WA_ShowWithoutActivating);
  auto* layout = new QVBoxLayout(p.window);
  layout->setContentsMargins(kSliderBorder, kSliderBorder, kSliderBorder, kSliderBorder);
  p.slider = new cSpinSlider(Qt::Horizontal, p.window);
  p.slider->setRange(0, kSliderRange);
  p.slider->setTickInterval(50);
  p.slider->setTickPosition(QSlider::TicksAbove);
  p.slider->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(p.slider);
  p.window->resize(mTrackBarWidth, kDropThickness);

  SetBounds(Left(), Top(), 121, 21);
  SetValue(0);
}

TWrenSpinEdit::~TWrenSpinEdit() {
  delete mParts->window;
  delete mParts;
}

QLineEdit* TWrenSpinEdit::Editor() const {
  return mParts->editor;
}
QToolButton* TWrenSpinEdit::UpButton() const {
  return mParts->up;
}
QToolButton* TWrenSpinEdit::DownButton() const {
  return mParts->down;
}
QToolButton* TWrenSpinEdit::DropButton() const {
  return mParts->drop;
}
QWidget* TWrenSpinEdit::Gauge() const {
  return mParts->gauge;
}
QWidget* TWrenSpinEdit::DropWindow() const {
  return mParts->window;
}
QWidget* TWrenSpinEdit::Slider() const {
  return mParts->slider;
}

std::string TWrenSpinEdit::Text() const {
  return mParts->editor->text().toStdString();
}

void TWrenSpinEdit::SetText(const std::string& text) {
  const QString value = QString::fromStdString(text);
  if (mParts->editor->text() != value) mParts->editor->setText(value);
}

bool TWrenSpinEdit::ReadOnly() const {
  return mParts->editor->isReadOnly();
}

void TWrenSpinEdit::SetReadOnly(bool value) {
  mParts->editor->setReadOnly(value);
}

std::string TWrenSpinEdit::FormatValue(double value) const {
  char buffer[64];
  if (!std::isfinite(value)) value = 0;
  if (mPrecision < 0)
    std::snprintf(buffer, sizeof buffer, "%.4G", value);
  else
    std::snprintf(buffer, sizeof buffer, "%.*f", std::min(mPrecision, 6), value);
  std::string text = buffer;
  const char separator = decimal_separator();
  std::replace(text.begin(), text.end(), '.', separator);
  if (!mValueUnit.empty()) text += " " + mValueUnit;
  return text;
}

std::string TWrenSpinEdit::StripUnit(const std::string& text) const {
  if (mValueUnit.empty()) return text;
  const size_t unit = text.find(mValueUnit);
  if (unit != std::string::npos && unit >= 2) return trim(text.substr(0, unit));
  const size_t blank = text.find(' ');
  if (blank != std::string::npos && blank >= 1) return text.substr(0, blank);
  return text;
}

bool TWrenSpinEdit::TextToValue(const std::string& text, double& value) const {
  std::string digits = StripUnit(text);
  value = 0;
  if (digits.empty() || digits == "-") return true;
  const char separator = decimal_separator();
  std::string kept;
  for (char c : digits)
    if ((c >= '0' && c <= '9') || c == '-' || c == separator) kept += c;
  if (kept.empty()) return false;
  if (kept.front() == separator) kept.insert(kept.begin(), '0');
  if (kept.back() == separator) kept += '0';
  std::replace(kept.begin(), kept.end(), separator, '.');
  const char* end = kept.data() + kept.size();
  const auto [stop, error] = std::from_chars(kept.data(), end, value);
  return error == std::errc() && stop == end && std::isfinite(value);
}

double TWrenSpinEdit::ClampValue(double value) const {
  if (mMinValue == mMaxValue) return value;
  return std::max(mMinValue, std::min(mMaxValue, value));
}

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
  const double old = Value();
  SetText(FormatValue(ClampValue(value)));
  if (value == old) return;
  RepaintGauge();
  if (mParts->window->isVisible()) PlaceSlider();
  if (!Loading && OnChange) OnChange(this);
}

void TWrenSpinEdit::SetMinValue(double value) {
  if (value == mMinValue) return;
  mMinValue = value;
  SetValue(ClampValue(Value()));
  RepaintGauge();
}

void TWrenSpinEdit::SetMaxValue(double value) {
  if (value == mMaxValue) return;
  mMaxValue = value;
  SetValue(ClampValue(Value()));
  RepaintGauge();
}

void TWrenSpinEdit::SetPrecision(int32_t value) {
  const double current = Value();
  mPrecision = std::clamp(value, -1, 6);
  SetValue(current);
}

void TWrenSpinEdit::SetValueUnit(const std::string& value) {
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
  SetBounds(Left(), Top(), Width(), Height());
  Layout();
}

void TWrenSpinEdit::SetTrackBarEnabled(bool value) {
  mTrackBarEnabled = value;
  Layout();
}

void TWrenSpinEdit::SetTrackBarWidth(int32_t value) {
  mTrackBarWidth = std::clamp(value, 50, 300);
}

void TWrenSpinEdit::SetTrackBarOrientation(TTrackBarOrientation value) {
  if (value == mOrientation) return;
  mOrientation = value;
  const bool vertical = value == trVertical;
  mParts->slider->setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
  mParts->slider->setTickPosition(vertical ? QSlider::TicksLeft : QSlider::TicksAbove);
  mParts->drop->setIcon(drop_glyph(vertical));
  mParts->drop->setIconSize(vertical ? QSize(9, 9) : QSize(9, 8));
  if (vertical)
    mParts->window->resize(kDropThickness, mTrackBarWidth);
  else
    mParts->window->resize(mTrackBarWidth, kDropThickness);
}

void TWrenSpinEdit::SetEnabled(bool value) {
  mEnabled = value;
  Widget()->setEnabled(value);
  RepaintGauge();
}

void TWrenSpinEdit::RepaintGauge() {
  mParts->gauge->update();
}

// ---------------------------------------------------------------------------
// Typing and the arrows

void TWrenSpinEdit::TextChanged() {
  if (mInTextChange) return;
  mInTextChange = true;
  if (!mValueUnit.empty()) {
    const std::string bare = StripUnit(Text());
    if (!bare.empty() && bare.back() >= '0' && bare.back() <= '9') {
      const int caret = mParts->editor->cursorPosition();
      double value = 0;
      if (TextToValue(Text(), value)) SetText(FormatValue(ClampValue(value)));
      mParts->editor->setCursorPosition(caret);
    }
  }
  mInTextChange = false;
  RepaintGauge();
  if (!Loading && OnChange) OnChange(this);
}

void TWrenSpinEdit::UpDownClick(int32_t direction) {
  mParts->editor->setFocus();
  const double value = Value();
  double next = value;
  if (direction < 0) {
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
  if (mAutoSelect) mParts->editor->selectAll();
  RepaintGauge();
}

void TWrenSpinEdit::SetEditFont(const std::string& face, int32_t pixels) {
  QFont font(QString::fromStdString(font_map_face(face)));
  font.setPixelSize(std::max(1, pixels));
  mParts->editor->setFont(font);
  // The least height follows the font.
  SetBounds(Left(), Top(), Width(), Height());
  Layout();
}

// ---------------------------------------------------------------------------
// Layout

int32_t TWrenSpinEdit::MinimumHeight() const {
  const int32_t system = QFontMetrics(QApplication::font()).height();
  const int32_t own = QFontMetrics(mParts->editor->font()).height();
  return std::min(system, own) / 4 + own + 4 * 1 + mGaugeHeight + 3;
}

void TWrenSpinEdit::WMSize(TWMSize& message) {
  const int32_t least = MinimumHeight();
  if (message.Height < least) {
    SetBounds(Left(), Top(), message.Width, least);
    return;
  }
  Layout();
}

void TWrenSpinEdit::Layout() {
  cSpinEditParts& p = *mParts;
  const int32_t W = Width(), H = Height();
  p.editor->setGeometry(0, 0, W, H);
  const int32_t drop = mTrackBarEnabled ? kDropWidth : 0;
  const int32_t panel_height = std::max(H - mGaugeHeight - 4, 0);
  p.panel->setGeometry(kFrame + W - kArrowWidth - drop - 7, kFrame, drop + kArrowWidth + 3, panel_height);
  const int32_t inner = std::max(panel_height - 2, 0);
  p.up->setGeometry(1, 1, kArrowWidth, inner / 2);
  p.down->setGeometry(1, 1 + inner / 2, kArrowWidth, inner - inner / 2);
  p.drop->setGeometry(15, 1, kDropWidth, inner);
  p.drop->setVisible(mTrackBarEnabled);
  p.gauge->setGeometry(kFrame, kFrame + H - mGaugeHeight - 5, std::max(W - 4, 0), mGaugeHeight + 2);
  p.editor->setTextMargins(0, 0, drop + kArrowWidth + 5, mGaugeHeight + 2);
}

// ---------------------------------------------------------------------------
// The gauge

void TWrenSpinEdit::GaugeRange(double& low, double& high) const {
  low = mGaugeMinValue, high = mGaugeMaxValue;
  if (low == 0 && high == 0) low = mMinValue, high = mMaxValue;
}

rGaugeBar gauge_bar(const TWrenSpinEdit& edit, int32_t width) {
  rGaugeBar bar;
  double low = 0, high = 0;
  edit.GaugeRange(low, high);
  double span = high - low;
  if (!(span > 0)) span = 100;
  const double n = width - 1;
  // The value as the text shows it; the gauge never rewrites the text.
  double value = 0;
  if (!edit.TextToValue(edit.Text(), value)) value = edit.MinValue();
  const double o = edit.GaugeAroundCenter();
  const bool centred = o > low && o < high;
  const double end_x = std::min(n, std::round((value - low) * n / span + 1));
  if (centred) {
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
  const double u = std::clamp(value, std::min(low, high), std::max(low, high));
  double weight = 0;
  if (centred)
    weight = u >= o ? std::round((u - o) * 256 / (high - o) + 1) : std::round((o - u) * 256 / (o - low) + 1);
  else
    weight = std::round((u - low) * 256 / span + 1);
  const int32_t w = static_cast<int32_t>(weight);
  if (!edit.Enabled()) {
    bar.color = 0xFFC0C0C0u;
    return bar;
  }
  const TColor b = ColorToRGB(edit.GuageBeginColor()), e = ColorToRGB(edit.GuageEndColor());
  uint32_t argb = 0xFF000000u;
  for (int shift : {0, 8, 16}) {
    const int32_t from = (b >> shift) & 0xFF, to = (e >> shift) & 0xFF;
    const int32_t channel = std::clamp(from + w * (to - from) / 256, 0, 255);
    // TColor keeps red low; the answer keeps it high.
    argb |= static_cast<uint32_t>(channel) << (16 - shift);
  }
  bar.color = argb;
  return bar;
}

void TWrenSpinEdit::GaugeValueAt(int32_t x) {
  const int32_t across = mParts->gauge->width() - 2;
  double low = 0, high = 0;
  GaugeRange(low, high);
  const double span = high - low;
  // A gauge too narrow to point along sets nothing.
  if (across <= 0 || !(span > 0)) return;
  double value = low + span * x / across;
  if (mIncrementGauge > 0) value = std::round(value / mIncrementGauge) * mIncrementGauge;
  SetValue(value);
}

void TWrenSpinEdit::GaugePress(int32_t x) {
  mGaugeCaptured = true;
  GaugeValueAt(x);
  mParts->editor->setFocus();
  mParts->editor->deselect();
}

void TWrenSpinEdit::GaugeMove(int32_t x) {
  if (mGaugeCaptured) GaugeValueAt(x);
}

void TWrenSpinEdit::GaugeRelease(int32_t x) {
  if (!mGaugeCaptured) return;
  GaugeValueAt(x);
  mGaugeCaptured = false;
  if (mAutoSelect) mParts->editor->selectAll();
}

// ---------------------------------------------------------------------------
// The drop-down slider

QRect TWrenSpinEdit::SliderChannel() const {
  const QRect r = mParts->slider->Part(QStyle::SC_SliderGroove);
  return QRect(mParts->slider->mapToGlobal(r.topLeft()), r.size());
}

QRect TWrenSpinEdit::SliderThumb() const {
  const QRect r = mParts->slider->Part(QStyle::SC_SliderHandle);
  return QRect(mParts->slider->mapToGlobal(r.topLeft()), r.size());
}

void TWrenSpinEdit::PlaceSlider() {
  const double range = mMaxValue - mMinValue > 0 ? mMaxValue - mMinValue : 100;
  double position = std::round((Value() - mMinValue) * kSliderRange / range);
  position = std::clamp(position, 0.0, static_cast<double>(kSliderRange));
  // The toolkit's upright slider has its low end at the bottom already, as
  // the desktop's reversed position gives it: high values stay on top, where
  // a drag upwards takes them.
  mParts->slider->setValue(static_cast<int>(position));
}

void TWrenSpinEdit::DropDownPress(const QPoint& at) {
  cSpinEditParts& p = *mParts;
  mDropX = at.x(), mDropY = at.y();
  const bool vertical = mOrientation == trVertical;
  const QPoint corner = p.drop->mapToGlobal(QPoint(vertical ? p.drop->width() : 0, p.drop->height()));
  if (vertical)
    p.window->setGeometry(corner.x(), corner.y(), kDropThickness, mTrackBarWidth);
  else
    p.window->setGeometry(corner.x(), corner.y(), mTrackBarWidth, kDropThickness);
  PlaceSlider();
  p.editor->setFocus();
  p.window->show();
  // The window's layout places the slider on show; the thumb is known only now.
  p.window->layout()->activate();
  const QRect thumb = p.slider->Part(QStyle::SC_SliderHandle);
  const QPoint in_window = p.slider->pos();
  QPoint place = p.window->pos();
  if (vertical)
    place.setY(mDropY - in_window.y() - thumb.top() - thumb.height() / 2);
  else
    place.setX(mDropX - in_window.x() - thumb.left() - thumb.width() / 2);
  // The thumb under the pointer as far as the work area of the pointer's
  // monitor lets it be; the slider follows the pointer wherever it is.
  const TRect area = work_area_of_point({mDropX, mDropY});
  const TPoint kept = keep_rect_in_area(
      {place.x(), place.y(), place.x() + p.window->width(), place.y() + p.window->height()}, area);
  p.window->move(kept.X, kept.Y);
  p.drop->setChecked(true);
  p.dropping = true;
}

void TWrenSpinEdit::DropDownMove(const QPoint& at) {
  if (!mParts->window->isVisible()) return;
  const QRect channel = SliderChannel(), thumb = SliderThumb();
  double length = 0, position = 0;
  if (mOrientation == trVertical) {
    length = channel.height() - thumb.height();
    position = channel.top() + channel.height() - at.y();
  } else {
    length = channel.width() - thumb.width();
    position = at.x() - channel.left() - thumb.width();
  }
  // A channel no longer than its thumb gives no position.
  if (length <= 0) return;
  position = std::clamp(position, 0.0, length);
  double value = mMinValue + (mMaxValue - mMinValue) * position / length;
  if (mIncrementGauge > 0) value = std::round(value / mIncrementGauge) * mIncrementGauge;
  SetValue(value);
}

void TWrenSpinEdit::DropDownRelease() {
  cSpinEditParts& p = *mParts;
  p.window->hide();
  p.dropping = false;
  p.drop->setChecked(false);
  if (mAutoSelect) p.editor->selectAll();
}
