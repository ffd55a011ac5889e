// Metafiles recorded and played by Windows' GDI (run under Wine), and the
// same bytes played by the library's layer.
//
// Built for Windows (x86-64 mingw-w64, run under Wine), `metafile_reference
// OUT SIZES` records one small metafile per family of records with the
// ordinary drawing calls (CreateEnhMetaFileW, CreateMetaFileW), plays each
// into a 32-bit DIB section, and plays every corpus file listed in SIZES
// ("path width height" lines) at that size; it writes the bytes and pixels
// to OUT. Built against the layer, `metafile_reference --sizes DIR` lists
// the corpus files of DIR at the decoder's sizes, and `metafile_reference
// --compare OUT` plays the same bytes and reports, per family and per file,
// how many pixels differ. Families must agree exactly, apart from those
// listed in kKnownDifferences with their reason; corpus files are reported.
#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>

#include <algorithm>

#include "QZWin32.h"
#include "codecs/EMFCodec.h"
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

[[maybe_unused]] std::string Hex(const void* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  s.reserve(2 * n);
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) {
    s += digits[b[i] >> 4];
    s += digits[b[i] & 15];
  }
  return s;
}
Bytes Unhex(const std::string& s) {
  Bytes out(s.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>(std::stoul(s.substr(2 * i, 2), nullptr, 16));
  return out;
}
bool ReadAll(const std::string& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool IsPlaceable(const Bytes& b) { return b.size() >= 4 && b[0] == 0xD7 && b[1] == 0xCD && b[2] == 0xC6 && b[3] == 0x9A; }
bool IsEnhanced(const Bytes& b) { return b.size() >= 4 && b[0] == 1 && b[1] == 0 && b[2] == 0 && b[3] == 0; }

// Plays metafile bytes (enhanced, plain or placeable) into a white 32-bit
// top-down picture of w x h; the pixels' fourth bytes are cleared. Empty
// when no handle can be made.
// A picture size (hundredths of a millimetre) makes a plain metafile's
// window fill that frame; without one GDI fits it to the whole device.
// What `draw(dc)` draws into a white 32-bit top-down DIB section of w x h
// selected into a memory DC, the pixels' fourth bytes cleared.
template <class Draw>
std::vector<uint32_t> DrawInto(int w, int h, Draw&& draw) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  HDC dc = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::vector<uint32_t> out;
  if (bitmap != nullptr) {
    HGDIOBJ previous = SelectObject(dc, bitmap);
    RECT rect = {0, 0, w, h};
    FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    draw(dc, rect);
    GdiFlush();
    const uint32_t* p = static_cast<const uint32_t*>(bits);
    out.assign(p, p + static_cast<size_t>(w) * h);
    for (uint32_t& v : out) v &= 0x00FFFFFF;
    SelectObject(dc, previous);
    DeleteObject(bitmap);
  }
  DeleteDC(dc);
  return out;
}

std::vector<uint32_t> Play(const Bytes& file, int w, int h, const METAFILEPICT* picture = nullptr) {
  HENHMETAFILE mf = nullptr;
  if (IsEnhanced(file)) {
    mf = SetEnhMetaFileBits(static_cast<UINT>(file.size()), file.data());
  } else if (IsPlaceable(file)) {
    if (file.size() > 22) mf = SetWinMetaFileBits(static_cast<UINT>(file.size() - 22), file.data() + 22, nullptr, picture);
  } else {
    mf = SetWinMetaFileBits(static_cast<UINT>(file.size()), file.data(), nullptr, picture);
  }
  if (mf == nullptr) return {};
  std::vector<uint32_t> out = DrawInto(w, h, [&](HDC dc, const RECT& rect) { PlayEnhMetaFile(dc, mf, &rect); });
  DeleteEnhMetaFile(mf);
  return out;
}

constexpr int kW = 64, kH = 48;

#ifdef _WIN32
// ---- recording (Windows) ----------------------------------------------------

// A frame that makes one logical unit one pixel of a kW x kH picture on this
// reference device.
RECT Frame(HDC ref) {
  const int hres = GetDeviceCaps(ref, HORZRES), vres = GetDeviceCaps(ref, VERTRES);
  const int hmm = GetDeviceCaps(ref, HORZSIZE), vmm = GetDeviceCaps(ref, VERTSIZE);
  RECT r = {0, 0, MulDiv(kW, hmm * 100, hres), MulDiv(kH, vmm * 100, vres)};
  return r;
}

template <class Draw>
Bytes RecordEmf(Draw&& draw) {
  HDC screen = GetDC(nullptr);
  RECT frame = Frame(screen);
  HDC dc = CreateEnhMetaFileW(screen, nullptr, &frame, nullptr);
  draw(dc);
  HENHMETAFILE mf = CloseEnhMetaFile(dc);
  Bytes out(GetEnhMetaFileBits(mf, 0, nullptr));
  GetEnhMetaFileBits(mf, static_cast<UINT>(out.size()), out.data());
  DeleteEnhMetaFile(mf);
  ReleaseDC(nullptr, screen);
  return out;
}
template <class Draw>
Bytes RecordWmf(Draw&& draw) {
  HDC dc = CreateMetaFileW(nullptr);
  SetWindowExtEx(dc, kW, kH, nullptr);
  draw(dc);
  HMETAFILE mf = CloseMetaFile(dc);
  Bytes out(GetMetaFileBitsEx(mf, 0, nullptr));
  GetMetaFileBitsEx(mf, static_cast<UINT>(out.size()), out.data());
  DeleteMetaFile(mf);
  return out;
}

void Shapes(HDC dc, int family) {
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HPEN blue = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
  HPEN wide = CreatePen(PS_SOLID, 5, RGB(0, 128, 0));
  HGDIOBJ oldBrush = SelectObject(dc, red), oldPen = SelectObject(dc, blue);
  switch (family) {
    case 0: {  // lines in every direction
      const POINT ends[] = {{60, 4}, {60, 40}, {32, 44}, {2, 44}, {2, 24}, {5, 2}, {30, 2}, {63, 10}};
      for (const POINT& e : ends) {
        MoveToEx(dc, 32, 24, nullptr);
        LineTo(dc, e.x, e.y);
      }
      const POINT zig[] = {{1, 1}, {10, 7}, {3, 20}, {20, 20}, {25, 3}};
      Polyline(dc, zig, 5);
      break;
    }
    case 1: {  // rectangles with and without a pen
      Rectangle(dc, 2, 2, 20, 15);
      Rectangle(dc, 30, 20, 22, 40);  // given right to left
      SelectObject(dc, GetStockObject(NULL_PEN));
      Rectangle(dc, 40, 2, 60, 12);
      SelectObject(dc, GetStockObject(NULL_BRUSH));
      SelectObject(dc, blue);
      Rectangle(dc, 40, 20, 60, 40);
      break;
    }
    case 2: {  // polygons in both fill modes
      const POINT star[] = {{12, 2}, {20, 40}, {2, 14}, {24, 14}, {4, 40}};
      Polygon(dc, star, 5);
      SetPolyFillMode(dc, WINDING);
      const POINT star2[] = {{44, 2}, {52, 40}, {34, 14}, {56, 14}, {36, 40}};
      Polygon(dc, star2, 5);
      const POINT boxes[] = {{2, 42}, {30, 42}, {30, 47}, {2, 47}, {40, 42}, {62, 42}, {62, 47}, {40, 47}};
      const INT counts[] = {4, 4};
      PolyPolygon(dc, boxes, counts, 2);
      break;
    }
    case 3:  // ellipses
      Ellipse(dc, 2, 2, 30, 20);
      Ellipse(dc, 34, 4, 45, 45);
      SelectObject(dc, GetStockObject(NULL_PEN));
      Ellipse(dc, 48, 2, 62, 16);
      break;
    case 4:  // arcs, chords and pies
      Arc(dc, 2, 2, 30, 22, 30, 12, 2, 2);
      Chord(dc, 34, 2, 62, 22, 62, 2, 34, 22);
      Pie(dc, 2, 24, 30, 46, 30, 24, 2, 35);
      RoundRect(dc, 34, 26, 62, 46, 10, 8);
      break;
    case 5: {  // Béziers and wide pens
      const POINT curve[] = {{2, 40}, {10, 0}, {30, 60}, {40, 10}};
      PolyBezier(dc, curve, 4);
      SelectObject(dc, wide);
      MoveToEx(dc, 10, 10, nullptr);
      LineTo(dc, 55, 30);
      Rectangle(dc, 44, 34, 60, 44);
      break;
    }
    case 6:  // mapping modes
      SetMapMode(dc, MM_ANISOTROPIC);
      SetWindowExtEx(dc, 640, 480, nullptr);
      SetViewportExtEx(dc, 64, 48, nullptr);
      Rectangle(dc, 20, 20, 300, 200);
      SetWindowOrgEx(dc, -300, -200, nullptr);
      Ellipse(dc, 20, 20, 300, 250);
      break;
    case 7: {  // world transform
      SetGraphicsMode(dc, GM_ADVANCED);
      XFORM x = {0.5f, 0, 0, 0.75f, 20, 4};
      SetWorldTransform(dc, &x);
      Rectangle(dc, 0, 0, 60, 40);
      ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
      Rectangle(dc, 2, 30, 12, 46);
      break;
    }
    case 8:  // saved states and clipping
      SaveDC(dc);
      IntersectClipRect(dc, 10, 10, 40, 30);
      Rectangle(dc, 2, 2, 60, 46);
      RestoreDC(dc, -1);
      Rectangle(dc, 44, 34, 62, 46);
      break;
    case 9: {  // StretchDIBits of a 24-bit and an 8-bit DIB
      unsigned char bits24[3 * 4 * 4];
      for (int i = 0; i < 48; ++i) bits24[i] = static_cast<unsigned char>(i * 37 + 11);
      BITMAPINFO info = {};
      info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      info.bmiHeader.biWidth = 4;
      info.bmiHeader.biHeight = 4;
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 24;
      StretchDIBits(dc, 2, 2, 24, 20, 0, 0, 4, 4, bits24, &info, DIB_RGB_COLORS, SRCCOPY);
      StretchDIBits(dc, 30, 2, 8, 8, 0, 0, 4, 4, bits24, &info, DIB_RGB_COLORS, SRCCOPY);
      struct {
        BITMAPINFOHEADER h;
        RGBQUAD colors[4];
      } info8 = {};
      info8.h = info.bmiHeader;
      info8.h.biBitCount = 8;
      info8.h.biClrUsed = 4;
      info8.colors[1] = {255, 0, 0, 0};
      info8.colors[2] = {0, 200, 0, 0};
      info8.colors[3] = {0, 0, 255, 0};
      unsigned char bits8[16] = {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 2, 3, 0, 3, 0};
      StretchDIBits(dc, 40, 20, 20, 24, 0, 0, 4, 4, bits8, reinterpret_cast<BITMAPINFO*>(&info8), DIB_RGB_COLORS,
                    SRCCOPY);
      break;
    }
    case 10: {  // a clip region combined with another one in each mode, a column each
      const int modes[] = {RGN_COPY, RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF};
      SelectObject(dc, GetStockObject(NULL_PEN));
      for (int i = 0; i < 5; ++i) {
        const int x = 2 + 12 * i;
        SaveDC(dc);
        HRGN base = CreateRectRgn(x, 2, x + 8, 30);
        HRGN other = CreateRectRgn(x + 4, 10, x + 11, 40);
        HRGN foot = CreateRectRgn(x, 36, x + 3, 46);
        CombineRgn(other, other, foot, RGN_OR);
        SelectClipRgn(dc, base);
        ExtSelectClipRgn(dc, other, modes[i]);
        Rectangle(dc, x - 2, 0, x + 13, 48);
        RestoreDC(dc, -1);
        DeleteObject(base);
        DeleteObject(other);
        DeleteObject(foot);
      }
      break;
    }
    case 11: {  // clip records without a clip region first, offsets, exclusions and the reset
      SelectObject(dc, GetStockObject(NULL_PEN));
      const int modes[] = {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF};
      for (int i = 0; i < 4; ++i) {
        const int y = 1 + 9 * i;
        SaveDC(dc);
        HRGN band = CreateRectRgn(4 + 6 * i, y, 30 + 6 * i, y + 6);
        ExtSelectClipRgn(dc, band, modes[i]);
        Rectangle(dc, 0, y, 40, y + 8);
        RestoreDC(dc, -1);
        DeleteObject(band);
      }
      ExcludeClipRect(dc, 44, 4, 52, 20);
      ExcludeClipRect(dc, 48, 10, 60, 14);
      OffsetClipRgn(dc, 2, 3);
      Rectangle(dc, 40, 0, 64, 26);
      SelectClipRgn(dc, nullptr);
      IntersectClipRect(dc, 42, 30, 62, 46);
      ExcludeClipRect(dc, 50, 34, 54, 42);
      Rectangle(dc, 36, 28, 64, 48);
      break;
    }
    case 12: {  // regions filled, framed, inverted and painted
      HRGN a = CreateRectRgn(2, 2, 26, 20);
      HRGN b = CreateRectRgn(14, 12, 40, 30);
      CombineRgn(a, a, b, RGN_OR);
      HBRUSH green = CreateSolidBrush(RGB(0, 128, 0));
      FillRgn(dc, a, green);
      FrameRgn(dc, a, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), 2, 3);
      HRGN c = CreateRectRgn(30, 4, 60, 44);
      HRGN d = CreateRectRgn(36, 10, 50, 20);
      CombineRgn(c, c, d, RGN_DIFF);
      PaintRgn(dc, c);
      HRGN e = CreateRectRgn(20, 24, 46, 40);
      InvertRgn(dc, e);
      HRGN f = CreateRectRgn(2, 34, 18, 46);
      FrameRgn(dc, f, green, 1, 1);
      for (HRGN r : {a, b, c, d, e, f}) DeleteObject(r);
      DeleteObject(green);
      break;
    }
    case 13: {  // clip paths in each mode, saved and restored
      const int modes[] = {RGN_COPY, RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF};
      SelectObject(dc, GetStockObject(NULL_PEN));
      for (int i = 0; i < 5; ++i) {
        const int x = 2 + 12 * i;
        SaveDC(dc);
        IntersectClipRect(dc, x, 2, x + 8, 30);
        BeginPath(dc);
        const POINT tri[] = {{x + 2, 8}, {x + 11, 20}, {x + 2, 44}};
        Polygon(dc, tri, 3);
        Rectangle(dc, x + 5, 4, x + 10, 12);
        EndPath(dc);
        SelectClipPath(dc, modes[i]);
        Rectangle(dc, x - 2, 0, x + 13, 48);
        RestoreDC(dc, -1);
      }
      SetPolyFillMode(dc, WINDING);
      BeginPath(dc);
      const POINT star[] = {{50, 26}, {56, 46}, {42, 34}, {60, 34}, {44, 46}};
      Polygon(dc, star, 5);
      EndPath(dc);
      SelectClipPath(dc, RGN_COPY);
      SelectObject(dc, blue);
      Rectangle(dc, 40, 24, 62, 48);
      break;
    }
    case 14: {  // dashed cosmetic pens, opaque and transparent gaps, along lines and polylines
      const int styles[] = {PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT};
      SetBkColor(dc, RGB(0, 128, 0));
      for (int i = 0; i < 4; ++i) {
        HPEN pen = CreatePen(styles[i], 1, RGB(0, 0, 255));
        HGDIOBJ old = SelectObject(dc, pen);
        SetBkMode(dc, i % 2 == 0 ? OPAQUE : TRANSPARENT);
        MoveToEx(dc, 1, 2 + 3 * i, nullptr);
        LineTo(dc, 63, 2 + 3 * i);
        MoveToEx(dc, 2 + 3 * i, 14, nullptr);
        LineTo(dc, 2 + 3 * i, 47);
        MoveToEx(dc, 20, 14 + 3 * i, nullptr);
        LineTo(dc, 30, 14 + 3 * i);
        LineTo(dc, 40, 14 + 3 * i);
        const POINT zig[] = {{16, 28 + 5 * i}, {30, 28 + 5 * i}, {30, 31 + 5 * i}, {44, 26 + 5 * i}, {62, 30 + 5 * i}};
        Polyline(dc, zig, 5);
        SelectObject(dc, old);
        DeleteObject(pen);
      }
      SetBkMode(dc, OPAQUE);
      HPEN dotted = CreatePen(PS_DOT, 1, RGB(255, 0, 0));
      SelectObject(dc, dotted);
      SelectObject(dc, GetStockObject(NULL_BRUSH));
      Rectangle(dc, 46, 14, 62, 24);
      SelectObject(dc, blue);
      DeleteObject(dotted);
      break;
    }
    case 15: {  // cosmetic pens of ExtCreatePen: alternate pixels and user styles
      LOGBRUSH lb = {BS_SOLID, RGB(0, 0, 255), 0};
      HPEN alternate = ExtCreatePen(PS_COSMETIC | PS_ALTERNATE, 1, &lb, 0, nullptr);
      const DWORD style[] = {5, 2, 1, 2};
      HPEN user = ExtCreatePen(PS_COSMETIC | PS_USERSTYLE, 1, &lb, 4, style);
      SetBkColor(dc, RGB(0, 128, 0));
      SelectObject(dc, alternate);
      MoveToEx(dc, 2, 2, nullptr);
      LineTo(dc, 60, 2);
      LineTo(dc, 60, 20);
      SetBkMode(dc, TRANSPARENT);
      MoveToEx(dc, 2, 6, nullptr);
      LineTo(dc, 50, 6);
      SelectObject(dc, user);
      const POINT zig[] = {{2, 30}, {40, 30}, {40, 44}, {10, 40}};
      Polyline(dc, zig, 4);
      SetBkMode(dc, OPAQUE);
      MoveToEx(dc, 2, 24, nullptr);
      LineTo(dc, 62, 24);
      SelectObject(dc, blue);
      DeleteObject(alternate);
      DeleteObject(user);
      break;
    }
    case 16:    // geometric pens: each end cap on straight lines, each join on square corners
    case 17: {  // the same ends and joins on slanted lines and sharp corners
      const DWORD caps[] = {PS_ENDCAP_FLAT, PS_ENDCAP_SQUARE, PS_ENDCAP_ROUND};
      const DWORD joins[] = {PS_JOIN_MITER, PS_JOIN_BEVEL, PS_JOIN_ROUND};
      LOGBRUSH lb = {BS_SOLID, RGB(0, 0, 255), 0};
      const bool slanted = family == 17;
      for (int i = 0; i < 3; ++i) {
        HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | caps[i] | PS_JOIN_MITER, 6, &lb, 0, nullptr);
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, 8, 5 + 8 * i, nullptr);
        LineTo(dc, 28, slanted ? 9 + 8 * i : 5 + 8 * i);
        MoveToEx(dc, 34 + 9 * i, 6, nullptr);
        LineTo(dc, slanted ? 38 + 9 * i : 34 + 9 * i, 20);
        SelectObject(dc, old);
        DeleteObject(pen);
        pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_FLAT | joins[i], 5, &lb, 0, nullptr);
        old = SelectObject(dc, pen);
        const POINT corner[] = {{4 + 20 * i, 44}, {4 + 20 * i, 30}, {slanted ? 12 + 20 * i : 16 + 20 * i, slanted ? 40 : 30}};
        Polyline(dc, corner, 3);
        SelectObject(dc, old);
        DeleteObject(pen);
      }
      break;
    }
    case 18: {  // dashed geometric pens and a user style, flat ends
      LOGBRUSH lb = {BS_SOLID, RGB(0, 0, 255), 0};
      const int styles[] = {PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT};
      for (int i = 0; i < 4; ++i) {
        HPEN pen = ExtCreatePen(PS_GEOMETRIC | styles[i] | PS_ENDCAP_FLAT, 3, &lb, 0, nullptr);
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, 2, 3 + 6 * i, nullptr);
        LineTo(dc, 62, 3 + 6 * i);
        SelectObject(dc, old);
        DeleteObject(pen);
      }
      const DWORD style[] = {8, 3, 2, 3};
      HPEN user = ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT | PS_JOIN_MITER, 4, &lb, 4, style);
      HGDIOBJ old = SelectObject(dc, user);
      const POINT path[] = {{4, 30}, {60, 30}, {60, 44}, {4, 44}};
      Polyline(dc, path, 4);
      SelectObject(dc, old);
      DeleteObject(user);
      break;
    }
    case 19: {  // paths widened and filled or clipped to, and stroked with a geometric pen
      LOGBRUSH lb = {BS_SOLID, RGB(0, 0, 255), 0};
      HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_FLAT | PS_JOIN_MITER, 6, &lb, 0, nullptr);
      HGDIOBJ old = SelectObject(dc, pen);
      BeginPath(dc);
      MoveToEx(dc, 6, 8, nullptr);
      LineTo(dc, 30, 8);
      LineTo(dc, 30, 26);
      EndPath(dc);
      WidenPath(dc);
      FillPath(dc);
      BeginPath(dc);
      Rectangle(dc, 44, 6, 58, 22);
      EndPath(dc);
      StrokePath(dc);
      BeginPath(dc);
      MoveToEx(dc, 4, 38, nullptr);
      LineTo(dc, 60, 38);
      EndPath(dc);
      WidenPath(dc);
      SelectClipPath(dc, RGN_COPY);
      SelectObject(dc, old);
      SelectObject(dc, GetStockObject(NULL_PEN));
      for (int x = 0; x < 64; x += 8) Rectangle(dc, x, 30, x + 5, 48);
      SelectObject(dc, blue);
      DeleteObject(pen);
      break;
    }
  }
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(red);
  DeleteObject(blue);
  DeleteObject(wide);
}

