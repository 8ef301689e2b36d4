// The syntax of single SVG values: numbers, percentages, colours, gradient
// references, transform lists, path data and point lists. Each reader is a
// small character scanner with its own accepted syntax, narrower than SVG's
// grammar in several places on purpose: the skins' drawings depend on it.
#include <cmath>
#include <string>
#include <vector>

#include "core/qsf_base_strings.h"
#include "core/qsf_base_text.h"
#include "core/qsf_colors.h"
#include "images/qsf_svg.h"

namespace {

// Turns the text of one SVG attribute value at a time into doubles, AGG colours, matrices and path
// vertices. The cSVGParser readers at the end are the entry points and lean on the helpers above
// them. A transform goes through scan_transform to transform_of. Path data goes character by
// character through cNumberScanner, and run_command spends the collected numbers when the next
// command letter or the end of the text arrives; ParsePoints uses the same scanner without
// commands. Scanning state lives in locals, so nothing carries over between calls. Colours,
// transforms and path commands that do not fit raise an SVG error, while ParseReference answers
// false.
const double kDegreesToRadians = agg::pi / 180.0;

// These are the letters group_size and add_group understand, so a new command has to be added in
// all three. "e" is not among them, which keeps an exponent mark from being taken for a command.
bool is_path_command(char c) {
  switch (c) {
    case 'A':
    case 'a':
    case 'C':
    case 'c':
    case 'H':
    case 'h':
    case 'L':
    case 'l':
    case 'M':
    case 'm':
    case 'Q':
    case 'q':
    case 'S':
    case 's':
    case 'T':
    case 't':
    case 'V':
    case 'v':
    case 'Z':
    case 'z':
      return true;
    default:
      return false;
  }
}

// The caller must pass a hex digit, as nothing is checked here. Setting bit 0x20 folds upper case
// to lower: "B" is 0x42, becomes 0x62, and 0x62 - 0x61 + 10 gives 11.
uint8_t hex_value(char c) {
  if (is_digit(c)) return static_cast<uint8_t>(c - '0');
  return static_cast<uint8_t>((c | 0x20) - 'a' + 10);
}

// Exactly six digits are accepted, so the three-digit short form raises. "ff8000" gives 255, 128,
// 0, with full opacity.
agg::rgba8 hex_color(std::string_view digits) {
  if (digits.size() != 6) raise_svg_error(errSVGColor, "{Length(cv)<>6}");
  auto byte = [&](size_t i) {
    return static_cast<uint8_t>(hex_value(digits[i]) << 4 | hex_value(digits[i + 1]));
  };
  return agg::rgba8(byte(0), byte(2), byte(4), 255);
}

agg::rgba8 named_color(std::string_view name) {
  // This name, in upper or lower case, is answered before the table lookup and is the one way to
  // get a colour with alpha 0; the other results are opaque.
  if (str_upper(name) == "ZZZZZZZZZZZ") return agg::rgba8(0, 0, 0, 0);
  uint32_t color = 0;
  if (!color_find_by_name(color, name, "svg"))
    raise_svg_error(errSVGColor, "{not color_find_by_name(", svg_quoted(name), ")}");
  // The table packs a colour as 0xRRGGBB: 0xFF8000 splits into 255, 128 and 0.
  return agg::rgba8((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF, 255);
}

// ---------------------------------------------------------------------------
// Transform lists
// ---------------------------------------------------------------------------

struct rTransformCall {
  std::string name;
  // Six is the most a transform takes (matrix). The zeros matter: transform_of reads numbers that
  // were not given, so they must have a defined value.
  double numbers[6] = {};
  int count = 0;
};

// Numbers of a transform are separated by commas only: a number's text ends
// at any character that cannot extend it, but it is stored at the next "," or
// ")", and everything up to that one is skipped.
void scan_transform_numbers(std::string_view text, size_t i, rTransformCall& call) {
  // kSeek looks for the start of a number, kNumber collects it, and kWait holds a finished one
  // until its separator. In "10 20,5)" the space ends 10, "20" is skipped while waiting, the comma
  // stores 10 and the bracket stores 5.
  enum { kSeek, kNumber, kWait } state = kSeek;
  std::string number;
  auto store = [&] {
    // Checked before the write, since a seventh number would land outside the array.
    if (call.count == 6) raise_svg_error(errSVG, "{cSVGParser.ParseTransform,count>6}");
    call.numbers[call.count++] = cSVGParser::ParseNumber(number);
    number.clear();
  };
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (state == kSeek) {
      if (c == '+' || c == '-' || is_digit(c)) {
        number.push_back(c);
        state = kNumber;
      }
      continue;
    }
    if (state == kNumber && (is_digit(c) || c == '.' || c == 'E' || c == 'e')) {
      number.push_back(c);
      continue;
    }
    if (c == ',') {
      store();
      state = kSeek;
    } else if (c == ')') {
      store();
      return;
    } else {
      state = kWait;
    }
  }
  // The text ended before ")": the number in progress is dropped.
}

// Reads the first call of the text only; what follows its closing bracket is not looked at. The
// name ends at a space or "(", so "rotate (45)" works too. Without a "(" the count stays 0, and
// transform_of decides whether that is acceptable.
rTransformCall scan_transform(std::string_view text) {
  rTransformCall call;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  while (i < text.size() && text[i] != '(' && text[i] != ' ') call.name.push_back(text[i++]);
  while (i < text.size() && text[i] != '(') ++i;
  if (i < text.size()) scan_transform_numbers(text, i + 1, call);
  return call;
}

agg::trans_affine transform_of(const rTransformCall& call) {
  const std::string key = str_trim_upper(call.name);
  const double* n = call.numbers;
  if (key == "MATRIX") {
    if (call.count != 6) raise_svg_error(errSVG, "{cSVGParser.ParseTransform,count<>6}");
    return agg::trans_affine(n[0], n[1], n[2], n[3], n[4], n[5]);
  }
  // Any count is accepted here because missing numbers are zero: "translate(5)" moves by (5, 0).
  if (key == "TRANSLATE") return agg::trans_affine_translation(n[0], n[1]);
  if (key == "ROTATE") {
    if (call.count != 1 && call.count != 3)
      raise_svg_error(errSVG, "{cSVGParser.ParseTransform,count<>1 or 3}");
    agg::trans_affine m;
    // With a centre given, three steps are multiplied in the order they apply to a point: centre
    // to the origin, turn, and back. For "rotate(90,10,0)" the point (10, 0) goes to (0, 0), stays
    // there, and returns to (10, 0), so the centre is fixed. Another order would move it.
    if (call.count == 3) m *= agg::trans_affine_translation(-n[1], -n[2]);
    m *= agg::trans_affine_rotation(n[0] * kDegreesToRadians);
    if (call.count == 3) m *= agg::trans_affine_translation(n[1], n[2]);
    return m;
  }
  const bool scale = key == "SCALE";
  const bool skew_x = key == "SKEWX";
  const bool skew_y = key == "SKEWY";
  // The name is tested before the count, so an unknown transform is reported by its name even when
  // it has no numbers.
  if (!scale && !skew_x && !skew_y)
    raise_svg_error(errSVG, "{cSVGParser.ParseTransform,trid=", svg_quoted(key), "}");
  if (call.count == 0) raise_svg_error(errSVG, "{cSVGParser.ParseTransform,count=0}");
  // A single factor scales both axes: "scale(2)" acts as (2, 2). Using n[1] there would flatten
  // the drawing to height 0.
  if (scale) return agg::trans_affine_scaling(n[0], call.count == 1 ? n[0] : n[1]);
  if (skew_x) return agg::trans_affine_skewing(n[0] * kDegreesToRadians, 0.0);
  return agg::trans_affine_skewing(0.0, n[0] * kDegreesToRadians);
}

// ---------------------------------------------------------------------------
// Numbers of path data and point lists
// ---------------------------------------------------------------------------

// The number states shared by path data and point lists. An exponent is only
// recognised after a decimal point, and a sign always starts a new number.
class cNumberScanner {
 public:
  // Keeps a reference, so the vector must outlive the scanner. The caller may empty it between
  // numbers, as run_command does after each command.
  explicit cNumberScanner(std::vector<double>& args) : mArgs(args) {}

