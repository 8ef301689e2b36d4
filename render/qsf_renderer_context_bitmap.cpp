// Bitmap drawing: a source rectangle of an image mapped onto a parallelogram
// through the transformations (affine or perspective), resampled with the
// chosen image filter and painted where the current path covers. Images are
// kept premultiplied in the context's cache, so filtering never mixes the
// colour of transparent pixels into their neighbours.
#include <cmath>
#include <type_traits>

#include "agg_bounding_rect.h"
#include "agg_conv_curve.h"
#include "agg_image_accessors.h"
#include "agg_span_image_filter_rgba.h"
#include "agg_span_interpolator_adaptor.h"
#include "agg_span_interpolator_linear.h"
#include "agg_trans_perspective.h"
#include "render/qsf_agg_extensions.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_coverage.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_ids.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_path.h"
#include "render/qsf_renderer_state.h"
#include "render/qsf_renderer_transformations.h"
#include "render/qsf_renderer_vertex.h"

namespace {

using tImagePixfmt = agg::pixfmt_rgba32_pre;
using tImageSource = agg::image_accessor_clip<tImagePixfmt>;

// The hit mask records the grey level of the image at its alpha; the
// image's colours are premultiplied, and so is the grey.
template <class Generator>
class span_grey_of {
 public:
  // Keeps a pointer, so the wrapped generator must outlive this adaptor.
  explicit span_grey_of(Generator& generator) : mGenerator(&generator) {}
  void prepare() { mGenerator->prepare(); }
  // Works through a fixed buffer of 256 colours, so a span of 600 pixels is fetched as 256, 256
  // and 88. x moves on with the output, so each fetch starts at the pixel after the last one.
  void generate(agg::gray8* span, int x, int y, unsigned len) {
    agg::rgba8 colors[256];
    while (len > 0) {
      const unsigned n = len < 256 ? len : 256;
      mGenerator->generate(colors, x, y, n);
      // The weights add up to 256, so the shift by 8 keeps full scale: white at 255 stays 255.
      // Because premultiplied channels do not exceed alpha, the grey does not exceed it either.
      for (unsigned i = 0; i < n; ++i)
        span[i] = agg::gray8((77 * colors[i].r + 150 * colors[i].g + 29 * colors[i].b) >> 8, colors[i].a);
      span += n, x += n, len -= n;
    }
  }

 private:
  Generator* mGenerator;
};

// Composition modes blend straight colours (the compositing adaptors
// premultiply them themselves): the cache's premultiplied spans are turned
// back for them.
template <class Generator>
class span_demultiplied {
 public:
  explicit span_demultiplied(Generator& generator) : mGenerator(&generator) {}
  void prepare() { mGenerator->prepare(); }
  // The wrapped generator writes into the caller's span and the colours are converted in place, so
  // no second buffer is needed.
  void generate(agg::rgba8* span, int x, int y, unsigned len) {
    mGenerator->generate(span, x, y, len);
    for (unsigned i = 0; i < len; ++i) span[i].demultiply();
  }

 private:
  Generator* mGenerator;
};

// Multiplies each colour byte by its alpha in place, rounding to nearest: 200 at alpha 128 becomes
// 100. Opaque pixels are skipped since they would not change. A second run over the same rows
// would darken them again (100 becomes 50), so callers must run it once per freshly loaded image.
void premultiply_rows(agg::rendering_buffer& rows) {
  for (unsigned y = 0; y < rows.height(); ++y) {
    uint8_t* p = rows.row_ptr(y);
    for (unsigned x = 0; x < rows.width(); ++x, p += 4) {
      const unsigned a = p[3];
      if (a == 255) continue;
      p[0] = static_cast<uint8_t>((p[0] * a + 127) / 255);
      p[1] = static_cast<uint8_t>((p[1] * a + 127) / 255);
      p[2] = static_cast<uint8_t>((p[2] * a + 127) / 255);
    }
  }
}

}  // namespace

// The number is stored as given, while the table falls back to bilinear for unknown numbers.
// RenderBitmapWith tests the stored number for 0 and 1 and otherwise relies on the table, so both
// have to be set together.
void cRendererSurface::SetImageFilter(uint8_t filter) {
  mState.image.ImageFilter = filter;
  LoadFilterLut(filter);
}

