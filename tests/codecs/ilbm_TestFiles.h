// Helpers of the IFF tests: decoding bytes, building small IFF files chunk
// by chunk, and netpbm as the independent reader and writer.
#ifndef PXV_TESTS_ILBM_TESTFILES_H
#define PXV_TESTS_ILBM_TESTFILES_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "QZCImageData.h"
#include "QZStreams.h"
#include "TestSupport.h"
#include "codecs/ILBMCodec.h"
#include "base/QZCException.h"

namespace ilbmtest {

typedef std::vector<unsigned char> Bytes;

// Decodes bytes; answers 0 or the error code. The image is empty after a
// failure, as Load leaves it.
inline LONG Decode(const Bytes& bytes, QZCImageData& image, QZIProgressNotification* progress = nullptr) {
  QZCMemoryIStream stream;
  if (!stream.Open(bytes.data(), static_cast<long>(bytes.size()))) return -1;
  try {
    QZCDecoderILBM::Decode(stream, image, progress);
    return 0;
  } catch (const QZCException& e) {
    image.DeleteObject();
    return e.GetCode();
  }
}

inline void Put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<unsigned char>(v >> 8));
  b.push_back(static_cast<unsigned char>(v));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v >> 16);
  Put16(b, v & 0xFFFF);
}

// A FORM built chunk by chunk. Chunks get their pad byte unless asked not to.
class Iff {
 public:
  explicit Iff(const char* type = "ILBM") { m_type = type; }
  Iff& Chunk(const char* id, const Bytes& data, bool pad = true) {
    m_body.insert(m_body.end(), id, id + 4);
    Put32(m_body, static_cast<uint32_t>(data.size()));
    m_body.insert(m_body.end(), data.begin(), data.end());
    if (pad && (data.size() & 1) != 0) m_body.push_back(0);
    return *this;
  }
  // A chunk whose size field says something other than its data.
  Iff& RawChunk(const char* id, uint32_t size, const Bytes& data) {
    m_body.insert(m_body.end(), id, id + 4);
    Put32(m_body, size);
    m_body.insert(m_body.end(), data.begin(), data.end());
    return *this;
  }
  Iff& Bmhd(unsigned width, unsigned height, unsigned planes, unsigned compression = 0, unsigned masking = 0) {
    Bytes d;
    Put16(d, width);
    Put16(d, height);
    Put16(d, 0);
    Put16(d, 0);
    d.push_back(static_cast<unsigned char>(planes));
    d.push_back(static_cast<unsigned char>(masking));
    d.push_back(static_cast<unsigned char>(compression));
    d.push_back(0);
    Put16(d, 0);
    d.push_back(10);
    d.push_back(11);
    Put16(d, width);
    Put16(d, height);
    return Chunk("BMHD", d);
  }
  Iff& Camg(uint32_t mode) {
    Bytes d;
    Put32(d, mode);
    return Chunk("CAMG", d);
  }
  Iff& Cmap(const Bytes& rgb) { return Chunk("CMAP", rgb); }
  Bytes Build() const {
    Bytes out = {'F', 'O', 'R', 'M'};
    Put32(out, static_cast<uint32_t>(m_body.size() + 4));
    out.insert(out.end(), m_type.begin(), m_type.end());
    out.insert(out.end(), m_body.begin(), m_body.end());
    return out;
  }

 private:
  std::string m_type;
  Bytes m_body;
};

// Rows of bit planes from per-pixel values: row bytes = ((width + 15) >> 3)
// & ~1 per plane, planes one after another in each row.
inline Bytes Planar(const std::vector<uint32_t>& values, unsigned width, unsigned height, unsigned planes) {
  const unsigned rowBytes = ((width + 15) >> 3) & ~1u;
  Bytes out(static_cast<size_t>(rowBytes) * planes * height, 0);
  for (unsigned y = 0; y < height; ++y)
    for (unsigned p = 0; p < planes; ++p)
      for (unsigned x = 0; x < width; ++x)
        if ((values[y * width + x] >> p) & 1u)
          out[(static_cast<size_t>(y) * planes + p) * rowBytes + x / 8] |= static_cast<unsigned char>(0x80 >> (x & 7));
  return out;
}

