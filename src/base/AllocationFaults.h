// A test hook that makes a chosen picture allocation fail, so that the
// failure paths behind QZCImageData::Create can be walked one by one. It is
// internal: the tests reach it through the static library, applications
// never see it. Off unless a test turns it on; while off, Create pays one
// relaxed atomic load.
#ifndef PXV_BASE_ALLOCATIONFAULTS_H
#define PXV_BASE_ALLOCATIONFAULTS_H

#include <atomic>

namespace pxv::faults {
// Picture allocations still to let through before the failing one; -1 off.
extern std::atomic<int> g_imageAllocationSkip;
bool TakeImageAllocation();
}  // namespace pxv::faults

// Lets the next `skip` picture allocations succeed and makes the one after
// them fail; the hook then turns itself off. -1 turns it off at once.
// Answers the setting it replaces: -1 when the failure has already happened
// (or the hook was off), else the allocations that were still to come.
int QZFailImageAllocationAfter(int skip);

// Whether the picture allocation being made now is to fail. Called by
// QZCImageData::Create once per picture, only when it really allocates.
inline bool QZImageAllocationFails() {
  if (pxv::faults::g_imageAllocationSkip.load(std::memory_order_relaxed) < 0) return false;
  return pxv::faults::TakeImageAllocation();
}

#endif
