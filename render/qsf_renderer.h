// The vector renderer's public interface: affine matrices and the renderer's
// class identities, paths and the lists of the graphics state, hit-test masks,
// and (in their own sections) the raster additions, pixel surfaces and
// gradients that the drawing context builds on.
//
// Geometry: coordinates are doubles, y grows downward, angles are degrees
// growing clockwise on screen (except matrix_skew, which takes radians).
//
// Include this header before other AGG headers: it brings in the build's
// corrected agg_trans_perspective.h, which AGG headers such as
// agg_span_interpolator_persp.h would otherwise find in its broken original
// (see render/CMakeLists.txt).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agg_basics.h"
#include "agg_conv_curve.h"
#include "agg_font_cache_manager.h"
#include "agg_font_freetype.h"
#include "agg_path_storage.h"
#include "agg_pixfmt_gray.h"
#include "agg_rendering_buffer.h"
#include "agg_trans_affine.h"
#include "agg_trans_bilinear.h"
#include "agg_trans_perspective.h"  // the build's corrected copy, see render/CMakeLists.txt
#include "agg_trans_warp_magnifier.h"
#include "core/qsf_base_array.h"
#include "core/qsf_base_checks.h"
#include "core/qsf_base_companions.h"
#include "core/qsf_base_error.h"
#include "core/qsf_base_object.h"
#include "render/qsf_agg_extensions.h"

// ===========================================================================
// Affine matrices
// ===========================================================================

// Six numbers in the member order of agg::trans_affine, so a record copies into
// or out of an AGG matrix member by member. A point maps to
// x' = x*sx + y*shx + tx, y' = x*shy + y*sy + ty.
struct rAffineMatrix {
  double sx;
  double shy;
  double shx;
  double sy;
  double tx;
  double ty;
};

// Placement of a world rectangle in a device rectangle: 0 stretches; 1 to 9
// keep the aspect ratio and fit inside, placed top-left, top-centre,
// top-right, middle-left, centre, middle-right, bottom-left, bottom-centre,
// bottom-right; any value above 9 stretches as 0 does.
enum eViewportAlign : uint8_t {
  vaStretch = 0,
  vaTopLeft = 1,
  vaTopCenter = 2,
  vaTopRight = 3,
  vaMiddleLeft = 4,
  vaCenter = 5,
  vaMiddleRight = 6,
  vaBottomLeft = 7,
  vaBottomCenter = 8,
  vaBottomRight = 9,
};

// Every routine changes the matrix in place and returns it. "m followed by n"
// maps a point first through m and then through n (agg::trans_affine::multiply).
rAffineMatrix& matrix_identity(rAffineMatrix& m);
rAffineMatrix& matrix_translate(rAffineMatrix& m, double dx, double dy);
// The angle in degrees is normalised into 0..360 first; positive turns
// clockwise on a y-down target.
rAffineMatrix& matrix_rotate(rAffineMatrix& m, double angle);
rAffineMatrix& matrix_scale(rAffineMatrix& m, double sx, double sy);
// Angles in radians, taken as given.
rAffineMatrix& matrix_skew(rAffineMatrix& m, double ax, double ay);
rAffineMatrix& matrix_multiply(rAffineMatrix& m, const rAffineMatrix& n);
// m followed by the mapping of the world rectangle onto the device rectangle.
rAffineMatrix& matrix_viewport(rAffineMatrix& m, uint8_t alignment, double wx1, double wy1, double wx2,
                               double wy2, double dx1, double dy1, double dx2, double dy2);
void matrix_transform_point(const rAffineMatrix& m, double& x, double& y);

// The viewport mapping alone, as an AGG matrix; the drawing context's
// SetViewport uses the same calculation.
agg::trans_affine viewport_mapping(uint8_t alignment, double wx1, double wy1, double wx2, double wy2,
                                   double dx1, double dy1, double dx2, double dy2);

agg::trans_affine affine_to_agg(const rAffineMatrix& m);
rAffineMatrix affine_from_agg(const agg::trans_affine& t);

// True when the mapping can be inverted: its determinant is finite and not 0
// and its offsets are finite. (AGG's is_valid asks for non-zero diagonals, so
// it refuses every quarter turn.)
bool mapping_invertible(const agg::trans_affine& m);
bool mapping_invertible(const agg::trans_perspective& m);

// The renderer unit's class identities, taken at its first start.
extern int32_t id_cSurface;
extern int32_t id_cTransformations;
extern int32_t id_cHitTest;
extern int32_t id_cPath;
extern int32_t id_cFont;
extern int32_t id_cPathGroup;
extern int32_t id_cGradient;
extern int32_t id_cGradientColorRamp;
extern int32_t id_cGradientLinearX;
extern int32_t id_cGradientLinearY;
extern int32_t id_cGradientRadial;
extern int32_t id_cGradientConic;
extern int32_t id_cGradientConicAngle;
extern int32_t id_cGradientDiamond;
extern int32_t id_cGradientXY;
extern int32_t id_cGradientSqrtXY;
extern int32_t id_cGradientRadialFocus;
extern int32_t id_cGradientContour;
extern int32_t id_cGradientAutoContour;
extern int32_t id_cGradientBitmap;
// Gradient kinds 13 and 14: the gradient setters test for them, but no class
// answers to them.
extern int32_t id_cGradientKind13;
extern int32_t id_cGradientKind14;

// The factor by which the approximation scale and the shape operations
// multiply the transformed length of one unit.
constexpr double cnTransformedLengthFactor = 2.0;

// Takes the class identities on the first start only; stop frees nothing.
void qsf_renderer_start();
void qsf_renderer_stop();

// ===========================================================================
// Fonts
// ===========================================================================

// Glyph outlines come from AGG's FreeType engine as 26.6 integer paths; the
// text engine reads them, their advances and kerning through the cache
// manager.
using font_engine_type = agg::font_engine_freetype_int32;
using font_cache_type = agg::font_cache_manager<font_engine_type>;

// Style bits of a font.
enum : uint8_t {
  cnFontBold = 1,
  cnFontItalic = 2,
};

// Where a face name and style lead: a font file and the face index in it
// (for collections and named instances, as fontconfig numbers them).
struct rFontFile {
  std::string file;
  uint32_t index = 0;
};

// The family fontconfig is asked for in place of a Windows face name (Arial,
// Times New Roman, Courier New, Verdana, Tahoma, MS Sans Serif, matched
// without regard to case); any other name as it stands.
std::string font_map_face(std::string_view face);
// The scalable font file fontconfig matches best to the mapped family and the
// style; an unknown family gets fontconfig's substitute, as Windows
// substitutes. False only when no scalable font is found at all.
bool font_resolve_face(std::string_view face, uint8_t style, rFontFile& result);

// What a font file says about itself, in font units.
struct rFontFaceInfo {
  uint16_t units_per_em = 0;
  // The OS/2 usWinAscent and usWinDescent and the hhea ascender, descender
  // and line gap, from which Windows reports its text metrics; zero without
  // those tables.
  bool has_win_metrics = false;
  int32_t win_ascent = 0;
  int32_t win_descent = 0;
  int32_t hhea_ascender = 0;
  int32_t hhea_descender = 0;
  int32_t hhea_line_gap = 0;
  // The face's own ascender minus descender, the cell when the Windows
  // values are missing.
  int32_t cell = 0;
  bool bold = false;
  bool italic = false;
};
// False when FreeType cannot open the face or the face has no outlines.
bool font_read_face(const rFontFile& file, rFontFaceInfo& info);

// A font gives the text engine glyph outlines and line metrics for one face,
// size and style. Heights are pixels: a positive one is the em height, a
// negative one the cell height (ascent + descent), as Windows takes them.
// Callers own their fonts and keep them alive while a context uses them.
class cFont : public cBase {
 public:
  cFont() = default;
  bool Identify(int32_t id) const override { return id == id_cFont || cBase::Identify(id); }

  virtual void PrepareFace(std::string_view text) = 0;
  // The set operations return false only when the face could not be created;
  // the font then keeps what it had.
  virtual bool Select(std::string_view face, uint8_t style, double height) { return false; }
  virtual bool SetFace(std::string_view face) = 0;
  virtual const std::string& GetFace() const = 0;
  virtual bool SetHeight(double height) { return false; }
  virtual double GetHeight() const = 0;
  virtual bool SetStyle(uint8_t style) { return false; }
  virtual uint8_t GetStyle() const = 0;
  virtual void SetHinting(bool on) {}
  virtual bool GetHinting() const { return false; }
  virtual font_cache_type* GetCacheManager() { return nullptr; }
  // Measures the glyph bounds of "H" (ascent) and "Qgjpqy" (descent); the
  // rest of the height is leading.
  virtual void RefreshMetrics();

  bool SetPointSize(double points);
  double GetPointSize() const;
  void SetDPI(uint32_t x, uint32_t y);
  uint32_t GetDPIX() const { return mDPIX; }
  uint32_t GetDPIY() const { return mDPIY; }
  // The height of 12 points at the vertical resolution (16 at 96 dpi).
  double DefaultHeight() const;
  double GetLineHeight() const { return mLineHeight; }
  double GetTextHeight() const { return mTextHeight; }
  double GetAscent() const { return mAscent; }
  double GetDescent() const { return mDescent; }
  double GetLeading() const { return mLeading; }
  bool IsFlipped() const { return mFlip; }
  uint32_t GetCharacterSet() const { return mCharacterSet; }
  void SetCharacterSet(uint32_t set) { mCharacterSet = set; }
  // Forces the next face, height, style or selection call to create the font
  // again (the drawing context sets it to bring the hinting into line).
  void SetChanged(bool on) { mChanged = on; }
  bool IsChanged() const { return mChanged; }
  // Accepted and ignored: faces are resolved by name only.
  void FaceHint(std::string_view sample, std::string_view face) {}
  void FaceHintAlt(std::string_view sample, std::string_view face) {}

 protected:
  void SetMetrics(double ascent, double descent, double leading);

  bool mFlip = false;
  uint32_t mDPIX = 96;
  uint32_t mDPIY = 96;
  double mLineHeight = 0;
  double mTextHeight = 0;
  double mAscent = 0;
  double mDescent = 0;
  double mLeading = 0;
  uint32_t mCharacterSet = 1;  // DEFAULT_CHARSET; FreeType has no use for it
  bool mChanged = false;
};

// The TrueType font: the face is resolved by font_resolve_face (or a pinned
// file), its outlines come from AGG's FreeType engine through a cache manager
// (room for 32 faces and 32 fonts), and its metrics are the ones Windows
// reports: ascent, descent and leading from the OS/2 and hhea tables, in
// whole pixels.
class cFontWinTT : public cFont {
 public:
  cFontWinTT();
  ~cFontWinTT() override;

  void PrepareFace(std::string_view text) override {}
  bool Select(std::string_view face, uint8_t style, double height) override;
  bool SetFace(std::string_view face) override;
  const std::string& GetFace() const override { return mFace; }
  bool SetHeight(double height) override;
  double GetHeight() const override { return mHeight; }
  bool SetStyle(uint8_t style) override;
  uint8_t GetStyle() const override { return mStyle; }
  // Switches the engine's hinting at once; hinted glyphs are cached apart.
  void SetHinting(bool on) override;
  bool GetHinting() const override;
  // Nullptr before the first face: the engine has no font signature yet,
  // which the cache manager would read.
  font_cache_type* GetCacheManager() override { return mFaceFile.file.empty() ? nullptr : mCache.get(); }
  void RefreshMetrics() override;

  font_engine_type* GetEngine() { return mEngine.get(); }
  // The file the current face was loaded from; empty before the first face.
  const rFontFile& GetFaceFile() const { return mFaceFile; }
  // From now on this face name (any case) with exactly these style bits
  // loads the given file instead of what fontconfig would pick, so that
  // figures do not depend on the fonts installed. The font's current face is
  // not reloaded.
  void PinFaceFile(std::string_view face, uint8_t style, std::string_view file, uint32_t index = 0);

 private:
  // A face name and style bound to a file: pinned by the caller, or
  // resolved before (fontconfig is asked once per name and style).
  struct rPin {
    std::string face;  // str_upper form
    uint8_t style;
    rFontFile file;
  };
  struct rKnownFace {
    rFontFile file;
    rFontFaceInfo info;
  };
  // The common step: loads the face for the height as given (never 0) and
  // the style; stores face, height, style and flip and the metrics only when
  // it succeeds.
  bool CreateFont(std::string_view face, double height, uint8_t style);
  bool ResolveFile(std::string_view face, uint8_t style, rFontFile& file);
  bool ReadFace(const rFontFile& file, rFontFaceInfo& info);
  bool LoadEngineFace(const rFontFile& file, double em, bool flip_y, bool shear);
  // The height to create with: the default for 0, negated when flipped.
  double EffectiveHeight(double height, bool flip) const;

