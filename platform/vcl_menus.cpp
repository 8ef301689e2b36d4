// Popup menus over QMenu. exec() runs its own event loop and returns once the
// menu closes, which is the synchronous popup the callers count on.
#include "platform/vcl_menus.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenu>

void TMenuItem::Click() {
  if (Enabled && OnClick) OnClick(this);
}

TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner) {}
TPopupMenu::~TPopupMenu() = default;

TMenuItem* TPopupMenu::Add(const std::string& caption, TNotifyEvent on_click) {
  auto* item = new TMenuItem(this);
  item->Caption = caption;
  item->OnClick = std::move(on_click);
  mItems.push_back(item);
  return item;
}

namespace {

// The visible items with separators tidied: none first, last or doubled.
std::vector<TMenuItem*> shown_items(const std::vector<TMenuItem*>& items) {
  std::vector<TMenuItem*> shown;
  for (TMenuItem* item : items) {
    if (!item->Visible) continue;
    if (item->IsLine() && (shown.empty() || shown.back()->IsLine())) continue;
    shown.push_back(item);
  }
  while (!shown.empty() && shown.back()->IsLine()) shown.pop_back();
  return shown;
}

}  // namespace

std::vector<std::string> TPopupMenu::ShownCaptions() const {
  std::vector<std::string> captions;
  for (TMenuItem* item : shown_items(mItems)) captions.push_back(item->Caption);
  return captions;
}

void TPopupMenu::Popup(int32_t x, int32_t y) {
  QMenu menu;
  TMenuItem* chosen = nullptr;
  for (TMenuItem* item : shown_items(mItems)) {
    if (item->IsLine()) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(QString::fromStdString(item->Caption));
    action->setEnabled(item->Enabled);
    QObject::connect(action, &QAction::triggered, [&chosen, item] { chosen = item; });
  }
  QPoint at(x, y);
  if (Alignment == paCenter) at.rx() -= menu.sizeHint().width() / 2;
  if (Alignment == paRight) at.rx() -= menu.sizeHint().width();
  menu.exec(at);
  // The handler runs after the menu is gone, so it may open windows or end
  // the program without the menu's loop still running under it.
  if (chosen != nullptr) chosen->Click();
}
