/*
 * Runs the modal colour, open-file and message boxes, going through a static or global hook when
 * one is set and through Qt's own dialog otherwise. Results go back into the caller's object, in
 * Color or FileName, and a cancelled Qt dialog leaves the old value in place. Text crosses into Qt
 * as UTF-8, and the file filter is rewritten into Qt's form on the way.
 */
#include "platform/vcl_dialogs.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <cctype>

#include "platform/vcl_forms.h"

std::function<bool(uint32_t& rgb)> TColorDialog::Runner;
std::function<bool(TOpenDialog& dialog)> TOpenDialog::Runner;
std::function<void(const std::string& text, int32_t x, int32_t y)> gMessageBoxRunner;

namespace {

QString qtext(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string upper(std::string text) {
  // toupper needs a value in the range of unsigned char; a negative plain char would be undefined
  // behaviour.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool TColorDialog::Execute() {
  uint32_t rgb = Color & 0x00FFFFFFu;
  bool chosen = false;
  if (Runner) {
    chosen = Runner(rgb);
  } else {
    const QColor picked =
        QColorDialog::getColor(QColor::fromRgb(static_cast<QRgb>(rgb | 0xFF000000u)), nullptr, QString());
    chosen = picked.isValid();
    if (chosen) rgb = picked.rgb();
  }
  // The top byte comes from the old Color: 0x80102030 with pure red picked becomes 0x80FF0000.
  if (chosen) Color = (Color & 0xFF000000u) | (rgb & 0x00FFFFFFu);
  return chosen;
}

std::string TOpenDialog::QtFilter(const std::string& filter) {
  std::string out;
  size_t start = 0;
  while (start <= filter.size()) {
    const size_t bar = filter.find('|', start);
    if (bar == std::string::npos) break;
    const size_t end = std::min(filter.find('|', bar + 1), filter.size());
    const std::string name = filter.substr(start, bar - start);
    std::string globs;
    size_t g = bar + 1;
    while (g < end) {
      const size_t semi = std::min(filter.find(';', g), end);
      const std::string glob = filter.substr(g, semi - g);
      if (!glob.empty()) {
        globs += (globs.empty() ? "" : " ") + glob;
        if (upper(glob) != glob) globs += " " + upper(glob);
      }
      g = semi + 1;
    }
    if (!out.empty()) out += ";;";
    out += name + " (" + globs + ")";
    start = end + 1;
  }
  return out;
}

bool TOpenDialog::Execute() {
  if (Runner) return Runner(*this);
  const QString chosen =
      QFileDialog::getOpenFileName(nullptr, qtext(Title), qtext(InitialDir), qtext(QtFilter(Filter)));
  if (chosen.isEmpty()) return false;
  const QByteArray bytes = chosen.toUtf8();
  FileName.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
  return true;
}

void MessageDlgPos(const std::string& text, int32_t x, int32_t y) {
  if (gMessageBoxRunner) {
    gMessageBoxRunner(text, x, y);
    return;
  }
  // Titled as the program's dialogs are.
  const std::string title = Application != nullptr ? Application->Title : std::string();
  QMessageBox box(QMessageBox::Information, qtext(title), qtext(text), QMessageBox::Ok);
  box.move(x, y);
  box.exec();
}
