// Windows metafile decoder: plain, placeable and enhanced metafiles played
// by the platform layer's GDI into a bitmap of the picture's size.
//
// What is read: every metafile the layer can make a handle of (a plain
// metafile header of 9 words, an enhanced header record with its signature,
// a placeable header in front of a plain metafile). The picture is white
// where the metafile draws nothing. A metafile with a palette of 1 to 255
// colours gives an 8-bit picture whose colours are the palette's (each
// pixel the nearest entry to what was drawn), any other a 32-bit picture
// whose fourth byte is 0.
//
// What is refused: streams of no metafile kind (QZERR_FORMAT), a placeable
// file too short for its header, metafiles the layer cannot make a handle
// of (QZERR_FORMAT), and pictures larger than an image may be (QZERR_CREATE,
// before any bitmap of that size is made).
//
// A short or damaged file: the records are played until the first one that
// does not fit the data; what they drew is the picture.
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "QZWin32.h"
#include "base/QZCException.h"
#include "base/Sizes.h"
#include "codecs/EMFCodec.h"
#include "codecs/common/CodecGuard.h"
#include "codecs/common/Signature.h"
#include "io/QZCMemoryReader.h"
#include "io/QZProgress.h"

using pxv::codec::Fail;

namespace {

constexpr long kPlainProbeBytes = 24;
constexpr long kEnhancedProbeBytes = 88;
constexpr long kPlaceableProbeBytes = 22;
constexpr unsigned kPlainHeaderWords = 9;         // METAHEADER mtHeaderSize
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;    // placeable header offset 0
constexpr size_t kPlaceableBytes = 22;
constexpr long kSignatureOffset = 40;             // ENHMETAHEADER dSignature
constexpr int kDefaultWidth = 320;                // a picture without a size
constexpr int kDefaultHeight = 200;
constexpr WORD kPaletteVersion = 0x300;
constexpr int kPaletteSize = 256;

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const unsigned char* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The arithmetic of 32-bit signed integers, with wrapped products and a
// quotient that never traps.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
bool Quotient(int32_t a, int32_t b, int32_t& out) {
  if (b == 0) return false;
  if (a == std::numeric_limits<int32_t>::min() && b == -1) {
    out = a;  // the one quotient that does not fit: no size
    return true;
  }
  out = a / b;
  return true;
}

// Everything a load holds, released in the order the platform wants:
// palette and bitmap out of the memory DC, the palette, the memory DC, then
// the screen DC and the bitmap.
struct Held {
  HDC screen = nullptr;
  HENHMETAFILE metafile = nullptr;
  HDC memory = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previousBitmap = nullptr;
  HPALETTE palette = nullptr;
  HPALETTE previousPalette = nullptr;
  bool paletteSelected = false;

  void ReleaseMemoryDc() {
    if (metafile != nullptr) DeleteEnhMetaFile(metafile), metafile = nullptr;
    if (memory != nullptr && paletteSelected) SelectPalette(memory, previousPalette, FALSE);
    paletteSelected = false;
    if (palette != nullptr) DeleteObject(palette), palette = nullptr;
    if (memory != nullptr && previousBitmap != nullptr) SelectObject(memory, previousBitmap);
    previousBitmap = nullptr;
    if (memory != nullptr) DeleteDC(memory), memory = nullptr;
  }
  ~Held() {
    ReleaseMemoryDc();
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    if (bitmap != nullptr) DeleteObject(bitmap);
  }
};

// The nearest entry of the first `count` of `table` (squared distance, the
// first of equals).
BYTE Nearest(const RGBQUAD* table, int count, BYTE r, BYTE g, BYTE b) {
  int best = 0;
  int64_t bestDistance = std::numeric_limits<int64_t>::max();
  for (int i = 0; i < count; ++i) {
    const int dr = table[i].rgbRed - r, dg = table[i].rgbGreen - g, db = table[i].rgbBlue - b;
    const int64_t d = int64_t{dr} * dr + int64_t{dg} * dg + int64_t{db} * db;
    if (d < bestDistance) bestDistance = d, best = i;
  }
  return static_cast<BYTE>(best);
}

}  // namespace

QZCDecoderEMF::~QZCDecoderEMF() = default;
const char* QZCDecoderEMF::GetName() { return "EMF"; }
const char* QZCDecoderEMF::GetDescription() { return "Windows Enhanced Meta File"; }
const char* QZCDecoderEMF::GetExtension() { return "emf"; }

