// The colour-management system: the process's one filing of colour spaces
// by id, which the built-in spaces consult when they route a conversion.
#ifndef PXV_COLOR_QZCCOLORMANAGEMENTSYSTEM_H
#define PXV_COLOR_QZCCOLORMANAGEMENTSYSTEM_H

#include <map>

#include "QZIColorSpace.h"

class QZCColorManagementSystem : public QZIColorManagementSystem {
 public:
  QZCColorManagementSystem() = default;
  QZCColorManagementSystem(const QZCColorManagementSystem&) = delete;
  QZCColorManagementSystem& operator=(const QZCColorManagementSystem&) = delete;
  ~QZCColorManagementSystem() override;

  bool SetColorSpace(QZIColorSpace* space) override;
  bool RestoreColorSpace(QZColorSpace id) override;

  QZIColorSpace* Find(QZColorSpace id) const;
  // Files a built-in space unless the id is taken (used while initialising).
  void AddIfAbsent(QZIColorSpace* space);
  // Deletes every filed space in ascending id order.
  void Clear();

 private:
  std::map<int32_t, QZIColorSpace*> m_spaces;
};

#endif
