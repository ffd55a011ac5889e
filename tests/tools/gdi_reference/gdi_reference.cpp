// Draws through Win32 calls only and prints every pixel and answer it gets.
//
// The same source is built twice: against the library's own GDI layer, and
// for Windows (x86-64 mingw-w64, run under Wine). `gdi_reference` prints the
// dump; `gdi_reference --compare FILE` makes its own dump and compares it
// with FILE line by line, allowing only the differences listed in
// kKnownDifferences, each with its reason.
//
// Every case is one line, "name: values", with values in hexadecimal. Random
// bits come from a fixed xorshift sequence, so both builds draw the same.
#ifdef _WIN32
#include <windows.h>
#else
#include "QZWin32.h"
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_lines;

uint32_t g_seed = 0x2545F491u;
uint32_t Random() {
  g_seed ^= g_seed << 13;
  g_seed ^= g_seed >> 17;
  g_seed ^= g_seed << 5;
  return g_seed;
}
void Randomise(void* p, size_t n) {
  auto* b = static_cast<unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(Random() >> 24);
}

std::string Hex(const void* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) {
    s += digits[b[i] >> 4];
    s += digits[b[i] & 15];
  }
  return s;
}
std::string Num(long long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
  return buf;
}
void Line(const std::string& name, const std::string& text) { g_lines.push_back(name + ": " + text); }

struct Info {
  BITMAPINFOHEADER h;
  RGBQUAD colors[256];
};

size_t Stride(int w, int bpp) { return static_cast<size_t>((w * bpp + 31) / 32 * 4); }

Info MakeInfo(int w, int h, int bpp, DWORD compression = BI_RGB) {
  Info info;
  std::memset(&info, 0, sizeof info);
  info.h.biSize = sizeof(BITMAPINFOHEADER);
  info.h.biWidth = w;
  info.h.biHeight = h;
  info.h.biPlanes = 1;
  info.h.biBitCount = static_cast<WORD>(bpp);
  info.h.biCompression = compression;
  return info;
}

void RandomTable(Info& info, int n) {
  for (int i = 0; i < n; ++i) {
    info.colors[i].rgbRed = static_cast<BYTE>(Random() >> 24);
    info.colors[i].rgbGreen = static_cast<BYTE>(Random() >> 24);
    info.colors[i].rgbBlue = static_cast<BYTE>(Random() >> 24);
    info.colors[i].rgbReserved = 0;
  }
}

// A drawing target or source: a bitmap selected into its own memory DC.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  unsigned char* bits = nullptr;  // DIB sections only
  size_t bytes = 0;
  int width = 0, height = 0;
};

HDC g_screen;

void Attach(Canvas& c) {
  c.dc = CreateCompatibleDC(g_screen);
  c.old = SelectObject(c.dc, c.bitmap);
}

