// The JPEG codec: cImageJPEG decodes a JPEG from a flow into the common bitmap
// of an image (px24BGR; grey pictures also get a 256-entry grey palette) and
// encodes the current bitmap of an image as a baseline JPEG. The work is done
// by libjpeg (version 6 interface) over the codec's own flow source and
// destination managers.
#pragma once

#include <cstdint>
#include <memory>

#include "core/qsf_base_error.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_bitmaps.h"
#include "images/qsf_png.h"

extern int32_t id_cImageJPEG;

// Takes the unit's class id.
void qsf_jpeg_start();

enum : int32_t {
  errJPEGError = 299,
};

// The unit's code-to-text function; other codes go to the base unit's.
std::unique_ptr<cExceptionString> jpeg_error_text(int32_t code);

// Library failures are logged as errJPEGError with the library's message and
// its code, "{Empty input file(Code:42)}"; library warnings and traces only add
// "{Warning:...(MsgLevel:-1)}" entries and the work goes on.
class cImageJPEG : public cImage {
 public:
  // DCT method for decoding (0 slow integer, 1 fast integer, 2 floating
  // point) and quality for encoding (the library clamps it to 1..100). There
  // is no default quality: the callers choose it.
  cImageJPEG(uint8_t dct_method, int32_t quality, tProgressCallback progress);
  bool Identify(int32_t id) const override { return id == id_cImageJPEG || cImage::Identify(id); }

  // A copy with the same settings, in target when it is a cImageJPEG (else a
  // new one); nullptr on failure.
  cImage* Clone(bool deep, cImage* target = nullptr) override;
  // Reads one JPEG from the flow's position. CMYK and YCCK pictures fail; a
  // picture cut short decodes with what the library makes of the rest. The
  // flow is read ahead of the picture: a plain memory flow holding the rest
  // in one chunk is read in place (without a progress callback) and left at
  // its end.
  bool Open(cFlow* flow) override;
  // Writes the RGB of from's current bitmap (alpha dropped) as a baseline JFIF.
  bool SaveFrom(cFlow* flow, cImage* from) override;

  // Sizes come from the file: a picture of more pixels is refused before its
  // bitmap is allocated.
  int64_t MaxPixels() const { return mMaxPixels; }
  void SetMaxPixels(int64_t pixels) { mMaxPixels = pixels; }

  uint8_t mDctMethod;
  int32_t mQuality;
  tProgressCallback mProgress;

 private:
  void Decode(cFlow* flow);
  void Encode(cFlow* flow, cBitmap* bitmap);

  int64_t mMaxPixels = cnPNG_MaxPixels;
};
