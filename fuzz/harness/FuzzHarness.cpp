#include "FuzzHarness.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "QZOptions.h"
#include "QZStreams.h"
#include "codecs/BuiltinCodecs.h"
#include "codecs/EMFCodec.h"
#include "io/QZCCodecRegistry.h"

namespace pxvfuzz {

namespace {

volatile unsigned g_sink;

// The fuzzer's own limit, not the library's: a JPEG is decoded at the size
// its frame header states however little data follows (a cut file loads
// whole), and progressive files hold a coefficient buffer for the whole
// picture besides, so a few hundred bytes can ask for gigabytes and seconds.
// Such inputs teach the fuzzer nothing; they are skipped before loading.
constexpr uint64_t kMaxJpegPixels = 1u << 24;

bool IsOversizedJpeg(const uint8_t* data, size_t size) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  size_t at = 2;
  while (at + 9 <= size) {
    if (data[at] != 0xFF) {
      ++at;
      continue;
    }
    const uint8_t marker = data[at + 1];
    // Start of frame: every SOFn but DHT (C4), JPG (C8) and DAC (CC).
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      const uint64_t height = (uint64_t{data[at + 5]} << 8) | data[at + 6];
      const uint64_t width = (uint64_t{data[at + 7]} << 8) | data[at + 8];
      if (width * height > kMaxJpegPixels) return true;
      at += 2;
      continue;
    }
    ++at;
  }
  return false;
}

// The same for TIFF: a directory of a few bytes may state a picture of up
// to two gigabytes, which the decoder makes before it finds the data
// missing.
constexpr uint64_t kMaxTiffPixels = 1u << 24;

// True for a classic TIFF whose first directory states more pixels than the
// limit (or whose directory cannot be walked).
bool IsOversizedTiff(const uint8_t* data, size_t size) {
  if (size < 8) return false;
  const bool little = data[0] == 'I' && data[1] == 'I';
  const bool big = data[0] == 'M' && data[1] == 'M';
  if (!little && !big) return false;
  auto u16 = [&](size_t at) -> uint32_t {
    return little ? data[at] | data[at + 1] << 8 : data[at] << 8 | data[at + 1];
  };
  auto u32 = [&](size_t at) -> uint32_t { return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2); };
  if (u16(2) != 42) return false;
  const uint64_t directory = u32(4);
  if (directory + 2 > size) return false;
  const uint32_t count = u16(static_cast<size_t>(directory));
  uint64_t width = 1, height = 1;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t entry = directory + 2 + 12ull * i;
    if (entry + 12 > size) break;
    const uint32_t tag = u16(static_cast<size_t>(entry));
    const uint32_t type = u16(static_cast<size_t>(entry + 2));
    const uint64_t value = type == 3 ? u16(static_cast<size_t>(entry + 8)) : u32(static_cast<size_t>(entry + 8));
    if (tag == 256) width = value;
    if (tag == 257) height = value;
  }
  return width * height > kMaxTiffPixels;
}

// The same for a GIF's logical screen: 13 bytes can ask for a canvas of
// two gigabytes, which the decoder fills with the background before the
// first image.
constexpr uint64_t kMaxGifPixels = 1u << 24;

bool IsOversizedGif(const uint8_t* data, size_t size) {
  if (size < 10 || data[0] != 'G' || data[1] != 'I' || data[2] != 'F') return false;
  const uint64_t width = data[6] | (uint64_t{data[7]} << 8);
  const uint64_t height = data[8] | (uint64_t{data[9]} << 8);
  return width * height > kMaxGifPixels;
}

// PCX and Targa headers state the picture's size outright, and a file that
// ends early loads with the rest blank, so a header alone can ask for a
// picture of a gigabyte or more: skipped above the same pixel count.
constexpr uint64_t kMaxHeaderPixels = kMaxJpegPixels;

uint64_t Word16(const uint8_t* p) { return p[0] | (uint64_t{p[1]} << 8); }

bool IsOversizedPcx(const uint8_t* data, size_t size) {
  // The decoder reads any header it is handed (only detection looks at the
  // manufacturer byte), so the size decides alone.
  if (size < 12) return false;
  const int64_t width = int64_t{static_cast<int16_t>(Word16(data + 8))} - static_cast<int16_t>(Word16(data + 4)) + 1;
  const int64_t height = int64_t{static_cast<int16_t>(Word16(data + 10))} - static_cast<int16_t>(Word16(data + 6)) + 1;
  return width > 0 && height > 0 && static_cast<uint64_t>(width * height) > kMaxHeaderPixels;
}

bool IsOversizedTga(const uint8_t* data, size_t size) {
  if (size < 18) return false;
  return Word16(data + 12) * Word16(data + 14) > kMaxHeaderPixels;
}

