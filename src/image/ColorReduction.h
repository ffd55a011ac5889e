// Internal pieces of colour reduction: the two quantisers.
#ifndef PXV_IMAGE_COLORREDUCTION_H
#define PXV_IMAGE_COLORREDUCTION_H

#include <cstddef>
#include <cstdint>

#include "QZCImageData.h"
#include "image/Rows.h"

// ---------------------------------------------------------------------------
// Quantisers: one operation class per quantiser, built for one call.

class QZCQuantizer {
 public:
  virtual ~QZCQuantizer() {}
  virtual bool Quantize(QZCImageData* image, int depth) = 0;
};

// 1 bit: giflib's median cut decides which pixels are dark (index 0) and
// which light (index 1); the table is black, white.
class QZCMedianCutQuantizer : public QZCQuantizer {
 public:
  bool Quantize(QZCImageData* image, int depth) override;
};

struct tagQZOctreeNode {
  int32_t level;
  uint8_t leaf;
  uint8_t listed;
  // The pixels whose walk stopped here, and those of folded subtrees; a
  // node's whole count and sums are these over its subtree. 64-bit: a leaf
  // can gather far more than 2^32 / 255 pixels.
  uint64_t pixelCount;
  uint64_t redSum;
  uint64_t greenSum;
  uint64_t blueSum;
  int32_t paletteIndex;
  int32_t childCount;
  tagQZOctreeNode* children[8];
  tagQZOctreeNode* next;
  tagQZOctreeNode* previous;
};

// The colours of the last octree run, red, green, blue. One table for the
// whole process: octree runs must not overlap.
extern uint8_t g_qzOctreePalette[256][3];

// The colour tree. It grows one pixel at a time and, whenever it holds more
// leaves than colours allowed, folds the least-populated node of its deepest
// reducible level into a leaf. A node counts every pixel that passed through
// it (kept at the nodes where the walks stopped and summed over the subtree
// when asked), including pixels whose part of the tree was folded away.
class QZCOctree {
 protected:
  QZCOctree();
  ~QZCOctree();

  // Row hooks of the picture being reduced. GetRowColors answers row y's
  // pixels, blue, green, red first, every *pitch bytes (3 or 4; a fourth
  // byte is ignored), in the picture itself or in scratch (4 x width bytes);
  // null on failure. indices holds one palette index per pixel.
  virtual const uint8_t* GetRowColors(long y, uint8_t* scratch, int* pitch) = 0;
  virtual bool SetRowIndices(long y, const uint8_t* indices) = 0;
  virtual bool MapPixels() = 0;
  virtual void WritePalette() = 0;

  bool BuildTree();
  tagQZOctreeNode* CreateNode(int32_t level);
  // Walks the pixel's path from node, creating what is missing, and counts
  // the pixel at the node where the walk stops (given back in stop).
  bool AddColor(tagQZOctreeNode* node, const uint8_t* bgra, tagQZOctreeNode** stop = nullptr);
  tagQZOctreeNode* GetReducibleNode();
  void ReduceOnce();
  void DeleteNode(tagQZOctreeNode* node);
  void FillPalette(tagQZOctreeNode* node, int32_t* nextIndex);
  int32_t FindIndex(const tagQZOctreeNode* node, const uint8_t* bgra) const;
  void DeleteTree();

  int32_t m_leafLevel;
  int32_t m_leafCount;
  tagQZOctreeNode* m_reducible[8];
  int32_t m_height;
  int32_t m_width;
  int32_t m_maxColors;
  tagQZOctreeNode* m_root;
};

// 4 and 8 bits. The caller's picture is read as it is; the result is built
// in an image of its own and handed over when complete.
class QZCOctreeQuantizer : public QZCQuantizer, public QZCOctree {
 public:
  QZCOctreeQuantizer();
  ~QZCOctreeQuantizer() override;
  bool Quantize(QZCImageData* image, int depth) override;

 protected:
  const uint8_t* GetRowColors(long y, uint8_t* scratch, int* pitch) override;
  bool SetRowIndices(long y, const uint8_t* indices) override;
  bool MapPixels() override;
  void WritePalette() override;

 private:
  QZCImageData* m_image;   // the caller's picture, read until the hand-over
  QZCImageData m_result;   // the picture at the target depth
  pxv::rows::RowReader* m_reader;
};

template <class Q>
class QZCQuantization {
 public:
  virtual ~QZCQuantization() {}
  bool operator()(QZCImageData* image, int depth) {
    if (image == nullptr) return false;
    Q quantizer;
    return quantizer.Quantize(image, depth);
  }
};

#endif
