// Colour reduction: refusals, the octree's palettes and indices, and the
// median cut to black and white.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "QZCImageData.h"

namespace {

struct Rgb {
  int r, g, b;
};

DWORD Color(const Rgb& c) { return (DWORD)(c.r | c.g << 8 | c.b << 16); }

// A 24-bit picture, row after row from the colours.
void Make24(QZCImageData& image, int width, int height, const std::vector<Rgb>& pixels) {
  ASSERT_EQ(pixels.size(), (size_t)width * height);
  ASSERT_TRUE(image.Create(width, height, 24));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.SetColorForPixel(x, y, Color(pixels[(size_t)y * width + x]));
}

std::vector<unsigned char> Snapshot(QZCImageData& image) {
  std::vector<unsigned char> out;
  if (!image.IsLoaded()) return out;
  const int bpp = image.GetBitsPerPixel();
  const size_t header = 40 + 4 * ((bpp == 1 || bpp == 4 || bpp == 8) ? (1u << bpp) : 0);
  const unsigned char* h = reinterpret_cast<const unsigned char*>(image.GetBitmapInfo());
  out.assign(h, h + header);
  const size_t pixels = (size_t)image.GetBytesPerLine() * image.GetHeight();
  out.insert(out.end(), image.GetBits(), image.GetBits() + pixels);
  return out;
}

// Number of leading table entries the octree wrote (reserved byte 255).
int WrittenEntries(QZCImageData& image) {
  const int n = 1 << image.GetBitsPerPixel();
  int written = 0;
  while (written < n && image.GetColorTable()[written].rgbReserved == 255) ++written;
  return written;
}

// Each written entry is the truncated mean of the source pixels mapped to it;
// every pixel's index lies below the written count; the rest of the table
// keeps the grey ramp.
void ExpectMeanPalette(QZCImageData& source, QZCImageData& reduced, const std::string& what) {
  const int bpp = reduced.GetBitsPerPixel();
  const int written = WrittenEntries(reduced);
  ASSERT_GT(written, 0) << what;
  ASSERT_LE(written, 1 << bpp) << what;
  std::vector<uint64_t> sum(written * 3, 0), count(written, 0);
  for (int y = 0; y < source.GetHeight(); ++y)
    for (int x = 0; x < source.GetWidth(); ++x) {
      const int i = reduced.GetIndexFromPixel(x, y);
      ASSERT_GE(i, 0) << what;
      ASSERT_LT(i, written) << what << " at " << x << "," << y;
      const DWORD c = source.GetColorFromPixel(x, y);
      sum[3 * i] += c & 0xFF;
      sum[3 * i + 1] += (c >> 8) & 0xFF;
      sum[3 * i + 2] += (c >> 16) & 0xFF;
      ++count[i];
    }
  for (int i = 0; i < written; ++i) {
    ASSERT_GT(count[i], 0u) << what << " entry " << i << " has no pixels";
    const RGBQUAD e = reduced.GetColorTable()[i];
    EXPECT_EQ(e.rgbRed, sum[3 * i] / count[i]) << what << " entry " << i;
    EXPECT_EQ(e.rgbGreen, sum[3 * i + 1] / count[i]) << what << " entry " << i;
    EXPECT_EQ(e.rgbBlue, sum[3 * i + 2] / count[i]) << what << " entry " << i;
  }
  const int step = bpp == 8 ? 1 : 16;
  for (int i = written; i < (1 << bpp); ++i) {
    const RGBQUAD e = reduced.GetColorTable()[i];
    const int grey = (step * i) & 0xFF;
    EXPECT_TRUE(e.rgbRed == grey && e.rgbGreen == grey && e.rgbBlue == grey && e.rgbReserved == 0)
        << what << " entry " << i;
  }
}

// ---------------------------------------------------------------------------
// The octree in its plain form: every pixel walks from the root, adding
// itself to every node on its path; after each pixel at most one fold.

class RefOctree {
 public:
  struct Node {
    int level = 0;
    bool leaf = false, listed = false;
    uint64_t count = 0, r = 0, g = 0, b = 0;
    int index = 0, children = 0;
    Node* child[8] = {};
    Node *next = nullptr, *prev = nullptr;
  };

