// The skin document: every "PE" check refuses the skin with its code, a
// document with every entry kind reads, and what is written reads back as
// the same skin.
#include <gtest/gtest.h>

#include "core/qsf_base_exception_log.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_objects.h"
#include "test_skin_document_support.h"

namespace {

// One row of the refusal table: a body and the code it must produce. A code may stand in several
// rows when different bodies lead to it: PE113 is expected both when drop and zoom are given
// together and when blur is left out.
struct rRefusal {
  // Compared as a whole string with the reported error, so suffixes count: PE2 and PE2c are
  // different results, and so are PE85s1 to PE85s4.
  const char* code;
  // Elements that end up in the back branch. A body may hold one fault only, because the test
  // accepts exactly one error. Order inside it can be the fault itself: "~<#b=#a>~<#a=1>" gives
  // PE161 because #a is defined after its use, and a second PE161 row has a line named "a" where a
  // named value is needed.
  const char* body;
};

// One small branch per check. Numbers near the largest double overflow once
// scaled by blen: that is how a refused number shows.
const rRefusal kRefusals[] = {
    {"PE2",
     "~{draw_line "
     "<x1="
     "1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     ".5;y1=\"0\";x2=\"1\";y2=\"1\">}"},
    {"PE9", "~{draw_line <x1=\"0\";y1=\"0\";x2=\"1\">}"},
    {"PE10", "~{draw_circle <ellipse;r=\"10\">}"},
    {"PE16",
     "~{draw_circle "
     "<r="
     "1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     ".5>}"},
    {"PE23", "~{draw_circle <ellipse=yes;r=\"10\">}"},
    {"PE24", "~{draw_circle <r=\"10\";rh=\"5\">}"},
    {"PE59", "~{draw_rectangle <x=\"0\";y=\"0\";dx=\"1\";dy=\"1\";x2=\"3\">}"},
    {"PE59", "~{draw_rectangle <x1=\"0\";y1=\"0\";x2=\"1\";dy=\"1\">}"},
    {"PE60", "~{draw_polygon <closed;points=[1,2]>}"},
    {"PE61", "~{draw_polygon <closed=yes;points=[1]>}"},
    {"PE62",
     "~{draw_polygon "
     "<closed=yes;points=["
     "1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     ".5,1]>}"},
    {"PE63", "~{draw_polygon <closed=yes;points=5>}"},
    {"PE63", "~{draw_polygon <closed=yes>}"},
    {"PE64", "~[draw_path <transform=\"later\">]~{moveto <x=\"0\";y=\"0\">}~]~[matrix <name=\"later\">]~]"},
    {"PE64", "~[draw_path <entry>]~{arcto <rx=\"1\";ry=\"1\";large;x=\"0\";y=\"0\">}~]"},
    {"PE69", "~{draw_line <name=\"p\";x1=\"0\";y1=\"0\";x2=\"1\";y2=\"1\">}~{draw_string <path1=\"p\">}"},
    {"PE70", "~{draw_string <path1=[1]>}"},
    {"PE71", "~{draw_string <fixed>}"},
    {"PE72", "~{draw_string <lcut>}"},
    {"PE73", "~{draw_string <xscale>}"},
    {"PE86", "~{draw_image <x=\"0\";y=\"0\";width=\"1\">}"},
    {"PE85s1", "~{draw_svg <transform=\"none1\">}"},
    {"PE85s2", "~{draw_svg <transform=[1]>}"},
    {"PE85s3", "~{draw_svg <usetransf>}"},
    {"PE85s4", "~{draw_svg <link>}"},
    {"PE87", "~<pencolor=[1]>"},
    {"PE88", "~<shadowcolor=[1]>"},
    {"PE89", "~<penwidth=\"2.5\">"},
    {"PE89b", "~<textspacing=\"1\">"},
    {"PE90", "~<fillcolor=[1]>"},
    {"PE91", "~{draw_circle <name=\"c\";r=\"1\">}~<fillgradient=\"c\">"},
    {"PE92", "~<fillgradient=\"back1\">"},
    {"PE93", "~<fillgradient=[1]>"},
    {"PE94", "~{draw_circle <name=\"c\";r=\"1\">}~<pengradient=\"c\">"},
    {"PE95", "~<pengradient=\"back1\">"},
    {"PE96", "~<pengradient=[1]>"},
    {"PE97", "~<textcolor=[1]>"},
    {"PE98", "~<textalign=[CENTER]>"},
    {"PE99", "~<textalign=CENTER>"},
    {"PE98b", "~<textmode=[FLAT]>"},
    {"PE99b", "~<textmode=FLAT>"},
    {"PE100", "~<svgcolor=[1]>"},
    {"PE101", "~<mastercomposition=[1]>"},
    {"PE102", "~<masteralpha=\"x\">"},
    {"PE103", "~{font <face=[1];size=12>}"},
    {"PE104", "~{font <face=\"Arial\";size=\"x\">}"},
    {"PE105", "~{font <face=\"Arial\";size=12;attr=BOLD>}"},
    {"PE106", "~{font <face=\"Arial\">}"},
    {"PE107", "~{shadow <drop=\"x\";effect=BLUR;blur=4>}"},
    {"PE108", "~{shadow <zoom=\"x\";effect=BLUR;blur=4>}"},
    {"PE109", "~{shadow <drop=3;effect=[1];blur=4>}"},
    {"PE110", "~{shadow <drop=3;effect=BLUR;blur=\"x\">}"},
    {"PE111", "~{shadow <drop=3;effect=BLUR;blur=4;track=[1]>}"},
    {"PE112", "~{shadow <drop=3;effect=BLUR;blur=4;fromfill>}"},
    {"PE113", "~{shadow <drop=3;zoom=2;effect=BLUR;blur=4>}"},
    {"PE113", "~{shadow <drop=3;effect=BLUR>}"},
    {"PE115", "~[matrix <entry>]~{rotate <x=\"1\">}~]"},
    {"PE115",
     "~[matrix <entry>]~{scale "
     "<x="
     "1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     ".5;y=1>}~]"},
    {"PE120", "~{object <transform=\"m\">}"},
    {"PE121", "~{object <transform=[1]>}"},
    {"PE122", "~{object <path=\"p\">}"},
    {"PE123", "~{object <path=[1]>}"},
    {"PE126", "~{object <mask=[1]>}"},
    {"PE127", "~{object <style=[1]>}"},
    {"PE128", "~{object <fixed>}"},
    {"PE129", "~{object <lcut>}"},
    {"PE130", "~{object <xscale>}"},
    {"PE137",
     "~[foreach "
     "<group;type=N360;radius="
     "1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     ".5>]~]"},
    {"PE139", "~{origin <kind=[1]>}"},
    {"PE141",
     "~{origin "
     "<kind=CUSTOM;sx="
     "1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     ".5>}"},
    {"PE144", "~{origin <sx=1>}"},
    {"PE2c",
     "~{pendash <dash=\"1 "
     "2\";start="
     "1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     ".5>}"},
    {"PE153", "~<#len:text=\"2\">~{endpoint <x=0;y=0;angle=\"90\";dist=\"10\";ex=#len>}"},
    {"PE154", "~{endpoint <x=0;y=0;angle=\"90\";dist=\"10\";ex=\"len\">}"},
    {"PE155", "~{endpoint <x=0;y=0;angle=\"90\";dist=\"10\";ey=#len>}"},
    {"PE156", "~{endpoint <x=0;y=0;angle=\"90\";dist=\"10\";ey=1>}"},
    {"PE157", "~{endpoint <x=0;y=0;angle=\"90\">}"},
    {"PE158",
     "~<#a="
     "1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     ".5>"},
    {"PE161", "~<#b=#a>~<#a=1>"},
    {"PE161", "~{draw_line <name=\"a\";x1=\"0\";y1=\"0\";x2=\"1\";y2=\"1\">}~<#b=#a>"},
    {"PE162", "~<r1=\"19\">"},
};

