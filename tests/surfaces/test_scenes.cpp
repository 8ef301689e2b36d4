// Scenes: render when stale, sizes from the control or the layer, tiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "surfaces/qsf_surfaces_vcl.h"
#include "tests/surfaces/scene_support.h"

namespace {

TEST(Scene, RendersOnceAtTheOwnersSizeUntilInvalidated) {
  TLMXCustomControl control(nullptr);
  cFlatScene scene;
  EXPECT_EQ(scene.RenderTime(), 0.0);
  control.SetScene(&scene);
  EXPECT_EQ(scene.Owner, &control);
  EXPECT_EQ(scene.GetBitmap(), nullptr);  // a control of width 0
  EXPECT_EQ(scene.renders, 0);

  control.SetBounds(0, 0, 120, 80);
  TBitmap* bitmap = scene.GetBitmap();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->Width(), 120);
  EXPECT_EQ(bitmap->Height(), 80);
  EXPECT_EQ(bitmap->PixelFormat(), pf32bit);
  EXPECT_EQ(pixel_at(*bitmap, 119, 79), 0xFF3060A0u);
  EXPECT_EQ(scene.GetBitmap(), bitmap);
  EXPECT_EQ(scene.renders, 1);
  EXPECT_GE(scene.RenderTime(), 0.0);

  scene.Invalidate(false, 120, 80);  // the cached size: nothing to do
  scene.GetBitmap();
  EXPECT_EQ(scene.renders, 1);
  scene.Invalidate(true, 0, 0);
  scene.GetBitmap();
  EXPECT_EQ(scene.renders, 2);
  EXPECT_EQ(scene.last_width, 120);

  control.SetBounds(0, 0, 60, 30);  // the resize invalidates
  EXPECT_EQ(scene.GetBitmap()->Width(), 60);
  EXPECT_EQ(scene.renders, 3);
  EXPECT_EQ(scene.last_height, 30);
}

TEST(Scene, ARenderThatRaisesKeepsWhatItDrewAndCountsAsDone) {
  TLMXCustomControl control(nullptr);
  control.SetBounds(0, 0, 10, 10);
  cFlatScene scene(0xFF102030u);
  scene.throws = true;
  control.SetScene(&scene);
  TBitmap* bitmap = scene.GetBitmap();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(pixel_at(*bitmap, 5, 5), 0xFF102030u);
  scene.GetBitmap();
  EXPECT_EQ(scene.renders, 1);
}

TEST(Scene, ClearTakesARendererColourWordAndLeavesAlphaZero) {
  TLMXCustomControl control(nullptr);
  control.SetBounds(0, 0, 4, 4);
  cFlatScene scene;
  control.SetScene(&scene);
  scene.Clear(0xFF0000FFu);  // no bitmap yet: nothing
  ASSERT_NE(scene.GetBitmap(), nullptr);
  scene.Clear(0xFF332211u);  // red 0x11, green 0x22, blue 0x33
  EXPECT_EQ(pixel_at(*scene.GetBitmap(), 1, 1), 0x00112233u);
}

TEST(Scene, AViewRelativeLayerRendersTheVisiblePartAtTheViewOffset) {
  TLMXCompositeCustomControl control(nullptr);
  control.SetBounds(0, 0, 300, 200);
  cFlatScene scene;
  rCompositeLayer* layer = control.AddLayer(0, 0, 2000, 2000, &scene, 1, 0);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(scene.Layer, layer);
  control.Paint();  // takes the back buffer's size and the extents
  EXPECT_EQ(scene.renders, 1);
  EXPECT_EQ(scene.last_width, 2000);
  EXPECT_EQ(scene.last_height, 2000);
  EXPECT_EQ(scene.GetBitmap()->Width(), 300);
  EXPECT_EQ(scene.GetBitmap()->Height(), 200);
  EXPECT_EQ(scene.offset_x, 0);

  control.ScrollBy(150, 40);
  EXPECT_EQ(control.ScrollX, 150);
  control.Paint();  // a plain layer follows the scroll only when re-validated
  EXPECT_EQ(scene.renders, 1);
  TMessage message{WM_CAPTURECHANGED, 0, 0, 0};
  control.WMCaptureChanged(message);  // the end of a drag re-validates
  control.Paint();
  EXPECT_EQ(scene.renders, 2);
  EXPECT_EQ(scene.offset_x, -150);
  EXPECT_EQ(scene.offset_y, -40);
  EXPECT_EQ(layer->rendered_view_x, -150);

  scene.view_dependent = true;  // such a scene follows every composition
  control.ScrollBy(10, 0);
  control.Paint();
  EXPECT_EQ(scene.renders, 3);
  EXPECT_EQ(scene.offset_x, -160);
  control.ClearLayers(1);
  EXPECT_EQ(control.ScrollX, 0);
}

