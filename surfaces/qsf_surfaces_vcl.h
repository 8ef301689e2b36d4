// The renderer's connection to VCL bitmaps and controls: a pixel surface over
// a TBitmap, filling and blending whole bitmaps, the conversions between
// TColor and the renderer's ARGB words, tile threads, the scenes that render
// themselves into bitmaps, and the two owner-drawn control bases that show
// them. Built as its own library (qsf_surfaces) over the platform layer, so
// the renderer itself needs no window system.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/mutex_lock.h"
#include "platform/vcl_app.h"
#include "platform/vcl_controls.h"
#include "platform/vcl_graphics.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_surface.h"

// Read by the animated scenes of the control kit; 0 after the unit's first
// start, and nothing in the renderer changes it.
extern int32_t SurfacesSignal;

// A rectangle of pixels: its top-left corner and its size. One without width
// or height is empty, wherever it lies.
struct rTileRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const rTileRect&) const = default;
  bool Empty() const { return width <= 0 || height <= 0; }
};

// The smallest rectangle holding both (an empty one adds nothing), and the
// part the two share (empty when none).
rTileRect tile_rect_union(const rTileRect& a, const rTileRect& b);
rTileRect tile_rect_intersect(const rTileRect& a, const rTileRect& b);

// A surface bound to the pixels of a TBitmap it does not own.
class cSurfaceTBitmap : public cSurface {
 public:
  cSurfaceTBitmap() = default;

  // Binds the surface to a pf24bit (format 54, px24BGR) or pf32bit (79,
  // px32BGRA) bitmap. With top_down 1 row 0 is the picture's top row, with 0
  // its bottom row, whichever way the bitmap keeps its rows in memory.
  // Rebinding an unchanged bitmap with the same argument changes nothing.
  // False, with the error logged and the previous binding kept, for a nil
  // ("{bitmap=NIL}"), empty ("{bitmap.Empty}") or otherwise formatted
  // ("{bitmap.PixelFormat}") bitmap (exError 279).
  bool AttachBitmap(TBitmap* bitmap, uint8_t top_down);
  // Binds the surface, top-down, to the part of such a bitmap in the
  // rectangle (cut to the bitmap): its pixel (0, 0) is the rectangle's
  // top-left corner, and nothing outside the rectangle can be drawn. False,
  // as above, also for a rectangle outside the bitmap ("{rect}").
  bool AttachBitmapPart(TBitmap* bitmap, const rTileRect& rect);
  TBitmap* Bitmap() const { return mBitmap; }

 private:
  bool Bind(TBitmap* bitmap, uint8_t top_down, const rTileRect& rect);

  TBitmap* mBitmap = nullptr;
};

// Every pixel of a pf24bit bitmap gets the colour's red, green and blue
// (color read as 0xAARRGGBB), of a pf32bit bitmap also its alpha, as they
// stand. Nothing for nil, empty or other bitmaps.
void tbitmap_fill(TBitmap* bitmap, uint32_t color);
// The same for the pixels in the rectangle (cut to the bitmap) only.
void tbitmap_fill_rect(TBitmap* bitmap, uint32_t color, const rTileRect& rect);
// Copies the pixels in the rectangle (cut to both) from the source to the
// same place in the destination; false unless both have one pixel format,
// pf24bit or pf32bit.
bool tbitmap_copy_rect(TBitmap* destination, const TBitmap* source, const rTileRect& rect);

// Keeps in `bits` (a bit a pixel: bit x % 8 of byte x / 8) whether each of
// the `count` pixels from `x` of a row of 32-bit pixels shows (its alpha is
// not 0), and answers whether any of them went from clear to showing or
// back.
bool coverage_bits_update(uint8_t* bits, const uint32_t* row, size_t x, size_t count);

