// Sun raster decoder: 1-, 8-, 24- and 32-bit files, stored (types 0, 1 and
// 3 and any other but 2) or byte-run encoded (type 2), with or without a
// colour map.
//
// The 32-byte header is big-endian; a colour map of three planes (all red
// values, then green, then blue) may follow it; rows are padded to 16 bits
// and run from the top. Run-length data is one stream over the whole
// picture: a run may go on into the next row, as the format's writers make
// them. Type 3 files hold their 24- and 32-bit pixels in red, green, blue
// order, the others in blue, green, red; 32-bit pixels carry their fourth
// byte (alpha, or padding) first. A 1-bit file without a map shows a set bit
// as black on white.
//
// Other depths are refused with QZERR_UNSUPPORTED. A file that ends before
// its header, map or pixels do fails with QZERR_READ: stored rows are
// measured before the picture is made, and encoded data must be able to
// hold the picture before it is made, so no file makes the decoder allocate
// more than its bytes could fill. Sizes below 1 or above what a picture can
// hold fail with QZERR_NO_MEMORY, as a picture that cannot be made does.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "base/Sizes.h"
#include "codecs/RASCodec.h"
#include "codecs/common/CodecGuard.h"
#include "codecs/common/RowSink.h"
#include "codecs/common/Signature.h"
#include "io/QZCMemoryReader.h"

using pxv::codec::Fail;
using pxv::codec::RowOrder;
using pxv::codec::RowSink;

namespace {

constexpr DWORD kMagic = 0x59A66A95;
constexpr long kHeaderBytes = 32;
constexpr DWORD kTypeByteRun = 2;
constexpr DWORD kTypeRGB = 3;
constexpr unsigned kEscape = 0x80;

struct Header {
  DWORD magic = 0;
  int64_t width = 0;
  int64_t height = 0;
  DWORD depth = 0;
  DWORD length = 0;  // of the image data: not needed
  DWORD type = 0;
  DWORD mapType = 0;
  DWORD mapLength = 0;
  int64_t rowBytes = 0;  // in the file, padded to 16 bits
  int64_t packed = 0;    // of those, the bytes that hold pixels
};

Header ReadHeader(QZCMemoryReader& reader) {
  Header h;
  h.magic = reader.ReadDWord();
  h.width = reader.ReadDWord();
  h.height = reader.ReadDWord();
  h.depth = reader.ReadDWord();
  h.length = reader.ReadDWord();
  h.type = reader.ReadDWord();
  h.mapType = reader.ReadDWord();
  h.mapLength = reader.ReadDWord();
  return h;
}

void CheckHeader(Header& h) {
  if (h.depth != 1 && h.depth != 8 && h.depth != 24 && h.depth != 32) Fail(QZERR_UNSUPPORTED);
  if (h.width < 1 || h.height < 1 || h.width > INT32_MAX || h.height > INT32_MAX) Fail(QZERR_NO_MEMORY);
  int64_t bits;
  if (!QZSizes::Mul(h.width, h.depth, bits) || !QZSizes::Add(bits, 15, bits)) Fail(QZERR_NO_MEMORY);
  h.rowBytes = (bits >> 3) & ~int64_t{1};
  if (!QZSizes::PackedRow(h.width, h.depth, h.packed)) Fail(QZERR_NO_MEMORY);
}

// The colour map into the picture's table: blue, green, red, reserved 255.
void TakeColourMap(const unsigned char* map, DWORD length, QZCImageData& image) {
  const int64_t n = length / 3;
  // The picture's table holds 2 or 256 entries; 24- and 32-bit pictures
  // have none.
  const int bits = image.GetBitsPerPixel();
  const int64_t capacity = bits <= 8 ? int64_t{1} << bits : 0;
  const int64_t count = std::min<int64_t>({n, 256, capacity});
  RGBQUAD* table = image.GetColorTable();
  for (int64_t i = 0; i < count; ++i) {
    table[i].rgbRed = map[i];
    table[i].rgbGreen = map[n + i];
    table[i].rgbBlue = map[2 * n + i];
    table[i].rgbReserved = 255;
  }
}

// Byte-run data: 0x80 0 is a single 0x80, 0x80 n v is n + 1 copies of v,
// any other byte stands for itself. The state carries over from one Fill to
// the next, so runs continue across rows.
class ByteRuns {
 public:
  ByteRuns(const unsigned char* p, const unsigned char* end) : m_p(p), m_end(end) {}

  // The next n bytes of the picture's data; fails when the data ends first.
  void Fill(unsigned char* out, size_t n) {
    size_t i = 0;
    while (i < n) {
      if (m_count > 0) {
        const size_t k = std::min(m_count, n - i);
        std::memset(out + i, m_value, k);
        i += k;
        m_count -= k;
        continue;
      }
      if (m_p == m_end) Fail(QZERR_READ);
      // The bytes up to the next escape stand for themselves. Such spans
      // are short in practice: a plain loop beats a search and a copy.
      const unsigned char* const stop = m_p + std::min(n - i, static_cast<size_t>(m_end - m_p));
      const unsigned char* q = m_p;
      while (q != stop && *q != kEscape) out[i++] = *q++;
      if (q != m_p) {
        m_p = q;
        continue;
      }
      ++m_p;
      if (m_p == m_end) Fail(QZERR_READ);
      const unsigned count = *m_p++;
      if (count == 0) {
        out[i++] = static_cast<unsigned char>(kEscape);
        continue;
      }
      if (m_p == m_end) Fail(QZERR_READ);
      m_value = *m_p++;
      m_count = size_t{count} + 1;
    }
  }

