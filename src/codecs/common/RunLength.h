// The one writer behind every run-length grammar (BMP RLE4/RLE8, PCX, Targa,
// Sun Raster, PackBits, CUT): a decoder parses its packets and hands the
// writer runs (one value repeated) and literals (values as they stand); the
// writer puts them at its position in the sink's rows.
//
// Positions are 64-bit, so no sequence of packets can wrap them. What happens
// at the end of a row is the format's choice:
//   kDrop  pixels at or beyond the width are not stored (BMP: writers often
//          run over the padding nibble of an odd row); the row changes only
//          through EndOfLine and Delta.
//   kWrap  the row is full at the width and the next pixel starts the next
//          file row (formats whose packets may cross rows).
// A pixel that would be stored in a row outside the picture raises
// QZERR_NO_ROW. A row that is left (EndOfLine, or filled when wrapping)
// inside the picture reports progress through the sink.
#ifndef PXV_CODECS_COMMON_RUNLENGTH_H
#define PXV_CODECS_COMMON_RUNLENGTH_H

#include <cstdint>

#include "codecs/common/RowSink.h"

namespace pxv::codec {

enum class RunEdge { kDrop, kWrap };

class RunWriter {
 public:
  // Pictures of 1, 4 and 8 bits take indices; deeper ones whole pixels of
  // BitsPerPixel / 8 bytes. Other depths raise QZERR_DEPTH.
  RunWriter(RowSink& sink, RunEdge edge);

  int64_t X() const { return m_x; }
  int64_t FileRow() const { return m_row; }
  // Whether every row has been reached: the file row is past the last.
  bool Complete() const { return m_row >= m_sink.Rows(); }
  // Pixels still to come before the picture is full (kWrap counting).
  int64_t Remaining() const;

  // count pixels of index a and b in turn (a, b, a, ...), whatever columns
  // they fall on: a == b for a plain run, a BMP RLE4 run otherwise. Indexed
  // pictures only; values are cut to the depth.
  void RunIndex(int64_t count, unsigned a, unsigned b);
  // count copies of one pixel of BitsPerPixel / 8 bytes (8 bits and deeper).
  void Run(int64_t count, const unsigned char* pixel);
  // count pixels packed at the picture's depth (high bits first below 8
  // bits); `packed` holds at least (count * bits + 7) / 8 bytes.
  void Literal(const unsigned char* packed, int64_t count);

  // To the start of the next file row.
  void EndOfLine();
  // dx pixels right and dy file rows on, without storing (BMP delta).
  void Delta(int64_t dx, int64_t dy);

 private:
  // Stores n pixels through put(row, x, i) at the position, row by row, and
  // moves on by count; returns nothing, raises as the class says.
  template <class Put>
  void Store(int64_t count, Put put);

  // The pixel bytes of file row `row`, looked up once per row: packets are
  // often only a few pixels long.
  unsigned char* RowBits(int64_t row);

  RowSink& m_sink;
  RunEdge m_edge;
  int m_bits;
  int64_t m_width;
  int64_t m_x = 0;
  int64_t m_row = 0;
  int64_t m_cachedRow = -1;
  unsigned char* m_cachedBits = nullptr;
};

}  // namespace pxv::codec

#endif
