// A shown, active form for the control tests, a second window to take the
// foreground away, and pictures of controls.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <cstdint>

#include "controls/lmx_commons.h"
#include "platform/vcl_forms.h"

class KitForm : public testing::Test {
 protected:
  void SetUp() override {
    form = new TForm(nullptr);
    form->SetBounds(60, 60, 500, 300);
    form->SetColor(0x00E0C0A0);  // RGB A0 C0 E0
    form->Show();
    Activate(form);
  }
  void TearDown() override {
    delete other;
    delete form;
    set_kit_clock(nullptr);
  }
  static void Activate(TCustomForm* window) {
    window->Widget()->activateWindow();
    QApplication::processEvents();
  }
  // A second window, shown and made the active one.
  void ActivateOther() {
    if (other == nullptr) {
      other = new TForm(nullptr);
      other->SetBounds(700, 60, 100, 100);
      other->Show();
    }
    Activate(other);
    ASSERT_FALSE(form_in_foreground(form));
  }
  static QImage Grab(TControl& control) {
    return control.Widget()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  }
  static QWidget* W(TControl& control) { return control.Widget(); }
  // Qt drops a move to where the pointer already is, and every test's form
  // sits in the same place: come from a neighbouring point.
  static void MoveTo(TControl& control, QPoint point) {
    QTest::mouseMove(control.Widget(), point + QPoint(1, 1));
    QTest::mouseMove(control.Widget(), point);
  }

  TForm* form = nullptr;
  TForm* other = nullptr;
};

inline constexpr uint32_t kFormArgb = 0xFFA0C0E0u;

inline int brightness(QRgb pixel) {
  return qRed(pixel) + qGreen(pixel) + qBlue(pixel);
}

// A clock the test moves by hand.
struct rFakeClock {
  int64_t now = 1000;
  rFakeClock() {
    set_kit_clock([this] { return now; });
  }
  ~rFakeClock() { set_kit_clock(nullptr); }
};
