// A save killed half-way (the process gone, no chance to clean up) leaves
// neither a partial file beside the target nor a damaged target.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "QZCImageObject.h"
#include "TestSupport.h"

namespace {

// Kills its own process once the save is half done.
class KillHalfWay : public QZIProgressNotification {
 public:
  bool OnProgress(int percent) override {
    if (percent >= 50) ::kill(::getpid(), SIGKILL);
    return true;
  }
};

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = ::opendir(folder.c_str());
  while (dirent* e = d != nullptr ? ::readdir(d) : nullptr) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  if (d != nullptr) ::closedir(d);
  return names;
}

TEST(KilledSave, LeavesNoFileBehindAndTheTargetWhole) {
  pxvtest::TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string target = dir.File("picture.bmp");
  const std::vector<unsigned char> before = {'o', 'l', 'd'};
  ASSERT_TRUE(pxvtest::WriteFile(target, before));

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    QZCImageObject object;
    KillHalfWay kill;
    object.SetProgressNotification(&kill);
    if (object.GetObjectData().Create(2000, 1500, 24)) {
      const std::vector<WCHAR> path = pxvtest::Wide(target);
      object.Save(path.data(), QZFT_BMP);
    }
    ::_exit(3);  // not reached when the save reports progress
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save never reached half-way";

  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"picture.bmp"});
  std::vector<unsigned char> after;
  ASSERT_TRUE(pxvtest::ReadFile(target, after));
  EXPECT_EQ(after, before);
}

}  // namespace