  std::unique_ptr<font_engine_type> mEngine;
  std::unique_ptr<font_cache_type> mCache;
  std::string mFace;
  double mHeight = 0;
  uint8_t mStyle = 0;
  rFontFile mFaceFile;
  rFontFaceInfo mFaceInfo;
  double mEm = 0;       // the em height the engine was given
  bool mShear = false;  // italic made by slanting an upright face
  std::vector<rPin> mPins;
  std::vector<rPin> mResolved;
  std::vector<rKnownFace> mKnownFaces;
};

// ===========================================================================
// Paths, markers and transformation lists
// ===========================================================================

// A type-erased AGG vertex source, for pipelines whose steps are chosen at run
// time (a transformation list of any length and kinds).
class vertex_source_base {
 public:
  virtual ~vertex_source_base() = default;
  virtual void rewind(unsigned path_id) = 0;
  virtual unsigned vertex(double* x, double* y) = 0;
};

// Any AGG vertex source seen through vertex_source_base; holds a reference.
template <class VertexSource>
class vertex_source_ref : public vertex_source_base {
 public:
  explicit vertex_source_ref(VertexSource& source) : mSource(&source) {}
  void rewind(unsigned path_id) override { mSource->rewind(path_id); }
  unsigned vertex(double* x, double* y) override { return mSource->vertex(x, y); }

 private:
  VertexSource* mSource;
};

// A path that callers build and hand to the drawing context.
class cPath : public cBase {
 public:
  cPath();
  ~cPath() override;
  bool Identify(int32_t id) const override { return id == id_cPath || cBase::Identify(id); }

  // The storage itself, for the drawing context. The writable form forgets the
  // cached bounds, since the caller may change the storage through it.
  agg::path_storage& GetStorage();
  const agg::path_storage& GetStorage() const { return mStorage; }
  void Clear();
  // Copies another cPath; anything else, or nullptr, is ignored.
  void Assign(const cBase* source);

  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void Curve3To(double cx, double cy, double x, double y);
  void Curve4To(double c1x, double c1y, double c2x, double c2y, double x, double y);
  // The SVG elliptic arc; the x-axis rotation is in degrees.
  void ArcTo(double rx, double ry, double angle, bool large_arc, bool sweep, double x, double y);
  void Close();
  // Every stored vertex, control points included, mapped through the matrix.
  void Transform(const rAffineMatrix& m);

  // Bounds of the flattened path, cached until the next change; all zeros for
  // an empty path.
  agg::rect_d GetBounds();

  // The vertex walk: curves flattened, every straight segment (closing ones
  // too) cut into pieces of 1 unit, the last piece of a segment up to 2 units.
  // VertexCount restarts a walk in progress; the matrix stays in force.
  uint32_t VertexCount();
  bool FirstVertex(double& x, double& y, const rAffineMatrix* m = nullptr);
  bool NextVertex(double& x, double& y);

 private:
  struct rWalk;
  void Changed();
  void EndWalk();

  agg::path_storage mStorage;
  std::optional<agg::rect_d> mBounds;
  std::unique_ptr<rWalk> mWalk;
  std::optional<agg::trans_affine> mWalkMatrix;
};

class cTransformations;

// One recorded path of a cPathGroup. The drawing context fills it.
// Owns its transformations; a copy points its source and curve at its own
// path and copies the transformations.
struct rPathGroupEntry {
  rPathGroupEntry() : source(&path), curve(path) {}
  rPathGroupEntry(const rPathGroupEntry& other);
  rPathGroupEntry& operator=(const rPathGroupEntry&) = delete;
  ~rPathGroupEntry();

  agg::path_storage* source;                 // the entry's own path
  uint8_t mode = 0;                          // 0 neither, 1 fill, 2 stroke, 3 fill and stroke
  agg::path_storage path;                    // copy of the drawn path
  agg::conv_curve<agg::path_storage> curve;  // flattens path
  double offset_x = 0;                       // recording offset of the drawing context
  double offset_y = 0;
  agg::rect_d bounds{0, 0, 0, 0};  // through the transformations when present
  uint8_t bounds_known = 0;
  // Owned; the transformation list in force at recording, when kept.
  cTransformations* transformations = nullptr;
};

// Polygon operations of cPathGroup.Combine.
enum ePathOperation : uint8_t {
  poUnion = 0,
  poIntersection = 1,
  poXor = 2,
  poAMinusB = 3,
  poBMinusA = 4,
};

// The paths that the drawing context records while drawing.
class cPathGroup : public cObjectArray<rPathGroupEntry, cPathGroup> {
 public:
  cPathGroup() : cObjectArray(6, 1) {}
  bool Identify(int32_t id) const override { return id == id_cPathGroup || cArray::Identify(id); }

  // A new entry with an empty path, mode 0, no offset and no transformations,
  // or nullptr when it cannot be had (LastError tells why).
  rPathGroupEntry* AddPath();
  rPathGroupEntry* Entry(uint32_t position) const { return Object(position); }
  // Union of the entries' bounds; all zeros when no entry has bounds.
  agg::rect_d GetBounds();
  // A new caller-owned path holding entry a <operation> entry b (1-based),
  // their curves taken as recorded. nullptr for an invalid index or
  // operation, or when the clipper fails (LastError then holds the code).
  cPath* Combine(uint32_t a, uint32_t b, uint8_t operation);
  // The operation folded over all entries, each through its transformations;
  // one entry gives a copy of its flattened curve. nullptr for an empty group
  // or a failure.
  cPath* CombineAll(uint8_t operation);

 private:
  bool EntryBounds(rPathGroupEntry& entry);

  agg::rect_d mUnion{0, 0, 0, 0};
  bool mUnionValid = false;
};

// Kinds of transformation-list entries; 4 and above are ignored everywhere.
enum eTransformationKind : uint8_t {
  tkAffine = 0,
  tkPerspective = 1,
  tkBilinear = 2,
  tkWarpMagnifier = 3,
};

// One entry of a transformation list: the kind and the transform object of
// that kind (the other objects stay at their defaults).
struct rTransformationEntry {
  uint8_t kind = tkAffine;
  agg::trans_affine affine;
  agg::trans_perspective perspective;
  agg::trans_bilinear bilinear;
  agg::trans_warp_magnifier magnifier;

  // False for kinds 4 and above, which map nothing.
  bool Forward(double& x, double& y) const;
  bool Inverse(double& x, double& y) const;
};

// The inverse of a bilinear mapping, which is not bilinear itself: solved by
// Newton steps from the inverse of its affine part. The point stays as it is
// when the mapping is not valid or cannot be inverted there.
void bilinear_inverse_transform(const agg::trans_bilinear& t, double& x, double& y);

// The graphics state's transformation list, applied in list order.
class cTransformationsStack : public cObjectArray<rTransformationEntry, cTransformationsStack> {
 public:
  cTransformationsStack() : cObjectArray(6, 1) {}

  rTransformationEntry* Add(const rTransformationEntry& entry);
  rTransformationEntry* AddAffine(const agg::trans_affine& t);
  rTransformationEntry* AddPerspective(const agg::trans_perspective& t);
  rTransformationEntry* AddBilinear(const agg::trans_bilinear& t);
  rTransformationEntry* AddWarpMagnifier(const agg::trans_warp_magnifier& t);
  rTransformationEntry* Entry(uint32_t position) const { return Object(position); }
};

// A caller-owned copy of a transformation list with a base matrix, mapping
// points from drawing to device coordinates and back.
class cTransformations : public cBase {
 public:
  cTransformations() = default;
  bool Identify(int32_t id) const override { return id == id_cTransformations || cBase::Identify(id); }

  cTransformationsStack& GetStack() { return mStack; }
  const cTransformationsStack& GetStack() const { return mStack; }
  agg::trans_affine& GetBaseMatrix() { return mBase; }
  const agg::trans_affine& GetBaseMatrix() const { return mBase; }

  // Affine entries always, kinds 1 to 3 only with include_non_affine, then the
  // base matrix unless it is the identity within 1e-14.
  void Transform(double& x, double& y, bool include_non_affine) const;
  // Undoes Transform: the base matrix first, then the entries in reverse order.
  void InverseTransform(double& x, double& y, bool include_non_affine) const;
  // The source passed through every entry of kind 0 to 3 in list order (the
  // base matrix is not applied); nullptr for a nil source. The result refers
  // to the source and to this list and must not outlive either.
  std::unique_ptr<vertex_source_base> TransformSource(vertex_source_base* source) const;

 private:
  cTransformationsStack mStack;
  agg::trans_affine mBase;
};

// Kinds of clip shapes.
enum eClipKind : uint8_t {
  ckRectangle = 0,      // corners x1, y1, x2, y2
  ckRectangleXYWH = 1,  // x, y, width, height
  ckEllipse = 2,        // centre x, y, radii x, y
  ckPath = 3,           // the path with its offset x, y in the first two values
};

// Owns its path; a copy copies it.
struct rClipSegment {
  rClipSegment() = default;
  rClipSegment(const rClipSegment& other);
  rClipSegment& operator=(const rClipSegment&) = delete;
  ~rClipSegment();

  uint8_t kind = ckRectangle;
  cPath* path = nullptr;  // owned, kind 3 only
  double values[4] = {0, 0, 0, 0};
};

// The graphics state's clip shapes.
class cClipSegments : public cObjectArray<rClipSegment, cClipSegments> {
 public:
  cClipSegments() : cObjectArray(6, 1) {}

  // Appends a shape; a kind 3 entry takes ownership of path (freed here when
  // the append fails). nullptr when the entry cannot be had.
  rClipSegment* Add(uint8_t kind, double v1, double v2, double v3, double v4, cPath* path = nullptr);
  rClipSegment* Entry(uint32_t position) const { return Object(position); }
};

struct rDashSegment {
  double dash;
  double gap;
};

// The graphics state's dash pattern.
class cDashSegments : public cObjectArray<rDashSegment, cDashSegments> {
 public:
  cDashSegments() : cObjectArray(6, 1) {}

  rDashSegment* AddDash(double dash, double gap);
  rDashSegment* Dash(uint32_t position) const { return Object(position); }
  // The target is emptied and receives the start offset and every pair in
  // order. False (with the target emptied) when it cannot take them all;
  // nullptr or the list itself is ignored.
  bool Assign(cDashSegments* target) const;
  void SetStart(double start) { mStart = start; }
  double GetStart() const { return mStart; }

 private:
  double mStart = 0;
};

// Marker shape commands.
enum eMarkerCommand : uint8_t {
  mcMoveTo = 0,
  mcLineTo = 1,
  mcCurve3 = 2,  // control point, end point
  mcCurve4 = 3,  // two control points, end point
  mcClose = 4,
};

struct rCustomPathCommand {
  uint8_t command;
  double x1, y1, x2, y2, x3, y3;
};

// A marker shape: a list of commands with up to three points each.
class cCustomPath : public cObjectArray<rCustomPathCommand, cCustomPath> {
 public:
  cCustomPath() : cObjectArray(6, 1) {}

  rCustomPathCommand* Add(uint8_t command, double x1, double y1, double x2 = 0, double y2 = 0, double x3 = 0,
                          double y3 = 0);
  rCustomPathCommand* Command(uint32_t position) const { return Object(position); }
  // As cDashSegments::Assign: the target is emptied and receives a copy of
  // every command; false (target emptied) when it cannot take them all.
  bool Assign(cCustomPath* target) const;
};

// The vertex source that feeds the stored marker shapes to AGG's marker
// converter: path id 0 walks the end-marker shape, 1 the start-marker shape, 2
// the vertex-marker shape. The shapes are referenced, not owned.
class marker_shapes_source {
 public:
  marker_shapes_source() = default;

  void SetStartShape(const cCustomPath* shape) { mStart = shape; }
  void SetEndShape(const cCustomPath* shape) { mEnd = shape; }
  void SetVertexShape(const cCustomPath* shape) { mVertex = shape; }

  void rewind(unsigned path_id);
  unsigned vertex(double* x, double* y);

  // What a close command answers: end of polygon, closed, flag 0x10.
  static constexpr unsigned kCloseCommand =
      unsigned(agg::path_cmd_end_poly) | agg::path_flags_close | agg::path_flags_ccw;

 private:
  const cCustomPath* mStart = nullptr;
  const cCustomPath* mEnd = nullptr;
  const cCustomPath* mVertex = nullptr;
  const cCustomPath* mCurrent = nullptr;
  uint32_t mPosition = 0;  // the command being walked, 1-based; 0 none
  uint32_t mStep = 0;      // points of that command already delivered
};

