/*
 * Reads a manifest of one document, numbered pictures and data items, and builds the skin
 * container from it in memory. qm_read_manifest fills the lists, resolving paths against a folder;
 * qm_pack then loads each file, checks it and hands it to one cQmWriter: the document first, then
 * the pictures by number, then the data. The links found in the document are kept until the end
 * and compared with what was added. Failures come back as false with a reason in the error string,
 * and the container is filled only when everything has passed.
 */
#include "tools/qmpack/qm_pack.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <set>

#include "core/qsf_base_error.h"
#include "core/qsf_base_exception_log.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_bitmaps.h"
#include "core/qsf_platform_file.h"
#include "images/qsf_png.h"
#include "markup/qsf_parser_runeform.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_object.h"
#include "skins/com_skins_lint.h"

namespace {

// Takes the newest record: records count from 1, so Count() is the index of the last.
std::string logged_cause(const cException& object) {
  const cExceptionLog* log = object.ExceptionLog();
  if (log == nullptr || log->Count() == 0) return "no cause logged";
  return log->Record(log->Count())->text;
}

// Returns false so that a caller can set the error and leave in one statement.
bool fail(std::string& error, std::string text) {
  error = std::move(text);
  return false;
}

// The next blank-separated word of the line; the line keeps the rest.
std::string_view next_word(std::string_view& line) {
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  size_t end = line.find_first_of(" \t", start);
  // Without a further blank end is npos, which substr takes as the rest of the text.
  std::string_view word = line.substr(start, end == std::string_view::npos ? end : end - start);
  line = end == std::string_view::npos ? std::string_view{} : line.substr(end);
  return word;
}

// The carriage return is trimmed as well, so a manifest with CRLF line ends reads the same.
std::string_view trimmed(std::string_view text) {
  size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(start, end - start + 1);
}

// The whole word must be a number that fits 32 bits: "12x", "-1", "4294967296" and an empty word
// are refused.
bool read_number(std::string_view word, uint32_t& number) {
  auto [end, status] = std::from_chars(word.data(), word.data() + word.size(), number);
  return status == std::errc{} && end == word.data() + word.size();
}

// A path from the root is kept as it is; "pic.png" in "skin" becomes "skin/pic.png".
std::string joined(std::string_view folder, std::string_view path) {
  if (path.starts_with('/') || folder.empty()) return std::string(path);
  std::string text(folder);
  if (!text.ends_with('/')) text += '/';
  return text.append(path);
}

// One manifest line, without its line number in the error.
bool read_item(std::string_view line, std::string_view folder, rQmManifest& manifest, std::string& error) {
  // Words are taken off the front and the rest of the line is the path, so a path may contain
  // blanks: "data 7 zlib lists/my names.txt" gives id 7, compressed, and "lists/my names.txt".
  std::string_view keyword = next_word(line);
  if (keyword == "document") {
    if (!manifest.document.empty()) return fail(error, "a second document");
    std::string_view path = trimmed(line);
    if (path.empty()) return fail(error, "document without a path");
    manifest.document = joined(folder, path);
    return true;
  }
  if (keyword == "image") {
    rQmImageItem item;
    if (!read_number(next_word(line), item.number)) return fail(error, "image without a number");
    std::string_view path = trimmed(line);
    if (path.empty()) return fail(error, "image without a path");
    item.path = joined(folder, path);
    manifest.images.push_back(std::move(item));
    return true;
  }
  if (keyword == "data") {
    rQmDataItem item;
    if (!read_number(next_word(line), item.id)) return fail(error, "data without an id");
    std::string_view storage = next_word(line);
    if (storage != "zlib" && storage != "stored") return fail(error, "data storage is zlib or stored");
    item.compress = storage == "zlib";
    std::string_view path = trimmed(line);
    if (path.empty()) return fail(error, "data without a path");
    item.path = joined(folder, path);
    manifest.data.push_back(std::move(item));
    return true;
  }
  return fail(error, "unknown item \"" + std::string(keyword) + "\"");
}

// Three passes after the size checks: the markup must parse, the skin must load from it, and the
// lint must find nothing. The lint also fills links, which qm_pack needs later.
bool check_document(const tBytes& text, const std::string& path, rSkinLinks& links, std::string& error) {
  if (text.empty()) return fail(error, path + ": the document is empty");
  if (text.size() > static_cast<size_t>(cnXMaxDocumentBytes))
    return fail(error, path + ": the document is larger than the reader takes");
  std::unique_ptr<cMemoryFlow> flow = cMemoryFlow::CreateFrom(text.data(), static_cast<int64_t>(text.size()));
  cParserRuneform parser;
  if (!flow->Open() || !parser.Open(flow.get()))
    return fail(error, path + ": the document does not parse: " + logged_cause(parser));
  // The program reads it as a skin; what it would refuse never ships.
  flow->Seek(0);
  rSkinClock skin;
  if (!skin.LoadFromFlow(flow.get())) {
    std::vector<std::string> reasons;
    skin_log_errors(&skin, reasons);
    std::string joined;
    for (const std::string& reason : reasons) joined += (joined.empty() ? "" : ", ") + reason;
    return fail(error, path + ": the skin does not read: " + (joined.empty() ? "no skin section" : joined));
  }
  // What the skin reads as nothing (an expression that does not read, a clip
  // that names no path) is a fault of the document all the same.
  std::vector<std::string> warnings;
  skin_lint(skin, warnings, links);
  if (!warnings.empty()) return fail(error, path + ": " + warnings.front());
  return true;
}

// Decodes the picture as the reader will and takes its size for the header.
bool check_image(const tBytes& png, const std::string& path, rXImageHeader& header, std::string& error) {
  // The header and the picture share the reader's limit, so the header's size is taken off what
  // the picture may use.
  if (png.size() > static_cast<size_t>(cnXMaxImageBytes) - cnXImageHeaderSize)
    return fail(error, path + ": the picture is larger than the reader takes");
  std::unique_ptr<cMemoryFlow> flow = cMemoryFlow::CreateFrom(png.data(), static_cast<int64_t>(png.size()));
  cImagePNG image;
  if (!flow->Open() || !image.Open(flow.get()))
    return fail(error, path + ": the picture does not decode as PNG: " + logged_cause(image));
  cBitmap* bitmap = image.Bitmap(0);
  if (bitmap == nullptr) return fail(error, path + ": the picture has no bitmap");
  header.width = static_cast<uint32_t>(bitmap->Width());
  header.height = static_cast<uint32_t>(bitmap->Height());
  return true;
}

// Once sorted, the number at index i must be i + 1. Numbers 1, 2, 2 stop at index 2, where 2
// equals i: given twice. Numbers 1, 3 stop at index 1: 2 is missing.
bool check_image_numbers(std::vector<rQmImageItem>& images, std::string& error) {
  std::stable_sort(images.begin(), images.end(),
                   [](const rQmImageItem& a, const rQmImageItem& b) { return a.number < b.number; });
  // The loader asks for pictures 1, 2, ... up to their count.
  for (size_t i = 0; i < images.size(); ++i) {
    if (images[i].number == i + 1) continue;
    // Tested before the duplicate case, as a 0 at index 0 would equal i there and be told as given
    // twice.
    if (images[i].number == 0) return fail(error, "image numbers start at 1");
    if (images[i].number == i) return fail(error, "image " + std::to_string(i) + " is given twice");
    return fail(error, "image numbers run from 1 without gaps: " + std::to_string(i + 1) + " is missing");
  }
  return true;
}

bool add_data(cQmWriter& writer, const rQmDataItem& item, std::string& error) {
  tBytes bytes;
  if (!qm_load_file(item.path, bytes, error)) return false;
  if (bytes.empty()) return fail(error, item.path + ": an empty data item cannot be fetched");
  if (item.compress) {
    tBytes stream;
    if (!qm_deflate(bytes.data(), bytes.size(), stream)) return fail(error, item.path + ": does not deflate");
    bytes = std::move(stream);
  }
  // The limit is on the stored form, after deflating, so a compressed item may be larger than this
  // on disk.
  if (bytes.size() > static_cast<size_t>(cnXMaxDataBytes))
    return fail(error, item.path + ": the data item is larger than the reader takes");
  if (!writer.AddData(item.id, bytes)) return fail(error, item.path + ": " + writer.Error());
  return true;
}

}  // namespace