// Draws the source, placed at (x, y) in content coordinates, over the
// destination, which shows the content from (view_x, view_y). A 32-bit source
// is taken as premultiplied: an opaque pixel is copied, a translucent one laid
// over the destination (each colour d := (256 - a) * d / 256 + s, held at 255
// for sources that are not premultiplied; a 32-bit destination's alpha grows
// to 255 - (255 - alpha) * (256 - a) / 256). A 24-bit source is copied as
// opaque. False when either bitmap is nil or neither pf24bit nor pf32bit, or
// when they do not overlap.
bool tbitmap_blend(TBitmap* destination, int32_t view_x, int32_t view_y, const TBitmap* source, int32_t x,
                   int32_t y);
// The same, changing only the destination pixels in the clip rectangle
// (destination pixels); false also when the clip holds none of the overlap.
bool tbitmap_blend_rect(TBitmap* destination, int32_t view_x, int32_t view_y, const TBitmap* source,
                        int32_t x, int32_t y, const rTileRect& clip);

// A TColor (system colours resolved) as an opaque 0xAARRGGBB word.
uint32_t color_from_tcolor(TColor color);
// The red, green and blue of an ARGB word as a TColor; alpha is dropped.
TColor color_to_tcolor(uint32_t argb);

// ===========================================================================
// Tile threads: one scene rendered in rectangular pieces on several threads
// ===========================================================================

// What the tile threads ask of a scene. Each worker renders through a clone
// of its own (own surface, own drawing context), so the clones share nothing
// but the target bitmap, of which each writes only its tile.
class cTileScene {
 public:
  virtual ~cTileScene() = default;
  // A copy for one worker thread, owned by the caller; nullptr when the scene
  // cannot be copied.
  virtual std::unique_ptr<cTileScene> CloneForThread() = 0;
  // Takes over the pixel offset of the scene being rendered (or none).
  virtual void TakePixelOffset(const cTileScene& scene) = 0;
  // On the worker thread: renders the part of a scene_width x scene_height
  // picture that falls in the tile into the bitmap (bound top-down, the
  // drawing limited to the tile).
  virtual void RenderTile(TBitmap* bitmap, const rTileRect& tile, int32_t scene_width,
                          int32_t scene_height) = 0;
};

class cTileJobs;
struct rTileJob;

// The worker of one job: a thread that sleeps on a condition variable until
// its job is resumed, renders the tile, reports it done and sleeps again.
class TParallelThread {
 public:
  TParallelThread(cTileJobs& jobs, rTileJob& job);
  ~TParallelThread();  // ends and joins the thread
  TParallelThread(const TParallelThread&) = delete;
  TParallelThread& operator=(const TParallelThread&) = delete;

 private:
  void Execute();

  cTileJobs& mJobs;
  rTileJob& mJob;
  std::thread mThread;
};

// One tile and the clone that renders it.
struct rTileJob {
  std::unique_ptr<cTileScene> clone;
  TMutexLock lock;  // for the clone's own use around what it shares
  TBitmap* bitmap = nullptr;
  uint8_t state = 0;  // 0 idle, 1 to render, 3 done
  rTileRect tile;
  int32_t scene_width = 0;
  int32_t scene_height = 0;
  bool active = false;
  bool resumed = false;
  bool stop = false;
  std::unique_ptr<TParallelThread> thread;  // last: ends before the rest goes
};

// The tile jobs of one scene: created on the first parallel render and kept,
// their threads asleep, between renders.
class cTileJobs : public cException {
 public:
  explicit cTileJobs(cTileScene& scene) : mScene(scene) {}

  size_t Count() const { return mJobs.size(); }
  // Read between runs only.
  const rTileJob& Job(size_t index) const { return *mJobs.at(index); }

 private:
  friend class TParallelThread;
  friend bool tile_jobs_setup(cTileJobs& jobs, TBitmap* bitmap, int32_t tile_width, int32_t tile_height,
                              int32_t scene_width, int32_t scene_height);
  friend void tile_jobs_run(cTileJobs& jobs);

  cTileScene& mScene;
  std::mutex mLock;  // guards the jobs' state, resumed and stop flags
  std::condition_variable mWork;
  std::condition_variable mDone;
  bool mPrepared = false;
  // Last, so the jobs (and their threads) go before the lock they wait on.
  std::vector<std::unique_ptr<rTileJob>> mJobs;
};

