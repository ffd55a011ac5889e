// MNG writing through libmng's chunk functions: one picture as a
// single-image MNG file, MHDR, DEFI, IHDR, PLTE (indexed pictures only),
// IDAT, IEND, MEND. 1-, 4- and 8-bit pictures are written as indexed PNG
// data with their colour table; 16- and 24-bit pictures as 8-bit RGB; 32-bit
// pictures as 8-bit RGB with alpha, and as opaque when their fourth byte is 0
// in every pixel (pictures from sources without alpha hold 0 there). Other
// depths, an empty picture among them, are refused with QZERR_DEPTH before
// anything is allocated. The rows are not filtered (filter type 0) and are
// compressed with zlib in one piece, at level 1 unless the options say
// otherwise. After a failure the stream holds what libmng wrote.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "QZCImageData.h"
#include "QZOptions.h"
#include "QZStreams.h"
#include "base/QZCException.h"
#include "base/Sizes.h"
#include "codecs/MNGCodec.h"
#include "codecs/MNGLibrary.h"
#include "codecs/common/CodecGuard.h"
#include "io/QZCMemoryReader.h"
#include "io/QZProgress.h"

using pxv::codec::Fail;
using pxv::codec::GuardedSave;

namespace {

// PNG colour types of the IHDR chunk.
constexpr mng_uint8 kColourTypeRGB = 2;
constexpr mng_uint8 kColourTypeIndexed = 3;
constexpr mng_uint8 kColourTypeRGBA = 6;
// PNG filter type of a row that is not filtered.
constexpr unsigned char kFilterNone = 0;
// MHDR simplicity profile bits: the profile is valid, the stream uses
// simple MNG features (the DEFI chunk), and it may hold transparency. A
// profile without the second bit declares MNG-VLC, which has no DEFI, and
// readers refuse such a file (ImageMagick shows no image at all).
constexpr mng_uint32 kProfileValid = 0x1;
constexpr mng_uint32 kSimpleFeatures = 0x2;
constexpr mng_uint32 kTransparency = 0x8;
// MHDR: the ticks, frames and play time of a single image.
constexpr mng_uint32 kOneTick = 1;
constexpr int kDefaultLevel = 1;

// How a picture depth is written: IHDR bit depth and colour type, and the
// samples a pixel takes (also the MHDR layer count).
struct Layout {
  mng_uint8 bitDepth;
  mng_uint8 colourType;
  int channels;
};

Layout LayoutFor(int bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1: return {1, kColourTypeIndexed, 1};
    case 4: return {4, kColourTypeIndexed, 1};
    case 8: return {8, kColourTypeIndexed, 1};
    case 16:
    case 24: return {8, kColourTypeRGB, 3};
    case 32: return {8, kColourTypeRGBA, 4};
    default: Fail(QZERR_DEPTH);
  }
}

// A malloc'ed buffer, freed on every way out.
class Buffer {
 public:
  explicit Buffer(size_t size) : m_data(static_cast<unsigned char*>(std::malloc(size > 0 ? size : 1))) {
    if (m_data == nullptr) Fail(QZERR_NO_MEMORY);
  }
  ~Buffer() { std::free(m_data); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  unsigned char* Data() const { return m_data; }

 private:
  unsigned char* m_data;
};

// Progress of the row stage, the first half of the save.
void ReportRow(QZIProgressNotification* progress, long row, long height) {
  if (progress == nullptr) return;
  const double scaled = std::trunc((50.0 / static_cast<double>(height)) * static_cast<double>(row));
  QZReportProgress(progress, static_cast<int>(scaled) + 1);
}

// The image data before compression: each row a filter byte, then the
// pixels in PNG order. Answers whether a 32-bit picture held an alpha other
// than 0 anywhere.
bool BuildRows(QZCImageData& image, const Layout& layout, size_t rowLength, unsigned char* out,
               QZIProgressNotification* progress) {
  const long width = image.GetWidth();
  const long height = image.GetHeight();
  const int depth = image.GetBitsPerPixel();
  bool anyAlpha = false;
  for (long y = 0; y < height; ++y) {
    *out++ = kFilterNone;
    const unsigned char* row = image.GetBits(0, static_cast<int>(y));
    if (row == nullptr) Fail(QZERR_NO_ROW);
    if (layout.colourType == kColourTypeIndexed) {
      // The bitmap packs indices most significant bits first, as PNG does.
      std::memcpy(out, row, rowLength);
      out += rowLength;
    } else if (depth == 24 || depth == 32) {
      const int step = depth / 8;
      for (long x = 0; x < width; ++x, row += step) {
        *out++ = row[2];
        *out++ = row[1];
        *out++ = row[0];
        if (step == 4) {
          *out++ = row[3];
          anyAlpha = anyAlpha || row[3] != 0;
        }
      }
    } else {
      // 5-5-5 pixels, widened as the picture's own colour accessor does.
      for (long x = 0; x < width; ++x) {
        const DWORD colour = image.GetColorFromPixel(static_cast<int>(x), static_cast<int>(y));
        *out++ = static_cast<unsigned char>(colour);
        *out++ = static_cast<unsigned char>(colour >> 8);
        *out++ = static_cast<unsigned char>(colour >> 16);
      }
    }
    ReportRow(progress, y, height);
  }
  return anyAlpha;
}

// A picture whose fourth byte is 0 everywhere is written opaque.
void MakeOpaque(unsigned char* data, size_t rowLength, long height) {
  for (long y = 0; y < height; ++y) {
    unsigned char* row = data + static_cast<size_t>(y) * (rowLength + 1) + 1;
    for (size_t i = 3; i < rowLength; i += 4) row[i] = 0xFF;
  }
}

}  // namespace

