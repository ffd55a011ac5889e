// Per-channel counts of the colour values of a picture, filled by
// QZCImageData::GetHistogram.
#ifndef QZPIXORVANE_QZCHISTOGRAM_H
#define QZPIXORVANE_QZCHISTOGRAM_H

#include <cstdint>

#include "QZPixorvaneExport.h"

class QZPXV_API QZCHistogram {
 public:
  enum QZChannel : int32_t {
    QZCH_RED = 0,
    QZCH_GREEN = 1,
    QZCH_BLUE = 2,
  };

  // All counts and the pixel count 0.
  QZCHistogram();
  QZCHistogram(const QZCHistogram& other);
  QZCHistogram& operator=(const QZCHistogram& other);
  virtual ~QZCHistogram();

  // The mean value of the channel, sum(i x count[i]) / pixel count; 0 for
  // another channel value or a histogram of no pixels.
  double GetMeanValue(const QZChannel& channel);

  // The tables are read directly: counts[i] is the number of pixels whose
  // channel byte is i.
  uint32_t red[256];
  uint32_t green[256];
  uint32_t blue[256];
  int32_t pixelCount;
};

#endif