LONG QZCDecoderEMF::GetFileType(QZCIStream* stream) {
  using pxv::codec::ReadSignature;
  LONG kind = -1;
  unsigned char head[kEnhancedProbeBytes];
  // A probe compares only the bytes it read: a field that the data does
  // not reach does not match.
  // Plain: a type word of 0 or 1 and a header of 9 words.
  long got = ReadSignature(stream, head, kPlainProbeBytes);
  if (got == 0) return -1;
  if (got >= 4 && Le16(head) <= 1 && Le16(head + 2) == kPlainHeaderWords) kind = QZFT_WMF;
  got = ReadSignature(stream, head, kEnhancedProbeBytes);
  if (got == 0) return -1;
  if (got >= kSignatureOffset + 4 && Le32(head) == EMR_HEADER && Le32(head + kSignatureOffset) == ENHMETA_SIGNATURE)
    kind = QZFT_EMF;
  got = ReadSignature(stream, head, kPlaceableProbeBytes);
  if (got == 0) return -1;
  if (got >= 4 && Le32(head) == kPlaceableKey) kind = QZFT_APM;
  return kind;
}

bool QZCDecoderEMF::Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                         QZCDecoderOptions*) {
  return pxv::codec::GuardedLoad(stream, image, [&] { Decode(*stream, *image, progress); });
}

void QZCDecoderEMF::PictureSize(LONG kind, const unsigned char* placeable, const ENHMETAHEADER& header, int dpiX,
                                int dpiY, int& width, int& height) {
  int32_t w = 0, h = 0;
  bool sized;
  if (kind == QZFT_APM) {
    const int32_t left = static_cast<int16_t>(Le16(placeable + 6)), top = static_cast<int16_t>(Le16(placeable + 8));
    const int32_t right = static_cast<int16_t>(Le16(placeable + 10)), bottom = static_cast<int16_t>(Le16(placeable + 12));
    const int32_t unitsPerInch = Le16(placeable + 14);
    sized = Quotient(Wrap(int64_t{Wrap(int64_t{right} - left)} * dpiX), unitsPerInch, w) &&
            Quotient(Wrap(int64_t{Wrap(int64_t{bottom} - top)} * dpiY), unitsPerInch, h);
  } else {
    const RECT& f = header.rclFrame;
    sized = Quotient(Wrap(int64_t{Wrap(int64_t{f.right} - f.left)} * header.szlDevice.cx),
                     Wrap(int64_t{header.szlMillimeters.cx} * 100), w) &&
            Quotient(Wrap(int64_t{Wrap(int64_t{f.bottom} - f.top)} * header.szlDevice.cy),
                     Wrap(int64_t{header.szlMillimeters.cy} * 100), h);
  }
  if (!sized) {
    width = kDefaultWidth, height = kDefaultHeight;
    return;
  }
  width = w < 1 ? kDefaultWidth : w;
  height = h < 1 ? kDefaultHeight : h;
}