void cRendererSurface::LoadFilterLut(uint8_t filter) {
  // Every number outside 2..16 means bilinear.
  const uint8_t kind = filter >= 2 && filter <= 16 ? filter : 1;
  // Computing a table is costly, so it is kept until another kind is asked for. Numbers 0, 1 and
  // 17 share kind 1 and do not rebuild it among themselves.
  if (kind == mFilterLutKind) return;
  mFilterLutKind = kind;
  // The second argument of calculate normalises the weights, so that they add up to one at every
  // subpixel position and a flat colour stays flat after filtering.
  switch (kind) {
    case 2:
      mFilterLut.calculate(agg::image_filter_hanning(), true);
      break;
    case 3:
      mFilterLut.calculate(agg::image_filter_hermite(), true);
      break;
    case 4:
      mFilterLut.calculate(agg::image_filter_quadric(), true);
      break;
    case 5:
      mFilterLut.calculate(agg::image_filter_bicubic(), true);
      break;
    case 6:
      mFilterLut.calculate(agg::image_filter_catrom(), true);
      break;
    case 7:
      mFilterLut.calculate(agg::image_filter_spline16(), true);
      break;
    case 8:
      mFilterLut.calculate(agg::image_filter_spline36(), true);
      break;
    case 9:
      mFilterLut.calculate(agg::image_filter_blackman(6.0), true);
      break;
    case 10:
      mFilterLut.calculate(agg::image_filter_lanczos(3.0), true);
      break;
    case 11:
      mFilterLut.calculate(agg::image_filter_hamming(), true);
      break;
    case 12:
      mFilterLut.calculate(agg::image_filter_kaiser(6.33), true);
      break;
    case 13:
      mFilterLut.calculate(agg::image_filter_mitchell(1.0 / 3, 1.0 / 3), true);
      break;
    case 14:
      mFilterLut.calculate(agg::image_filter_gaussian(), true);
      break;
    case 15:
      mFilterLut.calculate(agg::image_filter_bessel(), true);
      break;
    case 16:
      mFilterLut.calculate(agg::image_filter_sinc(3.0), true);
      break;
    default:
      mFilterLut.calculate(agg::image_filter_bilinear(), true);
      break;
  }
}

// ---------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------

void cRendererSurface::BitmapOperation(cBitmap* bitmap, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2,
                                       const double parallelogram[6], uint8_t premultiplied, cBase* hit) {
  // Done before the checks, so it happens even when the call goes on to draw nothing.
  FreeFilterLayer();
  if (!mAttached || bitmap == nullptr) return;
  mSource.attach(&mPath);
  PrepareTransforms();
  bool layer = false;
  // The flag stays false when filters are off or no layer was begun, so EndFilterLayer is matched
  // to a successful BeginFilterLayer. RenderBitmap has to run between the two, as it reads the
  // layer's origin.
  if (mState.general.FilterOn != 0) layer = BeginFilterLayer(&mFillEnd, nullptr);
  RenderBitmap(bitmap, sx1, sy1, sx2, sy2, parallelogram, premultiplied, CheckHitTest(hit));
  if (layer) EndFilterLayer();
}

void cRendererSurface::DrawBitmap(cBitmap* bitmap, double x1, double y1, double x2, double y2,
                                  uint8_t premultiplied, cBase* hit) {
  // Tested here as well as in BitmapOperation because the size is read from the bitmap first.
  if (bitmap == nullptr) return;
  DrawBitmapRect(bitmap, 0, 0, bitmap->Width(), bitmap->Height(), x1, y1, x2, y2, premultiplied, hit);
}

// Replaces the current path with the target rectangle and draws the image through it. The corners
// are used unsorted: with x1 greater than x2 the image comes out mirrored.
void cRendererSurface::DrawBitmapRect(cBitmap* bitmap, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2,
                                      double x1, double y1, double x2, double y2, uint8_t premultiplied,
                                      cBase* hit) {
  agg::path_storage& path = mWorkPath.GetStorage();
  // The work path is shared between calls; without clearing it, earlier rectangles would be
  // painted too.
  path.remove_all();
  path.move_to(x1, y1);
  path.line_to(x2, y1);
  path.line_to(x2, y2);
  path.line_to(x1, y2);
  path.close_polygon();
  SetCurrentPath(&path, 0, 0);
  // Three corners are enough: top left, top right and bottom right of the image. The fourth
  // follows from them.
  const double parallelogram[6] = {x1, y1, x2, y1, x2, y2};
  BitmapOperation(bitmap, sx1, sy1, sx2, sy2, parallelogram, premultiplied, hit);
}

