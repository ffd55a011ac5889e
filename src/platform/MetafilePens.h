// Pen styles for the metafile player: the dashes of styled pens and the
// stepping of a dashed one-pixel line.
//
// Cosmetic pens (one pixel wide whatever the mapping) count their dashes in
// pixels along the line's longer axis, the dash continuing from one segment
// of a polyline into the next. Geometric pens measure their dashes in
// multiples of the pen's width, or in logical units for user styles.
#ifndef PXV_PLATFORM_METAFILEPENS_H
#define PXV_PLATFORM_METAFILEPENS_H

#include <cstdint>
#include <vector>

#include "QZWin32.h"

namespace pxv::gdi::mf {

// On and off lengths, starting with a dash; empty for a solid line. User
// styles (PS_USERSTYLE) take `user`, whose entries of 0 are kept: a dash of
// 0 draws nothing.
std::vector<double> CosmeticDashes(UINT style, const std::vector<uint32_t>& user);
// Whether a cosmetic pen's gaps take the background colour (when the
// background mode is opaque): only those of the standard dashed styles do;
// alternate pixels and user styles leave their gaps alone.
bool GapsTakeBackground(UINT style);
// `unit` is a user style entry's length in pixels.
std::vector<double> GeometricDashes(UINT style, const std::vector<uint32_t>& user, double width, double unit);

// Walks a cosmetic pen's dashes a pixel at a time.
class DashSteps {
 public:
  DashSteps() = default;
  explicit DashSteps(const std::vector<double>& lengths);
  bool Solid() const { return m_lengths.empty(); }
  // Whether the next pixel is part of a dash; moves on by one pixel.
  bool Next();

 private:
  std::vector<uint32_t> m_lengths;
  uint64_t m_period = 0;
  uint64_t m_pos = 0;
};

}  // namespace pxv::gdi::mf

#endif
