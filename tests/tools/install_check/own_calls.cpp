// An application of the installed library that defines its own GlobalAlloc
// and BitBlt. The library's calls must still reach the library's own
// functions: GetDIB gives a DIB in the library's global memory, which the
// application then locks and frees through the library, and DrawTransparent
// draws.
#include <QZPixorvane.h>

#include <cstdio>
#include <cstring>

namespace {
int g_allocs = 0;
int g_blits = 0;

int Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  return 1;
}
}  // namespace

extern "C" HGLOBAL WINAPI GlobalAlloc(UINT, SIZE_T) {
  ++g_allocs;
  return nullptr;
}

extern "C" BOOL WINAPI BitBlt(HDC, int, int, int, int, HDC, int, int, DWORD) {
  ++g_blits;
  return FALSE;
}

int main() {
  QZCImageData image;
  if (!image.Create(5, 3, 24)) return Fail("Create(5, 3, 24) failed");
  image.SetColorForPixel(1, 1, static_cast<DWORD>(RGB(10, 20, 30)));

  void* dib = image.GetDIB();
  if (dib == nullptr) return Fail("GetDIB gave no DIB");
  const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
  if (header == nullptr) return Fail("GlobalLock refused the DIB");
  if (header->biWidth != 5 || header->biBitCount != 24 || GlobalSize(dib) < 40 + 16 * 3)
    return Fail("the DIB's header is wrong");
  GlobalUnlock(dib);
  if (GlobalFree(dib) != nullptr) return Fail("GlobalFree refused the DIB");

  // A transparent draw goes through BitBlt for each of its steps.
  BITMAPINFO info;
  std::memset(&info, 0, sizeof info);
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 5;
  info.bmiHeader.biHeight = -3;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP canvas = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  if (canvas == nullptr || dc == nullptr) return Fail("no canvas");
  HGDIOBJ old = SelectObject(dc, canvas);
  if (!image.DrawTransparent(dc, 0, 0, 5, 3, 0, 0, RGB(0, 0, 0))) return Fail("DrawTransparent failed");
  const DWORD drawn = static_cast<const DWORD*>(bits)[5 + 1] & 0x00FFFFFF;
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(canvas);
  if (drawn != 0x000A141E) return Fail("DrawTransparent did not draw the picture");

  if (g_allocs != 0 || g_blits != 0) return Fail("the library called the application's GlobalAlloc or BitBlt");
  std::printf("own calls kept\n");
  return 0;
}
