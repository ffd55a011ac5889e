// TIFF encoder: one image in strips, through libtiff. 1-, 4- and 8-bit
// pictures are written as they are held (1 bit as min-is-black or
// min-is-white by its colour table, 4 and 8 bits as palette images with a
// ColorMap); 16- and 24-bit pictures as 8-bit RGB, 32-bit pictures as RGB
// with a fourth sample (ExtraSamples unspecified) holding the alpha. A
// 32-bit picture whose alpha is 0 everywhere holds no alpha at all, and is
// written opaque. The Compression tag takes the option's value as it is: a
// scheme libtiff cannot write makes the save fail. Other depths, and empty
// pictures, are refused before anything is written.
#include <cstdint>
#include <cstring>
#include <vector>

#include "QZCImageData.h"
#include "QZOptions.h"
#include "QZStreams.h"
#include "codecs/TIFFCodec.h"
#include "codecs/TIFFLibrary.h"
#include "base/QZCException.h"
#include "codecs/common/CodecGuard.h"
#include "io/QZProductInfo.h"
#include "io/QZProgress.h"

using pxv::codec::Fail;

namespace {

// The text options the encoder asks for; the built-in texts are what it
// writes.
const long kTextOptions[5] = {QZOPT_ENC_TIFF_DOCUMENT_NAME, QZOPT_ENC_TIFF_ARTIST,
                              QZOPT_ENC_TIFF_DESCRIPTION, QZOPT_ENC_TIFF_SOFTWARE,
                              QZOPT_ENC_TIFF_COPYRIGHT};

bool IsWritableDepth(int bpp) {
  return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

int SamplesForDepth(int bpp) {
  if (bpp == 16 || bpp == 24) return 3;
  if (bpp == 32) return 4;
  return 1;
}

// Min-is-black only when entry 0 is darker than entry 1 in every channel.
uint16_t OneBitPhotometric(QZCImageData* image) {
  const DWORD c0 = image->GetColorFromIndex(0);
  const DWORD c1 = image->GetColorFromIndex(1);
  for (int shift = 0; shift <= 16; shift += 8)
    if (((c0 >> shift) & 0xFF) >= ((c1 >> shift) & 0xFF)) return PHOTOMETRIC_MINISWHITE;
  return PHOTOMETRIC_MINISBLACK;
}

bool AlphaIsZeroEverywhere(QZCImageData* image) {
  const long width = image->GetWidth();
  const long height = image->GetHeight();
  for (long y = 0; y < height; ++y) {
    const unsigned char* row = image->GetBits(0, static_cast<int>(y));
    for (long x = 0; x < width; ++x)
      if (row[4 * x + 3] != 0) return false;
  }
  return true;
}

// Writes the ColorMap of a 4- or 8-bit picture. libtiff copies 2^bits
// entries from each array whatever the picture's entry count, so the arrays
// always hold that many; entries past the picture's own are black.
void SetColorMap(TIFF* tif, QZCImageData* image, int bits) {
  const size_t entries = size_t{1} << bits;
  std::vector<uint16_t> map;
  try {
    map.assign(3 * entries, 0);
  } catch (...) {
    Fail(QZERR_NO_MEMORY);
  }
  uint16_t* red = map.data();
  uint16_t* green = red + entries;
  uint16_t* blue = green + entries;
  int used = image->GetNumColorEntries();
  if (used > static_cast<int>(entries)) used = static_cast<int>(entries);
  for (int i = 0; i < used; ++i) {
    const DWORD c = image->GetColorFromIndex(i);
    red[i] = static_cast<uint16_t>((c & 0xFF) * 256);
    green[i] = static_cast<uint16_t>(((c >> 8) & 0xFF) * 256);
    blue[i] = static_cast<uint16_t>(((c >> 16) & 0xFF) * 256);
  }
  TIFFSetField(tif, TIFFTAG_COLORMAP, red, green, blue);
}

void SetTags(TIFF* tif, QZCImageData* image, int bpp, int samples, long compression) {
  const QZProductInfo& product = QZGetProductInfo();
  const tagQZResolution resolution = image->GetResolution(QZRM_INCH);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image->GetWidth()));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image->GetHeight()));
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bpp <= 8 ? bpp : 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_DOCUMENTNAME, product.companyName);
  TIFFSetField(tif, TIFFTAG_ARTIST, product.webAddress);
  TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, product.mailAddress);
  TIFFSetField(tif, TIFFTAG_SOFTWARE, product.productName);
  TIFFSetField(tif, TIFFTAG_COPYRIGHT, "");
  TIFFSetField(tif, TIFFTAG_COMPRESSION, static_cast<uint16_t>(compression));
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, resolution.x);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, resolution.y);
  if (bpp == 32) {
    const uint16_t unspecified = EXTRASAMPLE_UNSPECIFIED;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &unspecified);
  }
  if (bpp == 1)
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, OneBitPhotometric(image));
  else if (bpp == 4 || bpp == 8)
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
  else
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  if (bpp == 4 || bpp == 8) SetColorMap(tif, image, bpp);
}