void QZCDecoderEMF::Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress) {
  Held held;
  held.screen = GetDC(nullptr);
  if (held.screen == nullptr) Fail(QZERR_FORMAT);
  QZCDecoderEMF probe;
  const LONG kind = probe.GetFileType(&stream);
  if (kind == -1) Fail(QZERR_FORMAT);

  QZCMemoryReader reader;
  if (!reader.Load(&stream)) Fail(QZERR_READ);
  if (reader.GetSize() != stream.GetSize()) Fail(QZERR_READ);
  const unsigned char* data = reader.GetBuffer();
  const size_t size = static_cast<size_t>(reader.GetSize());
  if (kind == QZFT_EMF) {
    held.metafile = SetEnhMetaFileBits(static_cast<UINT>(size), data);
  } else if (kind == QZFT_WMF) {
    held.metafile = SetWinMetaFileBits(static_cast<UINT>(size), data, held.screen, nullptr);
  } else {
    if (size < kPlaceableBytes) Fail(QZERR_FORMAT);
    held.metafile = SetWinMetaFileBits(static_cast<UINT>(size - kPlaceableBytes), data + kPlaceableBytes,
                                       held.screen, nullptr);
  }
  if (held.metafile == nullptr) Fail(QZERR_FORMAT);

  const UINT headerBytes = GetEnhMetaFileHeader(held.metafile, 0, nullptr);
  if (headerBytes == 0) Fail(QZERR_FORMAT);
  std::vector<unsigned char> headerBlock;
  try {
    headerBlock.assign(std::max<size_t>(headerBytes, sizeof(ENHMETAHEADER)), 0);
  } catch (const std::bad_alloc&) {
    Fail(QZERR_NO_MEMORY);
  }
  ENHMETAHEADER header;
  std::memset(&header, 0, sizeof header);
  header.iType = EMR_HEADER;
  header.nSize = headerBytes;
  std::memcpy(headerBlock.data(), &header, sizeof header);
  GetEnhMetaFileHeader(held.metafile, headerBytes, reinterpret_cast<LPENHMETAHEADER>(headerBlock.data()));
  std::memcpy(&header, headerBlock.data(), sizeof header);

  int width, height;
  PictureSize(kind, data, header, GetDeviceCaps(held.screen, LOGPIXELSX), GetDeviceCaps(held.screen, LOGPIXELSY),
              width, height);

  // The picture must be one an image can hold before a bitmap of its size
  // is made: the device bitmap is 32-bit whatever the picture's depth.
  int64_t row, block;
  if (!QZSizes::PaddedRow(width, 32, row) || !QZSizes::Block(row, height, block)) Fail(QZERR_CREATE);

  held.memory = CreateCompatibleDC(held.screen);
  if (held.memory == nullptr) Fail(QZERR_FORMAT);
  held.bitmap = CreateCompatibleBitmap(held.screen, width, height);
  if (held.bitmap == nullptr) Fail(QZERR_FORMAT);
  held.previousBitmap = SelectObject(held.memory, held.bitmap);

  const UINT entries = GetEnhMetaFilePaletteEntries(held.metafile, 0, nullptr);
  const bool indexed = entries >= 1 && entries < static_cast<UINT>(kPaletteSize);
  std::vector<unsigned char> paletteBlock;
  if (indexed) {
    try {
      paletteBlock.assign(sizeof(LOGPALETTE) + (kPaletteSize - 1) * sizeof(PALETTEENTRY), 0);
    } catch (const std::bad_alloc&) {
      Fail(QZERR_NO_MEMORY);
    }
  }
  auto* logical = reinterpret_cast<LOGPALETTE*>(paletteBlock.data());
  if (indexed) {
    logical->palVersion = kPaletteVersion;
    logical->palNumEntries = kPaletteSize;
    GetEnhMetaFilePaletteEntries(held.metafile, entries, logical->palPalEntry);
  }

  if (!image.Create(width, height, indexed ? 8 : 32)) Fail(QZERR_CREATE);
  QZReportProgress(progress, 50);

  if (indexed) {
    RGBQUAD* table = image.GetBitmapInfo()->bmiColors;
    for (int i = 0; i < kPaletteSize; ++i) {
      const PALETTEENTRY& e = logical->palPalEntry[i];
      table[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, e.peFlags};
    }
    held.palette = CreatePalette(logical);
    if (held.palette != nullptr) {
      held.previousPalette = SelectPalette(held.memory, held.palette, FALSE);
      held.paletteSelected = true;
      RealizePalette(held.memory);
    }
  }

  RECT frame{0, 0, width, height};
  FillRect(held.memory, &frame, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  PlayEnhMetaFile(held.memory, held.metafile, &frame);
  held.ReleaseMemoryDc();

  if (!indexed) {
    if (GetDIBits(held.screen, held.bitmap, 0, static_cast<UINT>(height), image.GetBits(), image.GetBitmapInfo(),
                  DIB_RGB_COLORS) != height)
      Fail(QZERR_FORMAT);
  } else {
    // Rendered in 32 bits, then each pixel the nearest palette colour.
    std::vector<uint32_t> pixels;
    try {
      pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    } catch (const std::bad_alloc&) {
      Fail(QZERR_NO_MEMORY);
    }
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    if (GetDIBits(held.screen, held.bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS) !=
        height)
      Fail(QZERR_FORMAT);
    const RGBQUAD* table = image.GetBitmapInfo()->bmiColors;
    const int count = static_cast<int>(entries);
    for (int y = 0; y < height; ++y) {
      unsigned char* out = image.GetBits(0, y);
      const uint32_t* in = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
      for (int x = 0; x < width; ++x) {
        const uint32_t p = in[x];
        out[x] = Nearest(table, count, static_cast<BYTE>(p >> 16), static_cast<BYTE>(p >> 8), static_cast<BYTE>(p));
      }
    }
  }
  ReleaseDC(nullptr, held.screen);
  held.screen = nullptr;
  DeleteObject(held.bitmap);
  held.bitmap = nullptr;
  QZReportProgress(progress, 100);
}
