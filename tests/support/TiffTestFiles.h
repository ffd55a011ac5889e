// Shared by the TIFF tests: the decoder's and encoder's answers as error
// codes, small TIFF files built with libtiff, and libtiff's tiff2rgba as the
// reference for the RGBA reader.
#ifndef PXV_TESTS_SUPPORT_TIFF_TEST_FILES_H
#define PXV_TESTS_SUPPORT_TIFF_TEST_FILES_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <tiffio.h>

#include "QZCImageData.h"
#include "QZStreams.h"
#include "TestSupport.h"
#include "RecordingProgress.h"
#include "VectorOStream.h"
#include "codecs/TIFFCodec.h"
#include "base/QZCException.h"

namespace pxvtest {
namespace tiff {

typedef std::vector<unsigned char> Bytes;

// Decodes bytes; answers 0 or the error code. The image is empty after a
// failure, as Load leaves it.
inline LONG Decode(const Bytes& bytes, QZCImageData& image, QZIProgressNotification* progress = nullptr,
                   QZCDecoderOptions* options = nullptr) {
  QZCMemoryIStream stream;
  if (!stream.Open(bytes.data(), static_cast<long>(bytes.size()))) return -1;
  try {
    QZCDecoderTIFF::Decode(stream, image, progress, options);
    return 0;
  } catch (const QZCException& e) {
    image.DeleteObject();
    return e.GetCode();
  }
}

inline LONG Encode(QZCImageData& image, Bytes& out, QZCEncoderOptions* options = nullptr,
                   QZIProgressNotification* progress = nullptr) {
  pxvtest::VectorOStream stream;
  LONG code = 0;
  try {
    QZCEncoderTIFF::Encode(stream, image, progress, options);
  } catch (const QZCException& e) {
    code = e.GetCode();
  }
  out = stream.Data();
  return code;
}

// A file to build: packed scanlines (samples interleaved) of the picture.
struct Raw {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 8;
  uint16_t samples = 1;
  int photometric = PHOTOMETRIC_MINISBLACK;  // -1: no Photometric tag
  uint16_t compression = COMPRESSION_NONE;
  uint32_t tile = 0;  // tile width and length, 0 for strips
  std::vector<Bytes> rows;
  std::function<void(TIFF*)> extra;  // further tags
};

inline size_t RowBytes(const Raw& r) { return (static_cast<size_t>(r.width) * r.bits * r.samples + 7) / 8; }

// Builds the file with libtiff; empty when libtiff refuses it.
inline Bytes MakeTiff(const Raw& r) {
  pxvtest::TempDir dir;
  const std::string path = dir.File("made.tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return {};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, r.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, r.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, r.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, r.samples);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, r.compression);
  if (r.photometric >= 0) TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, r.photometric);
  if (r.extra) r.extra(tif);
  bool ok = true;
  const size_t rowBytes = RowBytes(r);
  if (r.tile == 0) {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4u);
    for (uint32_t y = 0; y < r.height && ok; ++y) {
      Bytes row = r.rows[y];
      row.resize(rowBytes);
      ok = TIFFWriteScanline(tif, row.data(), y, 0) != -1;
    }
  } else {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, r.tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, r.tile);
    const size_t pixelBytes = static_cast<size_t>(r.bits) * r.samples / 8;  // whole bytes only
    Bytes tile(static_cast<size_t>(r.tile) * r.tile * pixelBytes);
    for (uint32_t ty = 0; ty < r.height && ok; ty += r.tile) {
      for (uint32_t tx = 0; tx < r.width && ok; tx += r.tile) {
        std::fill(tile.begin(), tile.end(), 0);
        for (uint32_t y = 0; y < r.tile && ty + y < r.height; ++y)
          for (uint32_t x = 0; x < r.tile && tx + x < r.width; ++x)
            for (size_t b = 0; b < pixelBytes; ++b)
              tile[(y * r.tile + x) * pixelBytes + b] = r.rows[ty + y][(tx + x) * pixelBytes + b];
        ok = TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) != -1;
      }
    }
  }
  TIFFClose(tif);
  Bytes bytes;
  if (!ok || !pxvtest::ReadFile(path, bytes)) return {};
  return bytes;
}

// libtiff's tiff2rgba (beside tiffinfo, from the same package); empty when
// it is not installed.
inline std::string Tiff2RgbaTool() {
  std::string info = PXV_TIFFINFO;
  const size_t slash = info.rfind('/');
  if (info.empty() || slash == std::string::npos) return "";
  const std::string tool = info.substr(0, slash + 1) + "tiff2rgba";
  FILE* f = std::fopen(tool.c_str(), "rb");
  if (f == nullptr) return "";
  std::fclose(f);
  return tool;
}

// The RGBA reader's picture as tiff2rgba writes it: bytes red, green, blue,
// alpha, top row first, read back raw (so associated alpha stays as the
// reader gives it). False with the reason when the tool is missing or fails.
inline bool Tiff2Rgba(const std::string& path, std::vector<unsigned char>& rgba, uint32_t& width,
                      uint32_t& height, std::string& why) {
  const std::string tool = Tiff2RgbaTool();
  if (tool.empty()) {
    why = "tiff2rgba (libtiff-tools) not found beside tiffinfo";
    return false;
  }
  pxvtest::TempDir dir;
  const std::string out = dir.File("rgba.tif");
  const std::string command = tool + " -c none '" + path + "' '" + out + "' 2>/dev/null";
  if (pxvtest::Run(command) != 0) {
    why = "tiff2rgba failed: " + command;
    return false;
  }
  TIFF* tif = TIFFOpen(out.c_str(), "r");
  if (tif == nullptr) {
    why = "tiff2rgba's output does not open";
    return false;
  }
  uint16_t samples = 0, bits = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  bool ok = bits == 8 && (samples == 3 || samples == 4);
  rgba.assign(static_cast<size_t>(width) * height * 4, 255);
  Bytes line(static_cast<size_t>(TIFFScanlineSize(tif)));
  for (uint32_t y = 0; y < height && ok; ++y) {
    ok = TIFFReadScanline(tif, line.data(), y, 0) != -1;
    for (uint32_t x = 0; x < width && ok; ++x)
      for (uint16_t c = 0; c < samples; ++c) rgba[(static_cast<size_t>(y) * width + x) * 4 + c] = line[x * samples + c];
  }
  TIFFClose(tif);
  if (!ok) why = "tiff2rgba's output is not 8-bit RGB(A)";
  return ok;
}

// The picture's pixels as stored red, green, blue, alpha (a 32-bit picture).
inline std::vector<unsigned char> StoredRGBA(QZCImageData& image) {
  std::vector<unsigned char> out;
  for (long y = 0; y < image.GetHeight(); ++y) {
    const unsigned char* p = image.GetBits(0, static_cast<int>(y));
    for (long x = 0; x < image.GetWidth(); ++x, p += 4) {
      out.push_back(p[2]);
      out.push_back(p[1]);
      out.push_back(p[0]);
      out.push_back(p[3]);
    }
  }
  return out;
}

}  // namespace tiff
}  // namespace pxvtest

#endif
