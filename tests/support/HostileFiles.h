// Small files, made in code, whose headers declare a picture of a given size
// while holding next to no data: one builder per format, shared by the
// hostile-header tests and the report of their loads' memory and time.
// Each file stays well under a kilobyte whatever size it declares.
#ifndef PXV_TESTS_HOSTILEFILES_H
#define PXV_TESTS_HOSTILEFILES_H

#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace hostile {

typedef std::vector<unsigned char> Bytes;

inline void Put16LE(Bytes& b, unsigned v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
inline void Put32LE(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}
inline void Put16BE(Bytes& b, unsigned v) {
  b.push_back((v >> 8) & 0xFF);
  b.push_back(v & 0xFF);
}
inline void Put32BE(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back((v >> (8 * i)) & 0xFF);
}
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// An RLE8 bitmap of two colours whose data ends at once.
inline Bytes BmpRle8(int32_t width, int32_t height) {
  Bytes b = {'B', 'M'};
  Put32LE(b, 14 + 40 + 8 + 2);
  Put32LE(b, 0);
  Put32LE(b, 14 + 40 + 8);
  Put32LE(b, 40);
  Put32LE(b, static_cast<uint32_t>(width));
  Put32LE(b, static_cast<uint32_t>(height));
  Put16LE(b, 1);
  Put16LE(b, 8);
  Put32LE(b, 1);  // BI_RLE8
  for (int i = 0; i < 3; ++i) Put32LE(b, 0);
  Put32LE(b, 2);  // two colours
  Put32LE(b, 0);
  b.resize(b.size() + 8, 0);
  b.push_back(0);
  b.push_back(1);  // end of bitmap
  return b;
}

inline uint32_t Crc(const unsigned char* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// A chunk of the PNG family: length, type, data, CRC.
inline void PutChunk(Bytes& b, const char* type, const Bytes& data) {
  Put32BE(b, static_cast<uint32_t>(data.size()));
  Bytes body(type, type + 4);
  Append(body, data);
  Append(b, body);
  Put32BE(b, Crc(body.data(), body.size()));
}

inline Bytes PngHeaderData(uint32_t width, uint32_t height, unsigned colourType) {
  Bytes h;
  Put32BE(h, width);
  Put32BE(h, height);
  h.insert(h.end(), {8, static_cast<unsigned char>(colourType), 0, 0, 0});
  return h;
}

// A PNG whose header states the size (8-bit samples), with no data.
inline Bytes PngHeader(uint32_t width, uint32_t height, unsigned colourType = 0) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PutChunk(b, "IHDR", PngHeaderData(width, height, colourType));
  PutChunk(b, "IEND", Bytes());
  return b;
}

// A colour JPEG made by the JPEG library, of a simple pattern: baseline or
// progressive, with colour at full resolution or halved both ways; or a grey
// one (components 1).
inline Bytes JpegFile(unsigned width, unsigned height, bool progressive, bool fullColour = false,
                      int components = 3) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  if (fullColour) cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(width) * components);
  for (unsigned y = 0; y < height; ++y) {
    for (size_t x = 0; x < row.size(); ++x) row[x] = static_cast<unsigned char>(x * 7 + y * 3);
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes file(out, out + size);
  std::free(out);
  return file;
}

// A JPEG of 8 x 8 pixels whose frame header is then made to state width x
// height, cut after its first scan header.
inline Bytes JpegFrame(unsigned width, unsigned height, bool progressive, bool fullColour = false) {
  Bytes file = JpegFile(8, 8, progressive, fullColour);
  for (size_t i = 0; i + 8 < file.size(); ++i) {
    if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2)) {
      file[i + 5] = static_cast<unsigned char>(height >> 8);
      file[i + 6] = static_cast<unsigned char>(height & 0xFF);
      file[i + 7] = static_cast<unsigned char>(width >> 8);
      file[i + 8] = static_cast<unsigned char>(width & 0xFF);
    }
  }
  for (size_t i = 0; i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == 0xDA) {
      file.resize(i + 2 + ((file[i + 2] << 8) | file[i + 3]));
      break;
    }
  return file;
}

// A GIF whose screen is width x height, with one 1 x 1 image.
inline Bytes GifScreen(unsigned width, unsigned height) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  Put16LE(b, width);
  Put16LE(b, height);
  b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
  b.insert(b.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B});
  return b;
}

// A little-endian TIFF of 8-bit grey in one PackBits strip of two bytes.
inline Bytes TiffGrey(uint32_t width, uint32_t height) {
  Bytes b = {'I', 'I', 42, 0};
  Put32LE(b, 8);
  struct Entry {
    unsigned tag, type;
    uint32_t value;
  };
  const uint32_t dataAt = 8 + 2 + 9 * 12 + 4;
  const Entry entries[] = {{256, 4, width},  {257, 4, height}, {258, 3, 8},      {259, 3, 32773}, {262, 3, 1},
                           {273, 4, dataAt}, {277, 3, 1},      {278, 4, height}, {279, 4, 2}};
  Put16LE(b, 9);
  for (const Entry& e : entries) {
    Put16LE(b, e.tag);
    Put16LE(b, e.type);
    Put32LE(b, 1);
    if (e.type == 3) {
      Put16LE(b, e.value);
      Put16LE(b, 0);
    } else {
      Put32LE(b, e.value);
    }
  }
  Put32LE(b, 0);  // no next directory
  b.push_back(0x81);  // 128 zero bytes
  b.push_back(0);
  return b;
}

