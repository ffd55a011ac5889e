// Files of a few hundred bytes whose headers declare more than a picture
// may hold: every decoder refuses them before it (or the format library
// under it) asks for memory of that size, and leaves the image empty.
//
// Outside the sanitizer build this program counts the largest single
// request made to the C allocator (which the format libraries and operator
// new use too) while a load runs; under AddressSanitizer the allocator is
// the sanitizer's, and the tests check the results only.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "HostileFiles.h"
#include "QZCImageObject.h"

#if defined(__SANITIZE_ADDRESS__)
#define PXV_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PXV_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef PXV_COUNT_ALLOCATIONS
#define PXV_COUNT_ALLOCATIONS 1
#endif

#if PXV_COUNT_ALLOCATIONS
namespace {
std::atomic<size_t> g_largestRequest{0};
void Note(size_t bytes) {
  size_t seen = g_largestRequest.load(std::memory_order_relaxed);
  while (bytes > seen && !g_largestRequest.compare_exchange_weak(seen, bytes, std::memory_order_relaxed)) {
  }
}
}  // namespace

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t bytes) {
  Note(bytes);
  return __libc_malloc(bytes);
}
void* calloc(size_t count, size_t size) {
  Note(size != 0 && count > SIZE_MAX / size ? SIZE_MAX : count * size);
  return __libc_calloc(count, size);
}
void* realloc(void* p, size_t bytes) {
  Note(bytes);
  return __libc_realloc(p, bytes);
}
void* memalign(size_t alignment, size_t bytes) {
  Note(bytes);
  return __libc_memalign(alignment, bytes);
}
void* aligned_alloc(size_t alignment, size_t bytes) {
  Note(bytes);
  return __libc_memalign(alignment, bytes);
}
int posix_memalign(void** out, size_t alignment, size_t bytes) {
  Note(bytes);
  void* p = __libc_memalign(alignment, bytes);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
}
#endif

