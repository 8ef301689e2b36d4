// The JNG codec: the unit's codes, the image class, the reading loop, the
// writer's chunk order and the JHDR chunk.
#include "core/qsf_base_units.h"
#include "images/qsf_jng.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Reads and writes JNG pictures, whose colour is a JPEG stream and whose optional alpha is a
// PNG-style IDAT stream, on top of the PNG image class. Open checks the signature, then
// ReadJNGChunks hands each chunk to the header reader, a stream decoder or the inherited
// ReadChunk. JHDR has to come before the first stream, because that stream's size and alpha come
// from it when BuildImage creates the bitmap both streams share. Writing goes the other way:
// SaveFrom picks the bitmap, and WriteJNG queues chunk objects that save themselves in list order.
// mJHDR only points into the chunk list and must not outlive it.
int32_t id_cImageJNG = 0;

void qsf_jng_start() {
  // A second call keeps the id already given out, so objects tagged with it stay valid.
  if (id_cImageJNG == 0) class_id_new(id_cImageJNG);
}

namespace {
// The variable exists for its initializer, which registers the start routine during static
// initialisation, before anything here calls it.
[[maybe_unused]] const bool gJNGUnit = unit_register(330, qsf_jng_start, nullptr);
}

namespace {

// The first and last entries are also the bounds jng_error_text passes on, so a code added at
// either end has to move those bounds too.
constexpr rErrorTextEntry kJNGErrors[] = {
    {errJNGJHDRNotFirst, "errJNGJHDRNotFirst", "JHDR chunk is not first."},
    {errJNGMultipleJHDR, "errJNGMultipleJHDR", "Multiple occurences of JHDR chunk is not allowed."},
    {errJNGBuildBitmap, "errJNGBuildBitmap", "Failed to initialize the internal bitmap."},
    {errJNGReadingJPEG, "errJNGReadingJPEG", "Failed reading internal JPEG stream."},
    {errJNGJHDRNotFound, "errJNGJHDRNotFound", "JHDR chunk not found."},
    {errJNGInvalidCType, "errJNGInvalidCType", "Encountered invalid Color Type."},
    {errJNGInvalidDepth, "errJNGInvalidDepth", "Encountered invalid Bit Depth."},
};

[[noreturn]] void raise_jng(int32_t code, std::string_view tag) {
  raise_unit_error(code, jng_error_text, tag);
}

constexpr uint32_t kJHDR = png_chunk_type("JHDR");
constexpr uint32_t kJDAT = png_chunk_type("JDAT");
constexpr uint32_t kJDAA = png_chunk_type("JDAA");
constexpr uint32_t kJSEP = png_chunk_type("JSEP");
constexpr uint32_t kIDAT = png_chunk_type("IDAT");

// The array reference of five chars admits only four-letter literals. The size stays 0, since
// these headers are made here and not read from a flow.
rChunkHeader header_of(const char (&type)[5]) {
  rChunkHeader header{0, {}};
  std::memcpy(header.ch_type, type, 4);
  return header;
}

// The picture's height: JHDR stores it signed and the absolute value counts.
int64_t jhdr_height(const rJHDR& data) {
  // Widened before abs, because the absolute value of the lowest 32-bit number does not fit 32
  // bits: -2147483648 gives 2147483648, and -480 gives 480.
  return std::abs(int64_t{data.height});
}

}  // namespace

std::unique_ptr<cExceptionString> jng_error_text(int32_t code) {
  return unit_error_text(code, jng_error_text, errJNGJHDRNotFirst, errJNGInvalidDepth, kJNGErrors,
                         std::size(kJNGErrors));
}

// ---------------------------------------------------------------------------
// JHDR
// ---------------------------------------------------------------------------

cPNG_Chunk* cJNG_JHDR::Clone() const {
  return new (std::nothrow) cJNG_JHDR(*this);
}

