// Renders every control of the kit in its looks and states into one PNG, to
// look at: the push buttons in every look and scheme (normal, hovered,
// pressed, focused), the eight heading themes, check boxes, colour swatches
// and the wait form.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "controls/lmx_button.h"
#include "controls/lmx_check_box.h"
#include "controls/lmx_color_button.h"
#include "controls/lmx_commons.h"
#include "controls/lmx_heading.h"
#include "controls/lmx_label.h"
#include "controls/lmx_wait_form.h"
#include "core/qsf_base.h"
#include "platform/vcl_forms.h"
#include "render/qsf_surfaces_vcl.h"
#include "tools/common/tool_support.h"

namespace {

const rTool kTool = {
    "kitgallery", "<output.png>",
    "Renders the owner-drawn controls in their looks and states and writes the picture as a\n"
    "PNG. Runs on the desktop's display, or off screen when there is none."};

constexpr int kCellWidth = 140;
constexpr int kCellHeight = 44;
constexpr int kLeft = 110;

const char* const kLookNames[] = {"round", "box", "glass", "gel", "candy"};
const char* const kStateNames[] = {"normal", "hovered", "pressed", "focused"};

TLMXLabel* add_label(TWinControl* parent, int x, int y, int width, const std::string& text) {
  auto* label = new TLMXLabel(parent);
  label->SetParent(parent);
  label->SetBounds(x, y, width, 18);
  label->SetCaption(text);
  return label;
}

int add_buttons(TForm* form, int top) {
  const char* const schemes[] = {"blue", "green", "red", "orange", "yellow", "gray"};
  for (int scheme = 0; scheme < 6; ++scheme)
    add_label(form, kLeft + scheme * kCellWidth + 10, top, kCellWidth - 10, schemes[scheme]);
  top += 20;
  for (int look = 0; look < 5; ++look)
    for (int state = 0; state < 4; ++state) {
      const int y = top + (look * 4 + state) * kCellHeight;
      add_label(form, 8, y + 12, kLeft - 8, std::string(kLookNames[look]) + " " + kStateNames[state]);
      for (int scheme = 0; scheme < 6; ++scheme) {
        auto* button = new TLMXButton(form);
        button->SetParent(form);
        const bool candy = look == BTN_CANDY;
        const int width = candy ? 44 : kCellWidth - 8;
        button->SetBounds(kLeft + scheme * kCellWidth + (kCellWidth - width) / 2, y, width, kCellHeight);
        button->SetButtonType(static_cast<TButtonType>(look));
        button->SetColorIndex(static_cast<TColorIndex>(scheme));
        button->SetButtonText(candy ? "?" : "Settings");
        TButtonScene& scene = *button->ButtonScene();
        scene.Mouse = {width / 2, kCellHeight / 2};
        // The states are shown as they stand; the grey scheme has no hover
        // or press.
        const bool live = scheme != CLR_GRAY;
        scene.Hovered = live && (state == 1 || state == 2);
        scene.Pressed = live && state == 2;
        scene.Focused = state == 3;
        scene.Animate = state == 1 || state == 2;
        scene.Repaint();
      }
    }
  return top + 20 * kCellHeight + 10;
}

int add_headings(TForm* form, int top) {
  const char* const themes[] = {"blue", "green", "red", "orange", "yellow", "violet", "gray", "blue-gray"};
  for (int theme = 0; theme < 8; ++theme) {
    auto* heading = new TLMXHeading(form);
    heading->SetParent(form);
    const int x = 10 + (theme % 2) * 430, y = top + (theme / 2) * 46;
    heading->SetBounds(x, y, 420, 42);
    heading->SetColorHeading(static_cast<TColorTheme>(theme));
    heading->SetCaptionText(std::string("Heading ") + themes[theme]);
    switch (theme % 4) {
      case 0:
        heading->SetButtonText("?");
        break;
      case 1:
        heading->SetButtonType(BTN_BOX);
        heading->SetButtonText("More Alarms ?");
        break;
      case 2:
        heading->SetButtonType(BTN_GLASS);
        heading->SetButtonText("Help");
        heading->HeadingScene()->Hovered = true;
        break;
      default:
        heading->SetCaptionText("A heading whose caption is much too long for the room it has left");
        break;
    }
  }
  return top + 4 * 46 + 10;
}

int add_check_boxes(TForm* form, int top) {
  struct rBox {
    const char* caption;
    bool checked, enabled, radio, hovered, focused;
  };
  const rBox boxes[] = {
      {"Off", false, true, false, false, false},           {"On", true, true, false, false, false},
      {"Disabled off", false, false, false, false, false}, {"Disabled on", true, false, false, false, false},
      {"Radio off", false, true, true, false, false},      {"Radio on", true, true, true, false, false},
      {"Hovered", true, true, false, true, false},         {"Focused", false, true, false, false, true},
  };
  int i = 0;
  for (const rBox& b : boxes) {
    auto* box = new TLMXCheckBox(form);
    box->SetParent(form);
    box->SetBounds(10 + (i % 4) * 140, top + (i / 4) * 24, 130, 20);
    box->SetCaption(b.caption);
    box->SetChecked(b.checked);
    box->SetEnabled(b.enabled);
    box->SetIsRadio(b.radio);
    box->CheckBoxScene()->Hovered = b.hovered;
    box->CheckBoxScene()->Focused = b.focused;
    box->CheckBoxScene()->Repaint();
    ++i;
  }
  return top + 2 * 24 + 10;
}

int add_color_buttons(TForm* form, int top) {
  struct rSwatch {
    const char* caption;
    uint32_t color;
    bool alpha, enabled;
    int width;
  };
  const rSwatch swatches[] = {
      {"Opaque", 0xFF2060C0u, true, true, 130},      {"Half red", 0x80FF0000u, true, true, 130},
      {"Faint green", 0x3000C000u, true, true, 130}, {"Alpha off", 0x80FF0000u, false, true, 130},
      {"Disabled", 0xFF2060C0u, true, false, 130},   {"Narrow", 0x80FF0000u, true, true, 28},
  };
  int x = 10;
  for (const rSwatch& s : swatches) {
    auto* swatch = new TLMXColorButton(form);
    swatch->SetParent(form);
    swatch->SetBounds(x, top, s.width, 40);
    swatch->SetButtonText(s.caption);
    swatch->SetButtonColor(s.color);
    swatch->SetButtonAlpha(s.alpha);
    swatch->SetEnabled(s.enabled);
    x += s.width + 10;
  }
  return top + 50;
}

// The platform's notices (an off-screen display cannot raise windows) are
// not the tool's to report; real failures still reach stderr.
void quiet_notices(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

bool png_bytes(const QImage& image, QByteArray& bytes) {
  QBuffer buffer(&bytes);
  return buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = tool_arguments(kTool, argc, argv, 1);
  if (getenv("QT_QPA_PLATFORM") == nullptr && getenv("DISPLAY") == nullptr &&
      getenv("WAYLAND_DISPLAY") == nullptr)
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qInstallMessageHandler(quiet_notices);
  framework_start(argc, argv);
  vcl_forms_start(argc, argv);
  qsf_surfaces_vcl_start();
  lmx_commons_start();

  int result = 0;
  {
    auto* form = new TForm(nullptr);
    form->SetColor(clBtnFace);
    form->SetBounds(0, 0, kLeft + 6 * kCellWidth + 10, 100);
    int top = 10;
    top = add_buttons(form, top);
    add_label(form, 10, top, 200, "Headings");
    top = add_headings(form, top + 20);
    add_label(form, 10, top, 200, "Check boxes");
    top = add_check_boxes(form, top + 20);
    add_label(form, 10, top, 200, "Colour buttons");
    top = add_color_buttons(form, top + 20);
    add_label(form, 10, top, 200, "Wait form");
    top += 20;
    form->SetBounds(0, 0, form->Width(), top + 42 + 10);
    form->Show();
    QApplication::processEvents();
    QImage picture = form->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);

    TFormWait* wait = show_wait_form("    Loading ... ", form);
    const QImage wait_picture = wait->Widget()->grab().toImage();
    {
      QPainter painter(&picture);
      painter.drawImage(10, top, wait_picture);
    }
    delete wait;
    delete form;

    QByteArray bytes;
    std::string reason;
    if (!png_bytes(picture, bytes)) {
      result = tool_fail(kTool, arguments[0], "cannot be encoded as PNG");
    } else if (!tool_save(arguments[0], bytes.constData(), size_t(bytes.size()), reason)) {
      result = tool_fail(kTool, arguments[0], reason);
    } else {
      printf("wrote %s: %d x %d\n", arguments[0].c_str(), picture.width(), picture.height());
    }
  }

  lmx_commons_stop();
  qsf_surfaces_vcl_stop();
  vcl_forms_stop();
  framework_stop();
  return tool_finish(kTool, result);
}