// Splits the bitmap into tiles of tile_width x tile_height (below 1: 200; at
// most the bitmap's size), row by row, left to right, the last column and row
// cut at the bitmap's edge, and gives each tile a job, creating the missing
// jobs with a clone of the scene; jobs beyond the tiles are idle. False, with
// the error logged in the jobs (exError 294 "{CloneForThread}"), when the
// scene cannot be cloned; false for a nil or empty bitmap.
bool tile_jobs_setup(cTileJobs& jobs, TBitmap* bitmap, int32_t tile_width, int32_t tile_height,
                     int32_t scene_width, int32_t scene_height);
// After a successful setup: wakes every active job and sleeps until all of
// them are done. A tile whose render raises counts as done.
void tile_jobs_run(cTileJobs& jobs);

// ===========================================================================
// Layers of a composite control
// ===========================================================================

class TRenderingSceneDirect;
class TLMXCompositeCustomControl;

// One scene placed in the content of a composite control.
struct rCompositeLayer {
  int32_t x = 0;  // position and size in content coordinates
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  TRenderingSceneDirect* scene = nullptr;         // not owned
  TLMXCompositeCustomControl* control = nullptr;  // the control that holds the layer
  uint8_t fixed = 0;                              // 1: drawn at x, y of the control, not scrolled
  uint8_t view_relative = 0;                      // 1: the scene renders only the visible part
  // The view the scene's bitmap was last rendered for.
  int32_t rendered_view_x = 0;
  int32_t rendered_view_y = 0;
  int32_t rendered_view_width = 0;
  int32_t rendered_view_height = 0;
  // The current view: x - scroll x, y - scroll y, the control's size.
  int32_t view_x = 0;
  int32_t view_y = 0;
  int32_t view_width = 0;
  int32_t view_height = 0;
};

// The layers in drawing order (first at the bottom). Entries never move, so
// scenes may keep a pointer to their layer; the scenes are not freed with it.
class cCompositeLayers : public cObjectArray<rCompositeLayer, cCompositeLayers> {
 public:
  cCompositeLayers() : cObjectArray(5, 1) {}
  rCompositeLayer* Layer(uint32_t position) const { return Object(position); }
};

// ===========================================================================
// Rendering scenes
// ===========================================================================

class TLMXCustomControl;

// A picture that renders itself, on demand, through its own drawing context.
// Concrete scenes override Render (and Tick when animated).
class TRenderingScene : public TObject, public cTileScene {
 public:
  TRenderingScene();
  ~TRenderingScene() override;
  TRenderingScene(const TRenderingScene&) = delete;
  TRenderingScene& operator=(const TRenderingScene&) = delete;

  // A copy for a tile thread; the base has none, so a scene that asks for
  // parallel rendering without overriding this renders on its own thread.
  std::unique_ptr<cTileScene> CloneForThread() override { return nullptr; }
  virtual void Clear(uint32_t color) {}
  // The base renders at once.
  virtual void Invalidate(bool force, int32_t width, int32_t height) { Render(width, height); }
  virtual TBitmap* GetBitmap() { return nullptr; }
  virtual double RenderTime() const { return 0.0; }
  // True when nothing under this layer needs drawing.
  virtual bool IsLastLayer() const { return false; }
  // True when the picture depends on the visible part of its layer.
  virtual bool DependsOnView() const { return false; }
  // Draws the whole picture for a bitmap of that size through Renderer, which
  // is attached and freshly reset; it must not detach or re-attach it.
  virtual void Render(int32_t width, int32_t height) {}
  virtual void Tick() {}

  // Starts (or restarts) the animation timer, whose ticks call Tick. A new
  // timer belongs to the showing control (Owner, else the layer's control),
  // so the scene must be destroyed before that control.
  void StartTimer(uint32_t interval);
  void OnTimer(TObject* sender) { Tick(); }
  cSurfaceTBitmap* GetSurface() const { return Surface.get(); }
  void Lock();
  void Unlock();

  // cTileScene: how a clone renders one tile on a worker thread.
  void TakePixelOffset(const cTileScene& scene) override;
  void RenderTile(TBitmap* bitmap, const rTileRect& tile, int32_t scene_width, int32_t scene_height) override;