TEST(Scene, TheTimerBelongsToTheShowingControl) {
  TLMXCustomControl control(nullptr);
  struct cTicking : cFlatScene {
    void Tick() override { ++ticks; }
    TTimer* Timer() const { return mTimer.get(); }
    int ticks = 0;
  } scene;
  control.SetScene(&scene);
  scene.StartTimer(40);
  ASSERT_NE(scene.Timer(), nullptr);
  EXPECT_EQ(scene.Timer()->Owner(), &control);
  EXPECT_EQ(scene.Timer()->Interval(), 40u);
  EXPECT_TRUE(scene.Timer()->Enabled());
  scene.Timer()->SetEnabled(false);
  scene.StartTimer(60);  // the same timer, enabled again
  EXPECT_TRUE(scene.Timer()->Enabled());
  scene.Timer()->OnTimer()(scene.Timer());
  EXPECT_EQ(scene.ticks, 1);
}

// Anti-aliased shapes across the tile edges; it clones itself for the tiles.
class cShapesScene : public TRenderingSceneDirect {
 public:
  std::unique_ptr<cTileScene> CloneForThread() override { return std::make_unique<cShapesScene>(); }
  void Render(int32_t width, int32_t height) override {
    // FillSurface would clear the whole bitmap, past this tile's box.
    Renderer->NoPen();
    Renderer->SetFillColorARGB(0xFFF0F0E0u);
    Renderer->DrawRectangle(0, 0, width, height);
    Renderer->PenOn();
    Renderer->SetPenWidth(3.5);
    Renderer->SetPenColorARGB(0xC0203080u);
    Renderer->SetFillColorARGB(0x80E04020u);
    for (int i = 0; i < 6; ++i) Renderer->DrawCircle(40 + i * 47.3, 30 + i * 23.7, 20 + i * 9.1);
    Renderer->DrawRoundRectRadius(13.2, 101.7, width - 17.4, height - 9.3, 25);
    Renderer->DrawLine(0, 0, width, height);
  }
};

TEST(Scene, TilesOnWorkerThreadsEqualOneThread) {
  TLMXCustomControl control(nullptr);
  control.SetBounds(0, 0, 310, 175);
  cShapesScene single, tiled;
  tiled.Parallel = 1;
  tiled.TileWidth = 64;
  tiled.TileHeight = 50;
  control.SetScene(&single);
  TBitmap* one = single.GetBitmap();
  control.SetScene(&tiled);
  TBitmap* many = tiled.GetBitmap();
  ASSERT_NE(one, nullptr);
  ASSERT_NE(many, nullptr);
  // The tiles' clip boxes cut the shapes' edges at rounded subpixel points,
  // so an edge pixel may differ by one step of a channel; no more.
  int largest = 0;
  for (int32_t y = 0; y < 175; ++y)
    for (int32_t x = 0; x < 310; ++x)
      for (int shift = 0; shift < 32; shift += 8) {
        const int a = (pixel_at(*one, x, y) >> shift) & 255, b = (pixel_at(*many, x, y) >> shift) & 255;
        largest = std::max(largest, std::abs(a - b));
      }
  EXPECT_LE(largest, 1);
  EXPECT_NE(pixel_at(*one, 40, 10), pixel_at(*one, 300, 10));  // something was drawn

  // A scene that cannot clone itself renders on its own thread.
  cFlatScene flat;
  flat.Parallel = 1;
  control.SetScene(&flat);
  ASSERT_NE(flat.GetBitmap(), nullptr);
  EXPECT_EQ(flat.renders, 1);
  control.SetScene(nullptr);
}

// Clears, then fills a square of its side at (x, y) through the renderer.
class cSquareScene : public TRenderingSceneDirect {
 public:
  void Render(int32_t width, int32_t height) override {
    Clear(clear);
    Renderer->NoPen();
    Renderer->FillOn();
    Renderer->SetFillColorARGB(color);
    Renderer->DrawRectangle(x, y, x + side, y + side);
  }
  uint32_t clear = 0;
  uint32_t color = 0xFF20A040u;
  double x = 10, y = 10, side = 10;
};