// Runs the whole table through the reader. Reading must return false and must also leave the code
// behind, so a skin refused without a reason fails here as well.
TEST(SkinDocument, EveryCheckRefusesTheSkinWithItsCode) {
  cFixedSkinTime fixed;
  for (const rRefusal& c : kRefusals) {
    // A new skin for each row, since the errors are collected from the skin and those of one row
    // must not be counted in the next.
    rSkinClock skin;
    EXPECT_FALSE(read_skin(skin, skin_with_back(c.body))) << c.body;
    const std::vector<std::string> errors = skin_errors(skin);
    // Guards the errors[0] below. As a fatal assertion it also ends the whole test, so the rows
    // after a wrong count are not tried until that row is mended; a wrong code alone lets the loop
    // go on.
    ASSERT_EQ(errors.size(), 1u) << c.body;
    EXPECT_EQ(errors[0], c.code) << c.body;
  }
}

// The line lacks y2, which gives PE9, and the foreach around it then adds PE138 with its own type
// as a suffix. The inner error comes first. The matrix and draw_path rows in the table differ: a
// bad element inside those yields a single code.
TEST(SkinDocument, AGroupReportsItsEntryAndThenItself) {
  cFixedSkinTime fixed;
  rSkinClock skin;
  EXPECT_FALSE(read_skin(
      skin, skin_with_back("~[foreach <group;type=H360>]~{draw_line <x1=\"0\";y1=\"0\";x2=\"1\">}~]")));
  EXPECT_EQ(skin_errors(skin), (std::vector<std::string>{"PE9", "PE138-H360"}));
}

TEST(SkinDocument, TheHeaderIsWholeAndInOrder) {
  cFixedSkinTime fixed;
  const std::string header = kSkinHeader;
  // Returns a copy of the header with one exact piece cut out. The piece must match the header
  // text to the last space: if find misses, it returns npos and erase throws std::out_of_range, so
  // a change to the header's spacing or remarks has to be made here too.
  const auto without = [&](std::string_view line) {
    std::string text = header;
    text.erase(text.find(line), line.size());
    return text;
  };
  const std::string tail = "~\\\\\n";
  // Headers that must be refused, in this order: no initialize, no zlen, initialize placed before
  // the spot, initialize given twice, scdx moved behind initialize, and a header with its steps in
  // place but a negative scdx and zeros for the other sizes.
  const std::string cases[] = {
      without("~{initialize}\n") + tail,
      without("~<zlen = 0.24 >   Controls HitZone Width\n") + tail,
      // initialize before the spot: the layout would multiply a spot of 0
      without("~{spot <x=0.5;y=0.5>} Hands Rotation Center\n~{initialize}\n") +
          "~{initialize}\n~{spot <x=0.5;y=0.5>}\n" + tail,
      header + "~{initialize}\n" + tail,
      without("~<scdx = 380 >    Base Scene Width\n").replace(0, 0, "") + "~<scdx = 380>\n" + tail,
      std::string("~\\quill@clock\\~<minver=1>~<scdx=-5>~<cofs=0>~<crad=0>~<zlen=0>~{spot "
                  "<x=0;y=0>}~{initialize}~\\\\"),
  };
  // The exact code is left open here; what counts is that reading fails and that at least one
  // error says so.
  for (const std::string& document : cases) {
    rSkinClock skin;
    EXPECT_FALSE(read_skin(skin, document)) << document;
    EXPECT_FALSE(skin_errors(skin).empty()) << document;
  }
  // The counterpart to the cases above: the same header, uncut, with nothing but the closing mark
  // after it must read. Without this a header broken for some other reason would make all the
  // refusals pass.
  rSkinClock skin;
  ASSERT_TRUE(read_skin(skin, header + tail));
  // The value agrees with 380 / sqrt(2) = 268.7006, where 380 is the scdx in the header. Unquoted
  // fractions elsewhere in a document are multiplied by this length, so a change here shifts them
  // too.
  EXPECT_NEAR(skin.blen, 268.7006, 1e-4);
  // All five branches exist even when the document names none of them, and they are empty. Other
  // tests rely on this when they reach into branches without a check.
  for (int b = 0; b < 5; ++b) {
    ASSERT_NE(skin.branches[b], nullptr);
    EXPECT_EQ(skin.branches[b]->Count(), 0u);
  }
}

