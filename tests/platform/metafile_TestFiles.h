// Metafiles built in the tests, record by record: enhanced metafiles with a
// header of the frame and reference device asked for, and plain or
// placeable Windows metafiles.
#ifndef PXV_TESTS_METAFILE_TESTFILES_H
#define PXV_TESTS_METAFILE_TESTFILES_H

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "QZWin32.h"

namespace pxvtest::metafile {

using Bytes = std::vector<unsigned char>;

inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline void Set32(Bytes& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<unsigned char>(v >> (8 * k));
}
inline uint32_t FloatBits(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}

// An enhanced metafile. By default the frame and the reference device make
// one logical unit one pixel of a picture `width` x `height` played into
// (0, 0, width, height): 10 pixels per millimetre.
class Emf {
 public:
  Emf(int width, int height, uint16_t handles = 8) {
    m_bytes.assign(88, 0);
    Set32(m_bytes, 0, EMR_HEADER);
    Set32(m_bytes, 4, 88);
    Set32(m_bytes, 8, 0), Set32(m_bytes, 12, 0), Set32(m_bytes, 16, width - 1), Set32(m_bytes, 20, height - 1);
    Frame(0, 0, width * 10, height * 10);
    Set32(m_bytes, 40, ENHMETA_SIGNATURE);
    Set32(m_bytes, 44, 0x10000);
    m_bytes[56] = static_cast<unsigned char>(handles), m_bytes[57] = static_cast<unsigned char>(handles >> 8);
    Device(1000, 1000, 100, 100);
  }
  Emf& Frame(int32_t l, int32_t t, int32_t r, int32_t b) {
    Set32(m_bytes, 24, l), Set32(m_bytes, 28, t), Set32(m_bytes, 32, r), Set32(m_bytes, 36, b);
    return *this;
  }
  Emf& Device(int32_t px, int32_t py, int32_t mmx, int32_t mmy) {
    Set32(m_bytes, 72, px), Set32(m_bytes, 76, py), Set32(m_bytes, 80, mmx), Set32(m_bytes, 84, mmy);
    return *this;
  }
  // A record of 32-bit fields after its type and size.
  Emf& Add(uint32_t type, std::initializer_list<uint32_t> fields) {
    return Raw(type, std::vector<uint32_t>(fields));
  }
  Emf& Raw(uint32_t type, const std::vector<uint32_t>& fields) {
    Put32(m_bytes, type);
    Put32(m_bytes, static_cast<uint32_t>(8 + 4 * fields.size()));
    for (uint32_t f : fields) Put32(m_bytes, f);
    return *this;
  }
  Emf& Bytes_(const Bytes& raw) {
    m_bytes.insert(m_bytes.end(), raw.begin(), raw.end());
    return *this;
  }
  // Common records.
  Emf& Pen(uint32_t index, uint32_t style, int32_t width, COLORREF color) {
    return Add(EMR_CREATEPEN, {index, style, static_cast<uint32_t>(width), 0, color});
  }
  Emf& Brush(uint32_t index, COLORREF color, uint32_t style = BS_SOLID) {
    return Add(EMR_CREATEBRUSHINDIRECT, {index, style, color, 0});
  }
  Emf& Select(uint32_t index) { return Add(EMR_SELECTOBJECT, {index}); }
  // Rectangle(l, t, r, b) as GDI records it: its box includes the right
  // and bottom edges, so they are stored one less.
  Emf& Rect(int32_t l, int32_t t, int32_t r, int32_t b) {
    return Add(EMR_RECTANGLE, {uint32_t(l), uint32_t(t), uint32_t(r - 1), uint32_t(b - 1)});
  }
  // The end record, with a palette.
  Bytes Finish(const std::vector<PALETTEENTRY>& palette = {}) const {
    Bytes b = m_bytes;
    Put32(b, EMR_EOF);
    Put32(b, static_cast<uint32_t>(20 + 4 * palette.size()));
    Put32(b, static_cast<uint32_t>(palette.size()));
    Put32(b, palette.empty() ? 0 : 16);
    for (const PALETTEENTRY& e : palette) b.push_back(e.peRed), b.push_back(e.peGreen), b.push_back(e.peBlue), b.push_back(e.peFlags);
    Put32(b, static_cast<uint32_t>(20 + 4 * palette.size()));
    Set32(b, 48, static_cast<uint32_t>(b.size()));
    return b;
  }

