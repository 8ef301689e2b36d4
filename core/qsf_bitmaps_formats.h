// Pixel formats: the 8-bit ids of every pixel layout the framework can name,
// the descriptor that one built-in table gives for each, the row stride
// arithmetic, the channel order of the six formats whose pixels the bitmap
// operations read and write, and the bitmap types by which bitmaps choose a
// format.
#pragma once

#include <cstdint>

// 0 and any value above 187 mean no format.
using tPixelFormat = uint8_t;

enum : tPixelFormat {
  px1BW = 1,
  px1T = 2,
  px1LUT = 3,
  px2LUT = 4,
  px3RGB = 5,
  px3BGR = 6,
  px4RGBI = 7,
  px4BGRI = 8,
  px4IRGB = 9,
  px4IBGR = 10,
  px4LUT = 11,
  px6RGB = 12,
  px6BGR = 13,
  px8GRAY = 14,
  px8A = 15,
  px8T = 16,
  px8YUV_4_0_0 = 17,
  px8LUT = 18,
  px9RGB = 19,
  px9BGR = 20,
  px12RGB = 21,
  px12BGR = 22,
  px12YUV_4_2_0 = 23,
  px16GRAY = 24,
  px16GRAY_Fix16 = 25,
  px16GRAY_Half = 26,
  px16A = 27,
  px16A_Fix16 = 28,
  px16A_Half = 29,
  px16GRAYA = 30,
  px16AGRAY = 31,
  px16GRAYT = 32,
  px16TGRAY = 33,
  px16RGB_5_5_5 = 34,
  px16BGR_5_5_5 = 35,
  px16RGB_5_6_5 = 36,
  px16BGR_5_6_5 = 37,
  px16YUV_4_2_2 = 38,
  px16RGBA_4_4_4_4 = 39,
  px16BGRA_4_4_4_4 = 40,
  px16ARGB_4_4_4_4 = 41,
  px16ABGR_4_4_4_4 = 42,
  px16RGBT_4_4_4_1 = 43,
  px16BGRT_4_4_4_1 = 44,
  px16TRGB_1_4_4_4 = 45,
  px16TBGR_1_4_4_4 = 46,
  px16RGBT_5_5_5_1 = 47,
  px16BGRT_5_5_5_1 = 48,
  px16TRGB_1_5_5_5 = 49,
  px16TBGR_1_5_5_5 = 50,
  px18RGB = 51,
  px18BGR = 52,
  px24RGB = 53,
  px24BGR = 54,
  px24YUV_4_4_4 = 55,
  px32GRAY = 56,
  px32GRAY_Fix32 = 57,
  px32GRAY_Float = 58,
  px32A = 59,
  px32A_Fix32 = 60,
  px32A_Float = 61,
  px32RGBW = 62,
  px32BGRW = 63,
  px32RGB_10_10_10 = 64,
  px32BGR_10_10_10 = 65,
  px32RGBE_Half = 66,
  px32BGRE_Half = 67,
  px32ERGB_Half = 68,
  px32EBGR_Half = 69,
  px32RGBA_10_10_10_2 = 70,
  px32BGRA_10_10_10_2 = 71,
  px32ARGB_2_10_10_10 = 72,
  px32ABGR_2_10_10_10 = 73,
  px32RGBT_10_10_10_1 = 74,
  px32BGRT_10_10_10_1 = 75,
  px32TRGB_1_10_10_10 = 76,
  px32TBGR_1_10_10_10 = 77,
  px32RGBA = 78,
  px32BGRA = 79,
  px32ARGB = 80,
  px32ABGR = 81,
  px32RGBT = 82,
  px32BGRT = 83,
  px32TRGB = 84,
  px32TBGR = 85,
  px32CMYK = 86,
  px32AYUV_4_4_4 = 87,
  px32YUVA_4_4_4 = 88,
  px36RGB = 89,
  px36BGR = 90,
  px40CMYKA = 91,
  px40ACMYK = 92,
  px40CMYKT = 93,
  px40TCMYK = 94,
  px48RGB = 95,
  px48BGR = 96,
  px48RGB_Fix16 = 97,
  px48BGR_Fix16 = 98,
  px48RGB_Half = 99,
  px48BGR_Half = 100,
  px48RGBA = 101,
  px48BGRA = 102,
  px48ARGB = 103,
  px48ABGR = 104,
  px48RGBT = 105,
  px48BGRT = 106,
  px48TRGB = 107,
  px48TBGR = 108,
  px64RGBA = 109,
  px64BGRA = 110,
  px64ARGB = 111,
  px64ABGR = 112,
  px64RGBT = 113,
  px64BGRT = 114,
  px64TRGB = 115,
  px64TBGR = 116,
  px64RGBA_Fix16 = 117,
  px64BGRA_Fix16 = 118,
  px64ARGB_Fix16 = 119,
  px64ABGR_Fix16 = 120,
  px64RGBT_Fix16 = 121,
  px64BGRT_Fix16 = 122,
  px64TRGB_Fix16 = 123,
  px64TBGR_Fix16 = 124,
  px64RGBA_Half = 125,
  px64BGRA_Half = 126,
  px64ARGB_Half = 127,
  px64ABGR_Half = 128,
  px64RGBT_Half = 129,
  px64BGRT_Half = 130,
  px64TRGB_Half = 131,
  px64TBGR_Half = 132,
  px64CMYK = 133,
  px80CMYKA = 134,
  px80ACMYK = 135,
  px80CMYKT = 136,
  px80TCMYK = 137,
  px96RGB = 138,
  px96BGR = 139,
  px96RGB_Fix32 = 140,
  px96BGR_Fix32 = 141,
  px96RGB_Float = 142,
  px96BGR_Float = 143,
  px96PixelHLS = 144,
  px96PixelHSV = 145,
  px96PixelXYZ = 146,
  px96PixelLab = 147,
  px96PixelYUV = 148,
  px96PixelYCbCr = 149,
  px96PixelHLSA = 150,
  px96PixelHSVA = 151,
  px96PixelXYZA = 152,
  px96PixelLabA = 153,
  px96PixelYUVA = 154,
  px96PixelYCbCrA = 155,
  px128RGBW = 156,
  px128BGRW = 157,
  px128RGBW_Fix32 = 158,
  px128BGRW_Fix32 = 159,
  px128RGBW_Float = 160,
  px128BGRW_Float = 161,
  px128RGBA = 162,
  px128BGRA = 163,
  px128ARGB = 164,
  px128ABGR = 165,
  px128RGBT = 166,
  px128BGRT = 167,
  px128TRGB = 168,
  px128TBGR = 169,
  px128RGBA_Fix32 = 170,
  px128BGRA_Fix32 = 171,
  px128ARGB_Fix32 = 172,
  px128ABGR_Fix32 = 173,
  px128RGBT_Fix32 = 174,
  px128BGRT_Fix32 = 175,
  px128TRGB_Fix32 = 176,
  px128TBGR_Fix32 = 177,
  px128RGBA_Float = 178,
  px128BGRA_Float = 179,
  px128ARGB_Float = 180,
  px128ABGR_Float = 181,
  px128RGBT_Float = 182,
  px128BGRT_Float = 183,
  px128TRGB_Float = 184,
  px128TBGR_Float = 185,
  px128PixelCMYK = 186,
  px136PixelCMYKA = 187,
};