// ===========================================================================
// Raster additions: coverage mask
// ===========================================================================

// A growable 8-bit mask over a rectangle of target pixels (right and bottom
// exclusive). Row y holds target row Top() + y from column Left(). Allocation
// failures never raise: Widen then answers false and leaves the mask as it was.
class coverage_mask : public agg::rendering_buffer {
 public:
  coverage_mask() = default;
  ~coverage_mask();
  coverage_mask(const coverage_mask&) = delete;
  coverage_mask& operator=(const coverage_mask&) = delete;

  // Rectangle 0, pixel format emptied, not valid, empty, memory released.
  void Clear();
  // Grows the rectangle to its union with the box. A new mask's cells take the
  // fill value; cells added to a mask with coverage are 0 and its coverage
  // stays in place. False for an empty box or when memory runs out.
  bool Widen(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t fill);
  // Clears every cell whose target position lies inside the other buffer and
  // whose value there is 0.
  void AndWith(const agg::pixfmt_gray8& other);

  agg::pixfmt_gray8& PixelFormat() { return mPixfmt; }
  int32_t Left() const { return mLeft; }
  int32_t Top() const { return mTop; }
  int32_t Right() const { return mRight; }
  int32_t Bottom() const { return mBottom; }
  bool Valid() const { return mValid; }
  bool Empty() const { return mEmpty; }

 private:
  uint8_t* mMemory = nullptr;
  uint32_t mCapacityWidth = 0;
  uint32_t mCapacityHeight = 0;
  agg::pixfmt_gray8 mPixfmt{*this};  // always over this buffer
  int32_t mLeft = 0;
  int32_t mTop = 0;
  int32_t mRight = 0;
  int32_t mBottom = 0;
  bool mValid = false;
  bool mEmpty = true;
};

// ===========================================================================
// Hit-test masks
// ===========================================================================

// Records where shapes were drawn (their coverage in target pixels) and
// answers whether a pointer lies on it; tracks presses and drags. Query
// coordinates are target pixels before the drawing context's pixel offset.
class cHitTest : public cBase {
 public:
  cHitTest() = default;
  bool Identify(int32_t id) const override { return id == id_cHitTest || cBase::Identify(id); }

  // Forgets all coverage; press and drag state stay.
  void Clear();

  // Records a press: true when the point lies on recorded coverage. The press
  // point is the given point mapped back through the transformations (all
  // kinds) when given.
  bool HitPressAt(const cTransformations* transformations, double x, double y);
  bool HitPress(int32_t x, int32_t y, const cTransformations* transformations = nullptr);
  bool HitContainsAt(double x, double y) const;
  bool HitContains(int32_t x, int32_t y) const;
  // The drag offset becomes the (mapped back) point minus the press point.
  void HitDragToAt(const cTransformations* transformations, double x, double y);
  void HitDragTo(int32_t x, int32_t y, const cTransformations* transformations = nullptr);
  // Ends a press; with commit the drag offset is added to the totals.
  void HitRelease(bool commit);

  bool IsPressed() const { return mPressed; }
  double DragTotalX() const { return mTotalX + mDragX; }
  double DragTotalY() const { return mTotalY + mDragY; }
  bool SetStrokeHit(bool on) { return mInteriorHit = on; }
  bool GetStrokeHit() const { return mInteriorHit; }

  // For the drawing context: makes room for a shape's pixel box (x2, y2
  // exclusive) within the device box (also x2, y2 exclusive), widening the
  // mask with the fill value; the context then renders the shape's coverage
  // into the mask moved by minus its top-left corner. False when nothing can
  // be recorded.
  bool RecordBox(const agg::rect_i& box, uint8_t fill, const agg::rect_i& device_box, int32_t offset_x,
                 int32_t offset_y);
  // Limits the recorded coverage to the clip: cells whose clip value is 0 are
  // cleared.
  void ClipWithMask(const agg::pixfmt_gray8& clip) { mMask.AndWith(clip); }
  coverage_mask& Mask() { return mMask; }
  const coverage_mask& Mask() const { return mMask; }
  bool IsEmpty() const { return mEmpty; }
  // Union of the recorded boxes in target pixels minus the pixel offset.
  agg::rect_i Bounds() const { return agg::rect_i(mX1, mY1, mX2, mY2); }

 private:
  void MapBack(const cTransformations* transformations, double& x, double& y) const;

  bool mPressed = false;
  bool mInteriorHit = false;
  double mPressX = 0;
  double mPressY = 0;
  double mDragX = 0;
  double mDragY = 0;
  double mTotalX = 0;
  double mTotalY = 0;
  coverage_mask mMask;
  int32_t mX1 = 0;
  int32_t mY1 = 0;
  int32_t mX2 = 0;
  int32_t mY2 = 0;
  int32_t mOffsetX = 0;
  int32_t mOffsetY = 0;
  bool mEmpty = true;
};

// ===========================================================================
// Raster additions
// ===========================================================================

// Owned buffers, distortions, gamma, pixel snapping, the bilinear filter with
// a background colour, the conic-angle and plain radial-focus gradients, the
// 28-operation composition table and the type-erased pixel formats are AGG
// pieces of their own: render/qsf_agg_extensions.h, included above.

// ===========================================================================
// Pixel surfaces
// ===========================================================================

// Adaptor roles of a surface (the codes GetPixfmt takes).
enum : int32_t {
  cnRolePlain = 0,        // the surface's pixels, plain alpha blending
  cnRoleLayer = 1,        // a layer buffer of the same format, as role 0
  cnRoleComposition = 2,  // the surface's pixels, custom blend (32-bit formats only)
  cnRoleLayerComposition = 3,
  cnRolePremultiplied = 4,
  cnRoleLayerPremultiplied = 5,
};

// The pixel target a drawing context draws into: rows of pixels in one of the
// formats 53, 54 and 78..81 and, ready to use, the AGG adaptors through which
// the renderer blends into them. Concrete classes bind the pixels; a surface
// never owns them.
class cSurface : public cException {
 public:
  cSurface() = default;
  bool Identify(int32_t id) const override { return id == id_cSurface || cException::Identify(id); }

  bool IsAssigned() const { return mAssigned; }
  uint32_t Width() const { return mWidth; }
  uint32_t Height() const { return mHeight; }
  bool IsTopDown() const { return mTopDown; }
  uint8_t PixelFormat() const { return mPixelFormat; }
  uint8_t* FirstRow() const { return mFirstRow; }
  int32_t Stride() const { return mStride; }
  agg::rendering_buffer& Rows() { return mRows; }
  // Bytes per pixel of the bound format; 0 when none.
  uint32_t BytesPerPixel() const;

  // The adaptor of role 0..5, nullptr when unbound; other codes mean role 0.
  pixfmt_any* GetPixfmt(int32_t role) const;
  // Binds roles 1, 5 and 3 over a buffer of the surface's geometry and
  // format; nothing without a pixel format.
  void BindLayer(agg::rendering_buffer& buffer);
  // Copies each row into destination + i * pitch * bytes per pixel (pitch in
  // pixels).
  void SaveRows(uint8_t* destination, uint32_t pitch) const;
  // Puts saved rows back through an 8-bit mask (rows pitch bytes apart; saved
  // rows pitch * bytes per pixel apart): every channel, alpha included,
  // becomes the surface pixel moved towards the saved one by m/255; m = 0
  // leaves the pixel.
  void BlendBack(const uint8_t* saved, const uint8_t* mask, uint32_t pitch);
  // Called by the drawing context when it detaches.
  virtual void EndDrawing() {}
  // From now on every write through the adaptors, the layer roles' included
  // (a clip blends them back into these pixels), grows the box (see
  // pixfmt_any::record_writes), across rebinding; nullptr stops recording.
  void RecordWrites(agg::rect_i* box);

 protected:
  // Binds the rows (first_row is row 0; a negative stride runs backwards in
  // memory) and roles 0, 4 and 2 of a format (53, 54, 78..81) and marks the
  // surface assigned; false (unassigned) for any other format. The concrete
  // classes call it.
  bool BindPixels(uint8_t* first_row, uint32_t width, uint32_t height, int32_t stride, uint8_t format);
  void Unbind();
  // Whether row 0 is the picture's top row, as the concrete class binds it.
  void SetTopDown(bool top_down) { mTopDown = top_down; }

 private:
  bool mAssigned = false;
  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
  bool mTopDown = true;
  agg::rendering_buffer mRows;
  std::unique_ptr<pixfmt_any> mRoles[6];
  agg::rect_i* mWrites = nullptr;
  uint8_t* mFirstRow = nullptr;
  int32_t mStride = 0;
  uint8_t mPixelFormat = 0;
};

// A surface over an RGBA buffer of the renderer (pattern tiles, offscreen
// drawing): format 78, row 0 on top.
class cSurfaceBitmapRGBA : public cSurface {
 public:
  cSurfaceBitmapRGBA() = default;
  // False (and unassigned) for nullptr or a buffer that is not valid.
  bool Attach(owned_rgba_buffer* buffer);
  owned_rgba_buffer* Buffer() const { return mBuffer; }

 private:
  owned_rgba_buffer* mBuffer = nullptr;
};

// ===========================================================================
// Image and contour gradient functions
// ===========================================================================

// int(a/255 * alpha/255 * 255 + 0.5): how a gradient's alpha scales the
// alpha of its stops and of its image.
uint8_t gradient_scale_alpha(uint8_t a, uint8_t alpha);

// An AGG colour function of size 1: every index gives its one colour.
class single_color_table {
 public:
  using color_type = agg::rgba8;
  unsigned size() const { return 1; }
  const agg::rgba8& operator[](unsigned) const { return mColor; }
  void SetColor(const agg::rgba8& color) { mColor = color; }

 private:
  agg::rgba8 mColor{0, 0, 0, 0};
};

// Colours a shape with a repeating RGBA image: calculate samples the pixel
// under (x, y) (gradient subpixels) into the colour function and answers 0,
// the one index the span generator then reads.
class image_gradient_function {
 public:
  explicit image_gradient_function(uint8_t alpha = 255) : mAlpha(alpha) {}
  ~image_gradient_function();
  image_gradient_function(const image_gradient_function&) = delete;
  image_gradient_function& operator=(const image_gradient_function&) = delete;

  // 255 leaves the image's alpha as stored.
  void SetAlpha(uint8_t alpha) { mAlpha = alpha; }
  uint8_t Alpha() const { return mAlpha; }
  // A width x height image with every pixel set to the four bytes, in memory
  // that only grows; nullptr (size 0 x 0) when the memory cannot be had.
  uint8_t* CreateImage(int32_t width, int32_t height, const uint8_t clear[4]);
  uint8_t* Image() const { return mImage; }
  int32_t Stride() const { return mCapacityWidth * 4; }
  int32_t Width() const { return mWidth; }
  int32_t Height() const { return mHeight; }
  int calculate(int x, int y, int d) const;
  single_color_table& ColorFunction() const { return mColor; }

 private:
  uint8_t* mImage = nullptr;
  int32_t mCapacityWidth = 0;
  int32_t mCapacityHeight = 0;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  uint8_t mAlpha;
  mutable single_color_table mColor;
};

// Colours a shape by the distance from a path's outline: a byte raster of the
// distance (0 on the outline, 255 farthest) around the path's bounds plus a
// frame, repeating in both directions.
class contour_gradient_function {
 public:
  contour_gradient_function(double d1 = 0, double d2 = 100) : mD1(d1), mD2(d2) {}
  ~contour_gradient_function();
  contour_gradient_function(const contour_gradient_function&) = delete;
  contour_gradient_function& operator=(const contour_gradient_function&) = delete;

  void SetD1(double d1) { mD1 = d1; }
  void SetD2(double d2) { mD2 = d2; }
  void SetFrame(int32_t frame) { mFrame = frame; }
  double D1() const { return mD1; }
  double D2() const { return mD2; }
  int32_t Frame() const { return mFrame; }
  int32_t Width() const { return mWidth; }
  int32_t Height() const { return mHeight; }
  const uint8_t* Raster() const { return mRaster; }
  // Builds the raster from the flattened path; nullptr (the old raster kept)
  // for nullptr, a path without bounds, a raster beyond the bitmap size
  // limits or missing memory.
  const uint8_t* BuildFromPath(agg::path_storage* path);
  // round(value * d2 / 256 + d1) * 16 (halves to even); 0 without a raster.
  int calculate(int x, int y, int d) const;