Canvas Dib(const Info& info) {
  Canvas c;
  void* bits = nullptr;
  c.bitmap = CreateDIBSection(g_screen, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  c.bits = static_cast<unsigned char*>(bits);
  c.width = info.h.biWidth;
  c.height = info.h.biHeight < 0 ? -info.h.biHeight : info.h.biHeight;
  c.bytes = Stride(c.width, info.h.biBitCount) * static_cast<size_t>(c.height);
  Attach(c);
  return c;
}

Canvas Device(int w, int h, int bpp) {
  Canvas c;
  c.bitmap = bpp == 1 ? CreateBitmap(w, h, 1, 1, nullptr) : CreateCompatibleBitmap(g_screen, w, h);
  c.width = w;
  c.height = h;
  Attach(c);
  return c;
}

void Release(Canvas& c) {
  SelectObject(c.dc, c.old);
  DeleteDC(c.dc);
  DeleteObject(c.bitmap);
}

// The pixels of any canvas as a 32-bit top-down DIB, padding included.
std::string Read32(const Canvas& c) {
  Info info = MakeInfo(c.width, -c.height, 32);
  std::vector<unsigned char> px(4 * static_cast<size_t>(c.width) * static_cast<size_t>(c.height));
  const int lines = GetDIBits(g_screen, c.bitmap, 0, static_cast<UINT>(c.height), px.data(),
                              reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  return Num(lines) + " " + Hex(px.data(), px.size());
}

// The stored pixels: a DIB section's bits, or a device bitmap's bits.
std::string Stored(const Canvas& c) {
  GdiFlush();
  if (c.bits != nullptr) return Hex(c.bits, c.bytes);
  std::vector<unsigned char> px(4096);
  const LONG n = GetBitmapBits(c.bitmap, static_cast<LONG>(px.size()), px.data());
  return Hex(px.data(), static_cast<size_t>(n > 0 ? n : 0));
}

// ---------------------------------------------------------------------------
// Formats used as sources and destinations.

struct Format {
  const char* name;
  int bpp;
  bool device;  // a device-dependent bitmap (1: monochrome, 32: the screen's)
  DWORD compression;
  DWORD masks[3];
};

const Format kFormats[] = {
    {"mono", 1, true, BI_RGB, {0, 0, 0}},        {"ddb32", 32, true, BI_RGB, {0, 0, 0}},
    {"dib1", 1, false, BI_RGB, {0, 0, 0}},       {"dib4", 4, false, BI_RGB, {0, 0, 0}},
    {"dib8", 8, false, BI_RGB, {0, 0, 0}},       {"dib16", 16, false, BI_RGB, {0, 0, 0}},
    {"dib565", 16, false, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}},
    {"dib24", 24, false, BI_RGB, {0, 0, 0}},     {"dib32", 32, false, BI_RGB, {0, 0, 0}},
    {"dib32bgr", 32, false, BI_BITFIELDS, {0x0000FF, 0x00FF00, 0xFF0000}},
};

// A canvas of the format with random pixels; tables are random colours.
Canvas Make(const Format& f, int w, int h, bool random) {
  if (f.device) {
    Canvas c = Device(w, h, f.bpp);
    if (random) {
      std::vector<unsigned char> px(Stride(w, f.bpp) * static_cast<size_t>(h));
      Randomise(px.data(), px.size());
      Info info = MakeInfo(w, -h, f.bpp);
      if (f.bpp == 1) {
        info.colors[1].rgbRed = info.colors[1].rgbGreen = info.colors[1].rgbBlue = 255;
      }
      if (f.bpp == 32)  // device pixels from RGB values carry 0 in the fourth byte
        for (size_t i = 3; i < px.size(); i += 4) px[i] = 0;
      SetDIBits(g_screen, c.bitmap, 0, static_cast<UINT>(h), px.data(), reinterpret_cast<BITMAPINFO*>(&info),
                DIB_RGB_COLORS);
    }
    return c;
  }
  Info info = MakeInfo(w, (w + h) % 2 ? h : -h, f.bpp, f.compression);
  if (f.compression == BI_BITFIELDS) std::memcpy(info.colors, f.masks, sizeof f.masks);
  if (f.bpp <= 8) RandomTable(info, 1 << f.bpp);
  Canvas c = Dib(info);
  if (random) Randomise(c.bits, c.bytes);
  return c;
}

// ---------------------------------------------------------------------------
// Cases.

void RasterOperations() {
  // Every code of the truth table on random 32-bit bits, with a brush and its
  // complement so that each bit sees pattern 0 and 1.
  const Format& f32 = kFormats[8];
  for (int code = 0; code < 256; ++code) {
    for (int half = 0; half < 2; ++half) {
      Canvas dst = Make(f32, 8, 2, true), src = Make(f32, 8, 2, true);
      const COLORREF color = (Random() & 0xFFFFFF) ^ (half ? 0xFFFFFFu : 0u);
      HBRUSH brush = CreateSolidBrush(color);
      HGDIOBJ old = SelectObject(dst.dc, brush);
      const BOOL ok = BitBlt(dst.dc, 0, 0, 8, 2, src.dc, 0, 0, static_cast<DWORD>(code) << 16);
      SelectObject(dst.dc, old);
      DeleteObject(brush);
      Line("rop/" + Num(code) + "/" + Num(half), Num(ok) + " " + Stored(dst));
      Release(dst);
      Release(src);
    }
  }
  // A few operations at the other depths, within one format (no conversion).
  const DWORD rops[] = {SRCCOPY, SRCAND, SRCPAINT, SRCINVERT, SRCERASE, NOTSRCCOPY, MERGEPAINT,
                        PATINVERT, DSTINVERT, BLACKNESS, WHITENESS, 0x00B80000};
  for (const Format& f : kFormats) {
    for (DWORD rop : rops) {
      Canvas dst = Make(f, 9, 3, true);
      // The source shares the destination's layout: a copy of its bitmap's
      // format through CreateCompatibleBitmap.
      Canvas src;
      src.bitmap = CreateCompatibleBitmap(dst.dc, 9, 3);
      src.width = 9;
      src.height = 3;
      Attach(src);
      BitBlt(src.dc, 0, 0, 9, 3, dst.dc, 0, 0, NOTSRCCOPY);
      BitBlt(src.dc, 0, 1, 9, 1, nullptr, 0, 0, DSTINVERT);
      // A brush that is one of the destination's own colours.
      const COLORREF color = GetPixel(dst.dc, 4, 1);
      HBRUSH brush = CreateSolidBrush(color);
      HGDIOBJ old = SelectObject(dst.dc, brush);
      const BOOL ok = BitBlt(dst.dc, 1, 0, 7, 3, src.dc, 2, 0, rop);
      SelectObject(dst.dc, old);
      DeleteObject(brush);
      Line(std::string("ropfmt/") + f.name + "/" + Num(rop), Num(ok) + " " + Stored(dst));
      Release(src);
      Release(dst);
    }
  }
}

void Conversions() {
  for (const Format& from : kFormats) {
    for (const Format& to : kFormats) {
      Canvas src = Make(from, 11, 3, true), dst = Make(to, 11, 3, true);
      // Some source pixels equal the first one, and the source DC's
      // background is its colour, for the conversion to monochrome.
      BitBlt(src.dc, 3, 0, 1, 3, src.dc, 0, 0, SRCCOPY);
      BitBlt(src.dc, 7, 1, 1, 1, src.dc, 0, 0, SRCCOPY);
      SetBkColor(src.dc, GetPixel(src.dc, 0, 0));
      SetTextColor(dst.dc, RGB(10, 20, 30));
      SetBkColor(dst.dc, RGB(200, 150, 100));
      const BOOL ok = BitBlt(dst.dc, 0, 0, 11, 3, src.dc, 0, 0, SRCCOPY);
      Line(std::string("conv/") + from.name + "/" + to.name, Num(ok) + " " + Stored(dst));
      Release(src);
      Release(dst);
    }
  }
  // What the colours of the DC stand for, by the top byte of the COLORREF.
  const DWORD tops[] = {0x00, 0x02, 0x04, 0x10, 0x80, 0xFE, 0xFF};
  for (DWORD top : tops) {
    Canvas src = Make(kFormats[8], 8, 1, false), mono = Make(kFormats[0], 8, 1, false);
    const DWORD px[8] = {0x00040506, 0xFF040506, 0x00040506, 0x01040506, 0x00112233, 0x00040506, 0, 0x00040506};
    std::memcpy(src.bits, px, sizeof px);
    SetBkColor(src.dc, (top << 24) | 0x060504);
    BitBlt(mono.dc, 0, 0, 8, 1, src.dc, 0, 0, SRCCOPY);
    HBRUSH brush = CreateSolidBrush((top << 24) | 0x302010);
    HGDIOBJ old = SelectObject(src.dc, brush);
    PatBlt(src.dc, 0, 0, 2, 1, PATCOPY);
    SelectObject(src.dc, old);
    DeleteObject(brush);
    SetTextColor(src.dc, (top << 24) | 0x0C0B0A);
    SetBkColor(src.dc, (top << 24) | 0x030201);
    BitBlt(src.dc, 4, 0, 4, 1, mono.dc, 0, 0, SRCCOPY);
    Line("colorref/" + Num(top), Stored(mono) + " " + Stored(src) + " " + Num(GetBkColor(src.dc)));
    Release(src);
    Release(mono);
  }
}

void Stretching() {
  struct Size {
    int sw, sh, dw, dh;
  };
  const Size sizes[] = {{8, 8, 16, 16}, {8, 8, 5, 5}, {8, 8, 3, 7}, {5, 3, 11, 9}, {7, 7, 2, 3},
                        {6, 6, 1, 1},   {4, 4, 4, 9}, {9, 2, 4, 2}, {16, 16, 7, 6}, {3, 5, 16, 16}};
  const Format& f32 = kFormats[8];
  for (int mode = BLACKONWHITE; mode <= HALFTONE; ++mode) {
    for (const Size& z : sizes) {
      Canvas src = Make(f32, 16, 16, true), dst = Make(f32, 16, 16, true);
      SetStretchBltMode(dst.dc, mode);
      const BOOL ok = StretchBlt(dst.dc, 0, 0, z.dw, z.dh, src.dc, 0, 0, z.sw, z.sh, SRCCOPY);
      Line("stretch/" + Num(mode) + "/" + Num(z.sw) + "x" + Num(z.sh) + "-" + Num(z.dw) + "x" + Num(z.dh),
           Num(ok) + " " + Stored(dst));
      Release(src);
      Release(dst);
    }
    struct Placed {
      const char* name;
      int dx, dy, dw, dh, sx, sy, sw, sh;
      DWORD rop;
    };
    const Placed placed[] = {
        {"offset", 2, 3, 6, 5, 5, 4, 3, 4, SRCCOPY},
        {"outside", 0, 0, 12, 12, 12, 12, 8, 8, SRCCOPY},
        {"mirror-x", 9, 0, -6, 6, 1, 1, 4, 4, SRCCOPY},
        {"mirror-y", 0, 9, 6, -6, 1, 1, 3, 3, SRCCOPY},
        {"xor", 1, 1, 10, 10, 2, 2, 5, 5, SRCINVERT},
        {"and-shrink", 0, 0, 5, 5, 0, 0, 10, 10, SRCAND},
        {"equal", 1, 1, 6, 6, 3, 3, 6, 6, SRCCOPY},
    };
    for (const Placed& p : placed) {
      Canvas src = Make(f32, 16, 16, true), dst = Make(f32, 16, 16, true);
      SetStretchBltMode(dst.dc, mode);
      const BOOL ok = StretchBlt(dst.dc, p.dx, p.dy, p.dw, p.dh, src.dc, p.sx, p.sy, p.sw, p.sh, p.rop);
      Line("stretch/" + Num(mode) + "/" + p.name, Num(ok) + " " + Stored(dst));
      Release(src);
      Release(dst);
    }
    // Across formats: does gathering happen before or after the conversion?
    const int pairs[][2] = {{4, 8}, {8, 0}, {0, 8}, {8, 7}, {5, 8}, {8, 4}};
    for (const auto& pair : pairs) {
      const Format& from = kFormats[pair[0]];
      const Format& to = kFormats[pair[1]];
      Canvas src = Make(from, 12, 12, true), dst = Make(to, 12, 12, true);
      BitBlt(src.dc, 1, 0, 3, 12, src.dc, 0, 0, SRCCOPY);
      SetBkColor(src.dc, GetPixel(src.dc, 0, 0));
      SetTextColor(dst.dc, RGB(10, 20, 30));
      SetBkColor(dst.dc, RGB(200, 150, 100));
      SetStretchBltMode(dst.dc, mode);
      const BOOL ok = StretchBlt(dst.dc, 0, 0, 5, 7, src.dc, 0, 0, 12, 12, SRCCOPY);
      const BOOL ok2 = StretchBlt(dst.dc, 5, 5, 7, 7, src.dc, 0, 0, 3, 4, SRCCOPY);
      Line(std::string("stretchfmt/") + Num(mode) + "/" + from.name + "/" + to.name,
           Num(ok) + Num(ok2) + " " + Stored(dst));
      Release(src);
      Release(dst);
    }
  }
}

// A DIB with random bits and rows that are easy to tell apart.
struct Bits {
  Info info;
  std::vector<unsigned char> px;
};
Bits RandomDib(int w, int h, int bpp) {
  Bits b;
  b.info = MakeInfo(w, h, bpp);
  if (bpp <= 8) RandomTable(b.info, 1 << bpp);
  b.px.resize(Stride(w, bpp) * static_cast<size_t>(h < 0 ? -h : h));
  Randomise(b.px.data(), b.px.size());
  return b;
}

void DibsToDevices() {
  const int depths[] = {1, 4, 8, 16, 24, 32};
  const Format& f32 = kFormats[8];
  struct Band {
    int dx, dy, w, h, sx, sy, start, lines;
  };
  const Band bands[] = {{0, 0, 7, 6, 0, 0, 0, 6}, {1, 2, 5, 3, 1, 2, 0, 6}, {0, 0, 7, 2, 0, 4, 0, 6},
                        {0, 0, 7, 6, 0, 0, 2, 3}, {2, 1, 3, 4, 2, 1, 1, 4}, {0, 0, 4, 4, 5, 3, 0, 6},
                        {-2, -1, 7, 6, 0, 0, 0, 6}, {0, 0, 7, 5, 0, -2, 0, 6}, {0, 0, 3, 3, 0, 0, 7, 2}};
  for (int bpp : depths) {
    for (int topDown = 0; topDown < 2; ++topDown) {
      const Bits dib = RandomDib(7, topDown ? -6 : 6, bpp);
      for (size_t i = 0; i < sizeof bands / sizeof bands[0]; ++i) {
        const Band& b = bands[i];
        Canvas dst = Make(f32, 8, 8, true);
        const int r = SetDIBitsToDevice(dst.dc, b.dx, b.dy, static_cast<DWORD>(b.w), static_cast<DWORD>(b.h), b.sx,
                                        b.sy, static_cast<UINT>(b.start), static_cast<UINT>(b.lines), dib.px.data(),
                                        reinterpret_cast<const BITMAPINFO*>(&dib.info), DIB_RGB_COLORS);
        Line("setdibits/" + Num(bpp) + "/" + Num(topDown) + "/" + Num(static_cast<long long>(i)),
             Num(r) + " " + Stored(dst));
        Release(dst);
      }
      struct Stretch {
        int dx, dy, dw, dh, sx, sy, sw, sh;
      };
      const Stretch stretches[] = {{0, 0, 7, 6, 0, 0, 7, 6}, {0, 0, 7, 3, 0, 3, 7, 3}, {0, 0, 7, 3, 0, 1, 7, 3},
                                   {0, 0, 8, 8, 1, 1, 4, 4}, {0, 0, 3, 3, 0, 0, 7, 6}, {1, 1, 6, 4, 2, 2, 3, 2},
                                   {0, 0, 8, 8, 5, 4, 4, 4}, {0, 0, 7, 3, 0, 0, 7, 3}};
      const DWORD rops[] = {SRCCOPY, SRCAND, SRCPAINT, SRCINVERT};
      for (DWORD rop : rops) {
        for (int mode = BLACKONWHITE; mode <= HALFTONE; mode += (rop == SRCCOPY ? 1 : 3)) {
          for (size_t i = 0; i < sizeof stretches / sizeof stretches[0]; ++i) {
            const Stretch& s = stretches[i];
            Canvas dst = Make(f32, 8, 8, true);
            SetStretchBltMode(dst.dc, mode);
            const int r = StretchDIBits(dst.dc, s.dx, s.dy, s.dw, s.dh, s.sx, s.sy, s.sw, s.sh, dib.px.data(),
                                        reinterpret_cast<const BITMAPINFO*>(&dib.info), DIB_RGB_COLORS, rop);
            Line("stretchdibits/" + Num(bpp) + "/" + Num(topDown) + "/" + Num(rop) + "/" + Num(mode) + "/" +
                     Num(static_cast<long long>(i)),
                 Num(r) + " " + Stored(dst));
            Release(dst);
          }
        }
      }
    }
  }
  // Into other destination formats, and onto a monochrome bitmap.
  for (const Format& to : kFormats) {
    const Bits dib = RandomDib(7, 6, 32);
    Canvas dst = Make(to, 8, 8, true);
    const int r = SetDIBitsToDevice(dst.dc, 0, 0, 7, 6, 0, 0, 0, 6, dib.px.data(),
                                    reinterpret_cast<const BITMAPINFO*>(&dib.info), DIB_RGB_COLORS);
    Line(std::string("setdibitsfmt/") + to.name, Num(r) + " " + Stored(dst));
    Release(dst);
  }
}

std::string Header(const BITMAPINFOHEADER& h) {
  return Num(h.biSize) + "," + Num(h.biWidth) + "," + Num(h.biHeight) + "," + Num(h.biPlanes) + "," +
         Num(h.biBitCount) + "," + Num(h.biCompression) + "," + Num(h.biSizeImage) + "," +
         Num(h.biXPelsPerMeter) + "," + Num(h.biYPelsPerMeter) + "," + Num(h.biClrUsed) + "," +
         Num(h.biClrImportant);
}

void ReadingBits() {
  const int depths[] = {0, 1, 4, 8, 16, 24, 32};
  for (const Format& from : kFormats) {
    Canvas src = Make(from, 5, 3, true);
    for (int bpp : depths) {
      for (int sign = 0; sign < 2; ++sign) {
        for (int compression = 0; compression < 2; ++compression) {
          if (compression == 1 && bpp != 16 && bpp != 32) continue;
          if (bpp == 0 && (sign == 1 || compression == 1)) continue;
          Info info;
          std::memset(&info, 0xEE, sizeof info);
          info.h.biSize = sizeof(BITMAPINFOHEADER);
          info.h.biWidth = 9;  // the bitmap's own size is filled in
          info.h.biHeight = sign ? -4 : 4;
          info.h.biPlanes = 1;
          info.h.biBitCount = static_cast<WORD>(bpp);
          info.h.biCompression = compression ? BI_BITFIELDS : BI_RGB;
          const int r = GetDIBits(g_screen, src.bitmap, 0, 3, nullptr, reinterpret_cast<BITMAPINFO*>(&info),
                                  DIB_RGB_COLORS);
          // The 8-bit table for a bitmap without one of its own is the
          // layer's choice, not compared (see kKnownDifferences).
          const size_t tableBytes = bpp == 0 ? 0 : bpp <= 8 ? (4u << bpp) : compression ? 12 : 16;
          Line(std::string("getdibits/hdr/") + from.name + "/" + Num(bpp) + "/" + Num(sign) + "/" + Num(compression),
               Num(r) + " " + Header(info.h) + " " + Hex(info.colors, tableBytes));
          if (bpp == 0) continue;
          info.h.biWidth = 5;
          info.h.biHeight = sign ? -3 : 3;
          std::vector<unsigned char> px(Stride(5, bpp) * 3 + 8, 0xEE);
          const int n = GetDIBits(g_screen, src.bitmap, 0, 3, px.data(), reinterpret_cast<BITMAPINFO*>(&info),
                                  DIB_RGB_COLORS);
          Line(std::string("getdibits/bits/") + from.name + "/" + Num(bpp) + "/" + Num(sign) + "/" + Num(compression),
               Num(n) + " " + Header(info.h) + " " + Hex(px.data(), px.size()));
        }
      }
    }
    Release(src);
  }
  // Partial scans of a taller bitmap, and a DIB smaller than the bitmap.
  Canvas src = Make(kFormats[1], 5, 6, true);
  struct Scan {
    int height, start, lines;
  };
  const Scan scans[] = {{6, 0, 6}, {6, 2, 3}, {6, 4, 9}, {-6, 1, 2}, {-6, 0, 4}, {-6, 3, 3}, {4, 0, 4}, {-4, 1, 2}};
  for (size_t i = 0; i < sizeof scans / sizeof scans[0]; ++i) {
    Info info = MakeInfo(5, scans[i].height, 32);
    std::vector<unsigned char> px(Stride(5, 32) * 6 + 4, 0xEE);
    const int n = GetDIBits(g_screen, src.bitmap, static_cast<UINT>(scans[i].start), static_cast<UINT>(scans[i].lines),
                            px.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    Line("getdibits/scan/" + Num(static_cast<long long>(i)), Num(n) + " " + Hex(px.data(), px.size()));
  }
  Release(src);
}

void Objects() {
  // What CreateCompatibleBitmap makes for each kind of DC.
  for (const Format& f : kFormats) {
    Canvas model = Make(f, 3, 2, false);
    HBITMAP made = CreateCompatibleBitmap(model.dc, 5, 3);
    BITMAP bm;
    std::memset(&bm, 0, sizeof bm);
    const int n = GetObjectW(made, sizeof bm, &bm);
    DIBSECTION ds;
    std::memset(&ds, 0, sizeof ds);
    const int m = GetObjectW(made, sizeof ds, &ds);
    Line(std::string("compatible/") + f.name,
         Num(n) + " " + Num(m == static_cast<int>(sizeof ds)) + " " + Num(bm.bmType) + "," + Num(bm.bmWidth) + "," +
             Num(bm.bmHeight) + "," + Num(bm.bmWidthBytes) + "," + Num(bm.bmPlanes) + "," + Num(bm.bmBitsPixel) +
             "," + Num(bm.bmBits != nullptr) + " " + (m == static_cast<int>(sizeof ds) ? Header(ds.dsBmih) : "-") +
             " " + Num(ds.dsBitfields[0]) + "," + Num(ds.dsBitfields[1]) + "," + Num(ds.dsBitfields[2]));
    DeleteObject(made);
    Release(model);
  }
  const int sizes[][2] = {{0, 3}, {3, 0}, {-2, 3}, {4, -5}};
  for (const auto& z : sizes) {
    HBITMAP made = CreateCompatibleBitmap(g_screen, z[0], z[1]);
    BITMAP bm;
    std::memset(&bm, 0, sizeof bm);
    GetObjectW(made, sizeof bm, &bm);
    Line("compatiblesize/" + Num(z[0]) + "x" + Num(z[1]),
         Num(made != nullptr) + " " + Num(bm.bmWidth) + "," + Num(bm.bmHeight) + "," + Num(bm.bmBitsPixel));
    DeleteObject(made);
  }
  // A memory DC's defaults, and the stretch mode setter.
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ bitmap = GetCurrentObject(dc, OBJ_BITMAP);
  BITMAP bm;
  std::memset(&bm, 0, sizeof bm);
  GetObjectW(bitmap, sizeof bm, &bm);
  const int modes[] = {0, 5, -1, HALFTONE, COLORONCOLOR, WHITEONBLACK};
  std::string set;
  for (int mode : modes) set += Num(SetStretchBltMode(dc, mode)) + "," + Num(GetStretchBltMode(dc)) + ";";
  Line("memorydc", Num(GetBkColor(dc)) + " " + Num(GetTextColor(dc)) + " " + Num(GetStretchBltMode(dc)) + " " +
                       Num(GetCurrentObject(dc, OBJ_BRUSH) == GetStockObject(WHITE_BRUSH)) + " " +
                       Num(GetCurrentObject(dc, OBJ_PAL) == GetStockObject(DEFAULT_PALETTE)) + " " +
                       Num(bm.bmWidth) + "," + Num(bm.bmHeight) + "," + Num(bm.bmBitsPixel) + " " + set);
  DeleteDC(dc);

  // CreateDIBitmap for the screen, for a memory DC and for no DC.
  const Bits dib = RandomDib(4, -3, 24);
  HDC memory = CreateCompatibleDC(g_screen);
  HDC dcs[] = {g_screen, memory, nullptr};
  for (int i = 0; i < 3; ++i) {
    HBITMAP made = CreateDIBitmap(dcs[i], &dib.info.h, CBM_INIT, dib.px.data(),
                                  reinterpret_cast<const BITMAPINFO*>(&dib.info), DIB_RGB_COLORS);
    std::memset(&bm, 0, sizeof bm);
    GetObjectW(made, sizeof bm, &bm);
    Canvas c;
    c.bitmap = made;
    c.width = bm.bmWidth;
    c.height = bm.bmHeight;
    Line("createdibitmap/" + Num(i), Num(bm.bmWidth) + "," + Num(bm.bmHeight) + "," + Num(bm.bmBitsPixel) + " " +
                                         Read32(c));
    DeleteObject(made);
  }
  DeleteDC(memory);

  // Brushes and single pixels.
  Canvas c = Make(kFormats[8], 6, 2, false);
  const int stock[] = {WHITE_BRUSH, LTGRAY_BRUSH, GRAY_BRUSH, DKGRAY_BRUSH, BLACK_BRUSH, NULL_BRUSH};
  for (int i = 0; i < 6; ++i) {
    RECT r = {i, 0, i + 1, 2};
    FillRect(c.dc, &r, static_cast<HBRUSH>(GetStockObject(stock[i])));
  }
  RECT inverted = {4, 1, 2, 0};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(c.dc, &inverted, red);
  DeleteObject(red);
  const COLORREF set1 = SetPixel(c.dc, 5, 1, RGB(1, 2, 3));
  Line("brushes", Stored(c) + " " + Num(set1) + " " + Num(GetPixel(c.dc, 5, 1)) + " " + Num(GetPixel(c.dc, 6, 0)));
  Release(c);
}

// ---------------------------------------------------------------------------

// Where Wine's GDI and the layer part, and why; the comparison lets these
// lines differ. Each test looks at the parts of a case name.
std::vector<std::string> Parts(const std::string& name) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t slash; (slash = name.find('/', start)) != std::string::npos; start = slash + 1)
    parts.push_back(name.substr(start, slash - start));
  parts.push_back(name.substr(start));
  return parts;
}

