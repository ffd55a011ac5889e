#include "io/QZProgress.h"

#include <climits>
#include <cmath>

#include "base/QZCException.h"

namespace {

bool ToPercent(double value, int& percent) {
  // Converting a value outside int's range (or not a number) is undefined,
  // and such a value is no percentage anyway.
  if (!(value >= static_cast<double>(INT_MIN) && value <= static_cast<double>(INT_MAX)))
    return false;
  percent = static_cast<int>(value);
  return true;
}

}  // namespace

bool QZRowProgressValue(long n, long total, int& percent) {
  if (total <= 0) return false;
  const double scaled = std::trunc((100.0 / static_cast<double>(total)) * static_cast<double>(n));
  return ToPercent(scaled + 1.0, percent);
}

bool QZRowProgressValueFromBottom(long y, long total, int& percent) {
  if (total <= 0) return false;
  const double scaled = std::trunc((100.0 / static_cast<double>(total)) * static_cast<double>(y));
  return ToPercent(100.0 - scaled, percent);
}

void QZReportProgress(QZIProgressNotification* progress, int percent) {
  if (progress == nullptr) return;
  if (!progress->OnProgress(percent)) throw QZCException(QZERR_CANCELLED, "", -1);
}

void QZReportRowProgress(QZIProgressNotification* progress, long n, long total) {
  int percent;
  if (progress != nullptr && QZRowProgressValue(n, total, percent))
    QZReportProgress(progress, percent);
}

void QZReportRowProgressFromBottom(QZIProgressNotification* progress, long y, long total) {
  int percent;
  if (progress != nullptr && QZRowProgressValueFromBottom(y, total, percent))
    QZReportProgress(progress, percent);
}