 private:
  uint8_t* mRaster = nullptr;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  int32_t mFrame = 10;
  double mD1;
  double mD2;
};

// ===========================================================================
// Gradients and colour ramps
// ===========================================================================

// One colour stop: offset 0..1 and a renderer colour word (red in bits 0-7,
// green 8-15, blue 16-23, alpha 24-31).
struct rColorStop {
  double offset;
  uint32_t color;
};

// Colour stops kept sorted by offset.
class cColorRamp : public cArray {
 public:
  cColorRamp() : cArray(sizeof(rColorStop), 6, 0) {}
  rColorStop* Stop(uint32_t position) const { return static_cast<rColorStop*>(Get(position)); }
};

// The span generator multiplies gradient distances by the table size in
// 32-bit integers: with at most this many colours that stays in range for
// every distance a bitmap-sized shape can have (32767 pixels x 16 subpixels).
constexpr uint32_t cnGradientMaxSteps = 4096;

// How a fill, a stroke or a shadow is coloured by position. Callers create one
// of the twelve kinds, which the drawing context tells apart by Identify; the
// caller keeps ownership while a context refers to it.
class cGradient : public cBase {
 public:
  cGradient() = default;
  bool Identify(int32_t id) const override { return id == id_cGradient || cBase::Identify(id); }

  virtual void Clear() {}
  // Applied to the gradient matrix, each after the ones before.
  virtual void Translate(double dx, double dy);
  // About the kind's rotation centre (RotationCentre).
  virtual void Rotate(double degrees);
  virtual void Scale(double sx, double sy);
  virtual void Skew(double ax, double ay);
  // Scales the alpha of stops added afterwards (and of the image kind's image).
  virtual void SetAlpha(uint8_t alpha) { mAlpha = alpha; }
  // The absolute value is stored.
  virtual void SetD1(double d1);
  virtual void SetD2(double d2);
  virtual void SetSteps(uint32_t steps) {}
  virtual uint32_t GetSteps() const { return 0; }
  // The lookup table's colour at an index; nullptr beyond the table.
  virtual const agg::rgba8* ColorAt(uint32_t index) { return nullptr; }
  // The table the AGG span gradient reads; nullptr for kinds without one.
  virtual gradient_color_table* GetColorFunction() { return nullptr; }
  virtual double UnitWidth() const { return mD2; }
  virtual double UnitHeight() const { return mD2; }

  bool SetTieTo(bool on) { return mTieTo = on; }
  bool GetTieTo() const { return mTieTo; }
  bool SetFitTo(bool on) { return mFitTo = on; }
  bool GetFitTo() const { return mFitTo; }
  // 0 none (end colours continue), 1 repeat, 2 reflect.
  uint8_t SetPattern(uint8_t pattern) { return mPattern = pattern; }
  uint8_t GetPattern() const { return mPattern; }
  // With the flag the frame becomes (x, y, x + width, y + height); without it
  // only the flag is cleared.
  void SetBounds(bool on, double x, double y, double width, double height);
  bool HasBounds() const { return mHasBounds; }
  bool GetBounds(double& x1, double& y1, double& x2, double& y2) const;
  double GetD1() const { return mD1; }
  double GetD2() const { return mD2; }
  uint8_t GetAlpha() const { return mAlpha; }
  const rAffineMatrix& Matrix() const { return mMatrix; }
  // Set by every concrete kind's constructor; a context refuses a gradient
  // without it.
  bool ValidKind() const { return mValidKind; }

 protected:
  // The point the kind rotates about: the origin here.
  virtual void RotationCentre(double& x, double& y) const { x = y = 0; }
  void SetValidKind() { mValidKind = true; }

 private:
  rAffineMatrix mMatrix{1, 0, 0, 1, 0, 0};
  uint8_t mAlpha = 255;
  bool mTieTo = true;
  bool mFitTo = true;
  bool mHasBounds = false;
  double mBounds[4] = {0, 0, 0, 0};
  uint8_t mPattern = 0;
  double mD1 = 0;
  double mD2 = 100;
  bool mValidKind = false;
};

// A gradient of colour stops and a lookup table of GetSteps colours (256
// unless changed), built on first use after a change.
class cGradientColorRamp : public cGradient {
 public:
  cGradientColorRamp();
  ~cGradientColorRamp() override;
  bool Identify(int32_t id) const override { return id == id_cGradientColorRamp || cGradient::Identify(id); }

  // Offsets outside 0..1 (NaN too) are refused and nothing changes. With a
  // gradient alpha below 255 the stop's alpha is scaled by it.
  virtual bool AddStop(double offset, uint32_t color);
  bool AddStopARGB(double offset, uint32_t argb);
  bool AddStopRGB(double offset, uint32_t rgb, uint8_t alpha);
  bool AddStopParts(double offset, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
  // The stops in offset order; nullptr at the end.
  const rColorStop* FirstStop();
  const rColorStop* NextStop();
  uint32_t StopCount() const { return mRamp->Count(); }

  void Clear() override;
  // At least 2, at most cnGradientMaxSteps.
  void SetSteps(uint32_t steps) override;
  uint32_t GetSteps() const override { return mSteps; }
  const agg::rgba8* ColorAt(uint32_t index) override;
  gradient_color_table* GetColorFunction() override;

 protected:
  // The constructor of the concrete kinds: the distances (absolute values)
  // and the valid-kind flag.
  cGradientColorRamp(double d1, double d2);

 private:
  gradient_color_table* Table();
  void Changed();

  std::unique_ptr<cColorRamp> mRamp;
  std::unique_ptr<cArrayIterator> mWalk;
  uint32_t mSteps = 256;
  std::unique_ptr<gradient_color_table> mTable;
};

// Kinds 1 and 2 rotate about (d2/2, d2/2), the centre of their unit square.
class cGradientLinearX : public cGradientColorRamp {
 public:
  cGradientLinearX(double d1 = 0, double d2 = 100) : cGradientColorRamp(d1, d2) {}
  bool Identify(int32_t id) const override {
    return id == id_cGradientLinearX || cGradientColorRamp::Identify(id);
  }

 protected:
  void RotationCentre(double& x, double& y) const override { x = y = GetD2() / 2; }
};

class cGradientLinearY : public cGradientColorRamp {
 public:
  cGradientLinearY(double d1 = 0, double d2 = 100) : cGradientColorRamp(d1, d2) {}
  bool Identify(int32_t id) const override {
    return id == id_cGradientLinearY || cGradientColorRamp::Identify(id);
  }

 protected:
  void RotationCentre(double& x, double& y) const override { x = y = GetD2() / 2; }
};

class cGradientRadial : public cGradientColorRamp {
 public:
  cGradientRadial(double d1 = 0, double d2 = 100) : cGradientColorRamp(d1, d2) {}
  bool Identify(int32_t id) const override {
    return id == id_cGradientRadial || cGradientColorRamp::Identify(id);
  }
};

class cGradientConic : public cGradientColorRamp {
 public:
  cGradientConic(double d1 = 0, double d2 = 100) : cGradientColorRamp(d1, d2) {}
  bool Identify(int32_t id) const override {
    return id == id_cGradientConic || cGradientColorRamp::Identify(id);
  }
};

class cGradientConicAngle : public cGradientColorRamp {
 public:
  cGradientConicAngle(double d1 = 0, double d2 = 100) : cGradientColorRamp(d1, d2) {}
  bool Identify(int32_t id) const override {
    return id == id_cGradientConicAngle || cGradientColorRamp::Identify(id);
  }
};

class cGradientDiamond : public cGradientColorRamp {
 public:
  cGradientDiamond(double d1 = 0, double d2 = 100) : cGradientColorRamp(d1, d2) {}
  bool Identify(int32_t id) const override {
    return id == id_cGradientDiamond || cGradientColorRamp::Identify(id);
  }
};

class cGradientXY : public cGradientColorRamp {
 public:
  cGradientXY(double d1 = 0, double d2 = 100) : cGradientColorRamp(d1, d2) {}
  bool Identify(int32_t id) const override {
    return id == id_cGradientXY || cGradientColorRamp::Identify(id);
  }
};

class cGradientSqrtXY : public cGradientColorRamp {
 public:
  cGradientSqrtXY(double d1 = 0, double d2 = 100) : cGradientColorRamp(d1, d2) {}
  bool Identify(int32_t id) const override {
    return id == id_cGradientSqrtXY || cGradientColorRamp::Identify(id);
  }
};

// A radial gradient with a focal point; the extended flag selects AGG's
// extended form (agg::gradient_radial_focus), else the plain one
// (gradient_radial_focus_plain).
class cGradientRadialFocus : public cGradientColorRamp {
 public:
  cGradientRadialFocus(bool extended, double radius, double focus_x, double focus_y);
  bool Identify(int32_t id) const override {
    return id == id_cGradientRadialFocus || cGradientColorRamp::Identify(id);
  }
  virtual double RadiusWidth() const { return mRadius; }
  virtual double RadiusHeight() const { return mRadius; }
  double Radius() const { return mRadius; }
  double FocusX() const { return mFocusX; }
  double FocusY() const { return mFocusY; }
  bool Extended() const { return mExtended; }

 private:
  double mRadius;
  double mFocusX;
  double mFocusY;
  bool mExtended;
};

// Coloured by the distance from a caller's path (SetPath); the unit is the
// contour raster, rotated about its centre.
class cGradientContour : public cGradientColorRamp {
 public:
  cGradientContour(double d1 = 0, double d2 = 100) : cGradientColorRamp(d1, d2), mContour(GetD1(), GetD2()) {}
  bool Identify(int32_t id) const override {
    return id == id_cGradientContour || cGradientColorRamp::Identify(id);
  }

  void SetD1(double d1) override;
  void SetD2(double d2) override;
  double UnitWidth() const override { return mContour.Width(); }
  double UnitHeight() const override { return mContour.Height(); }
  // False for anything but a cPath, or when the raster cannot be built (the
  // old one stays).
  bool SetPath(cBase* path);
  contour_gradient_function& Contour() { return mContour; }

 protected:
  void RotationCentre(double& x, double& y) const override;

 private:
  contour_gradient_function mContour;
};

// The contour of each drawn shape itself, rebuilt at draw time: tied and
// fitted to the shape, without a frame.
class cGradientAutoContour : public cGradientContour {
 public:
  cGradientAutoContour(double d1 = 0, double d2 = 100);
  bool Identify(int32_t id) const override {
    return id == id_cGradientAutoContour || cGradientContour::Identify(id);
  }
};

// A repeating image. The unit is the source bitmap's size, rotated about its
// centre.
class cGradientBitmap : public cGradient {
 public:
  cGradientBitmap();
  bool Identify(int32_t id) const override { return id == id_cGradientBitmap || cGradient::Identify(id); }

  void SetAlpha(uint8_t alpha) override;
  double UnitWidth() const override { return mSourceWidth; }
  double UnitHeight() const override { return mSourceHeight; }
  // Copies an opened bitmap with a channel order into the image in RGBA
  // order; mode 2 makes a 2 x 2 tile of it and its mirror images, which
  // repeats seamlessly. False when the bitmap cannot be used or the image
  // cannot be allocated.
  bool SetImage(const cBitmap* bitmap, uint8_t mode);
  image_gradient_function& Image() { return mImage; }
  int32_t SourceWidth() const { return mSourceWidth; }
  int32_t SourceHeight() const { return mSourceHeight; }

 protected:
  void RotationCentre(double& x, double& y) const override;

 private:
  image_gradient_function mImage;
  int32_t mSourceWidth = 0;
  int32_t mSourceHeight = 0;
};

// ===========================================================================
// Drawing context: graphics state records
// ===========================================================================

#include <functional>
#include <vector>

#include "agg_conv_dash.h"
#include "agg_conv_marker.h"
#include "agg_conv_stroke.h"
#include "agg_conv_transform.h"
#include "agg_image_filters.h"
#include "agg_rasterizer_scanline_aa.h"
#include "agg_renderer_base.h"
#include "agg_renderer_scanline.h"
#include "agg_scanline_bin.h"
#include "agg_scanline_u.h"
#include "agg_span_allocator.h"
#include "agg_vcgen_markers_term.h"

class cFont;
class cRendererSurface;
class cImage;
class cImageSVG;
struct rSVGGradient;

// A point of a polyline or polygon; arrays of them are contiguous.
struct rPointDouble {
  double x;
  double y;
};

// A stored colour: the colour value (grey, red, green, blue, alpha) and the
// alpha the caller asked for. Global alpha never changes it; it reaches the
// drawing through the rasterizer's coverage.
struct rStateColor {
  uint8_t grey = 0;
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t alpha = 0;
  uint8_t requested = 0;

