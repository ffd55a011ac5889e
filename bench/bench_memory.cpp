// Peak memory of a load from memory, for every decoder: a 12-megapixel
// picture (4000 x 3000) saved in each format (or, for the formats without an
// encoder, written here), then loaded by a fresh process of this program
// that reads the file into memory and calls QZCImageObject::Load on the
// bytes. The child's peak resident size is read back through wait4, beside
// that of a child that reads the file and does not load it, and compared
// with the bound: picture plus input plus 16 MiB. A report, not a test: run
// it by hand (`build-release/bench/bench_memory`).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

#include "../tests/codecs/psp_TestFiles.h"
#include "../tests/support/VectorOStream.h"
#include "BenchIlbm.h"
#include "BenchPictures.h"
#include "QZCImageObject.h"
#include "QZOptions.h"

namespace {

typedef std::vector<unsigned char> Bytes;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;


// The picture in a format, through our own encoder.
Bytes Saved(QZCImageData& picture, LONG type, QZCEncoderOptions* options = nullptr) {
  QZCImageObject object;
  object.GetObjectData() = picture;
  pxvtest::VectorOStream out;
  if (!object.Save(&out, type, options)) return Bytes();
  return out.Data();
}

// Sun raster, 24 bits, uncompressed: blue, green, red rows padded to 16 bits.
Bytes Raster24(QZCImageData& picture) {
  Bytes f;
  const size_t row = (static_cast<size_t>(kWidth) * 3 + 1) & ~size_t(1);
  for (uint32_t v : {0x59A66A95u, uint32_t(kWidth), uint32_t(kHeight), 24u, uint32_t(row * kHeight), 1u, 0u, 0u})
    pxvbench::PutBE(f, v, 4);
  for (int y = 0; y < kHeight; ++y) {
    const unsigned char* p = picture.GetBits(0, y);
    f.insert(f.end(), p, p + static_cast<size_t>(kWidth) * 3);
    f.resize(f.size() + row - static_cast<size_t>(kWidth) * 3, 0);
  }
  return f;
}

// IFF ILBM, 8 planes, uncompressed, from the indices of an 8-bit picture.
Bytes Ilbm8(QZCImageData& picture) {
  const size_t rowBytes = ((kWidth + 15) >> 3) & ~size_t(1);
  Bytes body(rowBytes * 8 * kHeight, 0);
  for (int y = 0; y < kHeight; ++y) {
    const unsigned char* in = picture.GetBits(0, y);
    for (int p = 0; p < 8; ++p) {
      unsigned char* plane = body.data() + (static_cast<size_t>(y) * 8 + p) * rowBytes;
      for (int x = 0; x < kWidth; ++x)
        if ((in[x] >> p) & 1) plane[x / 8] |= static_cast<unsigned char>(0x80 >> (x & 7));
    }
  }
  Bytes cmap;
  for (int i = 0; i < 256; ++i) {
    const RGBQUAD c = picture.GetColorTable()[i];
    cmap.insert(cmap.end(), {c.rgbRed, c.rgbGreen, c.rgbBlue});
  }
  return pxvbench::IlbmForm(kWidth, kHeight, 0, cmap, body);
}

// Paint Shop Pro, 24 bits, one channel block per colour, zlib-packed.
Bytes Psp24(QZCImageData& picture) {
  psptest::Recipe s;
  s.width = kWidth;
  s.height = kHeight;
  s.compression = psptest::kZlib;
  s.channels.assign(3, Bytes(static_cast<size_t>(kWidth) * kHeight));
  for (int y = 0; y < kHeight; ++y) {
    const unsigned char* p = picture.GetBits(0, y);
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c) s.channels[c][static_cast<size_t>(y) * kWidth + x] = p[3 * x + 2 - c];
  }
  return psptest::Write(s);
}

// A chunk of a JNG stream: length, type, data, CRC.
void PutChunk(Bytes& f, const char* type, const unsigned char* data, size_t length) {
  pxvbench::PutBE(f, static_cast<uint32_t>(length), 4);
  const size_t start = f.size();
  f.insert(f.end(), type, type + 4);
  f.insert(f.end(), data, data + length);
  pxvbench::PutBE(f, static_cast<uint32_t>(crc32(0, &f[start], static_cast<uInt>(length + 4))), 4);
}