bool qm_load_file(const std::string& path, tBytes& bytes, std::string& error) {
  cFileFlow flow(file_name_from_native(path), 1);
  if (!flow.Open()) return fail(error, path + ": cannot open: " + logged_cause(flow));
  int64_t size = flow.Size();
  // Read takes a 32-bit length, so a larger file is refused before memory is taken for it.
  if (size < 0 || size > INT32_MAX) return fail(error, path + ": cannot tell its size or too large");
  bytes.assign(static_cast<size_t>(size), 0);
  // An empty file loads with success and no bytes; whether that is acceptable is the caller's to
  // decide.
  if (size > 0 && !flow.Read(bytes.data(), static_cast<int32_t>(size)))
    return fail(error, path + ": cannot read: " + logged_cause(flow));
  return true;
}

bool qm_save_file(const std::string& path, const tBytes& bytes, std::string& error) {
  cFileFlow flow(file_name_from_native(path), 2);
  // Checked before OpenNew, so data too large to write is refused before a new file is begun.
  if (bytes.size() > INT32_MAX) return fail(error, path + ": too large to write");
  // The close counts as part of writing, since a failure to store the data may show only then.
  if (!flow.OpenNew() || !flow.Write(bytes.data(), static_cast<int32_t>(bytes.size())) || !flow.Close())
    return fail(error, path + ": cannot write: " + logged_cause(flow));
  return true;
}