  RefOctree(int maxColors) : m_max(maxColors) {}
  ~RefOctree() { Delete(m_root); }

  // Palette (red, green, blue) and one index per pixel.
  void Run(const std::vector<Rgb>& pixels, std::vector<Rgb>& palette, std::vector<int>& indices) {
    m_root = Create(0);
    for (const Rgb& c : pixels) {
      Add(m_root, c);
      if (m_leaves > m_max) Reduce();
    }
    Fill(m_root, palette);
    for (const Rgb& c : pixels) {
      Node* n = m_root;
      while (!n->leaf && n->level != m_leafLevel) n = n->child[Index(c, n->level)];
      indices.push_back(n->index);
    }
  }

 private:
  static int Index(const Rgb& c, int level) {
    const int s = 7 - level;
    return ((c.r >> s) & 1) << 2 | ((c.g >> s) & 1) << 1 | ((c.b >> s) & 1);
  }
  Node* Create(int level) {
    Node* n = new Node;
    n->level = level;
    n->leaf = level >= m_leafLevel;
    if (n->leaf) ++m_leaves;
    return n;
  }
  void Add(Node* n, const Rgb& c) {
    n->r += c.r;
    n->g += c.g;
    n->b += c.b;
    ++n->count;
    if (n->leaf || n->level >= m_leafLevel) return;
    Node*& ch = n->child[Index(c, n->level)];
    if (!ch) {
      ch = Create(n->level + 1);
      ++n->children;
    }
    if (n->children > 1 && !n->listed) {
      n->next = m_lists[n->level];
      if (n->next) n->next->prev = n;
      n->prev = nullptr;
      m_lists[n->level] = n;
      n->listed = true;
    }
    Add(ch, c);
  }
  void Reduce() {
    int level = m_leafLevel - 1;
    while (level >= 0 && !m_lists[level]) --level;
    ASSERT_GE(level, 0);
    Node* best = m_lists[level];
    for (Node* n = best->next; n; n = n->next)
      if (n->count < best->count) best = n;
    if (best->prev) best->prev->next = best->next; else m_lists[level] = best->next;
    if (best->next) best->next->prev = best->prev;
    best->listed = false;
    for (Node*& ch : best->child) {
      if (!ch) continue;
      if (ch->leaf) --m_leaves;
      else
        for (Node*& g : ch->child) {
          Delete(g);
          g = nullptr;
        }
      delete ch;
      ch = nullptr;
    }
    best->children = 0;
    best->leaf = true;
    ++m_leaves;
    if (best->level < m_leafLevel - 1) m_leafLevel = best->level + 1;
  }
  void Delete(Node* n) {
    if (!n) return;
    if (n->leaf) --m_leaves;
    for (Node* ch : n->child) Delete(ch);
    delete n;
  }
  void Fill(Node* n, std::vector<Rgb>& palette) {
    if (!n) return;
    if (!n->leaf && n->level != m_leafLevel) {
      for (Node* ch : n->child) Fill(ch, palette);
      return;
    }
    n->index = (int)palette.size();
    palette.push_back({(int)(n->r / n->count), (int)(n->g / n->count), (int)(n->b / n->count)});
  }