// Wine records the pens of ExtCreatePen as EMR_CREATEPEN records, which
// lose the pen's type, ends, joins and user style; Windows records
// EMR_EXTCREATEPEN. Such records are rewritten as Windows writes them, with
// `user` as the entries of a user style.
Bytes WithExtendedPens(const Bytes& emf, const std::vector<DWORD>& user) {
  Bytes out;
  size_t at = 0;
  while (at + 8 <= emf.size()) {
    DWORD type, size;
    std::memcpy(&type, &emf[at], 4);
    std::memcpy(&size, &emf[at + 4], 4);
    if (size < 8 || at + size > emf.size()) break;
    DWORD style = 0;
    if (type == EMR_CREATEPEN && size >= 28) std::memcpy(&style, &emf[at + 12], 4);
    if (type == EMR_CREATEPEN && ((style & PS_TYPE_MASK) != 0 || (style & PS_STYLE_MASK) >= PS_USERSTYLE)) {
      DWORD index, width, color;
      std::memcpy(&index, &emf[at + 8], 4);
      std::memcpy(&width, &emf[at + 16], 4);
      std::memcpy(&color, &emf[at + 24], 4);
      const DWORD entries = (style & PS_STYLE_MASK) == PS_USERSTYLE ? static_cast<DWORD>(user.size()) : 0;
      std::vector<DWORD> fields = {EMR_EXTCREATEPEN, 52 + 4 * entries, index, 0, 0, 0, 0, style, width, BS_SOLID, color, 0,
                                   entries};
      for (DWORD i = 0; i < entries; ++i) fields.push_back(user[i]);
      // The record holds room for one entry at least, as EMREXTCREATEPEN does.
      if (entries == 0) fields.push_back(0), fields[1] += 4;
      const auto* bytes = reinterpret_cast<const unsigned char*>(fields.data());
      out.insert(out.end(), bytes, bytes + 4 * fields.size());
    } else {
      out.insert(out.end(), emf.begin() + static_cast<ptrdiff_t>(at), emf.begin() + static_cast<ptrdiff_t>(at + size));
    }
    at += size;
  }
  const DWORD total = static_cast<DWORD>(out.size());
  if (out.size() >= 52) std::memcpy(&out[48], &total, 4);
  return out;
}
// A family drawn straight into a white kW x kH DIB section.
std::vector<uint32_t> DrawDirectly(int family) {
  return DrawInto(kW, kH, [&](HDC dc, const RECT&) { Shapes(dc, family); });
}
// The user style each family's pens of ExtCreatePen have.
std::vector<DWORD> UserStyle(int family) {
  if (family == 15) return {5, 2, 1, 2};
  if (family == 18) return {8, 3, 2, 3};
  return {};
}

