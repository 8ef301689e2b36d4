// Images and SVG documents loaded by file name: the embedded-file table first,
// the disk second, the codec chosen by the name's extension.
#include <memory>
#include <string>

#include "core/qsf_base_exception_log.h"
#include "core/qsf_base_resources.h"
#include "core/qsf_base_text.h"
#include "core/qsf_platform_file.h"
#include "images/qsf_jng.h"
#include "images/qsf_jpeg.h"
#include "images/qsf_png.h"
#include "images/qsf_svg.h"
#include "render/qsf_renderer_images.h"

namespace {

// The first message an object logged, the root of a failed load, with its
// code and the code's name.
std::string first_cause(const cException& object) {
  const cExceptionLog* log = object.ExceptionLog();
  if (log == nullptr || log->Count() == 0) return {};
  const rExceptionLog* r = log->Record(1);
  std::string name;
  if (r->error_text != nullptr) name = r->error_text(r->code)->Name();
  return r->text + " [" + std::to_string(r->code) + (name.empty() ? "" : " " + name) + "]";
}

// The extension in the form it is compared in: upper case, without trailing
// blanks, with its dot.
std::string extension_key(std::string_view name) {
  const cFileName file_name(name);
  return str_trim_upper(file_name.Extension());
}

// Opens the document or image from the embedded entry of the name, else from
// the file (read-only: a read-only file or medium must load, and no writer
// handle is held on the user's files). Raises errRunTime with the cause.
template <class Open>
void open_by_name(std::string_view name, cException& image, Open&& open, std::string_view tag) {
  std::unique_ptr<cFlow> flow;
  if (const rResourceEntry* entry = resource_find(name)) {
    auto memory = cMemoryFlow::CreateFrom(entry->data, entry->size);
    if (memory == nullptr) raise_error(errRunTime, tag, svg_quoted(name), "cannot copy the embedded entry");
    flow = std::move(memory);
  } else {
    flow = std::make_unique<cFileFlow>(name, 1);
  }
  if (!flow->Open()) raise_error(errRunTime, tag, svg_quoted(name), first_cause(*flow));
  if (!open(flow.get())) raise_error(errRunTime, tag, svg_quoted(name), first_cause(image));
}

template <class T, class Make, class Open>
T* load_by_name(std::string_view name, cBase* log, Make&& make, Open&& open, std::string_view tag) {
  std::unique_ptr<T> image;
  try {
    image = make();
    if (image == nullptr) return nullptr;
    open_by_name(
        name, *image, [&](cFlow* flow) { return open(*image, flow); }, tag);
    return image.release();
  } catch (const std::exception& e) {
    if (log != nullptr) log_exception(e, log);
    return nullptr;
  }
}

}  // namespace

cImage* load_image_file(std::string_view name, cBase* log) {
  const std::string ext = extension_key(name);
  auto make = [&]() -> std::unique_ptr<cImage> {
    if (ext == ".JPG" || ext == ".JPEG") return std::make_unique<cImageJPEG>(0, 85, nullptr);
    if (ext == ".PNG") return std::make_unique<cImagePNG>();
    if (ext == ".JNG") return std::make_unique<cImageJNG>();
    return nullptr;
  };
  return load_by_name<cImage>(
      name, log, make, [](cImage& image, cFlow* flow) { return image.Open(flow); }, "{load_image_file}");
}

cImageSVG* load_svg_file(std::string_view name, cBase* log) {
  if (extension_key(name) != ".SVG") return nullptr;
  return load_by_name<cImageSVG>(
      name, log, [] { return std::make_unique<cImageSVG>(); },
      [](cImageSVG& svg, cFlow* flow) { return svg.Open(flow, nullptr); }, "{load_svg_file}");
}
