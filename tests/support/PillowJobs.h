// Jobs for tools/processing_pillow.py: pictures written as raw files, one run
// of Pillow for a whole list, results read back.
#ifndef PXV_TEST_PILLOWJOBS_H
#define PXV_TEST_PILLOWJOBS_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace pxvtest {

// Under CI a missing Pillow fails the test; elsewhere it skips.
#define PXV_REQUIRE_PILLOW(python)                                          \
  do {                                                                      \
    if ((python).empty()) PXV_REFERENCE_UNAVAILABLE("no Python with Pillow (python3-pil)"); \
  } while (0)

class PillowJobs {
 public:
  explicit PillowJobs(const TempDir& dir) : m_dir(dir) {}

  // A new file name in the folder.
  std::string NewFile() { return m_dir.File("f" + std::to_string(m_next++)); }
  std::string Write(const std::vector<unsigned char>& data) {
    const std::string path = NewFile();
    WriteFile(path, data);
    return path;
  }
  // Adds a job; answers the path its result goes to.
  std::string Add(const std::string& op, const std::string& mode, long width, long height,
                  const std::vector<std::string>& inputs) {
    const std::string out = NewFile();
    m_list += op + " " + mode + " " + std::to_string(width) + " " + std::to_string(height) + " " + out;
    for (const std::string& in : inputs) m_list += " " + in;
    m_list += "\n";
    return out;
  }
  // Runs every job; true when Pillow finished them all.
  bool Run(const std::string& python) {
    const std::string jobs = m_dir.File("jobs.txt");
    WriteFile(jobs, std::vector<unsigned char>(m_list.begin(), m_list.end()));
    const std::string command =
        python + " " + std::string(PXV_TOOLS_DIR) + "/processing_pillow.py " + jobs + " 2>&1";
    std::string out;
    const int status = pxvtest::Run(command, &out);
    if (status != 0) ADD_FAILURE() << "Pillow failed: " << out;
    return status == 0;
  }

 private:
  const TempDir& m_dir;
  int m_next = 0;
  std::string m_list;
};

}  // namespace pxvtest

#endif
