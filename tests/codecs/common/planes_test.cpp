// Bit-planes to indices and indices to packed rows, inside their buffers.
#include <gtest/gtest.h>

#include <vector>

#include "codecs/common/Planes.h"

namespace {

using pxv::codec::PackIndices;
using pxv::codec::PlanesToIndices;

TEST(Planes, EachPlaneGivesOneBitOfTheIndex) {
  // Four planes of one byte: plane 0 = 1000 0001, plane 1 = 0100 0001,
  // plane 2 = 0010 0001, plane 3 = 0001 0001.
  const unsigned char row[] = {0x81, 0x41, 0x21, 0x11};
  unsigned char out[8];
  PlanesToIndices(row, 4, 1, 8, out, sizeof out);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 8), (std::vector<unsigned char>{1, 2, 4, 8, 0, 0, 0, 15}));
}

TEST(Planes, WidthBeyondThePlanesOrTheOutputStaysInside) {
  const unsigned char row[] = {0xFF, 0xFF};  // two planes of one byte
  std::vector<unsigned char> out(12, 0xEE);
  PlanesToIndices(row, 2, 1, 12, out.data(), 10);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(out[x], 3);
  EXPECT_EQ(out[8], 0);  // no bits for it
  EXPECT_EQ(out[9], 0);
  EXPECT_EQ(out[10], 0xEE);  // beyond outSize
}

TEST(Planes, WholeBytesAndTheTailAgreeWithBitByBit) {
  // Eight planes of 5 bytes, 37 pixels: four whole bytes and a tail of five.
  std::vector<unsigned char> row(8 * 5);
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<unsigned char>(i * 97 + 13);
  for (int planes : {1, 3, 8, 9}) {
    std::vector<unsigned char> out(37, 0xEE);
    PlanesToIndices(row.data(), planes, 5, 37, out.data(), out.size());
    for (int x = 0; x < 37; ++x) {
      unsigned v = 0;
      for (int p = 0; p < planes && p < 8; ++p) v |= ((row[p * 5 + x / 8] >> (7 - x % 8)) & 1u) << p;
      ASSERT_EQ(out[x], v) << planes << " planes, pixel " << x;
    }
  }
}

TEST(Planes, PacksIndicesAtEachDepth) {
  const unsigned char idx[] = {1, 0, 1, 1, 0, 0, 0, 1, 1};
  unsigned char one[2] = {0xFF, 0xFF};
  PackIndices(idx, 9, 1, one, sizeof one);
  EXPECT_EQ(one[0], 0xB1);
  EXPECT_EQ(one[1], 0x80);  // bits after the last pixel are 0
  const unsigned char idx4[] = {0xA, 0x3, 0xF};
  unsigned char four[2] = {0xFF, 0xFF};
  PackIndices(idx4, 3, 4, four, sizeof four);
  EXPECT_EQ(four[0], 0xA3);
  EXPECT_EQ(four[1], 0xF0);
  unsigned char small[1] = {0};
  PackIndices(idx4, 3, 4, small, sizeof small);  // only two fit
  EXPECT_EQ(small[0], 0xA3);
}

}  // namespace
