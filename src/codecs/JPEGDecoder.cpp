// JPEG/JFIF decoder: grey, colour and CMYK pictures, baseline and
// progressive, through the IJG library.
//
// Refused: whatever the library refuses (its message is the failure's
// text), and component counts a picture cannot hold. A short file is no
// failure: the source hands the library an end-of-image marker, and the
// rows that could not be decoded are what the library makes of missing data.
// Library errors raise through its frames (see JPEGLibrary.h).
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <jerror.h>

#include "QZCImageData.h"
#include "QZIColorSpace.h"
#include "QZOptions.h"
#include "QZStreams.h"
#include "base/QZCException.h"
#include "codecs/JPEGCodec.h"
#include "codecs/JPEGLibrary.h"
#include "codecs/common/CodecGuard.h"
#include "codecs/common/Signature.h"
#include "color/QZCColorSpaceICC.h"
#include "io/QZCMemoryReader.h"
#include "io/QZProgress.h"

// ---------------------------------------------------------------------------
// Decoder.

using pxv::codec::Fail;
using pxv::codec::GuardedLoad;
using pxv::codec::ReadSignature;

namespace {

constexpr double kByteScale = 0.00392156862745098;  // 1 / 255

// value x 255 truncated into a byte. Values outside 0..1 (which an
// application's colour space may answer) are held to the byte range;
// converting them straight to int would be undefined for some.
inline unsigned char ChannelByte(double v) {
  const double scaled = v * 255.0;
  if (!(scaled >= 0.0)) return 0;
  if (scaled >= 255.0) return 255;
  return static_cast<unsigned char>(static_cast<int>(scaled));
}

// Sets the fourth byte of each pixel to 0, four pixels at a time where the
// processor offers 16-byte operations (the rows are still in the cache from
// the library's colour conversion, so this costs little).
void ClearFillers(unsigned char* row, long width) {
  long x = 0;
#if defined(__SSE2__)
  const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
  for (; x + 4 <= width; x += 4) {
    __m128i* p = reinterpret_cast<__m128i*>(row + 4 * x);
    _mm_storeu_si128(p, _mm_and_si128(_mm_loadu_si128(p), mask));
  }
#endif
  for (; x < width; ++x) row[4 * x + 3] = 0;
}

// Looks for a JFIF APP0 segment in the whole stream when the library saw
// none, so that a JFIF header the library skipped still gives the density.
void ReadJfifDensity(QZCIStream* stream, j_decompress_ptr cinfo) {
  const long position = stream->Tell();
  stream->Seek(0, QZSEEK_BEGIN);
  QZCMemoryReader reader;
  if (reader.Load(stream)) {
    reader.SetByteOrder(QZBO_BIG_ENDIAN);
    const unsigned char* data = reader.GetBuffer();
    const long size = reader.GetSize();
    // The first FF E0 anywhere, with room for the 16 bytes of the segment.
    long at = 0;
    while (at + 2 <= size && !(data[at] == 0xFF && data[at + 1] == 0xE0)) ++at;
    if (at + 16 <= size) {
      const unsigned char* p = data + at + 4;
      if (p[0] == 'J' && p[1] == 'F' && p[2] == 'I' && p[3] == 'F' && p[4] == 0) {
        cinfo->JFIF_major_version = p[5];
        cinfo->JFIF_minor_version = p[6];
        cinfo->density_unit = p[7];
        cinfo->X_density = static_cast<UINT16>((p[8] << 8) | p[9]);
        cinfo->Y_density = static_cast<UINT16>((p[10] << 8) | p[11]);
      }
    }
  }
  stream->Seek(position, QZSEEK_BEGIN);
}

void SetResolution(QZCImageData* image, const jpeg_decompress_struct& cinfo) {
  BITMAPINFO* info = image->GetBitmapInfo();
  if (info == nullptr) return;
  LONG x, y;
  switch (cinfo.density_unit) {
    case 0:
      x = y = 2835;
      break;
    case 1:  // dots per inch
      x = static_cast<LONG>(cinfo.X_density * 39.37007874015748 + 0.5);
      y = static_cast<LONG>(cinfo.Y_density * 39.37007874015748 + 0.5);
      break;
    case 2:  // dots per centimetre
      x = cinfo.X_density * 100;
      y = cinfo.Y_density * 100;
      break;
    default:
      return;
  }
  info->bmiHeader.biXPelsPerMeter = x;
  info->bmiHeader.biYPelsPerMeter = y;
}

// The library delivers ink inverted (255 no ink); the colour space wants
// ink amounts in 0..1.
void ConvertCmykRow(unsigned char* row, long width, QZIColorSpace* space) {
  for (long x = 0; x < width; ++x, row += 4) {
    double in[4] = {1.0 - row[0] * kByteScale, 1.0 - row[1] * kByteScale, 1.0 - row[2] * kByteScale,
                    1.0 - row[3] * kByteScale};
    // A space that answers false leaves its output alone: black then, never
    // whatever the stack held.
    double out[3] = {0.0, 0.0, 0.0};
    space->ToRGB(in, out);
    row[2] = ChannelByte(out[0]);
    row[1] = ChannelByte(out[1]);
    row[0] = ChannelByte(out[2]);
    row[3] = 0;
  }
}

// The ICC road a row at a time: every ink byte goes through the same
// arithmetic as in ConvertCmykRow and the profile's one-pixel conversion
// (1 - c / 255, then x 255 truncated), the row through one transform call,
// and each result byte through (r / 255) x 255 truncated; the tables hold
// those per-byte results, so each pixel comes out as it would one by one.
class IccRowConverter {
 public:
  explicit IccRowConverter(QZCColorSpaceICC& icc) : m_icc(icc) {
    for (int c = 0; c < 256; ++c) {
      m_ink[c] = ChannelByte(1.0 - c * kByteScale);
      m_out[c] = ChannelByte(c * kByteScale);
    }
  }
  ~IccRowConverter() { delete[] m_rgb; }
  IccRowConverter(const IccRowConverter&) = delete;
  IccRowConverter& operator=(const IccRowConverter&) = delete;

