// The balloon's styles and rows, and the rows the clock's information gives.
#include "app/com_balloon_entries.h"
#include "core/qsf_base_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "controls/lmx_commons.h"
#include "render/qsf_renderer_gradient.h"
#include "richtext/qsf_complex_text.h"
#include "skins/com_skins_time.h"

namespace {

// Makes the key by which names are compared: trailing blanks go and letters become upper case, so
// "Caption " and "caption" match.
std::string upper_trimmed(const std::string& text) {
  std::string out = str_trim_right(text);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char holding a non-ASCII byte can be.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Pads to at least two characters: 7 gives "07", 12 stays "12", and longer numbers are not cut.
std::string two_digits(int32_t value) {
  std::string out = std::to_string(value);
  return out.size() < 2 ? "0" + out : out;
}

// The time of day as HH:MM, with :SS only when the seconds are not 0.
std::string clock_text(const rTime& time) {
  std::string out = two_digits(time.hour) + ":" + two_digits(time.minute);
  if (time.second != 0) out += ":" + two_digits(time.second);
  return out;
}

constexpr const char* kMonths[12] = {" January ",   " February ", " March ",    " April ",
                                     " May ",       " June ",     " July ",     " August ",
                                     " September ", " October ",  " November ", " December "};
// Indexed by the ISO day number minus 1, so Monday has to come first.
constexpr const char* kWeekdays[7] = {" - Monday ", " - Tuesday ",  " - Wednesday ", " - Thursday ",
                                      " - Friday ", " - Saturday ", " - Sunday "};

// The moment as whole seconds, so that comparisons ignore milliseconds.
int64_t whole_seconds(TDateTime value) {
  const int64_t ms = datetime_to_ms(value);
  // Rounds down on both sides of zero: 1999 ms gives 1 and -1 ms gives -1. Plain division would
  // turn -1 into 0 and merge the seconds before and after zero.
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

// Turns the exception for an impossible date or time into false and then leaves out untouched. The
// year comes as its own argument; the one inside date is ignored.
bool encode(int32_t year, const rDate& date, const rTime& time, TDateTime& out) {
  try {
    out = datetime_encode_date(year, date.month, date.day) +
          datetime_encode_time(time.hour, time.minute, time.second, 0);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// ISO day number, 1 Monday .. 7 Sunday; 0 when the date does not exist.
int32_t iso_weekday(int32_t year, int32_t month, int32_t day) {
  TDateTime value;
  if (!encode(year, rDate{static_cast<uint8_t>(day), static_cast<uint8_t>(month), 0, 0}, rTime{}, value))
    return 0;
  rDate date{};
  rTime time{};
  // The weekday comes from encoding the date and decoding it again. Sunday, 1 here, becomes 7, and
  // Monday, 2 here, becomes 1.
  datetime_decode(value, date, time);
  // The decoder counts 1 Sunday .. 7 Saturday.
  return date.weekday == 1 ? 7 : date.weekday - 1;
}

// Packs an opaque colour as alpha, red, green, blue from the high byte down: rgb(249, 139, 14) is
// 0xFFF98B0E.
constexpr uint32_t rgb(uint8_t r, uint8_t g, uint8_t b) {
  return 0xFF000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

}  // namespace

// ---------------------------------------------------------------------------
// Styles

rPopupStyle::rPopupStyle(const rPopupStyle& other)
    : Name(other.Name),
      NormalTop(other.NormalTop),
      NormalBottom(other.NormalBottom),
      HoverTop(other.HoverTop),
      HoverBottom(other.HoverBottom),
      PressedTop(other.PressedTop),
      PressedBottom(other.PressedBottom),
      TextColor(other.TextColor),
      Gloss(other.Gloss) {}

rPopupStyle::~rPopupStyle() = default;

// State 0 is normal, 1 hover, 2 pressed; anything higher counts as pressed. A null result means
// one flat colour, to be taken from solid, which is set in either case. The returned gradient
// stays owned by the style.
cGradient* rPopupStyle::Fill(uint8_t state, uint32_t& solid) {
  const uint32_t tops[3] = {NormalTop, HoverTop, PressedTop};
  const uint32_t bottoms[3] = {NormalBottom, HoverBottom, PressedBottom};
  state = std::min<uint8_t>(state, 2);
  solid = tops[state];
  if (tops[state] == bottoms[state]) return nullptr;
  // Each gradient is made on first use and kept, so changing a colour after that does not reach
  // it. The copy constructor leaves the gradients out, and a copied style builds its own.
  if (Gradients[state] == nullptr) {
    auto gradient = std::make_unique<cGradientLinearY>();
    gradient->AddStopARGB(0, tops[state]);
    gradient->AddStopARGB(1, bottoms[state]);
    Gradients[state] = std::move(gradient);
  }
  return Gradients[state].get();
}

cPopupStyles::cPopupStyles()
    : cObjectArray(5, 1),
      Lock(std::make_unique<TMutexLock>()),
      PopupCanvas(std::make_unique<cCustomDraw>(0)) {}

cPopupStyles::~cPopupStyles() {
  // Runs while Lock and PopupCanvas still exist, since members are destroyed only after the
  // destructor's body.
  Clear();
}

rPopupStyle* cPopupStyles::AddStyle(const std::string& name, uint32_t normal_top, uint32_t normal_bottom,
                                    uint32_t text, bool gloss) {
  // The hover and pressed colours stay 0, so for those states Fill returns no gradient and a solid
  // colour of 0.
  return AddGradientStyle(name, normal_top, normal_bottom, 0, 0, 0, 0, text, gloss);
}

// Does not check whether the name is already taken. FindStyle returns the first match, so a second
// style of the same name would never be found by it.
rPopupStyle* cPopupStyles::AddGradientStyle(const std::string& name, uint32_t normal_top,
                                            uint32_t normal_bottom, uint32_t hover_top, uint32_t hover_bottom,
                                            uint32_t pressed_top, uint32_t pressed_bottom, uint32_t text,
                                            bool gloss) {
  rPopupStyle style;
  style.Name = name;
  style.NormalTop = normal_top;
  style.NormalBottom = normal_bottom;
  style.HoverTop = hover_top;
  style.HoverBottom = hover_bottom;
  style.PressedTop = pressed_top;
  style.PressedBottom = pressed_bottom;
  style.TextColor = text;
  style.Gloss = gloss;
  return AppendObject(std::move(style));
}

rPopupStyle* cPopupStyles::FindStyle(const std::string& name) const {
  const std::string wanted = upper_trimmed(name);
  // The list counts from 1 to Count() inclusive, here and in the row loops below.
  for (uint32_t i = 1; i <= Count(); ++i) {
    rPopupStyle* style = Style(i);
    if (upper_trimmed(style->Name) == wanted) return style;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Rows

rPopupEntry::rPopupEntry(const rPopupEntry& other)
    : Text(other.Text),
      StyleName(other.StyleName),
      Language(other.Language),
      Country(other.Country),
      Extra(other.Extra),
      OnClick(other.OnClick),
      Closes(other.Closes),
      Alignment(other.Alignment),
      MarginTop(other.MarginTop),
      MarginLeft(other.MarginLeft),
      MarginRight(other.MarginRight),
      MarginBottom(other.MarginBottom) {}

rPopupEntry::~rPopupEntry() = default;

rPopupEntry* cPopupEntries::AddEntry(const std::string& style, const std::string& text,
                                     const std::string& language, const std::string& country,
                                     const std::string& extra, uint8_t alignment) {
  rPopupEntry entry;
  entry.StyleName = style;
  entry.Text = text;
  entry.Language = language;
  entry.Country = country;
  entry.Extra = extra;
  entry.Alignment = alignment;
  return AppendObject(std::move(entry));
}

// Adds a plain row, then makes it run a command and close the balloon. The adjustment is added to
// both the top and bottom margin, so -8 takes 16 off the row's height in all.
rPopupEntry* cPopupEntries::AddClickableEntry(const std::string& style, const std::string& text,
                                              TNotifyEvent on_click, const std::string& language,
                                              const std::string& country, const std::string& extra,
                                              uint8_t alignment, double adjustment) {
  rPopupEntry* entry = AddEntry(style, text, language, country, extra, alignment);
  if (entry == nullptr) return nullptr;
  entry->OnClick = std::move(on_click);
  entry->Closes = true;
  entry->MarginTop += adjustment;
  entry->MarginBottom += adjustment;
  return entry;
}

// Null when the list is empty or every row is hidden.
rPopupEntry* cPopupEntries::FirstVisible() const {
  for (uint32_t i = 1; i <= Count(); ++i)
    if (Entry(i)->Visible) return Entry(i);
  return nullptr;
}

uint32_t cPopupEntries::VisibleCount() const {
  uint32_t count = 0;
  for (uint32_t i = 1; i <= Count(); ++i) count += Entry(i)->Visible ? 1 : 0;
  return count;
}

// ---------------------------------------------------------------------------
// The clock's information

std::string info_now_text(TDateTime now) {
  rDate date{};
  rTime time{};
  datetime_decode(now, date, time);
  // The seconds are left out, so the text changes once a minute; cInfoBalloon::FollowState
  // compares rows and would otherwise see a difference every second.
  return two_digits(time.hour) + ":" + two_digits(time.minute) + " ~<b>Now~>";
}

// An alarm at 7:30:00 with the text "Tea" gives "07:30 ~<b>Alarm~>~)Tea"; without a text the part
// from "~)" on is missing.
std::string info_alarm_text(const rTime& alarm, const std::string& text) {
  std::string out = clock_text(alarm) + " ~<b>Alarm~>";
  if (!text.empty()) out += "~)" + text;
  return out;
}

// For 4 July 2025 at 18:00 the result is "4 July 2025~)18:00 - Friday ". The year is passed apart
// from the date and overrides the one in it.
std::string info_date_lines(const rDate& date, int32_t year, const rTime& time) {
  std::string out = std::to_string(date.day);
  // The range test keeps the index inside the table; a month outside 1 to 12 leaves a single blank
  // between day and year.
  out += date.month >= 1 && date.month <= 12 ? kMonths[date.month - 1] : " ";
  out += std::to_string(year) + "~)" + clock_text(time);
  const int32_t weekday = iso_weekday(year, date.month, date.day);
  // A date that does not exist has weekday 0 and gets no day name, which also keeps the index from
  // becoming -1.
  if (weekday >= 1) out += kWeekdays[weekday - 1];
  return out;
}

// Appends to both lists without clearing them, so they should come in empty. The order of the
// calls is the order of the rows: what has passed, then "now", then what lies ahead, then the
// buttons and the tip.
void build_info_popup(const rInfoFacts& f, const rInfoCommands& commands, cPopupStyles& styles,
                      cPopupEntries& entries) {
  const uint32_t white = rgb(255, 255, 255), black = rgb(0, 0, 0);
  const uint32_t grey = rgb(197, 197, 197);
  const uint32_t orange_light = rgb(254, 230, 175), orange = rgb(249, 139, 14);
  auto clickable = [&](const char* name, uint32_t top, uint32_t bottom) {
    // The pressed gradient is the hover gradient upside down.
    styles.AddGradientStyle(name, top, bottom, orange_light, orange, orange, orange_light, black, true);
  };
  styles.AddStyle("caption", grey, white, white, false);
  styles.AddStyle("tip", grey, white, black, false);
  clickable("addon", grey, white);
  styles.AddStyle("countdown-past", rgb(221, 222, 233), rgb(158, 156, 183), black, true);
  // Just one of the two "ahead" styles is added. The row further down must pick its name by the
  // same condition; it tests use_cd_event alone, which suffices because has_target already implies
  // cdown_used.
  const bool dynamic = f.cdown_used && f.use_cd_event;
  if (dynamic) {
    clickable("countdown-ahead-dyn", rgb(199, 222, 250), rgb(132, 170, 226));
  } else {
    styles.AddStyle("countdown-ahead", rgb(199, 222, 250), rgb(132, 170, 226), black, true);
  }
  clickable("alarm-past", rgb(126, 142, 145), rgb(190, 199, 201));
  clickable("alarm-ahead", rgb(58, 112, 41), rgb(171, 228, 76));
  styles.AddStyle("now", rgb(238, 189, 34), rgb(248, 226, 53), black, true);

  // Comparing whole seconds makes an event count as reached during its own second: a target of
  // 12:00:00 is no longer ahead at 12:00:00.400.
  const int64_t now = whole_seconds(f.now);
  rDate today{};
  rTime clock{};
  datetime_decode(f.now, today, clock);

  // The countdown against now, keeping the year it reaches.
  std::string countdown;
  bool ahead = false, has_target = false;
  if (f.cdown_used) {
    TDateTime target = 0;
    // The moment the face counts down to and the day's tasks fire at.
    has_target = countdown_moment(f.cdown_date, f.cdown_time, f.cdown_cann, f.now, target);
    if (has_target) {
      rDate reached{};
      rTime unused{};
      // The year shown is that of the computed moment, which need not be the year stored in
      // cdown_date.
      datetime_decode(target, reached, unused);
      ahead = whole_seconds(target) > now;
      countdown = ahead ? "~<b>Countdown~> Ahead" : "Past Event ~<b>Countup~>";
      if (!f.cdown_name.empty()) countdown += "~)" + f.cdown_name;
      countdown += "~)" + info_date_lines(reached, reached.year, f.cdown_time);
    }
  }
  // The skin's own date, when it came back this year and has passed.
  std::string past;
  if (f.cdown_used && f.cdown_cann) {
    TDateTime own = 0;
    // Tests the date in its own stored year, apart from the moment computed above, so this row and
    // a countdown row can both appear. A date that cannot be encoded gives no row.
    if (encode(f.cdown_date.year, f.cdown_date, f.cdown_time, own) && whole_seconds(own) <= now) {
      past = "Past ~<b>Clock Event~>";
      if (!f.cdown_name.empty()) past += "~)" + f.cdown_name;
      past += "~)" + info_date_lines(f.cdown_date, f.cdown_date.year, f.cdown_time);
    }
  }
  const auto seconds_of_day = [](const rTime& t) { return t.hour * 3600 + t.minute * 60 + t.second; };
  // Only times of day are compared, not dates. At 22:00 an alarm set for 07:00 counts as past
  // (25200 against 79200 seconds), and so does one set for the current second.
  const bool alarm_ahead = f.alarm_is && seconds_of_day(f.alarm_tm) > seconds_of_day(clock);

  const char* us = "US";
  const char* en = "en";
  // The product's name heads the balloon; a skin's own name follows it, but
  // a skin named as the product would only say it twice.
  const char* product = "Larkspur Keepsake";
  std::string caption = std::string("~<b>") + product + "~>";
  // The trimmed name serves only for the tests; a name of blanks adds nothing to the caption.
  const std::string name = str_trim(f.clock_name);
  if (!name.empty() && upper_trimmed(name) != upper_trimmed(product)) caption += "~)~<b>" + f.clock_name + "~>";
  entries.AddEntry("caption", caption, us, en, "", 3);
  if (f.cdown_used)
    entries.AddClickableEntry("addon", "Play ~<b>Event~>", commands.fire_event, us, en, "", 3, -8);
  if (!past.empty()) entries.AddEntry("countdown-past", past, us, en, "", 3);
  if (has_target && !ahead) entries.AddEntry("countdown-past", countdown, us, en, "", 3);
  // Used by one of the two alarm rows below at most, since alarm_ahead also requires alarm_is.
  const std::string alarm = info_alarm_text(f.alarm_tm, f.alarm_tx);
  if (f.alarm_is && !alarm_ahead)
    entries.AddClickableEntry("alarm-past", alarm, commands.set_alarm, us, en, "", 3, 0);
  entries.AddEntry("now", info_now_text(f.now), us, en, "", 3);
  if (alarm_ahead) entries.AddClickableEntry("alarm-ahead", alarm, commands.set_alarm, us, en, "", 3, 0);
  if (has_target && ahead) {
    if (f.use_cd_event) {
      entries.AddClickableEntry("countdown-ahead-dyn", countdown, commands.show_event_dialog, us, en, "", 3,
                                0);
    } else {
      entries.AddEntry("countdown-ahead", countdown, us, en, "", 3);
    }
  }
  // With an alarm set, its own row already runs set_alarm, so this button appears only without
  // one.
  if (!f.alarm_is)
    entries.AddClickableEntry("addon", "Set ~<b>Alarm~>", commands.set_alarm, us, en, "", 3, -8);
  // Independent of the next test, so both stop buttons can show together.
  if (f.ringing)
    entries.AddClickableEntry("addon", "~<b>Stop Alarm~>", commands.stop_alarm, us, en, "", 3, -8);
  if (f.sound_playing)
    entries.AddClickableEntry("addon", "~<b>Stop Sound~>", commands.stop_sound, us, en, "", 3, -8);
  if (rPopupEntry* tip =
          entries.AddEntry("tip", "~<fs:pt=\"-1.8\">Right Click on Clock for Menu~>", us, en, "", 3)) {
    // These margins replace the row's defaults, whereas the adjustment of clickable rows is added
    // to them.
    tip->MarginTop = 10;
    tip->MarginLeft = 15;
    tip->MarginRight = 15;
    tip->MarginBottom = 14;
  }
}
