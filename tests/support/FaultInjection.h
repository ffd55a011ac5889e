// Helpers for the tests that make picture allocations fail: a guard that
// arms the hook and tells whether it fired, a walk over every allocation an
// operation makes, and a snapshot that tells whether a picture changed.
#ifndef PXV_TESTS_SUPPORT_FAULT_INJECTION_H
#define PXV_TESTS_SUPPORT_FAULT_INJECTION_H

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "QZCImageData.h"
#include "base/AllocationFaults.h"

namespace pxvtest::fail {

// Fails the picture allocation after `skip` others for its lifetime.
class AllocationFault {
 public:
  explicit AllocationFault(int skip) { QZFailImageAllocationAfter(skip); }
  ~AllocationFault() { Disarm(); }
  AllocationFault(const AllocationFault&) = delete;
  AllocationFault& operator=(const AllocationFault&) = delete;

  // Turns the hook off; answers whether the failure happened.
  bool Disarm() {
    if (!m_disarmed) {
      m_fired = QZFailImageAllocationAfter(-1) < 0;
      m_disarmed = true;
    }
    return m_fired;
  }

 private:
  bool m_disarmed = false;
  bool m_fired = false;
};

// Runs step(skip) for skip = 0, 1, 2, ...; step arms an AllocationFault
// with skip, runs the operation, checks what it left and answers whether
// the failure fired. The walk ends with the first step in which it did not
// (the operation made fewer allocations than that); the answer is the
// number of allocations the operation made.
template <class Step>
int WalkAllocations(Step step) {
  constexpr int kLimit = 64;
  int skip = 0;
  while (skip < kLimit && step(skip)) ++skip;
  EXPECT_LT(skip, kLimit) << "the operation never got through";
  return skip;
}

// Everything a picture holds: the header, its table and spare bytes, and
// the pixels. Equal snapshots mean an unchanged picture.
struct Snapshot {
  bool loaded = false;
  std::vector<unsigned char> header;
  std::vector<unsigned char> pixels;

  explicit Snapshot(QZCImageData& image) {
    loaded = image.IsLoaded();
    if (!loaded) return;
    const int bpp = image.GetBitsPerPixel();
    const size_t entries = bpp == 1 ? 2 : bpp == 4 ? 16 : bpp == 8 ? 256 : 0;
    const auto* h = reinterpret_cast<const unsigned char*>(image.GetBitmapInfo());
    header.assign(h, h + sizeof(BITMAPINFOHEADER) + 4 * entries + 4);
    pixels.assign(image.GetBits(), image.GetBits() + image.GetImageSize());
  }
  bool operator==(const Snapshot& o) const {
    return loaded == o.loaded && header == o.header && pixels == o.pixels;
  }
};

// A w x h picture of the depth with random pixels; indexed ones get a
// random table, and the header a resolution, so that any re-creation shows.
inline void Randomise(QZCImageData& image, int w, int h, int bpp, unsigned seed) {
  ASSERT_TRUE(image.Create(w, h, bpp));
  std::mt19937 random(seed);
  unsigned char* bits = image.GetBits();
  for (long i = 0; i < image.GetImageSize(); ++i) bits[i] = static_cast<unsigned char>(random());
  RGBQUAD* table = image.GetColorTable();
  if (table != nullptr)
    for (int i = 0; i < image.GetNumColorEntries(); ++i) {
      const unsigned v = random();
      table[i] = RGBQUAD{static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16), 0};
    }
  image.GetBitmapInfoHeader()->biXPelsPerMeter = 2835;
  image.GetBitmapInfoHeader()->biYPelsPerMeter = 3937;
}

}  // namespace pxvtest::fail

#endif
