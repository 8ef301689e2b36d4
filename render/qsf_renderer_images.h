// Images and SVG documents loaded by file name.
#pragma once

#include <string_view>

class cBase;
class cImage;
class cImageSVG;

// A new image owned by the caller, or nullptr. The codec follows the name's
// extension, whatever its case: ".jpg" and ".jpeg" JPEG, ".png" PNG, ".jng"
// JNG; any other extension gives nullptr without touching the disk. A name in
// the embedded-file table is read from there, else the file is read from the
// disk (opened for reading only). A failure to open or decode is logged into
// log when one is given (a cException or a cExceptionLog), as errRunTime with
// the cause.
cImage* load_image_file(std::string_view name, cBase* log = nullptr);
// The same for SVG documents: ".svg" only.
cImageSVG* load_svg_file(std::string_view name, cBase* log = nullptr);