  // From a renderer colour word (red in bits 0-7, alpha in 24-31).
  static rStateColor FromWord(uint32_t color);
  uint32_t Word() const;
  agg::rgba8 Agg() const { return agg::rgba8(red, green, blue, alpha); }
  // The colour value again from the requested alpha.
  void Rederive() { alpha = requested; }
};

// Renderer colour words from the caller's forms.
inline uint32_t color_from_argb(uint32_t argb) {
  return (argb & 0xFF00FF00u) | (argb >> 16 & 0xFFu) | (argb & 0xFFu) << 16;
}
inline uint32_t color_from_parts(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  return uint32_t{red} | uint32_t{green} << 8 | uint32_t{blue} << 16 | uint32_t{alpha} << 24;
}
// 0xRRGGBB (top byte ignored) with its alpha.
inline uint32_t color_from_rgb(uint32_t rgb, uint8_t alpha) {
  return color_from_argb((rgb & 0xFFFFFFu) | uint32_t{alpha} << 24);
}

// The per-drawing bitmap filter: the offscreen layer, a keep flag (false on
// entry; set it to take ownership of the bitmap) and the user object.
using tFilterCallback = std::function<void(cBitmap* bitmap, bool& keep, cBase* user)>;
// Draws a fill pattern tile through the nested context.
using tPatternDraw = std::function<void(cRendererSurface* context, int32_t user)>;

enum eFillKind : uint8_t { fkNone = 0, fkSolid = 1, fkPattern = 2, fkGradient = 3 };
enum ePenKind : uint8_t { pkNone = 0, pkSolid = 1, pkDashed = 2 };
enum eShadowKind : uint8_t { shNone = 0, shDrop = 1, shZoom = 3 };
enum eRenderMode : uint8_t { rmFill = 1, rmStroke = 2, rmFillStroke = 3 };

struct rGeneralState {
  uint8_t Culling = 0;
  uint8_t CompositionMode = 0;
  uint8_t GlobalAlpha = 255;
  double Gamma = 1.0;
  uint8_t PixelSnap = 0;
  double SnapX = -1;
  double SnapY = -1;
  uint8_t FilterOn = 0;
  tFilterCallback FilterCallback;
  double FilterMargin = 0;
  cBase* FilterUser = nullptr;
  rStateColor SVGColor;
};

struct rTransformationState {
  cTransformationsStack Transformations;
  agg::trans_affine ViewportMatrix;
};

struct rClipState {
  uint8_t ClipOn = 0;
  uint8_t ClipDirty = 0;
  cClipSegments Clips;
};

// The copyable part of the pen group (the containers live beside it).
struct rPenSettings {
  uint8_t SavedPenKind = pkSolid;
  uint8_t PenKind = pkSolid;
  uint8_t PenGradientOn = 0;
  rStateColor PenColor = rStateColor::FromWord(0xFF000000u);
  int32_t LineCap = agg::butt_cap;
  int32_t LineJoin = agg::miter_join;
  double MiterLimit = 4.0;
  double PenWidth = 1.0;
  double PenWidthScale = 1.0;
  uint8_t PenDistortion = 0;
  uint8_t MarkersOn = 0;
  uint8_t StartMarkerOn = 0;
  uint8_t EndMarkerOn = 0;
  double MarkerScale = 0;
  uint8_t MarkerScaleOn = 0;
  double StartMarkerSize = 1.0;
  double EndMarkerSize = 1.0;
  uint8_t PenGradientKind = 0;
  cGradient* PenGradient = nullptr;
};

struct rPenState {
  rPenSettings s;
  cDashSegments Dashes;
  cCustomPath StartMarker;
  cCustomPath EndMarker;
};

struct rFillSettings {
  uint8_t SavedFillKind = fkSolid;
  uint8_t FillKind = fkSolid;
  rStateColor FillColor = rStateColor::FromWord(0xFFFFFFFFu);
  uint8_t EvenOdd = 0;
  uint8_t PatternValid = 0;
  uint8_t FillGradientKind = 0;
  cGradient* FillGradient = nullptr;
  uint8_t DistortionOn = 0;
  int32_t WaveOrder = 0;
  int32_t SwirlOrder = 0;
  double DistortionX = 0;
  double DistortionY = 0;
  double DistortionPeriod = 1.0;
  double DistortionAmplitude = 10.0;
  double DistortionPhase = 0;
};

struct rFillState {
  rFillSettings s;
  std::unique_ptr<owned_rgba_buffer> Pattern;  // the tile, grown on demand
};

struct rShadowState {
  uint8_t SavedShadowKind = shNone;
  uint8_t ShadowKind = shNone;
  uint8_t ShadowEffect = 1;
  uint8_t ShadowDirection = 3;
  rStateColor ShadowColor = rStateColor::FromWord(0xFF7F7F7Fu);
  double ShadowBlur = 5.0;
  double ShadowSize = 5.0;
  uint8_t ShadowFromFill = 1;
  cGradientColorRamp* ShadowGradient = nullptr;
};

struct rImageState {
  uint8_t ImageFilter = 0;
  uint8_t DownscaleCheck = 0;
  double DownscaleLimitX = 0.35;
  double DownscaleLimitY = 0.35;
  rStateColor SpareColor = rStateColor::FromWord(0xFF000000u);
};

struct rTextState {
  uint8_t TextOutlined = 0;
  rStateColor TextColor = rStateColor::FromWord(0xFF000000u);
  cFont* Font = nullptr;
  uint8_t TextAlignH = 1;  // ALIGN_LEFT
  uint8_t TextAlignV = 5;  // ALIGN_BOTTOM: on the baseline
  double TextAngle = 0;
  double TextScaleX = 1.0;
  double TextScaleY = 1.0;
  double LineSpacing = 5.0;
  uint8_t TextGradientFit = 0;
  uint8_t TextHinting = 0;
  uint8_t TextBackgroundOn = 0;
  rStateColor TextBackground = rStateColor::FromWord(0xFF00FFFFu);
  uint8_t Underline = 0;
  uint8_t UnderlinePiecewise = 0;
  uint8_t UnderlineDivisor = 30;
  uint8_t Strikeout = 0;
  uint8_t StrikeoutPiecewise = 0;
  uint8_t StrikeoutDivisor = 50;
};

// The whole graphics state of a drawing context.
struct rRendererState {
  rGeneralState general;
  rTransformationState transformation;
  rClipState clip;
  rPenState pen;
  rFillState fill;
  rShadowState shadow;
  rImageState image;
  rTextState text;
};

// The gradient kind 1..14 a gradient object is drawn as; 0 for nullptr,
// anything that is not a gradient, or one whose constructor did not finish.
uint8_t gradient_kind_of(const cBase* gradient);

// Snapshots of the pen, fill and shadow groups. With defaults the snapshot
// holds the group of a fresh context; without, the context fills it.
class cPen : public cBase {
 public:
  explicit cPen(bool defaults = false);
  rPenSettings settings;
  cDashSegments Dashes;
  cCustomPath StartMarker;
  cCustomPath EndMarker;
};

class cFill : public cBase {
 public:
  explicit cFill(bool defaults = false);
  rFillSettings settings;
  std::unique_ptr<owned_rgba_buffer> Pattern;  // none when the state had none
};

class cShadow : public cBase {
 public:
  explicit cShadow(bool defaults = false);
  rShadowState settings;
};

// ===========================================================================
// Drawing context: the pipeline's vertex sources
// ===========================================================================

// Forwards to a source chosen at run time (the current path, or the path
// through the pixel snap).
class vertex_switch {
 public:
  void attach(vertex_source_base* source) { mSource = source; }
  void rewind(unsigned path_id) {
    if (mSource != nullptr) mSource->rewind(path_id);
  }
  unsigned vertex(double* x, double* y) {
    return mSource != nullptr ? mSource->vertex(x, y) : unsigned(agg::path_cmd_stop);
  }

 private:
  vertex_source_base* mSource = nullptr;
};

// A path storage that can be swapped without rebuilding what reads it.
class path_storage_ref : public vertex_source_base {
 public:
  void attach(agg::path_storage* path) { mPath = path; }
  agg::path_storage* path() const { return mPath; }
  void rewind(unsigned path_id) override {
    if (mPath != nullptr) mPath->rewind(path_id);
  }
  unsigned vertex(double* x, double* y) override {
    return mPath != nullptr ? mPath->vertex(x, y) : unsigned(agg::path_cmd_stop);
  }

 private:
  agg::path_storage* mPath = nullptr;
};

// The transformation steps of one drawing: affine runs merged into one
// matrix, non-affine entries referenced. Kept between drawings so preparing
// them allocates nothing once the list has been seen.
class transform_steps {
 public:
  void Clear() { mCount = 0; }
  void Affine(const agg::trans_affine& m);
  void Entry(const rTransformationEntry* entry);
  void Apply(double* x, double* y) const;
  bool Identity() const { return mCount == 0; }

 private:
  struct rStep {
    agg::trans_affine affine;
    const rTransformationEntry* entry;  // nullptr: the affine matrix
  };
  std::vector<rStep> mSteps;
  size_t mCount = 0;
};

// The rasterizers turn device coordinates into 24.8 fixed point integers;
// a coordinate beyond about 8 million pixels (or not a number) would not
// fit. Device vertices are kept within 2^21 pixels of the origin, far beyond
// any target, so the visible part of a shape is unchanged.
constexpr double cnDeviceCoordinateLimit = 2097152.0;
inline void clamp_device_point(double* x, double* y) {
  if (!(*x >= -cnDeviceCoordinateLimit)) *x = -cnDeviceCoordinateLimit;
  if (!(*x <= cnDeviceCoordinateLimit)) *x = cnDeviceCoordinateLimit;
  if (!(*y >= -cnDeviceCoordinateLimit)) *y = -cnDeviceCoordinateLimit;
  if (!(*y <= cnDeviceCoordinateLimit)) *y = cnDeviceCoordinateLimit;
}

// A vertex source mapped through the shared steps, in device coordinates.
class transform_chain : public vertex_source_base {
 public:
  transform_chain(vertex_source_base& source, const transform_steps& steps)
      : mSource(&source), mSteps(&steps) {}
  void rewind(unsigned path_id) override { mSource->rewind(path_id); }
  unsigned vertex(double* x, double* y) override {
    const unsigned cmd = mSource->vertex(x, y);
    if (agg::is_vertex(cmd)) {
      mSteps->Apply(x, y);
      clamp_device_point(x, y);
    }
    return cmd;
  }

 private:
  vertex_source_base* mSource;
  const transform_steps* mSteps;
};

// A vertex source moved by a translation (filter layers, hit masks, clip
// paths).
class translated_source : public vertex_source_base {
 public:
  translated_source(vertex_source_base& source, double dx, double dy) : mSource(&source), mDx(dx), mDy(dy) {}
  void rewind(unsigned path_id) override { mSource->rewind(path_id); }
  unsigned vertex(double* x, double* y) override {
    const unsigned cmd = mSource->vertex(x, y);
    if (agg::is_vertex(cmd)) *x += mDx, *y += mDy;
    return cmd;
  }

 private:
  vertex_source_base* mSource;
  double mDx;
  double mDy;
};

// ===========================================================================
// Drawing context
// ===========================================================================

struct rTextReader;

// Alignment of text against its drawing point. Horizontally the text engine
// knows left, right and centre (anything else is left); vertically top and
// centre (anything else puts the baseline on the point).
enum eAlign : uint8_t {
  ALIGN_NONE = 0,
  ALIGN_LEFT = 1,
  ALIGN_RIGHT = 2,
  ALIGN_CENTER = 3,
  ALIGN_TOP = 4,
  ALIGN_BOTTOM = 5,
  ALIGN_JUSTIFY = 6,
  ALIGN_WIDTH = 7,
};

// A text handed to the text operations: 8-bit units (each byte one
// character code), 16-bit or 32-bit units, counted or zero-terminated. It
// only points at the caller's text.
struct rTextUnits {
  const void* first = nullptr;
  int32_t width = 1;
  int64_t count = 0;