 private:
  const unsigned char* m_p;
  const unsigned char* m_end;
  size_t m_count = 0;
  unsigned char m_value = 0;
};

// One file row into the picture's row, in the picture's byte order.
void PlaceRow(const Header& h, const unsigned char* src, unsigned char* dst) {
  const bool rgb = h.type == kTypeRGB;
  if (h.depth == 32) {
    // Fourth byte first: alpha (or padding), then the colour bytes.
    for (int64_t x = 0; x < h.width; ++x, src += 4, dst += 4) {
      const unsigned char a = src[0];
      dst[0] = rgb ? src[3] : src[1];
      dst[1] = src[2];
      dst[2] = rgb ? src[1] : src[3];
      dst[3] = a;
    }
  } else if (h.depth == 24 && rgb) {
    for (int64_t x = 0; x < h.width; ++x, src += 3, dst += 3) {
      const unsigned char r = src[0], g = src[1], b = src[2];
      dst[0] = b;
      dst[1] = g;
      dst[2] = r;
    }
  } else {
    std::memcpy(dst, src, static_cast<size_t>(h.packed));
  }
}

bool NeedsReordering(const Header& h) { return h.depth == 32 || (h.depth == 24 && h.type == kTypeRGB); }

// Stored rows must all be there.
void CheckStoredRows(const Header& h, int64_t remaining) {
  int64_t need;
  if (!QZSizes::Mul(h.rowBytes, h.height, need) || need > remaining) Fail(QZERR_READ);
}

// Three bytes of encoded data give at most 256 bytes of picture: data too
// short for the picture fails before it is made.
void CheckEncodedRows(const Header& h, int64_t remaining) {
  int64_t need, most;
  if (!QZSizes::Mul(h.rowBytes, h.height, need) || !QZSizes::Mul(remaining / 3 + 1, 256, most) || need > most)
    Fail(QZERR_READ);
}

}  // namespace

QZCDecoderRAS::~QZCDecoderRAS() {}
const char* QZCDecoderRAS::GetName() { return "RAS"; }
const char* QZCDecoderRAS::GetDescription() { return "Sun Raster Image"; }
const char* QZCDecoderRAS::GetExtension() { return "ras"; }

LONG QZCDecoderRAS::GetFileType(QZCIStream* stream) {
  unsigned char head[4];
  if (pxv::codec::ReadSignature(stream, head, 4) < 4) return -1;
  return head[0] == 0x59 && head[1] == 0xA6 && head[2] == 0x6A && head[3] == 0x95 ? QZFT_RAS : -1;
}

bool QZCDecoderRAS::Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                         QZCDecoderOptions* /*options*/) {
  // Data without the magic answers false from Decode and leaves the picture.
  bool known = false;
  return pxv::codec::GuardedLoad(stream, image, [&] { known = Decode(*stream, *image, progress); }) && known;
}

bool QZCDecoderRAS::Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress) {
  QZCMemoryReader reader;
  if (!reader.Load(&stream)) Fail(QZERR_INPUT_BUFFER);
  reader.SetByteOrder(QZBO_BIG_ENDIAN);

  Header h = ReadHeader(reader);
  if (h.magic != kMagic) return false;
  if (reader.IsPastEnd()) Fail(QZERR_READ);
  CheckHeader(h);

  const unsigned char* map = nullptr;
  if (h.mapType != 0) {
    map = reader.Advance(static_cast<long>(h.mapLength));
    if (map == nullptr && h.mapLength > 0) Fail(QZERR_READ);
  }
  const int64_t remaining = reader.GetRemaining();
  if (h.type == kTypeByteRun) {
    CheckEncodedRows(h, remaining);
  } else {
    CheckStoredRows(h, remaining);
  }

  if (!image.Create(static_cast<int>(h.width), static_cast<int>(h.height), static_cast<int>(h.depth)))
    Fail(QZERR_NO_MEMORY);
  // A map too short for one entry is no map.
  if (map != nullptr && h.mapLength >= 3) {
    TakeColourMap(map, h.mapLength, image);
  } else if (h.depth == 1) {
    // Without a map a set bit is black: index 0 white, 1 black.
    RGBQUAD* table = image.GetColorTable();
    table[0] = RGBQUAD{255, 255, 255, 0};
    table[1] = RGBQUAD{0, 0, 0, 0};
  }

  // At the end of the file there is no pointer, and no data either.
  const unsigned char* data = reader.GetPointer();
  if (data == nullptr) data = reader.GetEnd();
  RowSink rows(image, RowOrder::kTopDown, progress);
  if (h.type == kTypeByteRun) {
    ByteRuns runs(data, reader.GetEnd());
    // Rows without padding and in the picture's order decode in place; the
    // others go through a file row of their own.
    const bool direct = !NeedsReordering(h) && h.rowBytes == h.packed;
    std::vector<unsigned char> scratch(direct ? 0 : static_cast<size_t>(h.rowBytes));
    for (int64_t y = 0; y < h.height; ++y) {
      unsigned char* row = rows.Row(y);
      if (direct) {
        runs.Fill(row, static_cast<size_t>(h.packed));
      } else {
        runs.Fill(scratch.data(), scratch.size());
        PlaceRow(h, scratch.data(), row);
      }
      rows.Done(y);
    }
  } else {
    const unsigned char* src = data;
    for (int64_t y = 0; y < h.height; ++y, src += h.rowBytes) {
      PlaceRow(h, src, rows.Row(y));
      rows.Done(y);
    }
  }
  return true;
}
