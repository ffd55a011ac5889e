// QZCImageData: point filters and colour adjustments.
//
// Each operation is a change of single colours. Those that treat channels
// alike or apart through a formula of the channel value alone build a table
// of the 256 results once and look values up; the rest work colour by
// colour. Indexed pictures are handled through their colour table, deeper
// ones through their rows (see PointWalk.h).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "QZCColor.h"
#include "QZCImageData.h"
#include "image/Rows.h"
#include "processing/PointWalk.h"

namespace {

using pxv::processing::ApplyChannelTables;
using pxv::processing::ApplyTable;
using pxv::processing::Entries;
using pxv::processing::ForEachColour;

using ByteTable = uint8_t[256];

inline uint8_t Max3(uint8_t r, uint8_t g, uint8_t b) {
  uint8_t m = r > g ? r : g;
  return m > b ? m : b;
}

// The conversion toward zero of the processor for values outside the
// 32-bit range and for not-a-number: 0x80000000.
inline int32_t TruncateX86(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Table of an adjustment that each channel c goes through alike.
template <class F>
void FillTable(ByteTable& table, F f) {
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(f(i));
}

// The grey value of a colour: the weighted sum in doubles, truncated. Pixels
// and table entries add the products in different orders.
inline uint8_t Grey(uint8_t r, uint8_t g, uint8_t b, bool tableOrder) {
  const double y = tableOrder ? 0.114 * b + 0.587 * g + 0.299 * r : 0.587 * g + 0.114 * b + 0.299 * r;
  return static_cast<uint8_t>(static_cast<int>(y));
}

// The colours of a band of channel sums darkened to percent of themselves.
bool AdjustBand(QZCImageData& image, int percent, int low, int high) {
  if (!image.IsLoaded() || percent < 0 || percent > 100) return false;
  ByteTable scaled;
  FillTable(scaled, [percent](int c) { return c * percent / 100; });
  ForEachColour(image, Entries::kWhole, [&](uint8_t& r, uint8_t& g, uint8_t& b) {
    const int sum = r + g + b;
    if (sum < low || sum > high) return;
    r = scaled[r];
    g = scaled[g];
    b = scaled[b];
  });
  return true;
}

// Results of AdjustHLS remembered per colour: neighbouring pixels of a
// picture share colours, and each conversion costs dozens of divisions.
class HlsCache {
 public:
  HlsCache() { std::memset(m_keys, 0xFF, sizeof m_keys); }
  template <class F>
  uint32_t Get(uint32_t key, F convert) {
    const uint32_t slot = (key * 2654435761u) >> (32 - kBits);
    if (m_keys[slot] != key) {
      m_keys[slot] = key;
      m_values[slot] = convert(key);
    }
    return m_values[slot];
  }

 private:
  static constexpr int kBits = 14;
  uint32_t m_keys[1u << kBits];  // 0xFFFFFFFF: empty (no colour has a top byte)
  uint32_t m_values[1u << kBits];
};

}  // namespace

// ---------------------------------------------------------------------------
// Tables of one channel value.

bool QZCImageData::Solarize(double percent) {
  if (!IsLoaded()) return false;
  // The threshold as a signed number, compared as unsigned: a negative one
  // (or one out of range, which the processor turns into 0x80000000)
  // inverts nothing.
  const uint32_t t = static_cast<uint32_t>(TruncateX86(percent * 655.36));
  ByteTable table;
  FillTable(table, [t](int c) { return 256u * static_cast<uint32_t>(c) > t ? 255 - c : c; });
  ApplyTable(*this, Entries::kColourOnly, table);
  return true;
}

bool QZCImageData::Normalize() {
  if (!IsLoaded()) return false;
  int top = 0;
  ForEachColour(*this, Entries::kColourOnly, [&top](uint8_t& r, uint8_t& g, uint8_t& b) {
    const int m = Max3(r, g, b);
    if (m > top) top = m;
  });
  if (top == 0) return true;
  ByteTable table;
  FillTable(table, [top](int c) { return 255 * c / top; });
  ApplyTable(*this, Entries::kColourOnly, table);
  return true;
}

bool QZCImageData::Posterize(int levels) {
  if (!IsLoaded() || levels < 2 || levels > 255) return false;
  const double step = 255.0 / (levels - 1);
  ByteTable table;
  FillTable(table, [step](int i) {
    const int q = static_cast<int>((i + step * 0.5) / step);
    return static_cast<int>(q * step);
  });
  ApplyTable(*this, Entries::kWhole, table);
  return true;
}

bool QZCImageData::Negate() {
  if (!IsLoaded()) return false;
  ByteTable table;
  FillTable(table, [](int c) { return 255 - c; });
  ApplyTable(*this, Entries::kColourOnly, table);
  return true;
}

bool QZCImageData::AdjustBrightness(int percent) {
  if (!IsLoaded() || percent < -100 || percent > 100) return false;
  const int s = static_cast<int>(std::fabs(static_cast<double>(percent)) * 2.55);
  ByteTable table;
  if (percent > 0)
    FillTable(table, [s](int c) { return c + s < 255 ? c + s : 255; });
  else
    FillTable(table, [s](int c) { return c - s > 0 ? c - s : 0; });
  ApplyTable(*this, Entries::kWhole, table);
  return true;
}

bool QZCImageData::AdjustContrast(int percent) {
  if (!IsLoaded() || percent < -100 || percent > 100) return false;
  const int k = static_cast<int>(percent * 1.27);
  const double e = k < 0 ? (k + 127) * (1.0 / 127) : k < 127 ? 127.0 / (127 - k) : 127.0;
  ByteTable table;
  FillTable(table, [k, e](int i) {
    int v = i < 255 - i ? i : 255 - i;
    if (k < 0 && v == 0) v = 1;
    int t = static_cast<int>(127.0 * std::pow(v * (1.0 / 127), e));
    t = t < 0 ? 0 : t > 255 ? 255 : t;
    return i <= 127 ? t : 255 - t;
  });
  ApplyTable(*this, Entries::kWhole, table);
  return true;
}

bool QZCImageData::AdjustRGB(int red, int green, int blue) {
  if (!IsLoaded()) return false;
  if (red == 0 && green == 0 && blue == 0) return true;
  uint8_t tables[3][256];
  const int percents[3] = {red, green, blue};
  for (int k = 0; k < 3; ++k) {
    const int64_t p = percents[k];
    for (int c = 0; c < 256; ++c) {
      // In 64 bits, so that no percent overflows; the one-sided limits then
      // hold for every percent.
      int64_t v = c;
      if (p != 0) {
        v = c + c * p / 100;
        if (p > 0 && v >= 255) v = 255;
        if (p < 0 && v <= 0) v = 0;
      }
      tables[k][c] = static_cast<uint8_t>(v);
    }
  }
  ApplyChannelTables(*this, Entries::kWhole, tables);
  return true;
}

bool QZCImageData::AdjustRed(int percent) { return AdjustRGB(percent, 0, 0); }
bool QZCImageData::AdjustGreen(int percent) { return AdjustRGB(0, percent, 0); }
bool QZCImageData::AdjustBlue(int percent) { return AdjustRGB(0, 0, percent); }

bool QZCImageData::AdjustGamma(double red, double green, double blue) {
  if (!IsLoaded() || !(red >= 0.0) || !(green >= 0.0) || !(blue >= 0.0)) return false;
  uint8_t tables[3][256];
  const double gammas[3] = {red, green, blue};
  for (int k = 0; k < 3; ++k) {
    const double exponent = 1.0 / gammas[k];  // +infinity for a gamma of 0
    tables[k][0] = 0;
    for (int c = 1; c < 256; ++c)
      tables[k][c] = static_cast<uint8_t>(static_cast<int>(std::pow(c * (1.0 / 255), exponent) * 255.0 + 0.5));
  }
  ApplyChannelTables(*this, Entries::kColourOnly, tables);
  return true;
}

// ---------------------------------------------------------------------------
// Whole colours.

bool QZCImageData::Threshold(int level) {
  if (!IsLoaded() || level < 1 || level > 255) return false;
  ForEachColour(*this, Entries::kWhole, [level](uint8_t& r, uint8_t& g, uint8_t& b) {
    r = g = b = Max3(r, g, b) < level ? 0 : 255;
  });
  return true;
}

bool QZCImageData::Grayscale() {
  if (!IsLoaded()) return false;
  const int bpp = GetBitsPerPixel();
  if (bpp == 24 || bpp == 32) {
    // The same sum in the same order, with the products of each channel
    // value looked up rather than multiplied.
    double red[256], green[256], blue[256];
    for (int v = 0; v < 256; ++v) {
      red[v] = 0.299 * v;
      green[v] = 0.587 * v;
      blue[v] = 0.114 * v;
    }
    const long width = GetWidth(), height = GetHeight();
    const int step = bpp / 8;
    for (long y = 0; y < height; ++y) {
      uint8_t* p = pxv::rows::RowAddress(*this, y);
      for (long x = 0; x < width; ++x, p += step) {
        const uint8_t v = static_cast<uint8_t>(static_cast<int>(green[p[1]] + blue[p[0]] + red[p[2]]));
        p[0] = p[1] = p[2] = v;
      }
    }
    return true;
  }
  const bool tableOrder = pxv::rows::IsIndexedDepth(bpp);
  ForEachColour(*this, Entries::kColourOnly, [tableOrder](uint8_t& r, uint8_t& g, uint8_t& b) {
    r = g = b = Grey(r, g, b, tableOrder);
  });
  return true;
}

// Sums of 0..255 lie in the shadows, 255..510 in the midtones (255 in both)
// and above 510 in the highlights.
bool QZCImageData::AdjustHighlight(int percent) { return AdjustBand(*this, percent, 511, 765); }
bool QZCImageData::AdjustMidtone(int percent) { return AdjustBand(*this, percent, 255, 510); }
bool QZCImageData::AdjustShadow(int percent) { return AdjustBand(*this, percent, 0, 255); }

bool QZCImageData::AdjustHLS(int hue, int lightness, int saturation) {
  if (!IsLoaded()) return false;
  if (hue == 0 && lightness == 0 && saturation == 0) return true;
  const auto convert = [hue, lightness, saturation](uint32_t key) {
    tagQZHSL hsl = QZCColor::RGBtoHSL(static_cast<unsigned char>(key), static_cast<unsigned char>(key >> 8),
                                      static_cast<unsigned char>(key >> 16));
    if (hue != 0) hsl.hue = hsl.hue + hue;
    if (lightness != 0) hsl.lightness = (lightness * hsl.lightness) * 0.01 + hsl.lightness;
    if (saturation != 0) hsl.saturation = (saturation * hsl.saturation) * 0.01 + hsl.saturation;
    const tagQZRGB rgb = QZCColor::HSLtoRGB(hsl);
    return uint32_t{rgb.red} | (uint32_t{rgb.green} << 8) | (uint32_t{rgb.blue} << 16);
  };
  HlsCache* cache = new (std::nothrow) HlsCache;
  if (cache == nullptr) return false;
  ForEachColour(*this, Entries::kWhole, [&](uint8_t& r, uint8_t& g, uint8_t& b) {
    const uint32_t v = cache->Get(uint32_t{r} | (uint32_t{g} << 8) | (uint32_t{b} << 16), convert);
    r = static_cast<uint8_t>(v);
    g = static_cast<uint8_t>(v >> 8);
    b = static_cast<uint8_t>(v >> 16);
  });
  delete cache;
  return true;
}

bool QZCImageData::AdjustHue(int hue) { return AdjustHLS(hue, 0, 0); }
bool QZCImageData::AdjustLightness(int lightness) { return AdjustHLS(0, lightness, 0); }
bool QZCImageData::AdjustSaturation(int saturation) { return AdjustHLS(0, 0, saturation); }
