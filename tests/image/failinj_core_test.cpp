// The picture allocation made to fail: the hook itself, and what Create,
// the copies, cropping and the depth conversions leave behind when it does.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "QZCImageData.h"
#include "TestSupport.h"
#include "FaultInjection.h"

namespace {

using pxvtest::fail::AllocationFault;
using pxvtest::fail::Randomise;
using pxvtest::fail::Snapshot;
using pxvtest::fail::WalkAllocations;
using pxvtest::DebugCapture;

TEST(AllocationFaultHook, IsOffUntilArmedAndFailsExactlyTheChosenAllocation) {
  // The call returns the previous setting as it installs the new one, and -1 means off. Passing -1
  // therefore both reads the state and makes sure that it is off.
  EXPECT_EQ(QZFailImageAllocationAfter(-1), -1) << "off by default";
  QZCImageData image;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(image.Create(2, 2, 24));

  // The argument is the number of allocations to let through: with 2, the third fails and those
  // after it succeed again.
  QZFailImageAllocationAfter(2);
  const bool expected[] = {true, true, false, true, true};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(image.Create(3, 1, 8), expected[i]) << i;
    EXPECT_EQ(image.IsLoaded(), expected[i]) << i;
  }
  EXPECT_EQ(QZFailImageAllocationAfter(-1), -1) << "turned itself off after failing";

  // Turned off before it fired, it tells how many were still to come.
  QZFailImageAllocationAfter(3);
  EXPECT_TRUE(image.Create(1, 1, 1));
  // Three were to pass and one has been made, leaving 2.
  EXPECT_EQ(QZFailImageAllocationAfter(-1), 2);
  EXPECT_TRUE(image.Create(1, 1, 1));
}

TEST(AllocationFaultHook, RefusedSizesAllocateNothingAndAreNotCounted) {
  QZCImageData image;
  // 0 fails the very next allocation, so any allocation made by the refused calls would trigger
  // it.
  AllocationFault fault(0);
  EXPECT_FALSE(image.Create(-1, 2, 24));
  // A bit count occupies 16 bits in the bitmap header, where 0x10000 would be cut to 0.
  EXPECT_FALSE(image.Create(2, 2, 0x10000));
  // One row would take 0x7FFFFFFF * 4 bytes, about 8.6 GB, which overflows 32-bit arithmetic.
  EXPECT_FALSE(image.Create(0x7FFFFFFF, 2, 32));
  EXPECT_FALSE(fault.Disarm()) << "no allocation was made";
}

TEST(AllocationFaultHook, ExactlyOneAllocationFailsAcrossThreads) {
  constexpr int kThreads = 8, kEach = 200;
  std::atomic<int> failures{0};
  // The threads make 1600 pictures in all and 800 may pass, so the failure falls in the middle of
  // the run. Counting down must be atomic: a race could make two threads fail, or none.
  QZFailImageAllocationAfter(kThreads * kEach / 2);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&failures] {
      QZCImageData image;
      for (int i = 0; i < kEach; ++i)
        if (!image.Create(4, 4, 8)) ++failures;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 1);
  EXPECT_EQ(QZFailImageAllocationAfter(-1), -1);
}

TEST(AllocationFaultCreate, AFailedCreateEmptiesThePictureSilently) {
  // The pixel block is obtained before the header block fails; the leak
  // checker of the sanitizer build sees whether it is given back.
  const int depths[] = {1, 4, 8, 16, 24, 32, 7};
  for (int bpp : depths) {
    QZCImageData image;
    // The picture starts out loaded, so finding it empty later is the work of the failed Create.
    // It must be filled before the fault is armed, or its own allocation would use up the failure.
    Randomise(image, 5, 4, 24, 3);
    DebugCapture debug;
    AllocationFault fault(0);
    EXPECT_FALSE(image.Create(6, 3, bpp)) << bpp;
    EXPECT_TRUE(fault.Disarm());
    EXPECT_FALSE(image.IsLoaded()) << bpp;
    EXPECT_EQ(image.GetBitmapInfo(), nullptr);
    EXPECT_EQ(image.GetBits(), nullptr);
    EXPECT_TRUE(debug.Calls().empty()) << bpp;
    EXPECT_TRUE(image.Create(6, 3, bpp)) << "usable again";
  }
}

// ---------------------------------------------------------------------------
// Copies and cropping.

enum class Leaves { kEmpty, kUnchanged };