const char* const kFamilies[] = {"lines",       "rectangles",     "polygons",      "ellipses",
                                 "arcs",        "curves",         "mapping",       "world",
                                 "clipping",    "dibs",           "region-clips",  "clip-records",
                                 "region-paint", "clip-paths",    "dashed-pens",   "cosmetic-styles",
                                 "geometric-pens", "geometric-slanted", "geometric-dashes", "widened-paths"};
constexpr int kFamilyCount = static_cast<int>(sizeof kFamilies / sizeof kFamilies[0]);
// Families that plain metafiles cannot record: world transforms, clip
// paths, the pens of ExtCreatePen.
bool EnhancedOnly(int family) { return family == 7 || family == 13 || family >= 15; }

int Record(const char* outPath, const char* sizesPath) {
  FILE* out = std::fopen(outPath, "wb");
  if (out == nullptr) return 1;
  for (int f = 0; f < kFamilyCount; ++f) {
    for (int kind = 0; kind < 2; ++kind) {
      if (kind == 1 && EnhancedOnly(f)) continue;
      Bytes bytes = kind == 0 ? RecordEmf([&](HDC dc) { Shapes(dc, f); }) : RecordWmf([&](HDC dc) { Shapes(dc, f); });
      HDC screen = GetDC(nullptr);
      const RECT frame = Frame(screen);
      ReleaseDC(nullptr, screen);
      const METAFILEPICT picture = {MM_ANISOTROPIC, frame.right, frame.bottom, nullptr};
      std::vector<uint32_t> pixels = Play(bytes, kW, kH, kind == 1 ? &picture : nullptr);
      if (kind == 0 && f >= 15) {
        // Wine plays no EMR_EXTCREATEPEN record: the pixels are those its
        // GDI draws for the same calls, the bytes those Windows records.
        bytes = WithExtendedPens(bytes, UserStyle(f));
        pixels = DrawDirectly(f);
      }
      std::fprintf(out, "family %s.%s %d %d %ld %ld\nbytes %s\npixels %s\n", kFamilies[f], kind == 0 ? "emf" : "wmf", kW,
                   kH, static_cast<long>(picture.xExt), static_cast<long>(picture.yExt),
                   Hex(bytes.data(), bytes.size()).c_str(), Hex(pixels.data(), 4 * pixels.size()).c_str());
    }
  }
  std::ifstream sizes(sizesPath);
  std::string path;
  int w, h;
  while (sizes >> path >> w >> h) {
    Bytes file;
    if (!ReadAll(path, file)) continue;
    const std::vector<uint32_t> pixels = Play(file, w, h);
    std::fprintf(out, "corpus %s %d %d\npixels %s\n", path.c_str(), w, h,
                 pixels.empty() ? "-" : Hex(pixels.data(), 4 * pixels.size()).c_str());
  }
  std::fclose(out);
  return 0;
}