  const std::unique_ptr<cSurfaceTBitmap> Surface;
  const std::unique_ptr<cRendererSurface> Renderer;
  TLMXCustomControl* Owner = nullptr;  // the control showing the scene
  rCompositeLayer* Layer = nullptr;    // the layer holding the scene
  TPixelFormat PixelFormat = pf32bit;
  // 1: render in tiles on worker threads (needs CloneForThread); tiles of
  // TileWidth x TileHeight, 0 meaning 200.
  uint8_t Parallel = 0;
  int32_t TileWidth = 0;
  int32_t TileHeight = 0;

 protected:
  std::unique_ptr<TTimer> mTimer;
  std::unique_ptr<TMutexLock> mLock;  // none unless a derived scene makes one
  int64_t mRenderStart = 0;
  std::unique_ptr<cTileJobs> mTileJobs;
};

// A scene with its own 32-bit bitmap, sized to its control or layer and
// rendered again only when stale. The base of every scene of the system.
class TRenderingSceneDirect : public TRenderingScene {
 public:
  TRenderingSceneDirect() = default;
  ~TRenderingSceneDirect() override;

  // The colour as a renderer colour word (red in the low byte); every pixel
  // gets its red, green and blue with alpha 0.
  void Clear(uint32_t color) override;
  // Marks the scene stale (unless force is false and the size is the cached
  // one) and asks the showing control for a repaint.
  void Invalidate(bool force, int32_t width, int32_t height) override;
  // Invalidate(true, 0, 0) for a change of the scene's own pixels only (the
  // overlay the control draws over it stays): its control may compose the
  // changed tiles alone. Any other Invalidate before the render makes it
  // compose the box.
  void InvalidateTiles();
  // The bitmap, rendered first when stale; nullptr for a zero size, or when
  // the bitmap could not be bound (the next call tries again).
  TBitmap* GetBitmap() override;
  double RenderTime() const override { return mRenderTime; }
  // The part of the bitmap (its pixels) the renders since the last call
  // changed: empty when none ran, the whole bitmap after a render that is
  // not incremental or a new size.
  rTileRect TakeChanges();
  // The same changes found pixel by pixel: the tiles (kChangeTile square,
  // on the bitmap's grid, those in a row joined) of that box whose pixels
  // differ from the bitmap as the last call left it, when only
  // InvalidateTiles made the scene stale since; else, as on the first call
  // or one after a new size, the box itself. Once called, every TakeChanges
  // keeps the copy it compares with, so the two may be mixed. When the
  // renders since only cleared parts and drew within them, the tiles are
  // those of the parts, not compared (the copy is let go; a later
  // comparison starts from the box again).
  // `compared` (when given) tells whether the tiles were found as tiles,
  // not given as the box.
  std::vector<rTileRect> TakeChangedTiles(bool* compared = nullptr);
  static constexpr int32_t kChangeTile = 8;

  // 1: a render changes only what it draws. The bitmap is kept from render
  // to render, Clear fills just the box the renders since the last Clear
  // wrote (the rest still holds the cleared colour), and TakeChanges tells
  // the box cleared and drawn. For scenes that draw only through Renderer
  // and on a single thread (Parallel 0); the others count as changing all.
  uint8_t Incremental = 0;

 protected:
  // Whether anything but InvalidateTiles made the scene stale since the last
  // take of its changes, or its bitmap is new: for a render that wants to
  // know if only its own moving parts may have changed.
  bool ChangedBeyondTiles() const { return mWholeBox || mFullClear; }
  // Fills the part with the colour of the last Clear and counts it changed,
  // for a render that redraws only there: a render that clears parts draws
  // within them alone, and the next TakeChangedTiles gives their tiles. A
  // part should hold only what may change: it is composed and shown whole.
  void ClearPart(const rTileRect& part);

 private:
  rTileRect WholeBitmap() const;

