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

#include "codecs/ILBMCodec.h"
#include "base/QZCException.h"
#include "base/Sizes.h"
#include "io/QZCMemoryReader.h"
#include "io/QZProgress.h"


namespace {

constexpr DWORD Id(char a, char b, char c, char d) {
  return (DWORD(static_cast<unsigned char>(a)) << 24) | (DWORD(static_cast<unsigned char>(b)) << 16) |
         (DWORD(static_cast<unsigned char>(c)) << 8) | DWORD(static_cast<unsigned char>(d));
}

constexpr DWORD kForm = Id('F', 'O', 'R', 'M');
constexpr DWORD kIlbm = Id('I', 'L', 'B', 'M');
constexpr DWORD kPbm = Id('P', 'B', 'M', ' ');
constexpr DWORD kBmhd = Id('B', 'M', 'H', 'D');
constexpr DWORD kCmap = Id('C', 'M', 'A', 'P');
constexpr DWORD kCamg = Id('C', 'A', 'M', 'G');
constexpr DWORD kBody = Id('B', 'O', 'D', 'Y');

constexpr long kBmhdBytes = 20;
constexpr long kCamgBytes = 4;
constexpr DWORD kCamgHalfBrite = 0x80;
constexpr DWORD kCamgHam = 0x800;
constexpr unsigned kMaskingHasMask = 1;
constexpr unsigned kByteRun1 = 1;
// One ByteRun1 pair of bytes gives at most 128 bytes.
constexpr int64_t kByteRun1MaxRatio = 64;

[[noreturn]] void Fail(LONG code) { throw QZCException(code, "", -1); }

enum class Mode { kIndexed, kHalfBrite, kHam6, kHam8, kTrueColor };

struct Header {
  long width = 0;
  long height = 0;
  unsigned planes = 0;
  unsigned masking = 0;
  unsigned compression = 0;
};

struct Rgb {
  unsigned char r, g, b;
};

struct Malloced {
  void operator()(unsigned char* p) const { std::free(p); }
};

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
unsigned char Scale4(unsigned char c) { return static_cast<unsigned char>((c >> 4) * 17); }

// Byte i of kSpread[b] is bit 7 - i of b: eight pixels of one plane side by
// side, so that one shift and one OR add a plane to eight pixels at once.
struct SpreadTable {
  uint64_t v[256];
  SpreadTable() {
    for (unsigned b = 0; b < 256; ++b) {
      uint64_t s = 0;
      for (unsigned i = 0; i < 8; ++i) s |= uint64_t((b >> (7 - i)) & 1u) << (8 * i);
      v[b] = s;
    }
  }
};
const SpreadTable kSpread;

// Pixel values of planes first .. first + count - 1 (count at most 8) of one
// file row, plane first giving bit 0; out holds rowBytes × 8 bytes.
void GatherPlanes(const unsigned char* row, unsigned first, unsigned count, int64_t rowBytes,
                  unsigned char* out) {
  const unsigned char* base = row + first * rowBytes;
  for (int64_t i = 0; i < rowBytes; ++i) {
    uint64_t acc = 0;
    const unsigned char* p = base + i;
    for (unsigned k = 0; k < count; ++k, p += rowBytes) acc |= kSpread.v[*p] << k;
    unsigned char* o = out + i * 8;
    for (unsigned j = 0; j < 8; ++j) o[j] = static_cast<unsigned char>(acc >> (8 * j));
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
      if (k > size - n) k = size - n;
      std::memcpy(dst + n, p, static_cast<size_t>(k));
      p += c + 1 <= static_cast<unsigned>(end - p) ? c + 1 : end - p;
      n += k;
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

class Body {
 public:
  Body(const Header& h, bool pbm, Mode mode, const Rgb* map)
      : m_h(h), m_pbm(pbm), m_mode(mode), m_map(map) {
    if (pbm) {
      m_rowBytes = (int64_t(h.width) + 1) & ~int64_t(1);
      m_rowLength = m_rowBytes;
    } else {
      m_rowBytes = ((int64_t(h.width) + 15) >> 3) & ~int64_t(1);
      const int64_t filePlanes = h.planes + (h.masking == kMaskingHasMask ? 1 : 0);
      m_rowLength = filePlanes * m_rowBytes;
    }
  }
  int64_t RowLength() const { return m_rowLength; }

  void Fill(const unsigned char* data, QZCImageData& image, QZIProgressNotification* progress) const {
    if (m_pbm) {
      for (long y = 0; y < m_h.height; ++y)
        std::memcpy(image.GetBits(0, y), data + y * m_rowLength, static_cast<size_t>(m_h.width));
      return;
    }
    const int depth = image.GetBitsPerPixel();
    std::unique_ptr<unsigned char[]> values(new (std::nothrow) unsigned char[size_t(m_rowBytes) * 8 * 3]);
    if (!values) Fail(QZERR_NO_MEMORY);
    unsigned char* v0 = values.get();
    unsigned char* v1 = v0 + m_rowBytes * 8;
    unsigned char* v2 = v1 + m_rowBytes * 8;
    const long width = m_h.width;
    for (long y = 0; y < m_h.height; ++y) {
      const unsigned char* src = data + y * m_rowLength;
      unsigned char* dst = image.GetBits(0, y);
      if (m_mode == Mode::kTrueColor) {
        GatherPlanes(src, 0, 8, m_rowBytes, v0);
        GatherPlanes(src, 8, 8, m_rowBytes, v1);
        GatherPlanes(src, 16, 8, m_rowBytes, v2);
        for (long x = 0; x < width; ++x, dst += 3) {
          dst[0] = v2[x];
          dst[1] = v1[x];
          dst[2] = v0[x];
        }
      } else if (m_mode == Mode::kHam6 || m_mode == Mode::kHam8) {
        GatherPlanes(src, 0, m_h.planes < 8 ? m_h.planes : 8, m_rowBytes, v0);
        if (m_mode == Mode::kHam6) Ham6(v0, dst); else Ham8(v0, dst);
      } else if (depth == 1) {
        // Plane 0 is already the picture's own 1-bit row.
        const long bytes = (width + 7) / 8;
        std::memcpy(dst, src, static_cast<size_t>(bytes));
        if ((width & 7) != 0) dst[bytes - 1] &= static_cast<unsigned char>(0xFF00u >> (width & 7));
      } else {
        GatherPlanes(src, 0, m_h.planes, m_rowBytes, v0);
        if (depth == 8) {
          std::memcpy(dst, v0, static_cast<size_t>(width));
        } else {
          for (long x = 0; x + 1 < width; x += 2) *dst++ = static_cast<unsigned char>((v0[x] << 4) | v0[x + 1]);
          if ((width & 1) != 0) *dst = static_cast<unsigned char>(v0[width - 1] << 4);
        }
      }
      QZReportRowProgress(progress, y, m_h.height);
    }
  }

 private:
  void Ham6(const unsigned char* v, unsigned char* dst) const {
    unsigned r = m_map[0].r, g = m_map[0].g, b = m_map[0].b;
    for (long x = 0; x < m_h.width; ++x, dst += 3) {
      const unsigned p = v[x], k = p & 0xF;
      switch (p & 0x30) {
        case 0x00: r = m_map[k].r; g = m_map[k].g; b = m_map[k].b; break;
        case 0x10: b = k * 17; break;
        case 0x20: r = k * 17; break;
        default: g = k * 17; break;
      }
      dst[0] = static_cast<unsigned char>(b);
      dst[1] = static_cast<unsigned char>(g);
      dst[2] = static_cast<unsigned char>(r);
    }
  }
  void Ham8(const unsigned char* v, unsigned char* dst) const {
    unsigned r = m_map[0].r, g = m_map[0].g, b = m_map[0].b;
    for (long x = 0; x < m_h.width; ++x, dst += 3) {
      const unsigned p = v[x], k = p & 0x3F;
      switch (p & 0xC0) {
        case 0x00: r = m_map[k].r; g = m_map[k].g; b = m_map[k].b; break;
        case 0x40: b = (k << 2) | (b & 3); break;
        case 0x80: r = (k << 2) | (r & 3); break;
        default: g = (k << 2) | (g & 3); break;
      }
      dst[0] = static_cast<unsigned char>(b);
      dst[1] = static_cast<unsigned char>(g);
      dst[2] = static_cast<unsigned char>(r);
    }
  }

  const Header& m_h;
  bool m_pbm;
  Mode m_mode;
  const Rgb* m_map;
  int64_t m_rowBytes = 0;
  int64_t m_rowLength = 0;
};

// The colour map as the mode uses it: the first entries brought to 8 bits
// in the modes that take 4-bit colours, and the Extra Half-Brite entries
// 32 to 63 made the halves of 0 to 31.
void PrepareMap(Rgb* map, Mode mode, unsigned planes) {
  unsigned scaled = 0;
  if (mode == Mode::kIndexed) scaled = planes >= 8 ? 256 : 1u << planes;
  if (mode == Mode::kHalfBrite) scaled = 32;
  if (mode == Mode::kHam6) scaled = 16;
  for (unsigned i = 0; i < scaled; ++i) map[i] = Rgb{Scale4(map[i].r), Scale4(map[i].g), Scale4(map[i].b)};
  if (mode == Mode::kHalfBrite) {
    for (unsigned i = 0; i < 32; ++i)
      map[32 + i] = Rgb{static_cast<unsigned char>(map[i].r >> 1), static_cast<unsigned char>(map[i].g >> 1),
                        static_cast<unsigned char>(map[i].b >> 1)};
  }
}

void DecodeBody(QZCMemoryReader& reader, DWORD size, bool pbm, const Header& h, bool hasCamg, DWORD camg,
                Rgb* map, QZCImageData& image, QZIProgressNotification* progress) {
  const Mode mode = ChooseMode(h.planes, hasCamg, camg);
  const int depth = pbm ? (h.planes == 8 ? 8 : 0) : DepthFor(mode, h.planes);
  if (depth == 0) Fail(QZERR_UNSUPPORTED);

  const Body body(h, pbm, mode, map);
  int64_t total;
  if (!QZSizes::Block(h.height, body.RowLength(), total)) Fail(QZERR_NO_MEMORY);
  const long pictureBytes = QZCImageData::GetImageSize(static_cast<int>(h.width), static_cast<int>(h.height), depth);
  if (pictureBytes < 0) Fail(QZERR_NO_MEMORY);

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
  const unsigned char* data = p;
  if (compressed) {
    buffer.reset(static_cast<unsigned char*>(std::malloc(total > 0 ? static_cast<size_t>(total) : 1)));
    if (!buffer) Fail(QZERR_NO_MEMORY);
    if (UnpackByteRun1(p, end, buffer.get(), total) < total) Fail(QZERR_READ);
    data = buffer.get();
  }

  PrepareMap(map, mode, h.planes);
  if (!image.Create(static_cast<int>(h.width), static_cast<int>(h.height), depth)) Fail(QZERR_NO_MEMORY);
  body.Fill(data, image, progress);

  if (depth <= 8) {
    // Every index the planes can make has its entry; no more than the table
    // of the picture holds.
    const unsigned entries = h.planes >= 8 ? 256u : 1u << h.planes;
    const unsigned capacity = 1u << depth;
    RGBQUAD* table = image.GetColorTable();
    for (unsigned i = 0; i < entries && i < capacity; ++i)
      table[i] = RGBQUAD{map[i].b, map[i].g, map[i].r, 255};
  }
}

}  // namespace

// ---------------------------------------------------------------------------

QZCDecoderILBM::~QZCDecoderILBM() {}
const char* QZCDecoderILBM::GetName() { return "ILBM"; }
const char* QZCDecoderILBM::GetDescription() { return "Interleaved Bitmap"; }
const char* QZCDecoderILBM::GetExtension() { return "iff,lbm"; }

LONG QZCDecoderILBM::GetFileType(QZCIStream* stream) {
  if (stream == nullptr) return -1;
  try {
    if (stream->Seek(0, QZSEEK_BEGIN) == -1) Fail(QZERR_SEEK);
    unsigned char head[4] = {0, 0, 0, 0};
    const long got = stream->Read(head, 4);
    if (got == 0) Fail(QZERR_READ);
    if (got != 4) return -1;
    return std::memcmp(head, "FORM", 4) == 0 ? QZFT_ILBM : -1;
  } catch (const QZCException&) {
    return -1;
  }
}

bool QZCDecoderILBM::Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                          QZCDecoderOptions* /*options*/) {
  if (stream == nullptr || image == nullptr) return false;
  try {
    Decode(*stream, *image, progress);
    return true;
  } catch (const QZCException& e) {
    e.Report();
  } catch (...) {
  }
  image->DeleteObject();
  return false;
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
  Rgb map[256];
  std::memset(map, 0, sizeof map);

  const int64_t dataSize = reader.GetSize();
  for (;;) {
    if (reader.GetRemaining() < 8) Fail(QZERR_READ);  // no BODY before the end
    const DWORD id = reader.ReadDWord();
    const DWORD size = reader.ReadDWord();
    const int64_t start = reader.GetPosition();
    int64_t span = int64_t{size} + (size & 1);

    if (id == kBody) {
      if (!hasHeader) Fail(QZERR_FORMAT);
      DecodeBody(reader, size, pbm, h, hasCamg, camg, map, image, progress);
      return;  // nothing after the body is read
    }
    if (id == kBmhd) {
      h.width = static_cast<long>(reader.ReadWord());
      h.height = static_cast<long>(reader.ReadWord());
      reader.ReadWord();  // x origin
      reader.ReadWord();  // y origin
      h.planes = reader.ReadByte();
      h.masking = reader.ReadByte();
      h.compression = reader.ReadByte();
      if (span < kBmhdBytes) span = kBmhdBytes;
      if (h.width < 1 || h.height < 1) Fail(QZERR_FORMAT);
      hasHeader = true;
    } else if (id == kCmap) {
      const int64_t entries = int64_t{size} / 3;
      if (start + entries * 3 > dataSize) Fail(QZERR_READ);
      const unsigned char* p = reader.GetPointer();
      for (int64_t i = 0; i < entries && i < 256; ++i, p += 3) map[i] = Rgb{p[0], p[1], p[2]};
    } else if (id == kCamg) {
      camg = reader.ReadDWord();
      hasCamg = true;
      if (span < kCamgBytes) span = kCamgBytes;
    }
    // Every chunk, read or not, ends at its size rounded up to even; one
    // that runs past the end of the file leaves no room for the body.
    if (start + int64_t{size} > dataSize) Fail(QZERR_READ);
    if (reader.IsPastEnd()) Fail(QZERR_READ);
    reader.Seek(static_cast<long>(start + span), QZSEEK_BEGIN);
  }
}
