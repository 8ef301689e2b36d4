// The library's warnings and traces land in the codec's log one record each,
// with the texts the library's own formatting gives them.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "images/qsf_jpeg.h"
#include "images/qsf_jpeg_lib.h"
#include "test_jpeg_support.h"

namespace {

struct rHeard {
  jpeg_error_mgr mgr;
  std::vector<std::string> texts;
};

// Every message of the library as the log has always written it.
void hear(j_common_ptr cinfo, int level) {
  auto* heard = reinterpret_cast<rHeard*>(cinfo->err);
  char text[JMSG_LENGTH_MAX] = {};
  (*cinfo->err->format_message)(cinfo, text);
  heard->texts.push_back("{" + std::string(level < 0 ? "Warning:" : "") + text +
                         "(MsgLevel:" + std::to_string(level) + ")}");
}

// The messages of the library decoding the bytes by itself, as the codec does.
std::vector<std::string> library_messages(const tBytes& bytes) {
  jpeg_decompress_struct d{};
  rHeard heard{};
  d.err = jpeg_std_error(&heard.mgr);
  heard.mgr.emit_message = hear;
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  std::vector<uint8_t> row(size_t{d.output_width} * d.output_components);
  while (d.output_scanline < d.output_height) {
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&d, &r, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return heard.texts;
}

std::vector<std::string> codec_messages(const cImageJPEG& jpeg) {
  std::vector<std::string> texts;
  const cExceptionLog* log = jpeg.ExceptionLog();
  if (log == nullptr) return texts;
  for (uint32_t i = 1; i <= log->Count(); ++i) texts.push_back(log->Record(i)->text);
  return texts;
}

int64_t ms_of_day(const rTime& t) {
  return ((int64_t{t.hour} * 60 + t.minute) * 60 + t.second) * 1000 + t.millisecond;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& t : texts) all += t + "\n";
  return all;
}

TEST(JpegMessages, RecordsCarryTheLibraryMessagesInOrder) {
  const tBytes whole = jpeg_encode(64, 64, 3, JCS_RGB, test_samples(64, 64, 3));
  const tBytes grey = jpeg_encode(17, 9, 1, JCS_GRAYSCALE, test_samples(17, 9, 1));
  const tBytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 3 / 4));
  struct rCase {
    const char* name;
    const tBytes& bytes;
  };
  for (const rCase& c : {rCase{"colour", whole}, rCase{"grey", grey}, rCase{"cut short", cut}}) {
    SCOPED_TRACE(c.name);
    rDate date_before{};
    rTime time_before{};
    datetime_local_now(date_before, time_before);
    cImageJPEG jpeg(0, 85, nullptr);
    auto flow = flow_over(c.bytes);
    ASSERT_TRUE(jpeg.Open(flow.get()));
    rDate date_after{};
    rTime time_after{};
    datetime_local_now(date_after, time_after);
    const std::vector<std::string> expected = library_messages(c.bytes);
    ASSERT_GT(expected.size(), 3u);  // markers are traced
    EXPECT_EQ(joined(codec_messages(jpeg)), joined(expected));
    const cExceptionLog* log = jpeg.ExceptionLog();
    for (uint32_t i = 1; i <= log->Count(); ++i) {
      const rExceptionLog& r = *log->Record(i);
      EXPECT_EQ(r.code, errJPEGError);
      EXPECT_EQ(r.error_text, &jpeg_error_text);
      EXPECT_FALSE(r.address.Empty());
      EXPECT_EQ(r.extra, 0);
      // Stamped now: the same day (or the next, past midnight), a real time.
      EXPECT_GE(r.date.year, date_before.year);
      EXPECT_LT(r.time.hour, 24);
      EXPECT_LT(r.time.millisecond, 1000);
      // Stamped while the picture was read, to the millisecond (unless the
      // day changed meanwhile).
      if (date_before.day == date_after.day) {
        EXPECT_EQ(r.date.day, date_before.day);
        EXPECT_EQ(r.date.month, date_before.month);
        EXPECT_EQ(r.date.year, date_before.year);
        EXPECT_GE(ms_of_day(r.time), ms_of_day(time_before));
        EXPECT_LE(ms_of_day(r.time), ms_of_day(time_after));
      }
    }
  }
}

