// The notification-area icon of our stand-in for the desktop shell. Free of
// Qt; the icon is a QSystemTrayIcon, which docks wherever the desktop keeps a
// tray (an XEmbed tray or a status-notifier host).
#pragma once

#include <functional>
#include <memory>
#include <string>

class QSystemTrayIcon;

class TTrayIcon {
 public:
  TTrayIcon();
  ~TTrayIcon();
  TTrayIcon(const TTrayIcon&) = delete;
  TTrayIcon& operator=(const TTrayIcon&) = delete;

  // Whether the desktop has a tray at all (never under the offscreen
  // platform).
  static bool Available();

  // Shows the icon with the tip (lines broken by "\r\n" or "\n"); false, and
  // nothing shown, without a tray. Adding twice changes nothing.
  bool Add(const std::string& tip);
  void Remove();
  bool Added() const { return mAdded; }
  const std::string& Tip() const { return mTip; }

  // The two clicks the shell acts on; the cursor is read by the handler.
  std::function<void()> OnLeftDown;
  std::function<void()> OnRightDown;

 private:
  std::unique_ptr<QSystemTrayIcon> mIcon;
  std::string mTip;
  bool mAdded = false;
};