  rTextUnits(std::string_view text) : first(text.data()), width(1), count(int64_t(text.size())) {}
  rTextUnits(const std::string& text) : rTextUnits(std::string_view(text)) {}
  rTextUnits(const char* text)
      : first(text), width(1), count(text != nullptr ? int64_t(std::char_traits<char>::length(text)) : 0) {}
  rTextUnits(std::u16string_view text) : first(text.data()), width(2), count(int64_t(text.size())) {}
  rTextUnits(const std::u16string& text) : rTextUnits(std::u16string_view(text)) {}
  rTextUnits(const char16_t* text)
      : first(text),
        width(2),
        count(text != nullptr ? int64_t(std::char_traits<char16_t>::length(text)) : 0) {}
  rTextUnits(std::u32string_view text) : first(text.data()), width(4), count(int64_t(text.size())) {}
  rTextUnits(const std::u32string& text) : rTextUnits(std::u32string_view(text)) {}
  rTextUnits(const char32_t* text)
      : first(text),
        width(4),
        count(text != nullptr ? int64_t(std::char_traits<char32_t>::length(text)) : 0) {}
};

// The stateful drawing context: attach a cSurface, set state, draw, detach.
// Colour words are the renderer's (red in bits 0-7, alpha in 24-31); the
// ARGB forms take 0xAARRGGBB. Drawing operations take an optional hit test
// last; anything that is not a cHitTest counts as none.
class cRendererSurface : public cException {
 public:
  using tBase = agg::renderer_base<pixfmt_any>;
  using tSolid = agg::renderer_scanline_aa_solid<tBase>;
  using tSolidBin = agg::renderer_scanline_bin_solid<tBase>;
  using tFillCurve = agg::conv_curve<vertex_switch>;
  using tDash = agg::conv_dash<tFillCurve>;
  using tMarkerCurve = agg::conv_curve<marker_shapes_source>;
  using tMarkerPlacer = agg::conv_marker<agg::vcgen_markers_term, tMarkerCurve>;

  cRendererSurface();
  ~cRendererSurface() override;
  cRendererSurface(const cRendererSurface&) = delete;
  cRendererSurface& operator=(const cRendererSurface&) = delete;

  // --- target -------------------------------------------------------------
  bool AttachSurface(cSurface* target);
  void DetachSurface();
  bool IsAttached() const { return mAttached; }
  cSurface* Target() const { return mTarget; }
  void FillSurface(uint32_t color);
  void FillSurfaceARGB(uint32_t argb) { FillSurface(color_from_argb(argb)); }
  void FillSurfaceParts(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    FillSurface(color_from_parts(red, green, blue, alpha));
  }
  void SetDeviceBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  const agg::rect_i& DeviceBox() const { return mDeviceBox; }
  void SetPixelOffset(int32_t dx, int32_t dy);
  void GetPixelOffset(int32_t& dx, int32_t& dy) const { dx = mOffsetX, dy = mOffsetY; }
  bool HasPixelOffset() const { return mHasOffset; }
  void ResetPixelOffset();
  int32_t TargetWidth() const { return mTarget != nullptr ? static_cast<int32_t>(mTarget->Width()) : 0; }
  int32_t TargetHeight() const { return mTarget != nullptr ? static_cast<int32_t>(mTarget->Height()) : 0; }
  void SetCulling(bool on) { mState.general.Culling = on ? 1 : 0; }
  const rRendererState& State() const { return mState; }

  // --- state resets and snapshots ------------------------------------------
  void ResetState();
  void ResetStateKeepTransformations();
  void ResetOptions();
  void ResetPen(uint8_t ignored = 1);
  void ResetFill(uint8_t ignored = 1);
  void ResetShadow(uint8_t ignored = 1);
  void ResetMarkers();
  void ResetMarkerSettings();
  void ResetDistortion();
  void ResetText();
  void ResetImageSettings();
  cPen* GetPen() const;
  void SetPen(const cPen* pen, bool rebuild);
  cFill* GetFill() const;
  void SetFill(const cFill* fill, bool rebuild);
  cShadow* GetShadow() const;
  void SetShadow(const cShadow* shadow);

  // --- transformations, viewport and clipping -------------------------------
  void Translate(double dx, double dy);
  void Rotate(double angle);
  void Scale(double sx, double sy);
  // quad: the images of (x1, y1), (x2, y1), (x2, y2), (x1, y2).
  void AddPerspective(const rPointDouble quad[4], double x1, double y1, double x2, double y2);
  void SetViewport(uint8_t alignment, double wx1, double wy1, double wx2, double wy2, double dx1, double dy1,
                   double dx2, double dy2);
  void ResetTransformations(bool rebuild = true);
  void SetBaseMatrix(const rAffineMatrix& m, bool update);
  void ResetBaseMatrix(bool rebuild = true);
  const agg::trans_affine& BaseMatrix() const { return mBaseMatrix; }
  void TransformPoint(double& x, double& y, bool include_non_affine) const;
  double TransformedLength(double v) const;
  void BaseTransformPoint(double& x, double& y) const { mBaseMatrix.transform(&x, &y); }
  void BaseInverseTransformPoint(double& x, double& y) const { mBaseMatrix.inverse_transform(&x, &y); }
  cTransformations* GetTransformations() const;
  void AppendMatrix(const agg::trans_affine& m, bool update);
  void ClipRect(double x1, double y1, double x2, double y2);
  void ClipEllipse(double cx, double cy, double rx, double ry);
  void ClipPathGroup(cBase* group, double dx, double dy);
  void ResetClip();
  void ResetClipList(bool flush);

  // --- options --------------------------------------------------------------
  void SetGamma(double gamma);
  void SetAlpha(uint32_t alpha);
  void SetAlphaFloat(uint8_t ignored, double fraction);
  void SetPixelSnap(double fx, double fy);
  void ResetPixelSnap();
  void SetCompositionMode(uint8_t mode);
  bool SetFilterCallback(tFilterCallback callback, int32_t margin, cBase* user);
  void ClearFilterCallback() { mState.general.FilterOn = 0; }
  void SetDownscaleCheck(uint8_t on) { mState.image.DownscaleCheck = on; }
  void SetSVGColor(uint32_t color) { mState.general.SVGColor = rStateColor::FromWord(color); }
  void SetSVGColorARGB(uint32_t argb) { SetSVGColor(color_from_argb(argb)); }

  // --- pen ------------------------------------------------------------------
  void SetPenColor(uint32_t color);
  void SetPenColorARGB(uint32_t argb) { SetPenColor(color_from_argb(argb)); }
  void SetPenColorRGB(uint32_t rgb, uint8_t alpha) { SetPenColor(color_from_rgb(rgb, alpha)); }
  void SetPenColorParts(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    SetPenColor(color_from_parts(r, g, b, a));
  }
  uint32_t GetPenColor() const { return mState.pen.s.PenColor.Word(); }
  void ResetPenColor() { mState.pen.s.PenColor = rStateColor::FromWord(0xFF000000u); }
  void SetPenWidth(double width);
  double GetPenWidthScale() const { return mState.pen.s.PenWidthScale; }
  void SetLineCap(uint8_t cap);
  void SetLineJoin(uint8_t join);
  void PenOn();
  void SetSolidPen();
  void NoPen();
  void RestorePen() { mState.pen.s.PenKind = mState.pen.s.SavedPenKind; }
  bool HasPen() const { return mState.pen.s.PenKind != pkNone; }
  bool IsSolidPen() const { return mState.pen.s.PenKind == pkSolid; }
  void SetDashStart(double start);
  void AddDash(double dash, double gap);
  void ClearDashes(bool solid);
  void SetPenDistortion(uint8_t on) { mState.pen.s.PenDistortion = on; }
  uint8_t GetPenDistortion() const { return mState.pen.s.PenDistortion; }
  void ResetPenGradient() { mState.pen.s.PenGradientKind = 0, mState.pen.s.PenGradient = nullptr; }

  // --- line markers ------------------------------------------------------------
  void AddStartMarker(uint8_t command, double x1, double y1, double x2 = 0, double y2 = 0, double x3 = 0,
                      double y3 = 0);
  void AddEndMarker(uint8_t command, double x1, double y1, double x2 = 0, double y2 = 0, double x3 = 0,
                    double y3 = 0);
  void UseStartMarker();
  void UseEndMarker();
  void StartMarkerOff();
  void EndMarkerOff();
  void ClearStartMarker();
  void ClearEndMarker();
  void MarkersOn() { UseStartMarker(), UseEndMarker(); }
  void MarkersOff() { StartMarkerOff(), EndMarkerOff(); }
  bool HasMarkers() const { return mState.pen.s.StartMarkerOn != 0 || mState.pen.s.EndMarkerOn != 0; }
  bool IsStartMarkerOn() const { return mState.pen.s.StartMarkerOn != 0; }
  bool IsEndMarkerOn() const { return mState.pen.s.EndMarkerOn != 0; }
  void SetMarkerScale(double scale) { mState.pen.s.MarkerScale = scale, mState.pen.s.MarkerScaleOn = 1; }
  void SetStartMarkerSize(double v) { mState.pen.s.StartMarkerSize = v; }
  double GetStartMarkerSize() const { return mState.pen.s.StartMarkerSize; }
  void SetEndMarkerSize(double v) { mState.pen.s.EndMarkerSize = v; }
  double GetEndMarkerSize() const { return mState.pen.s.EndMarkerSize; }

  // --- fill -------------------------------------------------------------------
  void SetFillColor(uint32_t color);
  void SetFillColorARGB(uint32_t argb) { SetFillColor(color_from_argb(argb)); }
  void SetFillColorRGB(uint32_t rgb, uint8_t alpha) { SetFillColor(color_from_rgb(rgb, alpha)); }
  void SetFillColorParts(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    SetFillColor(color_from_parts(r, g, b, a));
  }
  uint32_t GetFillColor() const { return mState.fill.s.FillColor.Word(); }
  void ResetFillColor() { mState.fill.s.FillColor = rStateColor::FromWord(0xFFFFFFFFu); }
  void FillOn() { mState.fill.s.FillKind = mState.fill.s.SavedFillKind = fkSolid; }
  void NoFill();
  void RestoreFill() { mState.fill.s.FillKind = mState.fill.s.SavedFillKind; }
  bool HasFill() const { return mState.fill.s.FillKind != fkNone; }
  bool IsSolidFill() const { return mState.fill.s.FillKind == fkSolid; }
  void SetFillRule(uint8_t rule);
  bool IsEvenOdd() const { return mState.fill.s.EvenOdd != 0; }
  bool SetFillPattern(uint32_t width, uint32_t height, const tPatternDraw& draw, int32_t user);
  void ResetFillPattern(bool solid);
  cGradient* GetFillGradient() const { return mState.fill.s.FillGradient; }
  void ResetFillGradient() { mState.fill.s.FillGradientKind = 0, mState.fill.s.FillGradient = nullptr; }
  // Gradients are referenced, not owned; one that yields no kind clears the
  // kind and changes nothing else.
  void SetFillGradient(cGradient* gradient);
  void SetPenGradient(cGradient* gradient);
  void AddWaveDistortion();
  void AddSwirlDistortion();
  void SetDistortionCenter(double x, double y) {
    mState.fill.s.DistortionX = x, mState.fill.s.DistortionY = y;
  }
  void SetDistortionPeriod(double v);
  void SetDistortionAmplitude(double v);
  void SetDistortionPhase(double v) { mState.fill.s.DistortionPhase = v; }
  void DistortionOff() { mState.fill.s.DistortionOn = 0; }
  bool IsDistortionOn() const { return mState.fill.s.DistortionOn != 0; }
  void SetImageFilter(uint8_t filter);

  // --- shadow -------------------------------------------------------------------
  void SetDropShadow(double distance);
  void SetZoomShadow(double amount);
  void SetShadowSize(double size) { mState.shadow.ShadowSize = size; }
  double GetShadowSize() const { return mState.shadow.ShadowSize; }
  void SetShadowBlur(double radius) { mState.shadow.ShadowBlur = std::fabs(radius); }
  double GetShadowBlur() const { return mState.shadow.ShadowBlur; }
  void NoShadow();
  void RestoreShadow() { mState.shadow.ShadowKind = mState.shadow.SavedShadowKind; }
  void SetShadowDirection(uint8_t direction) { mState.shadow.ShadowDirection = direction; }
  void SetShadowEffect(uint8_t effect) { mState.shadow.ShadowEffect = effect; }
  void SetShadowFromFill(uint8_t on) { mState.shadow.ShadowFromFill = on; }
  void SetShadowColor(uint32_t color) { mState.shadow.ShadowColor = rStateColor::FromWord(color); }
  void SetShadowColorARGB(uint32_t argb) { SetShadowColor(color_from_argb(argb)); }
  void SetShadowColorParts(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    SetShadowColor(color_from_parts(r, g, b, a));
  }
  void ResetShadowColor() { mState.shadow.ShadowColor = rStateColor::FromWord(0xFF7F7F7Fu); }
  // Needs a ramp of at least 256 steps; anything else leaves the shadow
  // without gradient.
  void SetShadowGradient(cBase* gradient);
  // The shadow pass for any sources in path coordinates (stroke, fill,
  // markers; nullptr for a part that does not take part): moved or zoomed,
  // transformed like the drawing (the transformation steps of the drawing
  // being prepared), blurred and blended onto the target. The zoom is fitted
  // to the fill's bounds, else to the current path's. Text draws its glyph
  // shadows through it.
  void RenderShadowSources(vertex_source_base* stroke, vertex_source_base* fill, vertex_source_base* markers);

