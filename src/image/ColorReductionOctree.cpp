// The octree quantiser: 4- and 8-bit colour reduction.
#include <cassert>
#include <cstring>
#include <new>

#include "image/ColorReduction.h"

uint8_t g_qzOctreePalette[256][3];

namespace {

// Pixels are 4 bytes: blue, green, red, alpha (ignored).
inline int ChildIndex(const uint8_t* bgra, int level) {
  const int shift = 7 - level;
  return (((bgra[2] >> shift) & 1) << 2) | (((bgra[1] >> shift) & 1) << 1) | ((bgra[0] >> shift) & 1);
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

namespace {

struct Totals {
  uint64_t count = 0, red = 0, green = 0, blue = 0;
};

// What the node's subtree has gathered: every pixel that passed through the
// node. Each pixel is stored only at the node where its walk stopped, and a
// fold moves its subtree's pixels into the folded node, so the sum over a
// subtree is exactly the number of pixels that passed through its root.
void AddTotals(const tagQZOctreeNode* node, Totals& t) {
  t.count += node->pixelCount;
  t.red += node->redSum;
  t.green += node->greenSum;
  t.blue += node->blueSum;
  if (node->childCount == 0) return;
  for (const tagQZOctreeNode* child : node->children)
    if (child != nullptr) AddTotals(child, t);
}

uint64_t CountTotal(const tagQZOctreeNode* node) {
  uint64_t n = node->pixelCount;
  if (node->childCount == 0) return n;
  for (const tagQZOctreeNode* child : node->children)
    if (child != nullptr) n += CountTotal(child);
  return n;
}

}  // namespace

bool QZCOctree::AddColor(tagQZOctreeNode* node, const uint8_t* bgra, tagQZOctreeNode** stop) {
  for (;;) {
    if (node->leaf || node->level >= m_leafLevel) {
      node->redSum += bgra[2];
      node->greenSum += bgra[1];
      node->blueSum += bgra[0];
      ++node->pixelCount;
      if (stop != nullptr) *stop = node;
      return true;
    }
    const int i = ChildIndex(bgra, node->level);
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
  uint64_t bestCount = CountTotal(best);
  for (tagQZOctreeNode* n = best->next; n != nullptr; n = n->next) {
    const uint64_t count = CountTotal(n);
    if (count < bestCount) {
      best = n;
      bestCount = count;
    }
  }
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
  // The folded node keeps every pixel of its subtree.
  Totals t;
  AddTotals(node, t);
  node->pixelCount = t.count;
  node->redSum = t.red;
  node->greenSum = t.green;
  node->blueSum = t.blue;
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
inline uint32_t PathCode(const Spread& spread, const uint8_t* bgra) {
  return spread.bits[bgra[2]] << 2 | spread.bits[bgra[1]] << 1 | spread.bits[bgra[0]];
}

// A colour's cell: the child indices of the levels above the leaf level,
// which alone decide where its walk stops.
inline uint32_t CellKey(uint32_t code, int leafLevel) { return code >> (3 * (8 - leafLevel)); }

// The cells remembered: one slot per cell while the leaf level is at most
// 5, else the slot a hash picks, which keeps the key of its cell.
constexpr int kSlotBits = 15;
constexpr size_t kSlots = size_t(1) << kSlotBits;

inline size_t Slot(uint32_t key, int leafLevel) {
  if (leafLevel <= kSlotBits / 3) return key;
  return (key * 2654435761u) >> (32 - kSlotBits);
}

}  // namespace

bool QZCOctree::BuildTree() {
  m_root = CreateNode(0);
  if (m_root == nullptr) return false;
  uint8_t* row = new (std::nothrow) uint8_t[static_cast<size_t>(m_width) * 4 + 4];
  if (row == nullptr) return false;
  const Spread spread;

  // Between two folds the tree only grows, so a walk that once stopped at a
  // node stops there again for every colour of the same cell: the same
  // path, no node created, no fold triggered. Such pixels go straight to
  // that node, remembered per cell (or, for small pictures, the previous
  // pixel's). A fold forgets them all: a generation number marks the slots.
  const size_t pixels = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
  struct SlotEntry {
    uint32_t key;
    uint32_t generation;
    tagQZOctreeNode* node;
  };
  SlotEntry* slots = pixels >= kSlots ? new (std::nothrow) SlotEntry[kSlots]() : nullptr;
  uint32_t generation = 1;

  tagQZOctreeNode* last = nullptr;
  uint32_t lastKey = 0;
  int leafLevel = m_leafLevel;  // changes only with a fold
  bool ok = true;
  for (long y = 0; ok && y < m_height; ++y) {
    int pitch = 4;
    const uint8_t* pixels = GetRowColors(y, row, &pitch);
    if (pixels == nullptr) {
      ok = false;
      break;
    }
    for (long x = 0; x < m_width; ++x) {
      const uint8_t* c = pixels + pitch * x;
      const uint32_t key = CellKey(PathCode(spread, c), leafLevel);
      tagQZOctreeNode* node = nullptr;
      SlotEntry* slot = nullptr;
      if (slots != nullptr) {
        slot = &slots[Slot(key, leafLevel)];
        if (slot->generation == generation && slot->key == key) node = slot->node;
      } else if (last != nullptr && key == lastKey) {
        node = last;
      }
      if (node != nullptr) {
        node->redSum += c[2];
        node->greenSum += c[1];
        node->blueSum += c[0];
        ++node->pixelCount;
        continue;
      }
      if (!AddColor(m_root, c, &node)) {
        ok = false;
        DeleteTree();
        break;
      }
      // Only a walk adds leaves; a pixel adds at most one and a fold
      // removes at least one.
      if (m_leafCount > m_maxColors) {
        ReduceOnce();
        leafLevel = m_leafLevel;
        last = nullptr;
        if (++generation == 0) {
          if (slots != nullptr) std::memset(static_cast<void*>(slots), 0, kSlots * sizeof(SlotEntry));
          generation = 1;
        }
        continue;
      }
      if (slot != nullptr) *slot = {key, generation, node};
      last = node;
      lastKey = key;
    }
  }
  delete[] slots;
  delete[] row;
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
  Totals t;
  AddTotals(node, t);
  if (*nextIndex >= 256 || t.count == 0) return;
  uint8_t* entry = g_qzOctreePalette[*nextIndex];
  entry[0] = static_cast<uint8_t>(t.red / t.count);
  entry[1] = static_cast<uint8_t>(t.green / t.count);
  entry[2] = static_cast<uint8_t>(t.blue / t.count);
  node->paletteIndex = *nextIndex;
  ++*nextIndex;
}

int32_t QZCOctree::FindIndex(const tagQZOctreeNode* node, const uint8_t* bgra) const {
  while (!node->leaf && node->level != m_leafLevel) {
    node = node->children[ChildIndex(bgra, node->level)];
    // Every mapped colour was added to the tree, so the walk always ends at
    // a palette node.
    if (node == nullptr) return 0;
  }
  return node->paletteIndex;
}

// ---------------------------------------------------------------------------

QZCOctreeQuantizer::QZCOctreeQuantizer() : m_image(nullptr), m_result(), m_reader(nullptr) {}

QZCOctreeQuantizer::~QZCOctreeQuantizer() {}

const uint8_t* QZCOctreeQuantizer::GetRowColors(long y, uint8_t* scratch, int* pitch) {
  if (m_image == nullptr || m_reader == nullptr) return nullptr;
  if (m_image->GetBitsPerPixel() == 24) {
    // 24-bit rows already are blue, green, red.
    *pitch = 3;
    return pxv::rows::RowAddress(*m_image, y);
  }
  m_reader->Read(y, scratch);
  *pitch = 4;
  return scratch;
}

bool QZCOctreeQuantizer::SetRowIndices(long y, const uint8_t* indices) {
  if (m_image == nullptr) return false;
  uint8_t* out = pxv::rows::RowAddress(m_result, y);
  if (m_result.GetBitsPerPixel() == 8) {
    // MapPixels writes 8-bit rows in place.
    if (out != indices) std::memcpy(out, indices, static_cast<size_t>(m_width));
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
  uint8_t* row = new (std::nothrow) uint8_t[w * 4 + 4];
  uint8_t* spare = new (std::nothrow) uint8_t[w + 1];
  const bool inPlace = m_result.GetBitsPerPixel() == 8;
  // The walk depends only on the colour's cell: remember its answer per
  // cell, in slots as in the build (a key above 24 bits marks a free one).
  const size_t pixels = w * static_cast<size_t>(m_height);
  struct SlotEntry {
    uint32_t key;
    int32_t index;
  };
  SlotEntry* slots = pixels >= kSlots ? new (std::nothrow) SlotEntry[kSlots] : nullptr;
  if (slots != nullptr)
    for (size_t i = 0; i < kSlots; ++i) slots[i] = {0xFFFFFFFFu, 0};
  const Spread spread;
  const int leafLevel = m_leafLevel;
  const int shift = 8 - leafLevel;
  const bool direct = leafLevel <= kSlotBits / 3;
  bool ok = row != nullptr && spare != nullptr;
  for (long y = 0; ok && y < m_height; ++y) {
    int pitch = 4;
    const uint8_t* pixels = GetRowColors(y, row, &pitch);
    if (pixels == nullptr) {
      ok = false;
      break;
    }
    uint8_t* indices = inPlace ? pxv::rows::RowAddress(m_result, y) : spare;
    if (slots != nullptr && direct) {
      // One slot per cell: the cell is the top bits of each channel.
      for (size_t x = 0; x < w; ++x) {
        const uint8_t* c = pixels + pitch * x;
        const uint32_t key = (uint32_t(c[2] >> shift) << (2 * leafLevel)) | (uint32_t(c[1] >> shift) << leafLevel) |
                             uint32_t(c[0] >> shift);
        SlotEntry& slot = slots[key];
        if (slot.key != key) slot = {key, FindIndex(m_root, c)};
        indices[x] = static_cast<uint8_t>(slot.index);
      }
    } else if (slots != nullptr) {
      for (size_t x = 0; x < w; ++x) {
        const uint8_t* c = pixels + pitch * x;
        const uint32_t key = CellKey(PathCode(spread, c), leafLevel);
        SlotEntry& slot = slots[Slot(key, leafLevel)];
        if (slot.key != key) slot = {key, FindIndex(m_root, c)};
        indices[x] = static_cast<uint8_t>(slot.index);
      }
    } else {
      uint32_t lastKey = 0xFFFFFFFFu;
      int32_t lastIndex = 0;
      for (size_t x = 0; x < w; ++x) {
        const uint8_t* c = pixels + pitch * x;
        const uint32_t key = CellKey(PathCode(spread, c), leafLevel);
        if (key != lastKey) {
          lastKey = key;
          lastIndex = FindIndex(m_root, c);
        }
        indices[x] = static_cast<uint8_t>(lastIndex);
      }
    }
    if (!SetRowIndices(y, indices)) ok = false;
  }
  delete[] slots;
  delete[] spare;
  delete[] row;
  return ok;
}

bool QZCOctreeQuantizer::Quantize(QZCImageData* image, int depth) {
  if (image == nullptr || !image->IsLoaded() || (depth != 4 && depth != 8)) return false;
  m_image = image;
  m_maxColors = 1 << depth;
  m_width = static_cast<int32_t>(image->GetWidth());
  m_height = static_cast<int32_t>(image->GetHeight());
  if (!m_result.Create(m_width, m_height, depth)) return false;
  pxv::rows::PreferLargePages(m_result.GetBits(), static_cast<size_t>(m_result.GetImageSize()));
  pxv::rows::RowReader reader(*image);
  m_reader = &reader;
  bool ok = BuildTree();
  if (ok) {
    WritePalette();
    ok = MapPixels();
  }
  DeleteTree();
  m_reader = nullptr;
  if (!ok) return false;
  return QZCImageBlocks::HandOver(*image, m_result);
}