  std::unique_ptr<TBitmap> mBitmap;
  int32_t mCachedWidth = -1;  // -1: stale
  int32_t mCachedHeight = -1;
  double mRenderTime = 0.0;
  rTileRect mChanges;
  std::unique_ptr<TBitmap> mTaken;  // the bitmap as the last take left it, for TakeChangedTiles
  bool mWholeBox = true;            // a change besides InvalidateTiles since the last take
  rTileRect mWritten;               // what may differ from the cleared colour
  bool mFullClear = true;           // the bitmap's content is unknown: the next Clear fills it all
  TColor mClearColor = 0;           // the colour of the last whole fill
  bool mClearedInRender = false;
  std::vector<rTileRect> mParts;  // cleared by ClearPart since the last take
  bool mOnlyParts = false;        // nothing but those parts changed since the last take
};

// ===========================================================================
// Owner-drawn control bases
// ===========================================================================

// A control that shows one scene.
class TLMXCustomControl : public TCustomControl {
 public:
  explicit TLMXCustomControl(TComponent* owner);
  // The scene is not freed here; its creator frees it.
  ~TLMXCustomControl() override = default;

  TRenderingSceneDirect* Scene() const { return mScene; }
  // Keeps the scene, makes it the control's and invalidates it.
  void SetScene(TRenderingSceneDirect* scene);
  // The scene's bitmap; without a scene a red dashed frame.
  void Paint() override;
  // A repaint asked for while the control paints (a scene invalidated by its
  // own paint) would recurse; the stale scene is rendered on the next paint.
  void Repaint() override;

 protected:
  void WMEraseBkgnd(TWMEraseBkgnd& message) override;
  void WMSize(TWMSize& message) override;

 private:
  TRenderingSceneDirect* mScene = nullptr;
  bool mPainting = false;
};

// Hover codes of a composite control.
enum : uint8_t {
  hcNone = 0,
  hcOutside = 1,  // only with TrackOutside
  hcUpArrow = 2,
  hcVerticalThumb = 3,
  hcDownArrow = 4,
  hcLeftArrow = 5,
  hcHorizontalThumb = 6,
  hcRightArrow = 7,
};

// A layered, scrollable owner-drawn control: scenes blended into a 32-bit back
// buffer in layer order, then an overlay (the scroll bars) drawn through its
// own drawing context. A 25 ms timer runs the hover frames, which follow the
// cursor, only while something moves: the pointer over the control (the
// window system tells when it enters and leaves), a press or drag, a hover
// look still to be taken back; otherwise it sleeps.
//
// The mouse handlers leave the message Result 1 when the scroll bars did not
// use the event and 0 when they did; derived controls call them first and
// act only on 1.
class TLMXCompositeCustomControl : public TCustomControl {
 public:
  explicit TLMXCompositeCustomControl(TComponent* owner);
  // Frees the timer, the layers, the back buffer and the drawing context;
  // never the scenes.
  ~TLMXCompositeCustomControl() override;

  // nullptr for a nil scene; else the new layer, which the scene learns.
  rCompositeLayer* AddLayer(int32_t x, int32_t y, int32_t width, int32_t height, TRenderingSceneDirect* scene,
                            uint8_t view_relative, uint8_t fixed);
  // Resizes the layers of the scene (nullptr: every layer); true when one
  // matched.
  bool ResizeLayers(TRenderingSceneDirect* scene, int32_t width, int32_t height, uint8_t view_relative,
                    uint8_t force);
  // Empties the list; the scenes stay as they are.
  void ClearLayers(uint8_t reset_scroll);
  void InvalidateLayers();
  void BeginUpdate() { mInUpdate = true; }
  void EndUpdate();
  // Marks the whole back buffer for composing; paints unless an update runs.
  void Repaint() override;
  // A layer's scene became stale: what it changes is composed again (all of
  // the buffer unless ComposesChanges); paints unless an update runs.
  void SceneChanged();
  // Composes the back buffer where it is stale, after a resize all of it;
  // Paint does this first.
  void Compose();
  // The part of the back buffer composed since the last call (control
  // pixels); empty when nothing was.
  rTileRect TakeComposed();
  // The same as rectangles inside that box, those a ComposesChanges control
  // composed (they may overlap); TakeComposed and this take both.
  std::vector<rTileRect> TakeComposedParts();
  void SetBackgroundColor(uint32_t argb) { BackgroundColor = argb; }
  void SetBarColor(uint32_t argb) { BarColor = argb; }
  void SetHoverInterval(uint32_t milliseconds);
  void BeginDragScroll(int32_t x, int32_t y);
  void ScrollBy(int32_t dx, int32_t dy);
  // The layer's view rectangle after the scroll position and the control's
  // size; true when anything changed.
  bool UpdateViewRect(rCompositeLayer* layer, uint8_t view_relative);
  void ResizeContent(int32_t width, int32_t height);
  void EndDrag(TMessage& message);
  void MouseWheel(TObject* sender, TShiftState shift, int32_t wheel_delta, TPoint mouse_pos, bool& handled);
  // One hover frame: BeforeHover, then TrackHover at the cursor while the
  // window shows, else HoverHidden; then the frame timer is started or
  // stopped for what still moves.
  void HoverTimer(TObject* sender);
  void Paint() override;

