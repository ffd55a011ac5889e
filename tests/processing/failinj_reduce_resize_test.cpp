// Colour reduction and resizing with a picture allocation made to fail: a
// result that cannot be made leaves the caller's picture exactly as it was,
// and a reduction that fails at the end of a resize fails the resize.
#include <gtest/gtest.h>

#include <string>

#include "QZCImageData.h"
#include "FaultInjection.h"

namespace {

using pxvtest::fail::AllocationFault;
using pxvtest::fail::Randomise;
using pxvtest::fail::Snapshot;
using pxvtest::fail::WalkAllocations;

const int kDepths[] = {1, 4, 8, 16, 24, 32};

TEST(AllocationFaultQuantize, AReductionThatCannotMakeItsResultKeepsThePicture) {
  for (int target : {1, 4, 8})
    for (int bpp : kDepths) {
      if (bpp == target) continue;
      SCOPED_TRACE(std::to_string(bpp) + " to " + std::to_string(target));
      const int made = WalkAllocations([bpp, target](int skip) {
        QZCImageData image;
        // Enough pixels for the octree to fold and the median cut to split.
        Randomise(image, 19, 7, bpp, 40 + bpp);
        const Snapshot before(image);
        AllocationFault fault(skip);
        const bool ok = image.Quantize(target);
        const bool fired = fault.Disarm();
        if (fired) {
          EXPECT_FALSE(ok) << skip;
          EXPECT_EQ(Snapshot(image), before) << skip;
        } else {
          EXPECT_TRUE(ok);
          EXPECT_EQ(image.GetBitsPerPixel(), target);
          EXPECT_EQ(image.GetWidth(), 19);
          EXPECT_EQ(image.GetHeight(), 7);
        }
        return fired;
      });
      EXPECT_GE(made, 1);
    }
}

struct Size {
  const char* what;
  int width, height;
};
// From a 7 x 5 source: every road through the resampler.
const Size kSizes[] = {
    {"both extents", 4, 3}, {"the width only", 9, 5}, {"the height only", 7, 2}, {"the same size", 7, 5}};

TEST(AllocationFaultResize, ResizingIntoAnotherImageFailsWithTheSourceUntouched) {
  for (const Size& size : kSizes)
    for (int bpp : kDepths) {
      SCOPED_TRACE(std::string(size.what) + ", " + std::to_string(bpp) + " bits");
      const int made = WalkAllocations([&size, bpp](int skip) {
        QZCImageData source, destination;
        Randomise(source, 7, 5, bpp, 60 + bpp);
        Randomise(destination, 3, 3, 24, 61);
        const Snapshot before(source);
        AllocationFault fault(skip);
        const bool ok = source.Resize(destination, size.width, size.height, QZCImageData::QZRF_BILINEAR);
        const bool fired = fault.Disarm();
        EXPECT_EQ(Snapshot(source), before) << skip;
        if (fired) {
          EXPECT_FALSE(ok) << skip;
          // The destination's own creation comes first; when that fails
          // the destination is empty.
          if (skip == 0) {
            EXPECT_FALSE(destination.IsLoaded());
          }
        } else {
          EXPECT_TRUE(ok);
          EXPECT_EQ(destination.GetBitsPerPixel(), bpp);
          EXPECT_EQ(destination.GetWidth(), size.width);
          EXPECT_EQ(destination.GetHeight(), size.height);
        }
        return fired;
      });
      // An indexed picture that is really resampled is reduced back at the
      // end: that reduction's allocation is among those walked.
      const bool reduced = bpp <= 8 && !(size.width == 7 && size.height == 5);
      EXPECT_GE(made, reduced ? 2 : 1);
    }
}

TEST(AllocationFaultResize, ResizingInPlaceFailsWithThePictureAsItWas) {
  for (const Size& size : kSizes)
    for (int bpp : kDepths) {
      SCOPED_TRACE(std::string(size.what) + ", " + std::to_string(bpp) + " bits");
      const int made = WalkAllocations([&size, bpp](int skip) {
        QZCImageData image;
        Randomise(image, 7, 5, bpp, 80 + bpp);
        const Snapshot before(image);
        AllocationFault fault(skip);
        const bool ok = image.Resize(size.width, size.height, QZCImageData::QZRF_LANCZOS3);
        const bool fired = fault.Disarm();
        if (fired) {
          EXPECT_FALSE(ok) << skip;
          EXPECT_EQ(Snapshot(image), before) << skip;
        } else {
          EXPECT_TRUE(ok);
          EXPECT_EQ(image.GetBitsPerPixel(), bpp);
          EXPECT_EQ(image.GetWidth(), size.width);
          EXPECT_EQ(image.GetHeight(), size.height);
        }
        return fired;
      });
      const bool reduced = bpp <= 8 && !(size.width == 7 && size.height == 5);
      EXPECT_GE(made, reduced ? 2 : 1);
    }
}

}  // namespace