#else
// ---- comparing (the layer) --------------------------------------------------

// Families that differ from Wine, with the reason.
struct Known {
  const char* family;
  const char* reason;
};
const char* const kEllipse =
    "ellipses, arcs, chords, pies and rounded corners are drawn as flattened outlines; GDI steps its own "
    "ellipse, so the outline and the edge of the fill differ by a pixel along the curve";
const Known kKnownDifferences[] = {
    {"ellipses.emf", kEllipse},
    {"ellipses.wmf", kEllipse},
    {"arcs.emf", kEllipse},
    {"arcs.wmf", kEllipse},
    {"mapping.emf", kEllipse},  // its rectangle agrees; the ellipse is as above
    {"mapping.wmf", kEllipse},
    {"curves.emf", "Béziers are flattened in 16 steps a segment; GDI's flattening differs by a pixel along the curve"},
    {"curves.wmf", "Béziers are flattened in 16 steps a segment; GDI's flattening differs by a pixel along the curve"},
    {"dibs.wmf", "Wine records StretchDIBits into a plain metafile without the DIB's bits (a 68-byte record) and "
                 "draws whatever follows; the layer passes over a DIB record whose bits are missing"},
    {"clip-paths.emf", "4 pixels: where a slanted edge of the clip path passes exactly through a pixel's sampling "
                       "point, GDI's region and the layer's mask decide that pixel differently (one pixel a column)"},
    {"geometric-pens.emf", "17 pixels, all on the round ends, the round join and the bevel's slanted cut; the flat "
                           "and square ends and the miter joins agree exactly"},
    {"geometric-slanted.emf", "81 pixels (2.6 %) along the edges of slanted wide strokes and their ends and joins: "
                              "GDI builds a wide line's outline from its own polygon and cairo rasterises the exact "
                              "one, so the outlines part by a pixel along slanted edges"},
    {"geometric-dashes.emf", "58 pixels: the dashes of the user style agree on the left-to-right and downward "
                             "segments; on the right-to-left segment each dash lies one pixel further right, "
                             "where a dash ends exactly on a pixel's centre"},
    {"widened-paths.emf", "3 pixels at the inner corner of the widened polyline: GDI widens each segment into an "
                          "outline of its own and fills them in the alternate mode, so where they overlap inside the "
                          "corner a small hole stays; the layer fills the whole stroke"},
};
const char* KnownDifference(const std::string& family) {
  for (const Known& k : kKnownDifferences)
    if (family == k.family) return k.reason;
  return nullptr;
}

