// Replays files through the fuzz target without libFuzzer, so that CTest
// runs the corpus and the regression inputs in every build.
//
//   fuzz_load_replay PATH...          files, or folders (their files)
//   fuzz_load_replay --corpus TYPE    shared corpus folder TYPE and TYPE/bad
//
// The shared corpus is found through PXV_CORPUS, else beside the source
// tree; when it is absent the program says so and exits with 77 (skipped).
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size);

#ifndef PXV_DEFAULT_CORPUS
#define PXV_DEFAULT_CORPUS "../shared/corpus"
#endif

namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void FilesOf(const std::string& path, std::vector<std::string>& out) {
  if (!IsFolder(path)) {
    out.push_back(path);
    return;
  }
  std::vector<std::string> found;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      const std::string full = path + "/" + e->d_name;
      struct stat st;
      if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) found.push_back(full);
    }
    ::closedir(dir);
  }
  std::sort(found.begin(), found.end());
  out.insert(out.end(), found.begin(), found.end());
}

bool Replay(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return false;
  }
  std::vector<unsigned char> data;
  unsigned char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
  std::fclose(f);
  LLVMFuzzerTestOneInput(data.data(), data.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--corpus") == 0 && i + 1 < argc) {
      const char* env = std::getenv("PXV_CORPUS");
      const std::string root = env != nullptr && *env != 0 ? env : PXV_DEFAULT_CORPUS;
      const std::string folder = root + "/" + argv[++i];
      if (!IsFolder(folder)) {
        std::printf("corpus folder %s is absent: skipped\n", folder.c_str());
        return 77;
      }
      FilesOf(folder, files);
      if (IsFolder(folder + "/bad")) FilesOf(folder + "/bad", files);
    } else {
      FilesOf(argv[i], files);
    }
  }
  int failed = 0;
  for (const std::string& file : files) {
    if (!Replay(file)) ++failed;
  }
  std::printf("replayed %zu files, %d unreadable\n", files.size() - failed, failed);
  return failed == 0 ? 0 : 1;
}
