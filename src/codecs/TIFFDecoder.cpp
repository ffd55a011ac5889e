// TIFF decoder: the first image of a TIFF file (classic header, either byte
// order; BigTIFF is not claimed), through libtiff, in one of four ways:
//
//   A  one sample of 1 to 8 bits, in strips: 1-bit files as 1-bit pictures,
//      deeper samples one per 8-bit pixel with a grey ramp or the ColorMap;
//   B  8-bit RGB, 3 or 4 samples, contiguous strips: 24- or 32-bit pictures;
//   C  8-bit CMYK or CIE L*a*b*, contiguous strips, converted through a colour
//      space (the CMYK or L*a*b* space of the colour-management system, or the
//      file's own ICC profile when the options ask for it): 24 or 32 bits;
//   D  everything else libtiff's RGBA reader knows (tiles, planes, 16-bit
//      samples, YCbCr, CMYK without colour management...): 32-bit pictures,
//      orientation applied.
//
// Ways A to C ignore the Orientation tag; D honours it. Resolution in inches
// or centimetres becomes pixels per metre. A file that ends early, or whose
// data libtiff cannot decode, fails: the picture is left empty, never half
// filled.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "QZCImageData.h"
#include "QZIColorSpace.h"
#include "QZOptions.h"
#include "QZStreams.h"
#include "codecs/TIFFCodec.h"
#include "codecs/TIFFLibrary.h"
#include "color/QZCColorSpaceICC.h"
#include "base/QZCException.h"
#include "base/Sizes.h"
#include "codecs/common/CodecGuard.h"
#include "codecs/common/RowSink.h"
#include "codecs/common/Signature.h"

using pxv::codec::Fail;
using pxv::codec::RowOrder;
using pxv::codec::RowSink;

namespace {

// ---------------------------------------------------------------------------
// Wire constants.

const unsigned char kLittleEndianMagic[4] = {0x49, 0x49, 0x2A, 0x00};
const unsigned char kBigEndianMagic[4] = {0x4D, 0x4D, 0x00, 0x2A};

enum : uint16_t {
  kMinIsWhite = 0,
  kMinIsBlack = 1,
  kRgb = 2,
  kPalette = 3,
  kSeparated = 5,
  kYCbCr = 6,
  kCieLab = 8,
};

enum : uint16_t { kUnitInch = 2, kUnitCentimetre = 3 };

constexpr double kByteScale = 0.00392156862745098;     // 1 / 255
constexpr double kLightnessScale = 0.3921568627450981;  // 100 / 255
constexpr double kMetresPerInch = 39.37007874015748;

const char kPhotometricText[] = "Unexpected Photometric interpretation in QZCDecoderTIFF::Load";

// ---------------------------------------------------------------------------
// What the decoder learns from the directory; nothing is allocated for it.

struct Header {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 0;
  uint16_t samples = 0;
  uint16_t photometric = 0;
  uint16_t unit = 0;
  float xResolution = 0;
  float yResolution = 0;
  uint16_t planar = 0;
  bool tiled = false;
};

void ReadHeader(TIFF* tif, Header& h) {
  TIFFGetFieldDefaulted(tif, TIFFTAG_IMAGEWIDTH, &h.width);
  TIFFGetFieldDefaulted(tif, TIFFTAG_IMAGELENGTH, &h.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &h.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &h.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &h.photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &h.unit);
  TIFFGetFieldDefaulted(tif, TIFFTAG_XRESOLUTION, &h.xResolution);
  TIFFGetFieldDefaulted(tif, TIFFTAG_YRESOLUTION, &h.yResolution);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &h.planar);
}

enum class Way { kOneSample, kRgb, kColorSpace, kRgba };

Way ChooseWay(const Header& h, const QZIColorSpace* space) {
  const bool contiguous = h.planar == PLANARCONFIG_CONTIG;
  if (h.samples == 1 && h.bits >= 1 && h.bits <= 8 && !h.tiled) return Way::kOneSample;
  if ((h.samples == 3 || h.samples == 4) && h.bits == 8 && h.photometric == kRgb && !h.tiled && contiguous)
    return Way::kRgb;
  if (space != nullptr && (h.samples == 3 || h.samples == 4) && h.bits == 8 &&
      (h.photometric == kSeparated || h.photometric == kCieLab) && !h.tiled && contiguous)
    return Way::kColorSpace;
  return Way::kRgba;
}

