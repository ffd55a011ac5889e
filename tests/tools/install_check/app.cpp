// An application of the installed library: it sees only the installed
// headers and links only the installed shared library.
#include <QZPixorvane.h>

#include <cstdio>

int main() {
  QZCImageData image;
  if (!image.Create(3, 2, 24)) {
    std::fprintf(stderr, "Create(3, 2, 24) failed\n");
    return 1;
  }
  std::printf("stride %ld\n", image.GetBytesPerLine());
  if (!image.SetColorForPixel(1, 1, static_cast<DWORD>(RGB(10, 20, 30)))) {
    std::fprintf(stderr, "SetColorForPixel failed\n");
    return 1;
  }
  std::printf("pixel 0x%08X\n", static_cast<unsigned>(image.GetColorFromPixel(1, 1)));
  return 0;
}