int Sizes(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return 1;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n.size() > 4 && (n.substr(n.size() - 4) == ".wmf" || n.substr(n.size() - 4) == ".emf")) names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    Bytes file;
    if (!ReadAll(dir + "/" + n, file)) continue;
    ENHMETAHEADER header = {};
    LONG kind = QZFT_WMF;
    if (IsPlaceable(file)) {
      kind = QZFT_APM;
    } else if (IsEnhanced(file) && file.size() >= 88) {
      kind = QZFT_EMF;
      std::memcpy(&header, file.data(), 88);
    }
    if (kind == QZFT_WMF) {
      // The frame GDI makes for the converted metafile.
      HENHMETAFILE mf = SetWinMetaFileBits(static_cast<UINT>(file.size()), file.data(), nullptr, nullptr);
      if (mf == nullptr) continue;
      GetEnhMetaFileHeader(mf, sizeof header, &header);
      DeleteEnhMetaFile(mf);
    }
    int w = 0, h = 0;
    QZCDecoderEMF::PictureSize(kind == QZFT_WMF ? QZFT_EMF : kind, file.data(), header, 96, 96, w, h);
    // Printer-sized pictures are left out: half a gigabyte each.
    if (int64_t{w} * h > (int64_t{1} << 24)) continue;
    std::printf("%s/%s %d %d\n", dir.c_str(), n.c_str(), w, h);
  }
  return 0;
}

