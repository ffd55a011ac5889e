// Resize against Pillow's floating-point resampling, one axis at a time.
//
// Pillow's bilinear, bicubic (a = -0.5) and Lanczos filters are the
// library's triangle, Catmull-Rom and Lanczos3, normalised the same way, so
// with the grids aligned (tools/resample_pillow.py) Pillow's float sample
// truncated is the library's byte, except where the float lies within
// rounding of an integer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "QZCImageData.h"
#include "TestSupport.h"

namespace {

struct PeerCase {
  QZCImageData::QZResizeFilter filter;
  const char* pillowName;
  double support;
};

const PeerCase kPeers[] = {
    {QZCImageData::QZRF_TRIANGLE, "bilinear", 1.0},
    {QZCImageData::QZRF_BILINEAR, "bilinear", 1.0},
    {QZCImageData::QZRF_CATMULLROM, "bicubic", 2.0},
    {QZCImageData::QZRF_LANCZOS3, "lanczos", 3.0},
};

// Whether the library's window for output i lies inside the input.
bool Interior(long i, long in, long out, double support) {
  const double scale = (double)out / (double)in;
  const double width = scale < 1.0 ? support / scale : support;
  const double centre = (double)i / scale;
  return std::floor(centre - width) >= 0.0 && std::ceil(centre + width) <= (double)(in - 1);
}

struct Job {
  PeerCase peer;
  int in, out;
  char axis;
  int ow, oh;
  QZCImageData result;
  std::string outPath;
};

TEST(ResizePeer, MatchesPillowFloatResamplingOnEachAxis) {
  const std::string python = pxvtest::PythonWithPil();
  if (python.empty()) PXV_REFERENCE_UNAVAILABLE("no Python with Pillow");
  const std::string tool = std::string(PXV_TOOLS_DIR) + "/resample_pillow.py";
  pxvtest::TempDir dir;

  // Every case is prepared first, so that one run of Pillow serves them all.
  const int extents[][2] = {{40, 97}, {97, 40}, {64, 192}, {100, 33}};
  const int across = 6;  // the extent that is kept
  std::vector<std::unique_ptr<Job>> jobs;
  std::string list;
  for (const PeerCase& peer : kPeers)
    for (const auto& e : extents)
      for (const char axis : {'x', 'y'}) {
        auto job = std::make_unique<Job>();
        job->peer = peer;
        job->in = e[0];
        job->out = e[1];
        job->axis = axis;
        const int width = axis == 'x' ? job->in : across, height = axis == 'x' ? across : job->in;
        QZCImageData src;
        ASSERT_TRUE(src.Create(width, height, 24));
        std::mt19937 rng((unsigned)(job->in * 131 + job->out + axis + peer.filter));
        std::vector<unsigned char> raw((size_t)width * height * 3);
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x) {
            unsigned char* p = src.GetBits(x, y);
            for (int c = 0; c < 3; ++c) p[c] = raw[((size_t)y * width + x) * 3 + c] = (unsigned char)rng();
          }
        job->ow = axis == 'x' ? job->out : across;
        job->oh = axis == 'x' ? across : job->out;
        ASSERT_TRUE(src.Resize(job->result, job->ow, job->oh, peer.filter));

        const std::string n = std::to_string(jobs.size());
        const std::string inPath = dir.File("in" + n + ".raw");
        job->outPath = dir.File("out" + n + ".raw");
        ASSERT_TRUE(pxvtest::WriteFile(inPath, raw));
        list += inPath + " " + job->outPath + " " + std::to_string(width) + " " + std::to_string(height) + " " +
                axis + " " + std::to_string(job->out) + " " + peer.pillowName + "\n";
        jobs.push_back(std::move(job));
      }
  const std::string listPath = dir.File("jobs.txt");
  ASSERT_TRUE(pxvtest::WriteFile(listPath, std::vector<unsigned char>(list.begin(), list.end())));
  ASSERT_EQ(pxvtest::Run(python + " " + tool + " " + listPath), 0);

  for (const auto& job : jobs) {
    const int ow = job->ow, oh = job->oh, in = job->in, out = job->out;
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(pxvtest::ReadFile(job->outPath, bytes));
    ASSERT_EQ(bytes.size(), (size_t)ow * oh * 3 * sizeof(float));
    std::vector<float> peerSamples(bytes.size() / sizeof(float));
    std::memcpy(peerSamples.data(), bytes.data(), bytes.size());

    int compared = 0, nearInteger = 0;
    for (int y = 0; y < oh; ++y)
      for (int x = 0; x < ow; ++x) {
        if (!Interior(job->axis == 'x' ? x : y, in, out, job->peer.support)) continue;
        const unsigned char* p = job->result.GetBits(x, y);
        for (int c = 0; c < 3; ++c) {
          const double f = peerSamples[((size_t)y * ow + x) * 3 + c];
          const double clamped = f < 0.0 ? 0.0 : f > 255.0 ? 255.0 : f;
          const int expected = (int)clamped;
          const std::string where = std::string(job->peer.pillowName) + " " + job->axis + " " +
                                    std::to_string(in) + "->" + std::to_string(out) + " at " + std::to_string(x) +
                                    "," + std::to_string(y) + " channel " + std::to_string(c) + " pillow " +
                                    std::to_string(f);
          ++compared;
          // Pillow keeps float32 samples: within about 1e-4 of an integer
          // the two truncations may fall either side.
          if (std::fabs(clamped - std::round(clamped)) < 1e-3) {
            ++nearInteger;
            ASSERT_LE(std::abs((int)p[c] - expected), 1) << where;
          } else {
            ASSERT_EQ((int)p[c], expected) << where;
          }
        }
      }
    const std::string what = std::string(job->peer.pillowName) + " " + job->axis + " " + std::to_string(in) +
                             "->" + std::to_string(out);
    EXPECT_GT(compared, across * out) << what;
    // Enlarging by 3 puts every third output on an input, and bilinear
    // thirds land on integers again; still a good part of the samples lie
    // well away from integers and must agree exactly.
    EXPECT_GT((compared - nearInteger) * 4, compared) << what;
  }
}

}  // namespace