  int m_max;
  int m_leafLevel = 8;
  int m_leaves = 0;
  Node* m_lists[8] = {};
  Node* m_root = nullptr;
};

// ---------------------------------------------------------------------------

TEST(Quantize, RefusalsLeaveThePictureUnchanged) {
  struct Case {
    int depth;
    int target;
  };
  // Depth 2 is a picture the colour accessors cannot read.
  const Case cases[] = {{8, 8}, {1, 1}, {4, 4}, {24, 0}, {24, 2}, {24, 9}, {24, 24}, {8, 16}, {32, -1}, {2, 8}, {2, 1}};
  for (const Case& c : cases) {
    QZCImageData image;
    ASSERT_TRUE(image.Create(5, 3, c.depth));
    unsigned char* bits = image.GetBits();
    for (long i = 0; i < image.GetBytesPerLine() * 3; ++i) bits[i] = (unsigned char)(i * 37);
    const auto before = Snapshot(image);
    EXPECT_FALSE(image.Quantize(c.target)) << c.depth << " -> " << c.target;
    EXPECT_EQ(Snapshot(image), before) << c.depth << " -> " << c.target;
  }
  QZCImageData empty;
  for (int target : {1, 4, 8}) {
    EXPECT_FALSE(empty.Quantize(target));
    EXPECT_FALSE(empty.IsLoaded());
  }
}

TEST(Quantize, FewColoursAreKeptExactly) {
  // At most 16 (or 256) colours: nothing is folded, so every colour is its
  // own entry and the unused entries keep the grey ramp.
  const std::vector<Rgb> colours = {{0, 0, 0},     {255, 255, 255}, {255, 0, 0},   {0, 255, 0},
                                    {0, 0, 255},   {12, 200, 99},   {13, 200, 99}, {128, 128, 128},
                                    {127, 128, 128}, {1, 2, 3},     {250, 251, 252}};
  for (int target : {4, 8}) {
    std::vector<Rgb> pixels;
    for (int i = 0; i < 44; ++i) pixels.push_back(colours[(i * 7) % colours.size()]);
    QZCImageData source, image;
    Make24(source, 11, 4, pixels);
    image = source;
    ASSERT_TRUE(image.Quantize(target));
    ASSERT_EQ(image.GetBitsPerPixel(), target);
    EXPECT_EQ(WrittenEntries(image), (int)colours.size());
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 11; ++x)
        EXPECT_EQ(image.GetColorFromPixel(x, y), source.GetColorFromPixel(x, y) | 0xFF000000u) << x << "," << y;
    ExpectMeanPalette(source, image, "few colours to " + std::to_string(target));
  }
}

TEST(Quantize, IndexedAndSixteenBitSourcesGoUpOrAcross) {
  // A 1-bit picture of red and blue reduced to 8 bits: the entries follow
  // the child index at the first level where the paths part (blue 1 before
  // red 4), the rest of the table is the grey ramp.
  QZCImageData image;
  ASSERT_TRUE(image.Create(9, 2, 1));
  image.GetColorTable()[0] = {0, 0, 255, 0};   // red
  image.GetColorTable()[1] = {255, 0, 0, 0};   // blue
  for (int x = 0; x < 9; ++x) image.SetColorForPixel(x, 1, 1);
  ASSERT_TRUE(image.Quantize(8));
  EXPECT_EQ(image.GetColorFromIndex(0), 0xFFFF0000u);  // blue, reserved 255
  EXPECT_EQ(image.GetColorFromIndex(1), 0xFF0000FFu);  // red
  for (int i = 2; i < 256; ++i) EXPECT_EQ(image.GetColorFromIndex(i), (DWORD)(i | i << 8 | i << 16)) << i;
  for (int x = 0; x < 9; ++x) {
    EXPECT_EQ(image.GetIndexFromPixel(x, 0), 1);
    EXPECT_EQ(image.GetIndexFromPixel(x, 1), 0);
  }

  // 16 bits: channels are the 5-bit fields shifted left by 3.
  QZCImageData wide;
  ASSERT_TRUE(wide.Create(3, 1, 16));
  wide.SetColorForPixel(0, 0, (DWORD)0x00FFFFFF);
  wide.SetColorForPixel(1, 0, (DWORD)0x00102030);
  wide.SetColorForPixel(2, 0, (DWORD)0x00FFFFFF);
  ASSERT_TRUE(wide.Quantize(4));
  EXPECT_EQ(wide.GetColorFromPixel(0, 0), 0xFFF8F8F8u);
  EXPECT_EQ(wide.GetColorFromPixel(1, 0), 0xFF102030u);

  // 32 bits: the alpha byte plays no part.
  QZCImageData alpha;
  ASSERT_TRUE(alpha.Create(2, 1, 32));
  alpha.SetColorForPixel(0, 0, (DWORD)0x10203040);
  alpha.SetColorForPixel(1, 0, (DWORD)0xEE203040);
  ASSERT_TRUE(alpha.Quantize(8));
  EXPECT_EQ(WrittenEntries(alpha), 1);
  EXPECT_EQ(alpha.GetColorFromPixel(1, 0), 0xFF203040u);
}