size_t Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  size_t n = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
  return n;
}

int Compare(const std::string& dumpPath) {
  std::ifstream in(dumpPath);
  std::string line;
  int unexplained = 0, families = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream head(line);
    std::string what, name;
    int w = 0, h = 0;
    long xExt = 0, yExt = 0;
    head >> what >> name >> w >> h >> xExt >> yExt;
    const METAFILEPICT picture = {MM_ANISOTROPIC, static_cast<LONG>(xExt), static_cast<LONG>(yExt), nullptr};
    if (what != "family" && what != "corpus") continue;
    Bytes bytes;
    std::string field, hex;
    if (what == "family") {
      std::getline(in, line);
      std::istringstream(line) >> field >> hex;
      bytes = Unhex(hex);
    } else if (!ReadAll(name, bytes)) {
      std::printf("corpus %s: not found\n", name.c_str());
      continue;
    }
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream(line) >> field >> hex;
    const bool plain = what == "family" && !IsEnhanced(bytes);
    const std::vector<uint32_t> mine = Play(bytes, w, h, plain ? &picture : nullptr);
    std::vector<uint32_t> theirs;
    if (hex != "-") {
      const Bytes raw = Unhex(hex);
      theirs.resize(raw.size() / 4);
      std::memcpy(theirs.data(), raw.data(), theirs.size() * 4);
    }
    const size_t total = static_cast<size_t>(w) * h;
    if (mine.size() != total || theirs.size() != total) {
      std::printf("%s %s: %s\n", what.c_str(), name.c_str(),
                  mine.empty() && theirs.empty() ? "refused by both"
                  : mine.empty()                 ? "refused by the layer only"
                                                 : "refused by Wine only");
      if (what == "family" && !(mine.empty() && theirs.empty())) ++unexplained;
      continue;
    }
    const size_t diff = Differing(mine, theirs);
    // PXV_METAFILE_SAVE=folder keeps the layer's pixels of each corpus
    // file (0x00RRGGBB words, rows from the top) for comparisons elsewhere.
    const char* save = std::getenv("PXV_METAFILE_SAVE");
    if (save != nullptr && what == "corpus") {
      const std::string base = name.substr(name.find_last_of('/') + 1);
      const std::string path = std::string(save) + "/" + base + "." + std::to_string(w) + "x" + std::to_string(h) + ".raw";
      if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(mine.data(), 4, mine.size(), f);
        std::fclose(f);
      }
    }
    // PXV_METAFILE_SHOW=name prints both pictures, a character a pixel.
    const char* show = std::getenv("PXV_METAFILE_SHOW");
    if (show != nullptr && name == show) {
      auto glyph = [](uint32_t v) { return v == 0xFFFFFF ? '.' : v == 0 ? '#' : v == 0xFF0000 ? 'r' : v == 0xFF ? 'b' : v == 0x8000 ? 'g' : '?'; };
      for (int y = 0; y < h && y < 80; ++y) {
        std::string a, b;
        for (int x = 0; x < w && x < 100; ++x) {
          a += glyph(mine[size_t(y) * w + x]);
          b += glyph(theirs[size_t(y) * w + x]);
        }
        std::printf("%s   %s\n", a.c_str(), b.c_str());
      }
    }
    std::printf("%s %s: %zu of %zu pixels differ (%.2f %%)\n", what.c_str(), name.c_str(), diff, total,
                100.0 * double(diff) / double(total));
    if (what == "family") {
      ++families;
      if (diff != 0) {
        const char* why = KnownDifference(name);
        if (why != nullptr) {
          std::printf("  known: %s\n", why);
        } else {
          ++unexplained;
        }
      }
    }
  }
  std::printf("%d families, %d differ without a known reason\n", families, unexplained);
  return families > 0 && unexplained == 0 ? 0 : 1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  if (argc != 3) return 2;
  return Record(argv[1], argv[2]);
#else
  if (argc == 3 && std::strcmp(argv[1], "--sizes") == 0) return Sizes(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--compare") == 0) return Compare(argv[2]);
  std::fprintf(stderr, "usage: metafile_reference --sizes DIR | --compare DUMP\n");
  return 2;
#endif
}