void cRendererSurface::DrawBitmapInPath(cBitmap* bitmap, cBase* path, uint8_t premultiplied, cBase* hit) {
  if (bitmap == nullptr) return;
  DrawBitmapRectInPath(bitmap, path, 0, 0, bitmap->Width(), bitmap->Height(), premultiplied, hit);
}

// Stretches the source rectangle over the bounding box of the path and paints it where the path
// covers. A null object or one that is not a cPath is ignored.
void cRendererSurface::DrawBitmapRectInPath(cBitmap* bitmap, cBase* path, int32_t sx1, int32_t sy1,
                                            int32_t sx2, int32_t sy2, uint8_t premultiplied, cBase* hit) {
  if (path == nullptr || !path->Identify(id_cPath)) return;
  // The caller's path is read, never changed: it serves as the current path
  // directly instead of as a copy.
  agg::path_storage& storage = static_cast<cPath*>(path)->GetStorage();
  // Bounds are taken from the flattened curve, not from its control points. A quadratic curve from
  // (0,0) over (50,100) to (100,0) rises to 50, and the image must fit that height, not 100.
  agg::conv_curve<agg::path_storage> curve(storage);
  agg::rect_d b;
  // A path without vertices has no box; returning here also leaves the current path as it was.
  if (!agg::bounding_rect_single(curve, 0, &b.x1, &b.y1, &b.x2, &b.y2)) return;
  SetCurrentPath(&storage, 0, 0);
  const double parallelogram[6] = {b.x1, b.y1, b.x2, b.y1, b.x2, b.y2};
  BitmapOperation(bitmap, sx1, sy1, sx2, sy2, parallelogram, premultiplied, hit);
}

// ---------------------------------------------------------------------------
// The engine
// ---------------------------------------------------------------------------

