// Every picture allocation of the quarter turn, the channel operations into
// the picture itself and the filters that build their result apart made to
// fail in turn: the picture stays as it was.
#include <gtest/gtest.h>

#include <string>

#include "QZCImageData.h"
#include "FaultInjection.h"

namespace {

using namespace pxvtest::fail;

const int kDepths[] = {1, 4, 8, 16, 24, 32};

// Runs op on a fresh random picture with each allocation failing in turn;
// where the failure fired, the picture must be exactly as before.
template <class Op>
void Walk(int bpp, Op op) {
  const int made = WalkAllocations([bpp, op](int skip) {
    QZCImageData image;
    Randomise(image, 13, 6, bpp, 70 + bpp);
    const Snapshot before(image);
    AllocationFault fault(skip);
    const bool ok = op(image);
    const bool fired = fault.Disarm();
    if (fired) {
      EXPECT_EQ(Snapshot(image), before) << skip;
    } else {
      EXPECT_TRUE(ok);
      EXPECT_TRUE(image.IsLoaded());
    }
    return fired;
  });
  EXPECT_GE(made, 1);
}

TEST(AllocationFaultGeometry, AQuarterTurnThatCannotMakeItsResultKeepsThePicture) {
  for (int bpp : kDepths) {
    SCOPED_TRACE(std::to_string(bpp) + " bit");
    Walk(bpp, [](QZCImageData& image) {
      const bool ok = image.Rotate90(QZCImageData::QZD_CLOCKWISE);
      if (!ok) {
        EXPECT_EQ(image.GetWidth(), 13);
      }
      return ok;
    });
  }
}

TEST(AllocationFaultChannels, AChannelIntoThePictureItselfKeepsItWhenItCannotBeMade) {
  for (int bpp : kDepths) {
    SCOPED_TRACE(std::to_string(bpp) + " bit");
    Walk(bpp, [](QZCImageData& image) { return image.GetChannel(&image, QZCImageData::QZCH_BLUE); });
    // A split answers true whether or not each destination could be made.
    Walk(bpp, [](QZCImageData& image) { return image.SplitChannels(nullptr, nullptr, &image, nullptr); });
  }
}

TEST(AllocationFaultFilters, FiltersThatCannotMakeTheirResultKeepThePicture) {
  for (int bpp : {24, 32}) {
    SCOPED_TRACE(std::to_string(bpp) + " bit");
    Walk(bpp, [](QZCImageData& image) { return image.Sharpen(); });
    Walk(bpp, [](QZCImageData& image) { return image.Emboss(); });
    Walk(bpp, [](QZCImageData& image) { return image.FindEdge(2.0); });
    Walk(bpp, [](QZCImageData& image) { return image.Smooth(3); });
    Walk(bpp, [](QZCImageData& image) { return image.Smooth(-2); });
    Walk(bpp, [](QZCImageData& image) { return image.Median(1); });
    Walk(bpp, [](QZCImageData& image) { return image.Median(4); });
    Walk(bpp, [](QZCImageData& image) { return image.Erode(2); });
    Walk(bpp, [](QZCImageData& image) { return image.Dilate(3); });
  }
  Walk(32, [](QZCImageData& image) { return image.Blur(); });
}

}  // namespace
