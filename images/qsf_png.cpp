// The PNG codec: the unit's codes, the image class and the reading loop.
#include "core/qsf_base_text.h"
#include "core/qsf_base_units.h"
#include "images/qsf_png.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

int32_t id_cImagePNG = 0;

void qsf_png_start() {
  if (id_cImagePNG == 0) class_id_new(id_cImagePNG);
}

namespace {
[[maybe_unused]] const bool gPNGUnit = unit_register(310, qsf_png_start, nullptr);
}

namespace {

constexpr rErrorTextEntry kPNGErrors[] = {
    {errPNGFlowCorrupted, "errPNGFlowCorrupted", "Failed to read required number of bytes from flow."},
    {errPNGFlowWrite, "errPNGFlowWrite", "Failed to write required number of bytes to flow."},
    {errPNGInvalidChunkType, "errPNGInvalidChunkType", "Invalid chunk type."},
    {errPNGInvalidImageDims, "errPNGInvalidImageDims", "Invalid image dimensions."},
    {errPNGIHDRNotFirst, "errPNGIHDRNotFirst", "IHDR chunk is not first."},
    {errPNGNonConsecutiveIDAT, "errPNGNonConsecutiveIDAT", "Non consecutive IDAT chunk found."},
    {errPNGMissingNextIDAT, "errPNGMissingNextIDAT", "Missing next IDAT chunk."},
    {errPNGIHDRNotFound, "errPNGIHDRNotFound", "IHDR chunk not found."},
    {errPNGInvalidChunkSize, "errPNGInvalidChunkSize", "Invalid chunk size."},
    {errPNGLoadChunkFailed, "errPNGLoadChunkFailed", "Loading of chunk failed."},
    {errPNGSaveChunkFailed, "errPNGSaveChunkFailed", "Saving of chunk failed."},
    {errPNGUnknownCriticalChunk, "errPNGUnknownCriticalChunk",
     "Encountered an unknown critital chunk - cannot interpret properly the image."},
    {errPNGInvalidCRC, "errPNGInvalidCRC", "Encountered invalid CRC checksum - data may be corrupted."},
    {errPNGLoadNonInterlaced, "errPNGLoadNonInterlaced", "Loading Non Interlaced failed."},
    {errPNGLoadAdam7Interlaced, "errPNGLoadAdam7Interlaced", "Loading Adam7 Interlaced failed."},
    {errPNGLoadRow, "errPNGLoadRow", "Loading single image row failed."},
    {errPNGSaveRow, "errPNGSaveRow", "Saving single image row failed."},
    {errPNGSaveIDAT, "errPNGSaveIDAT", "Saving IDAT chunk failed."},
    {errPNGTooBigMemRequirement, "errPNGTooBigMemRequirement",
     "Encountered too big memory allocation requirement in chunk header."},
    {errPNGInvalidCTypeDepth, "errPNGInvalidCTypeDepth",
     "Encountered invalid combination of Color Type and Bit Depth."},
    {errPNGFailedCreatingAlpha, "errPNGFailedCreatingAlpha", "Failed to build the alpha channel buffer."},
    {errPNGPaletteChunkNF, "errPNGPaletteChunkNF", "PLTE chunk Not Found & is required."},
    {errPNGInvalidPaletteTrans, "errPNGInvalidPaletteTrans",
     "tRNS chunk contains too much entries for palette."},
};

constexpr uint32_t kIHDR = png_chunk_type("IHDR");
constexpr uint32_t kIDAT = png_chunk_type("IDAT");
constexpr uint32_t kIEND = png_chunk_type("IEND");

}  // namespace

std::unique_ptr<cExceptionString> png_error_text(int32_t code) {
  return unit_error_text(code, png_error_text, errPNGFlowCorrupted, errPNGInvalidPaletteTrans, kPNGErrors,
                         std::size(kPNGErrors));
}

void raise_png(int32_t code, std::string_view tag) {
  raise_unit_error(code, png_error_text, tag);
}

void raise_zlib(const char* step, const z_stream_s& z) {
  raise_error(errZLibCall, std::string("{") + step + ":" + (z.msg != nullptr ? z.msg : "") + "}");
}

cImagePNG::cImagePNG(tProgressCallback progress) : cImage(0, 0, 0), mProgress(std::move(progress)) {}

cImagePNG::~cImagePNG() {
  mem_free(mBuffer);
}

bool cImagePNG::CheckType(const rChunkHeader& header, rChunkFlags& flags) {
  for (uint8_t c : header.ch_type)
    if (!is_letter(c)) return false;
  flags.ancillary = header.ch_type[0] & 0x20;
  flags.is_private = header.ch_type[1] & 0x20;
  flags.reserved = header.ch_type[2] & 0x20;
  flags.safe_to_copy = header.ch_type[3] & 0x20;
  return true;
}

