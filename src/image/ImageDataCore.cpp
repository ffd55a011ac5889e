// QZCImageData: storage, life cycle, copying and cropping, geometry and
// resolution.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "QZCImageData.h"
#include "base/AllocationFaults.h"
#include "base/QZCException.h"
#include "base/Sizes.h"
#include "image/Rows.h"

namespace {

// Entries the header block of a depth holds (its default entry count).
int CapacityOf(int64_t bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

// x >> k for any sign, as an arithmetic shift (a floor division); spelt out
// because >> of a negative value is not portable before C++20.
int64_t FloorShift(int64_t v, int k) {
  const int64_t d = int64_t{1} << k;
  return v >= 0 ? v / d : -((-v + d - 1) / d);
}

// ((width * bits + 31) >> 5) * 4 exactly, or false when it does not fit a
// signed 32-bit LONG. Works for negative arguments as the 32-bit formula
// would if it could not overflow.
bool RowBytes(int64_t width, int64_t bits, int64_t& out) {
  int64_t v;
  if (!QZSizes::Mul(width, bits, v) || !QZSizes::Add(v, 31, v)) return false;
  v = FloorShift(v, 5) * 4;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return false;
  out = v;
  return true;
}

// The sizes below answer -1 when the exact value does not fit a LONG; every
// real row and image size is a non-negative multiple of 4, so -1 cannot be
// mistaken for one.
long ImageBytes(int64_t width, int64_t height, int64_t bits) {
  int64_t row, size;
  if (!RowBytes(width, bits, row) || !QZSizes::Mul(row, height, size)) return -1;
  if (size < std::numeric_limits<int32_t>::min() || size > std::numeric_limits<int32_t>::max())
    return -1;
  return static_cast<long>(size);
}

long LineBytes(int64_t width, int64_t bits) {
  int64_t row;
  return RowBytes(width, bits, row) ? static_cast<long>(row) : -1;
}

// Copies `bits` bits starting at bit `bitOffset` of `src` (most significant
// bit first, as DIB rows are packed) to the start of `dst`. `srcBytes` is
// how many bytes from `src` on may be read. The bits after the copied ones in
// the last destination byte are cleared, so padding stays zero.
void CopyBitRun(unsigned char* dst, const unsigned char* src, int64_t srcBytes, int64_t bitOffset,
                int64_t bits) {
  if (bits <= 0) return;
  src += bitOffset / 8;
  srcBytes -= bitOffset / 8;
  const int shift = static_cast<int>(bitOffset % 8);
  const int64_t bytes = (bits + 7) / 8;
  if (shift == 0) {
    std::memcpy(dst, src, static_cast<size_t>(bytes));
  } else {
    for (int64_t i = 0; i < bytes; ++i) {
      unsigned v = static_cast<unsigned>(src[i]) << shift;
      if (i + 1 < srcBytes) v |= static_cast<unsigned>(src[i + 1]) >> (8 - shift);
      dst[i] = static_cast<unsigned char>(v);
    }
  }
  const int tail = static_cast<int>(bits % 8);
  if (tail != 0) dst[bytes - 1] &= static_cast<unsigned char>(0xFF << (8 - tail));
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle.

QZCImageData::QZCImageData() : m_info(nullptr), m_bits(nullptr) {}

QZCImageData::QZCImageData(const QZCImageData& source) : m_info(nullptr), m_bits(nullptr) {
  CopyFrom(source);
}

QZCImageData::~QZCImageData() { DeleteObject(); }

void QZCImageData::DeleteObject() {
  std::free(m_bits);
  m_bits = nullptr;
  std::free(m_info);
  m_info = nullptr;
}

bool QZCImageData::IsLoaded() const { return m_info != nullptr && m_bits != nullptr; }

bool QZCImageData::Create(int width, int height, int bitsPerPixel) {
  return Allocate(width, height, bitsPerPixel, true);
}

bool QZCImageData::Allocate(int width, int height, int bitsPerPixel, bool zeroPixels) {
  DeleteObject();
  try {
    // The depth must survive the 16-bit biBitCount field: a truncated depth
    // would describe a table and rows that the blocks do not have.
    int64_t stride, pixelBytes;
    if (width < 0 || height < 0 || bitsPerPixel < 0 || bitsPerPixel > 0xFFFF ||
        !QZSizes::PaddedRow(width, bitsPerPixel, stride) ||
        !QZSizes::Block(stride, height, pixelBytes))
      throw QZCException(QZERR_NO_MEMORY, "", -1);

    const int capacity = CapacityOf(bitsPerPixel);
    const size_t headerBytes = sizeof(BITMAPINFOHEADER) + 4 * static_cast<size_t>(capacity) + 4;
    // calloc zeroes the pixels and the spare bytes after the table, which the
    // index accessors may address. A picture without pixels still gets a
    // block, so that it counts as loaded on every C library.
    const size_t blockBytes = pixelBytes > 0 ? static_cast<size_t>(pixelBytes) : 1;
    if (zeroPixels) {
      m_bits = static_cast<unsigned char*>(std::calloc(blockBytes, 1));
      // A large block comes fresh from the system, untouched by calloc: the
      // hint spares most of the page faults of its first use.
      if (m_bits != nullptr) pxv::rows::PreferLargePages(m_bits, blockBytes);
    } else {
      // Only the padding: the caller writes the rest, and rows of a file
      // saved from this picture must not carry whatever the memory held.
      m_bits = static_cast<unsigned char*>(std::malloc(blockBytes));
      // Before the first write: the hint serves only pages not yet touched.
      if (m_bits != nullptr) pxv::rows::PreferLargePages(m_bits, blockBytes);
      const int64_t used = int64_t{width} * bitsPerPixel / 8;
      if (m_bits != nullptr && used < stride) {
        for (int64_t y = 0; y < height; ++y)
          std::memset(m_bits + y * stride + used, 0, static_cast<size_t>(stride - used));
      }
    }
    // A failure injected by the tests takes the header block, so that the
    // pixel block already obtained has to be given back as a real one would.
    m_info = QZImageAllocationFails() ? nullptr : static_cast<BITMAPINFO*>(std::calloc(headerBytes, 1));
    if (m_bits == nullptr || m_info == nullptr) throw QZCException(QZERR_NO_MEMORY, "", -1);

    BITMAPINFOHEADER& h = m_info->bmiHeader;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    h.biHeight = -height;  // top-down rows
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bitsPerPixel);
    h.biCompression = BI_RGB;
    h.biClrUsed = static_cast<DWORD>(GetNumColorEntries(bitsPerPixel));  // -1 for odd depths

    if (capacity > 0) {
      // 1 bit: black and white; 4 and 8 bits: an even grey ramp.
      const unsigned step = bitsPerPixel == 1 ? 255u : 256u / h.biClrUsed;
      RGBQUAD* table = m_info->bmiColors;
      for (int i = 0; i < capacity; ++i) {
        const BYTE grey = static_cast<BYTE>((step * static_cast<unsigned>(i)) & 0xFF);
        table[i].rgbBlue = table[i].rgbGreen = table[i].rgbRed = grey;
        table[i].rgbReserved = 0;
      }
    }
    return true;
  } catch (const QZCException& e) {
    e.Report();
    DeleteObject();
    return false;
  }
}

void QZCImageData::CopyFrom(const QZCImageData& source) {
  if (!source.IsLoaded()) return;
  const BITMAPINFOHEADER& h = source.m_info->bmiHeader;
  const int64_t height = h.biHeight < 0 ? -int64_t{h.biHeight} : h.biHeight;
  if (height > std::numeric_limits<int>::max() || !Create(h.biWidth, static_cast<int>(height), h.biBitCount))
    return;
  // The whole header block comes along: biClrUsed, the sign of biHeight, the
  // resolution, the table and the spare bytes.
  std::memcpy(m_info, source.m_info, sizeof(BITMAPINFOHEADER) + 4 * static_cast<size_t>(TableCapacity()) + 4);
  std::memcpy(m_bits, source.m_bits, static_cast<size_t>(Stride() * height));
}

QZCImageData& QZCImageData::operator=(QZCImageData& source) {
  // Re-creating this image first would blank a picture copied onto itself.
  if (&source != this) CopyFrom(source);
  return *this;
}

bool QZCImageData::TakeOver(QZCImageData& working) {
  if (&working == this) return IsLoaded();
  if (!working.IsLoaded()) return false;
  DeleteObject();
  m_info = working.m_info;
  m_bits = working.m_bits;
  working.m_info = nullptr;
  working.m_bits = nullptr;
  return IsLoaded();
}

// ---------------------------------------------------------------------------
// Copying and cropping.

bool QZCImageData::Copy(QZCImageData& source, int x, int y, int width, int height) {
  if (!source.IsLoaded() || x < 0 || y < 0 || width < 0 || height < 0) return false;
  const int64_t sourceWidth = source.GetWidth();
  const int64_t sourceHeight = source.GetHeight();
  if (int64_t{x} + width > sourceWidth || int64_t{y} + height > sourceHeight) return false;
  // Creating this image would free the source's blocks: go through a
  // temporary, which is what Crop does.
  if (&source == this) return Crop(x, y, width, height);

  try {
    const int bitsPerPixel = source.GetBitsPerPixel();
    if (!Create(width, height, bitsPerPixel)) throw QZCException(QZERR_CREATE, "", -1);

    // The exact rectangle at every depth: rows are copied as bit runs, so 1-
    // and 4-bit pictures at an x inside a byte are shifted into place.
    const int64_t sourceStride = source.Stride();
    const int64_t stride = Stride();
    const int64_t bitOffset = int64_t{x} * bitsPerPixel;
    const int64_t bits = int64_t{width} * bitsPerPixel;
    for (int64_t r = 0; r < height; ++r) {
      const unsigned char* row = source.m_bits + (y + r) * sourceStride;
      CopyBitRun(m_bits + r * stride, row, sourceStride, bitOffset, bits);
    }

    const int entries = source.GetNumColorEntries();
    if (bitsPerPixel <= 8 && entries > 0) {
      const int count = entries < TableCapacity() ? entries : TableCapacity();
      std::memcpy(m_info->bmiColors, source.m_info->bmiColors, 4 * static_cast<size_t>(count));
    }
    return true;
  } catch (const QZCException& e) {
    e.Report();
    return false;
  }
}

namespace {
// The extent of an inclusive RECT side, or false when it does not fit an int.
bool InclusiveExtent(LONG low, LONG high, int& out) {
  const int64_t extent = int64_t{high} - low + 1;
  if (extent < std::numeric_limits<int>::min() || extent > std::numeric_limits<int>::max())
    return false;
  out = static_cast<int>(extent);
  return true;
}
}  // namespace

bool QZCImageData::Copy(QZCImageData& source, RECT& rect) {
  int width, height;
  if (!InclusiveExtent(rect.left, rect.right, width) || !InclusiveExtent(rect.top, rect.bottom, height))
    return false;
  return Copy(source, rect.left, rect.top, width, height);
}

bool QZCImageData::Crop(int x, int y, int width, int height) {
  if (!IsLoaded()) return false;
  const int64_t imageWidth = GetWidth();
  const int64_t imageHeight = GetHeight();
  if (x < 0 || y < 0 || width > imageWidth || height > imageHeight ||
      int64_t{x} + width > imageWidth || int64_t{y} + height > imageHeight)
    return false;
  QZCImageData working;
  if (!working.Copy(*this, x, y, width, height)) return false;
  return TakeOver(working);
}

bool QZCImageData::Crop(RECT& rect) {
  int width, height;
  if (!InclusiveExtent(rect.left, rect.right, width) || !InclusiveExtent(rect.top, rect.bottom, height))
    return false;
  return Crop(rect.left, rect.top, width, height);
}

// ---------------------------------------------------------------------------
// Blocks.

BITMAPINFO* QZCImageData::GetBitmapInfo() { return m_info; }

BITMAPINFOHEADER* QZCImageData::GetBitmapInfoHeader() {
  return m_info != nullptr ? &m_info->bmiHeader : nullptr;
}

unsigned char* QZCImageData::GetBits() const { return m_bits; }

int64_t QZCImageData::Stride() const {
  if (m_info == nullptr) return -1;
  int64_t row;
  return RowBytes(m_info->bmiHeader.biWidth, m_info->bmiHeader.biBitCount, row) ? row : -1;
}

int QZCImageData::TableCapacity() const {
  return m_info != nullptr ? CapacityOf(m_info->bmiHeader.biBitCount) : 0;
}

bool QZCImageData::IsIndexed() const { return TableCapacity() > 0; }

// ---------------------------------------------------------------------------
// Geometry.

long QZCImageData::GetWidth() const { return m_info != nullptr ? m_info->bmiHeader.biWidth : -1; }

long QZCImageData::GetHeight() const {
  if (m_info == nullptr) return -1;
  const int64_t h = m_info->bmiHeader.biHeight;
  return static_cast<long>(h < 0 ? -h : h);
}

int QZCImageData::GetBitsPerPixel() const {
  return m_info != nullptr ? m_info->bmiHeader.biBitCount : -1;
}

long QZCImageData::GetBytesPerLine() const {
  if (m_info == nullptr) return -1;
  return LineBytes(m_info->bmiHeader.biWidth, m_info->bmiHeader.biBitCount);
}

long QZCImageData::GetImageSize() const {
  if (m_info == nullptr) return -1;
  return ImageBytes(m_info->bmiHeader.biWidth, GetHeight(), m_info->bmiHeader.biBitCount);
}

int QZCImageData::GetNumColorEntries() const {
  if (m_info == nullptr) return -1;
  const int depthDefault = GetNumColorEntries(m_info->bmiHeader.biBitCount);
  if (depthDefault <= 0) return depthDefault;
  // A biClrUsed above what the table holds (set through the header by a
  // caller or a file) must not lead a table walk past the header block.
  const DWORD used = m_info->bmiHeader.biClrUsed;
  if (used == 0 || used > static_cast<DWORD>(depthDefault)) return depthDefault;
  return static_cast<int>(used);
}

int QZCImageData::GetPlanes() const {
  if (m_info == nullptr) return -1;
  switch (m_info->bmiHeader.biBitCount) {
    case 1: case 4: case 8: return 1;
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return -1;
  }
}

int QZCImageData::GetBytesPerPixel() const { return GetPlanes(); }

int QZCImageData::GetDepth() const {
  if (m_info == nullptr) return -1;
  switch (m_info->bmiHeader.biBitCount) {
    case 1: return 1;
    case 4: return 4;
    case 8: case 16: case 24: case 32: return 8;
    default: return -1;
  }
}

long QZCImageData::GetImageSize(int width, int height, int bitsPerPixel) {
  return ImageBytes(width, height, bitsPerPixel);
}

long QZCImageData::GetBytesPerLine(int width, int bitsPerPixel) {
  return LineBytes(width, bitsPerPixel);
}

int QZCImageData::GetNumColorEntries(int bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    case 16: case 24: case 32: return 0;
    default: return -1;
  }
}

// ---------------------------------------------------------------------------
// Resolution.

tagQZResolution QZCImageData::GetResolution(const QZResolutionMetric& metric) {
  tagQZResolution r = {QZRM_UNKNOWN, 0.0, 0.0};
  if (m_info == nullptr || metric == QZRM_UNKNOWN) return r;
  r.metric = metric;
  const double x = m_info->bmiHeader.biXPelsPerMeter;
  const double y = m_info->bmiHeader.biYPelsPerMeter;
  switch (metric) {
    case QZRM_CENTIMETER: r.x = x * 0.01; r.y = y * 0.01; break;
    case QZRM_METER: r.x = x; r.y = y; break;
    case QZRM_INCH: r.x = x * 0.0254; r.y = y * 0.0254; break;
    default: break;  // an unknown metric comes back with 0, 0
  }
  return r;
}