// The sizes Create will accept, checked before libtiff is asked to allocate
// anything for the whole picture.
void CheckPictureSize(uint32_t width, uint32_t height, int depth) {
  int64_t block;
  if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX ||
      !QZSizes::PaddedRow(width, depth, block) || !QZSizes::Block(block, height, block))
    Fail(QZERR_NO_MEMORY);
}

// Uncompressed rows are as long as the picture says: a file too short to
// hold them cannot load, and is refused before the picture is made.
void CheckUncompressedSize(TIFF* tif, const Header& h) {
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (compression != COMPRESSION_NONE || h.tiled) return;
  // A stream that does not know its size (an application's own may answer
  // -1) is left to fail on the rows themselves.
  const long fileSize = static_cast<QZCIStream*>(TIFFClientdata(tif))->GetSize();
  if (fileSize <= 0) return;
  const int64_t scanline = static_cast<int64_t>(TIFFScanlineSize64(tif));
  const int64_t planes = h.planar == PLANARCONFIG_SEPARATE ? h.samples : 1;
  int64_t needed;
  if (scanline <= 0 || !QZSizes::Mul(scanline, h.height, planes, needed) || needed > fileSize)
    Fail(QZERR_FORMAT);
}

LONG PelsPerMetre(double value) {
  // The x86 answer for a value outside LONG's range (or not a number).
  if (!(value >= -2147483648.0 && value < 2147483648.0)) return INT32_MIN;
  return static_cast<LONG>(value);
}

void SetResolution(QZCImageData* image, const Header& h) {
  if (h.xResolution == 0 || h.yResolution == 0) return;
  BITMAPINFOHEADER* info = image->GetBitmapInfoHeader();
  if (info == nullptr) return;
  if (h.unit == kUnitInch) {
    info->biXPelsPerMeter = PelsPerMetre(h.xResolution * kMetresPerInch + 0.5);
    info->biYPelsPerMeter = PelsPerMetre(h.yResolution * kMetresPerInch + 0.5);
  } else if (h.unit == kUnitCentimetre) {
    info->biXPelsPerMeter = PelsPerMetre(h.xResolution * 100.0 + 0.5);
    info->biYPelsPerMeter = PelsPerMetre(h.yResolution * 100.0 + 0.5);
  }
}

// value x 255 truncated into a byte; values outside 0..1, which a colour
// space may answer, are held to the byte range.
inline unsigned char ChannelByte(double v) {
  const double scaled = v * 255.0;
  if (!(scaled >= 0.0)) return 0;
  if (scaled >= 255.0) return 255;
  return static_cast<unsigned char>(static_cast<int>(scaled));
}

// One scanline of libtiff's, owned for the call.
class ScanlineBuffer {
 public:
  ~ScanlineBuffer() { std::free(m_data); }
  unsigned char* Allocate(TIFF* tif, int64_t least) {
    const tmsize_t size = TIFFScanlineSize(tif);
    if (size <= 0 || size < least) Fail(QZERR_FORMAT);
    m_size = size;
    m_data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
    if (m_data == nullptr) Fail(QZERR_NO_MEMORY);
    return m_data;
  }
  unsigned char* Data() const { return m_data; }
  tmsize_t Size() const { return m_size; }
  void Read(TIFF* tif, uint32_t row) {
    const unsigned long errors = QZTiffErrorCount();
    if (TIFFReadScanline(tif, m_data, row, 0) == -1 || QZTiffErrorCount() != errors)
      Fail(QZERR_FORMAT);
  }

 private:
  unsigned char* m_data = nullptr;
  tmsize_t m_size = 0;
};

// ---------------------------------------------------------------------------
// Way A: one sample.

void FillGreyTable(QZCImageData* image, const Header& h) {
  RGBQUAD* table = image->GetColorTable();
  const int entries = image->GetNumColorEntries();
  const int step = entries == 2 ? 255 : 256 / entries;
  for (int i = 0; i < entries; ++i) {
    unsigned char v = static_cast<unsigned char>((i * step) & 0xFF);
    if (h.photometric == kMinIsWhite) v = static_cast<unsigned char>(255 - v);
    table[i] = RGBQUAD{v, v, v, 0};
  }
  // Fewer levels than the picture's 256: the levels spread over the whole
  // range, so that the picture keeps its brightness.
  if (h.bits > 1 && h.bits < 8) {
    const int levels = 1 << h.bits;
    for (int i = 0; i < levels; ++i) {
      unsigned char v = static_cast<unsigned char>(i * 255 / (levels - 1));
      if (h.photometric == kMinIsWhite) v = static_cast<unsigned char>(255 - v);
      table[i] = RGBQUAD{v, v, v, 0};
    }
  }
}