  // Where the window system last said the pointer is: unknown until the
  // first enter, leave or motion.
  enum class ePointer : uint8_t { unknown, inside, outside };
  ePointer Pointer() const { return mPointer; }
  // Whether the hover frames must run at their pace now.
  virtual bool FramesWanted() const;
  // Starts or stops the frame timer after FramesWanted; every pointer
  // message and every frame ends with it.
  virtual void WakeFrames();

  virtual void TrackHover(int32_t x, int32_t y, bool& handled);
  virtual void BeforeHover(bool& handled) {}
  virtual void HoverHidden(bool& handled) {}
  // The scroll bars.
  virtual void DrawOverlay(int32_t width, int32_t height);
  // True when a stale scene may be composed again only in the box it
  // changed: the layers are not scrolled, and the overlay draws the same
  // pixels clipped to any part of the buffer (its Renderer then bound to
  // that part, with the pixel offset that keeps the buffer's coordinates).
  // Such a control keeps its background and first layer blended in a base
  // buffer, and shows a change by repainting its part of the window.
  virtual bool ComposesChanges() const { return false; }
  // True when, besides, the overlay draws the same pixels until a
  // composition of the whole buffer or a scene's change of more than its
  // tiles (see TRenderingSceneDirect::InvalidateTiles), and only writes
  // (it never reads what it draws over): its drawing over the whole buffer
  // is then kept and laid again over each changed part, not drawn anew.
  virtual bool OverlayKeeps() const { return false; }

  void WMMouseMove(TWMMouseMove& message) override;
  void WMLButtonDown(TWMLButtonDown& message) override;
  void WMLButtonUp(TWMLButtonUp& message) override;
  void WMCaptureChanged(TMessage& message) override;
  void CMMouseEnter(TMessage& message) override;
  void CMMouseLeave(TMessage& message) override;

  int32_t ExtentX() const { return mExtentX; }
  int32_t ExtentY() const { return mExtentY; }
  bool Dirty() const { return mDirty; }
  TTimer* Timer() const { return mTimer.get(); }
  // The bar parts in the order up arrow, vertical thumb, down arrow, left
  // arrow, horizontal thumb, right arrow.
  cHitTest* Part(int32_t index) const { return mParts.at(static_cast<size_t>(index)).get(); }
  cHitTest* PressedPart() const { return mPressed; }

  const std::unique_ptr<cSurfaceTBitmap> Surface;
  const std::unique_ptr<cRendererSurface> Renderer;
  uint8_t ScrollBars = 3;                  // bit 0 horizontal, bit 1 vertical
  uint32_t BackgroundColor = 0xFFFFFFFFu;  // ARGB, filled as it stands
  uint32_t BarColor = 0xFFC0C0C0u;
  uint32_t BarShadowColor = 0xFF808080u;
  int32_t BarSize = 20;
  int32_t ScrollStep = 20;
  uint8_t ClampScroll = 1;
  uint8_t TrackOutside = 0;
  uint8_t DimOverlay = 0;  // composition INVERT, alpha factor 0.65
  uint8_t BarShadows = 0;
  uint8_t StopAtLastLayer = 1;
  const std::unique_ptr<cCompositeLayers> Layers;
  const std::unique_ptr<TBitmap> BackBuffer;
  int32_t ScrollX = 0;
  int32_t ScrollY = 0;
  uint8_t HoverCode = hcNone;