 private:
  Bytes m_bytes;
};

constexpr uint32_t kStock = 0x80000000u;

// A plain Windows metafile with an object table of `objects` places.
class Wmf {
 public:
  explicit Wmf(uint16_t objects = 8) {
    Put16(m_bytes, 1), Put16(m_bytes, 9), Put16(m_bytes, 0x300);
    Put32(m_bytes, 0);
    Put16(m_bytes, objects);
    Put32(m_bytes, 0);
    Put16(m_bytes, 0);
  }
  // A record of 16-bit parameters, in the order they are stored.
  Wmf& Add(uint16_t function, std::initializer_list<int> params) {
    Put32(m_bytes, static_cast<uint32_t>(3 + params.size()));
    Put16(m_bytes, function);
    for (int p : params) Put16(m_bytes, static_cast<uint32_t>(p) & 0xFFFF);
    return *this;
  }
  Bytes Finish() const {
    Bytes b = m_bytes;
    Put32(b, 3);
    Put16(b, META_EOF);
    Set32(b, 6, static_cast<uint32_t>(b.size() / 2));
    return b;
  }
  // The same behind a placeable header of the box and units per inch.
  Bytes Placeable(int16_t l, int16_t t, int16_t r, int16_t b, uint16_t unitsPerInch) const {
    Bytes out;
    Put32(out, 0x9AC6CDD7);
    Put16(out, 0);
    Put16(out, static_cast<uint16_t>(l)), Put16(out, static_cast<uint16_t>(t));
    Put16(out, static_cast<uint16_t>(r)), Put16(out, static_cast<uint16_t>(b));
    Put16(out, unitsPerInch);
    Put32(out, 0);
    Put16(out, 0);
    const Bytes plain = Finish();
    out.insert(out.end(), plain.begin(), plain.end());
    return out;
  }

 private:
  Bytes m_bytes;
};

// A 32-bit top-down DIB section of the size asked for, white, selected into
// a memory DC; released with the object.
class Canvas {
 public:
  Canvas(int width, int height) : m_width(width), m_height(height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    m_dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    m_bits = static_cast<uint32_t*>(bits);
    m_previous = SelectObject(m_dc, m_bitmap);
    for (int i = 0; i < width * height; ++i) m_bits[i] = 0x00FFFFFF;
  }
  ~Canvas() {
    SelectObject(m_dc, m_previous);
    DeleteObject(m_bitmap);
    DeleteDC(m_dc);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  bool Play(const Bytes& emf) {
    HENHMETAFILE h = SetEnhMetaFileBits(static_cast<UINT>(emf.size()), emf.data());
    if (h == nullptr) return false;
    const RECT rect{0, 0, m_width, m_height};
    const BOOL ok = PlayEnhMetaFile(m_dc, h, &rect);
    DeleteEnhMetaFile(h);
    return ok != FALSE;
  }
  // With a picture size the metafile's window fills the canvas; without
  // one, what its records cover does.
  bool PlayWmf(const Bytes& wmf, const METAFILEPICT* picture = nullptr) {
    HENHMETAFILE h = SetWinMetaFileBits(static_cast<UINT>(wmf.size()), wmf.data(), nullptr, picture);
    if (h == nullptr) return false;
    const RECT rect{0, 0, m_width, m_height};
    const BOOL ok = PlayEnhMetaFile(m_dc, h, &rect);
    DeleteEnhMetaFile(h);
    return ok != FALSE;
  }
  // 0x00RRGGBB.
  uint32_t At(int x, int y) const { return m_bits[y * m_width + x]; }
  // One character a pixel: '.' white, '#' black, 'r' red, 'b' blue, '?' other.
  std::string Row(int y) const {
    std::string s;
    for (int x = 0; x < m_width; ++x) {
      const uint32_t p = At(x, y);
      s += p == 0x00FFFFFF ? '.' : p == 0 ? '#' : p == 0x00FF0000 ? 'r' : p == 0x000000FF ? 'b' : '?';
    }
    return s;
  }
  std::vector<std::string> Picture() const {
    std::vector<std::string> rows;
    for (int y = 0; y < m_height; ++y) rows.push_back(Row(y));
    return rows;
  }
  HDC Dc() const { return m_dc; }

 private:
  int m_width, m_height;
  HDC m_dc = nullptr;
  HBITMAP m_bitmap = nullptr;
  HGDIOBJ m_previous = nullptr;
  uint32_t* m_bits = nullptr;
};

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

}  // namespace pxvtest::metafile

#endif