namespace {

using hostile::Bytes;

// Far below the smallest picture any of these files declares (2 GiB), far
// above what the header parsing and one row's working buffers take.
constexpr size_t kMostAnyRequest = size_t{64} << 20;

struct Case {
  const char* name;
  std::function<Bytes()> make;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class HostileHeader : public ::testing::TestWithParam<Case> {};

TEST_P(HostileHeader, IsRefusedBeforeAnythingOfItsSizeIsAllocated) {
  const Bytes file = GetParam().make();
  ASSERT_LT(file.size(), 1024u);
  QZCImageObject object;
#if PXV_COUNT_ALLOCATIONS
  g_largestRequest.store(0);
#endif
  const bool loaded = object.Load(file.data(), static_cast<long>(file.size()));
#if PXV_COUNT_ALLOCATIONS
  const size_t largest = g_largestRequest.load();
#endif
  EXPECT_FALSE(loaded);
  EXPECT_FALSE(object.GetObjectData().IsLoaded());
  EXPECT_EQ(object.GetObjectData().GetBits(), nullptr);
#if PXV_COUNT_ALLOCATIONS
  EXPECT_LE(largest, kMostAnyRequest) << "largest single allocation while loading";
#endif
}

using namespace hostile;
constexpr uint32_t kMax31 = 0x7FFFFFFF;
constexpr uint32_t kMax32 = 0xFFFFFFFF;

// Each format twice where its fields allow: just past the largest picture,
// and the largest size its header can state. A CUT file's 16-bit sizes
// cannot pass the limit; its largest file is refused for want of data.
const Case kCases[] = {
    {"BmpRle8JustPast", [] { return BmpRle8(46341, 46341); }},
    {"BmpRle8Largest", [] { return BmpRle8(kMax31, kMax31); }},
    {"BmpRle8BottomUpLargest", [] { return BmpRle8(kMax31, INT32_MIN + 1); }},
    {"PngGreyJustPast", [] { return PngHeader(46341, 46341); }},
    {"PngRgbaJustPast", [] { return PngHeader(23171, 23171, 6); }},
    {"PngLargest", [] { return PngHeader(kMax31, kMax31); }},
    {"JpegBaselineLargest", [] { return JpegFrame(65535, 65535, false); }},
    {"JpegProgressiveLargest", [] { return JpegFrame(65535, 65535, true); }},
    {"JpegProgressiveJustPast", [] { return JpegFrame(23171, 23171, true); }},
    {"GifLargestScreen", [] { return GifScreen(65535, 65535); }},
    {"TiffGreyJustPast", [] { return TiffGrey(46341, 46341); }},
    {"TiffLargest", [] { return TiffGrey(kMax32, kMax32); }},
    {"J2kGreyJustPast", [] { return J2kCodestream(46341, 46341); }},
    {"J2kLargest", [] { return J2kCodestream(kMax32, kMax32); }},
    {"MngJustPast", [] { return MngFrame(23171, 23171); }},
    {"MngLargest", [] { return MngFrame(kMax31, kMax31); }},
    {"JngProgressiveJustPast", [] { return JngFrame(23171, 23171, true); }},
    {"JngProgressiveLargest", [] { return JngFrame(65535, 65535, true); }},
    {"PgmJustPast", [] { return PgmRaw(46341, 46341); }},
    {"PgmLargest", [] { return PgmRaw(kMax32, kMax32); }},
    {"SunRasterJustPast", [] { return SunRasterRle(46341, 46341); }},
    {"SunRasterLargest", [] { return SunRasterRle(kMax31, kMax31); }},
    {"CutLargest", [] { return CutRuns(32767, 32767); }},
    {"IlbmJustPast", [] { return IlbmBody(46341, 46341); }},
    {"IlbmLargest", [] { return IlbmBody(65535, 65535); }},
    {"Ilbm24PlanesJustPast", [] { return IlbmBody(23171, 23171, 24); }},
    {"Psp24BitJustPast", [] { return PspLayer(26755, 26755); }},
    {"PspLargest", [] { return PspLayer(kMax31, kMax31); }},
    {"PcxGreyJustPast", [] { return PcxRuns(46341, 46341); }},
    {"PcxFourPlanesLargest", [] { return PcxRuns(65536, 65536, 4); }},
    {"TgaGreyJustPast", [] { return TgaRuns(46341, 46341); }},
    {"TgaColourLargest", [] { return TgaRuns(65535, 65535, 32); }},
};

INSTANTIATE_TEST_SUITE_P(Formats, HostileHeader, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The same builders at a small size load, so that the refusals above are
// the sizes' and not a fault in the files. (The PNG, MNG, JPEG-2000, TIFF,
// CUT and Paint Shop Pro files hold too little data for any picture, and
// fail at every size for that.)
TEST(HostileHeaderFiles, SmallForms) {
  struct Small {
    const char* name;
    Bytes file;
  };
  const Small smalls[] = {
      {"BMP", BmpRle8(16, 16)},
      {"GIF", GifScreen(16, 16)},
      {"JPEG", JpegFrame(16, 16, false)},
      {"JNG progressive", JngFrame(16, 16, true)},
      {"JNG baseline", JngFrame(16, 16, false)},
      {"PGM", PgmRaw(1, 1)},
      {"Sun raster", SunRasterRle(16, 16)},
      {"ILBM", IlbmBody(8, 8)},
      {"JPEG progressive", JpegFrame(16, 16, true)},
      {"PCX", PcxRuns(16, 16)},
      {"PCX four planes", PcxRuns(16, 16, 4)},
      {"Targa", TgaRuns(16, 16)},
      {"Targa colour", TgaRuns(16, 16, 32)},
  };
  for (const Small& s : smalls) {
    QZCImageObject object;
    EXPECT_TRUE(object.Load(s.file.data(), static_cast<long>(s.file.size()))) << s.name;
  }
}

}  // namespace