  // --- bitmaps ------------------------------------------------------------------
  // The premultiplied flag declares colours already premultiplied by alpha;
  // other bitmaps (codec images are straight alpha) are premultiplied in the
  // image cache.
  void DrawBitmap(cBitmap* bitmap, double x1, double y1, double x2, double y2, uint8_t premultiplied,
                  cBase* hit = nullptr);
  void DrawBitmapRect(cBitmap* bitmap, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2, double x1,
                      double y1, double x2, double y2, uint8_t premultiplied, cBase* hit = nullptr);
  void DrawBitmapInPath(cBitmap* bitmap, cBase* path, uint8_t premultiplied, cBase* hit = nullptr);
  void DrawBitmapRectInPath(cBitmap* bitmap, cBase* path, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2,
                            uint8_t premultiplied, cBase* hit = nullptr);
  void DrawBitmapXYWH(uint8_t ignored, cBitmap* bitmap, double x, double y, double w, double h,
                      uint8_t premultiplied, cBase* hit = nullptr) {
    DrawBitmap(bitmap, x, y, x + w, y + h, premultiplied, hit);
  }
  void DrawBitmapRectXYWH(uint8_t ignored, cBitmap* bitmap, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                          double x, double y, double w, double h, uint8_t premultiplied,
                          cBase* hit = nullptr) {
    DrawBitmapRect(bitmap, sx, sy, sx + sw, sy + sh, x, y, x + w, y + h, premultiplied, hit);
  }
  void DrawBitmapRectInPathXYWH(uint8_t ignored, cBitmap* bitmap, cBase* path, int32_t sx, int32_t sy,
                                int32_t sw, int32_t sh, uint8_t premultiplied, cBase* hit = nullptr) {
    DrawBitmapRectInPath(bitmap, path, sx, sy, sx + sw, sy + sh, premultiplied, hit);
  }
  // Maps the source rectangle onto the parallelogram (the images of its
  // top-left, top-right and bottom-right corners, path coordinates) and
  // paints it where the current path covers. Without a bitmap the source is
  // the pattern image.
  void RenderBitmap(const cBitmap* bitmap, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2,
                    const double parallelogram[6], uint8_t premultiplied, cHitTest* hit);

  // --- SVG drawings -------------------------------------------------------------
  // A document draws with its own styles only: the context's pen, fill,
  // shadow, markers, culling and path recording do not apply, while the
  // transformations, clipping, the filter layer, the global alpha and the SVG
  // colour do. A nil or unopened document draws nothing and bounds all zero.
  // The top-left corner of the document's bounds lands at (x, y); shape
  // coordinates go through the matrix first when one is given.
  void DrawSVG(cImageSVG* svg, const rAffineMatrix* matrix, double x, double y, cBase* hit = nullptr);
  // Scaled to width x height about the bounds' top-left corner; one side 0
  // follows the other with the document's aspect, both 0 (or bounds that are
  // not valid) draw the natural size.
  void DrawSVGSized(cImageSVG* svg, cBase* hit, double x, double y, double width, double height);
  // Where DrawSVG would place the bounds: in device coordinates with the
  // transformations, else in path coordinates. Stroke widths are not
  // included.
  void SVGBounds(cImageSVG* svg, const rAffineMatrix* matrix, double x, double y, bool transformations,
                 rRectDouble& bounds);
  // The bounds of DrawSVGSized before the transformations; all zero when no
  // size results. The flag has no effect.
  void SVGSizedBounds(cImageSVG* svg, uint8_t flag, double x, double y, double width, double height,
                      rRectDouble& bounds);

  // --- text settings ------------------------------------------------------------
  // A font that is not a cFont (nullptr included) leaves the selection as it
  // is. The caller keeps the font alive while it is selected.
  void SetFont(cBase* font);
  cFont* GetFont() const { return mState.text.Font; }
  void SetTextColor(uint32_t color) { mState.text.TextColor = rStateColor::FromWord(color); }
  void SetTextColorARGB(uint32_t argb) { SetTextColor(color_from_argb(argb)); }
  uint32_t GetTextColor() const { return mState.text.TextColor.Word(); }
  void ResetTextColor() { SetTextColor(0xFF000000u); }
  // 0: glyphs filled with the text colour; else drawn as shapes with the
  // current fill, pen and shadow.
  void SetTextOutlined(uint8_t mode) { mState.text.TextOutlined = mode; }
  uint8_t IsTextOutlined() const { return mState.text.TextOutlined; }
  void SetTextAlignment(uint8_t horizontal, uint8_t vertical) {
    mState.text.TextAlignH = horizontal, mState.text.TextAlignV = vertical;
  }
  uint8_t GetTextAlignHorizontal() const { return mState.text.TextAlignH; }
  uint8_t GetTextAlignVertical() const { return mState.text.TextAlignV; }
  // Degrees, clockwise on a y-down target, about the drawing point.
  void SetTextAngle(double angle);
  double GetTextAngle() const { return mState.text.TextAngle; }
  void SetTextScale(double sx, double sy) { mState.text.TextScaleX = sx, mState.text.TextScaleY = sy; }
  double GetTextScaleX() const { return mState.text.TextScaleX; }
  double GetTextScaleY() const { return mState.text.TextScaleY; }
  // Kept for callers that lay out several lines; the engine draws one.
  void SetLineSpacing(double spacing) { mState.text.LineSpacing = spacing; }
  double GetLineSpacing() const { return mState.text.LineSpacing; }
  void SetTextGradientFit(uint8_t flag) { mState.text.TextGradientFit = flag; }
  uint8_t GetTextGradientFit() const { return mState.text.TextGradientFit; }
  void SetTextBackground(uint32_t color) {
    mState.text.TextBackground = rStateColor::FromWord(color), mState.text.TextBackgroundOn = 1;
  }
  void SetTextBackgroundARGB(uint32_t argb) { SetTextBackground(color_from_argb(argb)); }
  uint32_t GetTextBackground() const { return mState.text.TextBackground.Word(); }
  void NoTextBackground() { mState.text.TextBackgroundOn = 0; }
  bool HasTextBackground() const { return mState.text.TextBackgroundOn != 0; }
  void ResetTextBackgroundColor() { mState.text.TextBackground = rStateColor::FromWord(0xFF00FFFFu); }
  void SetUnderline(uint8_t on, uint8_t piecewise) {
    mState.text.Underline = on, mState.text.UnderlinePiecewise = piecewise;
  }
  uint8_t GetUnderline() const { return mState.text.Underline; }
  void SetUnderlinePiecewise(uint8_t piecewise) { mState.text.UnderlinePiecewise = piecewise; }
  uint8_t GetUnderlinePiecewise() const { return mState.text.UnderlinePiecewise; }
  void SetStrikeout(uint8_t on, uint8_t piecewise) {
    mState.text.Strikeout = on, mState.text.StrikeoutPiecewise = piecewise;
  }
  uint8_t GetStrikeout() const { return mState.text.Strikeout; }
  void SetStrikeoutPiecewise(uint8_t piecewise) { mState.text.StrikeoutPiecewise = piecewise; }

  // --- text -------------------------------------------------------------------------
  // One line at (x, y) with the current font, alignment, angle, scale and
  // transformations. A text that cannot be read draws nothing.
  void DrawText(rTextUnits text, double x, double y, cBase* hit = nullptr);
  void DrawTextZ(const char* text, double x, double y, cBase* hit = nullptr) { DrawText(text, x, y, hit); }
  // Along a guide path as baseline: base_length_on takes base_length as the
  // guide's length, stop_at_end drops glyphs past the guide's end,
  // keep_x_scale keeps the glyphs' proportions.
  void DrawTextOnPath(cBase* path, rTextUnits text, uint8_t base_length_on, double base_length,
                      uint8_t stop_at_end, uint8_t keep_x_scale, cBase* hit = nullptr);
  // Between a lower guide (the baseline) and an upper one (the ascent).
  void DrawTextBetweenPaths(cBase* path1, cBase* path2, rTextUnits text, uint8_t base_length_on,
                            double base_length, uint8_t stop_at_end, uint8_t keep_x_scale,
                            cBase* hit = nullptr);
  // The sum of the advances; 0 when the text cannot be read.
  double TextWidth(rTextUnits text);
  // The ink box moved to the origin; all zero when the text cannot be read.
  rRectDouble TextExtent(rTextUnits text);
  rRectDouble TextExtentZ(const char* text) { return TextExtent(text); }
  // The box of the text drawn at (x, y) with the current alignment, rotation
  // and scale (plain non-zero: without rotation and scale).
  rRectDouble TextBounds(rTextUnits text, uint8_t plain, double x, double y);

  // The text engine, for any text reader. The reader is read from its start.
  void RenderText(rTextReader* reader, cHitTest* hit, double x, double y, agg::path_storage* guide1,
                  agg::path_storage* guide2, uint8_t base_length_on, double base_length, uint8_t stop_at_end,
                  uint8_t keep_x_scale);
  double MeasureTextWidth(rTextReader* reader);
  void MeasureTextExtent(rTextReader* reader, rRectDouble& extent);
  void MeasureTextBounds(rTextReader* reader, uint8_t plain, rRectDouble& bounds, double x, double y);

  // --- shapes -------------------------------------------------------------------
  void DrawLine(double x1, double y1, double x2, double y2, cBase* hit = nullptr);
  void DrawPolyline(const rPointDouble* points, int32_t n, cBase* hit = nullptr);
  void DrawPolygon(const rPointDouble* points, int32_t n, cBase* hit = nullptr);
  void DrawTriangle(double x1, double y1, double x2, double y2, double x3, double y3, cBase* hit = nullptr);
  void DrawRectangle(double x1, double y1, double x2, double y2, cBase* hit = nullptr);
  void DrawRectangleXYWH(uint8_t ignored, double x, double y, double w, double h, cBase* hit = nullptr) {
    DrawRectangle(x, y, x + w, y + h, hit);
  }
  void DrawRoundRect(double x1, double y1, double x2, double y2, double rx1, double ry1, double rx2,
                     double ry2, double rx3, double ry3, double rx4, double ry4, cBase* hit = nullptr);
  void DrawRoundRectRadius(double x1, double y1, double x2, double y2, double r, cBase* hit = nullptr) {
    DrawRoundRect(x1, y1, x2, y2, r, r, r, r, r, r, r, r, hit);
  }
  void DrawRoundRectXYWH(uint8_t ignored, double x, double y, double w, double h, double r,
                         cBase* hit = nullptr) {
    DrawRoundRect(x, y, x + w, y + h, r, r, r, r, r, r, r, r, hit);
  }
  void DrawRoundRectRxRy(double x1, double y1, double x2, double y2, double rx, double ry,
                         cBase* hit = nullptr) {
    DrawRoundRect(x1, y1, x2, y2, rx, ry, rx, ry, rx, ry, rx, ry, hit);
  }
  void DrawRoundRectTwoPairs(double x1, double y1, double x2, double y2, double rxa, double rya, double rxb,
                             double ryb, cBase* hit = nullptr) {
    DrawRoundRect(x1, y1, x2, y2, rxb, ryb, rxb, ryb, rxa, rya, rxa, rya, hit);
  }
  void DrawRoundRectXYWHCorners(uint8_t ignored, double x, double y, double w, double h, double rx1,
                                double ry1, double rx2, double ry2, double rx3, double ry3, double rx4,
                                double ry4, cBase* hit = nullptr) {
    DrawRoundRect(x, y, x + w, y + h, rx1, ry1, rx2, ry2, rx3, ry3, rx4, ry4, hit);
  }
  void DrawCircle(double x, double y, double r, cBase* hit = nullptr) { DrawEllipse(x, y, r, r, hit); }
  void DrawEllipse(double x, double y, double rx, double ry, cBase* hit = nullptr);
  void DrawArc(double x, double y, double rx, double ry, double a1, double a2, cBase* hit = nullptr);
  void DrawChord(double x, double y, double rx, double ry, double a1, double a2, cBase* hit = nullptr);
  void DrawPie(double x, double y, double rx, double ry, double a1, double a2, cBase* hit = nullptr);
  void DrawPath(cBase* path, double dx, double dy, cBase* hit = nullptr);
  void DrawPathAtOrigin(cBase* path, cBase* hit = nullptr) { DrawPath(path, 0, 0, hit); }
  bool RecordPaths(cBase* group, uint8_t record_only, uint8_t keep_transformations);
  void StopRecordingPaths() { mRecording = nullptr; }