// A composite control that composes the changed parts only.
class cChangesComposite : public TLMXCompositeCustomControl {
 public:
  cChangesComposite() : TLMXCompositeCustomControl(nullptr) { ScrollBars = 0; }
  bool ComposesChanges() const override { return true; }
};

std::vector<uint32_t> pixels_of(const TBitmap& bitmap) {
  std::vector<uint32_t> pixels;
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    for (int32_t x = 0; x < bitmap.Width(); ++x) pixels.push_back(pixel_at(bitmap, x, y));
  return pixels;
}

TEST(IncrementalScene, ClearsAndTellsOnlyWhatTheRendersDrew) {
  TLMXCompositeCustomControl control(nullptr);
  control.SetBounds(0, 0, 80, 60);
  cSquareScene scene;
  scene.Incremental = 1;
  control.AddLayer(0, 0, 80, 60, &scene, 0, 0);
  ASSERT_NE(scene.GetBitmap(), nullptr);
  EXPECT_EQ(scene.TakeChanges(), (rTileRect{0, 0, 80, 60})) << "a new bitmap changes all";
  EXPECT_TRUE(scene.TakeChanges().Empty()) << "taken once";

  scene.x = 50;
  scene.y = 30;
  scene.Invalidate(true, 0, 0);
  TBitmap* bitmap = scene.GetBitmap();
  EXPECT_EQ(scene.TakeChanges(), (rTileRect{10, 10, 50, 30})) << "where the square was and is";
  EXPECT_EQ(pixel_at(*bitmap, 15, 15), 0u) << "the old square is cleared";
  EXPECT_EQ(pixel_at(*bitmap, 55, 35), 0xFF20A040u);

  // The same picture as a scene that clears and counts all of it.
  cSquareScene whole;
  whole.x = 50;
  whole.y = 30;
  TLMXCompositeCustomControl other(nullptr);
  other.SetBounds(0, 0, 80, 60);
  other.AddLayer(0, 0, 80, 60, &whole, 0, 0);
  ASSERT_NE(whole.GetBitmap(), nullptr);
  EXPECT_EQ(pixels_of(*bitmap), pixels_of(*whole.GetBitmap()));
  whole.x = 0;
  whole.Invalidate(true, 0, 0);
  whole.GetBitmap();
  whole.TakeChanges();
  whole.Invalidate(true, 0, 0);
  whole.GetBitmap();
  EXPECT_EQ(whole.TakeChanges(), (rTileRect{0, 0, 80, 60})) << "not incremental: all of it";

  // Another clear colour, or a new size, fills and changes all of it.
  scene.clear = 0xFF0000FFu;
  scene.Invalidate(true, 0, 0);
  EXPECT_EQ(pixel_at(*scene.GetBitmap(), 2, 2), 0x00FF0000u);
  EXPECT_EQ(scene.TakeChanges(), (rTileRect{0, 0, 80, 60}));
  control.ResizeLayers(&scene, 90, 70, 0, 0);
  ASSERT_NE(scene.GetBitmap(), nullptr);
  EXPECT_EQ(scene.TakeChanges(), (rTileRect{0, 0, 90, 70}));
  control.ClearLayers(1);
  other.ClearLayers(1);
}

TEST(IncrementalScene, AControlComposesTheChangedPartAsAWholeCompositionWould) {
  cChangesComposite control;
  control.SetBounds(0, 0, 120, 90);
  control.BackgroundColor = 0x40102030u;
  cFlatScene back(0x80406080u);  // translucent, premultiplied
  cSquareScene moving;
  moving.Incremental = 1;
  moving.color = 0xC0603010u;
  control.AddLayer(0, 0, 120, 90, &back, 0, 0);
  control.AddLayer(0, 0, 120, 90, &moving, 0, 0);
  control.Compose();
  EXPECT_EQ(control.TakeComposed(), (rTileRect{0, 0, 120, 90})) << "the first composition is whole";

  for (double at : {30.5, 61.25, 90.0}) {
    moving.x = at;
    moving.y = at / 2;
    moving.Invalidate(true, 0, 0);
    control.Compose();
    const rTileRect part = control.TakeComposed();
    EXPECT_FALSE(part.Empty());
    EXPECT_LE(part.width, 42) << at;
    const std::vector<uint32_t> changed = pixels_of(*control.BackBuffer);
    control.Repaint();  // all of it again
    control.Compose();
    EXPECT_EQ(control.TakeComposed(), (rTileRect{0, 0, 120, 90}));
    EXPECT_EQ(changed, pixels_of(*control.BackBuffer)) << at;
  }
  control.Compose();
  EXPECT_TRUE(control.TakeComposed().Empty()) << "nothing stale: nothing composed";
  control.ClearLayers(1);
}