bool cRendererSurface::PrepareImageCache(const cBitmap* bitmap, bool premultiplied) {
  // A false result makes RenderBitmap draw nothing. On success mImageCache holds premultiplied
  // pixels, whichever way the bitmap declares its own.
  if (!bitmap->IsOpened()) return false;
  // The buffer is created on first use and kept for later bitmaps. Running out of memory is
  // reported as false and does not leave this method as an exception.
  try {
    if (mImageCache == nullptr) mImageCache = std::make_unique<owned_rgba_buffer>();
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The multiplication is done in place, so cached pixels cannot be reinterpreted under the other
  // setting. Serial 0 stands for an empty cache.
  if (mCachePremultiplied != premultiplied && mCacheSerial != 0) {
    // The same pixels declared otherwise: convert again from the bitmap.
    mImageCache->Resize(1, 1);
    mCacheSerial = 0;
  }
  if (!mImageCache->LoadBitmap(bitmap)) {
    mCacheSerial = 0;
    return false;
  }
  // A difference in serial, pixels or geometry means the buffer was just filled from the bitmap.
  // Only then are the pixels multiplied; doing it on an unchanged cache would multiply them twice.
  // The values are recorded afterwards so that the next call with the same bitmap skips this
  // block.
  if (mImageCache->SourceSerial() != mCacheSerial || mImageCache->SourcePixelsVersion() != mCachePixels ||
      mImageCache->SourceGeometryVersion() != mCacheGeometry) {
    if (!premultiplied) premultiply_rows(*mImageCache);
    mCacheSerial = mImageCache->SourceSerial();
    mCachePixels = mImageCache->SourcePixelsVersion();
    mCacheGeometry = mImageCache->SourceGeometryVersion();
    mCachePremultiplied = premultiplied;
  }
  return true;
}

// Builds the mapping from device pixels back to image pixels and hands it to RenderBitmapWith,
// then records the hit. A null bitmap selects mPatternImage, which RenderPattern fills beforehand
// with premultiplied pixels.
void cRendererSurface::RenderBitmap(const cBitmap* bitmap, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2,
                                    const double parallelogram[6], uint8_t premultiplied, cHitTest* hit) {
  owned_rgba_buffer* image = nullptr;
  if (bitmap != nullptr) {
    // Clipping narrows the source rectangle but not the parallelogram: columns 50 to 150 of a
    // bitmap 100 wide become 50 to 100, spread over the whole target.
    if (sx2 > bitmap->Width()) sx2 = bitmap->Width();
    if (sy2 > bitmap->Height()) sy2 = bitmap->Height();
    if (sx1 < 0) sx1 = 0;
    if (sy1 < 0) sy1 = 0;
    if (!PrepareImageCache(bitmap, premultiplied != 0)) return;
    image = mImageCache.get();
  } else {
    image = mPatternImage.get();
    if (image == nullptr || !image->Valid()) return;
    sx1 = std::max(sx1, 0), sy1 = std::max(sy1, 0);
    sx2 = std::min(sx2, static_cast<int32_t>(image->width()));
    sy2 = std::min(sy2, static_cast<int32_t>(image->height()));
  }
  // Must come before the casts to unsigned below, where a negative width would turn into a huge
  // one.
  if (sx2 <= sx1 || sy2 <= sy1) return;
  // The image covers the path as given, never pixel-snapped; the pipeline's
  // choice is put back for the stroke that may follow.
  mSource.attach(&mPath);
  // A destructor does the restoring because several returns follow, such as those for a mapping
  // without an inverse.
  struct rRestore {
    cRendererSurface* c;
    ~rRestore() {
      c->mSource.attach(c->mState.general.PixelSnap != 0 ? static_cast<vertex_source_base*>(&c->mSnapRef)
                                                         : static_cast<vertex_source_base*>(&c->mPath));
    }
  } restore{this};
  // The source rectangle as an image of its own, so that the filters see
  // transparency (not the neighbouring pixels) beyond its edges.
  agg::rendering_buffer source(image->row_ptr(sy1) + sx1 * 4, static_cast<unsigned>(sx2 - sx1),
                               static_cast<unsigned>(sy2 - sy1), image->stride());
  const double w = sx2 - sx1, h = sy2 - sy1;
  const agg::point_d origin = LayerOrigin();

  const bool distort = mState.fill.s.DistortionOn != 0;
  wave_swirl_distortion distortion;
  eDistortionVariant variant;
  const bool distorted =
      distort && distortion_variant(mState.fill.s.WaveOrder, mState.fill.s.SwirlOrder, variant);
  // The variant is set by distortion_variant, so it is read only after that call has succeeded.
  if (distorted) distortion = wave_swirl_distortion(variant), PrepareDistortion(distortion);
  const cTransformationsStack& list = mState.transformation.Transformations;

  if (!mNonAffine) {
    // Starts with source rectangle to parallelogram, then appends the affine entries in list
    // order, the base matrix and the shift to the layer's origin. Each factor works on the result
    // of the one before, so the order must be kept.
    agg::trans_affine m(0, 0, w, h, parallelogram);
    for (void* e = list.First(); e != nullptr; e = list.NextOf(e)) {
      const rTransformationEntry& entry = list.ObjectOf(e);
      if (entry.kind == tkAffine) m *= entry.affine;
    }
    m *= mBaseMatrix;
    m *= agg::trans_affine_translation(-origin.x, -origin.y);
    // A parallelogram flattened to a line has no inverse, and inverting it would divide by zero.
    if (!mapping_invertible(m)) return;
    // Spans ask which image point lies under a device pixel, hence the inverse. Its scale counts
    // image pixels per device pixel: an image 400 wide drawn 100 wide gives sx = 4, and enlarging
    // gives values below 1.
    m.invert();
    double sx, sy;
    m.scaling_abs(&sx, &sy);
    agg::span_interpolator_linear<> interpolator(m);
    if (distorted) {
      // The adaptor bends the coordinates after the matrix has been applied, so the distortion
      // works in pixels of the source rectangle.
      agg::span_interpolator_adaptor<agg::span_interpolator_linear<>, wave_swirl_distortion> bent(m,
                                                                                                  distortion);
      RenderBitmapWith(bent, source, sx, sy, true);
    } else {
      RenderBitmapWith(interpolator, source, sx, sy, true);
    }
    if (hit != nullptr) {
      RecordBitmapHit(m, source, hit);
    }
  } else {
    // The missing corner is first plus third minus second: (0,0), (10,0), (10,5) gives (0,5).
    double quad[8] = {parallelogram[0],
                      parallelogram[1],
                      parallelogram[2],
                      parallelogram[3],
                      parallelogram[4],
                      parallelogram[5],
                      parallelogram[0] + parallelogram[4] - parallelogram[2],
                      parallelogram[1] + parallelogram[5] - parallelogram[3]};
    // Just the four corners go through the transformations; the image between them follows the
    // perspective that those corners define.
    for (int i = 0; i < 8; i += 2) {
      for (void* e = list.First(); e != nullptr; e = list.NextOf(e))
        list.ObjectOf(e).Forward(quad[i], quad[i + 1]);
      mBaseMatrix.transform(&quad[i], &quad[i + 1]);
      quad[i] -= origin.x, quad[i + 1] -= origin.y;
    }
    agg::trans_perspective m;
    // This already leads from the device quadrilateral to the image, so unlike the affine branch
    // it needs no inversion, and the scales below have the same meaning.
    m.quad_to_rect(quad, 0, 0, w, h);
    if (!mapping_invertible(m)) return;
    double sx, sy;
    m.scaling_abs(&sx, &sy);
    using tPerspective = agg::span_interpolator_linear_subdiv<agg::trans_perspective>;
    tPerspective interpolator(m);
    if (distorted) {
      agg::span_interpolator_adaptor<tPerspective, wave_swirl_distortion> bent(m, distortion);
      RenderBitmapWith(bent, source, sx, sy, true);
    } else {
      RenderBitmapWith(interpolator, source, sx, sy, true);
    }
    if (hit != nullptr) RecordBitmapHit(m, source, hit);
  }
}

// Picks the sampler from the filter number and the scales, where sx and sy above 1 mean shrinking.
// Each branch builds its generator and passes it to emit, which starts the rendering while the
// generator is still alive.
template <class Interpolator>
void cRendererSurface::RenderBitmapWith(Interpolator& interpolator, const agg::rendering_buffer& image,
                                        double sx, double sy, bool premultiplied) {
  // A second view of the same pixels, made because the pixel format needs a buffer that is not
  // const.
  agg::rendering_buffer rows(image);
  tImagePixfmt pixfmt(rows);
  // Positions outside the source read as transparent black, so filtered edges fade out.
  tImageSource accessor(pixfmt, agg::rgba8(0, 0, 0, 0));
  const rImageState& settings = mState.image;
  const uint8_t filter = settings.ImageFilter;
  // With a layer open the composition mode is not applied here, and the spans go into the layer
  // premultiplied.
  const bool compose = !premultiplied || (mState.general.CompositionMode != 0 && mLayerBitmap == nullptr);
  // The last argument of RenderSpans tells whether the colours are premultiplied, so it must
  // change together with the wrapper.
  auto emit = [&](auto& generator) {
    if (compose) {
      span_demultiplied<std::decay_t<decltype(generator)>> straight(generator);
      RenderSpans(mFillEnd, true, 0, straight, false);
    } else {
      RenderSpans(mFillEnd, true, 0, generator, true);
    }
  };
  // Despite the name of the setting this catches enlargement: with a limit of 0.5, an image
  // enlarged four times has sx = 0.25 and is drawn with the nearest pixel. One axis below its
  // limit is enough.
  if (settings.DownscaleCheck == 1 && (sx < settings.DownscaleLimitX || sy < settings.DownscaleLimitY)) {
    agg::span_image_filter_rgba_nn<tImageSource, Interpolator> generator(accessor, interpolator);
    emit(generator);
  } else if (filter == 0 || (filter == 1 && !(sx > 1.125 || sy > 1.125))) {
    // Filter 0 is bilinear at every scale. Filter 1 comes here up to a scale of 1.125 on both
    // axes; beyond that it goes on to the table, since reading 2 by 2 pixels would skip image
    // pixels.
    agg::span_image_filter_rgba_bilinear<tImageSource, Interpolator> generator(accessor, interpolator);
    emit(generator);
  } else if (sx > 1.125 || sy > 1.125) {
    // Decided at compile time because the resampling generator accepts no other interpolator type.
    // It widens the kernel with the scale, so shrinking averages the pixels that would otherwise
    // be skipped.
    if constexpr (std::is_same_v<Interpolator, agg::span_interpolator_linear<>>) {
      agg::span_image_resample_rgba_affine<tImageSource> generator(accessor, interpolator, mFilterLut);
      emit(generator);
    } else {
      // AGG resamples only through a plain affine interpolator; perspective
      // and distorted mappings take the full filter kernel instead.
      agg::span_image_filter_rgba<tImageSource, Interpolator> generator(accessor, interpolator, mFilterLut);
      emit(generator);
    }
  } else if (mFilterLut.diameter() == 2) {
    // A table of diameter 2 touches four pixels, so this shorter loop can replace the general one.
    agg::span_image_filter_rgba_2x2<tImageSource, Interpolator> generator(accessor, interpolator, mFilterLut);
    emit(generator);
  } else {
    agg::span_image_filter_rgba<tImageSource, Interpolator> generator(accessor, interpolator, mFilterLut);
    emit(generator);
  }
}

// Rasterizes the shape a second time, into the hit mask. The mapping here is the plain one: a wave
// or swirl bends the drawn image but not the recorded one.
template <class Transform>
void cRendererSurface::RecordBitmapHit(Transform& mapping, const agg::rendering_buffer& image,
                                       cHitTest* hit) {
  agg::rect_d bounds;
  if (!agg::bounding_rect_single(mFillEnd, 0, &bounds.x1, &bounds.y1, &bounds.x2, &bounds.y2)) return;
  // Rounded outwards so that partly covered edge pixels are included: 10.3 to 19.2 becomes 10 to
  // 20.
  const agg::rect_i box(static_cast<int>(std::floor(bounds.x1)), static_cast<int>(std::floor(bounds.y1)),
                        static_cast<int>(std::ceil(bounds.x2)), static_cast<int>(std::ceil(bounds.y2)));
  if (!hit->RecordBox(box, 0, mDeviceBox, mOffsetX, mOffsetY)) return;
  coverage_mask& mask = hit->Mask();
  // Mask positions back to device positions, then into the image.
  const agg::point_d origin = LayerOrigin();
  // Works on a copy, leaving the caller's mapping as it was. The shift is put in front: with the
  // mask's left edge at 120 and the layer's origin at 100, mask column 0 is looked up at layer
  // column 20. The interpolator refers to this copy, which must live until rendering ends.
  Transform moved = mapping;
  moved.premultiply(agg::trans_affine_translation(mask.Left() - origin.x, mask.Top() - origin.y));
  using tInterpolator =
      std::conditional_t<std::is_same_v<Transform, agg::trans_affine>, agg::span_interpolator_linear<>,
                         agg::span_interpolator_linear_subdiv<agg::trans_perspective>>;
  tInterpolator interpolator(moved);
  static const rChannelOrder rgba{0, 1, 2, 3};
  // Always bilinear, whatever filter the image was drawn with.
  span_image_rgba_bilinear_bg<tInterpolator> colors(rgba, interpolator, agg::rgba8(0, 0, 0, 0), image);
  span_grey_of<decltype(colors)> grey(colors);
  // The rasterizer is the one used for drawing; its clip box is borrowed here and set back below.
  mRasterizer.clip_box(0, 0, mask.width(), mask.height());
  mRasterizer.reset();
  translated_source shape(mFillEnd, -mask.Left(), -mask.Top());
  mRasterizer.add_path(shape, 0);
  agg::pixfmt_gray8_pre pixfmt(mask);
  agg::renderer_base<agg::pixfmt_gray8_pre> base(pixfmt);
  agg::render_scanlines_aa(mRasterizer, mScanline, base, mGraySpans, grey);
  // Without this, later shapes would be cut to the size of the hit mask. The box to return to is
  // the layer's while one is open, otherwise the device's.
  if (mLayerBitmap != nullptr)
    mRasterizer.clip_box(0, 0, mLayerRows.width(), mLayerRows.height());
  else
    ApplyDeviceBox();
  // Comes last, since it works on the mask just drawn.
  if (mState.clip.ClipOn != 0 && mMask != nullptr) hit->ClipWithMask(mMaskPixfmt);
}