TEST(Quantize, OneFoldTakesTheLeastPopulatedNodeAndTheNewestOnATie) {
  // Two pairs of colours that part only in their lowest bit, (0,0,0)/(0,0,1)
  // and (0,0,2)/(0,0,3), three pixels each, then 13 greys: the 17th leaf
  // forces one fold into 16 colours. Both pairs' nodes hold 3 pixels; the one
  // that became reducible last is folded into its mean.
  const std::vector<Rgb> pairA = {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}};
  const std::vector<Rgb> pairB = {{0, 0, 2}, {0, 0, 3}, {0, 0, 3}};
  std::vector<Rgb> greys;
  for (int k = 1; k <= 13; ++k) greys.push_back({16 * k, 16 * k, 16 * k});

  struct Case {
    bool aFirst;
    std::vector<Rgb> palette;  // depth first, children in index order
  };
  std::vector<Case> cases = {
      // B became reducible last: folded, blue (2 + 3 + 3) / 3 = 2.
      {true, {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}}},
      // A became reducible last: folded, blue (0 + 0 + 1) / 3 = 0.
      {false, {{0, 0, 0}, {0, 0, 2}, {0, 0, 3}}},
  };
  for (Case& c : cases) {
    for (const Rgb& g : greys) c.palette.push_back(g);
    std::vector<Rgb> pixels = c.aFirst ? pairA : pairB;
    const auto& second = c.aFirst ? pairB : pairA;
    pixels.insert(pixels.end(), second.begin(), second.end());
    pixels.insert(pixels.end(), greys.begin(), greys.end());
    QZCImageData source, image;
    Make24(source, (int)pixels.size(), 1, pixels);
    image = source;
    ASSERT_TRUE(image.Quantize(4));
    ASSERT_EQ(WrittenEntries(image), 16);
    for (int i = 0; i < 16; ++i)
      EXPECT_EQ(image.GetColorFromIndex(i), Color(c.palette[i]) | 0xFF000000u) << "entry " << i << " aFirst " << c.aFirst;
    ExpectMeanPalette(source, image, c.aFirst ? "A first" : "B first");
  }
}

TEST(Quantize, ManyColoursGiveTheMeansOfTheirLeaves) {
  struct Case {
    const char* name;
    int width, height, target;
    bool smooth;
  };
  const Case cases[] = {
      {"random 64x64 to 8", 64, 64, 8, false},  {"random 64x64 to 4", 64, 64, 4, false},
      {"random 200x160 to 8", 200, 160, 8, false}, {"gradient 200x150 to 8", 200, 150, 8, true},
      {"gradient 97x61 to 4", 97, 61, 4, true},
  };
  for (const Case& c : cases) {
    std::mt19937 rng(c.width * 1000 + c.height + c.target);
    std::vector<Rgb> pixels;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        if (c.smooth)
          pixels.push_back({x * 255 / (c.width - 1), y * 255 / (c.height - 1), (x + y) % 64 + (int)(rng() % 8)});
        else
          pixels.push_back({(int)(rng() & 0xFF), (int)(rng() & 0xFF), (int)(rng() & 0xFF)});
      }
    QZCImageData source, image;
    Make24(source, c.width, c.height, pixels);
    image = source;
    ASSERT_TRUE(image.Quantize(c.target)) << c.name;
    EXPECT_EQ(image.GetBitsPerPixel(), c.target);
    ExpectMeanPalette(source, image, c.name);
    if (c.target == 8) {
      EXPECT_GT(WrittenEntries(image), 128) << c.name;
    }
  }
}