// The depth of a format named in a case, 0 when unknown.
int DepthOf(const std::string& format) {
  for (const Format& f : kFormats)
    if (format == f.name) return f.bpp;
  return 0;
}

const char* KnownDifference(const std::string& name) {
  const std::vector<std::string> p = Parts(name);
  if (p[0] == "stretchdibits" && p.size() == 6) {
    // stretchdibits/depth/top-down/rop/mode/case
    if (p[2] == "1" && p[3] != Num(SRCCOPY))
      return "top-down DIB, raster operation other than SRCCOPY: Wine measures the source y from the top edge "
             "(and answers a negative height), unlike its own SRCCOPY path; the layer measures from the bottom "
             "edge for every operation";
    if (p[2] == "1" && p[3] == Num(SRCCOPY) && p[5] == "7")
      return "top-down DIB, SRCCOPY at equal sizes from source y 0: Wine draws the top rows, the layer the bottom "
             "rows, as it does for every other source y";
    if (p[4] == Num(HALFTONE) && p[5] == "6")
      return "HALFTONE with a source rectangle partly outside the picture: Wine re-scales onto the clipped "
             "rectangles, the layer keeps the whole rectangles' scale as the other modes do";
  }
  if (name == "stretch/4/outside")
    return "HALFTONE with a source rectangle partly outside the picture: Wine re-scales onto the clipped "
           "rectangles, the layer keeps the whole rectangles' scale as the other modes do";
  if (p[0] == "stretchfmt" && p.size() == 4 && p[1] == Num(HALFTONE) && DepthOf(p[3]) <= 8)
    return "HALFTONE onto an indexed or monochrome bitmap: Wine dithers, the layer takes the nearest colour";
  // conv/from/to, stretchfmt/mode/from/to
  const bool toMono = (p[0] == "conv" || p[0] == "stretchfmt") && p.size() >= 3 && p.back() == "mono";
  if ((toMono && DepthOf(p[p.size() - 2]) == 32) || p[0] == "colorref")
    return "32-bit pixel onto a monochrome bitmap: Wine compares all four bytes with the background colour, "
           "the layer the colour bytes only, as the fourth byte of a 32-bit pixel is unused; a pixel with "
           "alpha matches its colour";
  if (p[0] == "getdibits" && p.size() == 6 && (p[1] == "hdr" || p[1] == "bits")) {
    // getdibits/hdr|bits/format/depth/sign/bitfields
    if (p[3] == "8" && p[2] != "dib8")
      return "8-bit DIB of a bitmap without an 8-bit colour table: the default table is the layer's own";
    if (p[5] == "1" && Num(DepthOf(p[2])) != p[3])
      return "BI_BITFIELDS for a bitmap of another depth: Wine writes colours where the masks belong and "
             "encodes with them; the layer writes the default masks, as Windows documents";
  }
  return nullptr;
}

