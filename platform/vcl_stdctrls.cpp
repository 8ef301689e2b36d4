/*
 * Wraps Qt widgets in controls with VCL-style properties and events. Each standard control creates
 * its Qt widget as a child of its own window, resizes it in WMSize and turns the widget's signals
 * into OnChange. Values set by the program stay silent, either because the connected signal
 * reports only user edits or because a QSignalBlocker covers the call. Keys, right clicks and
 * focus changes take another path: an event filter on the control's window passes them to the
 * handlers of a TInputHook. Text crosses between std::string and QString as UTF-8.
 */
#include "platform/vcl_stdctrls.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabBar>
#include <QTimeEdit>
#include <QToolTip>
#include <QWidget>
#include <algorithm>

TPanel::TPanel(TComponent* owner) : TCustomControl(owner) {
  SetControlStyle(ControlStyle() | csAcceptsControls);
}

void TPanel::Paint() {
  Canvas()->Brush.Color = Color();
  Canvas()->Brush.Style = bsSolid;
  Canvas()->FillRect(0, 0, Width(), Height());
}

namespace {

// Maps a Qt key code to the virtual key the handlers expect, with Return and the keypad's Enter
// both giving VK_RETURN. A result of 0 means the key has no mapping, and the relay then raises no
// event for it.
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

// The event filter behind TInputHook. It keeps references to the hook and the control, so both
// must outlive it. The hook declares its relay after its events, so the relay is destroyed first
// and Qt drops the filter before the handlers go.
class cInputRelay : public QObject {
 public:
  cInputRelay(TInputHook& hook, TWinControl& control) : mHook(hook), mControl(control) {
    control.Widget()->installEventFilter(this);
  }

