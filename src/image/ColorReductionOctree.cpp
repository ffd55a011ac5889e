// The octree quantiser: 4- and 8-bit colour reduction.
#include <cassert>
#include <cstring>
#include <new>

#include "image/ColorReduction.h"

uint8_t g_qzOctreePalette[256][3];

namespace {

inline int ChildIndex(const uint8_t* rgb, int level) {
  const int shift = 7 - level;
  return (((rgb[0] >> shift) & 1) << 2) | (((rgb[1] >> shift) & 1) << 1) | ((rgb[2] >> shift) & 1);
}

}  // namespace

QZCOctree::QZCOctree()
    : m_leafLevel(8),
      m_leafCount(0),
      m_reducible(),
      m_height(0),
      m_width(0),
      m_maxColors(256),
      m_root(nullptr) {
  std::memset(g_qzOctreePalette, 0, sizeof g_qzOctreePalette);
}

QZCOctree::~QZCOctree() { DeleteTree(); }

tagQZOctreeNode* QZCOctree::CreateNode(int32_t level) {
  tagQZOctreeNode* node = new (std::nothrow) tagQZOctreeNode();
  if (node == nullptr) return nullptr;
  node->level = level;
  node->leaf = level >= m_leafLevel ? 1 : 0;
  if (node->leaf) ++m_leafCount;
  return node;
}

bool QZCOctree::AddColor(tagQZOctreeNode* node, const uint8_t* rgb, tagQZOctreeNode** path, int32_t* end) {
  for (;;) {
    node->redSum += rgb[0];
    node->greenSum += rgb[1];
    node->blueSum += rgb[2];
    ++node->pixelCount;
    if (path != nullptr) {
      path[node->level] = node;
      *end = node->level;
    }
    if (node->leaf || node->level >= m_leafLevel) return true;
    const int i = ChildIndex(rgb, node->level);
    tagQZOctreeNode* child = node->children[i];
    if (child == nullptr) {
      child = CreateNode(node->level + 1);
      if (child == nullptr) return false;
      node->children[i] = child;
      ++node->childCount;
    }
    if (node->childCount > 1 && !node->listed) {
      // Newest first: on equal counts the node that became reducible last
      // is folded.
      tagQZOctreeNode*& head = m_reducible[node->level];
      node->next = head;
      node->previous = nullptr;
      if (head != nullptr) head->previous = node;
      head = node;
      node->listed = 1;
    }
    node = child;
  }
}

tagQZOctreeNode* QZCOctree::GetReducibleNode() {
  int level = m_leafLevel - 1;
  while (level >= 0 && m_reducible[level] == nullptr) --level;
  if (level < 0) return nullptr;
  tagQZOctreeNode* best = m_reducible[level];
  for (tagQZOctreeNode* n = best->next; n != nullptr; n = n->next)
    if (n->pixelCount < best->pixelCount) best = n;
  if (best->previous != nullptr)
    best->previous->next = best->next;
  else
    m_reducible[level] = best->next;
  if (best->next != nullptr) best->next->previous = best->previous;
  best->next = nullptr;
  best->previous = nullptr;
  best->listed = 0;
  return best;
}

void QZCOctree::ReduceOnce() {
  tagQZOctreeNode* node = GetReducibleNode();
  if (node == nullptr) return;
  for (int i = 0; i < 8; ++i) {
    tagQZOctreeNode* child = node->children[i];
    if (child == nullptr) continue;
    if (child->leaf) {
      --m_leafCount;
    } else {
      // The folded node came from the deepest reducible level, so no node
      // below it is in a reducible list.
      assert(!child->listed);
      for (int k = 0; k < 8; ++k) {
        if (child->children[k] == nullptr) continue;
        DeleteNode(child->children[k]);
        child->children[k] = nullptr;
        --child->childCount;
      }
    }
    delete child;
    node->children[i] = nullptr;
    --node->childCount;
  }
  node->leaf = 1;
  ++m_leafCount;
  if (node->level < m_leafLevel - 1) m_leafLevel = node->level + 1;
}

void QZCOctree::DeleteNode(tagQZOctreeNode* node) {
  if (node == nullptr) return;
  if (node->leaf) {
    --m_leafCount;
    delete node;
    return;
  }
  for (int i = 0; i < 8; ++i) {
    if (node->children[i] == nullptr) continue;
    DeleteNode(node->children[i]);
    node->children[i] = nullptr;
    --node->childCount;
  }
  delete node;
}

void QZCOctree::DeleteTree() {
  DeleteNode(m_root);
  m_root = nullptr;
  for (tagQZOctreeNode*& head : m_reducible) head = nullptr;
}