// Values of the wrong form do not refuse the skin, they just fail to arrive: "maybe" leaves
// UseDate at 0, 3.5 leaves CDownHoursBf at 1 and the unquoted 5 leaves CDownName empty. Keys match
// in any case, and a doubled quote inside a text stands for one quote.
TEST(SkinDocument, SettingsReadInAnyCaseAndByTheirForms) {
  cFixedSkinTime fixed;
  rSkinClock skin;
  ASSERT_TRUE(read_skin(skin, std::string(kSkinHeader) +
                                  "~<usedate=maybe;CDownHoursBf=3.5;CDownName=5;ClockName=\"a \"\"b\"\"\">"
                                  "~<USESECOND=NO>~<CDownHoursAf=7>~<AlarmTime=\"7:5:9\">"
                                  "~[ClockState]~<arr3d=[1,x,2]>~]~\\\\"));
  EXPECT_EQ(skin.UseDate, 0);
  EXPECT_EQ(skin.UseSecond, 0);
  EXPECT_EQ(skin.CDownHoursBf, 1);
  EXPECT_EQ(skin.CDownHoursAf, 7);
  EXPECT_EQ(skin.CDownName, "");
  EXPECT_EQ(skin.ClockName, "a \"b\"");
  // The parts of a time need no leading zeros: "7:5:9" gives hour 7 and second 9.
  EXPECT_EQ(skin.AlarmTime.hour, 7);
  EXPECT_EQ(skin.AlarmTime.second, 9);
  ASSERT_NE(skin.GetPlacement(), nullptr);
  // The x in [1,x,2] is dropped and the next number moves up, so the array starts 1, 2 and keeps
  // no gap. The placement's own x was not given and stays at -1.
  EXPECT_EQ(skin.GetPlacement()->arr3d[0], 1);
  EXPECT_EQ(skin.GetPlacement()->arr3d[1], 2);
  EXPECT_EQ(skin.GetPlacement()->x, -1);
  EXPECT_NE(write_skin(skin).find("~<ClockName = \"a \"\"b\"\"\">"), std::string::npos);

  // Nine numbers for an array filled with eight elsewhere: the skin still reads, and the last slot
  // holds 8, the eighth number, not the ninth.
  rSkinClock nine;
  ASSERT_TRUE(read_skin(nine, std::string(kSkinHeader) + "~[ClockState]~<arr3d=[1,2,3,4,5,6,7,8,9]>~]~\\\\"));
  EXPECT_EQ(nine.GetPlacement()->arr3d[7], 8);
}

