// Helpers for the drawing tests: DIB headers, a DIB section in a memory DC
// to draw into and read back, and a fixture that checks the live-object
// count after every test.
#ifndef PXV_TESTS_SUPPORT_TEST_CANVAS_H
#define PXV_TESTS_SUPPORT_TEST_CANVAS_H

#include <gtest/gtest.h>

#include <cstring>

#include "QZWin32.h"

namespace pxvtest {

// Every test leaves the live-object count where it found it.
class GdiTest : public testing::Test {
 protected:
  void SetUp() override { m_baseline = QZGetLiveGdiObjectCount(); }
  void TearDown() override {
    QZFailNextGdiObjects(0);
    QZFailGdiObjectAfter(-1);
    EXPECT_EQ(QZGetLiveGdiObjectCount(), m_baseline) << "a GDI object outlived the test";
  }

 private:
  long m_baseline = 0;
};

struct Info {
  BITMAPINFOHEADER h;
  RGBQUAD colors[256];
};

inline Info MakeInfo(int w, int h, int bpp, DWORD compression = BI_RGB) {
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

inline const BITMAPINFO* AsInfo(const Info& info) { return reinterpret_cast<const BITMAPINFO*>(&info); }

// A DIB section selected into a memory DC of its own.
class Canvas {
 public:
  explicit Canvas(const Info& info) {
    void* bits = nullptr;
    m_bitmap = CreateDIBSection(nullptr, AsInfo(info), DIB_RGB_COLORS, &bits, nullptr, 0);
    m_bits = static_cast<unsigned char*>(bits);
    m_dc = CreateCompatibleDC(nullptr);
    m_old = SelectObject(m_dc, m_bitmap);
    m_stride = static_cast<size_t>((info.h.biWidth * info.h.biBitCount + 31) / 32 * 4);
    m_height = info.h.biHeight < 0 ? -info.h.biHeight : info.h.biHeight;
    m_topDown = info.h.biHeight < 0;
    m_width = info.h.biWidth;
  }
  Canvas(int w, int h) : Canvas(MakeInfo(w, -h, 32)) {}
  ~Canvas() {
    SelectObject(m_dc, m_old);
    DeleteDC(m_dc);
    DeleteObject(m_bitmap);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC dc() const { return m_dc; }
  int width() const { return m_width; }
  int height() const { return m_height; }
  HBITMAP bitmap() const { return m_bitmap; }
  unsigned char* Row(int y) const {
    return m_bits + static_cast<size_t>(m_topDown ? y : m_height - 1 - y) * m_stride;
  }
  DWORD& Pixel32(int x, int y) const { return reinterpret_cast<DWORD*>(Row(y))[x]; }
  void Fill32(DWORD v) const {
    for (int y = 0; y < m_height; ++y)
      for (size_t x = 0; x < m_stride / 4; ++x) reinterpret_cast<DWORD*>(Row(y))[x] = v;
  }

 private:
  HBITMAP m_bitmap;
  HDC m_dc;
  HGDIOBJ m_old;
  unsigned char* m_bits;
  size_t m_stride;
  int m_height;
  bool m_topDown;
  int m_width;
};

}  // namespace pxvtest

#endif