// A square that moves and one that is drawn again where it stands: the box a
// render changes holds both, the pixels changed only where the first moved.
class cTwoSquares : public cSquareScene {
 public:
  void Render(int32_t width, int32_t height) override {
    cSquareScene::Render(width, height);
    Renderer->SetFillColorARGB(0xFF4060A0u);
    Renderer->DrawRectangle(150, 100, 160, 110);
  }
};

// The layers of the tile tests: over a translucent background, a flat
// translucent back and the two squares, which render incrementally.
template <class Control>
void add_squares_over_back(Control& control, cFlatScene& back, cTwoSquares& moving) {
  control.SetBounds(0, 0, 200, 140);
  control.BackgroundColor = 0x40102030u;
  moving.Incremental = 1;
  moving.color = 0xC0603010u;
  control.AddLayer(0, 0, 200, 140, &back, 0, 0);
  control.AddLayer(0, 0, 200, 140, &moving, 0, 0);
}

TEST(IncrementalScene, TilesTellThePixelsThatChangedAndComposeTheSamePicture) {
  cChangesComposite control;
  cFlatScene back(0x80406080u);
  cTwoSquares moving;
  add_squares_over_back(control, back, moving);
  control.Compose();
  EXPECT_EQ(control.TakeComposedParts(), std::vector<rTileRect>{(rTileRect{0, 0, 200, 140})});
  std::vector<uint32_t> before = pixels_of(*moving.GetBitmap());

  const rTileRect fixed{150, 100, 10, 10};
  struct rMove {
    double x, y;
    bool tiles;  // InvalidateTiles, else Invalidate
  };
  // The first take of tiles has nothing to compare with: the box.
  for (const rMove& move : {rMove{12, 10, false}, rMove{30.5, 12.25, true}, rMove{31.5, 40, true}, rMove{60, 70, false},
                            rMove{28, 70, true}, rMove{28, 70, true}}) {
    SCOPED_TRACE(std::to_string(move.x) + "," + std::to_string(move.y));
    moving.x = move.x;
    moving.y = move.y;
    if (move.tiles) {
      moving.InvalidateTiles();
    } else {
      moving.Invalidate(true, 0, 0);
    }
    control.Compose();
    const std::vector<rTileRect> parts = control.TakeComposedParts();
    const std::vector<uint32_t> now = pixels_of(*moving.GetBitmap());
    auto in_parts = [&](int32_t x, int32_t y) {
      for (const rTileRect& part : parts)
        if (x >= part.x && x < part.x + part.width && y >= part.y && y < part.y + part.height) return true;
      return false;
    };
    int64_t area = 0, differing = 0;
    for (const rTileRect& part : parts) area += int64_t(part.width) * part.height;
    for (int32_t y = 0; y < 140; ++y)
      for (int32_t x = 0; x < 200; ++x)
        if (now[size_t(y) * 200 + x] != before[size_t(y) * 200 + x]) {
          ++differing;
          EXPECT_TRUE(in_parts(x, y)) << "a changed pixel at " << x << "," << y << " is composed";
        }
    if (move.tiles) {
      EXPECT_FALSE(in_parts(fixed.x + 5, fixed.y + 5)) << "the square drawn where it stood is not composed";
      // The old and the new square (11 pixels with their smoothed edges) each
      // touch at most k x k tiles.
      const int64_t t = TRenderingSceneDirect::kChangeTile, k = (11 + t - 1) / t + 1;
      EXPECT_LE(area, differing == 0 ? 0 : 2 * k * k * t * t);
    } else {
      EXPECT_EQ(parts.size(), 1u) << "the box, as without tiles";
      EXPECT_TRUE(in_parts(fixed.x + 5, fixed.y + 5));
    }
    const std::vector<uint32_t> changed = pixels_of(*control.BackBuffer);
    control.Repaint();
    control.Compose();
    control.TakeComposed();
    EXPECT_EQ(changed, pixels_of(*control.BackBuffer)) << "the same picture as a whole composition";
    before = now;
  }
  control.ClearLayers(1);
}