// Takes the 16 bytes in file order: two 4-byte sizes, then eight single bytes. An unknown colour
// type is refused before an IHDR is added for it.
void cJNG_JHDR::Load() {
  mData.width = TakeLong();
  mData.height = static_cast<int32_t>(TakeLong());
  uint8_t bytes[8];
  Take(bytes, 8);
  mData.ctype = bytes[0];
  mData.image_sample_depth = bytes[1];
  mData.image_compression = bytes[2];
  mData.image_interlace = bytes[3];
  mData.alpha_sample_depth = bytes[4];
  mData.acompr = bytes[5];
  mData.alpha_filter = bytes[6];
  mData.alpha_interlace = bytes[7];
  const uint8_t c = mData.ctype;
  if (c != cnJNG_Grey && c != cnJNG_Colour && c != cnJNG_GreyAlpha && c != cnJNG_ColourAlpha)
    raise_jng(errJNGInvalidCType, "{mData.ctype}");
  // The PNG header the colour-dependent chunks read, kept by the list as its IHDR.
  rChunkHeader header = header_of("IHDR");
  // No object is passed, only the type name, so the list supplies the IHDR object itself; the cast
  // below relies on that.
  rPNG_Entry* entry = mPng->Chunks()->AddChunk(header, mPng, nullptr, "IHDR", rChunkFlags{});
  if (entry == nullptr) raise_png(errPNGInvalidChunkType, "{mChunks.AddChunk}");
  auto* ihdr = static_cast<cPNG_IHDR*>(entry->cobj);
  ihdr->width = mData.width;
  // The one height that exceeds the signed range, 2147483648, is limited to 2147483647 here;
  // BuildImage works from the JHDR value instead.
  ihdr->height = static_cast<int32_t>(std::min<int64_t>(jhdr_height(mData), INT32_MAX));
  // Depth, compression, filter and interlace are the alpha fields of JHDR, since the PNG-coded
  // part of a JNG is its alpha; the JPEG stream carries its own parameters.
  ihdr->bit_depth = mData.alpha_sample_depth;
  ihdr->color_type = c == cnJNG_Grey || c == cnJNG_GreyAlpha ? cnCM_Grey : cnCM_RGB;
  ihdr->compression = mData.acompr;
  ihdr->filter = mData.alpha_filter;
  ihdr->interlace = mData.alpha_interlace;
  // Called once every field is set, so that what it prepares rests on the complete header.
  ihdr->Prepare();
  mHeader = ihdr;
}

// Offsets match Load: data[8] is its bytes[0]. The type written is a colour one even for a grey
// picture, and the bytes not set stay 0, which means no interlacing and, for alpha, PNG
// compression. A failure is caught by guard and answered as false, which WriteJNG turns into an
// error of its own.
bool cJNG_JHDR::SaveChunk(cFlow* flow) {
  return guard(mPng, false, [&] {
    const cBitmap* bitmap = mPng->SaveBitmap();
    const bool alpha = bitmap->HasAlpha();
    uint8_t data[16] = {};
    png_put32(data, static_cast<uint32_t>(bitmap->Width()));
    png_put32(data + 4, static_cast<uint32_t>(bitmap->Height()));
    data[8] = alpha ? cnJNG_ColourAlpha : cnJNG_Colour;
    data[9] = 8;   // image sample depth
    data[10] = 8;  // image compression: JPEG
    data[12] = alpha ? 8 : 0;
    WriteChunk(flow, data, sizeof data);
    return true;
  });
}

// ---------------------------------------------------------------------------
// cImageJNG
// ---------------------------------------------------------------------------

cImageJNG::cImageJNG(tProgressCallback progress) : cImagePNG(std::move(progress)) {}

cImageJNG::~cImageJNG() = default;

// A size of 0 leaves the buffer as it is, possibly nil, so callers must not read through the
// result for an empty chunk.
uint8_t* cImageJNG::ReadBuffer(cFlow* flow, uint32_t size) {
  if (size != 0) EnsureBuffer(flow, size);
  return mBuffer;
}

