#include "app/com_dlg_about.h"

#include <algorithm>
#include <cctype>

#include "controls/lmx_banner.h"
#include "controls/lmx_button.h"
#include "controls/lmx_commons.h"
#include "controls/lmx_info_view.h"
#include "core/qsf_colors.h"
#include "platform/vcl_stdctrls.h"
#include "platform/win_shell.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_entries.h"

const char* const kAboutPage =
    "~{text <spacing=+5;fs=11.5;alignx=justify>}"
    "~<b>Larkspur Keepsake~> is an analog desktop clock that wears skins: every face, hand, glass and button "
    "is drawn from a skin document, smoothly and with soft edges, above or below your windows. "
    "It keeps one alarm and one countdown with their own sounds and animations, shows their state in an "
    "information balloon at the tray and can start with your desktop session.~(p) "
    "Further skins, and the tools to make your own, are waiting on "
    "~<href=\"https://larkspur-keepsake.example/clocks/\">the clocks page~>; the "
    "~<href=\"https://larkspur-keepsake.example/build-your-own/\">skin makers' corner~> tells how a skin is "
    "built, and ~<href=\"https://larkspur-keepsake.example/help/\">the help pages~> answer the questions "
    "users ask most.~(p) "
    "The clock runs quietly in the background: it wakes a few dozen times a second to move its hands, and "
    "less often when you ask it to spare the processor.";

// The tags block opened near the end is left open on purpose: FormShow appends the credit rows
// inside it and then adds the closing mark. Text added here after that block would land among the
// rows.
const char* const kLicensePage =
    "~{text <spacing=+5;fs=11.5;alignx=center>}"
    "~<b>Larkspur Keepsake 2.00~>~)Freeware~(p) "
    "~{text <alignx=justify>}"
    "This program is free to use and to pass on unchanged. It comes as it is, without any warranty; its "
    "makers are not liable for any damage that its use may cause. You may not sell it, nor bundle it with a "
    "product that is sold, without the makers' written consent. Skins belong to their authors, who decide "
    "how they may be shared.~(p) "
    "Made by the Larkspur Keepsake team; published at "
    "~<href=\"https://larkspur-keepsake.example/\">larkspur-keepsake.example~>.~(p) "
    "~[tags <twidth:ch=3>] ~{tag}[+]~} The rich text and the skins are drawn by the program's own "
    "framework~(p) ";

const char* const kHistoryPage =
    "~{text <spacing=+5;fs=11.5;alignx=justify>}"
    "~<b>Version 2.00~>, December 2026~(p) "
    "~[tags <twidth:ch=3>] "
    "~{tag}[+]~} Skins with smooth vector hands, glass and shadows~(p) "
    "~{tag}[+]~} An alarm with its own text, sound and animation~(p) "
    "~{tag}[+]~} Countdowns to a day, repeating every year if you wish~(p) "
    "~{tag}[+]~} An information balloon at the tray~(p) "
    "~{tag}[+]~} Rotation, resizing and 3-D corners with the mouse~(p) ~]";

namespace {

std::string upper_trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // The cast to unsigned char matters for letters outside ASCII: toupper is undefined for a
  // negative char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A tilde followed by another one opens nothing, so doubling every tilde
// leaves no markup in the text.
std::string as_text(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '~') out += '~';
  }
  return out;
}

// A link goes into a quoted attribute: it must be a web address and hold
// nothing that ends the attribute or opens markup.
bool safe_link(const std::string& link) {
  return url_is_web_address(link) && link.find_first_of("\"~") == std::string::npos;
}

// The colour with its lightness lowered by `amount`, alpha kept.
uint32_t darker(uint32_t argb, float amount) {
  uint8_t rgb[3] = {static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8),
                    static_cast<uint8_t>(argb)};
  rHLS hls{};
  rgb_to_hls(rgb, hls);
  // Lightness stops at 0, so a colour darker than the amount turns black instead of getting a
  // negative lightness.
  hls.l = std::max(0.0f, hls.l - amount);
  hls_to_rgb(hls, rgb);
  return (argb & 0xFF000000u) | (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2];
}

}  // namespace

// Scans left to right without backtracking. "[Oak] hello" gives the title Oak, no link and true;
// "[Oak" and plain "Oak" give false. "[]" is closed, so it gives true with an empty title, which
// credit_markup turns into nothing. The scheme is compared in lower case only, and a link runs to
// the end of the text.
bool split_copyright_entry(const std::string& text, std::string& title, std::string& link) {
  title.clear();
  link.clear();
  size_t i = 0;
  bool closed = false;
  if (i < text.size() && text[i] == '[') {
    const size_t end = text.find(']', 1);
    if (end == std::string::npos) return false;
    title = text.substr(1, end - 1);
    closed = true;
    i = end + 1;
    while (i < text.size() && text[i] == ' ') ++i;
  }
  if (i >= text.size() || text[i] != 'h') return closed;
  const size_t colon = text.find(':', i);
  if (colon == std::string::npos) return closed;
  const std::string scheme = text.substr(i, colon - i);
  if (scheme != "http" && scheme != "https") return closed;
  link = text.substr(i);
  return true;
}

// A rejected link is treated as if it were absent, so its title still appears as plain text. With
// neither a usable link nor a title the result is empty and adds no row.
std::string credit_markup(const std::string& title, const std::string& link) {
  const bool linked = !link.empty() && safe_link(link);
  if (linked) return "~<href=\"" + link + "\">" + as_text(title.empty() ? link : title) + "~>~(p) ";
  if (!title.empty()) return as_text(title) + "~(p) ";
  return std::string();
}