void cImagePNG::CallProgress(double percent, const char* tag) {
  if (mProgress && !mProgress(this, percent)) raise_error(errProgressBreak, tag);
}

void cImagePNG::ResetChunks() {
  if (mChunks != nullptr)
    mChunks->DeleteAll();
  else
    mChunks = std::make_unique<cPNG_Entry>();
}

// ---------------------------------------------------------------------------
// Open
// ---------------------------------------------------------------------------

bool cImagePNG::Open(cFlow* flow) {
  return guard(this, false, [&] {
    if (IsOpened()) raise_contract_error(errInvariant, "{IsOpened}");
    if (flow == nullptr) raise_contract_error(errPreCondition, "{flow=NIL}");
    if (!flow->IsOpened()) raise_contract_error(errPreCondition, "{not flow.IsOpened}");
    // The IDAT object and the read buffer live for this call only.
    struct rRelease {
      cImagePNG& png;
      ~rRelease() {
        png.mIDAT.reset();
        mem_free(png.mBuffer);
        png.mBufferSize = 0;
      }
    } release{*this};
    ResetChunks();
    if (!mSkipSignature) ReadSignature(flow);
    CallProgress(0.0, "{cImagePNG.Open}");
    ReadChunks(flow);
    Finish();
    return true;
  });
}

void cImagePNG::ReadSignature(cFlow* flow) {
  uint8_t signature[8];
  if (!flow->Read(signature, 8)) raise_png(errPNGFlowCorrupted, "{flow.Read}");
  if (std::memcmp(signature, cnPNG_Signature, 8) != 0)
    raise_contract_error(errInvariant, "{pngh<>cnPNG_Signature}");
}

void cImagePNG::ReadChunks(cFlow* flow) {
  for (;;) {
    uint8_t raw[8];
    if (!flow->Read(raw, 8)) raise_png(errPNGFlowCorrupted, "{flow.Read}");
    rChunkHeader header;
    header.dt_size = png_get32(raw);
    std::memcpy(header.ch_type, raw + 4, 4);
    rChunkFlags flags;
    if (!CheckType(header, flags)) raise_png(errPNGInvalidChunkType, "{CheckType}");
    const uint32_t type = png_chunk_type(header);
    if (type == kIHDR && mChunks->Count() > 0) raise_png(errPNGIHDRNotFirst, "{mChunks.Count>0}");
    if (type == kIDAT) {
      if (mIDAT == nullptr)
        ReadImageData(flow, header);
      else
        SkipStrayIDAT(flow, header);
      continue;
    }
    if (!ReadChunk(flow, header, flags)) return;
  }
}

bool cImagePNG::ReadChunk(cFlow* flow, rChunkHeader& header, const rChunkFlags& flags) {
  rPNG_Entry* entry = mChunks->AddChunk(header, this, nullptr, nullptr, flags);
  if (entry == nullptr) raise_png(errPNGInvalidChunkType, "{entry=NIL}");
  if (entry->cobj == nullptr) {
    if (flags.ancillary == 0) raise_png(errPNGUnknownCriticalChunk, "{not flags.ancillary}");
    SkipChunk(flow, header);
    return true;
  }
  if (header.dt_size != 0) EnsureBuffer(flow, header.dt_size);
  uint8_t crc_bytes[4];
  if ((header.dt_size != 0 && !flow->Read(mBuffer, static_cast<int32_t>(header.dt_size))) ||
      !flow->Read(crc_bytes, 4))
    raise_png(errPNGFlowCorrupted, "{flow.Read}");
  const uint32_t crc = png_crc(png_crc(png_crc_start, header.ch_type, 4), mBuffer, header.dt_size);
  if (crc != png_get32(crc_bytes)) raise_png(errPNGInvalidCRC, "{lcrc<>ccrc}");
  if (!entry->cobj->LoadChunk(flow, mBuffer, nullptr, header.dt_size))
    raise_png(errPNGLoadChunkFailed, "{entry.cobj.LoadChunk}");
  return png_chunk_type(header) != kIEND;
}

