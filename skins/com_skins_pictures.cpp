// The drawing objects that carry content from outside the document: pictures
// of the container (drawn cropped, clipped to a path and framed), SVG drawings
// kept as the container's zlib streams, and data blocks for the shell; and the
// list a clone carries them in.

#include "core/qsf_base_strings.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_objects.h"
#include "skins/com_skins_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/qsf_bitmaps.h"
#include "core/qsf_zlib.h"
#include "images/qsf_svg.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_path.h"
#include "skins/com_skins_paint.h"
#include "skins/com_web_images.h"
#include "skins/com_xfile.h"

namespace {

// A single NaN or infinity fails the whole list. The draw methods and BuildClipPath use this to
// stop before such a value reaches the surface or a matrix.
bool finite_all(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// A skin painting onto this very surface hands it every origin change
// itself; any other surface gets the change here, once.
void follow_origin(cRendererSurface* surface, rSkinObject* skin) {
  if (skin->surface != surface) apply_skin_transform(skin, surface);
}

// Turns what is drawn next about (cx, cy) at scale 1. Each call needs a matching back_to_origin,
// or the entries drawn later would be turned as well.
void rotate_about(cRendererSurface* surface, rSkinObject* skin, double angle, double cx, double cy) {
  skin->TransformAbout(angle, cx, cy, 1, 1);
  follow_origin(surface, skin);
}

void back_to_origin(cRendererSurface* surface, rSkinObject* skin) {
  skin->ApplyOrigin();
  follow_origin(surface, skin);
}

// Takes the pointer by reference and nulls it, so a block freed when it is replaced is not freed
// again by the owner's destructor.
void free_block(uint8_t*& block) {
  void* p = block;
  mem_free(p);
  block = nullptr;
}

// The container's data block n, taken; false when there is none.
bool take_data(cXFile* file, int32_t n, uint8_t*& buffer, int32_t& length) {
  void* block = nullptr;
  uint32_t size = 0;
  // Both outputs are reset first, so a caller that gets false holds null and 0 rather than old
  // values.
  buffer = nullptr;
  length = 0;
  if (!file->GetData(static_cast<uint32_t>(n), true, block, size)) return false;
  // The container bounds its blocks far below 2 GiB; anything else is not ours to hold.
  if (block == nullptr || size == 0 || size > static_cast<uint32_t>(INT32_MAX)) {
    // The block was already taken from the container and the caller will only see null, so a
    // refused one has to be freed here.
    mem_free(block);
    return false;
  }
  // From here the block belongs to the caller, who must free it or pass it on.
  buffer = static_cast<uint8_t*>(block);
  length = static_cast<int32_t>(size);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// cImageList
// ---------------------------------------------------------------------------

cImageList::~cImageList() {
  // Whatever is still in the items belongs to the list. AttachImages and AttachData null the field
  // they take from, which keeps this loop from freeing something that has a new owner.
  for (rItem& item : mItems) {
    if (item.object != nullptr) item.object->Release();
    free_block(item.buffer);
  }
}

// Takes over the caller's reference without adding one; the destructor releases it unless an
// object takes the picture first.
cImageList::rItem* cImageList::AddBitmap(int32_t number, cBitmap* bitmap) {
  mItems.push_back(rItem{number, bitmap, nullptr, 0});
  return &mItems.back();
}

// Takes over the block, which must come from the allocator that mem_free serves, since the
// destructor frees it that way.
cImageList::rItem* cImageList::AddBuffer(int32_t number, uint8_t* buffer, int32_t size) {
  mItems.push_back(rItem{number, nullptr, buffer, size});
  return &mItems.back();
}

// Adding does not check for duplicates and the search returns the first match, so a second item
// with the same number would never be found. Collect therefore looks a number up before reusing
// it.
cImageList::rItem* cImageList::FindById(int32_t number) {
  for (rItem& item : mItems)
    if (item.number == number) return &item;
  return nullptr;
}

// ---------------------------------------------------------------------------
// rObjImage
// ---------------------------------------------------------------------------

rObjImage::rObjImage() = default;

rObjImage::~rObjImage() {
  StopWebImage(nullptr);
  // Clearing through SetPicture, not with a bare Release, also returns a web picture's bytes to
  // its budget.
  SetPicture(nullptr);
}

// Takes over the caller's reference without adding one. Passing the picture already held changes
// nothing, neither its reference nor its budget.
void rObjImage::SetPicture(cBitmap* bitmap) {
  if (picture != nullptr && picture != bitmap) {
    picture->Release();
    // A web picture gives its bytes back to the budget it drew on.
    if (web_budget != nullptr) web_budget->Give(web_bytes);
    // Budget and byte count go together with the old picture, so the same bytes are not given back
    // a second time when the next one is replaced.
    web_budget.reset();
    web_bytes = 0;
  }
  picture = bitmap;
}

// Keeps the reference only if the name leads to a path entry that has commands. Otherwise the
// reference is reset and false returned. The fitted path of the previous clip is dropped in either
// case.
bool rObjImage::SetClip(std::string_view name, cDrawEntries* entries) {
  clip_path.reset();
  clip_empty = false;
  if (clip.Resolve(name, entries)) {
    auto* path = clip.target->Opcode == opcPath ? dynamic_cast<rObjPath*>(clip.target->Object()) : nullptr;
    if (path != nullptr && path->HasCommands()) return true;
  }
  clip = rObjRefByName{};
  return false;
}

// Fits the bounding box of the referenced path onto the image's rectangle and caches the result.
// The returned path stays owned by clip_path. The cache does not notice a change of x, y, width or
// height: after one, a call with rebuild set is needed.
cPath* rObjImage::BuildClipPath(bool rebuild) {
  rDrawEntry* target = clip.target;
  auto* source =
      target != nullptr && target->Opcode == opcPath ? dynamic_cast<rObjPath*>(target->Object()) : nullptr;
  if (source == nullptr) return nullptr;
  if (rebuild) clip_path.reset(), clip_empty = false;
  // clip_empty remembers a failed fit, so a clip without area is not measured again at each draw;
  // the pointer returned for it is null.
  if (clip_path || clip_empty) return clip_path.get();
  const double w = width.Value(), h = height.Value(), left_x = x.Value(), top_y = y.Value();
  auto path = std::make_unique<cPath>();
  source->AppendTo(path.get());
  const agg::rect_d bounds = path->GetBounds();
  const double bw = bounds.x2 - bounds.x1, bh = bounds.y2 - bounds.y1;
  // A zero bw or bh gives infinity or NaN here, not a trap, and the test below rejects it. Written
  // as !(bw > 0), that test catches a NaN extent too.
  const double kx = w / bw, ky = h / bh;
  // A clip without area, or one that cannot be fitted, lets nothing through.
  if (!(bw > 0) || !(bh > 0) || !finite_all({kx, ky, left_x, top_y, bounds.x1, bounds.y1})) {
    clip_empty = true;
    return nullptr;
  }
  // The order matters: to the origin, scale, then to the image's place. With bounds (10, 20)-(60,
  // 120) and an image of 100 x 50 at (5, 5), kx is 2 and ky 0.5; the corner (60, 120) becomes (50,
  // 100), then (100, 50), then (105, 55), the image's far corner.
  rAffineMatrix m;
  matrix_identity(m);
  matrix_translate(m, -bounds.x1, -bounds.y1);
  matrix_scale(m, kx, ky);
  matrix_translate(m, left_x, top_y);
  path->Transform(m);
  clip_path = std::move(path);
  return clip_path.get();
}

// A web picture counts as none, so Collect makes no copy of it for a clone.
int32_t rObjImage::ImageCount() {
  return !webimg && picture != nullptr && picture->IsOpened() ? 1 : 0;
}

// Numbers start at 1. The picture is lent without a new reference, so a caller that wants to keep
// it must make its own copy, as Collect does.
cBitmap* rObjImage::ImageAt(int32_t number) {
  return number == 1 && ImageCount() == 1 ? picture : nullptr;
}

// True also means there was nothing to load; false is left for a link that names a picture the
// container did not deliver.
bool rObjImage::LoadImages(cXFile* file) {
  int32_t n = 0;
  if (webimg || file == nullptr || !file->IsOpened() || !parse_image_link(link, n)) return true;
  SetPicture(nullptr);
  // Taken: the container goes away once the skin is loaded, the picture stays.
  cBitmap* bitmap = file->GetImage(static_cast<uint32_t>(n), true);
  if (bitmap == nullptr) return false;
  SetPicture(bitmap);
  // Cleared only on success: after a failure the link stays as written, and Collect chooses its
  // numbers around it.
  link.clear();
  return true;
}

bool rObjImage::AttachImages(cImageList* pictures) {
  int32_t n = 0;
  if (webimg || pictures == nullptr || !parse_image_link(link, n)) return true;
  SetPicture(nullptr);
  cImageList::rItem* item = pictures->FindById(n);
  if (item == nullptr || item->object == nullptr) return false;
  SetPicture(item->object);
  // The reference moves from the list to this object. Left in place, it would be released twice;
  // as it is, a second image asking for the same number gets false.
  item->object = nullptr;
  link.clear();
  return true;
}

void rObjImage::Draw(cRendererSurface* surface, rSkinObject* skin) {
  DrawRecorded(surface, skin, nullptr);
}

void rObjImage::DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest* hit) {
  if (surface == nullptr || skin == nullptr) return;
  if (clock_image && !skin->GetFlag(11)) return;
  if (picture == nullptr || !picture->IsOpened()) return;
  // Each early return of this method comes before the turn and the pen and fill switches, so none
  // of them leaves the surface altered.
  const double bx = x.Value(), by = y.Value(), bw = width.Value(), bh = height.Value(), turn = angle.Value();
  if (!finite_all({bx, by, bw, bh, turn})) return;

  // The source rectangle; crops that leave nothing draw nothing, and one
  // below 0 is no crop rather than a read beyond the picture.
  int64_t crop_edge[4];
  bool cropped = false;
  for (int k = 0; k < 4; ++k) {
    crop_edge[k] = crop[k] > 0 ? crop[k] : 0;
    cropped = cropped || crop[k] > 0;
  }
  // The crops run left, top, right, bottom. A picture 100 wide with crops of 30 left and 20 right
  // leaves 50 columns starting at 30. Summing in 64 bits keeps large crops from overflowing, and
  // once sw and sh are positive the offsets lie inside the picture, so narrowing them loses
  // nothing.
  const int64_t sw = int64_t{picture->Width()} - crop_edge[0] - crop_edge[2];
  const int64_t sh = int64_t{picture->Height()} - crop_edge[1] - crop_edge[3];
  if (sw <= 0 || sh <= 0) return;
  const auto sx = static_cast<int32_t>(crop_edge[0]), sy = static_cast<int32_t>(crop_edge[1]);

  cPath* shape = nullptr;
  if (clip.target != nullptr) {
    shape = BuildClipPath(false);
    // A clip that yields no path suppresses the whole image, frame included, instead of letting it
    // through unclipped.
    if (shape == nullptr) return;
  }

  const bool rotated = !float_equal(turn, 0);
  // The pivot is the centre of the box: (60, 40) for 100 x 40 at (10, 20). The clip path was
  // fitted in unturned coordinates, so it turns along with the picture.
  if (rotated) rotate_about(surface, skin, turn, bx + bw / 2, by + bh / 2);
  // Both states are noted before the frame changes them. The frame needs a pen but no fill,
  // because a filled outline would cover the picture drawn just before it.
  const bool had_pen = surface->HasPen(), had_fill = surface->HasFill();
  if (border) {
    // Only what is on is switched, so the surface's remembered kinds survive.
    if (had_fill) surface->NoFill();
    if (!had_pen) surface->RestorePen();
  }
  // Codec pictures are straight alpha: the renderer premultiplies them.
  surface->SetImageFilter(0);
  if (shape != nullptr) {
    surface->SetFillRule(1);
    // Neither call passes a position or size: BuildClipPath has already fitted the path to the
    // image's rectangle.
    if (cropped)
      surface->DrawBitmapRectInPathXYWH(0, picture, shape, sx, sy, static_cast<int32_t>(sw),
                                        static_cast<int32_t>(sh), 0, hit);
    else
      surface->DrawBitmapInPath(picture, shape, 0, hit);
    if (border) surface->DrawPathAtOrigin(shape);
  } else {
    if (cropped)
      surface->DrawBitmapRectXYWH(0, picture, sx, sy, static_cast<int32_t>(sw), static_cast<int32_t>(sh), bx,
                                  by, bw, bh, 0, hit);
    else
      surface->DrawBitmapXYWH(0, picture, bx, by, bw, bh, 0, hit);
    if (border) surface->DrawRectangleXYWH(0, bx, by, bw, bh);
  }
  // Undone only after the frame is drawn, so that the frame turns with the picture.
  if (rotated) back_to_origin(surface, skin);
  if (border) {
    if (!had_pen) surface->NoPen();
    if (had_fill) surface->RestoreFill();
  }
}

// ---------------------------------------------------------------------------
// rObjSVG
// ---------------------------------------------------------------------------

rObjSVG::rObjSVG() = default;

rObjSVG::~rObjSVG() {
  free_block(data);
}

// Accepts only a matrix entry that has its payload; for anything else the reference is reset and
// false returned.
bool rObjSVG::SetTransform(std::string_view name, cDrawEntries* entries) {
  if (transform.Resolve(name, entries) && transform.target->Opcode == opcMatrix &&
      transform.target->HasPayload())
    return true;
  transform = rObjRefByName{};
  return false;
}

// Yields null when the target is not an SVG entry, is this object itself, or borrows its drawing
// too. The pointer is lent and lasts until its owner adopts new data or drops its drawing.
cImageSVG* rObjSVG::Drawing() const {
  if (!uses_resource) return drawing.get();
  rDrawEntry* target = resource.target;
  auto* other =
      target != nullptr && target->Opcode == opcSVG ? dynamic_cast<rObjSVG*>(target->Object()) : nullptr;
  // A resource never chains, so the target's own drawing is the one.
  return other != nullptr && other != this && !other->uses_resource ? other->drawing.get() : nullptr;
}

void rObjSVG::Draw(cRendererSurface* surface, rSkinObject* skin) {
  DrawRecorded(surface, skin, nullptr);
}

void rObjSVG::DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest* hit) {
  if (surface == nullptr || skin == nullptr) return;
  cImageSVG* svg = Drawing();
  if (svg == nullptr) return;
  rAffineMatrix matrix;
  bool matrix_mode = false;
  rDrawEntry* target = transform.target;
  if (usetransf && target != nullptr && target->Opcode == opcMatrix && target->HasPayload()) {
    if (auto* m = dynamic_cast<rObjMatrix*>(target->Object())) {
      // A matrix that cannot be built skips the drawing rather than falling back to the plain box.
      if (!m->BuildMatrix(matrix)) return;
      matrix_mode = true;
    }
  }
  // The order must match the indices of animations: 0 x, 1 y, 2 angle, 3 width, 4 height. They run
  // before the values are read below, so this frame already shows the new ones.
  rAValue* driven[5] = {&x, &y, &angle, &width, &height};
  for (int k = 0; k < 5; ++k)
    if (animations[k]) driven[k]->Animate(animations[k].get(), skin);
  const double bx = x.Value(), by = y.Value(), bw = width.Value(), bh = height.Value(), turn = angle.Value();
  if (!finite_all({bx, by, bw, bh, turn})) return;
  // With a matrix, angle, width and height have no effect on the drawing, though a value among
  // them that is not finite still skips it above.
  const bool rotated = !matrix_mode && !float_equal(turn, 0);
  if (rotated) rotate_about(surface, skin, turn, bx + bw / 2, by + bh / 2);
  if (matrix_mode)
    surface->DrawSVG(svg, &matrix, bx, by, hit);
  else
    surface->DrawSVGSized(svg, hit, bx, by, bw, bh);
  if (rotated) back_to_origin(surface, skin);
}

bool rObjSVG::HasData() {
  return data != nullptr && data_length > 0;
}

// Hands out the stream as stored, still compressed, and keeps ownership of it.
bool rObjSVG::GetData(const uint8_t*& buffer, int32_t& length) {
  buffer = HasData() ? data : nullptr;
  length = HasData() ? data_length : 0;
  return buffer != nullptr;
}

// Takes ownership of buffer whatever the outcome: a failure frees it, success keeps it in data
// beside the opened drawing. Callers must not touch it afterwards. The previous stream and drawing
// are replaced only once the new one has opened, so a failure leaves them in place.
bool rObjSVG::AdoptData(uint8_t* buffer, int32_t length) {
  void* inflated = nullptr;
  int32_t inflated_size = 0;
  // The cap keeps a small hostile stream from claiming more: the inflater
  // stops one byte past it.
  if (buffer == nullptr || length <= 0 ||
      !zlib_decompress(buffer, length, inflated, inflated_size, cnSVGMaxInflatedBytes)) {
    free_block(buffer);
    return false;
  }
  // The flow copies the bytes only when it opens.
  auto flow = cMemoryFlow::CreateFrom(inflated, inflated_size);
  auto svg = std::make_unique<cImageSVG>();
  const bool opened = flow && (flow->IsOpened() || flow->Open()) && svg->Open(flow.get(), {});
  // Freed on both outcomes, but not before the Open calls above, which still read these bytes.
  mem_free(inflated);
  if (!opened) {
    free_block(buffer);
    return false;
  }
  // For this reason buffer must not be the block that data already holds.
  free_block(data);
  data = buffer;
  data_length = length;
  drawing = std::move(svg);
  return true;
}

void rObjSVG::DropOwnDrawing() {
  drawing.reset();
  free_block(data);
  data_length = 0;
}

bool rObjSVG::LoadData(cXFile* file) {
  if (file == nullptr || !file->IsOpened() || data_index <= 0) return true;
  uint8_t* buffer = nullptr;
  int32_t length = 0;
  if (!take_data(file, data_index, buffer, length)) return false;
  // No cleanup is needed here on failure, as AdoptData frees what it refuses.
  return AdoptData(buffer, length);
}

bool rObjSVG::AttachData(cImageList* list) {
  if (list == nullptr || data_index <= 0) return true;
  cImageList::rItem* item = list->FindById(data_index);
  if (item == nullptr || item->buffer == nullptr || item->size <= 0) return false;
  uint8_t* buffer = item->buffer;
  const int32_t length = item->size;
  // The item is emptied before the call because AdoptData frees the block even when it fails; the
  // list's destructor would otherwise free it again.
  item->buffer = nullptr, item->size = 0;
  return AdoptData(buffer, length);
}

// ---------------------------------------------------------------------------
// rObjEmbedded
// ---------------------------------------------------------------------------

rObjEmbedded::~rObjEmbedded() {
  free_block(data);
}

bool rObjEmbedded::HasData() {
  return data != nullptr && data_length > 0;
}

bool rObjEmbedded::GetData(const uint8_t*& buffer, int32_t& length) {
  buffer = HasData() ? data : nullptr;
  length = HasData() ? data_length : 0;
  return buffer != nullptr;
}

bool rObjEmbedded::LoadData(cXFile* file) {
  if (file == nullptr || !file->IsOpened() || data_index <= 0) return true;
  uint8_t* buffer = nullptr;
  int32_t length = 0;
  if (!take_data(file, data_index, buffer, length)) return false;
  // The old block goes only after the new one has been taken, so a failed load keeps the previous
  // data.
  free_block(data);
  data = buffer;
  data_length = length;
  return true;
}

bool rObjEmbedded::AttachData(cImageList* list) {
  if (list == nullptr || data_index <= 0) return true;
  cImageList::rItem* item = list->FindById(data_index);
  if (item == nullptr || item->buffer == nullptr || item->size <= 0) return false;
  free_block(data);
  data = item->buffer;
  data_length = item->size;
  item->buffer = nullptr, item->size = 0;
  return true;
}

// ---------------------------------------------------------------------------
// What a clone carries
// ---------------------------------------------------------------------------

namespace {

// Walks the branches in code order and depth first, a group before its children. A visitor that
// returns false ends the whole walk with false. The next pointer is read after the visit, so a
// visitor must not remove the entry it is given.
template <class F>
bool each_skin_entry(rSkinObject* skin, const F& visit) {
  struct rWalk {
    const F& visit;
    bool List(cDrawEntries* list, int depth) {
      // An absent list counts as empty. Groups nested deeper than 256 are passed over without an
      // error, which bounds the recursion.
      if (list == nullptr || depth > 256) return true;
      for (rDrawEntry* e = list->Head(); e != nullptr; e = e->next) {
        if (!visit(*e)) return false;
        if (e->Opcode == opcGroup && !List(e->List(), depth + 1)) return false;
      }
      return true;
    }
  } walk{visit};
  for (uint8_t code = rSkinClock::kFirstBranch; code <= rSkinClock::kLastBranch; ++code)
    if (!walk.List(skin->BranchByCode(code), 0)) return false;
  return true;
}

bool carries_pictures(const rDrawEntry& e) {
  return (e.Opcode == opcImage || e.Opcode == opcGradient) && e.Object() != nullptr;
}

bool carries_data(const rDrawEntry& e) {
  return (e.Opcode == opcSVG || e.Opcode == opcEmbedded) && e.Object() != nullptr;
}

rObjGradient* gradient_of(rDrawEntry& e) {
  return e.Opcode == opcGradient ? dynamic_cast<rObjGradient*>(e.Object()) : nullptr;
}

// 0 stands for no data block; Collect and Attach act only on numbers above 0.
int32_t data_number(rDrawEntry& e) {
  if (auto* svg = dynamic_cast<rObjSVG*>(e.Object())) return svg->data_index;
  if (auto* item = dynamic_cast<rObjEmbedded*>(e.Object())) return item->data_index;
  return 0;
}

}  // namespace

// Works in two walks: the first finds a free starting number, the second copies pictures and data
// blocks and puts the new numbers into the source's own entries. As a false return can leave some
// of these changed, RestoreLinks must follow on either outcome.
bool cClonePictures::Collect(rSkinObject* source) {
  if (source == nullptr) return true;
  // An image whose picture never arrived keeps its link as written, and a
  // gradient names its picture by its own number, which the writer keeps: the
  // images' pictures are numbered above all of these so that none is taken
  // for another's.
  int32_t first = 1;
  each_skin_entry(source, [&](rDrawEntry& e) {
    int32_t n = 0;
    auto* image = e.Opcode == opcImage ? dynamic_cast<rObjImage*>(e.Object()) : nullptr;
    if (image != nullptr && !parse_image_link(image->link, n)) n = 0;
    if (auto* g = gradient_of(e)) n = g->gradient.refn;
    // With a leftover link to picture 4 and a gradient numbered 7, first becomes 8 and the images
    // get 8, 9 and so on. Numbers from half the range upward are ignored, so neither n + 1 here
    // nor the later counting starts near overflow.
    if (n > 0 && n < INT32_MAX / 2) first = std::max(first, n + 1);
    return true;
  });
  int32_t next = first;
  return each_skin_entry(source, [&](rDrawEntry& e) {
    if (carries_pictures(e)) {
      // The old number is saved before it is overwritten. Entries that add no picture below keep 0
      // until RestoreLinks.
      mLinks.emplace_back(&e, e.LinkNumber);
      e.LinkNumber = 0;
      rDrawObject* object = e.Object();
      rObjGradient* g = gradient_of(e);
      const int32_t count = object->ImageCount();
      for (int32_t k = 1; k <= count; ++k) {
        // Images take fresh numbers, a gradient its own. Of several gradients with one number only
        // the first adds a copy; the others leave the loop with link 0, and Attach finds the
        // shared copy by that number.
        const int32_t number = g != nullptr ? g->gradient.refn : next;
        // A gradient's picture found beside the skin, not in it, has no number to go by.
        if (g != nullptr && (number <= 0 || mPictures.FindById(number) != nullptr)) break;
        cBitmap* picture = object->ImageAt(k);
        cBitmap* copy = picture != nullptr ? picture->Clone(0, 0, cnBitmapBilinear) : nullptr;
        if (copy == nullptr) return false;
        mPictures.AddBitmap(number, copy);
        if (g == nullptr) ++next;
        if (k == 1) e.LinkNumber = number;
      }
    }
    if (carries_data(e)) {
      // Data keep the numbers their links name: the writer writes those links.
      const int32_t number = data_number(e);
      // The first entry with a given number supplies the block, and later ones with the same
      // number add nothing.
      const uint8_t* bytes = nullptr;
      int32_t length = 0;
      if (number > 0 && mData.FindById(number) == nullptr && e.Object()->GetData(bytes, length) &&
          length > 0) {
        uint8_t* copy = nullptr;
        if (!mem_alloc(copy, length)) return false;
        std::memcpy(copy, bytes, static_cast<size_t>(length));
        mData.AddBuffer(number, copy, length);
      }
    }
    return true;
  });
}

// Writes through the entry pointers saved by Collect, so the source's entries must still exist.
// Clearing the list makes a second call harmless.
void cClonePictures::RestoreLinks() {
  for (auto& [entry, number] : mLinks) entry->LinkNumber = number;
  mLinks.clear();
}

// Hands the collected content to the copy's entries. Images take their pictures out of mPictures,
// so what one Collect gathered serves one copy. A number with no item in the lists is passed over
// and is not a failure.
bool cClonePictures::Attach(rSkinObject* copy) {
  if (copy == nullptr) return false;
  return each_skin_entry(copy, [&](rDrawEntry& e) {
    if (carries_pictures(e) && mPictures.Count() > 0) {
      e.LinkNumber = 0;
      int32_t n = 0;
      auto* image = e.Opcode == opcImage ? dynamic_cast<rObjImage*>(e.Object()) : nullptr;
      if (rObjGradient* g = gradient_of(e)) {
        // Gradients that share a picture each take their own copy of it.
        cImageList::rItem* item = g->gradient.refn > 0 ? mPictures.FindById(g->gradient.refn) : nullptr;
        cBitmap* copy = item != nullptr && item->object != nullptr
                            ? item->object->Clone(0, 0, cnBitmapBilinear)
                            : nullptr;
        if (item != nullptr && copy == nullptr) return false;
        if (copy != nullptr) {
          // AttachImages empties the item it takes from, so each gradient gets a list of its own
          // and the shared picture stays for the next. Whatever is not taken is released with this
          // list.
          cImageList own;
          own.AddBitmap(g->gradient.refn, copy);
          if (!g->AttachImages(&own)) return false;
        }
      } else if (image != nullptr && parse_image_link(image->link, n) && mPictures.FindById(n) != nullptr) {
        if (!image->AttachImages(&mPictures)) return false;
      }
    }
    if (carries_data(e) && mData.Count() > 0) {
      const int32_t n = data_number(e);
      cImageList::rItem* item = n > 0 ? mData.FindById(n) : nullptr;
      if (item == nullptr) return true;
      // Entries that share a block each take their own copy of it.
      uint8_t* bytes = nullptr;
      if (!mem_alloc(bytes, item->size)) return false;
      std::memcpy(bytes, item->buffer, static_cast<size_t>(item->size));
      cImageList own;
      // The block in mData stays untouched for other entries with this number; an SVG entry
      // inflates and opens its copy anew in AttachData, and a failure there ends the walk.
      own.AddBuffer(n, bytes, item->size);
      if (!e.Object()->AttachData(&own)) return false;
    }
    return true;
  });
}
