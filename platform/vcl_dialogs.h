// The common dialogs of our stand-in for the VCL: the colour chooser, the
// file chooser and the message box at a given point. Tests answer them
// through the runners instead of the modal windows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Colours are words 0xAARRGGBB. The chooser picks red, green and blue; the
// alpha of the colour it was given stays.
class TColorDialog {
 public:
  uint32_t Color = 0xFF000000u;
  // Whether a colour was chosen; Color holds it then.
  bool Execute();

  // Takes the place of the modal window while set: it sets the chosen colour
  // (alpha ignored) and answers OK or Cancel.
  static std::function<bool(uint32_t& rgb)> Runner;
};

class TOpenDialog {
 public:
  // "Description|*.a;*.b" pairs, as the VCL writes them.
  std::string Filter;
  std::string Title;
  std::string InitialDir;
  std::string FileName;
  // Whether a file was chosen; FileName holds its full path then. The
  // process's current folder is left as it was.
  bool Execute();

  // The Qt name filters for Filter: each glob also in upper case, since
  // file names here are case-sensitive.
  static std::string QtFilter(const std::string& filter);
  static std::function<bool(TOpenDialog& dialog)> Runner;
};

// An information box with one OK button whose window opens at (x, y) in
// screen coordinates; returns when it is closed.
void MessageDlgPos(const std::string& text, int32_t x, int32_t y);
extern std::function<void(const std::string& text, int32_t x, int32_t y)> gMessageBoxRunner;
