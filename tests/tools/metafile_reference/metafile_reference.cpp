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
    PlayEnhMetaFile(dc, mf, &rect);
    GdiFlush();
    const uint32_t* p = static_cast<const uint32_t*>(bits);
    out.assign(p, p + static_cast<size_t>(w) * h);
    for (uint32_t& v : out) v &= 0x00FFFFFF;
    SelectObject(dc, previous);
    DeleteObject(bitmap);
  }
  DeleteDC(dc);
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

// Arial at a height (negative: the character height), turned by an
// escapement, drawn without smoothing.
HFONT TextFont(int height, int escapement = 0) {
  return CreateFontW(height, 0, escapement, escapement, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH, L"Arial");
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
  }
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(red);
  DeleteObject(blue);
  DeleteObject(wide);
}

const char* const kFamilies[] = {"lines", "rectangles", "polygons", "ellipses", "arcs",
                                 "curves", "mapping", "world", "clipping", "dibs",
                                 "text-align", "text-updatecp", "text-background", "text-spacing",
                                 "text-rotated", "text-styles", "text-charset"};

int Record(const char* outPath, const char* sizesPath) {
  FILE* out = std::fopen(outPath, "wb");
  if (out == nullptr) return 1;
  for (int f = 0; f < static_cast<int>(sizeof kFamilies / sizeof kFamilies[0]); ++f) {
    for (int kind = 0; kind < 2; ++kind) {
      if (kind == 1 && f == 7) continue;  // no world transforms in plain metafiles
      const Bytes bytes = kind == 0 ? RecordEmf([&](HDC dc) { Shapes(dc, f); })
                                    : RecordWmf([&](HDC dc) { Shapes(dc, f); });
      HDC screen = GetDC(nullptr);
      const RECT frame = Frame(screen);
      ReleaseDC(nullptr, screen);
      const METAFILEPICT picture = {MM_ANISOTROPIC, frame.right, frame.bottom, nullptr};
      const std::vector<uint32_t> pixels = Play(bytes, kW, kH, kind == 1 ? &picture : nullptr);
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

// Families that differ from Wine, with the reason, and the largest share
// of their pixels (per cent) allowed to differ; without one, any share.
struct Known {
  const char* family;
  const char* reason;
  double limit = 100;
};
const char* const kEllipse =
    "ellipses, arcs, chords, pies and rounded corners are drawn as flattened outlines; GDI steps its own "
    "ellipse, so the outline and the edge of the fill differ by a pixel along the curve";
const char* const kGlyphs =
    "a glyph's advance or hinted outline differs by a pixel here and there between the two rasterisers";
const char* const kSubstitutes =
    "Wine has no Times New Roman or Courier New and draws them in Liberation Sans; the layer uses their "
    "metric-compatible Liberation Serif and Liberation Mono";
const char* const kWmfText =
    "Wine converts a plain metafile with a scale a hair below 1 (its screen's 270.93 mm recorded as 271), so "
    "an 11-pixel font height truncates to 10 pixels there; the layer's conversion is exact and draws 11";
const Known kKnownDifferences[] = {
    {"ellipses.emf", kEllipse},
    {"ellipses.wmf", kEllipse},
    {"arcs.emf", kEllipse},
    {"arcs.wmf", kEllipse},
    {"mapping.emf", kEllipse},  // its rectangle agrees; the ellipse is as above
    {"mapping.wmf", kEllipse},
    {"curves.emf", "Béziers are flattened in 16 steps a segment; GDI's flattening differs by a pixel along the curve"},
    {"curves.wmf", "Béziers are flattened in 16 steps a segment; GDI's flattening differs by a pixel along the curve"},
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
    {"dibs.wmf", "Wine records StretchDIBits into a plain metafile without the DIB's bits (a 68-byte record) and "
                 "draws whatever follows; the layer passes over a DIB record whose bits are missing"},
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