void FillColorMap(TIFF* tif, QZCImageData* image, const Header& h) {
  uint16_t* red = nullptr;
  uint16_t* green = nullptr;
  uint16_t* blue = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || red == nullptr || green == nullptr ||
      blue == nullptr)
    Fail(QZERR_FORMAT, kPhotometricText);
  const int entries = 1 << h.bits;  // libtiff holds this many in each array
  bool wide = false;
  for (int i = 0; i < entries; ++i)
    if (red[i] >= 256 || green[i] >= 256 || blue[i] >= 256) wide = true;
  const int shift = wide ? 8 : 0;
  RGBQUAD* table = image->GetColorTable();
  for (int i = 0; i < entries; ++i) {
    table[i].rgbRed = static_cast<BYTE>(red[i] >> shift);
    table[i].rgbGreen = static_cast<BYTE>(green[i] >> shift);
    table[i].rgbBlue = static_cast<BYTE>(blue[i] >> shift);
    table[i].rgbReserved = 0;
  }
}

// Samples of `bits` bits, most significant first, one per byte.
void UnpackSamples(const unsigned char* in, unsigned char* out, long width, int bits) {
  if (bits == 4) {
    for (long x = 0; x < width; ++x) out[x] = (x & 1) ? (in[x >> 1] & 0x0F) : (in[x >> 1] >> 4);
    return;
  }
  const unsigned mask = (1u << bits) - 1;
  uint64_t bit = 0;
  for (long x = 0; x < width; ++x, bit += static_cast<unsigned>(bits)) {
    const uint64_t byte = bit >> 3;
    const unsigned offset = static_cast<unsigned>(bit & 7);
    // Two bytes hold any sample of up to 8 bits; the second is read only
    // when the sample reaches into it.
    unsigned word = static_cast<unsigned>(in[byte]) << 8;
    if (offset + static_cast<unsigned>(bits) > 8) word |= in[byte + 1];
    out[x] = static_cast<unsigned char>((word >> (16 - offset - static_cast<unsigned>(bits))) & mask);
  }
}

void ReadOneSample(TIFF* tif, const Header& h, QZCImageData* image, QZIProgressNotification* progress) {
  const int depth = h.bits == 1 ? 1 : 8;
  CheckPictureSize(h.width, h.height, depth);
  const long width = static_cast<long>(h.width);
  const long height = static_cast<long>(h.height);
  int64_t packed;
  if (!QZSizes::PackedRow(width, h.bits, packed)) Fail(QZERR_NO_MEMORY);
  if (!image->Create(static_cast<int>(width), static_cast<int>(height), depth))
    Fail(QZERR_NO_MEMORY);
  ScanlineBuffer line;
  line.Allocate(tif, packed);

  switch (h.photometric) {
    case kMinIsWhite:
    case kMinIsBlack:
      FillGreyTable(image, h);
      break;
    case kPalette:
    case kYCbCr:
      FillColorMap(tif, image, h);
      break;
    default:
      Fail(QZERR_FORMAT, kPhotometricText);
  }

  RowSink rows(*image, RowOrder::kTopDown, progress);
  for (long row = 0; row < height; ++row) {
    line.Read(tif, static_cast<uint32_t>(row));
    if (h.bits == 1 || h.bits == 8)
      rows.Write(row, line.Data(), static_cast<size_t>(packed));
    else
      UnpackSamples(line.Data(), rows.Row(row), width, h.bits);
    rows.Done(row);
  }
}

// ---------------------------------------------------------------------------
// Way B: RGB.

// Ways B and C: a 24- or 32-bit picture of 8-bit samples, and the scanline
// buffer that holds one row of them.
void CreateForSamples(TIFF* tif, const Header& h, QZCImageData* image, ScanlineBuffer& line) {
  const int samples = h.samples;
  CheckPictureSize(h.width, h.height, samples * 8);
  if (!image->Create(static_cast<int>(h.width), static_cast<int>(h.height), samples * 8))
    Fail(QZERR_NO_MEMORY);
  line.Allocate(tif, static_cast<int64_t>(h.width) * samples);
}