// A scene that redraws only where it clears: the parts around the square's
// old and new places. With `stray` it also draws outside every part.
class cPartsScene : public cSquareScene {
 public:
  void Render(int32_t width, int32_t height) override {
    if (!parts) return cSquareScene::Render(width, height);
    for (const rTileRect& part : {around(drawn_x, drawn_y), around(x, y)}) ClearPart(part);
    Renderer->NoPen();
    Renderer->FillOn();
    Renderer->SetFillColorARGB(color);
    Renderer->DrawRectangle(x, y, x + side, y + side);
    if (stray) Renderer->DrawRectangle(150, 100, 160, 110);
    drawn_x = x, drawn_y = y;
  }
  static rTileRect around(double x, double y) {
    return {static_cast<int32_t>(x) - 1, static_cast<int32_t>(y) - 1, 13, 13};
  }
  bool parts = false, stray = false;
  double drawn_x = 10, drawn_y = 10;
};

TEST(IncrementalScene, ARenderThatClearsPartsIsTakenAsItsPartsUnlessItDrewBeyondThem) {
  TLMXCompositeCustomControl control(nullptr);
  control.SetBounds(0, 0, 200, 140);
  cPartsScene scene;
  scene.Incremental = 1;
  control.AddLayer(0, 0, 200, 140, &scene, 0, 0);
  ASSERT_NE(scene.GetBitmap(), nullptr);
  scene.TakeChangedTiles();  // the first take is the box
  scene.parts = true;
  for (const bool stray : {false, true}) {
    SCOPED_TRACE(stray ? "drawn beyond the parts" : "drawn within the parts");
    const std::vector<uint32_t> before = pixels_of(*scene.GetBitmap());
    scene.stray = stray;
    scene.x += 40;
    scene.y += 20;
    scene.InvalidateTiles();
    const std::vector<uint32_t> now = pixels_of(*scene.GetBitmap());
    const std::vector<rTileRect> tiles = scene.TakeChangedTiles();
    int64_t changed = 0;
    for (int32_t y = 0; y < 140; ++y)
      for (int32_t x = 0; x < 200; ++x) {
        if (now[size_t(y) * 200 + x] == before[size_t(y) * 200 + x]) continue;
        ++changed;
        const bool in = std::any_of(tiles.begin(), tiles.end(), [&](const rTileRect& t) {
          return x >= t.x && x < t.x + t.width && y >= t.y && y < t.y + t.height;
        });
        ASSERT_TRUE(in) << "a changed pixel at " << x << "," << y << " is in a tile";
      }
    EXPECT_GT(changed, 0);
    if (!stray) {
      // The tiles are the parts' own, not compared: those of the old and the
      // new square's surroundings, each once.
      const int32_t t = TRenderingSceneDirect::kChangeTile;
      std::vector<uint8_t> expected(size_t(200 / t) * size_t(140 / t + 1), 0), taken(expected.size(), 0);
      auto mark = [&](std::vector<uint8_t>& grid, const rTileRect& r) {
        for (int32_t ty = r.y / t; ty <= (r.y + r.height - 1) / t; ++ty)
          for (int32_t tx = r.x / t; tx <= (r.x + r.width - 1) / t; ++tx) ++grid[size_t(ty) * (200 / t) + tx];
      };
      mark(expected, cPartsScene::around(scene.x - 40, scene.y - 20));
      mark(expected, cPartsScene::around(scene.x, scene.y));
      for (uint8_t& e : expected) e = e != 0;
      for (const rTileRect& tile : tiles) mark(taken, tile);
      EXPECT_EQ(taken, expected);
    }
  }
}

// An overlay over the whole control: a shape composed with a blend mode, a
// translucent one with a blurred drop shadow and, when `clipped`, one drawn
// through a clip (a clip reads the pixels it draws over). It counts its
// draws.
class cOverlayComposite : public cChangesComposite {
 public:
  bool OverlayKeeps() const override { return true; }
  void DrawOverlay(int32_t width, int32_t height) override {
    ++draws;
    Renderer->NoPen();
    Renderer->FillOn();
    Renderer->SetCompositionMode(mode);
    Renderer->SetFillColorARGB(color);
    Renderer->DrawEllipse(width / 2.0, height / 2.0, width / 2.5, height / 3.0);
    Renderer->SetCompositionMode(0);
    Renderer->SetFillColorARGB(0x9050A0F0u);
    Renderer->SetDropShadow(4);
    Renderer->SetShadowEffect(1);
    Renderer->SetShadowBlur(3);
    Renderer->SetShadowColor(0xA0000000u);
    Renderer->DrawRectangle(20.5, 15.25, 90, 60);
    Renderer->NoShadow();
    if (clipped) {
      Renderer->ClipEllipse(150, 90, 40, 30);
      Renderer->SetFillColorARGB(0xC0F0F000u);
      Renderer->DrawRectangle(100, 50, 200, 140);
      Renderer->ResetClip();
    }
  }
  int draws = 0;
  bool clipped = false;
  uint8_t mode = 24;
  uint32_t color = 0x60FFFFFFu;
};