namespace {

// Bit i of v moved to bit 3 i.
struct Spread {
  uint32_t bits[256];
  Spread() : bits() {
    for (int v = 0; v < 256; ++v)
      for (int i = 0; i < 8; ++i) bits[v] |= static_cast<uint32_t>((v >> i) & 1) << (3 * i);
  }
};

// The child indices of all levels in one number: level L's index is
// bits 3 (7 - L) .. 3 (7 - L) + 2.
inline uint32_t PathCode(const Spread& spread, const uint8_t* rgb) {
  return spread.bits[rgb[0]] << 2 | spread.bits[rgb[1]] << 1 | spread.bits[rgb[2]];
}

}  // namespace

bool QZCOctree::BuildTree() {
  m_root = CreateNode(0);
  if (m_root == nullptr) return false;
  uint8_t* rgb = new (std::nothrow) uint8_t[static_cast<size_t>(m_width) * 3 + 1];
  if (rgb == nullptr) return false;
  const Spread spread;

  // A pixel whose walk would pass through exactly the nodes of the previous
  // walk (same child indices down to the node where it stopped) creates no
  // node and so triggers no fold: such pixels are summed aside and added to
  // every node of that path in one go before anything reads the sums.
  // Integer sums do not depend on the order of the additions.
  tagQZOctreeNode* path[9] = {};
  int32_t pathEnd = -1;  // level of the node where the last walk stopped; -1: none
  uint32_t pathCode = 0;
  int pathShift = 0;
  uint64_t pendingCount = 0, pendingRed = 0, pendingGreen = 0, pendingBlue = 0;
  auto flush = [&]() {
    if (pendingCount == 0) return;
    for (int32_t level = 0; level <= pathEnd; ++level) {
      tagQZOctreeNode* n = path[level];
      n->pixelCount += pendingCount;
      n->redSum += pendingRed;
      n->greenSum += pendingGreen;
      n->blueSum += pendingBlue;
    }
    pendingCount = pendingRed = pendingGreen = pendingBlue = 0;
  };

  bool ok = true;
  for (long y = 0; ok && y < m_height; ++y) {
    if (!GetRowColors(y, rgb)) {
      ok = false;
      break;
    }
    for (long x = 0; x < m_width; ++x) {
      const uint8_t* c = rgb + 3 * x;
      const uint32_t code = PathCode(spread, c);
      if (pathEnd >= 0 && ((code ^ pathCode) >> pathShift) == 0) {
        ++pendingCount;
        pendingRed += c[0];
        pendingGreen += c[1];
        pendingBlue += c[2];
      } else {
        flush();
        if (!AddColor(m_root, c, path, &pathEnd)) {
          delete[] rgb;
          DeleteTree();
          return false;
        }
        pathCode = code;
        pathShift = 3 * (8 - pathEnd);
      }
      // A pixel adds at most one leaf and a fold removes at least one.
      if (m_leafCount > m_maxColors) {
        flush();
        ReduceOnce();
        pathEnd = -1;  // the fold may have deleted nodes of the path
      }
    }
  }
  flush();
  delete[] rgb;
  return ok;
}

void QZCOctree::FillPalette(tagQZOctreeNode* node, int32_t* nextIndex) {
  if (node == nullptr) return;
  if (!node->leaf && node->level != m_leafLevel) {
    for (tagQZOctreeNode* child : node->children) FillPalette(child, nextIndex);
    return;
  }
  // A palette node stands for one counted leaf, so there are never more of
  // them than colours allowed; the bound only guards the table.
  if (*nextIndex >= 256 || node->pixelCount == 0) return;
  uint8_t* entry = g_qzOctreePalette[*nextIndex];
  entry[0] = static_cast<uint8_t>(node->redSum / node->pixelCount);
  entry[1] = static_cast<uint8_t>(node->greenSum / node->pixelCount);
  entry[2] = static_cast<uint8_t>(node->blueSum / node->pixelCount);
  node->paletteIndex = *nextIndex;
  ++*nextIndex;
}

int32_t QZCOctree::FindIndex(const tagQZOctreeNode* node, const uint8_t* rgb) const {
  while (!node->leaf && node->level != m_leafLevel) {
    node = node->children[ChildIndex(rgb, node->level)];
    // Every mapped colour was added to the tree, so the walk always ends at
    // a palette node.
    if (node == nullptr) return 0;
  }
  return node->paletteIndex;
}

// ---------------------------------------------------------------------------

QZCOctreeQuantizer::QZCOctreeQuantizer() : m_image(nullptr), m_result(), m_reader(nullptr), m_row(nullptr) {}

QZCOctreeQuantizer::~QZCOctreeQuantizer() { delete[] m_row; }