// Every entry kind the reader knows, with every kind of named value and group.
const char kEverything[] =
    "~[resources <group>]\n"
    "~<#info_clock:text=\"Drag \"\"to\"\" move\">\n"
    "~{draw_svg <entry;name=\"glyph\";x=\"0\";y=\"0\";width=\"5\";height=\"5\";link=\"svg:3\">}\n"
    "~{embedded <entry;name=\"alarm_sound\";filename=\"alarm \"\"1\"\".wav\";link=\"uid:20\">}\n"
    "~<#w=0.25>~<#r1=\"19\">~<#r2=\"-((blen / 2) - r1)\">~<#rule=fillrule>~<#alias=#w>~<#empty>\n"
    "~]\n"
    "~[back <group>]\n"
    "~{draw_circle <entry;type=MHIT;x=\"blen / 2\";y=\"blen / 2\";r=\"blen / 2\">}\n"
    "~{draw_circle "
    "<entry;name=\"oval\";ellipse=yes;r=\"10\";rh=\"5\";angle=\"30\";partial=PIE;start=\"0\";sweep=\"90\">}\n"
    "~{draw_line <entry;name=\"hidden one\";show=no;x1=\"0\";y1=\"-88\";x2=\"0\";y2=0.1>}\n"
    "~{draw_rectangle <entry;x=\"-2\";y=\"-130\";dx=\"4\";dy=\"16\";cr=\"1\">}\n"
    "~{draw_rectangle <entry;x1=\"0\";y1=\"0\";x2=\"10\";y2=\"10\";indc=yes;xtl=\"1\";ybr=\"2\">}\n"
    "~{draw_polygon <entry;closed=yes;points=[0,0,\"blen\",0,\"blen / 2\",\"blen\"]>}\n"
    "~[matrix <entry;name=\"mtx1\">]~{translate <x=\"1\";y=\"2\">}~{rotate <angle=\"30\">}"
    "~{scale <x=\"1.05\";y=\"1.05\">}~{skew <x=\"1\";y=\"0\">}~]\n"
    "~[draw_path <entry;name=\"heart\";internal=yes;angle=\"0\";transform=\"mtx1\">]\n"
    "~{moveto <x=\"20\";y=\"214\">}~{lineto <x=\"30\";y=\"20\">}"
    "~{arcto <rx=\"5\";ry=\"6\";large=yes;sweep=no;x=\"1\";y=\"2\">}~{quadto "
    "<cx=\"1\";cy=\"2\";x=\"3\";y=\"4\">}"
    "~{cubicto <cx1=\"132\";cy1=\"212\";cx2=\"171\";cy2=\"192\";x=\"216\";y=\"130\">}~{close}\n"
    "~]\n"
    "~{draw_string "
    "<entry;text=\"#hh:#mm\";x=\"1\";y=\"2\";angle=\"3\";scx=1.5;scy=0.5;lang=\"en\";align=CENTER;"
    "onpath=yes;path1=\"heart\";path2=\"heart\";fixed=yes;lcut=no;xscale=yes;length=\"40\">}\n"
    "~[draw_string <entry;name=\"ringing\";text=\"ring\";x=\"0\";y=\"0\">]"
    "~{animation@anCX <used=yes;kind=LINEAR;minv=-5;maxv=5>}~{animation@anAn "
    "<used=yes;kind=PATH;path=\"heart\">}~]\n"
    "~[draw_svg <entry;name=\"moving\";x=\"0\";y=\"0\";width=\"5\";height=\"5\";resource=\"glyph\">]"
    "~{animation@anDX <used=yes;kind=LINEAR;minv=0;maxv=1>}~]\n"
    "~{draw_image "
    "<entry;name=\"clock_image\";type=BIMG;x=\"39\";y=\"39\";width=\"190\";height=\"190\";angle=\"0\";"
    "clip=\"heart\";cy1=57;cy2=107;border=no;dowimg=yes;webimg=no;refr=30;link=\"img:1\">}\n"
    "~{draw_svg "
    "<entry;x=\"0\";y=\"0\";width=\"10\";height=\"10\";transform=\"mtx1\";usetransf=yes;link=\"svg:2\">}\n"
    "~<pencolor=[255,0,0];name=\"pen one\">~<shadowcolor=[0,0,0,90]>~<penoff>~<pendashoff>~<penarrowoff>"
    "~<distortionoff>~<penwidth=2.5>\n"
    "~<penjoin=ROUND>~<pencap=SQUARE>~<textspacing=1.5>~<fillrule=EVENODD>~<fillcolor=[1,2,3,4]>~<filloff>"
    "~<shadowon>~<shadowoff>~<textcolor=[9,9,9]>~<textalign=[CENTER,BOTTOM]>~<textmode=[FLAT,LETTER]>"
    "~<svgcolor=[5,5,5]>~<mastercomposition=SRC_OVER>~<masteralpha=0.5>\n"
    "~[gradient <name=\"back1\";gbox=yes;animate=yes;x=\"0\";y=\"0\";dx=\"10\";dy=\"10\";kind=RADIAL;"
    "c1=[255,0,0];duse=yes;dist=SWIRL;d2=50.25;bmpfn=\"a \"\"b\"\"\";refn=2>]"
    "~{color_stop <offs=0;color=[1,2,3]>}~{color_stop <offs=0.5;color=[4,5,6,7]>}~]\n"
    "~<fillgradient=\"back1\">~<pengradient=\"back1\">\n"
    "~{pendash <dash=\"4 2\";start=\"1\">}~{penarrows <usebeg=yes;usefin=no;begin=150;final=80>}\n"
    "~{font <name=\"f1\";face=\"Arial\";size=19;attr=[BOLD,ITALIC]>}\n"
    "~{shadow <drop=3;effect=SOLID;blur=4;track=NW;fromfill=yes>}~{shadow <zoom=2;effect=BLUR;blur=13>}\n"
    "~{origin <kind=SPOT>}~{origin <kind=CUSTOM;sx=\"10\";sy=\"20\">}\n"
    "~<#len=\"10\">\n"
    "~{endpoint <entry;name=\"tip\";x=0;y=0;angle=\"90\";dist=\"10\";ex=#len;ey=#len>}\n"
    "~{shapemerge <kind=TEXTTOOL;parts=[HHR,HMN];dzoom=2;onlyp=yes>}~{shapemerge <kind=MAGNLENS>}\n"
    "~[foreach <group;type=H360;include=[3,6,9,12]>]~{draw_rectangle "
    "<entry;x=\"-2\";y=\"-130\";dx=\"4\";dy=\"16\">}~]\n"
    "~[foreach <group;type=M360;exclude=[5,10,15,20,25,30,35,40,45,50,55,60]>]~]\n"
    "~[foreach <group;type=H360;include=[1,2];exclude=[1,2]>]~]\n"
    "~[foreach <group;type=N360;radius=\"105\">]~{object <entry;type=HOUR;style=FONT>}~]\n"
    "~[foreach <group;type=DATE>]~{object <entry;type=DATE;x=\"blen / 2\";y=\"120\";angle=\"0\";scx=1;scy=1;"
    "mask=\"DD.MM.YYYY\";style=IDIGIT;onpath=no>}~]\n"
    "~{object <entry;type=TZONE;path=\"heart\";transform=\"mtx1\";space=\"60\";dx=\"1\";dy=\"2\";align=RIGHT;"
    "fixed=yes;lang=\"de\">}\n"
    "~[foreach <group;type=ALARM;name=clock_alarm>]~<textcolor=[255,0,0];name=alarm_text_color>~]\n"
    "~]\n"
    "~[time <group>]~{origin <kind=SPOT>}~[foreach <group;type=HHR>]~{draw_line <entry;x1=\"0\";y1=\"10\";"
    "x2=\"0\";y2=\"-70\">}~]~]\n"
    "~[glass <group>]~<fillcolor=[255,255,255,40]>~]\n"
    "~[controls <group>]~{object <entry;type=BUTTON_CLOSE>}~]\n";

// The full document shared by the reading, writing and cloning tests. An entry added to
// kEverything therefore has to survive all three, and one added to the resources also changes the
// count of 9 expected there.
std::string everything() {
  return std::string(kSkinHeader) + "~<ClockName=\"Kitchen\">\n" + kEverything + "~\\\\\n";
}