// One buffer serves every chunk and the image data: it starts at the smaller
// of the flow's size and cnSafeBlock and grows only for a larger chunk, never
// beyond what the flow can hold or the safe limit.
void cImagePNG::EnsureBuffer(cFlow* flow, uint32_t size) {
  if (mBuffer != nullptr && size <= mBufferSize) return;
  const int64_t flow_size = flow->Size();
  int64_t allocation = size;
  if (mBuffer == nullptr && flow_size >= 0 && size < cnSafeBlock)
    allocation = std::max<int64_t>(size, std::min<int64_t>(flow_size, cnSafeBlock));
  if (flow_size >= 0 && allocation > flow_size) raise_png(errPNGInvalidChunkSize, "{aloc>flow.Size}");
  if (allocation > int64_t{cnSafeBlock} * cnPNG_MAXSAFE)
    raise_png(errPNGTooBigMemRequirement, "{aloc>cnSafeBlock*cnPNG_MAXSAFE}");
  mem_free(mBuffer);
  mBufferSize = 0;
  if (!mem_alloc(mBuffer, allocation)) raise_error(errNEnoughMem, "{mem_alloc}");
  mBufferSize = static_cast<uint32_t>(allocation);
}

void cImagePNG::SkipChunk(cFlow* flow, const rChunkHeader& header) {
  if (!flow->Seek(flow->Curr() + header.dt_size + 4)) raise_error(errQSFCall, "{flow.Seek}");
}

// A further IDAT run after the image was decoded is only worth a note.
void cImagePNG::SkipStrayIDAT(cFlow* flow, const rChunkHeader& header) {
  try {
    raise_png(errPNGNonConsecutiveIDAT, "[warning]");
  } catch (const exError& warning) {
    log_exception(warning, this);
  }
  SkipChunk(flow, header);
}

void cImagePNG::AddExternal(eSingleChunk kind, const char* type_text) {
  if (mChunks->Single(kind) != nullptr) return;
  rChunkHeader header{0, {}};
  rPNG_Entry* entry = mChunks->AddChunk(header, this, nullptr, type_text, rChunkFlags{});
  if (entry == nullptr) raise_png(errPNGInvalidChunkType, "{mChunks.AddChunk}");
  if (!entry->cobj->LoadChunk(nullptr, nullptr, nullptr, 0))
    raise_png(errPNGLoadChunkFailed, "{entry.cobj.LoadChunk}");
}

void cImagePNG::ReadImageData(cFlow* flow, const rChunkHeader& header) {
  if (mExternalPalette != nullptr) AddExternal(scPLTE, "PLTE");
  if (mExternalTransparency != nullptr) AddExternal(scTRNS, "tRNS");
  mIDAT = std::make_unique<cPNG_IDAT>(this, header);
  SetUpImage(flow);
  if (!mIDAT->LoadChunk(flow, mBuffer, &header, mBufferSize)) {
    FillRowsNotWritten(mIDAT->RowsWritten());
    raise_png(errPNGLoadChunkFailed, "{IDAT.LoadChunk}");
  }
  mUnfilled = false;
}

void cImagePNG::FillRowsNotWritten(int32_t first) {
  if (!mUnfilled) return;
  mUnfilled = false;
  cBitmap* bitmap = mCommonImageSpace;
  if (bitmap == nullptr || first >= bitmap->Height()) return;
  // Create's own fill: the colour the bitmap had then, alpha included, the
  // versions untouched.
  const uint32_t now = bitmap->BackgroundColor();
  bitmap->SetBackgroundColor(mFillColor);
  rRectInt rest{};
  rest.Init(0, std::max(first, 0), bitmap->Width(), bitmap->Height());
  bitmap->Clear(0, -255, &rest, cnBitmapKeepVersion);
  bitmap->SetBackgroundColor(now);
}