bool QZCOctreeQuantizer::GetRowColors(long y, uint8_t* rgb) {
  if (m_image == nullptr || m_reader == nullptr) return false;
  m_reader->Read(y, m_row);
  for (long x = 0; x < m_width; ++x) {
    rgb[3 * x] = m_row[4 * x + 2];
    rgb[3 * x + 1] = m_row[4 * x + 1];
    rgb[3 * x + 2] = m_row[4 * x];
  }
  return true;
}

bool QZCOctreeQuantizer::SetRowIndices(long y, const int32_t* indices) {
  if (m_image == nullptr) return false;
  uint8_t* out = pxvrows::RowAddress(m_result, y);
  if (m_result.GetBitsPerPixel() == 8) {
    for (long x = 0; x < m_width; ++x) out[x] = static_cast<uint8_t>(indices[x] & 0xFF);
  } else {
    for (long x = 0; x < m_width; ++x) {
      const uint8_t v = static_cast<uint8_t>(indices[x] & 0x0F);
      uint8_t& b = out[x >> 1];
      b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | v) : static_cast<uint8_t>((b & 0x0F) | (v << 4));
    }
  }
  return true;
}

void QZCOctreeQuantizer::WritePalette() {
  if (m_image == nullptr) return;
  int32_t next = 0;
  FillPalette(m_root, &next);
  // Entries from next on keep the grey ramp Create wrote.
  RGBQUAD* table = m_result.GetBitmapInfo()->bmiColors;
  for (int32_t i = 0; i < next; ++i) {
    table[i].rgbBlue = g_qzOctreePalette[i][2];
    table[i].rgbGreen = g_qzOctreePalette[i][1];
    table[i].rgbRed = g_qzOctreePalette[i][0];
    table[i].rgbReserved = 255;
  }
}

bool QZCOctreeQuantizer::MapPixels() {
  if (m_image == nullptr) return false;
  const size_t w = static_cast<size_t>(m_width);
  uint8_t* rgb = new (std::nothrow) uint8_t[w * 3 + 1];
  int32_t* indices = new (std::nothrow) int32_t[w + 1];
  // Once the leaf level is low, the walk depends only on the top bits of
  // each channel: remember its answer per cell.
  const int cellBits = m_leafLevel;
  int16_t* cells = nullptr;
  if (cellBits <= 5) {
    cells = new (std::nothrow) int16_t[size_t(1) << (3 * cellBits)];
    if (cells != nullptr) std::memset(cells, 0xFF, sizeof(int16_t) << (3 * cellBits));
  }
  bool ok = rgb != nullptr && indices != nullptr;
  const int shift = 8 - cellBits;
  for (long y = 0; ok && y < m_height; ++y) {
    if (!GetRowColors(y, rgb)) {
      ok = false;
      break;
    }
    uint32_t last = 0xFFFFFFFFu;
    int32_t lastIndex = 0;
    for (size_t x = 0; x < w; ++x) {
      const uint8_t* c = rgb + 3 * x;
      if (cells != nullptr) {
        const size_t key = (size_t(c[0] >> shift) << (2 * cellBits)) | (size_t(c[1] >> shift) << cellBits) |
                           size_t(c[2] >> shift);
        int16_t& cell = cells[key];
        if (cell < 0) cell = static_cast<int16_t>(FindIndex(m_root, c));
        indices[x] = cell;
      } else {
        const uint32_t key = (uint32_t(c[0]) << 16) | (uint32_t(c[1]) << 8) | c[2];
        if (key != last) {
          last = key;
          lastIndex = FindIndex(m_root, c);
        }
        indices[x] = lastIndex;
      }
    }
    if (!SetRowIndices(y, indices)) ok = false;
  }
  delete[] cells;
  delete[] indices;
  delete[] rgb;
  return ok;
}

bool QZCOctreeQuantizer::Quantize(QZCImageData* image, int depth) {
  if (image == nullptr || !pxvrows::HasPixels(*image) || (depth != 4 && depth != 8)) return false;
  m_image = image;
  m_maxColors = 1 << depth;
  m_width = static_cast<int32_t>(image->GetWidth());
  m_height = static_cast<int32_t>(image->GetHeight());
  if (!m_result.Create(m_width, m_height, depth)) return false;
  m_row = new (std::nothrow) uint8_t[static_cast<size_t>(m_width) * 4 + 4];
  if (m_row == nullptr) return false;
  pxvrows::RowReader reader(*image);
  m_reader = &reader;
  bool ok = BuildTree();
  if (ok) {
    WritePalette();
    ok = MapPixels();
  }
  DeleteTree();
  m_reader = nullptr;
  if (!ok) return false;
  QZCImageBlocks::Swap(*image, m_result);
  return pxvrows::HasPixels(*image);
}