// Reads the full document and then looks at one or two fields per entry kind, chosen to show that
// keywords, links, references and nested elements arrived where the rest of the program finds
// them.
TEST(SkinDocument, EveryEntryKindReads) {
  cFixedSkinTime fixed;
  rSkinClock skin;
  ASSERT_TRUE(read_skin(skin, everything())) << ::testing::PrintToString(skin_errors(skin));
  cDrawEntries* back = skin.branches[1].get();
  EXPECT_EQ(skin.branches[0]->Count(), 9u);
  // Every opcode from 1 to 45 but the embedded entry (named values are in
  // the resources).
  uint64_t seen = 0;
  // Collects the opcodes as bits, one per kind. Only the branch's own list is walked, not the
  // lists inside groups, so each kind must stand directly in the back branch. The shifted one has
  // to be 64 bits wide because opcodes go past 31.
  for (rDrawEntry* e = back->Head(); e != nullptr; e = e->next) seen |= uint64_t{1} << e->Opcode;
  for (uint8_t op = opcLine; op <= opcMagnifier; ++op) {
    if (op == opcEmbedded || op == opcNamedValue) continue;
    EXPECT_TRUE(seen & (uint64_t{1} << op)) << int(op);
  }

  // The cast gives null if the entry holds another kind of object. The name clock_image sets a
  // flag of its own, clip="heart" is resolved to a target, and cy1=57 is kept in crop[1].
  auto* image = dynamic_cast<rObjImage*>(cDrawEntries::FindByName(back, "clock_image")->Object());
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(image->clock_image);
  EXPECT_NE(image->clip.target, nullptr);
  EXPECT_EQ(image->crop[1], 57);
  auto* path = dynamic_cast<rObjPath*>(cDrawEntries::FindByName(back, "heart")->Object());
  // Six commands, one for each element of the path: moveto, lineto, arcto, quadto, cubicto and
  // close. Index 2 is the arcto, the one that carries large=yes.
  ASSERT_EQ(path->commands.size(), 6u);
  EXPECT_TRUE(path->commands[2].large);
  EXPECT_NE(path->transform.target, nullptr);
  EXPECT_FALSE(cDrawEntries::FindByName(back, "hidden one")->Show);

  // The only DATE object lies inside a foreach group, so this lookup has to go down into groups
  // and not just along the branch. Its mask is split into words and the texts between them: op 0
  // marks plain text, as for the two dots.
  auto* date = dynamic_cast<rObject*>(cDrawEntries::FindObjectByType(back, etDATE)->Object());
  ASSERT_NE(date, nullptr);
  ASSERT_EQ(date->mask_items.size(), 5u);  // DD . MM . YYYY
  EXPECT_EQ(date->mask_items[0].op, 10);
  EXPECT_EQ(date->mask_items[1].op, 0);
  EXPECT_EQ(date->mask_items[1].text, ".");
  EXPECT_EQ(date->mask_items[4].op, 6);
  // The same splitter called directly on an object of its own, with false for a time mask. Here hh
  // becomes op 2 and mm op 8, with the colon as a text item between them.
  rObject digits;
  parse_clock_mask(&digits, "hh:mm Xsbigday", false);
  ASSERT_EQ(digits.mask_items.size(), 5u);
  EXPECT_EQ(digits.mask_items[0].op, 2);
  EXPECT_EQ(digits.mask_items[2].op, 8);
  EXPECT_EQ(digits.mask_items[4].op, 0);  // a date word in a time mask is text

  // Animations have fixed slots chosen by the label after the @: anCX goes to 0, anAn to 2 and,
  // for the SVG below, anDX to 3. The slots are pointers, so each is checked before use, and a
  // PATH animation must also have found its path.
  auto* ringing = dynamic_cast<rObjString*>(cDrawEntries::FindByName(back, "ringing")->Object());
  ASSERT_NE(ringing, nullptr);
  ASSERT_NE(ringing->animations[0], nullptr);
  ASSERT_NE(ringing->animations[2], nullptr);
  EXPECT_NE(ringing->animations[2]->path_ref, nullptr);
  auto* moving = dynamic_cast<rObjSVG*>(cDrawEntries::FindByName(back, "moving")->Object());
  ASSERT_NE(moving, nullptr);
  EXPECT_TRUE(moving->uses_resource);
  EXPECT_NE(moving->animations[3], nullptr);
  // The number behind "uid:" in the link becomes the entry's LinkNumber, and the file name loses
  // its doubled quotes.
  rDrawEntry* sound = cDrawEntries::FindByName(skin.branches[0].get(), "alarm_sound");
  ASSERT_EQ(sound->Opcode, opcEmbedded);
  EXPECT_EQ(sound->LinkNumber, 20);
  EXPECT_EQ(dynamic_cast<rObjEmbedded*>(sound->Object())->filename, "alarm \"1\".wav");

  auto* gradient = dynamic_cast<rObjGradient*>(cDrawEntries::FindByName(back, "back1")->Object());
  ASSERT_NE(gradient, nullptr);
  EXPECT_TRUE(gradient->gbox);
  EXPECT_TRUE(gradient->animate);
  EXPECT_EQ(gradient->gradient.kind, 3);
  EXPECT_EQ(gradient->gradient.dist, 1);
  // Colours are packed with alpha in the top byte, then red, green and blue. [255,0,0] has no
  // alpha and gets 255, which gives 0xFFFF0000; the stop [4,5,6,7] puts its fourth number first,
  // which gives 0x07040506.
  EXPECT_EQ(gradient->gradient.c1, 0xFFFF0000u);
  EXPECT_EQ(gradient->gradient.bmpfn, "a \"b\"");
  ASSERT_EQ(gradient->gradient.stops.size(), 2u);
  EXPECT_EQ(gradient->gradient.stops[1].color, 0x07040506u);
  // The gradient's refn is not kept with the gradient alone: it is the LinkNumber of the entry
  // that holds it.
  EXPECT_EQ(cDrawEntries::FindByName(back, "back1")->LinkNumber, 2);

  // Bit h of hour_set stands for hour h, with bit 0 unused, so 12 o'clock is bit 12. The text
  // beside it keeps the list for writing, without brackets.
  rDrawEntry* h360 = cDrawEntries::FindByKind(back, opcGroup, etH360);
  EXPECT_EQ(h360->List()->hour_set, (1u << 3) | (1u << 6) | (1u << 9) | (1u << 12));
  EXPECT_EQ(h360->List()->include_text, "3,6,9,12");
  rDrawEntry* alarm = cDrawEntries::FindByKind(back, opcGroup, etALARM);
  EXPECT_EQ(alarm->List()->state_tie, csALARM);

  // Named values live in the resources. The lambda follows the lookup without a check, so a
  // missing name crashes the test instead of failing it.
  cDrawEntries* resources = skin.branches[0].get();
  auto value = [&](const char* name) {
    return dynamic_cast<rObjText*>(cDrawEntries::FindByName(resources, name)->Object());
  };
  EXPECT_EQ(value("info_clock")->GetText(), "Drag \"to\" move");
  // An unquoted number is a fraction of blen: 0.25 * 268.7006 is about 67.175. A quoted one is an
  // expression in plain units, so r1 is just 19 and r2 = -(134.350 - 19), about -115.350.
  EXPECT_NEAR(value("w")->Number(), 0.25 * skin.blen, 1e-9);
  EXPECT_NEAR(value("r2")->Number(), -(skin.blen / 2 - 19), 1e-9);
  EXPECT_EQ(value("rule")->kind, nvFlag);
  // A reference keeps its own kind, so it can be written as a reference again, yet its number is
  // that of the value it points to.
  EXPECT_EQ(value("alias")->kind, nvReference);
  EXPECT_NEAR(value("alias")->Number(), 0.25 * skin.blen, 1e-9);
  EXPECT_EQ(value("empty")->kind, nvNone);
}

