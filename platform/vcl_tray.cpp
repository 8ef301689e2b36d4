// The tray icon over QSystemTrayIcon. The right click is reported rather
// than given a context menu, so the shell shows its own menu synchronously
// and knows while it is open.
#include "platform/vcl_tray.h"

#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QSystemTrayIcon>

namespace {

// The program's icon when it set one, else a small clock face.
QIcon clock_icon() {
  if (!QApplication::windowIcon().isNull()) return QApplication::windowIcon();
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(40, 40, 60), 2.5));
  p.setBrush(QColor(250, 250, 255));
  p.drawEllipse(QRectF(2, 2, 28, 28));
  p.setPen(QPen(QColor(40, 40, 60), 2.5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(16, 16), QPointF(16, 8));
  p.drawLine(QPointF(16, 16), QPointF(22, 19));
  return QIcon(pixmap);
}

QString tip_text(const std::string& tip) {
  QString text = QString::fromStdString(tip);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

}  // namespace

TTrayIcon::TTrayIcon() = default;
TTrayIcon::~TTrayIcon() = default;

bool TTrayIcon::Available() {
  return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TTrayIcon::Add(const std::string& tip) {
  if (mAdded) return true;
  if (!Available()) return false;
  mTip = tip;
  mIcon = std::make_unique<QSystemTrayIcon>(clock_icon());
  mIcon->setToolTip(tip_text(tip));
  QObject::connect(mIcon.get(), &QSystemTrayIcon::activated,
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::Trigger && OnLeftDown) OnLeftDown();
                     if (reason == QSystemTrayIcon::Context && OnRightDown) OnRightDown();
                   });
  mIcon->show();
  mAdded = true;
  return true;
}

void TTrayIcon::Remove() {
  if (!mAdded) return;
  mIcon->hide();
  mIcon.reset();
  mAdded = false;
}
