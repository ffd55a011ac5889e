#include <mutex>
#include <new>

#include "color/QZCColorManagementSystem.h"
#include "color/QZCColorSpaces.h"

namespace {
// The one colour-management system of the process; null until Initialize.
// Creating, terminating and looking it up are serialised, so decoders on
// several threads may meet an Initialize; terminating while another thread
// still converts through a colour space it looked up remains the caller's
// to avoid.
QZCColorManagementSystem* g_system = nullptr;
std::mutex g_systemLock;
}  // namespace

QZIColorSpace::~QZIColorSpace() = default;
QZIColorManagementSystem::~QZIColorManagementSystem() = default;

QZIColorSpace* QZIColorSpace::GetColorSpace(QZColorSpace id) {
  std::lock_guard<std::mutex> lock(g_systemLock);
  return g_system != nullptr ? g_system->Find(id) : nullptr;
}

bool QZIColorManagementSystem::Initialize() {
  std::lock_guard<std::mutex> lock(g_systemLock);
  if (g_system != nullptr) return true;
  QZCColorManagementSystem* system = new (std::nothrow) QZCColorManagementSystem;
  if (system == nullptr) return false;
  g_system = system;
  for (int32_t id = QZCS_LINEARRGB; id <= QZCS_GRAY; ++id) {
    QZIColorSpace* space = QZCreateBuiltinColorSpace(static_cast<QZColorSpace>(id));
    if (space != nullptr) system->AddIfAbsent(space);
  }
  return true;
}

bool QZIColorManagementSystem::IsInitialized() {
  std::lock_guard<std::mutex> lock(g_systemLock);
  return g_system != nullptr;
}

void QZIColorManagementSystem::Terminate() {
  std::lock_guard<std::mutex> lock(g_systemLock);
  if (g_system == nullptr) return;
  g_system->Clear();
  delete g_system;
  g_system = nullptr;
}

QZIColorManagementSystem* QZIColorManagementSystem::GetColorManagementSystem() {
  std::lock_guard<std::mutex> lock(g_systemLock);
  return g_system;
}

QZCColorManagementSystem::~QZCColorManagementSystem() { Clear(); }

QZIColorSpace* QZCColorManagementSystem::Find(QZColorSpace id) const {
  auto it = m_spaces.find(id);
  return it != m_spaces.end() ? it->second : nullptr;
}

void QZCColorManagementSystem::AddIfAbsent(QZIColorSpace* space) {
  const int32_t id = space->GetColorSpaceId();
  if (m_spaces.count(id) != 0) {
    delete space;
    return;
  }
  try {
    m_spaces.emplace(id, space);
  } catch (const std::bad_alloc&) {
    delete space;  // the id stays unregistered, as when the space itself could not be made
  }
}

void QZCColorManagementSystem::Clear() {
  for (auto& entry : m_spaces) {
    delete entry.second;
    entry.second = nullptr;
  }
  m_spaces.clear();
}

bool QZCColorManagementSystem::SetColorSpace(QZIColorSpace* space) {
  if (space == nullptr) return false;
  const int32_t id = space->GetColorSpaceId();
  auto it = m_spaces.find(id);
  if (it != m_spaces.end()) {
    if (it->second == space) return true;
    // Reusing the entry needs no allocation, so filing a replacement
    // cannot fail half-way.
    delete it->second;
    it->second = space;
    return true;
  }
  try {
    m_spaces.emplace(id, space);
  } catch (const std::bad_alloc&) {
    return false;  // not filed: the caller keeps the space
  }
  return true;
}

bool QZCColorManagementSystem::RestoreColorSpace(QZColorSpace id) {
  auto it = m_spaces.find(id);
  if (it == m_spaces.end() || it->second == nullptr) return false;
  delete it->second;
  it->second = nullptr;
  QZIColorSpace* fresh = QZCreateBuiltinColorSpace(id);
  if (fresh != nullptr) {
    it->second = fresh;
  } else {
    m_spaces.erase(it);  // an application id, or no memory: the id stays unregistered
  }
  return true;
}
