// Loading through the image object when the decoder cannot make its
// picture: false, the object's picture empty, the decoder's own words (if
// any) in the debugger output, and (in the sanitizer build) nothing of the
// decoder's or its library's left behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QZCImageObject.h"
#include "TestSupport.h"
#include "VectorOStream.h"
#include "BmpTestFiles.h"
#include "FaultInjection.h"

namespace {

using Bytes = std::vector<unsigned char>;
using pxvtest::fail::AllocationFault;
using pxvtest::fail::Randomise;
using pxvtest::fail::WalkAllocations;
using pxvtest::DebugCapture;

// A picture of the depth saved by the library's own encoder.
Bytes Saved(int bpp, LONG fileType) {
  QZCImageObject object;
  Randomise(object.GetObjectData(), 9, 6, bpp, 70 + bpp);
  pxvtest::VectorOStream out;
  EXPECT_TRUE(object.Save(&out, fileType));
  return out.Data();
}

// A run-length encoded 8-bit file: two runs, then the end of the bitmap.
Bytes Rle8() {
  pxvtest::bmp::Fields s;
  s.width = 4;
  s.height = 2;
  s.bits = 8;
  s.compression = BI_RLE8;
  s.table = pxvtest::bmp::Greys(256);
  s.pixels = {4, 7, 0, 0, 4, 9, 0, 1};
  return pxvtest::bmp::Build(s);
}

// A 3 x 2 run-length Sun raster at 8 bits with a two-entry map.
Bytes SunRle() {
  return {0x59, 0xA6, 0x6A, 0x95, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 8, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1,
          0, 0, 0, 6, 1, 2, 3, 4, 5, 6, 0x80, 7, 1};
}

TEST(AllocationFaultLoad, ADecoderThatCannotMakeItsPictureFailsTheLoad) {
  struct Case {
    const char* what;
    Bytes data;
    long width, height;
    int bpp;
    std::vector<std::string> said;  // the debugger output of the failure
  };
  const std::vector<std::string> nothing;
  const Case cases[] = {
      {"BMP, 8 bits", Saved(8, QZFT_BMP), 9, 6, 8, nothing},
      {"BMP, 24 bits", Saved(24, QZFT_BMP), 9, 6, 24, nothing},
      {"BMP, RLE8", Rle8(), 4, 2, 8, nothing},
      // Only the PNG decoder words its failure.
      {"PNG, 8 bits", Saved(8, QZFT_PNG), 9, 6, 8, {"Can't allocate memory for the image.\n"}},
      {"PNG, 24 bits", Saved(24, QZFT_PNG), 9, 6, 24, {"Can't allocate memory for the image.\n"}},
      {"JPEG", Saved(24, QZFT_JPEG), 9, 6, 32, nothing},
      {"PPM", Saved(24, QZFT_PPM), 9, 6, 24, nothing},
      {"PGM", Saved(24, QZFT_PGM), 9, 6, 8, nothing},
      {"PBM", Saved(24, QZFT_PBM), 9, 6, 1, nothing},
      {"CUT", Saved(24, QZFT_CUT), 9, 6, 8, nothing},
      {"Sun raster, RLE", SunRle(), 3, 2, 8, nothing},
      {"JPEG-2000", Saved(24, QZFT_JP2), 9, 6, 24, nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.data.empty());
    const int made = WalkAllocations([&c](int skip) {
      QZCImageObject object;
      Randomise(object.GetObjectData(), 3, 2, 24, 5);
      DebugCapture debug;
      AllocationFault fault(skip);
      const bool ok = object.Load(c.data.data(), static_cast<long>(c.data.size()));
      const bool fired = fault.Disarm();
      QZCImageData& picture = object.GetObjectData();
      if (fired) {
        EXPECT_FALSE(ok) << skip;
        EXPECT_FALSE(picture.IsLoaded()) << skip;
        EXPECT_EQ(debug.Calls(), c.said) << skip;
      } else {
        EXPECT_TRUE(ok);
        EXPECT_EQ(picture.GetWidth(), c.width);
        EXPECT_EQ(picture.GetHeight(), c.height);
        EXPECT_EQ(picture.GetBitsPerPixel(), c.bpp);
      }
      return fired;
    });
    EXPECT_GE(made, 1);
  }
}

}  // namespace
