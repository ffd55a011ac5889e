// An IFF ILBM file of 8 planes for the benchmarks: the header, colour map and
// body chunks around plane rows made by the caller.
#ifndef PXV_BENCH_BENCHILBM_H
#define PXV_BENCH_BENCHILBM_H

#include <cstdint>
#include <vector>

namespace pxvbench {

inline void PutBE(std::vector<unsigned char>& b, uint32_t v, int bytes) {
  for (int k = bytes - 1; k >= 0; --k) b.push_back(static_cast<unsigned char>(v >> (8 * k)));
}

// compression: 0 none, 1 ByteRun1 (body already packed); cmap: red, green,
// blue of 256 entries.
inline std::vector<unsigned char> IlbmForm(int width, int height, unsigned char compression,
                                           const std::vector<unsigned char>& cmap,
                                           const std::vector<unsigned char>& body) {
  std::vector<unsigned char> chunks;
  auto chunk = [&chunks](const char* id, const std::vector<unsigned char>& d) {
    chunks.insert(chunks.end(), id, id + 4);
    PutBE(chunks, static_cast<uint32_t>(d.size()), 4);
    chunks.insert(chunks.end(), d.begin(), d.end());
    if (d.size() & 1) chunks.push_back(0);
  };
  std::vector<unsigned char> bmhd;
  PutBE(bmhd, static_cast<uint32_t>(width), 2);
  PutBE(bmhd, static_cast<uint32_t>(height), 2);
  PutBE(bmhd, 0, 4);
  bmhd.insert(bmhd.end(), {8, 0, compression, 0, 0, 0, 1, 1});
  PutBE(bmhd, static_cast<uint32_t>(width), 2);
  PutBE(bmhd, static_cast<uint32_t>(height), 2);
  chunk("BMHD", bmhd);
  chunk("CMAP", cmap);
  chunk("BODY", body);
  std::vector<unsigned char> file = {'F', 'O', 'R', 'M'};
  PutBE(file, static_cast<uint32_t>(chunks.size() + 4), 4);
  file.insert(file.end(), {'I', 'L', 'B', 'M'});
  file.insert(file.end(), chunks.begin(), chunks.end());
  return file;
}

}  // namespace pxvbench

#endif
