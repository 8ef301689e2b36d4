// The per-pixel-alpha window: the picture is shown as it is (composition
// "source", so the window's own pixels are replaced, never blended), and the
// X input shape follows the shown coverage, since X passes no clicks through
// transparent pixels by itself.
#include <QtGui/QPainter>
#include <QtGui/QWindow>

#include "platform/win_desktop.h"

namespace {

// Scales every premultiplied channel by alpha / 255, rounded to nearest.
void multiply_alpha(QImage& image, uint8_t alpha) {
  for (int y = 0; y < image.height(); ++y) {
    uchar* p = image.scanLine(y);
    for (int i = 0; i < image.width() * 4; ++i) {
      const unsigned t = p[i] * unsigned{alpha} + 128;
      p[i] = static_cast<uchar>((t + (t >> 8)) >> 8);
    }
  }
}

}  // namespace

cLayeredWindow::cLayeredWindow(cDesktopBackend& backend)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), fBackend(backend) {
  // Both must be set before the native window exists: X picks the visual
  // with alpha only when the window is created.
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
}

void cLayeredWindow::UpdateLayered(const QImage& picture, uint8_t alpha) {
  fShown = picture.format() == QImage::Format_ARGB32_Premultiplied
               ? picture
               : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (alpha != 255) {
    fShown.detach();
    multiply_alpha(fShown, alpha);
  }
  if (size() != fShown.size() && !fShown.isNull()) resize(fShown.size());
  ApplyInputRegion(false);
  update();
}

void cLayeredWindow::SetClickThrough(bool on) {
  if (on == fClickThrough) return;
  fClickThrough = on;
  if (QWindow* window = windowHandle()) {
    // Through the native window: the widget's own flag setter would hide it.
    window->setFlag(Qt::WindowTransparentForInput, on);
  } else {
    setWindowFlag(Qt::WindowTransparentForInput, on);
  }
  // Qt gives the whole window back to the pointer when the flag goes off.
  if (!on) ApplyInputRegion(true);
}

void cLayeredWindow::ApplyInputRegion(bool force) {
  if (fClickThrough || fShown.isNull()) return;
  std::vector<QRect> coverage = alpha_coverage(fShown);
  if (!force && fCoverageSent && coverage == fCoverage) return;
  fCoverage = std::move(coverage);
  if (!windowHandle()) {
    // Sent once the native window exists (see showEvent).
    fCoverageSent = false;
    return;
  }
  fBackend.SetInputRegion(windowHandle(), fCoverage);
  fCoverageSent = true;
}

void cLayeredWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ApplyInputRegion(true);
}

void cLayeredWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(rect(), Qt::transparent);
  if (!fShown.isNull()) painter.drawImage(0, 0, fShown);
}