// The image's bitmap at the first IDAT: 32-bit when the image has alpha
// (palette alphas included), else the platform's 24-bit format.
void cImagePNG::SetUpImage(cFlow* flow) {
  const cPNG_IHDR* ihdr = mChunks->IHDR();
  if (ihdr == nullptr) raise_png(errPNGIHDRNotFound, "{mChunks.IHDR=NIL}");
  if (ihdr->width == 0 || ihdr->height == 0) raise_png(errPNGInvalidImageDims, "{dx or dy = 0}");
  // The format allows at most 2^31 - 1 either way; the pixel count is capped
  // before anything is allocated for it.
  if (ihdr->width > 0x7FFFFFFFu || ihdr->height < 0) raise_png(errPNGInvalidImageDims, "{dx or dy > 2^31-1}");
  if (int64_t{ihdr->width} * ihdr->height > mMaxPixels)
    raise_png(errPNGInvalidImageDims, "{dx*dy>MaxPixels}");
  // Deflate packs at most 1,032 bytes into one, so image data beyond that many
  // times what is left of the flow cannot be there: a few bytes of header would
  // otherwise have a bitmap of hundreds of megabytes allocated. (The rows'
  // filter bytes are left out, which keeps the bound low for interlaced data.)
  const int64_t left = flow->Size() - flow->Curr();
  if (flow->Size() >= 0 && ihdr->height > 0 && ihdr->row_bytes > 0 &&
      ihdr->row_bytes > (left * 1032 + 1032) / ihdr->height)
    raise_png(errPNGTooBigMemRequirement, "{image data>1032*flow}");
  // tRNS gives alpha in every colour type it applies to: palette alphas, and
  // the key of grey and RGB images, which the rows compare with the samples as
  // stored (before gamma, all 16 bits), so no other colour becomes transparent.
  const cPNG_tRNS* trns = mChunks->tRNS();
  const uint8_t type = ihdr->color_type;
  const bool alpha = type == cnCM_GreyAlpha || type == cnCM_RGBA ||
                     (trns != nullptr && (type == cnCM_Grey || type == cnCM_RGB ||
                                          (type == cnCM_Palette && trns->alpha_count > 0)));
  // Rows in file order are not filled first: each is written whole, and a
  // failure fills and paints those not reached (FillRowsNotWritten and
  // cPNG_IDAT::PaintRowsNotReached). Interlaced passes leave holes until the
  // last one, so their bitmap is filled and painted at once.
  const bool unfilled = ihdr->interlace == 0;
  CreateCommonImageSpace(
      static_cast<int32_t>(ihdr->width), ihdr->height,
      alpha ? (platform_pixel_format() == px24RGB ? cnBitmap32RGBA : cnBitmap32BGRA) : cnBitmapNative,
      !unfilled);
  cBitmap* bitmap = mCommonImageSpace;
  mUnfilled = unfilled;
  mFillColor = bitmap->BackgroundColor();
  if (const cPNG_bKGD* bkgd = mChunks->bKGD(); bkgd != nullptr && bkgd->Color() != rgb_none) {
    bitmap->SetBackgroundColor(bkgd->Color());
    if (ihdr->interlace != 0 && bkgd->Color() != 0xFF000000u && !bitmap->Clear(bkgd->Color(), -1))
      raise_error(errQSFCall, "{Bitmap.Clear}");
  }
}

void cImagePNG::Finish() {
  if (mChunks->IHDR() == nullptr) raise_png(errPNGIHDRNotFound, "{mChunks.IHDR=NIL}");
  // An image without image data is no image: answering true would leave the
  // caller with an image that is not opened.
  if (mIDAT == nullptr) raise_png(errPNGMissingNextIDAT, "{IDAT=NIL}");
  CallProgress(100.0, "{cImagePNG.Open}");
  if (!mKeepChunks) mChunks.reset();
}

// ---------------------------------------------------------------------------
// Clone
// ---------------------------------------------------------------------------

cImage* cImagePNG::Clone(bool deep, cImage* target) {
  return guard(this, static_cast<cImage*>(nullptr), [&]() -> cImage* {
    std::unique_ptr<cImagePNG> own;
    cImagePNG* copy = nullptr;
    if (target == nullptr) {
      own = std::make_unique<cImagePNG>(mProgress);
      copy = own.get();
    } else {
      copy = dynamic_cast<cImagePNG*>(target);
      if (copy == nullptr || copy == this) raise_contract_error(errPreCondition, "{target}");
    }
    copy->mChunks.reset();
    if (mChunks != nullptr) {
      copy->mChunks.reset(static_cast<cPNG_Entry*>(mChunks->Clone()));
      if (copy->mChunks == nullptr) raise_error(errNEnoughMem, "{mChunks.Clone}");
      copy->mChunks->SetOwner(copy);
    }
    copy->mProgress = mProgress;
    copy->mSkipSignature = mSkipSignature;
    copy->mKeepChunks = mKeepChunks;
    copy->mBlendBackground = mBlendBackground;
    copy->mOmitSignature = mOmitSignature;
    copy->mNoFilter = mNoFilter;
    copy->mCompressionLevel = mCompressionLevel;
    copy->mBackgroundRed = mBackgroundRed;
    copy->mBackgroundGreen = mBackgroundGreen;
    copy->mBackgroundBlue = mBackgroundBlue;
    copy->mMaxPixels = mMaxPixels;
    // Only the source's own PLTE and tRNS carry over, as the copy's own ones.
    const bool own_palette = mChunks != nullptr && mExternalPalette == mChunks->PLTE();
    const bool own_trns = mChunks != nullptr && mExternalTransparency == mChunks->tRNS();
    copy->mExternalPalette = own_palette && copy->mChunks ? copy->mChunks->PLTE() : nullptr;
    copy->mExternalTransparency = own_trns && copy->mChunks ? copy->mChunks->tRNS() : nullptr;
    if (cImage::Copy(deep, copy) == nullptr) raise_error(errNEnoughMem, "{inherited Clone}");
    own.release();
    return copy;
  });
}
