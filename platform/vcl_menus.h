// Popup menus of our stand-in for the VCL. The header is free of Qt; the
// menu is a QMenu built afresh for each popup from the items as they stand.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl_controls.h"

// One entry of a menu; the caption "-" makes a separator.
class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* owner) : TComponent(owner) {}

  std::string Caption;
  bool Visible = true;
  bool Enabled = true;
  TNotifyEvent OnClick;

  bool IsLine() const { return Caption == "-"; }
  // Runs OnClick when the item is enabled (a disabled item never fires).
  void Click();
};

enum TPopupAlignment : uint8_t { paLeft = 0, paRight = 1, paCenter = 2 };

class TPopupMenu : public TComponent {
 public:
  explicit TPopupMenu(TComponent* owner);
  ~TPopupMenu() override;

  // A new item at the end, owned by the menu.
  TMenuItem* Add(const std::string& caption, TNotifyEvent on_click = {});
  int32_t Count() const { return static_cast<int32_t>(mItems.size()); }
  TMenuItem* Items(int32_t index) const { return mItems.at(static_cast<size_t>(index)); }

  // Shows the visible items at the screen point and returns when the menu
  // closes, after the chosen item's OnClick ran. Separators next to each
  // other, or at either end, are dropped as the desktop drops them.
  void Popup(int32_t x, int32_t y);
  // The captions Popup would show, in order (separators as "-").
  std::vector<std::string> ShownCaptions() const;

  TPopupAlignment Alignment = paLeft;

 private:
  std::vector<TMenuItem*> mItems;  // owned through the component list
};
