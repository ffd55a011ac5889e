// QZCImageData: filling a rectangle, combining and blending pictures.
//
// Rows are read as 4-byte colours (blue, green, red, alpha) and worked on a
// row at a time; each pixel's arithmetic is that of the colour accessors, so
// the result is the same as walking the pixels one by one. Only a picture
// combined or blended with itself is walked pixel by pixel, column by column:
// there later pixels read what earlier ones wrote, and that order decides
// the result.
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "QZCImageData.h"
#include "image/Rows.h"
#include "processing/NearestIndex.h"

namespace {

using pxv::processing::NearestIndex;
namespace rows = pxv::rows;
using pxv::rows::IsIndexedDepth;

constexpr DWORD kNoKey = 0x01000000;

inline int Red(DWORD c) { return static_cast<int>(c & 0xFF); }
inline int Green(DWORD c) { return static_cast<int>((c >> 8) & 0xFF); }
inline int Blue(DWORD c) { return static_cast<int>((c >> 16) & 0xFF); }
inline DWORD MakeColor(int r, int g, int b, DWORD alpha) {
  return static_cast<DWORD>(r) | (static_cast<DWORD>(g) << 8) | (static_cast<DWORD>(b) << 16) | (alpha << 24);
}

// The part of a w x h rectangle at (x, y) that lies inside the picture, in 64
// bits so that huge sizes cannot overflow. False when nothing is left.
bool CutRegion(QZCImageData& image, int x, int y, int64_t w, int64_t h, long& cutW, long& cutH) {
  const int64_t width = image.GetWidth(), height = image.GetHeight();
  const int64_t cw = x + w < width ? w : width - x;
  const int64_t ch = y + h < height ? h : height - y;
  if (cw < 1 || ch < 1) return false;
  cutW = static_cast<long>(cw);
  cutH = static_cast<long>(ch);
  return true;
}

// ---------------------------------------------------------------------------
// Combine's channel arithmetic.

// Rounded division by 255.
inline int D(int v) {
  const int u = v + 128;
  return (u + (u >> 8)) >> 8;
}

template <int Mode>
inline int Apply(int a, int b) {
  switch (Mode) {
    case QZCImageData::QZCF_COPY: return b;
    case QZCImageData::QZCF_ADD: return a + b;
    case QZCImageData::QZCF_SUBTRACT: return a - b;
    case QZCImageData::QZCF_MULTIPLY: return a * b;
    case QZCImageData::QZCF_DIVIDE: {
      const int q = (a * 256) / (b + 1);
      return q < 255 ? q : 255;
    }
    case QZCImageData::QZCF_DIFFERENCE: return a > b ? a - b : b - a;
    case QZCImageData::QZCF_LIGHTEN: return a > b ? a : b;
    case QZCImageData::QZCF_DARKEN: return a < b ? a : b;
    case QZCImageData::QZCF_AVERAGE: return (a + b) >> 1;
    case QZCImageData::QZCF_OR: return a | b;
    case QZCImageData::QZCF_AND: return a & b;
    case QZCImageData::QZCF_SCREEN: return 255 - D((255 - a) * (255 - b));
    default: return D(a * (a + D(2 * b * (255 - a))));  // soft light
  }
}

// What follows the mode: divisor and bias, clamp or wrap, opacity.
struct Finish {
  bool divideAndBias;
  int divisor;
  int bias;
  bool clamp;
  bool blend;  // opacity below 100
  int t;       // weight of this picture's own colour, out of 256