// JNG, 24-bit colour without alpha: the picture through libjpeg at quality
// 90, in JDAT chunks of at most 1 MiB.
Bytes Jng24(QZCImageData& picture) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* jpeg = nullptr;
  unsigned long jpegSize = 0;
  jpeg_mem_dest(&cinfo, &jpeg, &jpegSize);
  cinfo.image_width = kWidth;
  cinfo.image_height = kHeight;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = picture.GetBits(0, static_cast<int>(cinfo.next_scanline));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes f = {0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes jhdr;
  pxvbench::PutBE(jhdr, kWidth, 4);
  pxvbench::PutBE(jhdr, kHeight, 4);
  // Colour, 8-bit samples, Huffman-coded baseline, no alpha.
  for (int v : {10, 8, 8, 0, 0, 0, 0, 0}) jhdr.push_back(static_cast<unsigned char>(v));
  PutChunk(f, "JHDR", jhdr.data(), jhdr.size());
  for (unsigned long at = 0; at < jpegSize; at += 1ul << 20)
    PutChunk(f, "JDAT", jpeg + at, std::min(jpegSize - at, 1ul << 20));
  PutChunk(f, "IEND", nullptr, 0);
  std::free(jpeg);
  return f;
}

// The child: reads the file into memory and, unless asked not to, loads it.
// Answers 0 when the load gave a picture of the expected size; prints its
// peak resident size in KiB.
int Child(const char* path, bool load) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return 2;
  // One block of the file's size, as a caller holding the file would have.
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  Bytes file(size > 0 ? static_cast<size_t>(size) : 0);
  const bool read = std::fread(file.data(), 1, file.size(), f) == file.size();
  std::fclose(f);
  if (!read) return 2;
  if (!load) return 0;
  QZCImageObject object;
  if (!object.Load(file.data(), static_cast<long>(file.size()))) return 1;
  QZCImageData& image = object.GetObjectData();
  return image.GetWidth() == kWidth && image.GetHeight() == kHeight ? 0 : 3;
}

struct Peak {
  double mib = 0;
  double seconds = 0;
  int status = -1;
};

// The peak resident size of this process: VmHWM belongs to the memory of
// the program since it was started, not to the parent's pages.
long PeakKiB() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
  std::fclose(f);
  return kib;
}