// An MNG's MHDR (right after the 8-byte signature) states the canvas, which
// libmng fills with the background whatever follows.
constexpr uint64_t kMaxMngPixels = 1u << 24;

bool IsOversizedMng(const uint8_t* data, size_t size) {
  if (size < 24 || data[0] != 0x8A || data[1] != 'M' || std::memcmp(data + 12, "MHDR", 4) != 0) return false;
  const uint64_t width = (uint64_t{data[16]} << 24) | (uint64_t{data[17]} << 16) | (uint64_t{data[18]} << 8) | data[19];
  const uint64_t height = (uint64_t{data[20]} << 24) | (uint64_t{data[21]} << 16) | (uint64_t{data[22]} << 8) | data[23];
  return width * height > kMaxMngPixels;
}

// The same for JPEG-2000: OpenJPEG holds every component of the picture
// its size marker states as 32-bit samples, however little data follows.
constexpr uint64_t kMaxJpeg2000Samples = 1u << 24;

uint64_t BigEndian32(const uint8_t* p) {
  return (uint64_t{p[0]} << 24) | (uint64_t{p[1]} << 16) | (uint64_t{p[2]} << 8) | p[3];
}

bool IsOversizedJpeg2000(const uint8_t* data, size_t size) {
  // The first SIZ marker (FF 51), in a bare code stream or a JP2 file.
  for (size_t at = 0; at + 40 <= size; ++at) {
    if (data[at] != 0xFF || data[at + 1] != 0x51) continue;
    const uint64_t x1 = BigEndian32(data + at + 6), y1 = BigEndian32(data + at + 10);
    const uint64_t x0 = BigEndian32(data + at + 14), y0 = BigEndian32(data + at + 18);
    const uint64_t components = (uint64_t{data[at + 38]} << 8) | data[at + 39];
    if (x1 <= x0 || y1 <= y0) return false;
    return (x1 - x0) * (y1 - y0) > kMaxJpeg2000Samples / (components == 0 ? 1 : components);
  }
  return false;
}

// The decoder options a caller may pass, as a load with default options
// makes them (a JPEG's colour profile applied, a GIF's first image), varied
// by the input's last-but-one byte: the DCT method, the GIF image shown and
// the PNG background. Decoders without options of their own get none, and
// neither do inputs of under two bytes.
std::unique_ptr<QZCDecoderOptions> OptionsFor(LONG fileType, const uint8_t* data, size_t size) {
  if (size < 2) return nullptr;
  const unsigned pick = data[size - 2];
  switch (fileType) {
    case QZFT_JPEG: {
      std::unique_ptr<QZCDecoderOptions> o(new QZCDecoderOptionsJPEG);
      o->SetOption(QZOPT_DEC_JPEG_DCT_METHOD, static_cast<int>(pick % 3));
      return o;
    }
    case QZFT_GIF: {
      std::unique_ptr<QZCDecoderOptions> o(new QZCDecoderOptionsGIF);
      o->SetOption(QZOPT_DEC_GIF_IMAGE_NUMBER, static_cast<int>(pick % 4) + 1);
      return o;
    }
    case QZFT_PNG: {
      std::unique_ptr<QZCDecoderOptions> o(new QZCDecoderOptionsPNG);
      o->SetOption(QZOPT_DEC_PNG_BACKGROUND_COLOR, tagQZRGB{BYTE(pick), BYTE(pick * 3), BYTE(pick * 7)});
      return o;
    }
    case QZFT_PPM: return std::unique_ptr<QZCDecoderOptions>(new QZCDecoderOptionsPXM);
    default: return nullptr;
  }
}

}  // namespace