  void Convert(unsigned char* row, long width) {
    if (m_rgb == nullptr) {
      m_rgb = new (std::nothrow) unsigned char[3 * static_cast<size_t>(width)];
      if (m_rgb == nullptr) Fail(QZERR_NO_MEMORY);
    }
    const size_t bytes = 4 * static_cast<size_t>(width);
    for (size_t i = 0; i < bytes; ++i) row[i] = m_ink[row[i]];
    m_icc.TransformBytes(row, m_rgb, static_cast<unsigned>(width));
    const unsigned char* rgb = m_rgb;
    for (long x = 0; x < width; ++x, row += 4, rgb += 3) {
      row[0] = m_out[rgb[2]];
      row[1] = m_out[rgb[1]];
      row[2] = m_out[rgb[0]];
      row[3] = 0;
    }
  }

 private:
  QZCColorSpaceICC& m_icc;
  unsigned char m_ink[256];
  unsigned char m_out[256];
  unsigned char* m_rgb = nullptr;
};

// Each scan of a progressive file walks the whole picture again, so a small
// file of many empty scans would keep a load busy for minutes: past this
// many scans the file is refused, as libjpeg-turbo's own tools do.
enum { kMaxScans = 500 };

void JpegScanLimit(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
    Fail(QZERR_FORMAT, "JPEG: more than 500 scans\n");
  }
}

// The decompression object of one load and its error manager, destroyed
// however the load ends. Destroying (not only aborting) releases the
// library's permanent pool too: the memory manager and the source record.
struct Decompression {
  Decompression() {
    // Zeroed, so that destroying an object whose creation failed half-way
    // finds no memory manager and does nothing.
    std::memset(&cinfo, 0, sizeof cinfo);
    std::memset(&scans, 0, sizeof scans);
    cinfo.err = jpeg_std_error(&jerr);
    jerr.error_exit = JpegErrorExit;
    scans.progress_monitor = JpegScanLimit;
  }
  // Creates the object, with its limits.
  void Create() {
    jpeg_create_decompress(&cinfo);
    // The library's working memory (a progressive file's coefficients for
    // the whole picture) is held to what a picture may take, so a file that
    // asks for more fails instead of taking the machine's memory.
    cinfo.mem->max_memory_to_use = 0x7FFFFFFF;
    cinfo.progress = &scans;
  }
  ~Decompression() { jpeg_destroy_decompress(&cinfo); }
  Decompression(const Decompression&) = delete;
  Decompression& operator=(const Decompression&) = delete;

  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  jpeg_progress_mgr scans;
};

// The decoder's options, with their defaults.
struct DecodeOptions {
  int dctMethod = 2;
  bool applyIcc = false;
};

DecodeOptions ReadOptions(QZCDecoderOptions* options) {
  DecodeOptions o;
  if (options != nullptr) {
    options->GetOption(QZOPT_DEC_JPEG_DCT_METHOD, o.dctMethod);
    options->GetOption(QZOPT_DEC_JPEG_APPLY_ICC, o.applyIcc);
  }
  return o;
}

// The library reads the header; this chooses the output and answers the
// picture's depth: 8 for grey, 32 for everything else.
int ReadHeader(jpeg_decompress_struct& cinfo, const DecodeOptions& o) {
  if (o.applyIcc) jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
  (void)jpeg_read_header(&cinfo, TRUE);
  cinfo.dct_method = QZJpegDctMethod(reinterpret_cast<j_common_ptr>(&cinfo), o.dctMethod);
  if (o.dctMethod == 1) cinfo.do_fancy_upsampling = FALSE;
  // Colour rows are exchanged as blue, green, red, filler: the layout of
  // a 32-bit picture's rows.
  if (cinfo.out_color_space == JCS_RGB) cinfo.out_color_space = JCS_EXT_BGRX;
  return cinfo.out_color_space == JCS_GRAYSCALE ? 8 : 32;
}

