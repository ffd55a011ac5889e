// One per-decoder fuzz target: built once for each line of targets.txt,
// with PXV_FUZZ_FILE_TYPE set to that line's file-type id.
#include "FuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pxvfuzz::FuzzDecoder(PXV_FUZZ_FILE_TYPE, data, size);
}