// The row buffer of the deeper pictures, owned for the call.
class RowBuffer {
 public:
  ~RowBuffer() {
    if (m_data != nullptr) _TIFFfree(m_data);
  }
  unsigned char* Allocate(tmsize_t size) {
    m_data = static_cast<unsigned char*>(_TIFFmalloc(size));
    if (m_data == nullptr) Fail(QZERR_NO_MEMORY);
    return m_data;
  }

 private:
  unsigned char* m_data = nullptr;
};

void WriteRow(TIFF* tif, void* data, long row) {
  if (TIFFWriteScanline(tif, data, static_cast<uint32_t>(row), 0) == -1)
    Fail(QZERR_FORMAT);
}

// Red, green, blue (and alpha) bytes of one row, as GetColorFromPixel
// gives them.
void ConvertRow(QZCImageData* image, long row, int bpp, bool opaque, unsigned char* out) {
  const long width = image->GetWidth();
  const unsigned char* in = image->GetBits(0, static_cast<int>(row));
  if (bpp == 24) {
    for (long x = 0; x < width; ++x, in += 3, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
  } else if (bpp == 32) {
    for (long x = 0; x < width; ++x, in += 4, out += 4) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = opaque ? 255 : in[3];
    }
  } else {
    for (long x = 0; x < width; ++x, out += 3) {
      const DWORD c = image->GetColorFromPixel(static_cast<int>(x), static_cast<int>(row));
      out[0] = static_cast<unsigned char>(c & 0xFF);
      out[1] = static_cast<unsigned char>((c >> 8) & 0xFF);
      out[2] = static_cast<unsigned char>((c >> 16) & 0xFF);
    }
  }
}

class TiffOutput {
 public:
  explicit TiffOutput(TIFF* tif) : m_tif(tif) {}
  ~TiffOutput() {
    // What was written so far goes out with its directory, and the stream
    // is closed.
    if (m_tif != nullptr) TIFFClose(m_tif);
  }
  TiffOutput(const TiffOutput&) = delete;
  TiffOutput& operator=(const TiffOutput&) = delete;
  TIFF* Get() const { return m_tif; }
  // Writes the directory and closes; false when a write failed.
  bool Finish() {
    const bool flushed = TIFFFlush(m_tif) != 0;
    TIFFClose(m_tif);
    m_tif = nullptr;
    return flushed;
  }

 private:
  TIFF* m_tif;
};

}  // namespace

void QZCEncoderTIFF::Encode(QZCOStream& output, QZCImageData& picture, QZIProgressNotification* progress,
                            QZCEncoderOptions* options) {
  QZInstallTiffHandlers();
  QZCOStream* stream = &output;
  QZCImageData* image = &picture;
  const int bpp = image->GetBitsPerPixel();
  if (!image->IsLoaded() || image->GetWidth() < 1 || image->GetHeight() < 1)
    Fail(QZERR_IMAGE);
  if (!IsWritableDepth(bpp)) Fail(QZERR_DEPTH);

  TIFF* opened = TIFFClientOpen("OutputStream", "w", stream, TiffNoReadWriteProc, TiffWriteProc,
                                TiffSeekOutputProc, TiffCloseOutputProc, TiffNoSizeProc, TiffNoMapProc,
                                TiffNoUnmapProc);
  if (opened == nullptr) Fail(QZERR_LIBRARY_OPEN);
  TiffOutput file(opened);
  TIFF* tif = file.Get();

  const int samples = SamplesForDepth(bpp);
  long compression = COMPRESSION_NONE;
  if (options != nullptr) {
    for (long id : kTextOptions) options->GetOption(id, static_cast<char*>(nullptr));
    options->GetOption(QZOPT_ENC_TIFF_COMPRESSION, compression);
  }
  SetTags(tif, image, bpp, samples, compression);

  const long height = image->GetHeight();
  if (bpp <= 8) {
    for (long row = 0; row < height; ++row) {
      WriteRow(tif, image->GetBits(0, static_cast<int>(row)), row);
      QZReportRowProgress(progress, row, height);
    }
  } else {
    const bool opaque = bpp == 32 && AlphaIsZeroEverywhere(image);
    RowBuffer buffer;
    unsigned char* line = buffer.Allocate(static_cast<tmsize_t>(samples) * image->GetWidth());
    for (long row = 0; row < height; ++row) {
      ConvertRow(image, row, bpp, opaque, line);
      WriteRow(tif, line, row);
      QZReportRowProgress(progress, row, height);
    }
  }
  if (!file.Finish()) Fail(QZERR_OUTPUT_STREAM);
}

const char* QZCEncoderTIFF::GetName() { return QZTiffCodecName(); }
const char* QZCEncoderTIFF::GetDescription() { return QZTiffCodecDescription(); }
const char* QZCEncoderTIFF::GetExtension() { return QZTiffCodecExtension(); }

bool QZCEncoderTIFF::Save(QZCOStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                          QZCEncoderOptions* options) {
  if (stream == nullptr || image == nullptr) return false;
  return pxv::codec::GuardedSave([&] { Encode(*stream, *image, progress, options); });
}