// A JPEG-2000 codestream of one 8-bit component in one tile as large as
// the picture, whose tile holds no data.
inline Bytes J2kCodestream(uint32_t width, uint32_t height) {
  Bytes b = {0xFF, 0x4F, 0xFF, 0x51};
  Put16BE(b, 41);
  Put16BE(b, 0);
  Put32BE(b, width);
  Put32BE(b, height);
  Put32BE(b, 0);
  Put32BE(b, 0);
  Put32BE(b, width);  // tile size
  Put32BE(b, height);
  Put32BE(b, 0);
  Put32BE(b, 0);
  Put16BE(b, 1);
  b.insert(b.end(), {7, 1, 1});
  // Coding style: one layer, five levels, 64 x 64 blocks, reversible.
  b.insert(b.end(), {0xFF, 0x52, 0, 12, 0, 0, 0, 1, 0, 5, 4, 4, 0, 1});
  // Quantisation: none, one exponent per sub-band.
  b.insert(b.end(), {0xFF, 0x5C, 0, 19, 0x40});
  for (int i = 0; i < 16; ++i) b.push_back(0x48);
  b.insert(b.end(), {0xFF, 0x90, 0, 10, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0x93, 0xFF, 0xD9});
  return b;
}

// An MNG whose frame and one grey image state the size, with no data.
inline Bytes MngFrame(uint32_t width, uint32_t height) {
  Bytes b = {0x8A, 'M', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes mhdr;
  Put32BE(mhdr, width);
  Put32BE(mhdr, height);
  Put32BE(mhdr, 1);  // ticks per second
  for (int i = 0; i < 3; ++i) Put32BE(mhdr, 0);
  Put32BE(mhdr, 1);  // simplicity: valid profile
  PutChunk(b, "MHDR", mhdr);
  PutChunk(b, "IHDR", PngHeaderData(width, height, 0));
  PutChunk(b, "IEND", Bytes());
  PutChunk(b, "MEND", Bytes());
  return b;
}

// A JNG whose header and JPEG frame state the size; the JPEG stream is cut
// after its first scan header.
inline Bytes JngFrame(uint32_t width, uint32_t height, bool progressive, bool fullColour = false) {
  Bytes b = {0x8B, 'J', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes jhdr;
  Put32BE(jhdr, width);
  Put32BE(jhdr, height);
  jhdr.insert(jhdr.end(), {10, 8, 8, static_cast<unsigned char>(progressive ? 8 : 0), 0, 0, 0, 0});
  PutChunk(b, "JHDR", jhdr);
  PutChunk(b, "JDAT", JpegFrame(width, height, progressive, fullColour));
  PutChunk(b, "IEND", Bytes());
  return b;
}

// A binary greymap header and one byte of data.
inline Bytes PgmRaw(uint32_t width, uint32_t height) {
  const std::string head = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  Bytes b(head.begin(), head.end());
  b.push_back(0);
  return b;
}

// An 8-bit run-length Sun raster with a grey map, whose data is one run.
inline Bytes SunRasterRle(uint32_t width, uint32_t height) {
  Bytes b;
  Put32BE(b, 0x59A66A95);
  Put32BE(b, width);
  Put32BE(b, height);
  Put32BE(b, 8);
  Put32BE(b, 3);
  Put32BE(b, 2);  // run-length
  Put32BE(b, 1);  // RGB map
  Put32BE(b, 6);
  b.insert(b.end(), {0, 255, 0, 255, 0, 255});
  b.insert(b.end(), {0x80, 0xFF, 0});
  return b;
}

// A Dr. Halo CUT file (16-bit sizes) with one line of one run.
inline Bytes CutRuns(unsigned width, unsigned height) {
  Bytes b;
  Put16LE(b, width);
  Put16LE(b, height);
  Put32LE(b, 0);
  Put16LE(b, 3);  // line length
  b.insert(b.end(), {0x81, 5, 0});
  return b;
}

// An IFF ILBM of 8 planes (or 24), ByteRun1, whose body is one run.
inline Bytes IlbmBody(unsigned width, unsigned height, unsigned planes = 8) {
  Bytes form = {'I', 'L', 'B', 'M', 'B', 'M', 'H', 'D'};
  Put32BE(form, 20);
  Put16BE(form, width);
  Put16BE(form, height);
  Put32BE(form, 0);  // x, y
  form.insert(form.end(), {static_cast<unsigned char>(planes), 0, 1, 0});
  Put16BE(form, 0);  // transparent colour
  form.insert(form.end(), {10, 11});
  Put16BE(form, width);
  Put16BE(form, height);
  if (planes <= 8) {
    form.insert(form.end(), {'C', 'M', 'A', 'P'});
    Put32BE(form, 3u << planes);
    for (unsigned i = 0; i < (1u << planes); ++i) form.insert(form.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
  }
  form.insert(form.end(), {'B', 'O', 'D', 'Y', 0, 0, 0, 2, 0x81, 0});
  Bytes b = {'F', 'O', 'R', 'M'};
  Put32BE(b, static_cast<uint32_t>(form.size()));
  Append(b, form);
  return b;
}

// A block of the Paint Shop Pro layout of version 4 and later.
inline Bytes PspBlock(unsigned id, const Bytes& data) {
  Bytes b = {'~', 'B', 'K', 0};
  Put16LE(b, id);
  Put32LE(b, static_cast<uint32_t>(data.size()));
  Append(b, data);
  return b;
}

// A Paint Shop Pro file of one 24-bit raster layer of the size, whose three
// channels are a few bytes of zlib data.
inline Bytes PspLayer(uint32_t width, uint32_t height) {
  Bytes f(reinterpret_cast<const unsigned char*>("Paint Shop Pro Image File\n\x1a"),
          reinterpret_cast<const unsigned char*>("Paint Shop Pro Image File\n\x1a") + 27);
  f.resize(32, 0);
  Put16LE(f, 5);
  Put16LE(f, 0);
  Bytes attr;
  Put32LE(attr, 46);
  Put32LE(attr, width);
  Put32LE(attr, height);
  attr.resize(attr.size() + 8, 0);  // resolution
  attr.push_back(1);
  Put16LE(attr, 2);   // zlib
  Put16LE(attr, 24);  // depth
  Put16LE(attr, 3);
  Put32LE(attr, 1u << 24);
  attr.push_back(0);
  Put32LE(attr, 0);
  Put32LE(attr, 0);
  Put16LE(attr, 1);  // layers
  Put32LE(attr, 1);
  attr.resize(46, 0);
  Append(f, PspBlock(0, attr));

  const std::string name = "L";
  Bytes layer;
  Put32LE(layer, static_cast<uint32_t>(121 + name.size()));
  Put16LE(layer, static_cast<unsigned>(name.size()));
  layer.insert(layer.end(), name.begin(), name.end());
  Bytes fixed(115, 0);
  fixed[0] = 1;  // raster layer
  for (size_t at : {size_t{1}, size_t{17}}) {
    const uint32_t v[4] = {0, 0, width, height};
    for (int k = 0; k < 4; ++k)
      for (int j = 0; j < 4; ++j) fixed[at + 4 * k + j] = static_cast<unsigned char>(v[k] >> (8 * j));
  }
  Append(layer, fixed);
  Put32LE(layer, 8);
  Put16LE(layer, 1);
  Put16LE(layer, 3);
  const Bytes zlib = {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};  // no bytes
  for (unsigned c = 0; c < 3; ++c) {
    Bytes info;
    Put32LE(info, 16);
    Put32LE(info, static_cast<uint32_t>(zlib.size()));
    Put32LE(info, 0xFFFFFFFFu);
    Put16LE(info, 0);
    Put16LE(info, c + 1);
    Append(info, zlib);
    Append(layer, PspBlock(5, info));
  }
  Append(f, PspBlock(3, PspBlock(4, layer)));
  return f;
}

// A run-length PCX of 8-bit planes (1, 3 or 4 of them) whose data is one
// run. Its 16-bit signed corners give at most 65536 pixels a side.
inline Bytes PcxRuns(unsigned width, unsigned height, unsigned planes = 1) {
  Bytes b(128, 0);
  b[0] = 0x0A;
  b[1] = 5;
  b[2] = 1;  // run-length
  b[3] = 8;
  const int xmin = -static_cast<int>(width / 2), ymin = -static_cast<int>(height / 2);
  const int corners[4] = {xmin, ymin, xmin + static_cast<int>(width) - 1, ymin + static_cast<int>(height) - 1};
  for (int k = 0; k < 4; ++k) {
    b[4 + 2 * k] = static_cast<unsigned char>(corners[k] & 0xFF);
    b[5 + 2 * k] = static_cast<unsigned char>((corners[k] >> 8) & 0xFF);
  }
  b[65] = static_cast<unsigned char>(planes);
  const unsigned bytesPerLine = width + (width & 1) > 0x7FFE ? 0x7FFE : width + (width & 1);
  b[66] = bytesPerLine & 0xFF;
  b[67] = (bytesPerLine >> 8) & 0xFF;
  b[68] = 1;
  b.insert(b.end(), {0xFF, 0});
  return b;
}

// A run-length Targa of 8-bit grey (or 32-bit colour), top row first,
// whose data is one packet.
inline Bytes TgaRuns(unsigned width, unsigned height, unsigned depth = 8) {
  Bytes b = {0, 0, static_cast<unsigned char>(depth == 8 ? 11 : 10), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Put16LE(b, width);
  Put16LE(b, height);
  b.push_back(static_cast<unsigned char>(depth));
  b.push_back(static_cast<unsigned char>(0x20 | (depth == 32 ? 8 : 0)));
  b.push_back(0xFF);
  b.insert(b.end(), depth / 8, 0);
  return b;
}

}  // namespace hostile

#endif