  int operator()(int c, int a) const {
    if (divideAndBias) c = c / divisor + bias;
    if (clamp) {
      c = c < 0 ? 0 : c > 255 ? 255 : c;
    } else {
      c %= 256;  // adding or taking 256 until the value is in 0..255
      if (c < 0) c += 256;
    }
    if (blend) c = (a * t + c * (256 - t)) >> 8;
    return c;
  }
};

int ApplyMode(int mode, int a, int b) {
  switch (mode) {
    case 0: return Apply<0>(a, b);
    case 1: return Apply<1>(a, b);
    case 2: return Apply<2>(a, b);
    case 3: return Apply<3>(a, b);
    case 4: return Apply<4>(a, b);
    case 5: return Apply<5>(a, b);
    case 6: return Apply<6>(a, b);
    case 7: return Apply<7>(a, b);
    case 8: return Apply<8>(a, b);
    case 9: return Apply<9>(a, b);
    case 10: return Apply<10>(a, b);
    case 11: return Apply<11>(a, b);
    default: return Apply<12>(a, b);
  }
}

// out[k] = the combined byte of a[k] and b[k], for n bytes (out may be a).
using Kernel = void (*)(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n, const uint8_t* table);

// The mode alone, clamped or wrapped: simple enough to work on many bytes
// at once.
template <int Mode, bool Clamp>
void PlainKernel(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n, const uint8_t*) {
  for (size_t k = 0; k < n; ++k) {
    const int c = Apply<Mode>(a[k], b[k]);
    out[k] = static_cast<uint8_t>(Clamp ? (c < 0 ? 0 : c > 255 ? 255 : c) : (c & 0xFF));
  }
}

// Anything else: every result of a byte pair, worked out once per call.
void TableKernel(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n, const uint8_t* table) {
  for (size_t k = 0; k < n; ++k) out[k] = table[(static_cast<unsigned>(a[k]) << 8) | b[k]];
}

template <int Mode>
Kernel Plain(bool clamp) {
  return clamp ? PlainKernel<Mode, true> : PlainKernel<Mode, false>;
}

Kernel PlainFor(int mode, bool clamp) {
  switch (mode) {
    case 0: return Plain<0>(clamp);
    case 1: return Plain<1>(clamp);
    case 2: return Plain<2>(clamp);
    case 3: return Plain<3>(clamp);
    case 4: return Plain<4>(clamp);
    case 5: return Plain<5>(clamp);
    case 6: return Plain<6>(clamp);
    case 7: return Plain<7>(clamp);
    case 8: return Plain<8>(clamp);
    case 9: return Plain<9>(clamp);
    case 10: return Plain<10>(clamp);
    case 11: return Plain<11>(clamp);
    default: return Plain<12>(clamp);
  }
}

// The kernel of one Combine call, with its table when it needs one.
struct Combiner {
  Kernel kernel;
  std::vector<uint8_t> table;

  Combiner(int mode, const Finish& f) {
    if (!f.divideAndBias && !f.blend) {
      kernel = PlainFor(mode, f.clamp);
      return;
    }
    kernel = TableKernel;
    table.resize(65536);
    for (int a = 0; a < 256; ++a)
      for (int b = 0; b < 256; ++b) table[(a << 8) | b] = static_cast<uint8_t>(f(ApplyMode(mode, a, b), a));
  }

  void operator()(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n) const {
    kernel(a, b, out, n, table.empty() ? nullptr : table.data());
  }