void ReadRgb(TIFF* tif, const Header& h, QZCImageData* image, QZIProgressNotification* progress) {
  const int samples = h.samples;
  const long width = static_cast<long>(h.width);
  const long height = static_cast<long>(h.height);
  ScanlineBuffer line;
  CreateForSamples(tif, h, image, line);
  RowSink rows(*image, RowOrder::kTopDown, progress);
  for (long row = 0; row < height; ++row) {
    line.Read(tif, static_cast<uint32_t>(row));
    unsigned char* out = rows.Row(row);
    const unsigned char* in = line.Data();
    if (samples == 3) {
      for (long x = 0; x < width; ++x, in += 3, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
    } else {
      for (long x = 0; x < width; ++x, in += 4, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = in[3];
      }
    }
    rows.Done(row);
  }
}

// ---------------------------------------------------------------------------
// Way C: through a colour space.

void ReadThroughColorSpace(TIFF* tif, const Header& h, QZIColorSpace* space, QZCImageData* image,
                           QZIProgressNotification* progress) {
  const int samples = h.samples;
  const long width = static_cast<long>(h.width);
  const long height = static_cast<long>(h.height);
  ScanlineBuffer line;
  CreateForSamples(tif, h, image, line);
  RowSink rows(*image, RowOrder::kTopDown, progress);
  const bool lab = h.photometric == kCieLab;
  for (long row = 0; row < height; ++row) {
    line.Read(tif, static_cast<uint32_t>(row));
    unsigned char* out = rows.Row(row);
    const unsigned char* in = line.Data();
    for (long x = 0; x < width; ++x, in += samples, out += samples) {
      // Three-sample separated files have no black: it is 0, not whatever
      // the stack held.
      double values[4] = {static_cast<double>(in[0]), static_cast<double>(in[1]),
                          static_cast<double>(in[2]), samples == 4 ? static_cast<double>(in[3]) : 0.0};
      if (lab) {
        values[0] *= kLightnessScale;
        if (values[1] > 127) values[1] -= 256;  // a* and b* are signed bytes
        if (values[2] > 127) values[2] -= 256;
      } else {
        for (double& v : values) v *= kByteScale;
      }
      // A space that answers false leaves its output alone: black then.
      double rgb[3] = {0.0, 0.0, 0.0};
      space->ToRGB(values, rgb);
      out[2] = ChannelByte(rgb[0]);
      out[1] = ChannelByte(rgb[1]);
      out[0] = ChannelByte(rgb[2]);
      if (samples == 4) out[3] = 0;
    }
    rows.Done(row);
  }
}

// ---------------------------------------------------------------------------
// Way D: libtiff's RGBA reader.

class RgbaImage {
 public:
  ~RgbaImage() {
    if (m_begun) TIFFRGBAImageEnd(&m_image);
  }
  void Begin(TIFF* tif) {
    char message[1024];
    message[0] = 0;
    // Stopping at the first error: a strip that cannot be read fails the
    // load instead of leaving another strip's pixels in its place.
    if (!TIFFRGBAImageBegin(&m_image, tif, 1, message)) Fail(QZERR_FORMAT, message);
    m_begun = true;
  }
  TIFFRGBAImage& Image() { return m_image; }

 private:
  TIFFRGBAImage m_image;
  bool m_begun = false;
};

void ReadRgba(TIFF* tif, QZCImageData* image, QZIProgressNotification* progress) {
  RgbaImage rgba;
  rgba.Begin(tif);
  TIFFRGBAImage& img = rgba.Image();
  CheckPictureSize(img.width, img.height, 32);
  const long width = static_cast<long>(img.width);
  const long height = static_cast<long>(img.height);
  if (!image->Create(static_cast<int>(width), static_cast<int>(height), 32))
    Fail(QZERR_NO_MEMORY);
  // The rows of a 32-bit picture are exactly the reader's raster rows, so it
  // fills the picture itself, top row first: the same pixels as a raster
  // filled from the bottom up and turned over, without a second picture's
  // worth of memory.
  img.req_orientation = ORIENTATION_TOPLEFT;
  uint32_t* raster = reinterpret_cast<uint32_t*>(image->GetBits());
  if (raster == nullptr) Fail(QZERR_NO_ROW);
  const unsigned long errors = QZTiffErrorCount();
  if (!TIFFRGBAImageGet(&img, raster, img.width, img.height) || QZTiffErrorCount() != errors)
    Fail(QZERR_FORMAT);
  // The reader gives red, green, blue, alpha; the picture holds blue, green,
  // red, alpha.
  RowSink rows(*image, RowOrder::kTopDown, progress);
  for (long row = 0; row < height; ++row) {
    unsigned char* p = rows.Row(row);
    for (long x = 0; x < width; ++x, p += 4) {
      const unsigned char red = p[0];
      p[0] = p[2];
      p[2] = red;
    }
    rows.Done(row);
  }
}

// Closes the file (and with it the stream) however the decode ends.
class TiffFile {
 public:
  explicit TiffFile(TIFF* tif) : m_tif(tif) {}
  ~TiffFile() {
    if (m_tif != nullptr) TIFFClose(m_tif);
  }
  TiffFile(const TiffFile&) = delete;
  TiffFile& operator=(const TiffFile&) = delete;
  TIFF* Get() const { return m_tif; }

 private:
  TIFF* m_tif;
};

}  // namespace