// Both lists are cleared before the early returns, so a missing skin or branch leaves them empty.
// The headings go in front last, once it is known that a list has at least one credit.
void skin_credits(rSkinClock* skin, std::string& images, std::string& sounds) {
  images.clear();
  sounds.clear();
  if (skin == nullptr) return;
  cDrawEntries* resources = skin->BranchByCode(46);
  if (resources == nullptr) return;
  for (rDrawEntry* entry = resources->Head(); entry != nullptr; entry = entry->next) {
    if (entry->Opcode != opcNamedValue) continue;
    const auto* value = dynamic_cast<const rObjText*>(entry->Object());
    if (value == nullptr || value->kind != nvText) continue;
    // Only the first 15 characters count, the length of both keywords, and case does not matter. A
    // skin can so number its entries: "Image_Copyright2" still goes to the images.
    const std::string head = upper_trimmed(entry->Name.substr(0, 15));
    std::string* list = head == "IMAGE_COPYRIGHT" ? &images : head == "SOUND_COPYRIGHT" ? &sounds : nullptr;
    if (list == nullptr) continue;
    std::string title, link;
    if (split_copyright_entry(value->GetText(), title, link)) *list += credit_markup(title, link);
  }
  if (!images.empty()) images = "~{tag}[+]~} Uses following images~(p) " + images;
  if (!sounds.empty()) sounds = "~{tag}[+]~} Uses following sounds or music~(p) " + sounds;
}

// The owner pointer is dereferenced at once and must not be null; the base class stores the form
// in that slot and clears it on destruction.
TFormAbout::TFormAbout(rSkinClock* skin, TFormAbout** owner_pointer, int32_t x, int32_t y)
    : TDialogForm(dialog_slot(*owner_pointer), 550, 530, true), mSkin(skin), mX(x), mY(y) {
  Banner = new TLumenixControl(this);
  Banner->SetParent(this);
  mBanner = std::make_unique<TLumenixBanner>();
  mBanner->SetFramed(true);
  Banner->SetScene(mBanner.get());
  Notebook = new TTabbedNotebook(this);
  Notebook->SetParent(this);
  const char* names[3] = {"About", "License", "History"};
  const uint32_t bar = darker(gKitHeadBottom, 0.2f);
  for (int i = 0; i < 3; ++i) {
    TPanel* page = Notebook->AddPage(names[i]);
    page->SetColor(cl3DLight);
    Views[i] = new TInfoControl(this);
    Views[i]->SetParent(page);
    Views[i]->SetBackgroundColor(gKitColorWhite);
    Views[i]->SetBarColor(bar);
    // The view comes first because both scenes are given it, and the link overlay is built on the
    // page scene. SetScenes gets plain pointers; the unique_ptr members keep the ownership.
    mScenes[i] = std::make_unique<TInfoScene>(Views[i], 10);
    mOverlays[i] = std::make_unique<TInfoSceneHRefs>(mScenes[i].get(), Views[i]);
    Views[i]->SetScenes(mScenes[i].get(), mOverlays[i].get());
  }
  mBottom = new TPanel(this);
  mBottom->SetParent(this);
  btnClose = new TLMXButton(this);
  btnClose->SetTabStop(true);  // the form's buttons take clicks and the focus
  btnClose->SetParent(mBottom);
  btnClose->SetButtonText("Close");
  btnClose->OnClick = [this](TObject*) { CloseDialog(); };
  // Layout touches the banner, the pages, the views and the button, so it can run only after they
  // have been created.
  Layout();
}

// A destructor's body runs before its members are destroyed, so no view is left pointing at a
// scene when mOverlays and then mScenes are released.
TFormAbout::~TFormAbout() {
  // The views go before the scenes they show.
  for (TInfoControl* view : Views) delete view;
}

// The fixed strips are the banner above and 40 pixels for the button below; the notebook takes the
// rest. At 550 by 530 it gets 538 by 417 and the button starts at x = 225. The notebook is sized
// before its pages are measured for the views.
void TFormAbout::Layout() {
  const int32_t w = Width(), h = Height();
  Banner->SetBounds(0, 0, w, 69);
  Notebook->SetBounds(6, 73, std::max(0, w - 12), std::max(0, h - 73 - 40));
  for (int i = 0; i < 3; ++i) {
    TPanel* page = Notebook->Page(i);
    Views[i]->SetBounds(4, 4, std::max(0, page->Width() - 8), std::max(0, page->Height() - 8));
  }
  mBottom->SetBounds(0, std::max(0, h - 40), w, 40);
  btnClose->SetBounds((w - 100) / 2, 5, 100, 30);
}

void TFormAbout::WMSize(TWMSize& message) {
  TDialogForm::WMSize(message);
  if (Notebook != nullptr) Layout();
}

// Reads the skin given to the constructor, which must still exist at this point; a null skin just
// means no credits.
void TFormAbout::FormShow() {
  std::string images, sounds;
  skin_credits(mSkin, images, sounds);
  mTexts[0] = kAboutPage;
  mTexts[1] = std::string(kLicensePage) + images + sounds + "~]~(p2) ";
  mTexts[2] = kHistoryPage;
  for (int i = 0; i < 3; ++i) {
    // The text is set 50 pixels narrower than its view, so a 530 pixel view wraps at 480. A view
    // of 50 pixels or less falls back to the page's width, and the result never drops below 0.
    int32_t width = Views[i]->Width() > 50 ? Views[i]->Width() - 50 : Notebook->Page(i)->Width() - 50;
    width = std::max(0, width);
    mScenes[i]->SetContent(mTexts[i], width, 0, 0, 0, 0, nullptr, false);
    Views[i]->ContentChanged();
  }
  ShowAt(mX, mY);
  // One pixel wider a moment later lays the views out once they show.
  TDelayed::Create(10, this, [this](TObject*) { SetBounds(Left(), Top(), Width() + 1, Height()); });
}
