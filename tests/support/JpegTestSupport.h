// Helpers of the JPEG tests: references made with the JPEG library's own
// API and with djpeg, memory streams, and raster comparisons.
#ifndef PXV_TESTS_SUPPORT_JPEG_TEST_SUPPORT_H
#define PXV_TESTS_SUPPORT_JPEG_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "QZCImageData.h"
#include "QZOptions.h"
#include "QZStreams.h"
#include "TestSupport.h"
#include "codecs/JPEGCodec.h"

namespace pxvtest::jpeg {

typedef std::vector<unsigned char> Bytes;

// Tight rows, top-down.
struct Raster {
  int width = 0;
  int height = 0;
  int channels = 0;
  Bytes data;
  const unsigned char* At(int x, int y) const { return &data[(static_cast<size_t>(y) * width + x) * channels]; }
};

inline std::string CorpusFile(const std::string& name) {
  const std::string dir = pxvtest::CorpusDir();
  return dir.empty() ? std::string() : dir + "/jpeg/" + name;
}

inline Bytes ReadBytes(const std::string& path) {
  Bytes b;
  pxvtest::ReadFile(path, b);
  return b;
}

// The image's pixel bytes as stored: 1 a pixel (8-bit) or 4 (32-bit).
inline Raster FromImage(QZCImageData& image) {
  Raster r;
  if (!image.IsLoaded()) return r;
  r.width = static_cast<int>(image.GetWidth());
  r.height = static_cast<int>(image.GetHeight());
  r.channels = image.GetBitsPerPixel() / 8;
  r.data.resize(static_cast<size_t>(r.width) * r.height * r.channels);
  for (int y = 0; y < r.height; ++y)
    std::memcpy(&r.data[static_cast<size_t>(y) * r.width * r.channels], image.GetBits(0, y),
                static_cast<size_t>(r.width) * r.channels);
  return r;
}

// A 32-bit picture's blue, green, red as red, green, blue.
inline Raster RgbOf(const Raster& bgrx) {
  Raster r;
  r.width = bgrx.width;
  r.height = bgrx.height;
  r.channels = 3;
  r.data.resize(static_cast<size_t>(r.width) * r.height * 3);
  for (size_t i = 0, n = static_cast<size_t>(r.width) * r.height; i < n; ++i) {
    r.data[3 * i] = bgrx.data[4 * i + 2];
    r.data[3 * i + 1] = bgrx.data[4 * i + 1];
    r.data[3 * i + 2] = bgrx.data[4 * i];
  }
  return r;
}

inline bool ReadPnm(const std::string& path, Raster& out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w, h, maxval;
  if (!(in >> magic >> w >> h >> maxval) || maxval != 255) return false;
  in.get();
  out.width = w;
  out.height = h;
  out.channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
  if (out.channels == 0) return false;
  out.data.resize(static_cast<size_t>(w) * h * out.channels);
  in.read(reinterpret_cast<char*>(out.data.data()), static_cast<std::streamsize>(out.data.size()));
  return static_cast<bool>(in);
}

inline bool HaveDjpeg() { return std::string(PXV_DJPEG).size() > 0; }

// djpeg's exit status (0 fine, 2 warnings, 1 failed) and its picture.
// Method 1 also turns fancy upsampling off, as the decoder does.
inline int Djpeg(const std::string& file, int dct, Raster& out) {
  pxvtest::TempDir dir;
  static const char* const kMethods[] = {"int", "fast", "float"};
  const std::string pnm = dir.File("out.pnm");
  std::string command = std::string(PXV_DJPEG) + " -dct " + kMethods[dct] + (dct == 1 ? " -nosmooth" : "") +
                        " -pnm -outfile " + pnm + " " + file + " 2>/dev/null";
  const int status = pxvtest::Run(command);
  out = Raster();
  if (status != 1 && !ReadPnm(pnm, out)) return -1;
  return status;
}

[[noreturn]] inline void ThrowingErrorExit(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  throw std::runtime_error(text);
}

// Decodes with the library's own memory source into the given output
// colour space (with JCS_EXT_BGRX the filler byte is left as the library
// writes it). False when the library fails.
inline bool LibjpegDecode(const Bytes& bytes, int dct, J_COLOR_SPACE outSpace, Raster& out) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jerr.error_exit = ThrowingErrorExit;
  jerr.emit_message = [](j_common_ptr, int) {};
  jpeg_create_decompress(&cinfo);
  try {
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.dct_method = dct == 0 ? JDCT_ISLOW : dct == 1 ? JDCT_IFAST : JDCT_FLOAT;
    if (dct == 1) cinfo.do_fancy_upsampling = FALSE;
    cinfo.out_color_space = outSpace;
    jpeg_start_decompress(&cinfo);
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    out.channels = cinfo.output_components;
    out.data.assign(static_cast<size_t>(out.width) * out.height * out.channels, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = &out.data[static_cast<size_t>(cinfo.output_scanline) * out.width * out.channels];
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
  } catch (const std::exception&) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// What a test file is made of.
struct EncodeSpec {
  int width = 16;
  int height = 16;
  int components = 3;
  J_COLOR_SPACE inSpace = JCS_RGB;
  J_COLOR_SPACE fileSpace = JCS_UNKNOWN;  // JCS_UNKNOWN: the library's default for inSpace
  bool setFileSpace = false;
  int quality = 100;
  bool jfif = true;
  int densityUnit = 0;
  int xDensity = 1;
  int yDensity = 1;
  Bytes icc;
  Bytes app1;     // written as an APP1 segment when not empty
  Bytes pixels;   // width x height x components
  bool progressive = false;
};

inline Bytes LibjpegEncode(const EncodeSpec& spec) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jerr.error_exit = ThrowingErrorExit;
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  Bytes result;
  try {
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(spec.width);
    cinfo.image_height = static_cast<JDIMENSION>(spec.height);
    cinfo.input_components = spec.components;
    cinfo.in_color_space = spec.inSpace;
    jpeg_set_defaults(&cinfo);
    if (spec.setFileSpace) jpeg_set_colorspace(&cinfo, spec.fileSpace);
    // A scan holds at most four components; more go one scan each.
    std::vector<jpeg_scan_info> scans;
    if (spec.components > MAX_COMPS_IN_SCAN) {
      for (int c = 0; c < spec.components; ++c) {
        jpeg_scan_info scan = {};
        scan.comps_in_scan = 1;
        scan.component_index[0] = c;
        scan.Se = 63;
        scans.push_back(scan);
      }
      cinfo.scan_info = scans.data();
      cinfo.num_scans = spec.components;
    }
    jpeg_set_quality(&cinfo, spec.quality, TRUE);
    cinfo.write_JFIF_header = spec.jfif ? TRUE : FALSE;
    cinfo.density_unit = static_cast<UINT8>(spec.densityUnit);
    cinfo.X_density = static_cast<UINT16>(spec.xDensity);
    cinfo.Y_density = static_cast<UINT16>(spec.yDensity);
  if (spec.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    if (!spec.app1.empty())
      jpeg_write_marker(&cinfo, JPEG_APP0 + 1, spec.app1.data(), static_cast<unsigned>(spec.app1.size()));
    if (!spec.icc.empty()) jpeg_write_icc_profile(&cinfo, spec.icc.data(), static_cast<unsigned>(spec.icc.size()));
    const size_t stride = static_cast<size_t>(spec.width) * spec.components;
    Bytes row(stride);
    while (cinfo.next_scanline < cinfo.image_height) {
      std::memcpy(row.data(), &spec.pixels[cinfo.next_scanline * stride], stride);
      JSAMPROW p = row.data();
      jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    result.assign(buffer, buffer + size);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "libjpeg: " << e.what();
  }
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return result;
}

inline bool LoadJpeg(const Bytes& bytes, QZCImageData& image, QZCDecoderOptions* options = nullptr,
                     QZIProgressNotification* progress = nullptr) {
  QZCMemoryIStream stream;
  if (!stream.Open(bytes.data(), static_cast<long>(bytes.size()))) return false;
  QZCDecoderJPEG decoder;
  return decoder.Load(&stream, &image, progress, options);
}

inline QZCDecoderOptionsJPEG DecoderOptions(int dct, bool applyIcc) {
  QZCDecoderOptionsJPEG options;
  options.SetOption(QZOPT_DEC_JPEG_DCT_METHOD, dct);
  options.SetOption(QZOPT_DEC_JPEG_APPLY_ICC, applyIcc);
  return options;
}

// An options object that answers no id and records each question with the
// value the codec holds when it asks ("id int value" or "id bool 0/1").
template <class Base>
class RecordingOptions : public Base {
 public:
  using Base::GetOption;
  bool GetOption(long id, int& value) override {
    calls.push_back(std::to_string(id) + " int " + std::to_string(value));
    return false;
  }
  bool GetOption(long id, bool& value) override {
    calls.push_back(std::to_string(id) + " bool " + (value ? "1" : "0"));
    return false;
  }
  std::vector<std::string> calls;
};

// Segment payloads of a JPEG stream for the given marker (0xE0 for APP0,
// 0xDB for DQT, ...), in order; stops at the first scan.
inline std::vector<Bytes> Segments(const Bytes& file, unsigned marker) {
  std::vector<Bytes> found;
  size_t at = 2;
  while (at + 4 <= file.size() && file[at] == 0xFF) {
    const unsigned m = file[at + 1];
    const size_t length = (static_cast<size_t>(file[at + 2]) << 8) | file[at + 3];
    if (at + 2 + length > file.size()) break;
    if (m == marker) found.emplace_back(file.begin() + static_cast<long>(at) + 4, file.begin() + static_cast<long>(at + 2 + length));
    if (m == 0xDA) break;
    at += 2 + length;
  }
  return found;
}

}  // namespace pxvtest::jpeg

#endif