// ByteRun1 in its simplest valid form: literal runs of up to 128 bytes.
inline Bytes LiteralRuns(const Bytes& raw) {
  Bytes out;
  for (size_t i = 0; i < raw.size(); i += 128) {
    const size_t n = raw.size() - i < 128 ? raw.size() - i : 128;
    out.push_back(static_cast<unsigned char>(n - 1));
    out.insert(out.end(), raw.begin() + static_cast<long>(i), raw.begin() + static_cast<long>(i + n));
  }
  return out;
}

// The offset of the data of the first chunk with this id before BODY, or 0.
inline size_t FindChunk(const Bytes& file, const char* id, uint32_t& size) {
  size_t p = 12;
  while (p + 8 <= file.size()) {
    size = (uint32_t(file[p + 4]) << 24) | (uint32_t(file[p + 5]) << 16) | (uint32_t(file[p + 6]) << 8) | file[p + 7];
    if (std::equal(id, id + 4, file.begin() + static_cast<long>(p))) return p + 8;
    if (std::equal("BODY", "BODY" + 4, file.begin() + static_cast<long>(p))) return 0;
    p += 8 + size + (size & 1);
  }
  return 0;
}

// netpbm's tools, found on the path; empty when missing.
inline std::string Netpbm(const std::string& tool) {
  std::string out;
  if (pxvtest::Run("command -v " + tool + " 2>/dev/null", &out) != 0) return std::string();
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A P6 file of maxval 255 as RGB bytes; false for anything else.
inline bool ParsePpm(const Bytes& ppm, long& width, long& height, Bytes& rgb) {
  size_t i = 0;
  auto Token = [&](long& v) {
    while (i < ppm.size() && (ppm[i] == ' ' || ppm[i] == '\n' || ppm[i] == '\r' || ppm[i] == '\t' || ppm[i] == '#')) {
      if (ppm[i] == '#') {
        while (i < ppm.size() && ppm[i] != '\n') ++i;
      } else {
        ++i;
      }
    }
    v = 0;
    bool any = false;
    while (i < ppm.size() && ppm[i] >= '0' && ppm[i] <= '9') {
      v = v * 10 + (ppm[i++] - '0');
      any = true;
    }
    return any;
  };
  if (ppm.size() < 2 || ppm[0] != 'P' || ppm[1] != '6') return false;
  i = 2;
  long maxval = 0;
  if (!Token(width) || !Token(height) || !Token(maxval) || maxval != 255) return false;
  ++i;
  const size_t n = static_cast<size_t>(width * height * 3);
  if (ppm.size() - i < n) return false;
  rgb.assign(ppm.begin() + static_cast<long>(i), ppm.begin() + static_cast<long>(i + n));
  return true;
}

// ilbmtoppm's decode of a file; why tells what went wrong.
inline bool IlbmToPpm(const std::string& path, long& width, long& height, Bytes& rgb, std::string& why,
                      const std::string& options = std::string()) {
  const std::string tool = Netpbm("ilbmtoppm");
  if (tool.empty()) {
    why = "ilbmtoppm (netpbm) is not installed";
    return false;
  }
  pxvtest::TempDir dir;
  const std::string out = dir.File("out.ppm");
  if (pxvtest::Run("'" + tool + "' " + options + " '" + path + "' > '" + out + "' 2>/dev/null") != 0) {
    why = "ilbmtoppm refused " + path;
    return false;
  }
  Bytes ppm;
  if (!pxvtest::ReadFile(out, ppm) || !ParsePpm(ppm, width, height, rgb)) {
    why = "ilbmtoppm gave no P6 picture for " + path;
    return false;
  }
  return true;
}

inline Bytes Ppm(long width, long height, const Bytes& rgb) {
  const std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  Bytes out(head.begin(), head.end());
  out.insert(out.end(), rgb.begin(), rgb.end());
  return out;
}

// The picture as RGB bytes, rows top to bottom.
inline Bytes PixelsRGB(QZCImageData& image) {
  Bytes out;
  for (long y = 0; y < image.GetHeight(); ++y)
    for (long x = 0; x < image.GetWidth(); ++x) {
      const DWORD c = image.GetColorFromPixel(static_cast<int>(x), static_cast<int>(y));
      out.push_back(static_cast<unsigned char>(c));
      out.push_back(static_cast<unsigned char>(c >> 8));
      out.push_back(static_cast<unsigned char>(c >> 16));
    }
  return out;
}

}  // namespace ilbmtest

#endif
