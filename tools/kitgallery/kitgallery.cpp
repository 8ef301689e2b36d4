// Renders every control of the kit in its looks and states into one PNG, to
// look at: the push buttons in every look and scheme (normal, hovered,
// pressed, focused), the eight heading themes, check boxes, colour swatches
// and the wait form. With --composite, a page of the composed controls
// instead: the banner with its product picture lit, an information page with
// a lit link, and the spin edit with its slider open.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <QToolButton>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "controls/lmx_banner.h"
#include "controls/lmx_button.h"
#include "controls/lmx_check_box.h"
#include "controls/lmx_color_button.h"
#include "controls/lmx_commons.h"
#include "controls/lmx_heading.h"
#include "controls/lmx_info_view.h"
#include "controls/lmx_label.h"
#include "controls/lmx_spin_edit.h"
#include "controls/lmx_wait_form.h"
#include "core/qsf_base_resources.h"
#include "core/qsf_base_units.h"
#include "images/qsf_svg.h"
#include "platform/vcl_forms.h"
#include "render/qsf_renderer_images.h"
#include "surfaces/qsf_surfaces_vcl.h"
#include "tools/common/tool_support.h"

namespace {

const rTool kTool = {
    "kitgallery", "[--composite] <output.png>",
    "Renders the owner-drawn controls in their looks and states and writes the picture as a\n"
    "PNG. With --composite, a page of the banner, an information page and the spin edit\n"
    "with its slider open, links lit. Runs on the desktop's display, or off screen when\n"
    "there is none."};

constexpr int kCellWidth = 140;
constexpr int kCellHeight = 44;
constexpr int kLeft = 110;

const char* const kLookNames[] = {"round", "box", "glass", "gel", "candy"};
// Positions in both tables carry meaning: the look's index is cast to TButtonType, and add_buttons
// tests the states by number (1 hovered, 2 pressed, 3 focused). Reordering the names would put
// wrong captions beside the rows.
const char* const kStateNames[] = {"normal", "hovered", "pressed", "focused"};

TLMXLabel* add_label(TWinControl* parent, int x, int y, int width, const std::string& text) {
  auto* label = new TLMXLabel(parent);
  label->SetParent(parent);
  label->SetBounds(x, y, width, 18);
  label->SetCaption(text);
  return label;
}

// Lays out one column per scheme and one row per pair of look and state, and returns the y where
// the next section may start. The scheme captions take the first 20 pixels: from top 10 the
// buttons start at 30, and 20 rows of 44 plus a gap of 10 give 920.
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
        // A candy button is as wide as it is high, 44, and holds a single character; centred in
        // its cell it starts 48 pixels in, where the 132 wide ones start 4 in.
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
        // A pressed button counts as hovered too, as it would under a real pointer. The grey
        // column leaves both flags off, so its first three rows differ only in Animate.
        scene.Hovered = live && (state == 1 || state == 2);
        scene.Pressed = live && state == 2;
        scene.Focused = state == 3;
        scene.Animate = state == 1 || state == 2;
        scene.Repaint();
      }
    }
  return top + 20 * kCellHeight + 10;
}

// Two columns 430 apart and four rows of 46: theme 5 lands at x 440, y top + 92. The theme number
// is cast to TColorTheme, so the names must follow that enum's order.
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
  // After the caption the flags are checked, enabled, radio, hovered, focused. The eight entries
  // fill two rows of four, and the height returned below counts on exactly two rows.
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
  // Colours are 0xAARRGGBB: 0x80FF0000 is red at alpha 128 of 255, about half. The same value
  // comes back with alpha switched off and in a swatch 28 wide, so the three can be compared.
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

