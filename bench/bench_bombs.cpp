// Small files that declare the largest picture their headers allow, loaded
// one per child process: whether the load ends in success or failure, the
// child's peak memory and the time it took. A report, not a test: run it by
// hand (`build/bench/bench_bombs`) and compare with the picture's own size.
//
// What a decoder may take for such a file is bounded by the largest picture
// the library makes (2 GiB) plus the format library's working memory, held
// to the same bound.
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <jpeglib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QZCImageObject.h"

namespace {

typedef std::vector<unsigned char> Bytes;

void Put16LE(Bytes& b, unsigned v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
void Put32LE(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}
void Put32BE(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back((v >> (8 * i)) & 0xFF);
}

// An RLE8 bitmap of 46340 x 46340 whose data ends at once.
Bytes BmpRle() {
  Bytes b = {'B', 'M'};
  Put32LE(b, 14 + 40 + 1024 + 2);
  Put32LE(b, 0);
  Put32LE(b, 14 + 40 + 1024);
  Put32LE(b, 40);
  Put32LE(b, 46340);
  Put32LE(b, 46340);
  Put16LE(b, 1);
  Put16LE(b, 8);
  Put32LE(b, 1);  // BI_RLE8
  for (int i = 0; i < 5; ++i) Put32LE(b, 0);
  b.resize(b.size() + 1024, 0);
  b.push_back(0);
  b.push_back(1);  // end of bitmap
  return b;
}

uint32_t Crc(const unsigned char* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// A PNG whose header states 46340 x 46340 grey pixels, with no data.
Bytes PngHeader() {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes chunk = {'I', 'H', 'D', 'R'};
  Put32BE(chunk, 46340);
  Put32BE(chunk, 46340);
  chunk.insert(chunk.end(), {8, 0, 0, 0, 0});
  Put32BE(b, 13);
  b.insert(b.end(), chunk.begin(), chunk.end());
  Put32BE(b, Crc(chunk.data(), chunk.size()));
  Bytes end = {'I', 'E', 'N', 'D'};
  Put32BE(b, 0);
  b.insert(b.end(), end.begin(), end.end());
  Put32BE(b, Crc(end.data(), end.size()));
  return b;
}

// A JPEG of 8 x 8 pixels (progressive or not) whose frame header is then
// made to state width x height, cut after its first scan header.
Bytes JpegFrame(int width, int height, bool progressive) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = 8;
  cinfo.image_height = 8;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  unsigned char row[24] = {};
  for (int y = 0; y < 8; ++y) {
    JSAMPROW p = row;
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes file(out, out + size);
  std::free(out);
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

// A GIF whose screen is 46340 x 46340, with one 1 x 1 image.
Bytes GifScreen() {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  Put16LE(b, 46340);
  Put16LE(b, 46340);
  b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
  b.insert(b.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B});
  return b;
}

struct Bomb {
  const char* name;
  std::function<Bytes()> make;
};

}  // namespace

int main() {
  const Bomb bombs[] = {
      {"BMP RLE8 46340 x 46340, data ends at once", BmpRle},
      {"PNG header 46340 x 46340 grey, no data", PngHeader},
      {"JPEG baseline 23000 x 23000, cut after the scan header", [] { return JpegFrame(23000, 23000, false); }},
      {"JPEG progressive 23000 x 23000, cut after the scan header", [] { return JpegFrame(23000, 23000, true); }},
      {"JPEG progressive 65500 x 65500 (more than a picture may hold)", [] { return JpegFrame(65500, 65500, true); }},
      {"GIF screen 46340 x 46340, one 1 x 1 image", GifScreen},
  };
  std::printf("%-64s %8s %8s %10s %8s\n", "file", "bytes", "loaded", "peak MiB", "seconds");
  for (const Bomb& b : bombs) {
    const Bytes file = b.make();
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      QZCImageObject object;
      const bool ok = object.Load(file.data(), static_cast<long>(file.size()));
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    rusage usage;
    wait4(child, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const char* loaded = WIFEXITED(status) ? (WEXITSTATUS(status) == 0 ? "yes" : "no") : "crashed";
    std::printf("%-64s %8zu %8s %10.1f %8.2f\n", b.name, file.size(), loaded, usage.ru_maxrss / 1024.0, seconds);
  }
  return 0;
}
