// JPEG files built to make a decoder work far beyond their size: many empty
// scans, and frames that ask for more memory than a picture may take.
#include <gtest/gtest.h>

#include <vector>

#include "HostileFiles.h"
#include "QZCImageObject.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// A small progressive file made by the JPEG library itself.
Bytes Progressive(int width, int height) {
  return hostile::JpegFile(static_cast<unsigned>(width), static_cast<unsigned>(height), true);
}

// The file with its last scan (from its SOS marker to the end of image)
// repeated so that the file has `scans` scans in all.
Bytes WithScans(const Bytes& file, int scans) {
  std::vector<size_t> sos;
  for (size_t i = 0; i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == 0xDA) sos.push_back(i);
  const size_t eoi = file.size() - 2;
  const Bytes last(file.begin() + static_cast<long>(sos.back()), file.begin() + static_cast<long>(eoi));
  Bytes out(file.begin(), file.begin() + static_cast<long>(eoi));
  for (int n = static_cast<int>(sos.size()); n < scans; ++n) out.insert(out.end(), last.begin(), last.end());
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

int CountScans(const Bytes& file) {
  int n = 0;
  for (size_t i = 0; i + 1 < file.size(); ++i) n += file[i] == 0xFF && file[i + 1] == 0xDA;
  return n;
}

bool Load(const Bytes& file, QZCImageObject& object) {
  return object.Load(file.data(), static_cast<long>(file.size()));
}

TEST(JpegHostile, ProgressiveFilesStopAtFiveHundredScans) {
  const Bytes base = Progressive(64, 48);
  ASSERT_GT(CountScans(base), 2);
  struct Case {
    int scans;
    bool loads;
  };
  for (const Case c : {Case{CountScans(base), true}, Case{500, true}, Case{501, false}, Case{5000, false}}) {
    const Bytes file = WithScans(base, c.scans);
    ASSERT_EQ(CountScans(file), c.scans);
    QZCImageObject object;
    EXPECT_EQ(Load(file, object), c.loads) << c.scans << " scans";
    EXPECT_EQ(object.GetObjectData().IsLoaded(), c.loads);
    if (c.loads) {
      EXPECT_EQ(object.GetObjectData().GetWidth(), 64);
    }
  }
}

// A frame header that asks for 60000 x 35000 pixels: more than a picture
// may hold, so the load fails before the library allocates anything for it.
TEST(JpegHostile, FramesLargerThanAPictureFailBeforeDecoding) {
  Bytes file = Progressive(16, 16);
  for (size_t i = 0; i + 8 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xC2) {
      file[i + 5] = 35000 >> 8;
      file[i + 6] = 35000 & 0xFF;
      file[i + 7] = 60000 >> 8;
      file[i + 8] = 60000 & 0xFF;
      break;
    }
  }
  QZCImageObject object;
  EXPECT_FALSE(Load(file, object));
  EXPECT_FALSE(object.GetObjectData().IsLoaded());
}

}  // namespace
