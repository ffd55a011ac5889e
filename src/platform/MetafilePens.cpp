// Dash lengths of the pen styles, as GDI draws them.
#include "platform/MetafilePens.h"

#include <algorithm>

namespace pxv::gdi::mf {
namespace {

// At most this many entries of a user style are used (as GDI allows).
constexpr size_t kUserEntries = 16;
// A cosmetic user style counts in style units of three pixels each, the
// unit of the standard dashes too (a dash of 6 units and a gap of 2).
constexpr double kStyleUnit = 3;

std::vector<double> User(const std::vector<uint32_t>& user, double unit) {
  std::vector<double> out;
  for (size_t i = 0; i < user.size() && i < kUserEntries; ++i) out.push_back(double(user[i]) * unit);
  // An odd count repeats once more so that dashes and gaps alternate.
  if (out.size() % 2 == 1) out.insert(out.end(), out.begin(), out.end());
  double total = 0;
  for (double v : out) total += v;
  if (total <= 0) out.clear();
  return out;
}

}  // namespace

std::vector<double> CosmeticDashes(UINT style, const std::vector<uint32_t>& user) {
  switch (style & PS_STYLE_MASK) {
    case PS_DASH:
      return {18, 6};
    case PS_DOT:
      return {3, 3};
    case PS_DASHDOT:
      return {9, 6, 3, 6};
    case PS_DASHDOTDOT:
      return {9, 3, 3, 3, 3, 3};
    case PS_ALTERNATE:
      return {1, 1};
    case PS_USERSTYLE:
      return User(user, kStyleUnit);
    default:
      return {};
  }
}

bool GapsTakeBackground(UINT style) {
  const UINT s = style & PS_STYLE_MASK;
  return s >= PS_DASH && s <= PS_DASHDOTDOT;
}

std::vector<double> GeometricDashes(UINT style, const std::vector<uint32_t>& user, double width, double unit) {
  switch (style & PS_STYLE_MASK) {
    case PS_DASH:
      return {3 * width, width};
    case PS_DOT:
      return {width, width};
    case PS_DASHDOT:
      return {3 * width, width, width, width};
    case PS_DASHDOTDOT:
      return {3 * width, width, width, width, width, width};
    case PS_USERSTYLE:
      return User(user, unit);
    default:
      return {};
  }
}

DashSteps::DashSteps(const std::vector<double>& lengths) {
  for (double v : lengths) {
    const double clamped = std::clamp(v, 0.0, 1e6);
    m_lengths.push_back(static_cast<uint32_t>(clamped + 0.5));
    m_period += m_lengths.back();
  }
  if (m_period == 0) m_lengths.clear();
}

bool DashSteps::Next() {
  if (m_lengths.empty()) return true;
  uint64_t at = m_pos % m_period;
  ++m_pos;
  for (size_t i = 0; i < m_lengths.size(); ++i) {
    if (at < m_lengths[i]) return i % 2 == 0;
    at -= m_lengths[i];
  }
  return false;
}

}  // namespace pxv::gdi::mf