// The space a CMYK picture converts through: the file's own profile when
// asked for and usable (useIcc), else the one filed under QZCS_CMYK (null
// when the colour-management system is not initialised).
QZIColorSpace* CmykSpace(jpeg_decompress_struct& cinfo, const DecodeOptions& o, QZCColorSpaceICC& icc,
                         bool& useIcc) {
  useIcc = false;
  if (o.applyIcc) {
    JOCTET* profile = nullptr;
    unsigned int length = 0;
    if (jpeg_read_icc_profile(&cinfo, &profile, &length) && profile != nullptr && length > 0)
      useIcc = icc.SetProfile(profile, static_cast<long>(length));
    std::free(profile);
  }
  return useIcc ? nullptr : QZIColorSpace::GetColorSpace(QZCS_CMYK);
}

// The scan, a row at a time straight into the picture's rows, each row then
// brought to the picture's layout.
void DecodeRows(jpeg_decompress_struct& cinfo, const DecodeOptions& o, QZCImageData& image,
                QZIProgressNotification* progress) {
  const bool grey = cinfo.out_color_space == JCS_GRAYSCALE;
  const long width = static_cast<long>(cinfo.image_width);
  const long height = static_cast<long>(cinfo.image_height);
  // A row holds one byte a pixel (grey) or four; the library writes
  // output_components bytes a pixel, which for unusual files (2 or 5 to
  // 10 components) is neither.
  const int components = cinfo.output_components;
  if (components > (grey ? 1 : 4)) {
    cinfo.err->msg_code = JERR_BAD_J_COLORSPACE;
    (*cinfo.err->error_exit)(reinterpret_cast<j_common_ptr>(&cinfo));
  }
  const bool bgrx = cinfo.out_color_space == JCS_EXT_BGRX;
  const bool cmyk = cinfo.out_color_space == JCS_CMYK;
  // Fewer components than the row's four (a 2-component file) are
  // decoded into a scratch row and spread one byte each.
  const bool spread = !grey && components < 4;

  QZCColorSpaceICC icc;
  bool useIcc = false;
  QZIColorSpace* space = cmyk ? CmykSpace(cinfo, o, icc, useIcc) : nullptr;
  IccRowConverter iccRows(icc);
  unsigned char* scratch = nullptr;
  if (spread) {
    scratch = static_cast<unsigned char*>((*cinfo.mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, static_cast<size_t>(width) * 4));
  }
  for (long row = 0; row < height; ++row) {
    unsigned char* bits = image.GetBits(0, static_cast<int>(row));
    if (bits == nullptr) Fail(QZERR_NO_ROW);
    JSAMPROW target = spread ? scratch : bits;
    if (jpeg_read_scanlines(&cinfo, &target, 1) != 1) Fail(QZERR_FORMAT);
    if (bgrx) {
      // The library fills the filler byte with 255; the picture keeps 0
      // there, as in every other 32-bit picture without alpha.
      ClearFillers(bits, width);
    } else if (spread) {
      std::memset(bits, 0, static_cast<size_t>(width) * 4);
      for (long x = 0; x < width; ++x)
        for (int c = 0; c < components; ++c) bits[4 * x + c] = scratch[components * x + c];
    } else if (useIcc) {
      iccRows.Convert(bits, width);
    } else if (space != nullptr) {
      ConvertCmykRow(bits, width, space);
    }
    QZReportRowProgress(progress, row, height);
  }
}

}  // namespace

const char* QZCDecoderJPEG::GetName() { return "JPEG"; }
const char* QZCDecoderJPEG::GetDescription() { return "JPEG - JFIF Compliant"; }
const char* QZCDecoderJPEG::GetExtension() { return "jpg,jif,jpeg"; }

LONG QZCDecoderJPEG::GetFileType(QZCIStream* stream) {
  // Only bytes actually read take part: a short stream is no JPEG.
  unsigned char magic[3];
  if (ReadSignature(stream, magic, 3) != 3) return -1;
  return magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF ? QZFT_JPEG : -1;
}

bool QZCDecoderJPEG::Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                          QZCDecoderOptions* options) {
  return GuardedLoad(stream, image, [&] { Decode(*stream, *image, progress, options); });
}

void QZCDecoderJPEG::Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress,
                            QZCDecoderOptions* options) {
  const DecodeOptions o = ReadOptions(options);
  Decompression d;
  d.Create();
  jpeg_stream_src(&d.cinfo, &stream, JpegReadFromStream);
  const int depth = ReadHeader(d.cinfo, o);
  if (!image.Create(static_cast<int>(d.cinfo.image_width), static_cast<int>(d.cinfo.image_height), depth))
    Fail(QZERR_NO_MEMORY);
  if (!d.cinfo.saw_JFIF_marker && d.cinfo.density_unit == 0) ReadJfifDensity(&stream, &d.cinfo);
  SetResolution(&image, d.cinfo);

  (void)jpeg_start_decompress(&d.cinfo);
  DecodeRows(d.cinfo, o, image, progress);
  (void)jpeg_finish_decompress(&d.cinfo);
}