void QZCEncoderMNG::Encode(QZCOStream& stream, QZCImageData& image, QZIProgressNotification* progress,
                           QZCEncoderOptions* options) {
  const long width = image.GetWidth();
  const long height = image.GetHeight();
  int level = kDefaultLevel;
  if (options != nullptr) options->GetOption(QZOPT_ENC_MNG_COMPRESSION_LEVEL, level);
  const Layout layout = LayoutFor(image.GetBitsPerPixel());

  int64_t rowLength, dataSize;
  if (!QZSizes::PackedRow(width, int64_t{layout.bitDepth} * layout.channels, rowLength) ||
      !QZSizes::Block(rowLength + 1, height, dataSize))
    Fail(QZERR_NO_MEMORY);
  // zlib's bound: small and noisy pictures grow when compressed.
  const unsigned long bound = QZCompressBound(static_cast<unsigned long>(dataSize));
  if (bound < static_cast<unsigned long>(dataSize) || !QZSizes::FitsBlock(static_cast<int64_t>(bound)))
    Fail(QZERR_NO_MEMORY);
  Buffer data(static_cast<size_t>(dataSize));
  Buffer compressed(bound);

  const bool anyAlpha = BuildRows(image, layout, static_cast<size_t>(rowLength), data.Data(), progress);
  if (layout.colourType == kColourTypeRGBA && !anyAlpha) MakeOpaque(data.Data(), static_cast<size_t>(rowLength), height);

  unsigned long compressedSize = bound;
  if (!CompressData(compressed.Data(), &compressedSize, data.Data(), static_cast<unsigned long>(dataSize),
                    QZCOMPRESS_ZLIB, level))
    Fail(QZERR_FORMAT);
  QZReportProgress(progress, 75);

  MngUserData record{&stream, nullptr, progress, &image};
  pxv::mng::Session session(record);
  mng_handle handle = session.Initialize();
  session.Check(mng_setcb_errorproc(handle, MngErrorProc));
  session.Check(mng_setcb_openstream(handle, MngOpenStream));
  session.Check(mng_setcb_closestream(handle, MngCloseStreamTrue));
  session.Check(mng_setcb_writedata(handle, MngWriteData));
  session.Check(mng_create(handle));

  const mng_uint32 w = static_cast<mng_uint32>(width), h = static_cast<mng_uint32>(height);
  const mng_uint32 simplicity =
      kProfileValid | kSimpleFeatures | (layout.colourType == kColourTypeRGBA ? kTransparency : 0);
  session.Check(mng_putchunk_mhdr(handle, w, h, kOneTick, static_cast<mng_uint32>(layout.channels), kOneTick,
                                  kOneTick, simplicity));
  // Object 0, shown, at the origin, without clipping.
  session.Check(mng_putchunk_defi(handle, 0, 0, 0, MNG_TRUE, 0, 0, MNG_FALSE, 0, 0, 0, 0));
  session.Check(mng_putchunk_ihdr(handle, w, h, layout.bitDepth, layout.colourType, 0, 0, 0));
  if (layout.colourType == kColourTypeIndexed) {
    // libmng takes a whole table of 256 entries, whatever the count.
    mng_palette8 palette;
    std::memset(palette, 0, sizeof palette);
    int count = image.GetNumColorEntries();
    if (count < 0) count = 0;
    if (count > 256) count = 256;
    for (int i = 0; i < count; ++i) {
      const DWORD colour = image.GetColorFromIndex(i);
      palette[i].iRed = static_cast<mng_uint8>(colour);
      palette[i].iGreen = static_cast<mng_uint8>(colour >> 8);
      palette[i].iBlue = static_cast<mng_uint8>(colour >> 16);
    }
    session.Check(mng_putchunk_plte(handle, static_cast<mng_uint32>(count), palette));
  }
  session.Check(mng_putchunk_idat(handle, static_cast<mng_uint32>(compressedSize), compressed.Data()));
  session.Check(mng_putchunk_iend(handle));
  session.Check(mng_putchunk_mend(handle));
  session.Check(mng_write(handle));
  QZReportProgress(progress, 100);
}

QZCEncoderMNG::~QZCEncoderMNG() {}
const char* QZCEncoderMNG::GetName() { return pxv::mng::kName; }
const char* QZCEncoderMNG::GetDescription() { return pxv::mng::kDescription; }
const char* QZCEncoderMNG::GetExtension() { return pxv::mng::kExtension; }

bool QZCEncoderMNG::Save(QZCOStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                         QZCEncoderOptions* options) {
  if (stream == nullptr || image == nullptr) return false;
  return GuardedSave([&] { Encode(*stream, *image, progress, options); });
}