TEST(Quantize, MatchesThePlainOctreeExactly) {
  struct Case {
    const char* name;
    int width, height, target;
    int kind;  // 0 random, 1 noisy gradient, 2 and 3 colours parting in low bits only, 4 a palette
  };
  const Case cases[] = {
      {"random 64x64 to 8", 64, 64, 8, 0},        {"random 61x47 to 4", 61, 47, 4, 0},
      {"gradient 320x200 to 8", 320, 200, 8, 1},  {"gradient 320x200 to 4", 320, 200, 4, 1},
      {"low bits 90x40 to 8", 90, 40, 8, 2},      {"low bits 90x40 to 4", 90, 40, 4, 2},
      // Large enough for the build to remember cells, with the leaf level
      // staying high.
      {"low bits 256x160 to 8", 256, 160, 8, 2},  {"low bits 256x160 to 4", 256, 160, 4, 2},
      {"low nibbles 256x160 to 8", 256, 160, 8, 3},
      // 256 colours anywhere in the cube: nothing folds and every colour has
      // a cell of its own, some sharing a slot.
      {"256 scattered colours 256x160 to 8", 256, 160, 8, 4},
      // Odd widths, whose rows end in padding, large enough to be remembered
      // per cell.
      {"random 263x131 to 8", 263, 131, 8, 0},    {"gradient 257x129 to 4", 257, 129, 4, 1},
      {"gradient 301x113 to 8", 301, 113, 8, 1},  {"low bits 181x191 to 8", 181, 191, 8, 2},
  };
  for (const Case& c : cases) {
    std::mt19937 rng(c.width * 7 + c.height + c.target + c.kind);
    std::vector<Rgb> pixels, scattered;
    for (int i = 0; i < 256; ++i) scattered.push_back({(int)(rng() & 0xFF), (int)(rng() & 0xFF), (int)(rng() & 0xFF)});
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const int noise = (int)(rng() % 17) - 8;
        auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
        if (c.kind == 0)
          pixels.push_back({(int)(rng() & 0xFF), (int)(rng() & 0xFF), (int)(rng() & 0xFF)});
        else if (c.kind == 1)
          pixels.push_back({clamp(x * 255 / (c.width - 1) + noise), clamp(y * 255 / (c.height - 1) + noise),
                            clamp(((x / 40 + y / 25) % 3) * 100 + noise)});
        else if (c.kind == 2)
          pixels.push_back({64 + (int)(rng() % 8), 128 + (int)(rng() % 8), 200 + (int)(rng() % 4)});
        else if (c.kind == 3)
          pixels.push_back({(int)(rng() % 16), 32 + (int)(rng() % 16), 240 + (int)(rng() % 16)});
        else
          pixels.push_back(scattered[rng() % 256]);
      }
    std::vector<Rgb> palette;
    std::vector<int> indices;
    RefOctree(1 << c.target).Run(pixels, palette, indices);

    QZCImageData image;
    Make24(image, c.width, c.height, pixels);
    ASSERT_TRUE(image.Quantize(c.target)) << c.name;
    ASSERT_EQ(WrittenEntries(image), (int)palette.size()) << c.name;
    for (size_t i = 0; i < palette.size(); ++i)
      ASSERT_EQ(image.GetColorFromIndex((int)i), Color(palette[i]) | 0xFF000000u) << c.name << " entry " << i;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        ASSERT_EQ(image.GetIndexFromPixel(x, y), indices[(size_t)y * c.width + x]) << c.name << " " << x << "," << y;

    // The same colours at 32 bits, with an alpha the reduction ignores.
    QZCImageData wide;
    ASSERT_TRUE(wide.Create(c.width, c.height, 32));
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        wide.SetColorForPixel(x, y, Color(pixels[(size_t)y * c.width + x]) | (DWORD)(rng() & 0xFF) << 24);
    ASSERT_TRUE(wide.Quantize(c.target)) << c.name;
    EXPECT_EQ(Snapshot(wide), Snapshot(image)) << c.name << " at 32 bits";
  }
}

