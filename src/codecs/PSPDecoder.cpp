// Paint Shop Pro decoder: files of major version 4 and later (10-byte block
// headers) with one raster layer, whose channels are uncompressed,
// run-length or zlib; 1-, 4- and 8-bit layers with the file's palette, 24-
// and 32-bit layers.
//
// The file is read straight from the stream in fixed-size pieces; only the
// palette, the channel in hand and, while it is expanded, its compressed
// data are held (a memory block's compressed data are expanded where they
// lie). Only the first layer is read: the picture has the size of its
// saved rectangle.
//
// What is refused: files of several layers, other bit depths, compression
// methods other than the three, and block or chunk lengths that are shorter
// than what they must hold or that run past the end of the file (so no length
// can move the reader backwards). A palette of more than 256 entries, a
// rectangle without pixels, and a resolution that is not a finite number of a
// sane size are refused too. A file that ends early, or a channel that holds
// fewer bytes than the picture needs, fails rather than giving pixels nobody
// wrote.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/QZCException.h"
#include "base/Sizes.h"
#include "codecs/PSPCodec.h"
#include "codecs/common/CodecGuard.h"
#include "codecs/common/Palette.h"
#include "codecs/common/RowSink.h"
#include "codecs/common/Signature.h"
#include "io/QZCMemoryReader.h"

using pxv::codec::Fail;


