// Fonts: faces resolved by name through fontconfig, glyph outlines and line
// metrics from AGG's FreeType engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agg_font_cache_manager.h"
#include "agg_font_freetype.h"
#include "core/qsf_base_object.h"
#include "render/qsf_renderer_ids.h"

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