Peak RunChild(const std::string& self, const std::string& path, bool load) {
  Peak peak;
  const auto start = std::chrono::steady_clock::now();
  int out[2];
  if (pipe(out) != 0) return peak;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string mode = load ? "--load" : "--read";
  char* args[] = {const_cast<char*>(self.c_str()), const_cast<char*>(mode.c_str()), const_cast<char*>(path.c_str()),
                  nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  char text[64] = {};
  if (spawned == 0) {
    const ssize_t n = read(out[0], text, sizeof text - 1);
    if (n > 0) text[n] = 0;
  }
  close(out[0]);
  if (spawned != 0) return peak;
  int status = 0;
  waitpid(child, &status, 0);
  peak.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  peak.mib = std::strtol(text, nullptr, 10) / 1024.0;
  peak.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return peak;
}

struct Case {
  std::string name;
  Bytes file;
  int bits;  // of the loaded picture
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && (std::strcmp(argv[1], "--load") == 0 || std::strcmp(argv[1], "--read") == 0)) {
    const int result = Child(argv[2], std::strcmp(argv[1], "--load") == 0);
    std::printf("%ld\n", PeakKiB());
    return result;
  }

  QZCImageData colour;
  pxvbench::Generate(kWidth, kHeight, colour);
  QZCImageData indexed = colour;
  indexed.Quantize(8);
  QZCImageData grey;
  grey.Create(kWidth, kHeight, 8);
  for (int y = 0; y < kHeight; ++y) {
    const unsigned char* in = colour.GetBits(0, y);
    unsigned char* out = grey.GetBits(0, y);
    for (int x = 0; x < kWidth; ++x) out[x] = in[3 * x + 1];
  }
  QZCImageData mono = colour;
  mono.Quantize(1);

  QZCEncoderOptionsBMP plain;
  plain.SetOption(QZOPT_ENC_BMP_RLE, false);
  QZCEncoderOptionsBMP rle;
  rle.SetOption(QZOPT_ENC_BMP_RLE, true);
  std::vector<Case> cases = {
      {"BMP 24 bits", Saved(colour, QZFT_BMP, &plain), 24},
      {"BMP 8 bits", Saved(indexed, QZFT_BMP, &plain), 8},
      {"BMP 8 bits RLE8", Saved(indexed, QZFT_BMP, &rle), 8},
      {"PNG 24 bits", Saved(colour, QZFT_PNG), 24},
      {"PNG 8 bits", Saved(indexed, QZFT_PNG), 8},
      // A colour JPEG loads as a 32-bit picture.
      {"JPEG 24 bits", Saved(colour, QZFT_JPEG), 32},
      {"GIF 8 bits", Saved(indexed, QZFT_GIF), 8},
      // The MNG decoder always makes a 32-bit picture (the canvas libmng
      // draws on).
      {"MNG 24 bits", Saved(colour, QZFT_MNG), 32},
      {"JNG 24 bits", Jng24(colour), 32},
      {"PPM 24 bits", Saved(colour, QZFT_PPM), 24},
      {"PGM 8 bits", Saved(grey, QZFT_PGM), 8},
      {"PBM 1 bit", Saved(mono, QZFT_PBM), 1},
      {"CUT 8 bits", Saved(indexed, QZFT_CUT), 8},
      {"Sun raster 24 bits", Raster24(colour), 24},
      {"ILBM 8 bits", Ilbm8(indexed), 8},
      {"Paint Shop Pro 24 bits", Psp24(colour), 24},
  };

  char self[4096];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return 1;
  self[len] = 0;
  char dir[] = "/tmp/pxv_memoryXXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;

  std::printf("%d x %d; MiB; 'read' = a child that only reads the file, 'load' = one that loads it;\n", kWidth, kHeight);
  std::printf("'over' = load - read - picture, to hold to 16 MiB\n\n");
  std::printf("%-24s %8s %8s %8s %8s %8s %8s %7s %s\n", "file", "input", "picture", "read", "load", "over",
              "bound", "sec", "");
  bool within = true;
  for (const Case& c : cases) {
    if (c.file.empty()) {
      std::printf("%-24s not saved\n", c.name.c_str());
      within = false;
      continue;
    }
    const std::string path = std::string(dir) + "/file";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 1;
    std::fwrite(c.file.data(), 1, c.file.size(), f);
    std::fclose(f);
    // The best of three: the peak does not vary much, the time does.
    Peak read = RunChild(self, path, false), load = RunChild(self, path, true);
    for (int i = 0; i < 2; ++i) {
      const Peak r = RunChild(self, path, false), l = RunChild(self, path, true);
      if (r.mib < read.mib) read = r;
      if (l.mib < load.mib || (l.mib == load.mib && l.seconds < load.seconds)) load = l;
    }
    const double input = static_cast<double>(c.file.size()) / (1 << 20);
    const double picture =
        static_cast<double>((static_cast<size_t>(kWidth) * c.bits + 31) / 32 * 4 * kHeight) / (1 << 20);
    const double over = load.mib - read.mib - picture;
    const bool ok = load.status == 0 && over <= 16.0;
    within = within && ok;
    std::printf("%-24s %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %7.3f %s\n", c.name.c_str(), input, picture, read.mib,
                load.mib, over, read.mib + picture + 16.0, load.seconds,
                load.status != 0 ? ("LOAD FAILED " + std::to_string(load.status)).c_str()
                : ok             ? ""
                                 : "OVER THE BOUND");
    std::remove(path.c_str());
  }
  rmdir(dir);
  std::printf("\n%s\n", within ? "every load within picture + input + 16 MiB" : "SOME LOAD IS OVER THE BOUND");
  return 0;
}