namespace {

const unsigned char kSignature[32] = {'P', 'a', 'i', 'n', 't', ' ', 'S', 'h', 'o', 'p', ' ', 'P', 'r', 'o', ' ', 'I',
                                      'm', 'a', 'g', 'e', ' ', 'F', 'i', 'l', 'e', '\n', 0x1A, 0, 0, 0, 0, 0};
constexpr long kFileHeaderBytes = 36;
constexpr uint32_t kBlockMarker = 0x004B427E;  // "~BK\0"
constexpr long kBlockHeaderBytes = 10;

enum : unsigned {
  kBlockImageAttributes = 0,
  kBlockPalette = 2,
  kBlockLayerBank = 3,
  kBlockLayer = 4,
  kBlockChannel = 5,
};

constexpr long kAttributesBytes = 46;
constexpr long kLayerFixedBytes = 115;  // after the name
constexpr long kLayerChunkOverhead = 4 + 2 + kLayerFixedBytes;
constexpr long kBitmapChunkBytes = 8;
constexpr long kChannelInfoBytes = 16;
constexpr unsigned kMaxPaletteEntries = 256;

enum : unsigned { kCompressionNone = 0, kCompressionRLE = 1, kCompressionZlib = 2 };
enum : unsigned { kMetricNone = 0, kMetricInch = 1, kMetricCentimetre = 2 };

uint32_t U32(const unsigned char* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
unsigned U16(const unsigned char* p) { return unsigned(p[0]) | (unsigned(p[1]) << 8); }
int32_t I32(const unsigned char* p) { return static_cast<int32_t>(U32(p)); }

struct Malloced {
  void operator()(unsigned char* p) const { std::free(p); }
};
typedef std::unique_ptr<unsigned char, Malloced> Buffer;

Buffer Allocate(int64_t bytes, LONG code) {
  if (!QZSizes::FitsBlock(bytes)) Fail(code);
  Buffer b(static_cast<unsigned char*>(std::malloc(bytes > 0 ? static_cast<size_t>(bytes) : 1)));
  if (!b) Fail(code);
  return b;
}

// The stream with the checks every read and seek needs: a read must deliver
// every byte asked for, and a skip must stay inside the file.
class Input {
 public:
  explicit Input(QZCIStream& stream)
      : m_stream(stream), m_size(stream.GetSize()), m_block(QZStreamBlock(&stream, &m_blockSize)) {}

  // A stream may hand its bytes out in pieces (it answers up to the count
  // asked for); only one that stops before the count is at its end.
  void Read(void* out, int64_t count) {
    if (count < 0 || count > QZSizes::kMaxBlock) Fail(QZERR_READ);
    unsigned char* to = static_cast<unsigned char*>(out);
    while (count > 0) {
      const long got = m_stream.Read(to, static_cast<long>(count));
      if (got <= 0 || got > count) Fail(QZERR_READ);
      to += got;
      count -= got;
    }
  }
  // The next count bytes where they lie, moving on past them, when the
  // stream serves a block in memory; null (nothing read) for other streams.
  const unsigned char* Borrow(int64_t count) {
    if (m_block == nullptr || count < 0) return nullptr;
    const long at = m_stream.Tell();
    if (at < 0 || at > m_blockSize || count > int64_t{m_blockSize} - at) Fail(QZERR_READ);
    Skip(count);
    return m_block + at;
  }
  // Moves on by count bytes, never backwards and never past the end.
  void Skip(int64_t count) {
    if (count == 0) return;
    if (count < 0 || !Fits(count)) Fail(QZERR_BAD_BLOCK);
    if (m_stream.Seek(static_cast<long>(count), QZSEEK_CURRENT) == -1) Fail(QZERR_SEEK);
  }
  // Whether count more bytes lie inside the file (when its size is known).
  bool Fits(int64_t count) {
    if (count < 0) return false;
    if (m_size < 0) return count <= QZSizes::kMaxBlock;
    const long at = m_stream.Tell();
    return at >= 0 && count <= int64_t{m_size} - at;
  }

  // A block header: the marker, the id and the length of what follows. A
  // length that runs past the end of the file is refused.
  unsigned Block(uint32_t& length) {
    unsigned char h[kBlockHeaderBytes];
    Read(h, sizeof h);
    if (U32(h) != kBlockMarker) Fail(QZERR_BAD_BLOCK);
    length = U32(h + 6);
    if (!Fits(length)) Fail(QZERR_BAD_BLOCK);
    return U16(h + 4);
  }
  void Expect(unsigned id, uint32_t& length) {
    if (Block(length) != id) Fail(QZERR_BAD_BLOCK);
  }

 private:
  QZCIStream& m_stream;
  long m_size;
  long m_blockSize = 0;
  const unsigned char* m_block;
};

struct Attributes {
  double resolution = 0;
  unsigned metric = kMetricNone;
  unsigned compression = 0;
  unsigned depth = 0;
  unsigned layers = 0;
};

// Pixels per metre from the file's resolution; false for a value that is not
// finite or does not fit the header's field.
bool PelsPerMeter(const Attributes& a, LONG& out) {
  out = 0;
  double v;
  if (a.metric == kMetricInch) {
    v = a.resolution * 39.37007874015748 + 0.5;
  } else if (a.metric == kMetricCentimetre) {
    v = a.resolution * 100.0 + 0.5;
  } else {
    return true;
  }
  if (!(v > -2147483648.0 && v < 2147483648.0)) return false;
  out = static_cast<LONG>(v);
  return true;
}

// One channel: its bytes as the file's compression gives them, at most
// capacity of them.
struct Channel {
  Buffer data;
  int64_t size = 0;
};

Channel ReadChannel(Input& in, unsigned compression, int64_t capacity) {
  uint32_t length;
  in.Expect(kBlockChannel, length);
  unsigned char info[kChannelInfoBytes];
  if (length < kChannelInfoBytes) Fail(QZERR_BAD_BLOCK);
  in.Read(info, sizeof info);
  const uint32_t chunkLength = U32(info), packed = U32(info + 4), unpacked = U32(info + 8);
  if (chunkLength < kChannelInfoBytes || chunkLength > length) Fail(QZERR_BAD_BLOCK);
  in.Skip(chunkLength - kChannelInfoBytes);
  if (!in.Fits(packed)) Fail(QZERR_READ);

  // The uncompressed length of real files is often that of the whole
  // layer, not of one channel: nothing beyond what the picture can use is
  // kept.
  Channel c;
  const int64_t room = int64_t{unpacked} < capacity ? int64_t{unpacked} : capacity;
  c.data = Allocate(room, QZERR_NO_MEMORY);
  if (compression == kCompressionNone) {
    const int64_t kept = int64_t{packed} < room ? int64_t{packed} : room;
    in.Read(c.data.get(), kept);
    in.Skip(int64_t{packed} - kept);
    c.size = kept;
    return c;
  }
  // Compressed bytes already in memory are expanded where they lie: only
  // the channel being made is held beside the picture.
  Buffer source;
  const unsigned char* from = in.Borrow(packed);
  if (from == nullptr) {
    source = Allocate(packed, QZERR_DECOMPRESS);
    in.Read(source.get(), packed);
    from = source.get();
  }
  unsigned long produced = static_cast<unsigned long>(room);
  if (!DecompressData(c.data.get(), &produced, from, packed,
                      compression == kCompressionRLE ? QZCOMPRESS_NONE : QZCOMPRESS_ZLIB))
    Fail(QZERR_DECOMPRESS);
  c.size = static_cast<int64_t>(produced);
  return c;
}

}  // namespace

// ---------------------------------------------------------------------------

QZCDecoderPSP::~QZCDecoderPSP() {}
const char* QZCDecoderPSP::GetName() { return "PSP"; }
const char* QZCDecoderPSP::GetDescription() { return "Paint Shop Pro Image"; }
const char* QZCDecoderPSP::GetExtension() { return "psp"; }

LONG QZCDecoderPSP::GetFileType(QZCIStream* stream) {
  unsigned char head[kFileHeaderBytes];
  if (pxv::codec::ReadSignature(stream, head, kFileHeaderBytes) != kFileHeaderBytes) return -1;
  if (std::memcmp(head, kSignature, sizeof kSignature) != 0) return -1;
  return U16(head + 32) > 3 ? QZFT_PSP : -1;
}

bool QZCDecoderPSP::Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                         QZCDecoderOptions* /*options*/) {
  return pxv::codec::GuardedLoad(stream, image, [&] { Decode(*stream, *image, progress); });
}

