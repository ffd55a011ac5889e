// The tests' one progress notification: records every value it is given and
// answers false from call number cancelAt on (counting from 1; 0 never
// cancels).
#ifndef PXV_TESTS_SUPPORT_RECORDING_PROGRESS_H
#define PXV_TESTS_SUPPORT_RECORDING_PROGRESS_H

#include <vector>

#include "QZICodec.h"

namespace pxvtest {

class RecordingProgress : public QZIProgressNotification {
 public:
  explicit RecordingProgress(int cancelAfter = 0) : cancelAt(cancelAfter) {}
  bool OnProgress(int percent) override {
    values.push_back(percent);
    return cancelAt == 0 || static_cast<int>(values.size()) < cancelAt;
  }
  std::vector<int> values;
  int cancelAt = 0;
};

}  // namespace pxvtest

#endif