TEST(AllocationFaultCopy, EveryCopyingOperationFailsAsTheBitmapRulesSay) {
  struct Case {
    const char* what;
    int bpp;
    // The lambdas capture nothing and so convert to plain function pointers; a case that needs a
    // capture would not compile here.
    bool (*run)(QZCImageData& self, QZCImageData& source);
    Leaves self;  // what a failure leaves of the image operated on
    long width, height;  // its size on success
  };
  const Case cases[] = {
      {"Copy from another image", 24,
       [](QZCImageData& s, QZCImageData& src) { return s.Copy(src, 1, 1, 3, 2); }, Leaves::kEmpty, 3, 2},
      {"Copy of a 1-bit rectangle inside a byte", 1,
       [](QZCImageData& s, QZCImageData& src) { return s.Copy(src, 3, 0, 9, 4); }, Leaves::kEmpty, 9, 4},
      {"Copy of a RECT", 4,
       [](QZCImageData& s, QZCImageData& src) {
         // The right and bottom edges belong to the rectangle: 4 - 1 + 1 = 4 wide and 3 - 2 + 1 =
         // 2 high. The usual Windows convention would give 3 by 1.
         RECT r = {1, 2, 4, 3};
         return s.Copy(src, r);
       },
       Leaves::kEmpty, 4, 2},
      {"Copy from itself", 8, [](QZCImageData& s, QZCImageData&) { return s.Copy(s, 2, 1, 5, 3); },
       Leaves::kUnchanged, 5, 3},
      {"Crop", 32, [](QZCImageData& s, QZCImageData&) { return s.Crop(0, 1, 6, 4); }, Leaves::kUnchanged, 6, 4},
      {"Crop of a RECT", 16,
       [](QZCImageData& s, QZCImageData&) {
         // Inclusive edges again: columns 2 to 3 and rows 0 to 4 make 2 by 5.
         RECT r = {2, 0, 3, 4};
         return s.Crop(r);
       },
       Leaves::kUnchanged, 2, 5},
      {"assignment", 8,
       [](QZCImageData& s, QZCImageData& src) {
         s = src;
         // Assignment reports no failure by itself, so whether the target is loaded serves as the
         // result.
         return s.IsLoaded();
       },
       Leaves::kEmpty, 12, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int made = WalkAllocations([&c](int skip) {
      // Both pictures are built anew in every round, because a failure in the previous one may
      // have emptied the target.
      QZCImageData source, self;
      Randomise(source, 12, 5, c.bpp, 11);
      Randomise(self, 8, 5, c.bpp, 12);
      // Snapshots are taken before arming, so the fault can only strike the operation under test.
      const Snapshot sourceBefore(source), selfBefore(self);
      DebugCapture debug;
      AllocationFault fault(skip);
      const bool ok = c.run(self, source);
      // Disarming comes before the checks and tells which branch applies: a fault that did not
      // fire means the operation had all its allocations and must succeed.
      const bool fired = fault.Disarm();
      // The source must stay intact whether the copy succeeds or not.
      EXPECT_EQ(Snapshot(source), sourceBefore) << skip;
      EXPECT_TRUE(debug.Calls().empty()) << skip;
      if (fired) {
        EXPECT_FALSE(ok) << skip;
        if (c.self == Leaves::kEmpty) {
          EXPECT_FALSE(self.IsLoaded()) << skip;
        } else {
          EXPECT_EQ(Snapshot(self), selfBefore) << skip;
        }
      } else {
        EXPECT_TRUE(ok);
        EXPECT_EQ(self.GetWidth(), c.width);
        EXPECT_EQ(self.GetHeight(), c.height);
        EXPECT_EQ(self.GetBitsPerPixel(), c.bpp);
      }
      return fired;
    });
    // If an operation allocated nothing, the failure branch would never run and the case would
    // pass without testing anything.
    EXPECT_GE(made, 1);
  }
}

TEST(AllocationFaultCopy, ACopyConstructedFromAPictureThatCannotBeMadeIsEmpty) {
  QZCImageData source;
  Randomise(source, 4, 3, 8, 5);
  const Snapshot before(source);
  AllocationFault fault(0);
  const QZCImageData copy(source);
  EXPECT_TRUE(fault.Disarm());
  // A constructor has no return value, so a caller can only learn of the failure by asking whether
  // the copy is loaded.
  EXPECT_FALSE(copy.IsLoaded());
  EXPECT_EQ(Snapshot(source), before);
}

// ---------------------------------------------------------------------------
// Depth conversions.

TEST(AllocationFaultConvert, AConversionWhoseTemporaryCannotBeMadeKeepsThePicture) {
  const int depths[] = {1, 4, 8, 16, 24, 32};
  for (int target : {24, 32})
    for (int bpp : depths) {
      // A picture already at the target depth has nothing to convert.
      if (bpp == target) continue;
      SCOPED_TRACE(std::to_string(bpp) + " to " + std::to_string(target));
      const int made = WalkAllocations([bpp, target](int skip) {
        QZCImageData image;
        Randomise(image, 7, 3, bpp, 20 + bpp);
        const Snapshot before(image);
        AllocationFault fault(skip);
        const bool ok = target == 24 ? image.ConvertTo24BPP() : image.ConvertTo32BPP();
        const bool fired = fault.Disarm();
        if (fired) {
          EXPECT_FALSE(ok) << skip;
          // The original may be replaced only once the converted picture is complete; giving it up
          // earlier would lose it on failure.
          EXPECT_EQ(Snapshot(image), before) << skip;
        } else {
          EXPECT_TRUE(ok);
          EXPECT_EQ(image.GetBitsPerPixel(), target);
          EXPECT_EQ(image.GetWidth(), 7);
        }
        return fired;
      });
      EXPECT_GE(made, 1);
    }
}

}  // namespace