// Every control in its looks and states, with the wait form below.
QImage gallery_picture() {
  // The form has no owner, so this function deletes it. Each add function that lays out a section
  // takes the y to start at and returns the y after it, so the order of the calls is the order on
  // the page.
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
  // The height set at first was provisional. This one leaves 42 pixels below the last label for
  // the wait form and 10 as margin: with the present sections top is 1302 here and the height
  // 1354.
  form->SetBounds(0, 0, form->Width(), top + 42 + 10);
  form->Show();
  QApplication::processEvents();
  QImage picture = form->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);

  // The wait form is a window of its own that a grab of the form does not include, so it is
  // grabbed apart and painted into the space kept for it.
  TFormWait* wait = show_wait_form("    Loading ... ", form);
  const QImage wait_picture = wait->Widget()->grab().toImage();
  {
    QPainter painter(&picture);
    painter.drawImage(10, top, wait_picture);
  }
  delete wait;
  delete form;
  return picture;
}

// The banner's pictures, from the source tree, under the names the program
// registers them by. The table keeps pointers: the bytes live to the end.
void register_banner_pictures() {
  static const struct {
    const char* name;
    const char* file;
  } kPictures[] = {{kBannerProductPicture, "lmx-beta.svg"},
                   {kBannerWatermark, "twback.svg"},
                   {kBannerLogo, "tw-logo-co+slog.svg"},
                   {kBannerPhotograph, "page-back-lmx.jpg"}};
  // Static, because resource_add is handed pointers into these strings. The size and the loop's
  // bound match the four entries of the table.
  static std::string bytes[4];
  for (int i = 0; i < 4; ++i) {
    std::ifstream in(std::string(CLOCK_SOURCE_DIR) + "/data/banner/" + kPictures[i].file, std::ios::binary);
    // A file that cannot be opened leaves an empty string, which is not registered; the run goes
    // on without that picture.
    bytes[i].assign(std::istreambuf_iterator<char>(in), {});
    if (!bytes[i].empty())
      resource_add(kPictures[i].name, bytes[i].data(), static_cast<int32_t>(bytes[i].size()));
  }
}

// The first link's address is compared character for character in composite_picture to find the
// link to light; a change here needs the same change there.
const char* const kAboutText =
    "~<b>Larkspur Keepsake~> is a desktop clock whose looks come from skins.~)~)"
    "Skins, help and news are on ~<href=\"https://larkspur-keepsake.example/skins\">the skins page~>, "
    "and questions reach us through ~<href=\"https://larkspur-timer.example/contact\">the contact "
    "form~>.~)~)The pictures of the built-in skin were drawn for this program.";