// Checks writing in two ways. The first output is compared with the source document key by key, to
// find what was lost; then it is read and written again and must not change, since the first pass
// may still tidy the form of a document.
TEST(SkinDocument, WritingAReadSkinReachesAFixpoint) {
  cFixedSkinTime fixed;
  rSkinClock first;
  ASSERT_TRUE(read_skin(first, everything()));
  const std::string once = write_skin(first);
  // Every key read is written, with its value. Colours are written with
  // their alpha; a selection of no hour at all as the exclude of every hour.
  const auto same = [](const rDocumentElement& read, const rDocumentElement& written, const std::string& key) {
    // The key must be one that was read, as at() throws otherwise; the written side may lack it,
    // so that one is searched with find.
    const std::string& value = read.keys.at(key);
    const auto out = written.keys.find(key);
    // Accepts a list that came back with full alpha at its end: the closing bracket is cut off and
    // ",255.0000]" put on, so [1.0000,2.0000,3.0000] matches [1.0000,2.0000,3.0000,255.0000]. The
    // length test leaves out values with nothing between the brackets.
    if (out != written.keys.end() && value.size() > 2 && out->second == value.substr(0, value.size() - 1) + ",255.0000]")
      return true;
    const auto exclude = written.keys.find("exclude");
    // Covers the group with include=[1,2] and exclude=[1,2], which selects nothing. Neither key
    // returns as it was, so both are accepted, but only on a foreach, only when no include was
    // written, and only when the exclude names all twelve hours.
    return read.tag == "[foreach" && (key == "include" || key == "exclude") && written.keys.count("include") == 0 &&
           exclude != written.keys.end() &&
           exclude->second ==
               "[1.0000,2.0000,3.0000,4.0000,5.0000,6.0000,7.0000,8.0000,9.0000,10.0000,11.0000,12.0000]";
  };
  EXPECT_EQ(lost_in_writing(everything(), once, same), std::vector<std::string>{}) << once;
  rSkinClock second;
  ASSERT_TRUE(read_skin(second, once)) << once << ::testing::PrintToString(skin_errors(second));
  const std::string twice = write_skin(second);
  // Compared as text, so even a change in spacing, number form or order of keys between the two
  // passes fails.
  EXPECT_EQ(once, twice);
  // What the writer used to lose: polygons, reference and flag values, an
  // empty selection, names that need quotes.
  EXPECT_NE(once.find("~{draw_polygon <entry;closed=yes;points=[0,0,\"blen\",0,\"blen / 2\",\"blen\"]>}"),
            std::string::npos)
      << once;
  EXPECT_NE(once.find("~<#alias=#w>"), std::string::npos);
  EXPECT_NE(once.find("resource=\"glyph\">]"), std::string::npos);
  EXPECT_NE(once.find("~{animation@anAn <used=yes;kind=PATH"), std::string::npos);
  EXPECT_NE(
      once.find("~{embedded <entry;name=\"alarm_sound\";filename=\"alarm \"\"1\"\".wav\";link=\"uid:20\">}"),
      std::string::npos);
  // The expected pieces are exact: an offset of 0.5 is written with six decimals, and a colour
  // stop is indented by two spaces inside its gradient.
  EXPECT_NE(once.find("  ~{color_stop <offs=0.500000;color=[4,5,6,7]>}"), std::string::npos);
  EXPECT_NE(once.find("~<#rule=fillrule>"), std::string::npos);
  EXPECT_NE(once.find("exclude=[1,2,3,4,5,6,7,8,9,10,11,12]"), std::string::npos);
  EXPECT_NE(once.find("name=\"hidden one\""), std::string::npos);
  rDrawEntry* empty = nullptr;
  // Looks in the skin that was read back for an H360 group with no bit set. The text alone would
  // not prove it: an exclude of all twelve hours has to read as an empty set, not as a group
  // without a selection.
  for (rDrawEntry* e = second.branches[1]->Head(); e != nullptr; e = e->next)
    if (e->Opcode == opcGroup && e->EntryType == etH360 && e->List()->hour_set == 0) empty = e;
  EXPECT_NE(empty, nullptr);
}

