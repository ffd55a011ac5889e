// Creates a small bitmap at every depth the library holds and prints its
// geometry: the quickest check that the library is installed and works.
#include <cstdio>

#include "QZPixorvane.h"

int main() {
  const int depths[] = {1, 4, 8, 16, 24, 32};
  std::printf("%-6s %-6s %-6s %-7s %-8s %-8s\n", "depth", "width", "height", "stride", "bytes",
              "colours");
  for (int depth : depths) {
    QZCImageData image;
    if (!image.Create(37, 20, depth)) {
      std::fprintf(stderr, "cannot create a %d-bit image\n", depth);
      return 1;
    }
    std::printf("%-6d %-6ld %-6ld %-7ld %-8ld %-8d\n", image.GetBitsPerPixel(), image.GetWidth(),
                image.GetHeight(), image.GetBytesPerLine(), image.GetImageSize(),
                image.GetNumColorEntries());
  }
  QZCImageData rgb;
  rgb.Create(3, 2, 24);
  rgb.SetColorForPixel(1, 1, static_cast<DWORD>(RGB(0x12, 0x34, 0x56)));
  std::printf("pixel (1, 1) of a 3 x 2 24-bit image: 0x%08X\n",
              static_cast<unsigned>(rgb.GetColorFromPixel(1, 1)));
  return 0;
}
