// IFF decoder: forms "ILBM" (interleaved bit planes) and "PBM " (one byte
// per pixel), ByteRun1-compressed or not.
//
// What is read: 1 plane as a 1-bit picture, 2 to 4 planes as 4-bit and 5 to
// 8 planes as 8-bit pictures with the file's colours (Extra Half-Brite
// pictures among them); hold-and-modify pictures (HAM6, HAM8) and 24-plane
// pictures as 24-bit pictures. A mask plane after the colour planes of each
// row is skipped.
//
// What is refused: other form types (ACBM, deep RGBN...), pictures without
// pixels, plane counts above 8 other than 24 and hold-and-modify, more than
// 24 planes, "PBM " forms of other than 8 planes, and a BODY chunk that comes
// before the bitmap header.
//
// A short file fails: a file that ends before its BODY chunk, or whose body
// data end before the picture is complete, is refused rather than giving
// pixels nobody wrote. Chunk sizes are unsigned and bounded by the file, so
// no size can move the walk backwards or make it read outside the data, and
// the body buffer is never larger than the data in hand could fill.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/QZCException.h"
#include "base/Sizes.h"
#include "codecs/ILBMCodec.h"
#include "codecs/common/CodecGuard.h"
#include "codecs/common/Palette.h"
#include "codecs/common/Planes.h"
#include "codecs/common/RowSink.h"
#include "codecs/common/Signature.h"
#include "io/QZCMemoryReader.h"

using pxv::codec::Fail;
using pxv::codec::RowSink;