  // One channel, for the pixel-by-pixel walk.
  int operator()(int a, int b) const {
    const uint8_t ab = static_cast<uint8_t>(a), bb = static_cast<uint8_t>(b);
    uint8_t c;
    (*this)(&ab, &bb, &c, 1);
    return c;
  }
};

// ---------------------------------------------------------------------------
// Writing a worked row back.

// Writes pixels [x0, x0 + count) of row y from 4-byte colours; indexed
// pictures take the nearest table entry. keep[i], when given and true,
// spares pixel i.
void WriteBack(QZCImageData& image, long y, long x0, long count, const uint8_t* bgra, NearestIndex* nearest,
               const uint8_t* keep = nullptr) {
  const int bpp = image.GetBitsPerPixel();
  uint8_t* row = rows::RowAddress(image, y);
  if (nearest != nullptr) {
    for (long i = 0; i < count; ++i) {
      if (keep != nullptr && keep[i]) continue;
      const uint8_t* p = bgra + 4 * i;
      rows::PutIndex(row, bpp, x0 + i, static_cast<unsigned>((*nearest)(p[2], p[1], p[0])));
    }
    return;
  }
  if (keep == nullptr) {
    rows::WriteDirect(row, bpp, x0, count, bgra);
    return;
  }
  for (long i = 0; i < count; ++i)
    if (!keep[i]) rows::WriteDirect(row, bpp, x0 + i, 1, bgra + 4 * i);
}

// A picture combined with itself: column by column, each top to bottom,
// through the accessors, so that later pixels read what earlier ones wrote.
void CombineWithItself(QZCImageData& image, int x, int y, long w, long h, const Combiner& kernel) {
  const int bpp = image.GetBitsPerPixel();
  const bool indexed = IsIndexedDepth(bpp);
  for (long i = 0; i < w; ++i) {
    for (long j = 0; j < h; ++j) {
      const int px = static_cast<int>(x + i), py = static_cast<int>(y + j);
      const DWORD a = image.GetColorFromPixel(px, py);
      const DWORD b = image.GetColorFromPixel(static_cast<int>(i), static_cast<int>(j));
      const int r = kernel(Red(a), Red(b));
      const int g = kernel(Green(a), Green(b));
      const int bl = kernel(Blue(a), Blue(b));
      if (indexed)
        image.SetColorForPixel(px, py, image.FindNearestPaletteColor(MakeColor(r, g, bl, 0)));
      else
        image.SetColorForPixel(px, py, MakeColor(r, g, bl, bpp == 32 ? a >> 24 : 0));
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Fill.

bool QZCImageData::Fill(int x, int y, int width, int height, DWORD color) {
  if (!IsLoaded()) return false;
  if (x < 0 || y < 0 || width < 0 || height < 0 || x > GetWidth() || y > GetHeight()) return false;
  const int bpp = GetBitsPerPixel();
  const int index = IsIndexedDepth(bpp) ? GetIndexFromColor(color) : -1;
  long w, h;
  if (!CutRegion(*this, x, y, width, height, w, h)) return false;
  if (IsIndexedDepth(bpp) && index < 0) return true;  // the table lacks the colour

  uint8_t pixel[4] = {static_cast<uint8_t>(Blue(color)), static_cast<uint8_t>(Green(color)),
                      static_cast<uint8_t>(Red(color)), static_cast<uint8_t>(color >> 24)};
  for (long j = 0; j < h; ++j) {
    uint8_t* row = rows::RowAddress(*this, y + j);
    switch (bpp) {
      case 8:
        std::memset(row + x, index, static_cast<size_t>(w));
        break;
      case 1:
      case 4:
        for (long i = 0; i < w; ++i) rows::PutIndex(row, bpp, x + i, static_cast<unsigned>(index));
        break;
      case 16:
      case 24:
      case 32:
        if (j == 0) {
          for (long i = 0; i < w; ++i) rows::WriteDirect(row, bpp, x + i, 1, pixel);
        } else {
          // Every row of the rectangle is the same bytes as the first.
          const size_t bytes = static_cast<size_t>(bpp / 8);
          std::memcpy(row + bytes * x, rows::RowAddress(*this, y) + bytes * x, bytes * w);
        }
        break;
      default:
        return true;  // a depth whose pixels cannot be written
    }
  }
  return true;
}

bool QZCImageData::Fill(tagRECT& rect, DWORD color) {
  const int64_t width = int64_t{rect.right} - rect.left + 1;
  const int64_t height = int64_t{rect.bottom} - rect.top + 1;
  if (width > INT32_MAX || height > INT32_MAX || width < INT32_MIN || height < INT32_MIN) return false;
  return Fill(rect.left, rect.top, static_cast<int>(width), static_cast<int>(height), color);
}

// ---------------------------------------------------------------------------
// Combine.

bool QZCImageData::Combine(QZCImageData* source, QZCombineFunction mode, int x, int y, int opacity, bool clamp,
                           int divisor, int bias) {
  if (!IsLoaded()) return false;
  if (source == nullptr || !source->IsLoaded()) return false;
  if (x < 0 || y < 0 || x > GetWidth() || y > GetHeight()) return false;
  if (mode < QZCF_COPY || mode > QZCF_SOFTLIGHT) return false;
  if (opacity < 0 || opacity > 100 || divisor < 1 || divisor > 255 || bias < -255 || bias > 255) return false;
  Finish finish;
  finish.divideAndBias = divisor != 1 || bias != 0;
  finish.divisor = divisor;
  finish.bias = bias;
  finish.clamp = clamp;
  finish.blend = opacity != 100;
  finish.t = static_cast<int>((100 - opacity) * 2.55);
  long w, h;
  if (!CutRegion(*this, x, y, source->GetWidth(), source->GetHeight(), w, h)) return false;

  const int bpp = GetBitsPerPixel();
  const bool indexed = IsIndexedDepth(bpp);

  try {
    const Combiner kernel(mode, finish);
    if (source == this) {
      CombineWithItself(*this, x, y, w, h, kernel);
      return true;
    }
    if (bpp == 24 && source->GetBitsPerPixel() == 24) {
      // Bytes line up channel for channel.
      for (long j = 0; j < h; ++j) {
        uint8_t* to = rows::RowAddress(*this, y + j) + 3 * static_cast<size_t>(x);
        kernel(to, rows::RowAddress(*source, j), to, 3 * static_cast<size_t>(w));
      }
      return true;
    }
    const rows::RowReader mine(*this), theirs(*source);
    std::vector<uint8_t> a(4 * static_cast<size_t>(GetWidth())), b(4 * static_cast<size_t>(source->GetWidth()));
    std::vector<uint8_t> c(4 * static_cast<size_t>(w));
    std::vector<NearestIndex> nearest;
    if (indexed) nearest.emplace_back(*this);
    for (long j = 0; j < h; ++j) {
      mine.Read(y + j, a.data());
      theirs.Read(j, b.data());
      const uint8_t* ar = a.data() + 4 * static_cast<size_t>(x);
      kernel(ar, b.data(), c.data(), c.size());
      for (long i = 0; i < w; ++i) c[4 * i + 3] = bpp == 32 ? ar[4 * i + 3] : 0;  // this picture's alpha
      WriteBack(*this, y + j, x, w, c.data(), indexed ? &nearest[0] : nullptr);
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// ---------------------------------------------------------------------------
// Blend.

bool QZCImageData::Blend(QZCImageData& source, int x, int y, int weight, DWORD key) {
  if (!IsLoaded()) return false;
  if (!source.IsLoaded()) return false;
  if (x < 0 || y < 0 || weight < 0 || weight > 255 || x > GetWidth() || y > GetHeight()) return false;
  long w, h;
  if (!CutRegion(*this, x, y, source.GetWidth(), source.GetHeight(), w, h)) return false;

  const bool keyed = key != kNoKey;
  const DWORD keyRgb = key & 0x00FFFFFF;
  const int bpp = GetBitsPerPixel();
  const bool indexed = IsIndexedDepth(bpp);
  const int rest = 256 - weight;

  if (&source == this) {
    for (long i = 0; i < w; ++i) {
      for (long j = 0; j < h; ++j) {
        const int px = static_cast<int>(x + i), py = static_cast<int>(y + j);
        const DWORD s = GetColorFromPixel(static_cast<int>(i), static_cast<int>(j));
        const DWORD d = GetColorFromPixel(px, py);
        if (keyed && (d & 0x00FFFFFF) == keyRgb) continue;
        const int r = (Red(s) * weight + Red(d) * rest) >> 8;
        const int g = (Green(s) * weight + Green(d) * rest) >> 8;
        const int b = (Blue(s) * weight + Blue(d) * rest) >> 8;
        if (indexed)
          SetColorForPixel(px, py, FindNearestPaletteColor(MakeColor(r, g, b, 0)));
        else
          SetColorForPixel(px, py, MakeColor(r, g, b, bpp == 32 ? s >> 24 : 0));
      }
    }
    return true;
  }

  try {
    const rows::RowReader mine(*this), theirs(source);
    std::vector<uint8_t> d(4 * static_cast<size_t>(GetWidth())), s(4 * static_cast<size_t>(source.GetWidth()));
    std::vector<uint8_t> out(4 * static_cast<size_t>(w));
    std::vector<uint8_t> keepBuffer(static_cast<size_t>(w));
    uint8_t* keep = keepBuffer.data();
    std::vector<NearestIndex> nearest;
    if (indexed) nearest.emplace_back(*this);
    for (long j = 0; j < h; ++j) {
      mine.Read(y + j, d.data());
      theirs.Read(j, s.data());
      const uint8_t* dr = d.data() + 4 * static_cast<size_t>(x);
      bool any = false;
      for (long i = 0; i < w; ++i) {
        const uint8_t* dp = dr + 4 * i;
        const uint8_t* sp = s.data() + 4 * i;
        const DWORD rgb = static_cast<DWORD>(dp[2]) | (static_cast<DWORD>(dp[1]) << 8) | (static_cast<DWORD>(dp[0]) << 16);
        keep[i] = keyed && rgb == keyRgb;
        any = any || keep[i] != 0;
        uint8_t* op = out.data() + 4 * i;
        for (int k = 0; k < 3; ++k) op[k] = static_cast<uint8_t>((sp[k] * weight + dp[k] * rest) >> 8);
        op[3] = bpp == 32 ? sp[3] : 0;  // the source's alpha
      }
      WriteBack(*this, y + j, x, w, out.data(), indexed ? &nearest[0] : nullptr, any ? keep : nullptr);
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