const uint8_t* cImageJNG::ReadChunkData(cFlow* flow, const rChunkHeader& header, const char* read_tag) {
  uint8_t* data = ReadBuffer(flow, header.dt_size);
  uint8_t crc_bytes[4];
  if ((header.dt_size != 0 && !flow->Read(data, static_cast<int32_t>(header.dt_size))) ||
      !flow->Read(crc_bytes, 4))
    raise_png(errPNGFlowCorrupted, read_tag);
  // The checksum covers the type and the data but not the length. It starts from all ones and is
  // inverted at the end, as PNG defines it.
  uint32_t crc = crc32_update(0xFFFFFFFFu, header.ch_type, 4);
  crc = ~crc32_update(crc, data, static_cast<int32_t>(header.dt_size));
  if (crc != png_get32(crc_bytes)) raise_png(errPNGInvalidCRC, "{lcrc<>ccrc}");
  return data;
}

void cImageJNG::ReleaseStreams() {
  mAlpha.reset();
  mJpeg.reset();
  mem_free(mBuffer);
  mBufferSize = 0;
  // The JHDR object belongs to the chunk list, so the pointer survives only when the chunks are
  // kept and the list still exists.
  if (!mKeepChunks || mChunks == nullptr) mJHDR = nullptr;
}

bool cImageJNG::Open(cFlow* flow) {
  return guard(this, false, [&] {
    if (IsOpened()) raise_contract_error(errInvariant, "{IsOpened}");
    if (flow == nullptr) raise_contract_error(errPreCondition, "{flow=NIL}");
    if (!flow->IsOpened()) raise_contract_error(errPreCondition, "{not flow.IsOpened}");
    // Runs on success, failure and cancel alike. It is declared after the checks above, so calling
    // Open on an image already open does not release anything of it.
    struct rRelease {
      cImageJNG& jng;
      ~rRelease() { jng.ReleaseStreams(); }
    } release{*this};
    mJHDR = nullptr;
    mAlpha.reset();
    mJpeg.reset();
    ResetChunks();
    // With the signature skipped, the flow must already stand at the first chunk's header.
    if (!mSkipSignature) {
      uint8_t signature[8];
      if (!flow->Read(signature, 8)) raise_png(errPNGFlowCorrupted, "{flow.Read}");
      if (std::memcmp(signature, cnJNG_Signature, 8) != 0)
        raise_contract_error(errInvariant, "{jngh<>cnJNG_Signature}");
    }
    CallProgress(0.0, "{cImageJNG.Open}");
    ReadJNGChunks(flow);
    return true;
  });
}

void cImageJNG::ReadJNGChunks(cFlow* flow) {
  for (;;) {
    uint8_t raw[8];
    // Only a false answer from ReadChunk ends the loop normally, so a file that stops before its
    // closing chunk fails here.
    if (!flow->Read(raw, 8)) raise_png(errPNGFlowCorrupted, "{flow.Read}");
    rChunkHeader header;
    header.dt_size = png_get32(raw);
    std::memcpy(header.ch_type, raw + 4, 4);
    rChunkFlags flags;
    if (!CheckType(header, flags)) raise_png(errPNGInvalidChunkType, "{CheckType}");
    const uint32_t type = png_chunk_type(header);
    // The first JHDR puts itself in the list, so a second one is refused by this same test.
    if (type == kJHDR && mChunks->Count() > 0) raise_jng(errJNGJHDRNotFirst, "{mChunks.Count>0}");
    // The first IDAT or JDAT creates its decoder; a non-nil pointer marks that stream as read and
    // sends its later chunks to the skipping branch.
    if (type == kIDAT && mAlpha == nullptr) {
      ReadStream(flow, header, mAlpha, "{IDAT.LoadChunk}");
    } else if (type == kJDAT && mJpeg == nullptr) {
      ReadStream(flow, header, mJpeg, "{JDAT.LoadChunk}");
    } else if (type == kIDAT || type == kJDAT || type == kJDAA || type == kJSEP) {
      // Later chunks of a stream were read by its decoder; JPEG alpha is not decoded.
      SkipChunk(flow, header);
    } else if (type == kJHDR) {
      ReadJHDR(flow, header, flags);
    } else if (!ReadChunk(flow, header, flags)) {
      FinishOpen();
      return;
    }
  }
}

