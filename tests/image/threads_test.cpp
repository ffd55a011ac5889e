// Pictures on different threads: loads, conversions, resizing, colour
// reduction and saves running at once give exactly what they give one after
// another, although the octree reduction fills one process-wide table and
// the colour-management system is one for the process.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "QZCImageObject.h"
#include "QZIColorSpace.h"
#include "VectorOStream.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// A picture of its own for each job, so that every reduction builds
// another table.
void Paint(QZCImageData& image, int job) {
  const int w = 97 + job % 5, h = 61 + job % 3;
  ASSERT_TRUE(image.Create(w, h, 24));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.SetColorForPixel(x, y, static_cast<DWORD>(RGB((x * 7 + job * 31) & 255, (y * 5 + job * 17) & 255,
                                                          ((x ^ y) * 3 + job * 13) & 255)));
}

bool SaveTo(QZCImageObject& object, LONG type, Bytes& out) {
  pxvtest::VectorOStream stream;
  if (!object.Save(&stream, type)) return false;
  out = stream.Data();
  return true;
}

// Everything one job makes, as the bytes of the files it saves.
std::vector<Bytes> RunJob(int job) {
  std::vector<Bytes> results;
  QZIColorManagementSystem::Initialize();
  QZCImageObject object;
  Paint(object.GetObjectData(), job);
  for (LONG type : {QZFT_BMP, QZFT_PNG, QZFT_JPEG}) {
    Bytes file;
    if (!SaveTo(object, type, file)) return {};
    QZCImageObject loaded;
    if (!loaded.Load(file.data(), static_cast<long>(file.size()))) return {};
    QZCImageData& picture = loaded.GetObjectData();
    QZCImageData work(picture);
    const bool steps = work.ConvertTo32BPP() && work.Quantize(8) &&
                       work.Resize(61, 43, QZCImageData::QZRF_BILINEAR) && work.Quantize(4);
    QZCImageData mono(picture);
    if (!steps || !mono.Quantize(1)) return {};
    for (QZCImageData* result : {&picture, &work, &mono}) {
      QZCImageObject out;
      out.GetObjectData() = *result;
      Bytes saved;
      if (!SaveTo(out, QZFT_BMP, saved)) return {};
      results.push_back(saved);
    }
  }
  return results;
}

TEST(Threads, EightThreadsGiveTheResultsOfOneAfterAnother) {
  const int kJobs = 48, kThreads = 8;
  std::vector<std::vector<Bytes>> alone(kJobs);
  for (int j = 0; j < kJobs; ++j) {
    alone[j] = RunJob(j);
    ASSERT_FALSE(alone[j].empty()) << "job " << j;
  }
  std::vector<std::vector<Bytes>> together(kJobs);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &together] {
      for (int j = t; j < kJobs; j += kThreads) together[j] = RunJob(j);
    });
  for (std::thread& t : threads) t.join();
  for (int j = 0; j < kJobs; ++j) EXPECT_TRUE(together[j] == alone[j]) << "job " << j;
  QZIColorManagementSystem::Terminate();
}

}  // namespace