// Fills the skin's fields directly instead of through a document, so that what is tested is the
// writer first and then the reader on the writer's own text.
TEST(SkinDocument, SettingsHeaderAndPlacementSurviveTheRoundTrip) {
  cFixedSkinTime fixed;
  rSkinClock skin;
  ASSERT_TRUE(read_skin(skin, std::string(kSkinHeader) + "~\\\\"));
  // Every key away from its default.
  skin.IsElements = skin.IsInWindow = skin.IsOnTop = 1;
  skin.UseDate = skin.UseTZone = skin.UseDigits = skin.UseAMPM = skin.UseSecond = 0;
  skin.UseSmoothHands = 1, skin.UseSmoothAlarm = 0, skin.Use24View = 0, skin.Use1324View = 1;
  skin.UseBtView = skin.UseInfoText = skin.UseInfoButton = skin.UseClockImage = 0;
  skin.ClockState = csHOURS_AFTER, skin.ClockTUse = 1, skin.ClockTime = rTime{1, 2, 3, 0};
  skin.ClockDate = rDate{28, 2, 2030, 0};
  skin.CDownMore = skin.CDownUsed = skin.CDownCAnn = 1;
  skin.CDownTime = rTime{23, 59, 58, 0}, skin.CDownDate = rDate{1, 1, 2027, 0};
  // The names hold the characters most likely to upset the format: a quote, which must be doubled,
  // and a tilde, the sign that opens an element.
  skin.CDownName = "N \"1\"", skin.ClockName = "line~)two", skin.CDownBefore = "b", skin.CDownHrBefore = "hb";
  skin.CDownEvent = "e", skin.CDownHrAfter = "ha", skin.CDownAfter = "a";
  skin.UseCDBefore = skin.UseCBHrBefore = skin.UseCDEvent = skin.UseCDEventDur = skin.UseCDHrAfter =
      skin.UseCDAfter = 1;
  skin.UseCDCustomOK = 0;
  skin.CDownHoursBf = 5, skin.CDownHoursAf = 6, skin.CDownDuraHrs = 7, skin.CDownDuraMns = 8,
  skin.CDownDuraScs = 9;
  skin.CDownEvSound = sound_kind_from_keyword("Custom");
  skin.AlarmUsed = 1, skin.AlarmText = "wake", skin.AlarmTime = rTime{6, 30, 15, 0};
  // The skin owns the placement, and the object has to be created before the next line assigns
  // through the pointer.
  skin.placement = std::make_unique<rClockState>();
  *skin.placement = rClockState{10, 20, 300, 310, 12.5, {1, 2, 3, 4, 5, 6, 7, 8}, true};
  // Set in the fractions and not in cofs, because the fraction is what reaches the document. The
  // skin read back works out cofs from it: 0.125 * 268.7006 is about 33.588.
  skin.header_fractions[0] = 0.125;

  const std::string once = write_skin(skin);
  rSkinClock back;
  ASSERT_TRUE(read_skin(back, once)) << once;
  // Equal texts cover every setting that is written, but a field missing from both texts would go
  // unnoticed. The checks on single fields below close that gap for a sample of them.
  EXPECT_EQ(write_skin(back), once);
  EXPECT_EQ(back.ClockState, csHOURS_AFTER);
  EXPECT_EQ(back.CDownName, "N \"1\"");
  EXPECT_EQ(back.CDownDate.year, 2027);
  EXPECT_EQ(back.AlarmTime.second, 15);
  EXPECT_EQ(back.CDownDuraScs, 9);
  EXPECT_EQ(back.CDownEvSound, skin.CDownEvSound);
  EXPECT_EQ(back.UseCDCustomOK, 0);
  EXPECT_NEAR(back.cofs, 0.125 * back.blen, 1e-9);
  ASSERT_NE(back.GetPlacement(), nullptr);
  EXPECT_EQ(back.GetPlacement()->dy, 310);
  EXPECT_EQ(back.GetPlacement()->arr3d[7], 8);
  EXPECT_TRUE(back.GetPlacement()->use3d);
}

TEST(SkinDocument, ACloneEqualsItsSource) {
  cFixedSkinTime fixed;
  rSkinClock skin;
  ASSERT_TRUE(read_skin(skin, everything()));
  // Changed after reading, so the value is not in the source document: the clone has to take it
  // from the live skin.
  skin.IsOnTop = 1;
  std::string error;
  // Clone hands over a raw pointer of the base type, which is owned here at once. The clock
  // pointer below only borrows it and is valid as long as copy is.
  std::unique_ptr<rSkinObject> copy(skin.Clone(error));
  ASSERT_NE(copy, nullptr) << error;
  auto* clock = dynamic_cast<rSkinClock*>(copy.get());
  ASSERT_NE(clock, nullptr);
  EXPECT_EQ(clock->IsOnTop, 1);
  EXPECT_EQ(write_skin(*clock), write_skin(skin));
}

// An expression that uses a name defined later costs only a warning, while a direct reference such
// as #b=#a in the same position refuses the skin with PE161.
TEST(SkinDocument, UnreadableExpressionsWarnWithoutRefusing) {
  cFixedSkinTime fixed;
  rSkinClock skin;
  ASSERT_TRUE(
      read_skin(skin, skin_with_back("~{draw_line <x1=\"later\";y1=\"0\";x2=\"1\";y2=\"1\">}~<#later=1>")));
  EXPECT_TRUE(skin_errors(skin).empty());
  // The log can be null, so it is checked before use. Its records are counted from 1: the only one
  // is Record(1).
  ASSERT_NE(skin.ExceptionLog(), nullptr);
  ASSERT_EQ(skin.ExceptionLog()->Count(), 1u);
  EXPECT_TRUE(skin_log_record_is_warning(*skin.ExceptionLog()->Record(1)));
  // Unknown and labelled elements are skipped; a missing closer ends the list.
  rSkinClock other;
  EXPECT_TRUE(read_skin(other, std::string(kSkinHeader) +
                                   "~[back <group>]~{draw_star <x=1>}~{font@bold <face=\"Arial\";size=12>}"
                                   "~<fillcolor=[255,0,0];pencolor=[0,0,255]>"));
  // The unknown star and the labelled font leave no entry. The last element holds two colour keys
  // but makes a single entry, and pencolor decides its kind although it is written second.
  ASSERT_EQ(other.branches[1]->Count(), 1u);
  EXPECT_EQ(other.branches[1]->Head()->Opcode, opcPenColor);
}