void cImageJNG::ReadJHDR(cFlow* flow, rChunkHeader& header, const rChunkFlags& flags) {
  auto jhdr = std::make_unique<cJNG_JHDR>(this, header);
  // The list owns the object once AddChunk succeeds; until then the unique pointer frees it.
  // Adding it before loading also places JHDR ahead of the IHDR that Load adds.
  if (mChunks->AddChunk(header, this, jhdr.get(), nullptr, flags) == nullptr)
    raise_png(errPNGInvalidChunkType, "{mChunks.AddChunk}");
  mJHDR = jhdr.release();
  const uint8_t* data = ReadChunkData(flow, header, "{flow.Read}");
  if (!mJHDR->LoadChunk(flow, data, nullptr, header.dt_size))
    raise_png(errPNGLoadChunkFailed, "{entry.cobj.LoadChunk}");
}

// A stream's decoder starts at its first chunk's header and reads ahead
// through the chunks of its kind; the loop then goes on after that chunk.
template <class T>
void cImageJNG::ReadStream(cFlow* flow, const rChunkHeader& header, std::unique_ptr<T>& object,
                           const char* tag) {
  // The loop has consumed the 8 header bytes. For a header at 100 with 50 data bytes, Curr is 108,
  // start is 100 and after is 162, past the 4-byte checksum. The 64-bit sum keeps a large size
  // from wrapping.
  const int64_t start = flow->Curr() - 8;
  const int64_t after = flow->Curr() + int64_t{header.dt_size} + 4;
  if (!flow->Seek(start)) raise_error(errQSFCall, "{flow.Seek}");
  object = std::make_unique<T>(this, header);
  // Whichever stream comes first creates the bitmap; the other finds it in place. A stream ahead
  // of JHDR fails here.
  if (!BuildBitmap()) raise_jng(errJNGBuildBitmap, "{BuildBitmap}");
  if (!object->LoadChunk(flow, mBuffer, &header, mBufferSize)) raise_jng(errJNGReadingJPEG, tag);
  if (!flow->Seek(after)) raise_error(errQSFCall, "{flow.Seek}");
}

void cImageJNG::FinishOpen() {
  // Without a JPEG stream there is no colour, and no image to answer true for.
  if (mJpeg == nullptr) raise_jng(errJNGReadingJPEG, "{JDAT=NIL}");
  // BuildImage saw only the chunks ahead of the first stream, so a background colour that came
  // later is applied now.
  const cPNG_bKGD* bkgd = mChunks->bKGD();
  if (mCommonImageSpace != nullptr && bkgd != nullptr && bkgd->Color() != rgb_none)
    mCommonImageSpace->SetBackgroundColor(bkgd->Color());
  CallProgress(100.0, "{cImageJNG.Open}");
  if (!mKeepChunks) mChunks.reset();
}

bool cImageJNG::BuildBitmap() {
  return guard(this, false, [&] {
    if (mCommonImageSpace == nullptr) BuildImage();
    return true;
  });
}