namespace {

constexpr DWORD Id(char a, char b, char c, char d) {
  return (DWORD(static_cast<unsigned char>(a)) << 24) | (DWORD(static_cast<unsigned char>(b)) << 16) |
         (DWORD(static_cast<unsigned char>(c)) << 8) | DWORD(static_cast<unsigned char>(d));
}

// Chunk identifiers, compared as big-endian 32-bit numbers.
constexpr DWORD kForm = Id('F', 'O', 'R', 'M');
constexpr DWORD kIlbm = Id('I', 'L', 'B', 'M');
constexpr DWORD kPbm = Id('P', 'B', 'M', ' ');
constexpr DWORD kBmhd = Id('B', 'M', 'H', 'D');
constexpr DWORD kCmap = Id('C', 'M', 'A', 'P');
constexpr DWORD kCamg = Id('C', 'A', 'M', 'G');
constexpr DWORD kBody = Id('B', 'O', 'D', 'Y');

constexpr long kBmhdBytes = 20;  // the part of BMHD that is read
constexpr long kCamgBytes = 4;   // one 32-bit display mode
constexpr DWORD kCamgHalfBrite = 0x80;
constexpr DWORD kCamgHam = 0x800;
constexpr unsigned kMaskingHasMask = 1;  // BMHD masking: a mask plane follows each row's planes
constexpr unsigned kByteRun1 = 1;        // BMHD compression
// One ByteRun1 pair of bytes gives at most 128 bytes.
constexpr int64_t kByteRun1MaxRatio = 64;

enum class Mode { kIndexed, kHalfBrite, kHam6, kHam8, kTrueColor };

// BMHD, as far as decoding needs it.
struct Header {
  long width = 0;
  long height = 0;
  unsigned planes = 0;
  unsigned masking = 0;
  unsigned compression = 0;
};

struct Malloced {
  void operator()(unsigned char* p) const { std::free(p); }
};

// The first 20 bytes of BMHD; the reader is at the chunk's data.
Header ParseHeader(QZCMemoryReader& reader) {
  Header h;
  h.width = static_cast<long>(reader.ReadWord());
  h.height = static_cast<long>(reader.ReadWord());
  reader.ReadWord();  // x origin
  reader.ReadWord();  // y origin
  h.planes = reader.ReadByte();
  h.masking = reader.ReadByte();
  h.compression = reader.ReadByte();
  if (h.width < 1 || h.height < 1) Fail(QZERR_FORMAT);
  return h;
}

Mode ChooseMode(unsigned planes, bool hasCamg, DWORD camg) {
  const DWORD flags = hasCamg ? camg : 0;
  if (planes == 24) return Mode::kTrueColor;
  if (planes == 8) return (flags & kCamgHam) != 0 ? Mode::kHam8 : Mode::kIndexed;
  if (planes > 5) {
    if ((flags & kCamgHalfBrite) != 0) return Mode::kHalfBrite;
    if ((flags & kCamgHam) != 0) return Mode::kHam6;
  }
  return Mode::kIndexed;
}

// The depth of the picture a mode is held in; 0 for what is refused. Past 8
// planes only 24-plane and hold-and-modify pictures have a picture to go
// into (a HAM6 picture with extra planes uses only its low six).
int DepthFor(Mode mode, unsigned planes) {
  if (planes == 0 || planes > 24) return 0;
  switch (mode) {
    case Mode::kTrueColor:
    case Mode::kHam6:
    case Mode::kHam8: return 24;
    case Mode::kIndexed:
    case Mode::kHalfBrite:
      if (planes == 1) return 1;
      if (planes <= 4) return 4;
      if (planes <= 8) return 8;
      return 0;
  }
  return 0;
}

// The high four bits of each component repeated in the low four: the maps
// of older writers hold 4-bit colours in the high nibble.
BYTE Scale4(BYTE c) { return static_cast<BYTE>((c >> 4) * 17); }

// The colour map as the mode uses it: the first entries brought to 8 bits
// in the modes that take 4-bit colours, and the Extra Half-Brite entries
// 32 to 63 made the halves of 0 to 31.
void PrepareMap(RGBQUAD* map, Mode mode, unsigned planes) {
  unsigned scaled = 0;
  if (mode == Mode::kIndexed) scaled = planes >= 8 ? 256 : 1u << planes;
  if (mode == Mode::kHalfBrite) scaled = 32;
  if (mode == Mode::kHam6) scaled = 16;
  for (unsigned i = 0; i < scaled; ++i)
    map[i] = RGBQUAD{Scale4(map[i].rgbBlue), Scale4(map[i].rgbGreen), Scale4(map[i].rgbRed), 0};
  if (mode == Mode::kHalfBrite) {
    for (unsigned i = 0; i < 32; ++i)
      map[32 + i] = RGBQUAD{static_cast<BYTE>(map[i].rgbBlue >> 1), static_cast<BYTE>(map[i].rgbGreen >> 1),
                            static_cast<BYTE>(map[i].rgbRed >> 1), 0};
  }
}

// ByteRun1 into dst until it holds size bytes or the data end; answers the
// bytes produced. A run that would pass the end of dst is cut there.
int64_t UnpackByteRun1(const unsigned char* p, const unsigned char* end, unsigned char* dst, int64_t size) {
  int64_t n = 0;
  while (n < size && p < end) {
    const unsigned c = *p++;
    if (c < 128) {
      int64_t k = int64_t(c) + 1;
      if (k > end - p) k = end - p;
      const int64_t kept = k < size - n ? k : size - n;
      std::memcpy(dst + n, p, static_cast<size_t>(kept));
      p += k;
      n += kept;
    } else if (c > 128) {
      if (p >= end) break;
      int64_t k = 257 - int64_t(c);
      if (k > size - n) k = size - n;
      std::memset(dst + n, *p++, static_cast<size_t>(k));
      n += k;
    }
  }
  return n;
}

// The rows of the body: planes one after another in each row (and a mask
// plane after them, skipped), or for the "PBM " form one byte per pixel in
// rows padded to an even length.
class Body {
 public:
  Body(const Header& h, bool pbm, Mode mode, const RGBQUAD* map) : m_h(h), m_pbm(pbm), m_mode(mode), m_map(map) {
    if (pbm) {
      m_planeBytes = (int64_t(h.width) + 1) & ~int64_t(1);
      m_rowLength = m_planeBytes;
    } else {
      m_planeBytes = ((int64_t(h.width) + 15) >> 3) & ~int64_t(1);
      const int64_t filePlanes = h.planes + (h.masking == kMaskingHasMask ? 1 : 0);
      m_rowLength = filePlanes * m_planeBytes;
    }
  }
  int64_t RowLength() const { return m_rowLength; }