// An element between the branches draws nothing: the skin is read, with a
// warning for each such element (a structure once, with what it holds);
// texts there are comments.
TEST(SkinDocument, ElementsBetweenTheBranchesWarn) {
  // The stray elements stand between the back and time branches, with a line of text among them
  // that must cause no warning.
  cFixedSkinTime fixed;
  rSkinClock skin;
  ASSERT_TRUE(read_skin(skin, std::string(kSkinHeader) +
                                  "~[back <group>]~]\nA comment on the face.\n"
                                  "~{draw_circle <entry;x=\"0\";y=\"0\";r=\"4\">}\n"
                                  "~[foreach <group;type=SPOT>]~{draw_line <x1=\"0\";y1=\"0\";x2=\"1\";y2=\"1\">}~]\n"
                                  "~[time <group>]~]\n~\\\\\n"));
  EXPECT_TRUE(skin_errors(skin).empty()) << ::testing::PrintToString(skin_errors(skin));
  std::vector<std::string> warnings;
  // Counts from 1 up to and including Count, and skips the loop when there is no log; the
  // comparison below then fails on an empty list and the test does not crash.
  for (uint32_t i = 1; skin.ExceptionLog() != nullptr && i <= skin.ExceptionLog()->Count(); ++i) {
    ASSERT_TRUE(skin_log_record_is_warning(*skin.ExceptionLog()->Record(i)));
    warnings.push_back(skin.ExceptionLog()->Record(i)->text);
  }
  // Two warnings in document order. The foreach is named once, and the line inside it gets no
  // warning of its own.
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "{outside the branches} ~{draw_circle} stands outside the branches and reads as nothing",
                          "{outside the branches} ~[foreach] stands outside the branches and reads as nothing"}));
  // Neither neighbour has taken in the stray elements: not the back branch before them, nor the
  // time branch after them.
  EXPECT_EQ(skin.branches[1]->Count(), 0u);
  EXPECT_EQ(skin.branches[2]->Count(), 0u);
}

}  // namespace

// A group's selection is written as it was given, include and exclude, and a
// hidden group stays hidden through writing, reading and cloning.
TEST(SkinDocument, AGroupKeepsItsSelectionTextsAndHiddenFlags) {
  cFixedSkinTime fixed;
  // Three selections: a full include with an exclude, an include and an exclude that only partly
  // overlap, and an exclude alone. The first group is also hidden and marked as not ok.
  const std::string body =
      "~[foreach <group;type=H360;name=\"quarters\";include=[1,2,3,4,5,6,7,8,9,10,11,12];exclude=[3,6,9,12];"
      "show=no;isok=no>]~]\n"
      "~[foreach <group;type=M360;include=[5,10,15];exclude=[10,20]>]~]\n"
      "~[foreach <group;type=M360;exclude=[60]>]~]";
  // The pointers belong to the skin's own list, so they are good only while that skin lives.
  const auto groups = [](rSkinClock& skin) {
    std::vector<rDrawEntry*> found;
    for (rDrawEntry* e = skin.branches[1]->Head(); e != nullptr; e = e->next)
      if (e->Opcode == opcGroup) found.push_back(e);
    return found;
  };
  // Used on the skin as read, as read back and as cloned. A failed ASSERT leaves only this lambda,
  // so the later stages still run, and the trace text tells which stage failed.
  const auto check = [&](rSkinClock& skin, const char* how) {
    SCOPED_TRACE(how);
    const std::vector<rDrawEntry*> g = groups(skin);
    ASSERT_EQ(g.size(), 3u);
    // 8190 is bits 1 to 12. Without 3, 6, 9 and 12 there remain 1, 2, 4, 5, 7, 8, 10 and 11, which
    // is 3510. An include of every hour says nothing, so its text is empty.
    EXPECT_EQ(g[0]->List()->hour_set, 8190 & ~((1u << 3) | (1u << 6) | (1u << 9) | (1u << 12)));
    EXPECT_EQ(g[0]->List()->include_text, "");
    EXPECT_EQ(g[0]->List()->exclude_text, "3,6,9,12");
    EXPECT_FALSE(g[0]->Show);
    EXPECT_FALSE(g[0]->IsOk);
    // From 5, 10 and 15 the exclude removes 10. Its 20 was never included, so it has no effect and
    // is dropped from the exclude text, which keeps only "10".
    EXPECT_EQ(g[1]->List()->minute_set, (uint64_t{1} << 5) | (uint64_t{1} << 15));
    EXPECT_EQ(g[1]->List()->include_text, "5,10,15");
    EXPECT_EQ(g[1]->List()->exclude_text, "10");
    EXPECT_TRUE(g[1]->Show);
    EXPECT_EQ(g[2]->List()->include_text, "");
    EXPECT_EQ(g[2]->List()->exclude_text, "60");
  };
  rSkinClock read;
  ASSERT_TRUE(read_skin(read, skin_with_back(body))) << ::testing::PrintToString(skin_errors(read));
  check(read, "read");
  const std::string written = write_skin(read);
  // The whole opening tag as written: the name without quotes, as it has no space, the hidden
  // flags before the selection, and no include for the full set of hours.
  EXPECT_NE(written.find("~[foreach<group;type=H360;name=quarters;show=no;isok=no;exclude=[3,6,9,12]>]"),
            std::string::npos)
      << written;
  rSkinClock again;
  ASSERT_TRUE(read_skin(again, written)) << written << ::testing::PrintToString(skin_errors(again));
  check(again, "written and read back");
  std::string error;
  // Cloned from the first skin, not from the one read back, so a fault in writing text that
  // happens to cancel out on reading cannot hide here.
  std::unique_ptr<rSkinObject> clone(read.Clone(error));
  auto* cloned = dynamic_cast<rSkinClock*>(clone.get());
  ASSERT_NE(cloned, nullptr) << error;
  check(*cloned, "cloned");
}
