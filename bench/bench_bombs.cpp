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

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "HostileFiles.h"
#include "QZCImageObject.h"

namespace {

using hostile::Bytes;

struct Bomb {
  const char* name;
  double width, height;  // as declared
  int bits;              // the picture's depth the decoder would make
  std::function<Bytes()> make;
};

// The largest sizes: what the header's fields hold, and the square picture
// just under the 2 GiB a picture may take at the depth given.
constexpr uint32_t kMax31 = 0x7FFFFFFF;
constexpr uint32_t kMax32 = 0xFFFFFFFF;
constexpr uint32_t kGrey = 46340;   // 46340^2 bytes < 2^31 - 1
constexpr uint32_t kColour = 23170;  // 23170^2 x 4 bytes < 2^31 - 1

}  // namespace

int main() {
  using namespace hostile;
  const Bomb bombs[] = {
      {"BMP RLE8, data ends at once", kGrey, kGrey, 8, [] { return BmpRle8(kGrey, kGrey); }},
      {"BMP RLE8, largest header", kMax31, kMax31, 8, [] { return BmpRle8(kMax31, kMax31); }},
      {"PNG grey, no data", kGrey, kGrey, 8, [] { return PngHeader(kGrey, kGrey); }},
      {"PNG grey, largest header", kMax31, kMax31, 8, [] { return PngHeader(kMax31, kMax31); }},
      {"JPEG baseline, cut after the scan header", 23000, 23000, 32, [] { return JpegFrame(23000, 23000, false); }},
      {"JPEG progressive, cut after the scan header", 23000, 23000, 32, [] { return JpegFrame(23000, 23000, true); }},
      {"JPEG progressive 4:4:4, cut after the scan header", kColour, kColour, 32,
       [] { return JpegFrame(kColour, kColour, true, true); }},
      {"JPEG progressive, largest header", 65535, 65535, 32, [] { return JpegFrame(65535, 65535, true); }},
      {"GIF screen, one 1 x 1 image", kGrey, kGrey, 8, [] { return GifScreen(kGrey, kGrey); }},
      {"GIF screen, largest header", 65535, 65535, 8, [] { return GifScreen(65535, 65535); }},
      {"TIFF grey PackBits, one 2-byte strip", kGrey, kGrey, 8, [] { return TiffGrey(kGrey, kGrey); }},
      {"TIFF grey PackBits, largest header", kMax32, kMax32, 8, [] { return TiffGrey(kMax32, kMax32); }},
      {"JPEG-2000 codestream grey, empty tile", kGrey, kGrey, 8, [] { return J2kCodestream(kGrey, kGrey); }},
      {"JPEG-2000 codestream grey, 4-byte samples within 2 GiB", kColour, kColour, 8,
       [] { return J2kCodestream(kColour, kColour); }},
      {"JPEG-2000 codestream grey, largest header", kMax32, kMax32, 8,
       [] { return J2kCodestream(kMax32, kMax32); }},
      {"MNG frame and grey image, no data", kColour, kColour, 32, [] { return MngFrame(kColour, kColour); }},
      {"MNG frame, largest header", kMax31, kMax31, 32, [] { return MngFrame(kMax31, kMax31); }},
      {"JNG progressive, cut after the scan header", kColour, kColour, 32,
       [] { return JngFrame(kColour, kColour, true); }},
      {"JNG progressive 4:4:4 that libmng still takes", 10000, 10000, 32,
       [] { return JngFrame(10000, 10000, true, true); }},
      {"JNG progressive 4:4:4, cut after the scan header", 20000, 20000, 32,
       [] { return JngFrame(20000, 20000, true, true); }},
      {"JNG progressive, largest JPEG frame", 65535, 65535, 32, [] { return JngFrame(65535, 65535, true); }},
      {"PGM binary, one byte of data", kGrey, kGrey, 8, [] { return PgmRaw(kGrey, kGrey); }},
      {"PGM binary, largest header", kMax32, kMax32, 8, [] { return PgmRaw(kMax32, kMax32); }},
      {"Sun raster RLE8, one run", kGrey, kGrey, 8, [] { return SunRasterRle(kGrey, kGrey); }},
      {"Sun raster RLE8, largest header", kMax31, kMax31, 8, [] { return SunRasterRle(kMax31, kMax31); }},
      {"CUT, one run (largest header)", 32767, 32767, 8, [] { return CutRuns(32767, 32767); }},
      {"ILBM 8 planes ByteRun1, one run", kGrey, kGrey, 8, [] { return IlbmBody(kGrey, kGrey); }},
      {"ILBM 8 planes ByteRun1, largest header", 65535, 65535, 8, [] { return IlbmBody(65535, 65535); }},
      {"PSP 24-bit layer, empty zlib channels", 26754, 26754, 24, [] { return PspLayer(26754, 26754); }},
      {"PSP 24-bit layer, largest header", kMax31, kMax31, 24, [] { return PspLayer(kMax31, kMax31); }},
      {"PCX 8-bit run-length, one run", kGrey, kGrey, 8, [] { return PcxRuns(kGrey, kGrey); }},
      {"PCX 4 planes of 8 bits, largest header", 65536, 65536, 32, [] { return PcxRuns(65536, 65536, 4); }},
      {"Targa grey run-length, one packet", kGrey, kGrey, 8, [] { return TgaRuns(kGrey, kGrey); }},
      {"Targa 32-bit run-length, largest header", 65535, 65535, 32, [] { return TgaRuns(65535, 65535, 32); }},
  };
  std::printf("%-54s %-23s %6s %14s %7s %9s %8s\n", "file", "declares", "bytes", "asks MiB", "loaded", "peak MiB",
              "seconds");
  for (const Bomb& b : bombs) {
    const Bytes file = b.make();
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      // The machine is shared: a load that would take far more than its
      // bound fails here (reported as not loaded, peak at the limit) rather
      // than taking everyone's memory.
      const rlim_t limit = rlim_t{8} << 30;
      const rlimit space = {limit, limit};
      setrlimit(RLIMIT_AS, &space);
      QZCImageObject object;
      const bool ok = object.Load(file.data(), static_cast<long>(file.size()));
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    rusage usage;
    wait4(child, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const char* loaded = WIFEXITED(status) ? (WEXITSTATUS(status) == 0 ? "yes" : "no") : "crashed";
    char declared[32];
    std::snprintf(declared, sizeof declared, "%.0f x %.0f", b.width, b.height);
    const double asks = b.width * b.height * b.bits / 8 / (1024.0 * 1024.0);
    std::printf("%-54s %-23s %6zu %14.0f %7s %9.1f %8.2f\n", b.name, declared, file.size(), asks, loaded,
                usage.ru_maxrss / 1024.0, seconds);
    std::fflush(stdout);
  }
  return 0;
}
