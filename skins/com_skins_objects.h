// The drawing objects as the document gives them (lines, circles, shapes,
// strings, pictures, data and the style objects); each writes itself back in
// the form the entry reader takes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/qsf_base_flow.h"
#include "skins/com_skins_animations.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_gradient.h"
#include "skins/com_skins_templates.h"
#include "skins/com_skins_values.h"

class TURLImageTimer;
class cBitmap;
class cHitTest;
class cImageList;
class cImageSVG;
class cPath;
class cPathGroup;
class cPictureBudget;
class cRendererSurface;
class cXFile;
struct rAffineMatrix;
struct rPointDouble;
struct rRFToken;
class rSkinClock;
class rSkinObject;

// The drawing objects as the document gives them; each writes itself back in
// the form the entry reader takes.
class rObjLine : public rDrawObject {
 public:
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  bool ReadOwn(const rRFToken*&, rSkinClock*, rDrawEntry*, cDrawEntries*) override { return false; }
  void Draw(cRendererSurface* surface, rSkinObject* skin) override;
  void DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest* hit) override;
  rAValue x1, y1, x2, y2;
};

class rObjCircle : public rDrawObject {
 public:
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  bool ReadOwn(const rRFToken*&, rSkinClock*, rDrawEntry*, cDrawEntries*) override { return false; }
  void Draw(cRendererSurface* surface, rSkinObject* skin) override;
  void DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest* hit) override;
  bool ellipse = false;
  rAValue x, y, r, rh, angle, start, sweep;
  bool partial = false;
  uint8_t arc_kind = 0;
};

class rObjRectangle : public rDrawObject {
 public:
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  bool ReadOwn(const rRFToken*&, rSkinClock*, rDrawEntry*, cDrawEntries*) override { return false; }
  void Draw(cRendererSurface* surface, rSkinObject* skin) override;
  void DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest* hit) override;
  // x, y and the width and height (size form) or the opposite corner.
  rAValue x, y, dx, dy, cr, angle;
  bool size_form = false;
  bool indc = false;
  // x and y radii of the top-left, top-right, bottom-left and bottom-right corners
  rAValue corners[8];
};

class rObjPolygon : public rDrawObject {
 public:
  // Points beyond this are refused: each is two values kept for the skin's life.
  static constexpr int32_t kMaxPoints = 65536;
  rObjPolygon();
  ~rObjPolygon() override;
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  void Draw(cRendererSurface* surface, rSkinObject* skin) override;
  void DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest* hit) override;
  // The points evaluated at the first call and kept from then on; nullptr
  // without points, or while a point is not finite.
  const rPointDouble* Points();
  int32_t PointCount() const { return static_cast<int32_t>(points.size() / 2); }
  bool closed = false;
  std::vector<rAValue> points;  // x, y pairs
  std::unique_ptr<rPointDouble[]> computed_points;
  bool computed = false;
};

class rObjString : public rDrawObject {
 public:
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  std::string text;
  rAValue x, y, angle, length;
  double scx = 1, scy = 1;
  std::string lang, cntr, vrnt;
  uint8_t align = 0;
  bool onpath = false, fixed = true, lcut = true, xscale = true;
  rObjRefByName path1, path2;
  // anCX, anCY, anAn, anSX, anSY; only the structure form carries them.
  std::unique_ptr<cAnimation> animations[5];
  bool ReadOwn(const rRFToken*& cursor, rSkinClock* skin, rDrawEntry* entry, cDrawEntries* entries) override;

  rObjString();
  ~rObjString() override;
  void Draw(cRendererSurface* surface, rSkinObject* skin) override;
  void DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest* hit) override;
  // The template `text` was last parsed into, tagged with that text's CRC-32;
  // nullptr while the text is plain.
  std::unique_ptr<cStringChunks> chunks;
};