  // Feeds one character; false when it does not belong to a number (the
  // number in progress, if any, is then stored).
  bool Feed(char c) {
    switch (mState) {
      case kBetween:
        if (c == '-' || is_digit(c)) {
          Start(c == '-' ? "-" : "", kInteger);
          if (is_digit(c)) mNumber.push_back(c);
          return true;
        }
        return false;
      case kInteger:
        // "1.0e5" is one number, but "1e5" yields 1 and 5, because the "e" ends an integer and the
        // digit after it starts afresh.
        if (is_digit(c)) return Extend(c, kInteger);
        if (c == '.') return Extend(c, kFraction);
        // A sign acts as a separator as well: "10-5" stores 10 and begins -5.
        if (c == '+' || c == '-') return Restart(c);
        break;
      case kFraction:
        if (is_digit(c)) return Extend(c, kFraction);
        // A second point starts a new number whose leading zero was left out, so "1.5.5" gives 1.5
        // and 0.5. The "0." supplies the digit the text lacks.
        if (c == '.') {
          Store();
          Start("0.", kFraction);
          return true;
        }
        if (c == 'E' || c == 'e') return Extend(c, kExponentMark);
        if (c == '+' || c == '-') return Restart(c);
        break;
      case kExponentMark:
        // Only directly after the mark does a sign belong to the number. In "1.5e-3-2" the first
        // minus extends the exponent and the second starts -2.
        if (c == '+' || c == '-' || is_digit(c)) return Extend(c, kExponent);
        break;
      case kExponent:
        if (is_digit(c)) return Extend(c, kExponent);
        if (c == '+' || c == '-') return Restart(c);
        break;
    }
    // The character that ended the number is refused, not swallowed, so the caller can still
    // recognise it as a command letter.
    Store();
    return false;
  }
  // Stores the number in progress, if any.
  void Finish() {
    // A number is stored only when a later character ends it, so the last one in the text would be
    // lost without this call.
    if (mState != kBetween) Store();
  }