  // --- the engine -----------------------------------------------------------
  void RebuildPipeline();
  void UpdateApproximationScale();
  void SetCurrentPath(agg::path_storage* path, double dx, double dy);
  void RenderPath(uint8_t mode, cHitTest* hit, const agg::rgba8* override_color, bool shadow, bool draw);
  void RenderSolid(vertex_source_base& source, bool fill, unsigned path_id, const agg::rgba8& color);
  void RecordHit(vertex_source_base& source, unsigned path_id, cHitTest* hit, bool fill);
  static cHitTest* CheckHitTest(cBase* object);
  bool BeginFilterLayer(vertex_source_base* source, const agg::rect_d* box);
  void EndFilterLayer();
  void ApplyGamma(agg::rasterizer_scanline_aa<>& rasterizer);
  void RederiveColors();
  void FullTransformPoint(double& x, double& y) const { TransformPoint(x, y, true); }
  double FullTransformedLength(double v) const;
  bool NonAffine() const { return mNonAffine; }
  // Clip masks.
  void UpdateClipMask();
  void FlushClip();
  void ClipTransformPoint(double& x, double& y) const;
  double ClipTransformedLength(double v) const;
  bool ClipPending() const { return mClipPending; }
  const agg::pixfmt_gray8& ClipMask() const { return mMaskPixfmt; }

  // The fill kinds beyond solid colours and the shadow pass (their own
  // files).
  void RenderShadow(uint8_t parts);
  void RenderGradient(vertex_source_base& source, bool pen);
  void RenderPattern(vertex_source_base& source, const agg::rect_d& bounds, cHitTest* hit);
  enum : uint8_t { cnShadowStroke = 1, cnShadowFill = 2, cnShadowMarkers = 4 };

  // Renders a source with colours from a span generator (gradients,
  // patterns, bitmaps), routed as solid drawings are: into the filter layer
  // while one is open (the generator then sees layer pixels, LayerOrigin()
  // being the device position of layer pixel 0, 0), else into the clip
  // buffer while clipping is on, else into the target. Premultiplied
  // generators go through the premultiplied adaptors. Strokes (fill false)
  // always wind non-zero.
  template <class SpanGenerator>
  void RenderSpans(vertex_source_base& source, bool fill, unsigned path_id, SpanGenerator& generator,
                   bool premultiplied = false);
  agg::point_d LayerOrigin() const {
    return mLayerBitmap != nullptr ? agg::point_d(mLayerBox.x1, mLayerBox.y1) : agg::point_d(0, 0);
  }

  // The end sources in device coordinates, for the engines.
  vertex_source_base& FillEnd() { return mFillEnd; }
  vertex_source_base& StrokeEnd() { return mStrokeEnd; }
  vertex_source_base& MarkerEnd() { return mMarkerEnd; }
  // The renderer base a drawing goes to now (layer, clip buffer or target).
  tBase* OutputBase();
  bool FilterLayerActive() const { return mLayerBitmap != nullptr; }

 private:
  void ApplyPenToStrokes();
  void SelectStrokeChain();
  void PrimeDashes();
  void PrepareTransforms();
  void ApplyDeviceBox();
  void AddMarker(cCustomPath& shape, uint8_t command, double x1, double y1, double x2, double y2, double x3,
                 double y3);
  void AddDefaultArrow(cCustomPath& shape, bool start);
  void ShapeDone(uint8_t mode, cBase* hit);
  void BuildArc(double x, double y, double rx, double ry, double a1, double a2);
  void PrimeMarkers();
  void FreeFilterLayer();
  bool PenVisible() const;
  void RenderStrokePart(cHitTest* hit, bool shadow, bool draw, bool& shadow_done, uint8_t parts);
  void RenderFillPart(cHitTest* hit, bool shadow, bool draw, bool& shadow_done, uint8_t parts);
  void RecordHitIf(vertex_source_base& source, cHitTest* hit, bool fill);
  void BindLayerBases();
  // One SVG gradient over a shape's fill or stroke; false when it cannot be
  // built (nothing is drawn then).
  bool RenderSVGGradient(vertex_source_base& source, unsigned path_id, rSVGGradient& gradient,
                         const transform_steps& steps);
  // The text background: filled in a plain colour only, with no shadow, hit
  // recording, path recording or culling.
  void RenderTextBox(const agg::path_storage& box, const agg::rgba8& color);

  bool mAttached = false;
  cSurface* mTarget = nullptr;
  agg::rect_i mDeviceBox{0, 0, 0, 0};
  bool mExplicitBox = false;
  int32_t mOffsetX = 0;
  int32_t mOffsetY = 0;
  bool mHasOffset = false;
  rRendererState mState;
  agg::rect_d mTargetRect{0, 0, 0, 0};

  // Rasterizers, scanlines and renderers.
  agg::rasterizer_scanline_aa<> mRasterizer;
  agg::rasterizer_scanline_aa<> mClipRasterizer;
  agg::rasterizer_scanline_aa<> mShadowRasterizer;
  agg::scanline_u8 mScanline;
  agg::scanline_bin mScanlineBin;
  agg::span_allocator<agg::rgba8> mSpanAllocator;
  tBase mMainBase;
  tBase mPremultipliedBase;
  tBase mLayerBase;
  tBase mPremultipliedLayerBase;
  bool mLayerBound = false;
  bool mPremultipliedBound = false;
  bool mPremultipliedLayerBound = false;
  tSolid mSolid;
  tSolidBin mSolidBin;
  tSolid mLayerSolid;
  tSolidBin mLayerSolidBin;

  // The converter chain.
  path_storage_ref mPath;
  trans_pixel_snap mSnapTransform{-1, -1};
  agg::conv_transform<path_storage_ref, trans_pixel_snap> mSnap{mPath, mSnapTransform};
  vertex_source_ref<agg::conv_transform<path_storage_ref, trans_pixel_snap>> mSnapRef{mSnap};
  vertex_switch mSource;
  tFillCurve mFillCurve{mSource};
  agg::conv_stroke<tFillCurve> mStroke{mFillCurve};
  tDash mDash{mFillCurve};
  agg::conv_stroke<tDash> mDashStroke{mDash};
  agg::vcgen_markers_term mMarkerLocator;
  marker_shapes_source mMarkerShapes;
  tMarkerCurve mMarkerCurve{mMarkerShapes};
  tMarkerPlacer mMarkerPlacer{mMarkerLocator, mMarkerCurve};
  vertex_source_ref<tFillCurve> mFillCurveRef{mFillCurve};
  vertex_source_ref<agg::conv_stroke<tFillCurve>> mStrokeRef{mStroke};
  vertex_source_ref<agg::conv_stroke<tDash>> mDashStrokeRef{mDashStroke};
  vertex_source_ref<tMarkerPlacer> mMarkerRef{mMarkerPlacer};
  transform_steps mSteps;
  transform_chain mFillEnd{mFillCurveRef, mSteps};
  transform_chain mStrokeEnd{mStrokeRef, mSteps};
  transform_chain mMarkerEnd{mMarkerRef, mSteps};
  agg::trans_affine mOffsetMatrix;
  agg::trans_affine mBaseMatrix;
  bool mNonAffine = false;
  bool mMarkersPrimed = false;
  agg::image_filter_lut mFilterLut;

  // Shapes and recording.
  cPath mWorkPath;
  agg::path_storage* mCurrentPath = nullptr;
  cPathGroup* mRecording = nullptr;
  uint8_t mRecordOnly = 0;
  uint8_t mKeepTransformations = 0;
  double mRecordX = 0;
  double mRecordY = 0;

  // Nested pattern context.
  std::unique_ptr<cRendererSurface> mPatternContext;

  // Gradient, pattern, shadow and bitmap engines.
  template <class Interpolator>
  void RenderGradientWith(vertex_source_base& source, bool pen, cGradient* gradient, uint8_t kind,
                          Interpolator& interpolator);
  template <class Interpolator>
  void RenderBitmapWith(Interpolator& interpolator, const agg::rendering_buffer& image, double sx, double sy,
                        bool premultiplied);
  template <class Transform>
  void RecordBitmapHit(Transform& mapping, const agg::rendering_buffer& image, cHitTest* hit);
  bool PrepareImageCache(const cBitmap* bitmap, bool premultiplied);
  void PrepareDistortion(wave_swirl_distortion& distortion) const;
  void BitmapOperation(cBitmap* bitmap, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2,
                       const double parallelogram[6], uint8_t premultiplied, cBase* hit);
  std::unique_ptr<owned_rgba_buffer> mPatternImage;  // the tile repeated over a shape
  std::unique_ptr<owned_rgba_buffer> mImageCache;    // the last bitmap, premultiplied
  uint64_t mCacheSerial = 0;                         // what the cache was premultiplied from
  int32_t mCachePixels = -1;
  int32_t mCacheGeometry = -1;
  bool mCachePremultiplied = false;
  owned_gray8_buffer mShadowBuffer;
  agg::span_allocator<agg::gray8> mGraySpans;
  agg::rgba8 mShadowTable[256];

  // Filter layer of one drawing.
  cBitmap* mLayerBitmap = nullptr;
  agg::rect_d mLayerBox{0, 0, 0, 0};
  agg::rendering_buffer mLayerRows;
  agg::pixfmt_bgra32 mLayerPixfmt{mLayerRows};

  // Clip buffers.
  std::unique_ptr<uint8_t[]> mMask;
  std::unique_ptr<uint8_t[]> mClipBuffer;
  int32_t mMaskWidth = 0;
  int32_t mMaskHeight = 0;
  int32_t mCapacityWidth = 0;
  int32_t mCapacityHeight = 0;
  agg::rendering_buffer mMaskRows;
  agg::pixfmt_gray8 mMaskPixfmt{mMaskRows};
  agg::rendering_buffer mBufferRows;
  bool mNewTarget = true;
  bool mClipPending = false;
  agg::path_storage mClipScratch;
};

// agg::render_scanlines_aa, with the spans of rows outside the target's
// clip box not generated: they would be cut away whole. A surface bound to
// part of a picture then pays for the rows it holds only.
template <class Rasterizer, class Scanline, class Base, class Allocator, class SpanGenerator>
void render_scanlines_aa_in_rows(Rasterizer& rasterizer, Scanline& scanline, Base& base, Allocator& allocator,
                                 SpanGenerator& generator) {
  if (!rasterizer.rewind_scanlines()) return;
  scanline.reset(rasterizer.min_x(), rasterizer.max_x());
  generator.prepare();
  while (rasterizer.sweep_scanline(scanline)) {
    if (scanline.y() < base.ymin() || scanline.y() > base.ymax()) continue;
    agg::render_scanline_aa(scanline, base, allocator, generator);
  }
}

template <class SpanGenerator>
void cRendererSurface::RenderSpans(vertex_source_base& source, bool fill, unsigned path_id,
                                   SpanGenerator& generator, bool premultiplied) {
  const bool swap_rule = !fill && mState.fill.s.EvenOdd != 0;
  if (swap_rule) mRasterizer.filling_rule(agg::fill_non_zero);
  mRasterizer.reset();
  if (mLayerBitmap != nullptr) {
    translated_source moved(source, -mLayerBox.x1, -mLayerBox.y1);
    mRasterizer.add_path(moved, path_id);
    if (premultiplied) {
      agg::pixfmt_bgra32_pre pixfmt(mLayerRows);
      agg::renderer_base<agg::pixfmt_bgra32_pre> base(pixfmt);
      agg::render_scanlines_aa(mRasterizer, mScanline, base, mSpanAllocator, generator);
    } else {
      agg::renderer_base<agg::pixfmt_bgra32> base(mLayerPixfmt);
      agg::render_scanlines_aa(mRasterizer, mScanline, base, mSpanAllocator, generator);
    }
  } else {
    mRasterizer.add_path(source, path_id);
    tBase* base = OutputBase();
    const bool layer = base == &mLayerBase;
    if (premultiplied) {
      tBase* pre = layer ? &mPremultipliedLayerBase : &mPremultipliedBase;
      if (layer ? mPremultipliedLayerBound : mPremultipliedBound) base = pre;
    }
    render_scanlines_aa_in_rows(mRasterizer, mScanline, *base, mSpanAllocator, generator);
    if (layer) mClipPending = true;
  }
  if (swap_rule) mRasterizer.filling_rule(agg::fill_even_odd);
}

// ===========================================================================
// Image loading by file name
// ===========================================================================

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