class rObjImage : public rDrawObject {
 public:
  rObjImage();
  ~rObjImage() override;
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  void Draw(cRendererSurface* surface, rSkinObject* skin) override;
  void DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest* hit) override;
  int32_t ImageCount() override;
  cBitmap* ImageAt(int32_t number) override;
  bool LoadImages(cXFile* file) override;
  bool AttachImages(cImageList* pictures) override;
  bool TakeWebImage(cBitmap* bitmap, TURLImageTimer* from) override;
  void StartWebImage(uint8_t mode, rSkinObject* skin) override;
  // Frees the timer, which aborts its download; with the skin (may be
  // nullptr) the timer is unlinked under its lock.
  void StopWebImage(rSkinObject* skin);
  // Only a path entry that has commands clips; anything else leaves no clip.
  bool SetClip(std::string_view name, cDrawEntries* entries);
  // The clip entry's path fitted into the image's box, built once (again with
  // rebuild); nullptr without a clip.
  cPath* BuildClipPath(bool rebuild);
  // Holds the bitmap from now on (nullptr: none), letting the old one go.
  void SetPicture(cBitmap* bitmap);

  rAValue x, y, width, height, angle;
  rObjRefByName clip;
  int32_t crop[4] = {};  // left, top, right, bottom
  bool dowimg = true, webimg = false, border = false, dorefr = false;
  std::string link;
  int32_t refr = 0;
  bool clock_image = false;
  cBitmap* picture = nullptr;        // owned: released with the object
  std::unique_ptr<cPath> clip_path;  // built from the clip on first drawing
  bool clip_empty = false;           // the clip's bounds have no area
  TURLImageTimer* timer = nullptr;   // owned; a web image's downloads
  // The budget a web picture drew on, and its bytes there.
  std::shared_ptr<cPictureBudget> web_budget;
  int64_t web_bytes = 0;
};

class rObjSVG : public rDrawObject {
 public:
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  rAValue x, y, width, height, angle;
  rObjRefByName transform;
  bool usetransf = false;
  std::string link;
  int32_t data_index = 0;
  // The drawing of an SVG entry of the resources branch, shared.
  rObjRefByName resource;
  bool uses_resource = false;
  // anCX, anCY, anAn, anDX, anDY; only the structure form carries them.
  std::unique_ptr<cAnimation> animations[5];
  // The drawing and the bytes it was read from, as the container stores them
  // (a zlib stream).
  std::unique_ptr<cImageSVG> drawing;
  uint8_t* data = nullptr;  // owned: mem_free
  int32_t data_length = 0;

  rObjSVG();
  ~rObjSVG() override;
  bool ReadOwn(const rRFToken*& cursor, rSkinClock* skin, rDrawEntry* entry, cDrawEntries* entries) override;
  bool SetResource(std::string_view name, rSkinObject* skin);
  // Only a matrix entry that has operations; anything else leaves none.
  bool SetTransform(std::string_view name, cDrawEntries* entries);
  // The resource's drawing when the entry uses one, else its own.
  cImageSVG* Drawing() const;
  void Draw(cRendererSurface* surface, rSkinObject* skin) override;
  void DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest* hit) override;
  bool HasData() override;
  bool GetData(const uint8_t*& buffer, int32_t& length) override;
  bool LoadData(cXFile* file) override;
  bool AttachData(cImageList* list) override;
  // Takes the stored bytes when they inflate and read as a drawing; false
  // (buffer freed, drawing and data kept) otherwise.
  bool AdoptData(uint8_t* buffer, int32_t length);
  // Lets the own drawing and its bytes go (an entry that shares another's).
  void DropOwnDrawing();
};

// Data the skin carries for the shell, a sound for instance.
class rObjEmbedded : public rDrawObject {
 public:
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  bool ReadOwn(const rRFToken*& cursor, rSkinClock* skin, rDrawEntry* entry, cDrawEntries* entries) override;
  std::string filename;
  int32_t data_index = 0;
  uint8_t* data = nullptr;  // owned: mem_free
  int32_t data_length = 0;

  rObjEmbedded() = default;
  ~rObjEmbedded() override;
  bool HasData() override;
  bool GetData(const uint8_t*& buffer, int32_t& length) override;
  bool LoadData(cXFile* file) override;
  bool AttachData(cImageList* list) override;
};

class rObjPenDash : public rDrawObject {
 public:
  struct rDash {
    double dash = 0, gap = 0;
  };
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  bool ReadOwn(const rRFToken*&, rSkinClock*, rDrawEntry*, cDrawEntries*) override { return false; }
  void Draw(cRendererSurface* surface, rSkinObject* skin) override;
  void DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest*) override { Draw(surface, skin); }
  // Keeps the text and cuts it into dash and gap pairs; a text that is not
  // a pattern leaves none (a solid pen).
  void SetDash(std::string_view text);
  double Start() const { return start.Value(); }
  std::string dash;
  rAValue start;
  std::vector<rDash> dashes;

 private:
  // The text the pairs were cut from: the reader sets `dash` directly.
  std::string mParsed;
  bool mReady = false;
};