  // Returning true ends the event here and the widget never sees it; returning false lets Qt
  // handle it as usual. Focus changes are therefore only observed, while a key or right click can
  // be consumed.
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
        // Unmapped keys leave before the handler runs, so a 0 found after the call can only mean
        // that the handler swallowed the key.
        if (key == 0 || !mHook.OnKeyDown) break;
        mHook.OnKeyDown(&mControl, key, shift_state(key_event->modifiers()));
        return key == 0;
      }
      case QEvent::MouseButtonPress:
      // Qt sends a double-click event in place of the second press, so it counts as another button
      // down; otherwise a fast second right click would give a release without its press.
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

// ---------------------------------------------------------------------------
// Standard controls

namespace {

QString qtext(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string utf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// A number typed past the maximum becomes the maximum, rather than losing
// the key that passed it.
class cClampingSpinBox : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;

 protected:
  // Runs on every edit of the text. With a maximum of 59, typing 75 rewrites the text to 59 and
  // puts the caret after it. Text that is no number, is too long for 64 bits or lies within the
  // maximum goes to QSpinBox's own check, which also deals with values below the minimum.
  QValidator::State validate(QString& text, int& pos) const override {
    bool number = false;
    const qlonglong value = text.trimmed().toLongLong(&number);
    if (number && value > maximum()) {
      text = QString::number(maximum());
      pos = static_cast<int>(text.size());
      return QValidator::Acceptable;
    }
    return QSpinBox::validate(text, pos);
  }
};

}  // namespace

TLabel::TLabel(TComponent* owner) : TWinControl(owner), mLabel(new QLabel(Widget())) {
  mLabel->setWordWrap(true);
}

std::string TLabel::Caption() const {
  return utf8(mLabel->text());
}

void TLabel::SetCaption(const std::string& caption) {
  mLabel->setText(qtext(caption));
}

void TLabel::SetEnabled(bool enabled) {
  mLabel->setEnabled(enabled);
}

bool TLabel::Enabled() const {
  return mLabel->isEnabled();
}

void TLabel::WMSize(TWMSize& message) {
  mLabel->setGeometry(0, 0, message.Width, message.Height);
}

TEdit::TEdit(TComponent* owner) : TWinControl(owner), mEdit(new QLineEdit(Widget())), mInput(*this) {
  Widget()->setFocusProxy(mEdit);
  // textEdited is emitted for user edits but not for setText, so SetText needs no signal blocker.
  QObject::connect(mEdit, &QLineEdit::textEdited, mEdit, [this] {
    if (OnChange) OnChange(this);
  });
}

std::string TEdit::Text() const {
  return utf8(mEdit->text());
}

void TEdit::SetText(const std::string& text) {
  mEdit->setText(qtext(text));
}

void TEdit::SetEnabled(bool enabled) {
  mEdit->setEnabled(enabled);
}

bool TEdit::Enabled() const {
  return mEdit->isEnabled();
}

void TEdit::WMSize(TWMSize& message) {
  mEdit->setGeometry(0, 0, message.Width, message.Height);
}

TSpinEdit::TSpinEdit(TComponent* owner)
    : TWinControl(owner), mSpin(new cClampingSpinBox(Widget())), mInput(*this) {
  Widget()->setFocusProxy(mSpin);
  // valueChanged also fires for changes made in code, so SetValue and SetRange block the spin
  // box's signals while they work.
  QObject::connect(mSpin, &QSpinBox::valueChanged, mSpin, [this] {
    if (OnChange && !mSpin->signalsBlocked()) OnChange(this);
  });
}

int32_t TSpinEdit::Value() const {
  return mSpin->value();
}

// A value outside the range is clamped by QSpinBox, so Value() may differ from what was passed.
void TSpinEdit::SetValue(int32_t value) {
  const QSignalBlocker quiet(mSpin);
  mSpin->setValue(value);
}

int32_t TSpinEdit::MinValue() const {
  return mSpin->minimum();
}

int32_t TSpinEdit::MaxValue() const {
  return mSpin->maximum();
}

void TSpinEdit::SetRange(int32_t low, int32_t high) {
  // Narrowing the range can move the current value to the nearer limit, and that change stays
  // silent too.
  const QSignalBlocker quiet(mSpin);
  mSpin->setRange(low, high);
}

void TSpinEdit::SetEnabled(bool enabled) {
  mSpin->setEnabled(enabled);
}

bool TSpinEdit::Enabled() const {
  return mSpin->isEnabled();
}

void TSpinEdit::WMSize(TWMSize& message) {
  mSpin->setGeometry(0, 0, message.Width, message.Height);
}

TDateTimePicker::TDateTimePicker(TComponent* owner)
    : TWinControl(owner), mTime(new QTimeEdit(Widget())), mInput(*this) {
  mTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  Widget()->setFocusProxy(mTime);
  QObject::connect(mTime, &QTimeEdit::timeChanged, mTime, [this] {
    if (OnChange && !mTime->signalsBlocked()) OnChange(this);
  });
}

void TDateTimePicker::GetTime(int32_t& hour, int32_t& minute, int32_t& second) const {
  const QTime t = mTime->time();
  hour = t.hour();
  minute = t.minute();
  second = t.second();
}

void TDateTimePicker::SetTime(int32_t hour, int32_t minute, int32_t second) {
  const QSignalBlocker quiet(mTime);
  // Each part wraps on its own and nothing carries over: 24:60:61 becomes 00:00:01.
  mTime->setTime(QTime(hour % 24, minute % 60, second % 60));
}

void TDateTimePicker::SetEnabled(bool enabled) {
  mTime->setEnabled(enabled);
}

bool TDateTimePicker::Enabled() const {
  return mTime->isEnabled();
}

void TDateTimePicker::WMSize(TWMSize& message) {
  mTime->setGeometry(0, 0, message.Width, message.Height);
}

TTabbedNotebook::TTabbedNotebook(TComponent* owner) : TWinControl(owner), mTabs(new QTabBar(Widget())) {
  SetControlStyle(ControlStyle() | csAcceptsControls);
  // A click on a tab comes through the same SetPageIndex that the program calls, so mIndex and the
  // visible page change in one place.
  QObject::connect(mTabs, &QTabBar::currentChanged, mTabs, [this](int index) { SetPageIndex(index); });
}

TPanel* TTabbedNotebook::AddPage(const std::string& caption) {
  auto* page = new TPanel(this);
  page->SetParent(this);
  page->SetColor(clBtnFace);
  mPages.push_back(page);
  {
    // The first tab added to an empty QTabBar becomes current and emits currentChanged. The
    // blocker keeps that from re-entering SetPageIndex, so mIndex is set by hand below.
    const QSignalBlocker quiet(mTabs);
    mTabs->addTab(qtext(caption));
  }
  if (mIndex < 0) mIndex = 0;
  LayoutPages();
  return page;
}

void TTabbedNotebook::SetPageIndex(int32_t index) {
  // An index out of range leaves the page as it is; this also covers the -1 that QTabBar reports
  // when it has no current tab.
  if (index < 0 || index >= PageCount()) return;
  mIndex = index;
  {
    // Without the blocker, moving the tab bar would emit currentChanged and call this method
    // again.
    const QSignalBlocker quiet(mTabs);
    mTabs->setCurrentIndex(index);
  }
  LayoutPages();
}

void TTabbedNotebook::LayoutPages() {
  mTabs->setGeometry(0, 0, Width(), kTabHeight);
  for (int32_t i = 0; i < PageCount(); ++i) {
    TPanel* page = mPages[static_cast<size_t>(i)];
    // In a notebook 100 pixels high, each page starts at 26 and is 74 high; a notebook lower than
    // its tabs gives pages of height 0, not a negative one.
    page->SetBounds(0, kTabHeight, Width(), std::max(0, Height() - kTabHeight));
    page->SetVisible(i == mIndex);
  }
}

void TTabbedNotebook::WMSize(TWMSize&) {
  LayoutPages();
}

void SetLabelFont(TLabel& label, const std::string& family, int32_t pixels) {
  QFont font(QString::fromStdString(family));
  font.setPixelSize(pixels);
  // The QLabel is private to TLabel, so it is looked up as a child of the label's window, where
  // the TLabel constructor put it.
  label.Widget()->findChild<QLabel*>()->setFont(font);
}