TEST(IncrementalScene, AKeptOverlayIsLaidOverChangedTilesAsTheWholeOverlayDrawsThere) {
  for (bool clipped : {false, true}) {
    SCOPED_TRACE(clipped ? "an overlay that reads its pixels" : "an overlay that only writes");
    cOverlayComposite control;
    control.clipped = clipped;
    cFlatScene back(0x80406080u);
    cTwoSquares moving;
    add_squares_over_back(control, back, moving);
    // A second moving layer, whose changed tiles overlap the first's without
    // matching them: the overlay must be laid once over the pixels of both.
    cSquareScene near;
    near.Incremental = 1;
    near.color = 0xA02090F0u;
    control.AddLayer(0, 0, 200, 140, &near, 0, 0);
    control.Compose();
    EXPECT_EQ(control.draws, 1);
    moving.Invalidate(true, 0, 0);  // the first take of tiles is the box
    near.Invalidate(true, 0, 0);
    control.Compose();
    control.TakeComposedParts();
    uint32_t shown_color = control.color;

    struct rStep {
      double x, y;
      bool tiles;      // InvalidateTiles, else Invalidate
      uint32_t color;  // of the overlay's blended shape
    };
    for (const rStep& step : {rStep{30.5, 12.25, true, 0x60FFFFFFu}, rStep{60, 70, true, 0x60FFFFFFu},
                              rStep{95.5, 80.25, true, 0x60FFFFFFu}, rStep{70, 75, false, 0x80FF4000u},
                              rStep{28, 70, true, 0x80FF4000u}, rStep{40, 60, true, 0x80FF4000u}}) {
      SCOPED_TRACE(std::to_string(step.x) + "," + std::to_string(step.y));
      moving.x = step.x;
      moving.y = step.y;
      near.x = step.x + 6.5;
      near.y = step.y + 3;
      control.color = step.color;
      if (step.tiles) {
        moving.InvalidateTiles();
        near.InvalidateTiles();
      } else {
        moving.Invalidate(true, 0, 0);
        near.Invalidate(true, 0, 0);
      }
      const int draws = control.draws;
      control.Compose();
      const std::vector<rTileRect> parts = control.TakeComposedParts();
      ASSERT_FALSE(parts.empty());
      if (clipped) {
        // (and perhaps once more in a try at keeping it)
        EXPECT_GE(control.draws, draws + int(parts.size())) << "drawn anew over each part";
        EXPECT_LE(control.draws, draws + int(parts.size()) + 1);
      } else if (step.tiles) {
        EXPECT_LE(control.draws, draws + 1) << "drawn at most once, then laid again";
      }
      const std::vector<uint32_t> changed = pixels_of(*control.BackBuffer);
      control.Repaint();
      control.Compose();
      control.TakeComposed();
      // A new overlay shows where a change composes; the control is repainted
      // whole for it to show everywhere.
      const std::vector<uint32_t> whole = pixels_of(*control.BackBuffer);
      for (const rTileRect& part : parts)
        for (int32_t y = part.y; y < part.y + part.height; ++y)
          for (int32_t x = part.x; x < part.x + part.width; ++x)
            ASSERT_EQ(changed[size_t(y) * 200 + x], whole[size_t(y) * 200 + x]) << "at " << x << "," << y;
      if (step.color == shown_color) EXPECT_EQ(changed, whole) << "the same picture as a whole composition";
      shown_color = step.color;
    }
    // Once kept, a second with tiles alone draws no overlay.
    moving.x = 33;
    moving.InvalidateTiles();
    control.Compose();
    control.TakeComposedParts();
    const int draws = control.draws;
    moving.x = 36;
    moving.InvalidateTiles();
    control.Compose();
    EXPECT_EQ(control.draws, clipped ? draws + int(control.TakeComposedParts().size()) : draws);
    control.ClearLayers(1);
  }
}
}  // namespace