constexpr tPixelFormat cnPixelFormatLast = px136PixelCMYKA;

#pragma pack(push, 1)
// The descriptor of a format, plain bytes.
struct rPixelGeometry {
  uint8_t pixel_format;  // the tPixelFormat id
  char format_name[24];  // zero-terminated
  uint8_t channels;
  uint8_t channel_bits;  // bits per channel as the table gives it
  uint8_t pixel_bits;    // significant bits per pixel
  uint8_t spare_bits;    // bits of a pixel's storage that carry no channel value
  uint8_t extra_bits;    // shared exponent bits (E formats) or chroma bits per pixel (YUV formats)
  uint8_t block_bytes;   // bytes of one storage block; bytes per pixel for the byte-aligned formats
  uint8_t block_pixels;  // pixels in one storage block
  uint8_t row_align;     // rows are padded to a multiple of this many bytes; 0 = no padding
};
#pragma pack(pop)

// The byte offsets of red, green, blue and alpha within one pixel. The alpha
// offset of the 24-bit formats is 0 and is never used as an alpha position.
struct rChannelOrder {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t alpha;
};

// The selector by which a bitmap is created or converted.
using tBitmapType = uint8_t;

enum : tBitmapType {
  cnBitmapNative = 1,  // platform_pixel_format()
  cnBitmap24RGB = 2,
  cnBitmap24BGR = 3,
  cnBitmap32RGBA = 4,
  cnBitmap32BGRA = 5,
  cnBitmap32ARGB = 6,
  cnBitmap32ABGR = 7,
};

// Zeroes the descriptor, stores the id and fills the other fields from the
// table; for an id outside 1..187 only the id is set.
void pixel_format_info(tPixelFormat format, rPixelGeometry& geometry);

// The row stride and the byte size (height x stride) of a pixel store. Both are
// 0, and the result false, when the descriptor is nullptr, its id is no format,
// width or height is negative, or the store would not fit 32-bit sizes.
bool pixel_geometry_stride(const rPixelGeometry* geometry, int32_t width, int32_t height, int32_t& stride,
                           int32_t& size);

// The shared order record of formats 53, 54 and 78 to 81; nullptr for any
// other id.
const rChannelOrder* pixel_format_order(tPixelFormat format);

// True for the 32-bit formats with alpha (78 to 81), the only ones whose
// alpha byte is read or written.
constexpr bool pixel_format_has_alpha(tPixelFormat format) {
  return format >= px32RGBA && format <= px32ABGR;
}

// The format a bitmap type names; 0 for any value outside 1..7.
tPixelFormat bitmap_type_format(tBitmapType type);

// The layout of the platform's device-independent 24-bit bitmaps: px24BGR.
constexpr tPixelFormat platform_pixel_format() {
  return px24BGR;
}