bool qm_read_manifest(std::string_view text, std::string_view folder, rQmManifest& manifest,
                      std::string& error) {
  // Starts anew; after a failure it may hold the items read before the bad line.
  manifest = {};
  size_t number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Blank and comment lines count too, so the number in an error matches the line in an editor.
    ++number;
    if (line.empty() || line.starts_with('#')) continue;
    if (!read_item(line, folder, manifest, error)) {
      error = "line " + std::to_string(number) + ": " + error;
      return false;
    }
  }
  if (manifest.document.empty()) return fail(error, "the manifest names no document");
  return true;
}

bool qm_pack(const rQmManifest& manifest, tBytes& container, std::string& error) {
  container.clear();
  cQmWriter writer;
  tBytes document;
  rSkinLinks links;
  if (!qm_load_file(manifest.document, document, error) ||
      !check_document(document, manifest.document, links, error))
    return false;
  if (!writer.AddDocument(std::string_view(reinterpret_cast<const char*>(document.data()), document.size())))
    return fail(error, manifest.document + ": " + writer.Error());

  // A copy, because the check sorts it into number order and the manifest is const.
  std::vector<rQmImageItem> images = manifest.images;
  if (!check_image_numbers(images, error)) return false;
  for (const rQmImageItem& item : images) {
    tBytes png;
    // The number comes from the manifest; check_image fills in width and height from the decoded
    // picture.
    rXImageHeader header{0, 0, item.number};
    if (!qm_load_file(item.path, png, error) || !check_image(png, item.path, header, error)) return false;
    if (!writer.AddImage(header, png)) return fail(error, item.path + ": " + writer.Error());
  }

  // Data ids may have gaps, unlike picture numbers, so a data link is looked up in this set while
  // a picture link needs only a range test.
  std::set<uint32_t> ids;
  for (const rQmDataItem& item : manifest.data) {
    if (item.id == 0) return fail(error, item.path + ": data ids start at 1");
    if (!ids.insert(item.id).second)
      return fail(error, "data id " + std::to_string(item.id) + " is given twice");
    if (!add_data(writer, item, error)) return false;
  }
  // Every picture and data item the document links to is in the container.
  for (const int32_t n : links.images)
    if (n < 1 || static_cast<size_t>(n) > images.size())
      return fail(error, manifest.document + ": the document links to picture img:" + std::to_string(n) +
                             ", which the manifest does not give");
  for (const int32_t n : links.data)
    if (ids.count(static_cast<uint32_t>(n)) == 0)
      return fail(error, manifest.document + ": the document links to data item " + std::to_string(n) +
                             ", which the manifest does not give");
  container = writer.Finish();
  return true;
}
