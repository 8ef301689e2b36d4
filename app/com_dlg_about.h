// The About dialog: three rich-text pages (About, License, History) in
// information views under the banner; the License page lists the credits
// the current skin carries for its images and sounds.
#pragma once

#include <memory>
#include <string>

#include "app/com_dlg_common.h"

class rSkinClock;
class TLumenixControl;
class TLumenixBanner;
class TInfoControl;
class TInfoScene;
class TInfoSceneHRefs;
class TTabbedNotebook;
class TLMXButton;
class TPanel;

// Splits a credit text: an optional title in square brackets, blanks, then
// an optional web link. False when it holds neither a closed title nor a
// link.
bool split_copyright_entry(const std::string& text, std::string& title, std::string& link);
// One credit as rich text: the link (http or https with a host, else
// dropped) with the title, or the link as its own title, or the title alone.
// A title's markup shows as text.
std::string credit_markup(const std::string& title, const std::string& link);
// The skin's image and sound credits, each list with its heading row.
void skin_credits(rSkinClock* skin, std::string& images, std::string& sounds);

extern const char* const kAboutPage;
extern const char* const kLicensePage;
extern const char* const kHistoryPage;

class TFormAbout : public TDialogForm {
 public:
  TFormAbout(rSkinClock* skin, TFormAbout** owner_pointer, int32_t x, int32_t y);
  ~TFormAbout() override;

  void FormShow();
  // The page contents as shown (for the License page, with the credits).
  std::string PageText(int32_t index) const { return mTexts[index]; }

  TLumenixControl* Banner;
  TTabbedNotebook* Notebook;
  TInfoControl* Views[3];
  TLMXButton* btnClose;

 protected:
  void WMSize(TWMSize& message) override;

 private:
  void Layout();
  rSkinClock* mSkin;
  int32_t mX, mY;
  std::unique_ptr<TLumenixBanner> mBanner;
  std::unique_ptr<TInfoScene> mScenes[3];
  std::unique_ptr<TInfoSceneHRefs> mOverlays[3];
  std::string mTexts[3];
  TPanel* mBottom;
};