void QZCDecoderTIFF::Decode(QZCIStream& input, QZCImageData& picture, QZIProgressNotification* progress,
                            QZCDecoderOptions* options) {
  QZInstallTiffHandlers();
  QZUseTiffDecoderWarnings();
  QZCIStream* stream = &input;
  QZCImageData* image = &picture;
  // libtiff's buffers are held to the largest block the library makes:
  // a few bytes of directory can otherwise ask for strips of any size.
  TIFFOpenOptions* limits = TIFFOpenOptionsAlloc();
  if (limits == nullptr) Fail(QZERR_NO_MEMORY);
  TIFFOpenOptionsSetMaxSingleMemAlloc(limits, QZSizes::kMaxBlock);
  TIFF* opened = TIFFClientOpenExt("InputStream", "r", stream, TiffReadProc, TiffNoReadWriteProc,
                                   TiffSeekInputProc, TiffCloseInputProc, TiffSizeProc, TiffMapProc,
                                   TiffUnmapProc, limits);
  TIFFOpenOptionsFree(limits);
  if (opened == nullptr) Fail(QZERR_LIBRARY_OPEN);
  TiffFile file(opened);
  TIFF* tif = file.Get();

  Header h;
  ReadHeader(tif, h);

  bool applyIcc = false;
  if (options != nullptr) options->GetOption(QZOPT_DEC_TIFF_APPLY_ICC, applyIcc);
  uint32_t profileLength = 0;
  void* profile = nullptr;
  if (applyIcc) TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profileLength, &profile);

  // The profile's bytes stay libtiff's; the space copies what it needs and
  // lives for this decode only.
  QZCColorSpaceICC icc;
  QZIColorSpace* space = nullptr;
  if (applyIcc && profileLength > 0 && profile != nullptr && h.photometric == kSeparated &&
      icc.SetProfile(profile, static_cast<long>(profileLength)))
    space = &icc;
  else if (h.photometric == kSeparated)
    space = QZIColorSpace::GetColorSpace(QZCS_CMYK);
  else if (h.photometric == kCieLab)
    space = QZIColorSpace::GetColorSpace(QZCS_LAB);

  h.tiled = TIFFIsTiled(tif) != 0;
  CheckUncompressedSize(tif, h);
  switch (ChooseWay(h, space)) {
    case Way::kOneSample: ReadOneSample(tif, h, image, progress); break;
    case Way::kRgb: ReadRgb(tif, h, image, progress); break;
    case Way::kColorSpace: ReadThroughColorSpace(tif, h, space, image, progress); break;
    case Way::kRgba: ReadRgba(tif, image, progress); break;
  }
  SetResolution(image, h);
}

const char* QZTiffCodecName() { return "TIFF"; }
const char* QZTiffCodecDescription() { return "Tagged Image File Format"; }
const char* QZTiffCodecExtension() { return "tif,tiff"; }

const char* QZCDecoderTIFF::GetName() { return QZTiffCodecName(); }
const char* QZCDecoderTIFF::GetDescription() { return QZTiffCodecDescription(); }
const char* QZCDecoderTIFF::GetExtension() { return QZTiffCodecExtension(); }

LONG QZCDecoderTIFF::GetFileType(QZCIStream* stream) {
  // Only bytes actually read take part: a short stream is no TIFF. The
  // BigTIFF header (version 43) is not claimed.
  unsigned char magic[4];
  if (pxv::codec::ReadSignature(stream, magic, 4) != 4) return -1;
  return std::memcmp(magic, kLittleEndianMagic, 4) == 0 || std::memcmp(magic, kBigEndianMagic, 4) == 0 ? QZFT_TIFF
                                                                                                        : -1;
}

bool QZCDecoderTIFF::Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                          QZCDecoderOptions* options) {
  return pxv::codec::GuardedLoad(stream, image, [&] { Decode(*stream, *image, progress, options); });
}