void QZCDecoderPSP::Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress) {
  Input in(stream);
  unsigned char header[kFileHeaderBytes];
  in.Read(header, sizeof header);  // the signature test has looked at it

  // General image attributes.
  uint32_t length;
  in.Expect(kBlockImageAttributes, length);
  if (length < kAttributesBytes) Fail(QZERR_BAD_BLOCK);
  unsigned char attr[kAttributesBytes];
  in.Read(attr, sizeof attr);
  in.Skip(length - kAttributesBytes);
  Attributes a;
  std::memcpy(&a.resolution, attr + 12, sizeof a.resolution);  // little-endian IEEE double
  a.metric = attr[20];
  a.compression = U16(attr + 21);
  a.depth = U16(attr + 23);
  a.layers = U16(attr + 40);
  if (a.layers != 1) Fail(QZERR_UNSUPPORTED);
  if (a.compression > kCompressionZlib) Fail(QZERR_UNSUPPORTED);
  if (a.depth != 1 && a.depth != 4 && a.depth != 8 && a.depth != 24 && a.depth != 32) Fail(QZERR_UNSUPPORTED);
  LONG pelsPerMeter;
  if (!PelsPerMeter(a, pelsPerMeter)) Fail(QZERR_BAD_BLOCK);

  // Blocks up to the layer bank; a palette among them is kept.
  std::vector<unsigned char> palette;  // blue, green, red, unused per entry
  for (;;) {
    const unsigned id = in.Block(length);
    if (id == kBlockLayerBank) break;
    if (id != kBlockPalette) {
      in.Skip(length);
      continue;
    }
    unsigned char head[8];
    if (length < sizeof head) Fail(QZERR_BAD_BLOCK);
    in.Read(head, sizeof head);
    const uint32_t count = U32(head + 4);
    if (count > kMaxPaletteEntries || count * 4 > length - sizeof head) Fail(QZERR_BAD_BLOCK);
    palette.assign(count * 4, 0);
    if (count > 0) in.Read(palette.data(), count * 4);
    in.Skip(length - sizeof head - count * 4);
  }

  // The first layer: its information chunk and its bitmap chunk.
  in.Expect(kBlockLayer, length);
  unsigned char chunk[6];
  in.Read(chunk, sizeof chunk);
  const uint32_t infoLength = U32(chunk);
  const unsigned nameLength = U16(chunk + 4);
  if (int64_t{infoLength} < kLayerChunkOverhead + nameLength) Fail(QZERR_BAD_BLOCK);
  in.Skip(nameLength);
  unsigned char layer[kLayerFixedBytes];
  in.Read(layer, sizeof layer);
  in.Skip(int64_t{infoLength} - kLayerChunkOverhead - nameLength);
  unsigned char bitmap[kBitmapChunkBytes];
  in.Read(bitmap, sizeof bitmap);
  const uint32_t bitmapLength = U32(bitmap);
  if (bitmapLength < kBitmapChunkBytes) Fail(QZERR_BAD_BLOCK);
  in.Skip(bitmapLength - kBitmapChunkBytes);

  const int64_t width = int64_t{I32(layer + 25)} - I32(layer + 17);
  const int64_t height = int64_t{I32(layer + 29)} - I32(layer + 21);
  const int depth = static_cast<int>(a.depth);
  if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX ||
      QZCImageData::GetImageSize(static_cast<int>(width), static_cast<int>(height), depth) < 0)
    Fail(QZERR_CREATE);
  const long w = static_cast<long>(width), h = static_cast<long>(height);

  // What one channel can hold: a byte per pixel, or for 1 and 4 bits rows
  // of at most the 4-byte padding writers use.
  int64_t capacity;
  if (depth >= 8) {
    if (!QZSizes::Block(width, height, capacity)) Fail(QZERR_CREATE);
  } else {
    int64_t row;
    if (!QZSizes::PaddedRow(width, depth, row) || !QZSizes::Block(row, height, capacity)) Fail(QZERR_CREATE);
  }

  if (!image.Create(static_cast<int>(w), static_cast<int>(h), depth)) Fail(QZERR_CREATE);
  BITMAPINFOHEADER* info = image.GetBitmapInfoHeader();
  info->biXPelsPerMeter = pelsPerMeter;
  info->biYPelsPerMeter = pelsPerMeter;

  pxv::codec::RowSink rows(image, pxv::codec::RowOrder::kTopDown, progress);
  const int channels = image.GetPlanes();
  const LONG shortData = a.compression == kCompressionNone ? QZERR_READ : QZERR_DECOMPRESS;

  if (depth <= 8) {
    const Channel c = ReadChannel(in, a.compression, capacity);
    int64_t packed;
    QZSizes::PackedRow(w, depth, packed);
    int64_t rowLength = depth == 8 ? w : ((c.size / h) + 1) & ~int64_t(1);
    if (rowLength < packed || (h - 1) * rowLength + packed > c.size) Fail(shortData);
    for (long y = 0; y < h; ++y) {
      rows.Write(y, c.data.get() + y * rowLength, static_cast<size_t>(packed));
      rows.Done(y);
    }
    pxv::codec::ReadPalette(palette.data(), palette.size(), pxv::codec::PaletteLayout::kBGRX,
                            static_cast<int>(palette.size() / 4), image.GetColorTable(), 1 << depth);
    return;
  }

  // Red, green, blue (and alpha) one after another, each laid into its byte
  // of the picture's pixels as soon as it is read, so that only one channel
  // is held beside the picture.
  const int64_t pixels = int64_t{w} * h;
  const int bytesPerPixel = depth / 8;
  constexpr int kPlaceOf[4] = {2, 1, 0, 3};  // red, green, blue, alpha in a BGR(A) pixel
  for (int k = 0; k < channels; ++k) {
    const Channel c = ReadChannel(in, a.compression, capacity);
    if (c.size < pixels) Fail(shortData);
    const unsigned char* from = c.data.get();
    const bool last = k == channels - 1;
    for (long y = 0; y < h; ++y) {
      unsigned char* dst = rows.Row(y) + kPlaceOf[k];
      const unsigned char* src = from + int64_t{y} * w;
      for (long x = 0; x < w; ++x, dst += bytesPerPixel) *dst = src[x];
      if (last) rows.Done(y);
    }
  }
}