void Run() {
  g_screen = GetDC(nullptr);
  RasterOperations();
  Conversions();
  Stretching();
  DibsToDevices();
  ReadingBits();
  Objects();
  ReleaseDC(nullptr, g_screen);
}

std::map<std::string, std::string> Split(const std::vector<std::string>& lines) {
  std::map<std::string, std::string> m;
  for (const std::string& l : lines) {
    const size_t colon = l.find(": ");
    if (colon != std::string::npos) m[l.substr(0, colon)] = l.substr(colon + 2);
  }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  Run();
  if (argc == 3 && std::strcmp(argv[1], "--compare") == 0) {
    std::ifstream in(argv[2]);
    std::vector<std::string> theirs;
    for (std::string l; std::getline(in, l);) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      theirs.push_back(l);
    }
    const auto mine = Split(g_lines), other = Split(theirs);
    if (other.empty()) {
      std::printf("no reference lines in %s\n", argv[2]);
      return 1;
    }
    int unexplained = 0, explained = 0;
    std::map<std::string, int> reasons;
    for (const auto& [name, text] : mine) {
      auto it = other.find(name);
      if (it != other.end() && it->second == text) continue;
      const char* why = KnownDifference(name);
      if (why != nullptr) {
        ++explained;
        ++reasons[why];
        continue;
      }
      ++unexplained;
      std::printf("DIFF %s\n  layer: %s\n  wine:  %s\n", name.c_str(), text.c_str(),
                  it != other.end() ? it->second.c_str() : "(missing)");
    }
    for (const auto& [name, text] : other)
      if (mine.find(name) == mine.end()) {
        ++unexplained;
        std::printf("DIFF %s missing from the layer's dump\n", name.c_str());
      }
    for (const auto& [why, count] : reasons) std::printf("explained (%d cases): %s\n", count, why.c_str());
    std::printf("%zu cases, %d explained differences, %d unexplained\n", mine.size(), explained, unexplained);
    return unexplained == 0 ? 0 : 1;
  }
  FILE* out = stdout;
  if (argc == 2) out = std::fopen(argv[1], "wb");
  if (out == nullptr) return 1;
  for (const std::string& l : g_lines) std::fprintf(out, "%s\n", l.c_str());
  if (out != stdout) std::fclose(out);
  return 0;
}
