// Pictures for the benchmarks that run beside Pillow: a raw file named by an
// environment variable (blue, green, red rows without padding, as
// bench/pillow_reference.py writes them), or a generated one of the same kind.
#ifndef PXV_BENCH_BENCHPICTURES_H
#define PXV_BENCH_BENCHPICTURES_H

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "QZCImageData.h"

namespace pxvbench {

inline bool LoadRaw(const char* variable, int width, int height, QZCImageData& image) {
  const char* path = std::getenv(variable);
  if (path == nullptr || !image.Create(width, height, 24)) return false;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  bool ok = true;
  for (int y = 0; y < height && ok; ++y)
    ok = std::fread(image.GetBits(0, y), 3, (size_t)width, f) == (size_t)width;
  std::fclose(f);
  return ok;
}

// Smooth colour fields, a few hard edges and a little noise, as in a photo.
inline void Generate(int width, int height, QZCImageData& image) {
  image.Create(width, height, 24);
  unsigned seed = 12345;
  for (int y = 0; y < height; ++y) {
    unsigned char* row = image.GetBits(0, y);
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int noise = (int)((seed >> 16) & 15) - 8;
      const double u = (double)x / width, v = (double)y / height;
      int r = (int)(128 + 100 * std::sin(6.0 * u + 1.0) * std::cos(4.0 * v));
      int g = (int)(128 + 90 * std::sin(3.0 * u * v + 2.0));
      int b = (int)(128 + 110 * std::cos(5.0 * v - 2.0 * u));
      if (((x / 250) + (y / 180)) % 5 == 0) r = 255 - r;
      const int c[3] = {b + noise, g + noise, r + noise};
      for (int k = 0; k < 3; ++k) row[3 * x + k] = (unsigned char)(c[k] < 0 ? 0 : c[k] > 255 ? 255 : c[k]);
    }
  }
}

}  // namespace pxvbench

#endif
