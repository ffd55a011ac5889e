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
// listed in kKnownDifferences with their reason and, where given, the
// largest share of pixels that may differ; corpus files are reported.
#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>

#include "QZWin32.h"
#include "codecs/EMFCodec.h"
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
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
// selected into a memory DC, the pixels' fourth bytes cleared; without
// `keep`, one pixel stands for a picture that was drawn (for timing the
// drawing alone).
template <class Draw>
std::vector<uint32_t> DrawInto(int w, int h, Draw&& draw, bool keep = true) {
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
    out.assign(p, p + (keep ? static_cast<size_t>(w) * h : 1));
    for (uint32_t& v : out) v &= 0x00FFFFFF;
    SelectObject(dc, previous);
    DeleteObject(bitmap);
  }
  DeleteDC(dc);
  return out;
}

std::vector<uint32_t> Play(const Bytes& file, int w, int h, const METAFILEPICT* picture = nullptr, bool keep = true) {
  HENHMETAFILE mf = nullptr;
  if (IsEnhanced(file)) {
    mf = SetEnhMetaFileBits(static_cast<UINT>(file.size()), file.data());
  } else if (IsPlaceable(file)) {
    if (file.size() > 22) mf = SetWinMetaFileBits(static_cast<UINT>(file.size() - 22), file.data() + 22, nullptr, picture);
  } else {
    mf = SetWinMetaFileBits(static_cast<UINT>(file.size()), file.data(), nullptr, picture);
  }
  if (mf == nullptr) return {};
  std::vector<uint32_t> out = DrawInto(w, h, [&](HDC dc, const RECT& rect) { PlayEnhMetaFile(dc, mf, &rect); }, keep);
  DeleteEnhMetaFile(mf);
  return out;
}

constexpr int kW = 64, kH = 48;

// Plays each file of a sizes list ("path width height" a line) at its size,
// best of `runs`, and prints "path width height milliseconds" a line; the
// same code times Windows' GDI (or Wine's) and the layer.
// Each readable file of a sizes list with its size.
template <class Use>
void ForEachListed(const char* sizesPath, Use&& use) {
  std::ifstream sizes(sizesPath);
  std::string path;
  int w, h;
  while (sizes >> path >> w >> h) {
    Bytes file;
    if (ReadAll(path, file)) use(path, w, h, file);
  }
}

int Time(const char* sizesPath, int runs) {
  ForEachListed(sizesPath, [&](const std::string& path, int w, int h, const Bytes& file) {
    double best = -1;
    for (int i = 0; i < runs; ++i) {
      const auto start = std::chrono::steady_clock::now();
      // The pixels are not copied out: only the metafile's handle, the
      // picture's bitmap and the playing are timed.
      const std::vector<uint32_t> pixels = Play(file, w, h, nullptr, false);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (pixels.empty()) break;
      if (best < 0 || ms < best) best = ms;
    }
    if (best >= 0) std::printf("%s %d %d %.3f\n", path.c_str(), w, h, best);
  });
  return 0;
}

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

// Arial at a height (negative: the character height), turned by an
// escapement, drawn without smoothing.
HFONT TextFont(int height, int escapement = 0) {
  return CreateFontW(height, 0, escapement, escapement, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH, L"Arial");
}

// The DIBs of the "dibs" family: a header block (header and colours) and
// the bits after it, and where each is stretched to.
struct DibDraw {
  Bytes dib;
  size_t infoBytes;
  int x, y, w, h;
};
std::vector<DibDraw> DibDraws() {
  BITMAPINFOHEADER h = {};
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = 4;
  h.biHeight = 4;
  h.biPlanes = 1;
  h.biBitCount = 24;
  Bytes rgb(sizeof h);
  std::memcpy(rgb.data(), &h, sizeof h);
  for (int i = 0; i < 48; ++i) rgb.push_back(static_cast<unsigned char>(i * 37 + 11));
  h.biBitCount = 8;
  h.biClrUsed = 4;
  Bytes indexed(sizeof h);
  std::memcpy(indexed.data(), &h, sizeof h);
  const RGBQUAD colors[4] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 200, 0, 0}, {0, 0, 255, 0}};
  const auto* c = reinterpret_cast<const unsigned char*>(colors);
  indexed.insert(indexed.end(), c, c + sizeof colors);
  const unsigned char bits8[16] = {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 2, 3, 0, 3, 0};
  indexed.insert(indexed.end(), bits8, bits8 + 16);
  return {{rgb, sizeof h, 2, 2, 24, 20}, {rgb, sizeof h, 30, 2, 8, 8}, {indexed, sizeof h + sizeof colors, 40, 20, 20, 24}};
}

// Whether a plain metafile is being recorded.
bool g_plain = false;

// GDI records no brush origin: a comment marks it, and FixBrushOrigins
// turns the comment into the record the player reads.
const char kOriginMark[4] = {'B', 'O', 'R', 'G'};
void BrushOrigin(HDC dc, int x, int y) {
  SetBrushOrgEx(dc, x, y, nullptr);
  char data[12];
  std::memcpy(data, kOriginMark, 4);
  const int32_t xy[2] = {x, y};
  std::memcpy(data + 4, xy, 8);
  GdiComment(dc, sizeof data, reinterpret_cast<const BYTE*>(data));
}
Bytes FixBrushOrigins(const Bytes& in) {
  if (!IsEnhanced(in) || in.size() < 88) return in;
  uint32_t headerSize;
  std::memcpy(&headerSize, &in[4], 4);
  if (headerSize < 88 || headerSize > in.size()) return in;
  Bytes out(in.begin(), in.begin() + headerSize);
  size_t at = headerSize;
  while (at + 8 <= in.size()) {
    uint32_t type, size;
    std::memcpy(&type, &in[at], 4);
    std::memcpy(&size, &in[at + 4], 4);
    if (size < 8 || size > in.size() - at) break;
    if (type == EMR_GDICOMMENT && size >= 24 && std::memcmp(&in[at + 12], kOriginMark, 4) == 0) {
      const uint32_t head[2] = {EMR_SETBRUSHORGEX, 16};
      out.insert(out.end(), reinterpret_cast<const unsigned char*>(head), reinterpret_cast<const unsigned char*>(head) + 8);
      out.insert(out.end(), in.begin() + at + 16, in.begin() + at + 24);
    } else {
      out.insert(out.end(), in.begin() + at, in.begin() + at + size);
    }
    at += size;
  }
  const uint32_t total = static_cast<uint32_t>(out.size());
  std::memcpy(&out[48], &total, 4);
  return out;
}