// Traces with numbers in them (the Adobe segment's fields) read as the library writes them.
TEST(JpegMessages, MarkerTracesWithNumbersMatchTheLibrary) {
  tBytes file = jpeg_encode(8, 8, 3, JCS_RGB, test_samples(8, 8, 3));
  // An Adobe segment the library traces with its numbers, and a marker of an
  // unknown kind, after the start of image.
  const tBytes adobe{0xFF, 0xEE, 0x00, 0x0E, 'A',  'd',  'o',  'b',
                     'e',  0x00, 0x64, 0x80, 0x00, 0x00, 0x00, 0x00};
  file.insert(file.begin() + 2, adobe.begin(), adobe.end());
  cImageJPEG jpeg(0, 85, nullptr);
  auto flow = flow_over(file);
  ASSERT_TRUE(jpeg.Open(flow.get()));
  const std::vector<std::string> expected = library_messages(file);
  EXPECT_EQ(joined(codec_messages(jpeg)), joined(expected));
  EXPECT_NE(joined(expected).find("Adobe"), std::string::npos);
}

// The codec writes the library's texts itself; every text of the library's
// table (and ours, and an unknown code) reads as the library's own routine
// writes it, for numbers of every sign and size, whether the codec knows the
// table (split once) or meets it for the first time (a copy of it).
TEST(JpegMessages, FormattedTextsMatchTheLibraryRoutine) {
  rJpegErrorManager err{};
  jpeg_decompress_struct d{};
  d.err = jpeg_install_error(err);
  const auto common = reinterpret_cast<j_common_ptr>(&d);
  const int parameter_sets[][8] = {
      {0, 0, 0, 0, 0, 0, 0, 0},
      {1, 2, 3, 4, 5, 6, 7, 8},
      {-1, -12, -123, -1234, 9, 99, 999, 9999},
      {INT_MAX, INT_MIN, 65535, 0x7FFF, 0xABCDEF, 255, 16, 0x10000},
      {123456789, -987654321, 10, 100, 1000, 10000, 100000, 1000000},
  };
  std::vector<int> codes;
  for (int code = -1; code <= err.pub.last_jpeg_message + 2; ++code) codes.push_back(code);
  codes.push_back(cnJpegBadOutputSpace);
  codes.push_back(9999);
  const char* const* library_table = err.pub.jpeg_message_table;
  const std::vector<const char*> copied_table(library_table, library_table + err.pub.last_jpeg_message + 1);
  size_t handed_on = 0;
  for (const char* const* table : {library_table, copied_table.data()})
    for (const int code : codes)
      for (const auto& parameters : parameter_sets) {
        SCOPED_TRACE(testing::Message() << (table == library_table ? "library table" : "copied table")
                                        << ", code " << code << ", first parameter " << parameters[0]);
        d.err->jpeg_message_table = table;
        auto set_up = [&] {
          d.err->msg_code = code;
          std::memcpy(d.err->msg_parm.i, parameters, sizeof(parameters));
          const char* text =
              code > 0 && code <= err.pub.last_jpeg_message ? err.pub.jpeg_message_table[code] : nullptr;
          if (text != nullptr && std::strstr(text, "%s") != nullptr)
            std::snprintf(d.err->msg_parm.s, JMSG_STR_PARM_MAX, "temp%d.tmp", parameters[0] & 0xFF);
        };
        set_up();
        char expected[JMSG_LENGTH_MAX] = {};
        (*d.err->format_message)(common, expected);
        // The library's routine marked, to tell its texts from ours.
        set_up();
        const auto library = d.err->format_message;
        d.err->format_message = [](j_common_ptr, char* buffer) { std::strcpy(buffer, "(library)"); };
        char ours[JMSG_LENGTH_MAX] = {};
        const size_t length = jpeg_format_message(common, ours);
        d.err->format_message = library;
        EXPECT_EQ(length, std::strlen(ours));
        if (std::strcmp(ours, "(library)") == 0) {
          ++handed_on;
          continue;
        }
        EXPECT_STREQ(ours, expected);
      }
  // Only the few texts with a string or a character in them.
  EXPECT_LE(handed_on, 2 * 5 * std::size(parameter_sets));
}

}  // namespace
