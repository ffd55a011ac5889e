// Metafiles against pictures Windows' own GDI drew from them (the corpus's
// wmf/ref folder, at the sizes named there). Where Windows and the layer
// still part, the share of pixels that differ is held to what it is now,
// so that a change drawing further from Windows is seen.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "QZCImageObject.h"
#include "QZWin32.h"
#include "TestSupport.h"
#include "metafile_TestFiles.h"

namespace {

using pxvtest::metafile::Canvas;

struct Drawn {
  const char* picture;   // in wmf/ref
  const char* metafile;  // in wmf
  double limit;          // per cent of pixels allowed to differ
  const char* why;
};

const Drawn kDrawn[] = {
    {"pillow-drawing.emf.png", "pillow-drawing.emf", 0.2,
     "the circle is a wide Bézier path, flattened and outlined a little otherwise by Windows"},
    {"pillow-drawing.emf.72x144dpi.png", "pillow-drawing.emf", 1.8, "the same circle at 82 x 164 pixels"},
    {"pillow-drawing.wmf.png", "pillow-drawing.wmf", 1.4,
     "a polygon with a wide pen: the part of the screen it covers frames the picture, and Windows' margin "
     "for the pen differs by a fraction of a pixel"},
    {"pillow-drawing.wmf.144dpi.png", "pillow-drawing.wmf", 1.0, "the same polygon at 164 x 164 pixels"},
};

TEST(MetafileWindows, PixelsStayCloseToWhatWindowsDrew) {
  const std::string corpus = pxvtest::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus (set PXV_CORPUS)";
  for (const Drawn& d : kDrawn) {
    std::vector<unsigned char> png, file;
    if (!pxvtest::ReadFile(corpus + "/wmf/ref/" + d.picture, png) ||
        !pxvtest::ReadFile(corpus + "/wmf/" + d.metafile, file)) {
      GTEST_SKIP() << d.picture << " not in the corpus";
    }
    QZCImageObject windows;
    ASSERT_TRUE(windows.Load(png.data(), static_cast<long>(png.size()), nullptr)) << d.picture;
    QZCImageData& expected = windows.GetObjectData();
    const int w = static_cast<int>(expected.GetWidth()), h = static_cast<int>(expected.GetHeight());
    Canvas canvas(w, h);
    const bool placeable = file.size() > 22 && file[0] == 0xD7 && file[1] == 0xCD;
    const bool played = placeable ? canvas.PlayWmf(std::vector<unsigned char>(file.begin() + 22, file.end()))
                                  : canvas.Play(file);
    ASSERT_TRUE(played) << d.metafile;
    long differing = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const DWORD c = expected.GetColorFromPixel(x, y);  // 0xAABBGGRR
        const uint32_t rgb = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
        if (rgb != canvas.At(x, y)) ++differing;
      }
    }
    const double share = 100.0 * double(differing) / (double(w) * h);
    std::printf("%s: %ld of %d pixels differ from Windows (%.2f %%)\n", d.picture, differing, w * h, share);
    EXPECT_LE(share, d.limit) << d.picture << ": " << d.why;
  }
}

}  // namespace
