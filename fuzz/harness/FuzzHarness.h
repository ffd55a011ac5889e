// What every fuzz target shares: the inputs not worth the time, the check
// that a loaded picture is whole (every byte is read into a checksum), a
// progress notification that checks its values and cancels on request, and
// the load of an input through one built-in decoder.
#ifndef PXV_FUZZ_HARNESS_FUZZHARNESS_H
#define PXV_FUZZ_HARNESS_FUZZHARNESS_H

#include <cstddef>
#include <cstdint>

#include "QZCImageData.h"
#include "QZICodec.h"

namespace pxvfuzz {

// Inputs skipped before loading: empty ones, ones above 64 MiB, JPEG
// frames, GIF screens, PCX and Targa headers of more than 16 megapixels, and
// JPEG-2000 pictures of more than 16 million samples (see the source).
// `plays`: the input goes to a decoder that plays metafiles, so a plain
// metafile is measured (by walking its records) too. `epsHeader`: the input
// goes to the EPS decoder, so a DOS EPS header's preview offsets are followed
// whether or not its magic survived.
bool IsSkipped(const uint8_t* data, size_t size, bool plays = true, bool epsHeader = false);

// Aborts unless the picture is loaded and consistent; reads its bytes.
void CheckPicture(QZCImageData& image);

// Checks the promise that values stay within 0 to 101, and cancels after a
// number of calls when the input's last byte asks for it (0xE0 and above:
// after (last & 0x1F) + 1 calls), to reach the cleanup paths.
class CheckingProgress : public QZIProgressNotification {
 public:
  CheckingProgress(const uint8_t* data, size_t size);
  bool OnProgress(int percent) override;

 private:
  int m_cancelAfter;
  int m_calls = 0;
};

// The whole per-decoder target: the built-in decoder of fileType is asked
// for the input's type and loads it, with the options a caller of that
// format may pass (chosen by the input's last-but-one byte); a load that succeeds must give a whole
// picture, one that fails must leave the picture empty.
int FuzzDecoder(LONG fileType, const uint8_t* data, size_t size);

}  // namespace pxvfuzz

#endif
