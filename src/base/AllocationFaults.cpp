#include "base/AllocationFaults.h"

namespace pxv::faults {

std::atomic<int> g_imageAllocationSkip{-1};

bool TakeImageAllocation() {
  // One step per allocation, whichever thread makes it: exactly one of them
  // sees the count at 0 and fails.
  int left = g_imageAllocationSkip.load(std::memory_order_relaxed);
  while (left >= 0) {
    const int next = left > 0 ? left - 1 : -1;
    if (g_imageAllocationSkip.compare_exchange_weak(left, next, std::memory_order_relaxed)) return left == 0;
  }
  return false;
}

}  // namespace pxv::faults

int QZFailImageAllocationAfter(int skip) {
  return pxv::faults::g_imageAllocationSkip.exchange(skip < 0 ? -1 : skip, std::memory_order_relaxed);
}