 private:
  enum eState { kBetween, kInteger, kFraction, kExponentMark, kExponent };

  void Start(std::string_view text, eState state) {
    mNumber.assign(text);
    mState = state;
  }
  bool Extend(char c, eState state) {
    mNumber.push_back(c);
    mState = state;
    return true;
  }
  bool Restart(char sign) {
    Store();
    // A plus is dropped and a minus kept as the first character of the new text.
    Start(sign == '-' ? "-" : "", kInteger);
    return true;
  }
  void Store() {
    mArgs.push_back(cSVGParser::ParseNumber(mNumber));
    mNumber.clear();
    mState = kBetween;
  }

  std::vector<double>& mArgs;
  std::string mNumber;
  eState mState = kBetween;
};

// ---------------------------------------------------------------------------
// Path commands
// ---------------------------------------------------------------------------

uint32_t group_size(char command) {
  // Folding the case gives relative and absolute forms the same size. The 0 is left for "z", which
  // run_command handles before it divides by this value.
  switch (command | 0x20) {
    case 'm':
    case 'l':
    case 't':
      return 2;
    case 'h':
    case 'v':
      return 1;
    case 'c':
      return 6;
    case 's':
    case 'q':
      return 4;
    case 'a':
      return 7;
    default:
      return 0;
  }
}

// Arc flags arrive as ordinary doubles; a value that counts as equal to zero is off and any other
// is on.
bool arc_flag(double value) {
  return !float_equal(value, 0.0);
}

// Expects n to hold a complete group for the command. Lower-case letters sort after upper-case
// ones in ASCII, which is how relative commands are told apart.
void add_group(agg::path_storage& path, char command, const double* n, bool first) {
  const bool rel = command >= 'a';
  switch (command | 0x20) {
    case 'm':
      // Further pairs after a move are lines: "M0,0 10,0 10,10" makes one move and two lines.
      if (first) {
        rel ? path.move_rel(n[0], n[1]) : path.move_to(n[0], n[1]);
      } else {
        rel ? path.line_rel(n[0], n[1]) : path.line_to(n[0], n[1]);
      }
      break;
    case 'l':
      rel ? path.line_rel(n[0], n[1]) : path.line_to(n[0], n[1]);
      break;
    case 'h':
      rel ? path.hline_rel(n[0]) : path.hline_to(n[0]);
      break;
    case 'v':
      rel ? path.vline_rel(n[0]) : path.vline_to(n[0]);
      break;
    case 'c':
      rel ? path.curve4_rel(n[0], n[1], n[2], n[3], n[4], n[5])
          : path.curve4(n[0], n[1], n[2], n[3], n[4], n[5]);
      break;
    case 's':
      // The overload without a first control point lets AGG derive it by mirroring that of the
      // preceding curve; "t" does the same for quadratic curves.
      rel ? path.curve4_rel(n[0], n[1], n[2], n[3]) : path.curve4(n[0], n[1], n[2], n[3]);
      break;
    case 'q':
      rel ? path.curve3_rel(n[0], n[1], n[2], n[3]) : path.curve3(n[0], n[1], n[2], n[3]);
      break;
    case 't':
      rel ? path.curve3_rel(n[0], n[1]) : path.curve3(n[0], n[1]);
      break;
    case 'a': {
      const double angle = n[2] * kDegreesToRadians;
      if (rel) {
        path.arc_rel(n[0], n[1], angle, arc_flag(n[3]), arc_flag(n[4]), n[5], n[6]);
      } else {
        path.arc_to(n[0], n[1], angle, arc_flag(n[3]), arc_flag(n[4]), n[5], n[6]);
      }
      break;
    }
  }
}

std::string command_text(std::string_view head, char command) {
  std::string text(head);
  text.push_back(command);
  text.push_back('}');
  return text;
}

// Runs one command with the numbers collected for it, then empties the list
// (keeping its storage: path data can hold millions of commands).
void run_command(agg::path_storage& path, char command, std::vector<double>& args) {
  if ((command | 0x20) == 'z') {
    // Numbers given with a close are ignored.
    path.close_polygon();
    args.clear();
    return;
  }
  const auto count = static_cast<uint32_t>(args.size());
  if (count == 0) raise_svg_error(errSVGPath, command_text("{mArgs.Count=0,cmd=", command));
  const uint32_t size = group_size(command);
  // Tested before anything is added, so a faulty command contributes no vertices: "L10,20,30" has
  // 3 numbers, and 3 mod 2 is 1. Vertices from earlier commands stay in the path.
  if (count % size != 0)
    raise_svg_error(errSVGPath,
                    command_text("{mArgs.Count mod " + std::to_string(size) + " <> 0,cmd=", command));
  // Seven is the largest group, that of an arc.
  double n[7];
  for (uint32_t start = 0; start < count; start += size) {
    for (uint32_t k = 0; k < size; ++k) n[k] = args[start + k];
    add_group(path, command, n, start == 0);
  }
  args.clear();
}

}  // namespace