// True for a placeable or enhanced metafile (or a DOS EPS file whose
// metafile preview is one) that renders at more pixels than the limit: a
// printer-sized frame is a bitmap of half a gigabyte, drawn record by
// record. `epsHeader`: the input goes to the EPS decoder, which takes its
// header's offsets as they stand, so they are followed without the magic.
bool IsOversizedMetafile(const uint8_t* data, size_t size, bool plays, bool epsHeader = false) {
  auto le32 = [&](size_t at) -> uint32_t {
    return data[at] | data[at + 1] << 8 | data[at + 2] << 16 | uint32_t{data[at + 3]} << 24;
  };
  if (size >= 30 &&
      (epsHeader || (data[0] == 0xC5 && data[1] == 0xD0) || (data[0] == 0xC6 && data[1] == 0xD3)) &&
      le32(20) == 0) {
    const uint64_t offset = le32(12);
    if (offset >= 30 && offset < size) {
      return IsOversizedMetafile(data + offset, size - static_cast<size_t>(offset), plays);
    }
    return false;
  }
  const bool placeable = size >= 22 && le32(0) == 0x9AC6CDD7;
  const bool enhanced = size >= 88 && le32(0) == EMR_HEADER && le32(40) == ENHMETA_SIGNATURE;
  ENHMETAHEADER header = {};
  LONG kind = placeable ? QZFT_APM : QZFT_EMF;
  if (enhanced) {
    std::memcpy(&header, data, 88);
  } else if (!placeable) {
    // A plain metafile is as large as the part of the screen its records
    // cover, which only a walk over them tells; only worth it (and only
    // walked, so that other targets do not fuzz the walker) where the
    // decoder plays it.
    if (!plays) return false;
    HENHMETAFILE converted = SetWinMetaFileBits(static_cast<UINT>(size), data, nullptr, nullptr);
    if (converted == nullptr) return false;
    GetEnhMetaFileHeader(converted, sizeof header, &header);
    DeleteEnhMetaFile(converted);
    kind = QZFT_WMF;
  }
  int width = 0, height = 0;
  QZCDecoderEMF::PictureSize(kind, data, header, 96, 96, width, height);
  return uint64_t(width) * uint64_t(height) > kMaxJpegPixels;
}

bool IsSkipped(const uint8_t* data, size_t size, bool plays, bool epsHeader) {
  return size == 0 || size > (1u << 26) || IsOversizedJpeg(data, size) || IsOversizedGif(data, size) ||
         IsOversizedMng(data, size) || IsOversizedTiff(data, size) || IsOversizedJpeg2000(data, size) ||
         IsOversizedPcx(data, size) || IsOversizedTga(data, size) ||
         IsOversizedMetafile(data, size, plays, epsHeader);
}

void CheckPicture(QZCImageData& image) {
  if (!image.IsLoaded()) std::abort();
  const long width = image.GetWidth(), height = image.GetHeight();
  const long stride = image.GetBytesPerLine();
  if (width < 1 || height < 1 || stride < 1) std::abort();
  if (image.GetImageSize() != stride * height) std::abort();
  const unsigned char* bits = image.GetBits();
  if (bits == nullptr) std::abort();
  // Every byte of ordinary pictures is read. A huge one (a few bytes of RLE
  // may ask for two gigabytes of blank rows) is read at both ends only: the
  // block is the library's own allocation, and paging it all in would only
  // turn the run into a timeout.
  const long total = stride * height;
  const long window = 1L << 20;
  unsigned sum = 0;
  if (total <= (1L << 26)) {
    for (long i = 0; i < total; ++i) sum = sum * 31 + bits[i];
  } else {
    for (long i = 0; i < window; ++i) sum = sum * 31 + bits[i] + bits[total - 1 - i];
  }
  g_sink = sum;
}

CheckingProgress::CheckingProgress(const uint8_t* data, size_t size) : m_cancelAfter(0) {
  const unsigned char last = size > 0 ? data[size - 1] : 0;
  if ((last & 0xE0) == 0xE0) m_cancelAfter = (last & 0x1F) + 1;
}

bool CheckingProgress::OnProgress(int percent) {
  if (percent < 0 || percent > 101) std::abort();
  ++m_calls;
  return m_cancelAfter == 0 || m_calls < m_cancelAfter;
}

int FuzzDecoder(LONG fileType, const uint8_t* data, size_t size) {
  const bool plays = fileType == QZFT_WMF || fileType == QZFT_EMF || fileType == QZFT_APM || fileType == QZFT_EPS;
  if (IsSkipped(data, size, plays, fileType == QZFT_EPS)) return 0;
  static QZCCodecRegistry* registry = [] {
    QZCCodecRegistry* r = new QZCCodecRegistry;
    QZRegisterBuiltinCodecs(*r);
    return r;
  }();
  QZIDecoder* decoder = registry->GetDecoder(fileType);
  if (decoder == nullptr) std::abort();  // the target names a decoder that is not built in

  QZCMemoryIStream stream;
  if (!stream.Open(data, static_cast<long>(size))) return 0;
  const LONG type = decoder->GetFileType(&stream);
  // A test may answer the id of another registered decoder (the PPM decoder
  // answers for PGM and PBM data too); any other answer is a fault.
  if (type != -1 && type != fileType && registry->GetDecoder(type) == nullptr) std::abort();
  stream.Seek(0, QZSEEK_BEGIN);

  CheckingProgress progress(data, size);
  const std::unique_ptr<QZCDecoderOptions> options = OptionsFor(fileType, data, size);
  QZCImageData image;
  if (decoder->Load(&stream, &image, &progress, options.get())) {
    CheckPicture(image);
  } else if (image.IsLoaded()) {
    std::abort();  // a failed load leaves no picture behind
  }
  return 0;
}

}  // namespace pxvfuzz