TEST(Quantize, EmptyExtentsGiveAnEmptyIndexedPicture) {
  for (int target : {1, 4, 8}) {
    QZCImageData image;
    ASSERT_TRUE(image.Create(0, 5, 24));
    ASSERT_TRUE(image.Quantize(target)) << target;
    EXPECT_EQ(image.GetBitsPerPixel(), target);
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_EQ(image.GetHeight(), 5);
  }
}

TEST(Quantize, LeafOfMoreThanSixteenMillionWhitePixelsStaysWhite) {
  // 4200 x 4200 pixels of 255 overflow a 32-bit channel sum.
  QZCImageData image;
  ASSERT_TRUE(image.Create(4200, 4200, 8));
  std::memset(image.GetBits(), 255, (size_t)image.GetBytesPerLine() * 4200);
  ASSERT_TRUE(image.Quantize(4));
  EXPECT_EQ(image.GetColorFromIndex(0), 0xFFFFFFFFu);
  EXPECT_EQ(image.GetIndexFromPixel(4199, 4199), 0);
}

// ---------------------------------------------------------------------------

TEST(Quantize, MedianCutToBlackAndWhite) {
  // Each case: the colours of a one-row picture and the index each gets.
  // giflib splits once, on the red axis at the median of its 5-bit cells:
  // the lower half is black.
  struct Case {
    const char* name;
    std::vector<Rgb> pixels;
    std::vector<int> indices;
  };
  const Case cases[] = {
      {"black and white", {{0, 0, 0}, {255, 255, 255}, {255, 255, 255}, {0, 0, 0}}, {0, 1, 1, 0}},
      {"two greys", {{100, 100, 100}, {120, 120, 120}}, {0, 1}},
      {"1+1+2 split after the second cell", {{10, 10, 10}, {200, 200, 200}, {100, 100, 100}, {200, 200, 200}},
       {0, 1, 0, 1}},
      // Red decides, not brightness.
      {"green and dark red", {{0, 255, 0}, {128, 0, 0}}, {0, 1}},
      // One cell: no split; the picture keeps its look.
      {"white page", {{255, 255, 255}, {255, 255, 255}, {255, 255, 255}}, {1, 1, 1}},
      {"black page", {{0, 0, 0}, {0, 0, 0}}, {0, 0}},
      {"one light cell", {{250, 250, 250}, {255, 255, 255}}, {1, 1}},
      {"one dark cell", {{0, 0, 0}, {7, 7, 7}}, {0, 0}},
      {"mid grey", {{128, 128, 128}}, {1}},
      {"just below mid grey", {{127, 127, 127}}, {0}},
  };
  for (const Case& c : cases) {
    QZCImageData image;
    Make24(image, (int)c.pixels.size(), 1, c.pixels);
    ASSERT_TRUE(image.Quantize(1)) << c.name;
    ASSERT_EQ(image.GetBitsPerPixel(), 1) << c.name;
    EXPECT_EQ(image.GetColorFromIndex(0), 0x00000000u) << c.name;
    EXPECT_EQ(image.GetColorFromIndex(1), 0x00FFFFFFu) << c.name;
    for (size_t x = 0; x < c.pixels.size(); ++x)
      EXPECT_EQ(image.GetIndexFromPixel((int)x, 0), c.indices[x]) << c.name << " pixel " << x;
  }
}

TEST(Quantize, MedianCutOfSeveralRowsAndIndexedSources) {
  // Rows are walked one after the other; an 8-bit source gives its table's
  // colours.
  QZCImageData image;
  ASSERT_TRUE(image.Create(13, 3, 8));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 13; ++x) image.SetColorForPixel(x, y, (x + y) % 2 == 0 ? 20 : 230);
  ASSERT_TRUE(image.Quantize(1));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 13; ++x) EXPECT_EQ(image.GetIndexFromPixel(x, y), (x + y) % 2 == 0 ? 0 : 1) << x << "," << y;
}

}  // namespace