  void Fill(const unsigned char* data, RowSink& rows) const {
    if (m_pbm) {
      // No progress for this form: its rows are plain copies.
      for (long y = 0; y < m_h.height; ++y) rows.Write(y, data + y * m_rowLength, static_cast<size_t>(m_h.width));
      return;
    }
    const size_t width = static_cast<size_t>(m_h.width), planeBytes = static_cast<size_t>(m_planeBytes);
    std::unique_ptr<unsigned char[]> values(new (std::nothrow) unsigned char[width * 3]);
    if (!values) Fail(QZERR_NO_MEMORY);
    unsigned char* v0 = values.get();
    unsigned char* v1 = v0 + width;
    unsigned char* v2 = v1 + width;
    const int depth = rows.BitsPerPixel();
    for (long y = 0; y < m_h.height; ++y) {
      const unsigned char* src = data + y * m_rowLength;
      unsigned char* dst = rows.Row(y);
      if (m_mode == Mode::kTrueColor) {
        // Planes 0 to 7 red, 8 to 15 green, 16 to 23 blue.
        pxv::codec::PlanesToIndices(src, 8, planeBytes, m_h.width, v0, width);
        pxv::codec::PlanesToIndices(src + 8 * planeBytes, 8, planeBytes, m_h.width, v1, width);
        pxv::codec::PlanesToIndices(src + 16 * planeBytes, 8, planeBytes, m_h.width, v2, width);
        for (size_t x = 0; x < width; ++x, dst += 3) {
          dst[0] = v2[x];
          dst[1] = v1[x];
          dst[2] = v0[x];
        }
      } else if (m_mode == Mode::kHam6 || m_mode == Mode::kHam8) {
        pxv::codec::PlanesToIndices(src, static_cast<int>(m_h.planes), planeBytes, m_h.width, v0, width);
        if (m_mode == Mode::kHam6) Ham6(v0, dst); else Ham8(v0, dst);
      } else if (depth == 1) {
        // Plane 0 is already the picture's own 1-bit row; its padding bits
        // are not pixels.
        const size_t bytes = static_cast<size_t>(rows.RowBytes());
        std::memcpy(dst, src, bytes);
        if ((width & 7) != 0) dst[bytes - 1] &= static_cast<unsigned char>(0xFF00u >> (width & 7));
      } else if (depth == 8) {
        pxv::codec::PlanesToIndices(src, static_cast<int>(m_h.planes), planeBytes, m_h.width, dst, width);
      } else {
        pxv::codec::PlanesToIndices(src, static_cast<int>(m_h.planes), planeBytes, m_h.width, v0, width);
        pxv::codec::PackIndices(v0, m_h.width, 4, dst, static_cast<size_t>(rows.RowBytes()));
      }
      rows.Done(y);
    }
  }

 private:
  // Hold and modify: each row starts from colour-map entry 0; a pixel's top
  // two bits keep its low bits as a map index (00) or put them into blue
  // (01), red (10) or green (11) of the colour held. HAM6 has four such bits,
  // repeated into eight; HAM8 six, above the component's own low two.
  void Ham6(const unsigned char* v, unsigned char* dst) const {
    HoldAndModify(v, dst, 4, [](unsigned k, unsigned) { return k * 17; });
  }
  void Ham8(const unsigned char* v, unsigned char* dst) const {
    HoldAndModify(v, dst, 6, [](unsigned k, unsigned old) { return (k << 2) | (old & 3); });
  }
  template <class Modify>
  void HoldAndModify(const unsigned char* v, unsigned char* dst, unsigned bits, Modify modify) const {
    const unsigned mask = (1u << bits) - 1;
    unsigned r = m_map[0].rgbRed, g = m_map[0].rgbGreen, b = m_map[0].rgbBlue;
    for (long x = 0; x < m_h.width; ++x, dst += 3) {
      const unsigned p = v[x], k = p & mask;
      switch ((p >> bits) & 3) {
        case 0: r = m_map[k].rgbRed; g = m_map[k].rgbGreen; b = m_map[k].rgbBlue; break;
        case 1: b = modify(k, b); break;
        case 2: r = modify(k, r); break;
        default: g = modify(k, g); break;
      }
      dst[0] = static_cast<unsigned char>(b);
      dst[1] = static_cast<unsigned char>(g);
      dst[2] = static_cast<unsigned char>(r);
    }
  }