// The composed controls, their links lit, with the spin edit's slider window
// (a window of its own) painted in where it opened.
QImage composite_picture() {
  register_banner_pictures();
  auto* form = new TForm(nullptr);
  form->SetColor(clBtnFace);
  form->SetBounds(0, 0, 640, 440);

  auto* banner_control = new TLumenixControl(form);
  banner_control->SetParent(form);
  banner_control->SetBounds(0, 0, 640, 69);
  // The control is given a raw pointer while the unique_ptr owns the scene. The form is deleted
  // before the function returns, so the scene is still alive while the form goes down.
  auto banner = std::make_unique<TLumenixBanner>();
  banner->SetFramed(true);
  banner_control->SetScene(banner.get());

  auto* info = new TInfoControl(form);
  info->SetParent(form);
  info->SetBounds(10, 80, 620, 220);
  info->SetBackgroundColor(gKitColorWhite);
  auto page = std::make_unique<TInfoScene>(info, 10);
  auto links = std::make_unique<TInfoSceneHRefs>(page.get(), info);
  info->SetScenes(page.get(), links.get());
  page->SetContent(kAboutText, info->Width() - 50, 0xFF808080u, 1, 100, 10,
                   load_image_file(kBannerPhotograph), true);

  add_label(form, 10, 320, 200, "Clock transparency");
  auto* spin = new TWrenSpinEdit(form);
  spin->SetParent(form);
  spin->SetBounds(10, 340, 160, 24);
  spin->SetMaxValue(255);
  spin->SetPrecision(0);
  spin->SetValueUnit("%");
  spin->SetGaugeAroundCenter(128);
  spin->SetValue(200);
  // A second one shows its gauge, which the open slider covers on the first.
  add_label(form, 330, 320, 250, "Hide on mouse over transparency");
  auto* gauge = new TWrenSpinEdit(form);
  gauge->SetParent(form);
  gauge->SetBounds(330, 340, 160, 24);
  gauge->SetMaxValue(255);
  gauge->SetPrecision(0);
  gauge->SetValue(170);

  form->Show();
  // A window manager places and frames the form a moment later; the slider
  // window is placed from where the form ends up.
  for (int i = 0; i < 30; ++i) {
    QApplication::processEvents();
    QThread::msleep(10);
  }
  // The hover timers follow the real pointer, which is over none of this.
  banner->StartTimer(24 * 3600 * 1000);
  // A day in milliseconds, 86,400,000, which fits an int and is far longer than the run, so no
  // tick comes to undo the hover states set next.
  info->SetHoverInterval(24 * 3600 * 1000);

  banner->Hovered1 = 1;
  banner->GlowAmount = 80;
  banner->Repaint();
  cComplexText* text = page->Text();
  for (rHyperLink* link = text->FirstLink(); link != nullptr; link = text->NextLink())
    if (hyperlink_target(link->target) == "https://larkspur-keepsake.example/skins") link->state = 1;
  links->Invalidate(true, 0, 0);
  info->Repaint();

  QToolButton* drop = spin->Parts().DropButton();
  const QPoint middle = drop->mapToGlobal(QPoint(drop->width() / 2, drop->height() / 2));
  // The press is held until DropDownRelease below; both grabs happen in between, while the slider
  // is open.
  spin->DropDownPress({middle.x(), middle.y()});
  QApplication::processEvents();

  QImage picture = form->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QWidget* window = spin->Parts().DropWindow();
  {
    QPainter painter(&picture);
    // Both positions are on the screen; their difference is the place within the form. A slider at
    // (510, 664) over a form whose origin is (500, 300) is painted at (10, 364).
    painter.drawImage(window->pos() - form->Widget()->mapToGlobal(QPoint(0, 0)), window->grab().toImage());
  }
  spin->DropDownRelease();
  delete form;
  return picture;
}

// The platform's notices (an off-screen display cannot raise windows) are
// not the tool's to report; real failures still reach stderr.
void quiet_notices(QtMsgType type, const QMessageLogContext&, const QString& message) {
  // Debug, info and warning messages are dropped; a fatal one still ends the program, as Qt aborts
  // after the handler returns.
  if (type == QtCriticalMsg || type == QtFatalMsg) fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

// Encodes into memory, so a picture that cannot be encoded is told apart from a file that cannot
// be written, and a failed encoding leaves the output file untouched.
bool png_bytes(const QImage& image, QByteArray& bytes) {
  QBuffer buffer(&bytes);
  return buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
  // --composite comes first and takes no value, which the shared option
  // reader does not know; it is taken off before the rest is read.
  const bool composite = argc >= 2 && std::strcmp(argv[1], "--composite") == 0;
  // A copy, so that argv stays whole for the start-up calls below. In any place but the first,
  // --composite is left in the list for the reader, which does not know it.
  std::vector<char*> rest(argv, argv + argc);
  if (composite) rest.erase(rest.begin() + 1);
  const std::vector<std::string> arguments =
      tool_arguments(kTool, static_cast<int>(rest.size()), rest.data(), 1);
  // An explicit platform choice is respected; the off-screen one is set only when neither display
  // variable exists, and before Qt starts, since it reads the variable then.
  if (getenv("QT_QPA_PLATFORM") == nullptr && getenv("DISPLAY") == nullptr &&
      getenv("WAYLAND_DISPLAY") == nullptr)
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qInstallMessageHandler(quiet_notices);
  // The arguments are read before this, so --help and usage errors exit without starting anything.
  // The stops below run in the reverse order of these starts.
  framework_start(argc, argv);
  vcl_forms_start(argc, argv);
  qsf_surfaces_vcl_start();
  lmx_commons_start();

  int result = 0;
  {
    const QImage picture = composite ? composite_picture() : gallery_picture();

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