 protected:
  void WMEraseBkgnd(TWMEraseBkgnd& message) override;
  void WMSize(TWMSize& message) override;
  // HoverTimer's frame; with pointer_away the cursor is not asked for: the
  // window system said the pointer is off the control.
  void HoverFrame(bool pointer_away);
  // The timer WakeFrames starts and stops; the control's own by default.
  virtual TTimer* FrameTimer() const { return mTimer.get(); }
  // A frame is owed after the pointer left: the looks it left behind go.
  bool FrameOwed() const { return mFrameOwed; }

 private:
  // One bar's thumb: its offset at the press, its offset now, the track
  // length it can move along and the scroll per track pixel.
  struct rBarDrag {
    double press_offset = 0;
    double offset = 0;
    double left = 0;
    double per_pixel = 0;
  };
  enum : size_t { kUp, kVerticalThumb, kDown, kLeft, kHorizontalThumb, kRight };

  void ComputeExtents();
  int32_t LimitX(int32_t x) const;
  int32_t LimitY(int32_t y) const;
  // Invalidates the scenes of the layers whose view changed; with
  // view_dependent, those of the scenes that depend on the view, else the
  // others.
  void Revalidate(bool view_dependent);
  // Runs body inside an update and repaints afterwards when dirty, unless an
  // update of the caller's was already running.
  template <class F>
  void InUpdate(F&& body);
  void DrawBar(bool vertical, int32_t width, int32_t height, double alpha_factor);
  // Repaints the window: the composed part only for a control that composes
  // changes, at once, else all of it.
  void PaintNow();
  // Where the layer's bitmap lands in the back buffer (its top-left corner).
  void Placement(const rCompositeLayer& layer, int32_t& x, int32_t& y) const;
  void ComposeAll();
  void ComposeChanges();
  // Background, layers and overlay in the rectangle of the back buffer;
  // with refresh_base the base buffer there too.
  // Without `overlay` only the layers.
  void ComposeRect(const rTileRect& rect, bool refresh_base, bool overlay);
  // The overlay drawn over the whole of the bitmap (the back buffer or a
  // scratch one of its size), kept in mOverlay while `keep`.
  void DrawWholeOverlay(TBitmap* bitmap, bool keep);

  int32_t mExtentX = 0;
  int32_t mExtentY = 0;
  bool mDirty = true;   // all of the buffer is to be composed
  bool mStale = false;  // some scene is stale
  bool mInUpdate = false;
  rTileRect mComposed;
  std::vector<rTileRect> mComposedParts;  // within mComposed
  static constexpr size_t kMaxComposedParts = 4096;
  // More parts than this are painted and sent as their box.
  static constexpr size_t kMaxRepaintedParts = 1024;
  std::unique_ptr<TBitmap> mBase;  // the background with the first layer, for ComposesChanges
  pixel_call_record mOverlay;      // the overlay over the whole buffer, for OverlayKeeps
  bool mOverlayKept = false;       // mOverlay holds the overlay as it is now
  bool mOverlayTried = false;      // kept or found not to keep since the last change
  std::array<std::unique_ptr<cHitTest>, 6> mParts;
  cHitTest* mPressed = nullptr;
  rBarDrag mVertical;
  rBarDrag mHorizontal;
  bool mDragScroll = false;
  TPoint mDragStart;
  TPoint mDragStartScroll;
  bool mForeground = false;
  ePointer mPointer = ePointer::unknown;
  bool mFrameOwed = false;
  std::unique_ptr<TTimer> mTimer;  // last: stops before the rest goes
};

// The unit's start sets SurfacesSignal on the first start only; stop frees
// nothing.
void qsf_surfaces_vcl_start();
void qsf_surfaces_vcl_stop();