  const Header& m_h;
  bool m_pbm;
  Mode m_mode;
  const RGBQUAD* m_map;
  int64_t m_planeBytes = 0;
  int64_t m_rowLength = 0;
};

void DecodeBody(QZCMemoryReader& reader, DWORD size, bool pbm, const Header& h, bool hasCamg, DWORD camg,
                RGBQUAD* map, QZCImageData& image, QZIProgressNotification* progress) {
  const Mode mode = ChooseMode(h.planes, hasCamg, camg);
  const int depth = pbm ? (h.planes == 8 ? 8 : 0) : DepthFor(mode, h.planes);
  if (depth == 0) Fail(QZERR_UNSUPPORTED);

  const Body body(h, pbm, mode, map);
  int64_t total;
  if (!QZSizes::Block(h.height, body.RowLength(), total)) Fail(QZERR_NO_MEMORY);
  if (QZCImageData::GetImageSize(static_cast<int>(h.width), static_cast<int>(h.height), depth) < 0)
    Fail(QZERR_NO_MEMORY);

  // The body's bytes: the chunk as far as the file holds it.
  const unsigned char* p = reader.GetPointer();
  const unsigned char* end = reader.GetEnd();
  if (p == nullptr) p = end;
  if (int64_t{size} < end - p) end = p + size;
  const int64_t available = end - p;

  // Data that cannot fill the picture fails before anything is allocated
  // for it.
  const bool compressed = h.compression == kByteRun1;
  if ((compressed ? available * kByteRun1MaxRatio : available) < total) Fail(QZERR_READ);

  std::unique_ptr<unsigned char, Malloced> buffer;
  const unsigned char* data = p;  // an uncompressed body is read in place
  if (compressed) {
    buffer.reset(static_cast<unsigned char*>(std::malloc(static_cast<size_t>(total))));
    if (!buffer) Fail(QZERR_NO_MEMORY);
    if (UnpackByteRun1(p, end, buffer.get(), total) < total) Fail(QZERR_READ);
    data = buffer.get();
  }

  PrepareMap(map, mode, h.planes);
  if (!image.Create(static_cast<int>(h.width), static_cast<int>(h.height), depth)) Fail(QZERR_NO_MEMORY);
  RowSink rows(image, pxv::codec::RowOrder::kTopDown, progress);
  body.Fill(data, rows);

  if (depth <= 8) {
    // Every index the planes can make has its entry; no more than the table
    // of the picture holds.
    const unsigned entries = h.planes >= 8 ? 256u : 1u << h.planes;
    const unsigned capacity = 1u << depth;
    RGBQUAD* table = image.GetColorTable();
    for (unsigned i = 0; i < entries && i < capacity; ++i) {
      table[i] = map[i];
      table[i].rgbReserved = 255;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------

QZCDecoderILBM::~QZCDecoderILBM() {}
const char* QZCDecoderILBM::GetName() { return "ILBM"; }
const char* QZCDecoderILBM::GetDescription() { return "Interleaved Bitmap"; }
const char* QZCDecoderILBM::GetExtension() { return "iff,lbm"; }

// "FORM" opens every IFF file, whatever it holds (sound, animation, other
// picture forms): those are claimed too and refused by Load, as no other
// decoder reads them.
LONG QZCDecoderILBM::GetFileType(QZCIStream* stream) {
  unsigned char head[4];
  return pxv::codec::ReadSignature(stream, head, 4) == 4 && std::memcmp(head, "FORM", 4) == 0 ? QZFT_ILBM : -1;
}

bool QZCDecoderILBM::Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                          QZCDecoderOptions* /*options*/) {
  return pxv::codec::GuardedLoad(stream, image, [&] { Decode(*stream, *image, progress); });
}

void QZCDecoderILBM::Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress) {
  QZCMemoryReader reader;
  if (!reader.Load(&stream)) Fail(QZERR_INPUT_BUFFER);
  reader.SetByteOrder(QZBO_BIG_ENDIAN);
  if (reader.ReadDWord() != kForm) Fail(QZERR_BAD_FORM);
  reader.ReadDWord();  // the form size: files often get it wrong
  const DWORD formType = reader.ReadDWord();
  if (reader.IsPastEnd() || (formType != kIlbm && formType != kPbm)) Fail(QZERR_BAD_FORM);
  const bool pbm = formType == kPbm;

  Header h;
  bool hasHeader = false, hasCamg = false;
  DWORD camg = 0;
  RGBQUAD map[256];
  std::memset(map, 0, sizeof map);

  const int64_t dataSize = reader.GetSize();
  for (;;) {
    if (reader.GetRemaining() < 8) Fail(QZERR_READ);  // no BODY before the end
    const DWORD id = reader.ReadDWord();
    const DWORD size = reader.ReadDWord();
    const int64_t start = reader.GetPosition();
    int64_t span = int64_t{size} + (size & 1);

    if (id == kBody) {
      // A body needs the header's size and planes.
      if (!hasHeader) Fail(QZERR_FORMAT);
      DecodeBody(reader, size, pbm, h, hasCamg, camg, map, image, progress);
      return;  // nothing after the body is read
    }
    if (id == kBmhd) {
      h = ParseHeader(reader);
      hasHeader = true;
      if (span < kBmhdBytes) span = kBmhdBytes;
    } else if (id == kCmap) {
      // Entries past 256 are read and dropped; so is an incomplete triplet.
      if (start + int64_t{size} > dataSize) Fail(QZERR_READ);
      pxv::codec::ReadPalette(reader.GetPointer(), size, pxv::codec::PaletteLayout::kRGB, 256, map, 256);
    } else if (id == kCamg) {
      camg = reader.ReadDWord();
      hasCamg = true;
      if (span < kCamgBytes) span = kCamgBytes;
    }
    // Every chunk, read or not, ends at its size rounded up to even; one
    // that runs past the end of the file leaves no room for the body.
    if (start + int64_t{size} > dataSize || reader.IsPastEnd()) Fail(QZERR_READ);
    reader.Seek(static_cast<long>(start + span), QZSEEK_BEGIN);
  }
}