// The header of a bottom-up DIB without a colour table.
BITMAPINFO DibInfo(int w, int h, int bpp) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<WORD>(bpp);
  return info;
}

// An 8-bit DIB's header with four colours: black, blue, green, red.
struct FourColorInfo {
  BITMAPINFOHEADER h;
  RGBQUAD colors[4];
};
FourColorInfo FourColors(int w, int h) {
  FourColorInfo info = {};
  info.h = DibInfo(w, h, 8).bmiHeader;
  info.h.biClrUsed = 4;
  info.colors[1] = {255, 0, 0, 0};
  info.colors[2] = {0, 200, 0, 0};
  info.colors[3] = {0, 0, 255, 0};
  return info;
}

// Full-width bands of the colours given, each `height` rows, without a pen;
// the red brush is selected again after them.
void Bands(HDC dc, std::initializer_list<COLORREF> colors, int height, HBRUSH red) {
  SelectObject(dc, GetStockObject(NULL_PEN));
  int y = 0;
  for (COLORREF c : colors) {
    HBRUSH band = CreateSolidBrush(c);
    SelectObject(dc, band);
    Rectangle(dc, 0, y, 65, y + height + 1);
    SelectObject(dc, red);
    DeleteObject(band);
    y += height;
  }
}
// A bitmap of the screen's format holding a bottom-up 24-bit picture.
HBITMAP ScreenBitmap(HDC dc, int w, int h, const unsigned char* bits24) {
  const BITMAPINFO info = DibInfo(w, h, 24);
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
  ReleaseDC(nullptr, screen);
  SetDIBits(dc, bitmap, 0, static_cast<UINT>(h), bits24, &info, DIB_RGB_COLORS);
  return bitmap;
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
    case 9:  // StretchDIBits of a 24-bit and an 8-bit DIB
      for (const DibDraw& d : DibDraws()) {
        StretchDIBits(dc, d.x, d.y, d.w, d.h, 0, 0, 4, 4, d.dib.data() + d.infoBytes,
                      reinterpret_cast<const BITMAPINFO*>(d.dib.data()), DIB_RGB_COLORS, SRCCOPY);
      }
      break;
    case 17: {  // ellipses of many sizes, odd and even, with and without a pen or a brush
      const RECT boxes[] = {{1, 1, 3, 3},     {4, 1, 7, 4},     {8, 1, 12, 6},    {13, 1, 18, 5},  {19, 1, 25, 7},
                            {26, 1, 33, 10},  {34, 1, 42, 9},   {43, 1, 53, 8},   {54, 1, 63, 14}, {1, 11, 21, 23},
                            {22, 11, 25, 36}, {1, 25, 19, 41},  {1, 43, 22, 45},  {26, 38, 45, 47}};
      for (const RECT& b : boxes) Ellipse(dc, b.left, b.top, b.right, b.bottom);
      SelectObject(dc, GetStockObject(NULL_PEN));
      Ellipse(dc, 27, 11, 41, 25);
      Ellipse(dc, 42, 11, 48, 36);
      Ellipse(dc, 20, 26, 23, 28);
      SelectObject(dc, blue);
      SelectObject(dc, GetStockObject(NULL_BRUSH));
      Ellipse(dc, 49, 16, 64, 31);
      Ellipse(dc, 49, 33, 62, 46);
      break;
    }
    case 10: {  // text in each alignment
      HFONT font = TextFont(-11);
      HGDIOBJ old = SelectObject(dc, font);
      SetBkMode(dc, TRANSPARENT);
      const struct {
        UINT align;
        int x, y;
        const wchar_t* s;
      } texts[] = {{TA_LEFT | TA_TOP, 2, 2, L"Ag"},          {TA_RIGHT | TA_TOP, 62, 2, L"Wy"},
                   {TA_CENTER | TA_BASELINE, 32, 24, L"Mix"}, {TA_LEFT | TA_BOTTOM, 2, 46, L"by"},
                   {TA_RIGHT | TA_BASELINE, 62, 36, L"Qz"},   {TA_CENTER | TA_BOTTOM, 32, 46, L"o"}};
      for (const auto& t : texts) {
        SetTextAlign(dc, t.align);
        TextOutW(dc, t.x, t.y, t.s, static_cast<int>(wcslen(t.s)));
      }
      SelectObject(dc, old);
      DeleteObject(font);
      break;
    }
    case 11: {  // text from the current position, which it moves on
      HFONT font = TextFont(-11);
      HGDIOBJ old = SelectObject(dc, font);
      SetBkMode(dc, TRANSPARENT);
      SetTextAlign(dc, TA_UPDATECP | TA_TOP);
      MoveToEx(dc, 2, 4, nullptr);
      TextOutW(dc, 0, 0, L"ab", 2);
      TextOutW(dc, 0, 0, L"cd", 2);
      LineTo(dc, 40, 20);
      SetTextAlign(dc, TA_UPDATECP | TA_RIGHT | TA_BASELINE);
      MoveToEx(dc, 62, 34, nullptr);
      TextOutW(dc, 0, 0, L"xy", 2);
      TextOutW(dc, 0, 0, L"zw", 2);
      LineTo(dc, 2, 46);
      SelectObject(dc, old);
      DeleteObject(font);
      break;
    }
    case 12: {  // opaque and transparent backgrounds, opaque and clipping rectangles
      HFONT font = TextFont(-12);
      HGDIOBJ old = SelectObject(dc, font);
      SetBkColor(dc, RGB(255, 255, 0));
      TextOutW(dc, 2, 2, L"Hi", 2);
      SetTextColor(dc, RGB(0, 0, 255));
      RECT opaque = {30, 2, 62, 20};
      ExtTextOutW(dc, 34, 4, ETO_OPAQUE, &opaque, L"ab", 2, nullptr);
      RECT clip = {2, 28, 20, 34};
      ExtTextOutW(dc, 2, 24, ETO_CLIPPED, &clip, L"Clip", 4, nullptr);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(255, 0, 0));
      TextOutW(dc, 36, 28, L"Tw", 2);
      SelectObject(dc, old);
      DeleteObject(font);
      break;
    }
    case 13: {  // spacing arrays, extra character space and justification
      HFONT font = TextFont(-11);
      HGDIOBJ old = SelectObject(dc, font);
      SetBkMode(dc, TRANSPARENT);
      const INT dx[] = {10, 4, 12, 6};
      ExtTextOutW(dc, 2, 2, 0, nullptr, L"abcd", 4, dx);
      SetTextCharacterExtra(dc, 3);
      TextOutW(dc, 2, 16, L"chars", 5);
      SetTextCharacterExtra(dc, 0);
      SetTextJustification(dc, 9, 1);
      TextOutW(dc, 2, 30, L"a b", 3);
      SetTextJustification(dc, 0, 0);
      SelectObject(dc, old);
      DeleteObject(font);
      break;
    }
    case 14: {  // escapement: text turned a quarter, three quarters and an eighth
      SetBkMode(dc, TRANSPARENT);
      const struct {
        int angle, x, y;
        const wchar_t* s;
      } texts[] = {{900, 4, 44, L"Up"}, {2700, 60, 4, L"Dn"}, {450, 20, 40, L"45"}};
      for (const auto& t : texts) {
        HFONT font = TextFont(-11, t.angle);
        HGDIOBJ old = SelectObject(dc, font);
        TextOutW(dc, t.x, t.y, t.s, static_cast<int>(wcslen(t.s)));
        SelectObject(dc, old);
        DeleteObject(font);
      }
      break;
    }
    case 15: {  // bold, italic, underline, strike-out and the other families
      SetBkMode(dc, TRANSPARENT);
      const struct {
        int height, weight;
        BOOL italic, underline, strike;
        const wchar_t* face;
        int x, y;
        const wchar_t* s;
      } texts[] = {{-11, FW_BOLD, FALSE, FALSE, FALSE, L"Arial", 2, 1, L"Bold"},
                   {-11, FW_NORMAL, TRUE, FALSE, FALSE, L"Arial", 34, 1, L"Ital"},
                   {-11, FW_NORMAL, FALSE, TRUE, FALSE, L"Arial", 2, 16, L"Undr"},
                   {-11, FW_NORMAL, FALSE, FALSE, TRUE, L"Arial", 34, 16, L"Strk"},
                   {-13, FW_NORMAL, FALSE, FALSE, FALSE, L"Times New Roman", 2, 31, L"Tm"},
                   {14, FW_NORMAL, FALSE, FALSE, FALSE, L"Courier New", 30, 31, L"Cr"}};
      for (const auto& t : texts) {
        HFONT font = CreateFontW(t.height, 0, 0, 0, t.weight, t.italic, t.underline, t.strike, DEFAULT_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH, t.face);
        HGDIOBJ old = SelectObject(dc, font);
        TextOutW(dc, t.x, t.y, t.s, static_cast<int>(wcslen(t.s)));
        SelectObject(dc, old);
        DeleteObject(font);
      }
      break;
    }
    case 16: {  // 8-bit strings in Cyrillic, Greek and Central European fonts
      SetBkMode(dc, TRANSPARENT);
      const struct {
        BYTE charset;
        int y;
        const char* s;
      } texts[] = {{RUSSIAN_CHARSET, 1, "\xcf\xf0\xe8\xe2"},
                   {GREEK_CHARSET, 16, "\xe1\xe2\xe3\xd9"},
                   {EASTEUROPE_CHARSET, 31, "\x8a\xe8\xf8"}};
      for (const auto& t : texts) {
        HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, t.charset, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH, L"Arial");
        HGDIOBJ old = SelectObject(dc, font);
        ExtTextOutA(dc, 2, t.y, 0, nullptr, t.s, static_cast<UINT>(strlen(t.s)), nullptr);
        SelectObject(dc, old);
        DeleteObject(font);
      }
      break;
    }
    case 18:  // rounded rectangles: corners small, large, larger than the box and none; on a scaled window
      RoundRect(dc, 1, 1, 20, 14, 6, 4);
      RoundRect(dc, 22, 1, 40, 20, 13, 15);
      RoundRect(dc, 42, 1, 52, 22, 30, 40);
      RoundRect(dc, 54, 1, 63, 12, 0, 5);
      SelectObject(dc, GetStockObject(NULL_PEN));
      RoundRect(dc, 1, 16, 20, 30, 7, 9);
      SelectObject(dc, blue);
      SelectObject(dc, GetStockObject(NULL_BRUSH));
      RoundRect(dc, 22, 22, 40, 34, 5, 5);
      SelectObject(dc, red);
      SetMapMode(dc, MM_ANISOTROPIC);
      SetWindowExtEx(dc, 320, 240, nullptr);
      SetViewportExtEx(dc, 64, 48, nullptr);
      RoundRect(dc, 5, 175, 200, 235, 40, 25);
      Ellipse(dc, 210, 160, 315, 235);
      break;
    case 19: {  // hatched brushes, opaque and transparent, over a coloured band
      HBRUSH band = CreateSolidBrush(RGB(0, 200, 0));
      SelectObject(dc, GetStockObject(NULL_PEN));
      SelectObject(dc, band);
      Rectangle(dc, 0, 20, 64, 30);
      SetBkColor(dc, RGB(255, 255, 0));
      for (int hs = HS_HORIZONTAL; hs <= HS_DIAGCROSS; ++hs) {
        HBRUSH hatch = CreateHatchBrush(hs, RGB(0, 0, 255));
        SelectObject(dc, hatch);
        SetBkMode(dc, OPAQUE);
        Rectangle(dc, 1 + 10 * hs, 1, 11 + 10 * hs, 24);
        // Selected again under the new mode: Wine fixes a hatch's background
        // mode at its first use after it was selected, Windows at each use.
        SetBkMode(dc, TRANSPARENT);
        SelectObject(dc, band);
        SelectObject(dc, hatch);
        Rectangle(dc, 1 + 10 * hs, 26, 11 + 10 * hs, 47);
        SelectObject(dc, band);
        DeleteObject(hatch);
      }
      // An area through the mask, with a pen.
      HBRUSH cross = CreateHatchBrush(HS_DIAGCROSS, RGB(255, 0, 0));
      SelectObject(dc, cross);
      SelectObject(dc, blue);
      SetBkMode(dc, OPAQUE);
      const POINT tri[] = {{61, 2}, {63, 46}, {50, 40}};
      Polygon(dc, tri, 3);
      SelectObject(dc, red);
      DeleteObject(cross);
      DeleteObject(band);
      break;
    }
    case 20: {  // pattern brushes from colour bitmaps, with the brush origin
      // A colour bitmap of 5 x 3, not a power of two.
      HDC screen = GetDC(nullptr);
      HBITMAP color = CreateCompatibleBitmap(screen, 5, 3);
      ReleaseDC(nullptr, screen);
      HDC mem = CreateCompatibleDC(dc);
      HGDIOBJ keep = SelectObject(mem, color);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) SetPixel(mem, x, y, RGB(50 * x, 120 * y, 255 - 40 * x));
      SelectObject(mem, keep);
      DeleteDC(mem);
      HBRUSH colorBrush = CreatePatternBrush(color);
      SelectObject(dc, colorBrush);
      Rectangle(dc, 1, 1, 30, 22);
      BrushOrigin(dc, 3, 2);
      Rectangle(dc, 33, 1, 62, 22);
      BrushOrigin(dc, 2, -1);
      SelectObject(dc, blue);
      Rectangle(dc, 1, 24, 30, 47);
      SelectObject(dc, GetStockObject(NULL_PEN));
      BrushOrigin(dc, 7, 4);
      const POINT quad[] = {{33, 24}, {62, 26}, {58, 46}, {36, 44}};
      Polygon(dc, quad, 4);
      SelectObject(dc, red);
      SelectObject(dc, blue);
      DeleteObject(colorBrush);
      DeleteObject(color);
      break;
    }
    case 21: {  // DIB-pattern brushes: 1, 4, 8 and 24 bits, table colours and palette indices
      struct {
        BITMAPINFOHEADER h;
        RGBQUAD colors[16];
        unsigned char bits[8 * 8 * 3];
      } dib = {};
      dib.h.biSize = sizeof(BITMAPINFOHEADER);
      dib.h.biPlanes = 1;
      BrushOrigin(dc, 1, 3);
      auto fill = [&](int x, int y, int bpp, int w, int h, UINT usage) {
        dib.h.biWidth = w;
        dib.h.biHeight = h;
        dib.h.biBitCount = static_cast<WORD>(bpp);
        dib.h.biClrUsed = bpp <= 8 ? (bpp == 1 ? 2 : 16) : 0;
        for (int i = 0; i < 16; ++i) {
          if (usage == DIB_PAL_COLORS) {
            // Wine masks a palette index to the DIB's depth (index 17 of a
            // 4-bit DIB is taken as 1): indices below 2^depth agree.
            reinterpret_cast<WORD*>(dib.colors)[i] = static_cast<WORD>((i * 7 + 3) % (bpp == 4 ? 16 : 20));
          } else {
            dib.colors[i] = {static_cast<BYTE>(i * 16), static_cast<BYTE>(255 - i * 13), static_cast<BYTE>((i * 71) & 255), 0};
          }
        }
        for (size_t i = 0; i < sizeof dib.bits; ++i) dib.bits[i] = static_cast<unsigned char>(i * 29 + 7);
        if (usage == DIB_PAL_COLORS && bpp <= 8) {
          // Palette indices are words: the bits follow two bytes an entry.
          struct {
            BITMAPINFOHEADER h;
            WORD index[16];
            unsigned char bits[8 * 8];
          } pal = {};
          pal.h = dib.h;
          std::memcpy(pal.index, dib.colors, sizeof pal.index);
          std::memcpy(pal.bits, dib.bits, sizeof pal.bits);
          HBRUSH b = CreateDIBPatternBrushPt(&pal, DIB_PAL_COLORS);
          SelectObject(dc, b);
          Rectangle(dc, x, y, x + 20, y + 22);
          SelectObject(dc, red);
          DeleteObject(b);
          return;
        }
        HBRUSH b = CreateDIBPatternBrushPt(&dib, usage);
        SelectObject(dc, b);
        Rectangle(dc, x, y, x + 20, y + 22);
        SelectObject(dc, red);
        DeleteObject(b);
      };
      fill(1, 1, 1, 8, 8, DIB_RGB_COLORS);
      fill(22, 1, 4, 6, 5, DIB_RGB_COLORS);
      fill(43, 1, 8, 8, 8, DIB_RGB_COLORS);
      fill(1, 25, 24, 7, 4, DIB_RGB_COLORS);
      fill(22, 25, 4, 8, 8, DIB_PAL_COLORS);
      BrushOrigin(dc, 5, 0);
      fill(43, 25, 8, 5, 7, DIB_PAL_COLORS);
      break;
    }
    case 22: {  // the sixteen binary raster operations over coloured bands
      Bands(dc, {RGB(255, 0, 0), RGB(0, 160, 0), RGB(40, 80, 255), RGB(200, 200, 40)}, 12, red);
      HBRUSH paint = CreateSolidBrush(RGB(90, 200, 150));
      HPEN pen = CreatePen(PS_SOLID, 1, RGB(230, 30, 200));
      HPEN thick = CreatePen(PS_SOLID, 3, RGB(20, 60, 100));
      HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(10, 250, 90));
      SetBkColor(dc, RGB(100, 0, 40));
      for (int rop = R2_BLACK; rop <= R2_WHITE; ++rop) {
        const int x = 16 * ((rop - 1) % 4), y = 12 * ((rop - 1) / 4);
        SetROP2(dc, rop);
        SelectObject(dc, pen);
        SelectObject(dc, paint);
        Rectangle(dc, x + 1, y + 1, x + 9, y + 7);
        SelectObject(dc, hatch);
        // Edges along the axes and the diagonals, which every line stepper
        // draws alike.
        const POINT tri[] = {{x + 9, y + 1}, {x + 15, y + 1}, {x + 15, y + 7}};
        Polygon(dc, tri, 3);
        MoveToEx(dc, x, y + 11, nullptr);
        LineTo(dc, x + 3, y + 8);
        LineTo(dc, x + 15, y + 8);
        // The wide line's round ends are clipped away: GDI and cairo round
        // them differently.
        SelectObject(dc, thick);
        SaveDC(dc);
        IntersectClipRect(dc, x + 4, y + 8, x + 12, y + 12);
        MoveToEx(dc, x + 1, y + 10, nullptr);
        LineTo(dc, x + 15, y + 10);
        RestoreDC(dc, -1);
        SetPixel(dc, x + 14, y + 10, RGB(255, 255, 255));
      }
      SetROP2(dc, R2_COPYPEN);
      SelectObject(dc, red);
      SelectObject(dc, blue);
      DeleteObject(paint);
      DeleteObject(hatch);
      DeleteObject(pen);
      DeleteObject(thick);
      break;
    }
    case 23: {  // ternary raster operations: blits of a bitmap and pattern blits
      Bands(dc, {RGB(255, 128, 0), RGB(30, 60, 230)}, 24, red);
      unsigned char bits24[3 * 4 * 4];
      for (int i = 0; i < 48; ++i) bits24[i] = static_cast<unsigned char>(i * 53 + 17);
      BITMAPINFO info = DibInfo(4, 4, 24);
      HDC mem = CreateCompatibleDC(dc);
      HBITMAP bitmap = ScreenBitmap(mem, 4, 4, bits24);
      HGDIOBJ keep = SelectObject(mem, bitmap);
      HBRUSH pattern = CreateSolidBrush(RGB(100, 220, 60));
      HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(200, 0, 120));
      SetBkColor(dc, RGB(240, 240, 100));
      const DWORD rops[] = {SRCCOPY, SRCPAINT,   SRCAND,   SRCINVERT, SRCERASE,  NOTSRCCOPY, NOTSRCERASE, MERGECOPY,
                            MERGEPAINT, PATPAINT, 0x00B8074A, 0x006A01E9, 0x00E20746, 0x001D0F5E, 0x00960169, 0x00A000C9};
      // Blits from a bitmap at multiples of 8: Wine lays the pattern of an
      // enhanced metafile's blit from twice the destination corner, which
      // agrees with the brush origin only there.
      for (int i = 0; i < 16; ++i) {
        const int x = 8 * (i % 8), y = 8 * (i / 8);
        SelectObject(dc, i % 3 == 2 ? hatch : pattern);
        if (i % 2 == 0) {
          BitBlt(dc, x, y, 4, 4, mem, 0, 0, rops[i]);
        } else {
          StretchBlt(dc, x, y, 7, 5, mem, 0, 0, 4, 4, rops[i]);
        }
        // Wine records a DIB into a plain metafile without its bits.
        if (g_plain) {
          StretchBlt(dc, x, y + 16, 7, 5, mem, 0, 0, 4, 4, rops[(i + 5) % 16]);
        } else {
          StretchDIBits(dc, x, y + 16, 7, 5, 0, 0, 4, 4, bits24, &info, DIB_RGB_COLORS, rops[(i + 5) % 16]);
        }
      }
      const DWORD patRops[] = {PATCOPY, PATINVERT, DSTINVERT, BLACKNESS, WHITENESS, 0x000F0001, 0x00A000C9, 0x005A0049};
      // Transparent: a hatch's gaps leave the destination (each brush is
      // selected after the mode is set, as Wine wants it).
      SetBkMode(dc, TRANSPARENT);
      for (int i = 0; i < 8; ++i) {
        SelectObject(dc, i % 2 ? hatch : pattern);
        PatBlt(dc, 8 * i, 29, 7, 7, patRops[i]);
        SelectObject(dc, i % 2 ? pattern : hatch);
        PatBlt(dc, 8 * i + 7, 47, -6, -10, patRops[(i + 3) % 8]);
      }
      SelectObject(mem, keep);
      DeleteDC(mem);
      DeleteObject(bitmap);
      SelectObject(dc, red);
      SelectObject(dc, blue);
      DeleteObject(pattern);
      DeleteObject(hatch);
      break;
    }
    case 24: {  // SetDIBitsToDevice: whole, part of the scan lines, an 8-bit table
      unsigned char bits24[3 * 8 * 6];
      for (size_t i = 0; i < sizeof bits24; ++i) bits24[i] = static_cast<unsigned char>(i * 41 + 5);
      BITMAPINFO info = DibInfo(8, 6, 24);
      SetDIBitsToDevice(dc, 2, 2, 8, 6, 0, 0, 0, 6, bits24, &info, DIB_RGB_COLORS);
      SetDIBitsToDevice(dc, 14, 2, 6, 4, 1, 1, 0, 6, bits24, &info, DIB_RGB_COLORS);
      SetDIBitsToDevice(dc, 24, 2, 8, 6, 0, 0, 2, 3, bits24 + 2 * 24, &info, DIB_RGB_COLORS);
      FourColorInfo info8 = FourColors(4, -4);  // top-down
      unsigned char bits8[16] = {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 2, 3, 0, 3, 0};
      SetDIBitsToDevice(dc, 40, 20, 4, 4, 0, 0, 0, 4, bits8, reinterpret_cast<BITMAPINFO*>(&info8), DIB_RGB_COLORS);
      SetDIBitsToDevice(dc, 50, 30, 4, 4, 0, 0, 0, 4, bits8, reinterpret_cast<BITMAPINFO*>(&info8), DIB_RGB_COLORS);
      break;
    }
    case 26: {  // MaskBlt: a foreground and a background operation chosen by a mask
      // (a plain metafile records no MaskBlt; Wine makes some of these BitBlts)
      Bands(dc, {RGB(255, 128, 0), RGB(30, 60, 230)}, 24, red);
      unsigned char bits24[3 * 8 * 8];
      for (size_t i = 0; i < sizeof bits24; ++i) bits24[i] = static_cast<unsigned char>(i * 53 + 17);
      HDC mem = CreateCompatibleDC(dc);
      HBITMAP bitmap = ScreenBitmap(mem, 8, 8, bits24);
      HGDIOBJ keep = SelectObject(mem, bitmap);
      const BYTE maskBits[16] = {0xF0, 0, 0xF0, 0, 0x3C, 0, 0x3C, 0, 0x0F, 0, 0x0F, 0, 0xAA, 0, 0x55, 0};
      HBITMAP mask = CreateBitmap(8, 8, 1, 1, maskBits);
      HBRUSH pattern = CreateSolidBrush(RGB(100, 220, 60));
      SelectObject(dc, pattern);
      const DWORD rops[] = {MAKEROP4(SRCCOPY, PATCOPY), MAKEROP4(SRCINVERT, 0x00AA0029), MAKEROP4(0x00AA0029, SRCCOPY),
                            MAKEROP4(PATINVERT, SRCAND), MAKEROP4(BLACKNESS, WHITENESS), MAKEROP4(MERGECOPY, DSTINVERT)};
      for (int i = 0; i < 6; ++i) MaskBlt(dc, 8 + 8 * (i % 3) * 2, 8 + 16 * (i / 3), 8, 8, mem, 0, 0, mask, 0, 0, rops[i]);
      SelectObject(mem, keep);
      DeleteDC(mem);
      DeleteObject(bitmap);
      DeleteObject(mask);
      SelectObject(dc, red);
      SelectObject(dc, blue);
      DeleteObject(pattern);
      break;
    }
    case 25: {  // pattern brushes from monochrome bitmaps: text and background colours
      const BYTE monoBits[16] = {0x81, 0, 0x42, 0, 0x24, 0, 0x18, 0, 0x18, 0, 0x24, 0, 0x42, 0, 0xFF, 0};
      HBITMAP mono = CreateBitmap(8, 8, 1, 1, monoBits);
      HBRUSH monoBrush = CreatePatternBrush(mono);
      SetTextColor(dc, RGB(128, 0, 128));
      SetBkColor(dc, RGB(0, 255, 255));
      SelectObject(dc, monoBrush);
      Rectangle(dc, 1, 1, 30, 22);
      BrushOrigin(dc, 3, 2);
      SetBkMode(dc, TRANSPARENT);
      SelectObject(dc, red);
      SelectObject(dc, monoBrush);
      Rectangle(dc, 33, 1, 62, 22);
      SetBkMode(dc, OPAQUE);
      SetTextColor(dc, RGB(0, 90, 0));
      SetBkColor(dc, RGB(250, 200, 0));
      SelectObject(dc, red);
      SelectObject(dc, monoBrush);
      const POINT quad[] = {{3, 24}, {62, 24}, {62, 40}, {56, 46}, {3, 46}};
      Polygon(dc, quad, 5);
      SelectObject(dc, red);
      DeleteObject(monoBrush);
      DeleteObject(mono);
      break;
    }
    case 27: {  // a clip region combined with another one in each mode, a column each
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
    case 28: {  // clip records without a clip region first, offsets, exclusions and the reset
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
    case 29: {  // regions filled, framed, inverted and painted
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
    case 30: {  // clip paths in each mode, saved and restored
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
    case 31: {  // dashed cosmetic pens, opaque and transparent gaps, along lines and polylines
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
    case 32: {  // cosmetic pens of ExtCreatePen: alternate pixels and user styles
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
    case 33:    // geometric pens: each end cap on straight lines, each join on square corners
    case 34: {  // the same ends and joins on slanted lines and sharp corners
      const DWORD caps[] = {PS_ENDCAP_FLAT, PS_ENDCAP_SQUARE, PS_ENDCAP_ROUND};
      const DWORD joins[] = {PS_JOIN_MITER, PS_JOIN_BEVEL, PS_JOIN_ROUND};
      LOGBRUSH lb = {BS_SOLID, RGB(0, 0, 255), 0};
      const bool slanted = family == 34;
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
    case 35: {  // dashed geometric pens and a user style, flat ends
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
    case 36: {  // paths widened and filled or clipped to, and stroked with a geometric pen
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

// A plain metafile written record by record. Wine records StretchDIBits into
// a plain metafile without the DIB's bits, so the "dibs" family's records
// are built here from the record layouts instead, for Wine to play.
class WmfWriter {
 public:
  void Add(uint16_t function, std::vector<uint16_t> params, const Bytes& tail = {}) {
    const size_t words = 3 + params.size() + (tail.size() + 1) / 2;
    m_largest = std::max<size_t>(m_largest, words);
    Put32(static_cast<uint32_t>(words));
    Put16(function);
    for (uint16_t p : params) Put16(p);
    m_records.insert(m_records.end(), tail.begin(), tail.end());
    if (tail.size() % 2) m_records.push_back(0);
  }
  Bytes Finish() {
    Add(0, {});  // META_EOF
    Bytes out;
    auto put16 = [&](uint32_t v) { out.push_back(v & 0xFF), out.push_back((v >> 8) & 0xFF); };
    const uint32_t words = static_cast<uint32_t>(9 + m_records.size() / 2);
    put16(1), put16(9), put16(0x0300);
    put16(words & 0xFFFF), put16(words >> 16);
    put16(0);
    put16(m_largest & 0xFFFF), put16(m_largest >> 16);
    put16(0);
    out.insert(out.end(), m_records.begin(), m_records.end());
    return out;
  }

 private:
  void Put16(uint32_t v) { m_records.push_back(v & 0xFF), m_records.push_back((v >> 8) & 0xFF); }
  void Put32(uint32_t v) { Put16(v & 0xFFFF), Put16(v >> 16); }
  Bytes m_records;
  size_t m_largest = 3;
};

// The "dibs" family as a plain metafile: its first and last DIBs through
// META_STRETCHDIB, the middle one through META_DIBSTRETCHBLT.
Bytes DibsWmf() {
  WmfWriter w;
  w.Add(0x020C, {uint16_t(kH), uint16_t(kW)});  // META_SETWINDOWEXT
  const std::vector<DibDraw> draws = DibDraws();
  for (size_t i = 0; i < draws.size(); ++i) {
    const DibDraw& d = draws[i];
    const uint16_t ropLow = SRCCOPY & 0xFFFF, ropHigh = SRCCOPY >> 16;
    if (i == 1) {
      w.Add(0x0B41, {ropLow, ropHigh, 4, 4, 0, 0, uint16_t(d.h), uint16_t(d.w), uint16_t(d.y), uint16_t(d.x)}, d.dib);
    } else {
      w.Add(0x0F43, {ropLow, ropHigh, DIB_RGB_COLORS, 4, 4, 0, 0, uint16_t(d.h), uint16_t(d.w), uint16_t(d.y), uint16_t(d.x)},
            d.dib);
    }
  }
  return w.Finish();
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
  if (family == 32) return {5, 2, 1, 2};
  if (family == 35) return {8, 3, 2, 3};
  return {};
}

const char* const kFamilies[] = {"lines", "rectangles", "polygons", "ellipses", "arcs",
                                 "curves", "mapping", "world", "clipping", "dibs",
                                 "text-align", "text-updatecp", "text-background", "text-spacing",
                                 "text-rotated", "text-styles", "text-charset",
                                 "ellipse_sizes", "round_rects",
                                 "hatches", "pattern-brushes", "dib-pattern-brushes", "binary-rops", "ternary-rops",
                                 "dibits-to-device", "mono-brushes", "mask-blits",
                                 "region-clips", "clip-records", "region-paint", "clip-paths", "dashed-pens",
                                 "cosmetic-styles", "geometric-pens", "geometric-slanted", "geometric-dashes",
                                 "widened-paths"};
constexpr int kFamilyCount = static_cast<int>(sizeof kFamilies / sizeof kFamilies[0]);
// Families that plain metafiles cannot record: world transforms, clip
// paths, the pens of ExtCreatePen.
bool EnhancedOnly(int family) { return family == 7 || family == 30 || family >= 32; }

int Record(const char* outPath, const char* sizesPath) {
  FILE* out = std::fopen(outPath, "wb");
  if (out == nullptr) return 1;
  for (int f = 0; f < kFamilyCount; ++f) {
    for (int kind = 0; kind < 2; ++kind) {
      if (kind == 1 && EnhancedOnly(f)) continue;
      g_plain = kind == 1;
      Bytes bytes = kind == 0  ? FixBrushOrigins(RecordEmf([&](HDC dc) { Shapes(dc, f); }))
                    : f == 9 ? DibsWmf()
                             : RecordWmf([&](HDC dc) { Shapes(dc, f); });
      HDC screen = GetDC(nullptr);
      const RECT frame = Frame(screen);
      ReleaseDC(nullptr, screen);
      const METAFILEPICT picture = {MM_ANISOTROPIC, frame.right, frame.bottom, nullptr};
      std::vector<uint32_t> pixels = Play(bytes, kW, kH, kind == 1 ? &picture : nullptr);
      if (kind == 0 && f >= 32) {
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
  ForEachListed(sizesPath, [&](const std::string& path, int w, int h, const Bytes& file) {
    const std::vector<uint32_t> pixels = Play(file, w, h);
    std::fprintf(out, "corpus %s %d %d\npixels %s\n", path.c_str(), w, h,
                 pixels.empty() ? "-" : Hex(pixels.data(), 4 * pixels.size()).c_str());
  });
  std::fclose(out);
  return 0;
}

#else
// ---- comparing (the layer) --------------------------------------------------

// Families that differ from Wine, with the reason, and the largest share
// of their pixels (per cent) allowed to differ; without one, any share.
struct Known {
  const char* family;
  const char* reason;
  double limit = 100;
};
const char* const kGlyphs =
    "a glyph's advance or hinted outline differs by a pixel here and there between the two rasterisers";
const char* const kSubstitutes =
    "Wine has no Times New Roman or Courier New and draws them in Liberation Sans; the layer uses their "
    "metric-compatible Liberation Serif and Liberation Mono";
const char* const kWmfText =
    "Wine converts a plain metafile with a scale a hair below 1 (its screen's 270.93 mm recorded as 271), so "
    "an 11-pixel font height truncates to 10 pixels there; the layer's conversion is exact and draws 11";
const Known kKnownDifferences[] = {
    // Glyphs: both sides rasterise the same Liberation fonts with FreeType's
    // monochrome hinting, so most text agrees to the pixel; what is left is
    // stated per family with its cap.
    {"text-align.emf", kGlyphs, 0.5},
    {"text-updatecp.emf", kGlyphs, 0.5},
    {"text-background.emf", kGlyphs, 0.5},
    {"text-spacing.emf", kGlyphs, 0.5},
    {"text-charset.emf", kGlyphs, 0.5},
    {"text-rotated.emf", "glyphs turned three quarters land one pixel further back along the baseline in Wine", 2.0},
    {"text-styles.emf", kSubstitutes, 4.0},
    {"text-align.wmf", kWmfText, 8.0},
    {"text-updatecp.wmf", kWmfText, 5.0},
    {"text-background.wmf", kWmfText, 5.0},
    {"text-spacing.wmf", kWmfText, 4.0},
    {"text-rotated.wmf", kWmfText, 4.0},
    {"text-styles.wmf", kWmfText, 12.0},
    {"text-charset.wmf", kWmfText, 6.5},
    {"dibits-to-device.wmf", "Wine records SetDIBitsToDevice into a plain metafile without the DIB's bits (a "
                             "32-word record) and draws whatever follows; the layer passes over a DIB record whose "
                             "bits are missing"},
    {"mask-blits.emf", "Wine plays EMR_MASKBLT as if its mask held only 0 (the background operation everywhere; "
                       "the differing pixels are exactly the mask's 1s); the layer applies the foreground operation "
                       "where the mask holds 1, as MaskBlt is documented"},
    {"mono-brushes.emf", "Wine reads the bits of EMR_CREATEMONOBRUSH as a device bitmap's rows (two bytes a row, top "
                         "row first), not as the DIB the record holds; read that way its pixels agree exactly, "
                         "text and background colours and brush origin included"},
    {"geometric-pens.emf", "1 pixel: the bevel at the square corner takes the pixel diagonally inside its cut, "
                           "which GDI leaves out", 0.1},
    {"geometric-slanted.emf", "1 pixel: the same bevel corner as on the square corners", 0.1},
    {"widened-paths.emf", "1 pixel inside the widened corner, where GDI's outlines of the two segments and the "
                          "miter between them overlap and leave a hole that reaches one pixel further",
     0.1},
};
const Known* KnownDifference(const std::string& family) {
  for (const Known& k : kKnownDifferences)
    if (family == k.family) return &k;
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
      // Then the first pixels that differ, by value.
      int listed = 0;
      for (size_t i = 0; i < total && listed < 60; ++i) {
        if (mine[i] == theirs[i]) continue;
        std::printf("  (%zu, %zu): layer %06x, Wine %06x\n", i % size_t(w), i / size_t(w), unsigned(mine[i]),
                    unsigned(theirs[i]));
        ++listed;
      }
    }
    std::printf("%s %s: %zu of %zu pixels differ (%.2f %%)\n", what.c_str(), name.c_str(), diff, total,
                100.0 * double(diff) / double(total));
    if (what == "family") {
      ++families;
      if (diff != 0) {
        const Known* known = KnownDifference(name);
        const double share = 100.0 * double(diff) / double(total);
        if (known == nullptr) {
          ++unexplained;
        } else if (share > known->limit) {
          std::printf("  more than the %.2f %% allowed: %s\n", known->limit, known->reason);
          ++unexplained;
        } else {
          std::printf("  known (up to %.2f %%): %s\n", known->limit, known->reason);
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
  if (argc == 4 && std::strcmp(argv[1], "--time") == 0) return Time(argv[2], std::atoi(argv[3]));
#ifdef _WIN32
  if (argc != 3) return 2;
  return Record(argv[1], argv[2]);
#else
  if (argc == 3 && std::strcmp(argv[1], "--sizes") == 0) return Sizes(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--compare") == 0) return Compare(argv[2]);
  std::fprintf(stderr, "usage: metafile_reference --sizes DIR | --compare DUMP | --time SIZES RUNS\n");
  return 2;
#endif
}
