// The number format over Qt's default locale.
#include "platform/vcl_sysutils.h"

#include <QtCore/QLocale>
#include <QtCore/QString>

char DecimalSeparator() {
  const QString point = QLocale().decimalPoint();
  return point.size() == 1 && point[0].unicode() < 0x80 ? static_cast<char>(point[0].unicode()) : '.';
}