// ---------------------------------------------------------------------------
// The readers
// ---------------------------------------------------------------------------

double cSVGParser::ParseNumber(std::string_view text) {
  return str_to_float(text, 12, 0);
}

// Strips the sign but does not divide: "50%" gives 50 with percent set, and scaling is left to the
// caller.
double cSVGParser::ParsePercent(std::string_view text, bool& percent) {
  percent = !text.empty() && text.back() == '%';
  return ParseNumber(percent ? text.substr(0, text.size() - 1) : text);
}

double cSVGParser::ParseOffset(std::string_view text) {
  bool percent = false;
  double value = ParsePercent(text, percent);
  if (value < 0) value = 0;
  // The result lies between 0 and 1: "25%" gives 0.25, "150%" gives 1, and "-3" was already raised
  // to 0.
  return percent ? std::min(value, 100.0) / 100.0 : std::min(value, 1.0);
}

agg::rgba8 cSVGParser::ParseColor(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] != '#' && !is_letter(text[i])) ++i;
  if (i == text.size()) raise_svg_error(errSVGColor, "{case ph of else}");
  size_t end = i + 1;
  if (text[i] == '#') {
    while (end < text.size() && is_hex_digit(text[end])) ++end;
    return hex_color(text.substr(i + 1, end - i - 1));
  }
  while (end < text.size() && is_letter(text[end])) ++end;
  return named_color(text.substr(i, end - i));
}

// Answers false for text of another form and leaves id untouched, so a caller can go on to try it
// as a colour. Spaces are allowed inside the brackets: "url( #a )" gives "a". Text after the
// closing bracket is ignored.
bool cSVGParser::ParseReference(std::string_view text, std::string& id) {
  if (text.size() < 4 || str_upper(text.substr(0, 3)) != "URL" || text[3] != '(') return false;
  size_t i = 4;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size() || text[i] != '#') return false;
  const size_t start = ++i;
  while (i < text.size() && text[i] != ' ' && text[i] != ')') ++i;
  const size_t end = i;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size() || text[i] != ')') return false;
  id.assign(text.substr(start, end - start));
  return true;
}

void cSVGParser::ParseTransform(std::string_view text, agg::trans_affine& target) {
  // Premultiplying makes the new transform act on a point first and the one already in target
  // after it, as nested elements need.
  target.premultiply(transform_of(scan_transform(text)));
}

void cSVGParser::ParsePathData(std::string_view text, agg::path_storage& storage, cDouble& args) {
  args.Clear();
  std::vector<double> values;
  cNumberScanner numbers(values);
  char command = 0;
  for (char c : text) {
    if (command == 0) {
      // Everything before the first command letter is skipped.
      if (is_path_command(c)) command = c;
      continue;
    }
    // The scanner must come first: it consumes an exponent's "e", and on a command letter it
    // stores the pending number before run_command counts. In "M0,0L5,5" the "L" completes the
    // second 0, and only then does the move run.
    if (numbers.Feed(c)) continue;
    if (is_path_command(c)) {
      run_command(storage, command, values);
      command = c;
    }
  }
  // Text without a command is an empty path, not an error; going on would raise for having no
  // numbers.
  if (command == 0) return;
  numbers.Finish();
  // The last command has no following letter to trigger it, so it runs here.
  run_command(storage, command, values);
}

void cSVGParser::ParsePoints(std::string_view text, cDouble& args) {
  std::vector<double> values;
  cNumberScanner numbers(values);
  // The result of Feed is ignored because anything outside a number merely separates: "0,0 10,5"
  // adds 0, 0, 10 and 5. Values are appended to args, and an odd count is not rejected.
  for (char c : text) numbers.Feed(c);
  numbers.Finish();
  for (double value : values) args.Add(value);
}
