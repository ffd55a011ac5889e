// Capture and import from Windows objects when the picture cannot be made:
// false, an empty picture, nothing written to the debugger (the failure
// carries no text), and every DC and bitmap the operation made released.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QZCImageData.h"
#include "TestSupport.h"
#include "FaultInjection.h"
#include "TestCanvas.h"

namespace {

using pxvtest::fail::AllocationFault;
using pxvtest::fail::Randomise;
using pxvtest::fail::WalkAllocations;
using pxvtest::Canvas;
using pxvtest::DebugCapture;
using pxvtest::Info;
using pxvtest::MakeInfo;
using ImageAllocationGdi = pxvtest::GdiTest;

// One import made to fail at every picture allocation in turn, with the
// live-object count checked after each attempt (the fixture checks it once
// more at the end).
template <class Import>
int WalkImport(Import import, long width, long height, int bpp) {
  return WalkAllocations([&](int skip) {
    QZCImageData image;
    Randomise(image, 3, 3, 24, 1);
    const long live = QZGetLiveGdiObjectCount();
    DebugCapture debug;
    AllocationFault fault(skip);
    const bool ok = import(image);
    const bool fired = fault.Disarm();
    EXPECT_EQ(QZGetLiveGdiObjectCount(), live) << skip;
    if (fired) {
      EXPECT_FALSE(ok) << skip;
      EXPECT_FALSE(image.IsLoaded()) << skip;
      EXPECT_EQ(debug.Calls(), std::vector<std::string>{}) << skip;
    } else {
      EXPECT_TRUE(ok);
      EXPECT_EQ(image.GetWidth(), width);
      EXPECT_EQ(image.GetHeight(), height);
      EXPECT_EQ(image.GetBitsPerPixel(), bpp);
    }
    return fired;
  });
}

TEST_F(ImageAllocationGdi, FromDcReleasesItsDcAndBitmap) {
  Canvas canvas(6, 4);
  canvas.Fill32(0x00336699);
  const HGDIOBJ selected = GetCurrentObject(canvas.dc(), OBJ_BITMAP);
  // Copied as it stands, and stretched.
  EXPECT_GE(WalkImport([&](QZCImageData& i) { return i.FromDC(canvas.dc(), 6, 4, 0, 0, 6, 4, SRCCOPY); }, 6, 4, 32), 1);
  EXPECT_GE(WalkImport([&](QZCImageData& i) { return i.FromDC(canvas.dc(), 3, 5, 1, 0, 5, 4, SRCCOPY); }, 3, 5, 32), 1);
  EXPECT_EQ(GetCurrentObject(canvas.dc(), OBJ_BITMAP), selected) << "the caller's DC keeps its bitmap";
}

TEST_F(ImageAllocationGdi, FromHandleReleasesTheScreenDcAndLeavesTheBitmapAlone) {
  QZCImageData source;
  Randomise(source, 5, 3, 8, 9);
  HBITMAP ddb = source.GetBitmap();
  ASSERT_NE(ddb, nullptr);
  const BYTE rows[4] = {0xA0, 0x00, 0x50, 0x00};
  HBITMAP mono = CreateBitmap(4, 2, 1, 1, rows);
  Info info = MakeInfo(3, 2, 4);
  Canvas section(info);
  struct Case {
    const char* what;
    HBITMAP bitmap;
    long width, height;
    int bpp;
  };
  const Case cases[] = {
      {"a device bitmap", ddb, 5, 3, 32},
      {"a monochrome bitmap", mono, 4, 2, 1},
      {"a DIB section selected into a DC", section.bitmap(), 3, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The picture is made once, before the screen DC is taken.
    EXPECT_EQ(WalkImport([&c](QZCImageData& i) { return i.FromHandle(c.bitmap); }, c.width, c.height, c.bpp), 1);
    EXPECT_EQ(GetObjectType(c.bitmap), static_cast<DWORD>(OBJ_BITMAP)) << "the given bitmap survives";
  }
  DeleteObject(ddb);
  DeleteObject(mono);
}

TEST_F(ImageAllocationGdi, FromDibUnlocksTheBlock) {
  for (int bpp : {1, 8, 24, 32}) {
    SCOPED_TRACE(bpp);
    QZCImageData source;
    Randomise(source, 5, 3, bpp, 30 + bpp);
    void* fixed = source.GetDIB();
    ASSERT_NE(fixed, nullptr);
    // A moveable copy, which counts its locks.
    const SIZE_T bytes = GlobalSize(fixed);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    std::memcpy(GlobalLock(block), fixed, bytes);
    GlobalUnlock(block);
    GlobalFree(fixed);
    EXPECT_GE(WalkImport(
                  [block](QZCImageData& i) {
                    const bool ok = i.FromDIB(block);
                    // Locked once more here, the block must come back
                    // unlocked: FromDIB gave back its own lock.
                    GlobalLock(block);
                    EXPECT_FALSE(GlobalUnlock(block)) << "FromDIB left the block locked";
                    return ok;
                  },
                  5, 3, bpp),
              1);
    GlobalFree(block);
  }
}

}  // namespace
