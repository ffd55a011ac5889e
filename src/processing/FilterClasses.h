// The kernels of the fixed convolution filters and the selectors of the rank
// filters: one operation class template over each family, instantiated once
// per kernel or selector, which the public members of QZCImageData build for
// one call.
#ifndef PXV_PROCESSING_FILTERCLASSES_H
#define PXV_PROCESSING_FILTERCLASSES_H

#include <cstdint>

#include "QZCImageData.h"

// ---------------------------------------------------------------------------
// Convolution kernels.

class QZCKernelFilter {
 public:
  QZCKernelFilter(int size, int divisor, int bias) : m_size(size), m_divisor(divisor), m_bias(bias) {}
  virtual ~QZCKernelFilter() {}
  // size x size weights, row by row from the row above the pixel, each row
  // from the column to its left.
  virtual const double* GetKernel() const = 0;
  int Size() const { return m_size; }
  int Divisor() const { return m_divisor; }
  int Bias() const { return m_bias; }

 private:
  int m_size;
  int m_divisor;
  int m_bias;
};

// A fixed 3 x 3 kernel with its divisor and bias.
struct QZKernelTable {
  double weights[9];
  int divisor;
  int bias;
};

namespace pxv {
namespace processing {
// Each symmetric kernel's divisor is the sum of its weights; the emboss
// kernel sums to 0 and is lifted by its bias.
constexpr QZKernelTable kSharpen = {{0, -1, 0, -1, 8, -1, 0, -1, 0}, 4, 0};
constexpr QZKernelTable kEdgeEnhance = {{-1, -1, -1, -1, 10, -1, -1, -1, -1}, 2, 0};
constexpr QZKernelTable kEdgeEnhanceMore = {{-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1, 0};
constexpr QZKernelTable kEmboss = {{0, 1, 0.5, -1, 0, 1, -0.5, -1, 0}, 1, 128};
constexpr QZKernelTable kDetail = {{0, -1, 0, -1, 10, -1, 0, -1, 0}, 6, 0};

// The convolution behind QZCImageData::Convolve, for kernels of any origin.
bool Convolve(QZCImageData& image, const double* kernel, int size, int divisor, int bias, bool absolute);
}  // namespace processing
}  // namespace pxv

template <const QZKernelTable& Table>
class QZCTableKernel : public QZCKernelFilter {
 public:
  QZCTableKernel() : QZCKernelFilter(3, Table.divisor, Table.bias) {}
  const double* GetKernel() const override { return Table.weights; }
};

using QZCSharpenKernel = QZCTableKernel<pxv::processing::kSharpen>;
using QZCEdgeEnhanceKernel = QZCTableKernel<pxv::processing::kEdgeEnhance>;
using QZCEdgeEnhanceMoreKernel = QZCTableKernel<pxv::processing::kEdgeEnhanceMore>;
using QZCEmbossKernel = QZCTableKernel<pxv::processing::kEmboss>;
using QZCDetailKernel = QZCTableKernel<pxv::processing::kDetail>;

template <class Kernel>
class QZCConvolution {
 public:
  virtual ~QZCConvolution() {}
  bool Apply(QZCImageData& image) const {
    const Kernel kernel;
    return pxv::processing::Convolve(image, kernel.GetKernel(), kernel.Size(), kernel.Divisor(), kernel.Bias(), false);
  }
};

// ---------------------------------------------------------------------------
// Rank selectors.

class QZCRankSelector {
 public:
  virtual ~QZCRankSelector() {}
  // One value per channel from count samples of each; false, writing
  // nothing, for a null output. The samples may be reordered.
  virtual bool Select(uint8_t* red, uint8_t* green, uint8_t* blue, int count, uint8_t* out) const = 0;
};

// The k-th smallest, k = count / 2 for an odd count and count / 2 - 1 for an
// even one (the lower of the two middle values).
class QZCMedianSelector : public QZCRankSelector {
 public:
  static int Rank(int count) { return count % 2 != 0 ? count / 2 : count / 2 - 1; }
  bool Select(uint8_t* red, uint8_t* green, uint8_t* blue, int count, uint8_t* out) const override;
};

// The smallest (255 without samples) and the largest (0 without samples).
// Neutral is the value that never wins, Better the choice of two.
class QZCMinimumSelector : public QZCRankSelector {
 public:
  static constexpr uint8_t kNeutral = 255;
  static uint8_t Better(uint8_t a, uint8_t b) { return a < b ? a : b; }
  bool Select(uint8_t* red, uint8_t* green, uint8_t* blue, int count, uint8_t* out) const override;
};

class QZCMaximumSelector : public QZCRankSelector {
 public:
  static constexpr uint8_t kNeutral = 0;
  static uint8_t Better(uint8_t a, uint8_t b) { return a > b ? a : b; }
  bool Select(uint8_t* red, uint8_t* green, uint8_t* blue, int count, uint8_t* out) const override;
};

namespace pxv {
namespace processing {
// The filters' work, one per selector: source and result have the same size
// and a depth of 24 or 32 bits; every channel of every result pixel is
// written (alpha too, from the source).
void MedianWindows(QZCImageData& source, QZCImageData& result, int radius);
template <class Selector>
void ExtremeWindows(QZCImageData& source, QZCImageData& result, int radius);
}  // namespace processing
}  // namespace pxv

template <class Selector>
class QZCRankFilter {
 public:
  virtual ~QZCRankFilter() {}
  bool Apply(QZCImageData* image, int radius) const;
};

#endif