class rObjPenArrows : public rDrawObject {
 public:
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  bool ReadOwn(const rRFToken*&, rSkinClock*, rDrawEntry*, cDrawEntries*) override { return false; }
  void Draw(cRendererSurface* surface, rSkinObject* skin) override;
  void DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest*) override { Draw(surface, skin); }
  bool usebeg = false, usefin = false;
  int32_t begin = 200, final = 200;  // percent
};

// The arrow head of a line end as the marker's shape: size factor `size`,
// its tip `offset` units along the line from the end (0: 6 units beyond it).
// Replaces the start or the end marker and switches it on.
void add_arrow_marker(cRendererSurface* surface, bool start, double size, double offset);

class rObjFont : public rDrawObject {
 public:
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  std::string face;
  double size = 0;  // a pixel height in scene units
  uint8_t style = 0;
};

class rObjShadow : public rDrawObject {
 public:
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  bool ReadOwn(const rRFToken*&, rSkinClock*, rDrawEntry*, cDrawEntries*) override { return false; }
  void Draw(cRendererSurface* surface, rSkinObject* skin) override;
  void DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest*) override { Draw(surface, skin); }
  uint8_t kind = 0;  // 1 drop, 3 zoom
  double amount = 2.0;
  uint8_t effect = 1;  // BLUR
  double blur = 2.0;
  uint8_t track = 3;  // SE
  bool fromfill = true;
};

class rObjOrigin : public rDrawObject {
 public:
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  uint8_t kind = 0;
  rAValue sx, sy;
  // For kind CUSTOM: the current value of sx or sy and true; otherwise false.
  bool CustomX(double& value) const;
  bool CustomY(double& value) const;
};

class rObjMatrix : public rDrawObject {
 public:
  // 1 translate (x, y), 2 rotate (angle), 3 scale (x, y), 4 skew (x, y)
  struct rOperation {
    uint8_t kind = 0;
    rAValue a, b;
  };
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  std::vector<rOperation> operations;
  // The operations' current values in order, from the identity. False, with
  // the identity, when a value is not a finite number.
  bool BuildMatrix(rAffineMatrix& matrix) const;
};

class rObjEndpoint : public rDrawObject {
 public:
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  rAValue x, y, angle, dist;
  rObjRefByName ex, ey;
  bool computed = false;
  // Stores the end point into the two named values once; the interpreter
  // calls it for every endpoint entry it meets. False, nothing changed, while
  // a target is not a plain number or the point is not finite.
  bool Compute();
  // The target must be a named number; false, and no reference, otherwise.
  bool SetEx(std::string_view name, cDrawEntries* entries);
  bool SetEy(std::string_view name, cDrawEntries* entries);
};

class rObjGradient : public rDrawObject {
 public:
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  bool ReadOwn(const rRFToken*&, rSkinClock*, rDrawEntry*, cDrawEntries*) override { return false; }
  void Draw(cRendererSurface* surface, rSkinObject* skin) override;
  void DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest*) override { Draw(surface, skin); }
  int32_t ImageCount() override;
  cBitmap* ImageAt(int32_t number) override;
  bool LoadImages(cXFile* file) override;
  // A clone's copy of the picture numbered refn; the list item gives it up.
  bool AttachImages(cImageList* pictures) override;
  rGradient gradient;
  rDistortionAnimation distortion;
  bool animate = false, gbox = false;
  rAValue x, y, dx, dy;
};

class rObjShapeMerge : public rDrawObject {
 public:
  rObjShapeMerge();
  ~rObjShapeMerge() override;
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override;
  bool ReadOwn(const rRFToken*&, rSkinClock*, rDrawEntry*, cDrawEntries*) override { return false; }
  // The union of the path group, made once, drawn at the origin.
  void Draw(cRendererSurface* surface, rSkinObject* skin) override;
  void DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest* hit) override;
  uint8_t kind = 0;
  uint64_t parts = 0;
  int32_t dzoom = 0;
  bool onlyp = false, fzoom = false;
  std::unique_ptr<cPathGroup> path_group;
  std::unique_ptr<cPath> merged_path;
  cDrawEntries* list = nullptr;  // not owned
};