void cImageJNG::BuildImage() {
  if (mJHDR == nullptr) raise_jng(errJNGJHDRNotFound, "{JHDR=NIL}");
  const int64_t width = mJHDR->mData.width;
  const int64_t height = jhdr_height(mJHDR->mData);
  if (width == 0 || height == 0) raise_png(errPNGInvalidImageDims, "{dx or dy = 0}");
  // Sizes come from the file: the pixel count is capped before allocating.
  if (width * height > mMaxPixels) raise_png(errPNGInvalidImageDims, "{dx*dy>MaxPixels}");
  const uint8_t c = mJHDR->mData.ctype;
  const bool alpha = c == cnJNG_GreyAlpha || c == cnJNG_ColourAlpha;
  CreateCommonImageSpace(
      static_cast<int32_t>(width), static_cast<int32_t>(height),
      alpha ? (platform_pixel_format() == px24RGB ? cnBitmap32RGBA : cnBitmap32BGRA) : cnBitmapNative);
  cBitmap* bitmap = mCommonImageSpace;
  if (const cPNG_tRNS* trns = mChunks->tRNS(); trns != nullptr) bitmap->SetTransparentColor(trns->Color());
  if (const cPNG_bKGD* bkgd = mChunks->bKGD(); bkgd != nullptr && bkgd->Color() != rgb_none)
    bitmap->SetBackgroundColor(bkgd->Color());
  // Pixels that no stream writes keep this colour.
  const uint32_t fill =
      bitmap->TransparentColor() != rgb_none ? bitmap->TransparentColor() : bitmap->BackgroundColor();
  if (fill != rgb_none && fill != 0xFF000000u && !bitmap->Clear(fill, -1))
    raise_error(errQSFCall, "{Bitmap.Clear}");
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

bool cImageJNG::SaveFrom(cFlow* flow, cImage* from) {
  return guard(this, false, [&] {
    cBitmap* bitmap = SaveSource(flow, from);
    // Set before WriteJNG, which asks this bitmap for alpha, as the JHDR chunk does through
    // SaveBitmap.
    mSaveBitmap = bitmap;
    WriteJNG(flow);
    return true;
  });
}

template <class T>
void cImageJNG::AddSaveChunk(const char (&type)[5]) {
  rChunkHeader header = header_of(type);
  auto object = std::make_unique<T>(this, header);
  if (mChunks->AddChunk(header, this, object.get(), type, rChunkFlags{}) == nullptr)
    raise_png(errPNGInvalidChunkType, "{mChunks.AddChunk}");
  object.release();
}

void cImageJNG::WriteJNG(cFlow* flow) {
  ResetChunks();
  mJHDR = nullptr;
  AddSaveChunk<cJNG_JHDR>("JHDR");
  if (mSaveBitmap->HasAlpha()) AddSaveChunk<cJNG_IDAT>("IDAT");
  AddSaveChunk<cJNG_JDAT>("JDAT");
  CallProgress(0.0, "{cImageJNG.SaveFrom}");
  if (!flow->Write(cnJNG_Signature, 8)) raise_png(errPNGFlowWrite, "{flow.Write}");
  // List order is file order, so the sequence of AddSaveChunk calls above decides the layout.
  for (uint32_t i = 1; i <= mChunks->Count(); ++i)
    if (!mChunks->Entry(i)->cobj->SaveChunk(flow)) raise_png(errPNGSaveChunkFailed, "{entry.cobj.SaveChunk}");
  mChunks.reset();
  // The closing chunk has no data, so it is written directly: a zero length, the type, and a
  // checksum over the four type bytes alone.
  uint8_t iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D'};
  png_put32(iend + 8, ~crc32_update(0xFFFFFFFFu, iend + 4, 4));
  if (!flow->Write(iend, sizeof iend)) raise_png(errPNGFlowWrite, "{flow.Write}");
  CallProgress(100.0, "{cImageJNG.SaveFrom}");
}

// ---------------------------------------------------------------------------
// Clone
// ---------------------------------------------------------------------------

cImage* cImageJNG::Clone(bool deep, cImage* target) {
  // Without a target a new image is made and freed again if a step fails. A given target stays the
  // caller's, and after a failure it may be partly changed; it must be another cImageJNG than this
  // one.
  return guard(this, static_cast<cImage*>(nullptr), [&]() -> cImage* {
    std::unique_ptr<cImageJNG> own;
    cImageJNG* copy = nullptr;
    if (target == nullptr) {
      own = std::make_unique<cImageJNG>(mProgress);
      copy = own.get();
    } else {
      copy = dynamic_cast<cImageJNG*>(target);
      if (copy == nullptr || copy == this) raise_contract_error(errPreCondition, "{target}");
    }
    if (cImagePNG::Clone(deep, copy) == nullptr) raise_error(errQSFCall, "{inherited Clone}");
    copy->mDctMethod = mDctMethod;
    copy->mQuality = mQuality;
    // The copy's JHDR is the one in its own list, and its header object that
    // list's IHDR.
    copy->mJHDR = nullptr;
    // A copy without a chunk list skips the loop and keeps a nil mJHDR.
    for (uint32_t i = 1; copy->mChunks != nullptr && i <= copy->mChunks->Count(); ++i)
      if (auto* jhdr = dynamic_cast<cJNG_JHDR*>(copy->mChunks->Entry(i)->cobj); jhdr != nullptr) {
        jhdr->mHeader = copy->mChunks->IHDR();
        copy->mJHDR = jhdr;
      }
    own.release();
    return copy;
  });
}
