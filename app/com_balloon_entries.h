// What the information balloon is made of: the named row styles with the
// balloon-wide geometry, colours, lock and measuring canvas, and the rows
// themselves, each a short piece of rich text. The shell builds both lists
// afresh for every balloon and keeps them until the next one; the balloon
// window only points at them. This unit also fills them with the clock's
// information (the caption, now, the alarm, the countdown, the past event and
// the command rows).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/mutex_lock.h"
#include "core/qsf_base_array.h"
#include "core/qsf_platform.h"
#include "platform/vcl_controls.h"
#include "render/qsf_renderer_gradient.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_path.h"

class cComplexText;
class cCustomDraw;
struct rPopupStyle;

// One named style. Colours are 0xAARRGGBB; a pair of equal top and bottom
// colours is a solid fill, else a vertical two-stop gradient.
struct rPopupStyle {
  rPopupStyle() = default;
  // A copy takes the colours, not the cached gradients.
  rPopupStyle(const rPopupStyle& other);
  rPopupStyle(rPopupStyle&&) noexcept = default;
  rPopupStyle& operator=(const rPopupStyle&) = delete;
  ~rPopupStyle();

  // The fill of a state (0 normal, 1 hover, 2 pressed): a solid colour in
  // solid (and nullptr back) or the cached gradient, made on first use.
  cGradient* Fill(uint8_t state, uint32_t& solid);

  std::string Name;
  uint32_t NormalTop = 0, NormalBottom = 0;
  uint32_t HoverTop = 0, HoverBottom = 0;
  uint32_t PressedTop = 0, PressedBottom = 0;
  uint32_t TextColor = 0;
  bool Gloss = false;
  std::unique_ptr<cGradient> Gradients[3];
};

class cPopupStyles : public cObjectArray<rPopupStyle, cPopupStyles> {
 public:
  cPopupStyles();
  ~cPopupStyles() override;

  // Hover and pressed colours 0: a plain style. nullptr when the list cannot
  // grow.
  rPopupStyle* AddStyle(const std::string& name, uint32_t normal_top, uint32_t normal_bottom, uint32_t text,
                        bool gloss);
  rPopupStyle* AddGradientStyle(const std::string& name, uint32_t normal_top, uint32_t normal_bottom,
                                uint32_t hover_top, uint32_t hover_bottom, uint32_t pressed_top,
                                uint32_t pressed_bottom, uint32_t text, bool gloss);
  // The first style whose name matches once both lost their trailing blanks,
  // compared in upper case; nullptr when none.
  rPopupStyle* FindStyle(const std::string& name) const;
  rPopupStyle* Style(uint32_t position) const { return Object(position); }

  uint32_t FrameTop = 0xF05885D4u;
  uint32_t FrameBottom = 0xF0002D96u;  // also the lines between rows
  double FrameAngle = 0.0;
  double LineSpacing = 5.0;
  uint32_t ShadowColor = 0x85000000u;  // 0: no shadow
  double PinHalfWidth = 10.0;
  double PinLength = 20.0;
  double CornerRadius = 10.0;
  bool CaptionHead = true;
  // Guards the paths, the hit tests and the rows while the balloon draws or
  // follows the mouse.
  const std::unique_ptr<TMutexLock> Lock;
  // The measuring canvas, whose font is the font of every row.
  const std::unique_ptr<cCustomDraw> PopupCanvas;
  std::unique_ptr<cPath> OutlinePath, FramePath, HeadGlossPath;
  std::unique_ptr<cGradient> FrameGradient, GlossGradient;
  double ContentRect[4] = {0, 0, 0, 0};  // top, left, right, bottom
};

// One row. The layout results are written when the balloon is laid out.
struct rPopupEntry {
  rPopupEntry() = default;
  // A copy takes what the row was given, not its layout.
  rPopupEntry(const rPopupEntry& other);
  rPopupEntry(rPopupEntry&&) noexcept = default;
  rPopupEntry& operator=(const rPopupEntry&) = delete;
  ~rPopupEntry();

  std::string Text;  // rich text
  std::string StyleName;
  std::string Language, Country, Extra;  // kept and handed on only
  TNotifyEvent OnClick;
  bool Closes = false;    // the balloon closes after OnClick
  uint8_t Alignment = 0;  // 2 right, 3 centred, else left
  double MarginTop = 17, MarginLeft = 30, MarginRight = 30, MarginBottom = 20;

  rPopupStyle* Style = nullptr;
  bool Visible = false;
  std::unique_ptr<cPath> Background, GlossPath;
  double TextX = 0, TextY = 0;
  double TextWidth = 0, TextHeight = 0;
  double Slack = 0;
  double RowTop = 0, RowLeft = 0, RowRight = 0, RowBottom = 0;
  std::unique_ptr<cHitTest> Hit;  // clickable rows only
  std::unique_ptr<cComplexText> Complex;
  uint32_t Crc = 0;
};

class cPopupEntries : public cObjectArray<rPopupEntry, cPopupEntries> {
 public:
  cPopupEntries() : cObjectArray(5, 1) {}

  rPopupEntry* AddEntry(const std::string& style, const std::string& text, const std::string& language,
                        const std::string& country, const std::string& extra, uint8_t alignment);
  // The adjustment is added to the top and bottom margins.
  rPopupEntry* AddClickableEntry(const std::string& style, const std::string& text, TNotifyEvent on_click,
                                 const std::string& language, const std::string& country,
                                 const std::string& extra, uint8_t alignment, double adjustment);
  rPopupEntry* Entry(uint32_t position) const { return Object(position); }
  rPopupEntry* FirstVisible() const;
  uint32_t VisibleCount() const;
};

// ---------------------------------------------------------------------------
// The clock's information

// What the balloon tells, read from the skin and the settings when it is
// asked for.
struct rInfoFacts {
  TDateTime now = 0;
  std::string clock_name;
  bool cdown_used = false;
  bool use_cd_event = false;  // the countdown row opens the event dialog
  bool cdown_cann = false;    // the countdown comes back every year
  rDate cdown_date{};
  rTime cdown_time{};
  std::string cdown_name;
  bool alarm_is = false;
  rTime alarm_tm{};
  std::string alarm_tx;
  bool ringing = false;
  bool sound_playing = false;
};

// What the command rows call.
struct rInfoCommands {
  TNotifyEvent fire_event;
  TNotifyEvent set_alarm;
  TNotifyEvent show_event_dialog;
  TNotifyEvent stop_alarm;
  TNotifyEvent stop_sound;
};

std::string info_now_text(TDateTime now);
std::string info_alarm_text(const rTime& alarm, const std::string& text);
// The date lines of a countdown text: day, month name and year, then the time
// and the weekday of that date.
std::string info_date_lines(const rDate& date, int32_t year, const rTime& time);

// Fills cleared lists with the balloon's styles and rows for the facts.
void build_info_popup(const rInfoFacts& facts, const rInfoCommands& commands, cPopupStyles& styles,
                      cPopupEntries& entries);
