// The image object: its codecs, its picture and the load and save roads.
#include "QZCImageObject.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "base/QZCException.h"
#include "codecs/BuiltinCodecs.h"
#include "io/QZCCodecRegistry.h"
#include "io/QZPath.h"

namespace {

QZCCodecRegistry* NewBuiltinRegistry() {
  QZCCodecRegistry* registry = new (std::nothrow) QZCCodecRegistry;
  if (registry != nullptr) QZRegisterBuiltinCodecs(*registry);
  return registry;
}

// Closes the stream at the end of a load or save and answers whether it
// succeeded: ok, and the stream closed without raising. A Close that raises
// is tried once more, since the stream must end up closed either way.
template <class Stream>
bool CloseAfter(Stream& stream, bool ok) {
  if (ok) {
    try {
      stream.Close();
      return true;
    } catch (...) {
    }
  }
  try {
    stream.Close();
  } catch (...) {
  }
  return false;
}

// A real string with a null module names a file; anything else (a 16-bit
// id in the pointer, or a module given) names a resource.
bool IsFilePath(const unsigned short* name, void* module) {
  return !IS_INTRESOURCE(name) && module == nullptr;
}

const unsigned short* ResourceId(unsigned int id) {
  return reinterpret_cast<const unsigned short*>(static_cast<uintptr_t>(id & 0xFFFFu));
}

// The output stream of a save to a path: a temporary file that the library
// created itself beside the target.
class TemporaryFileOStream : public QZCFileOStream {
 public:
  using QZCFileOStream::Attach;
};

// Where a save to path really goes: through a symbolic link to the file it
// names, as opening the path would.
std::string SaveTarget(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved != nullptr) {
      std::string target(resolved);
      std::free(resolved);
      return target;
    }
  }
  return path;
}

// Creates a new file in the folder of target, with the mode a new file gets
// (or the mode of the file it will replace). Answers the descriptor or -1.
int CreateTemporaryBeside(const std::string& target, std::string& temporary) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  struct stat existing;
  const bool replacing = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  // Keep the temporary's name within the folder's name limit whatever the
  // length of the target's.
  const std::string stem = base.substr(0, 96);
  static std::atomic<unsigned long> counter(0);
  for (int attempt = 0; attempt < 100; ++attempt) {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld.%lu.%lx.tmp", static_cast<long>(::getpid()), ++counter,
                  static_cast<unsigned long>(now.tv_nsec));
    temporary = folder + "." + stem + suffix;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (replacing) ::fchmod(fd, existing.st_mode & 07777);
      return fd;
    }
    if (errno != EEXIST && errno != EINTR) return -1;
  }
  return -1;
}

// A file with no name yet in the folder of target (O_TMPFILE), with the
// mode a new file gets (or the mode of the file it will replace). Killed
// before it is named, the save leaves nothing behind. Answers -1 where the
// file system has no such files, or where this process could not name one
// afterwards (no /proc).
int CreateUnnamedBeside(const std::string& target) {
#ifdef O_TMPFILE
  if (::access("/proc/self/fd", X_OK) != 0) return -1;
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
  struct stat existing;
  const bool replacing = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  int fd;
  do {
    fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0 && replacing) ::fchmod(fd, existing.st_mode & 07777);
  return fd;
#else
  (void)target;
  return -1;
#endif
}

// Gives the finished unnamed file the name temporary (a fresh name beside
// the target), from which a rename moves it over the target in one step.
bool NameUnnamed(int fd, const std::string& target, std::string& temporary) {
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string stem = (slash == std::string::npos ? target : target.substr(slash + 1)).substr(0, 96);
  static std::atomic<unsigned long> counter(0);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld.%lu.tmp", static_cast<long>(::getpid()), ++counter);
    temporary = folder + "." + stem + suffix;
    if (::linkat(AT_FDCWD, self, AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST && errno != EINTR) return false;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle.

QZCImageObject::QZCImageObject() : m_registry(nullptr), m_image(), m_progress(nullptr) {
  m_registry = NewBuiltinRegistry();
}

QZCImageObject::QZCImageObject(const QZCImageObject& source)
    : m_registry(nullptr), m_image(), m_progress(nullptr) {
  m_registry = NewBuiltinRegistry();
  m_image = const_cast<QZCImageData&>(source.m_image);
  m_progress = source.m_progress;
}

QZCImageObject& QZCImageObject::operator=(QZCImageObject& source) {
  if (this != &source) {
    m_image = source.m_image;
    m_progress = source.m_progress;
  }
  return *this;
}

QZCImageObject::~QZCImageObject() {
  if (m_registry != nullptr) {
    m_registry->RemoveAll();
    delete m_registry;
    m_registry = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Codecs.

bool QZCImageObject::AddCodec(LONG id, QZICodec* codec) {
  if (m_registry == nullptr) return false;
  try {
    return m_registry->AddCodec(id, codec);
  } catch (...) {
    return false;
  }
}

void QZCImageObject::RemoveCodec(LONG id, const QZCodecType& type) {
  if (m_registry == nullptr) return;
  try {
    m_registry->RemoveCodec(id, type);
  } catch (...) {
  }
}

QZICodecList* QZCImageObject::GetCodecs(const QZCodecType& type) {
  return m_registry == nullptr ? nullptr : m_registry->GetCodecs(type);
}

// ---------------------------------------------------------------------------
// Picture and notification.

QZCImageData& QZCImageObject::GetObjectData() { return m_image; }
QZCImageData* QZCImageObject::GetObjectDataPtr() { return &m_image; }

bool QZCImageObject::Attach(QZCImageData& image) {
  if (&image != &m_image && image.IsLoaded()) m_image = image;
  return m_image.IsLoaded();
}

void QZCImageObject::SetProgressNotification(QZIProgressNotification* progress) {
  if (progress != nullptr) m_progress = progress;
}

// ---------------------------------------------------------------------------
// Type detection.

LONG QZCImageObject::DetectFileType(QZCIStream& stream) {
  if (m_registry == nullptr) return -1;
  QZCCodecList& decoders = m_registry->Decoders();
  if (decoders.GetCount() == 0) return -1;
  return decoders.Detect(&stream);
}

LONG QZCImageObject::GetFileType(QZCIStream* stream) {
  if (stream == nullptr) return -1;
  try {
    return DetectFileType(*stream);
  } catch (...) {
    return -1;
  }
}

LONG QZCImageObject::GetFileType(const unsigned char* data, long size) {
  QZCMemoryIStream stream;
  if (!stream.Open(data, size)) return -1;
  return GetFileType(&stream);
}

LONG QZCImageObject::GetFileType(const unsigned short* name, void* module,
                                 const unsigned short* type) {
  if (IsFilePath(name, module)) {
    QZCFileIStream stream;
    if (!stream.Open(name)) return -1;
    return GetFileType(&stream);
  }
  QZCResourceIStream stream;
  if (!stream.Open(name, static_cast<HMODULE>(module), type)) return -1;
  return GetFileType(&stream);
}

LONG QZCImageObject::GetFileType(unsigned int id, void* module, const unsigned short* type) {
  QZCResourceIStream stream;
  if (!stream.Open(ResourceId(id), static_cast<HMODULE>(module), type)) return -1;
  return GetFileType(&stream);
}

// ---------------------------------------------------------------------------
// Loading.

bool QZCImageObject::LoadFromStream(QZCIStream& stream, QZCDecoderOptions* options) {
  // Up to the decoder's call the stream stays open: nothing has been read
  // for a load yet, and the caller may try it some other way.
  QZIDecoder* decoder = nullptr;
  try {
    const LONG id = DetectFileType(stream);
    if (id == -1 || m_registry == nullptr) return false;
    decoder = m_registry->GetDecoder(id);
    if (decoder == nullptr) return false;
    stream.Seek(0, QZSEEK_BEGIN);
  } catch (...) {
    return false;
  }
  bool loaded = false;
  try {
    loaded = decoder->Load(&stream, &m_image, m_progress, options);
  } catch (const QZCException& e) {
    e.Report();
  } catch (...) {
  }
  return CloseAfter(stream, loaded);
}

bool QZCImageObject::Load(QZCIStream* stream, QZCDecoderOptions* options) {
  if (stream == nullptr) return false;
  return LoadFromStream(*stream, options);
}

bool QZCImageObject::Load(const unsigned char* data, long size, QZCDecoderOptions* options) {
  QZCMemoryIStream stream;
  if (!stream.Open(data, size)) return false;
  return LoadFromStream(stream, options);
}

bool QZCImageObject::Load(const unsigned short* name, QZCDecoderOptions* options, void* module,
                          const unsigned short* type) {
  if (IsFilePath(name, module)) {
    QZCFileIStream stream;
    if (!stream.Open(name)) return false;
    return LoadFromStream(stream, options);
  }
  QZCResourceIStream stream;
  if (!stream.Open(name, static_cast<HMODULE>(module), type)) return false;
  return LoadFromStream(stream, options);
}

bool QZCImageObject::Load(unsigned int id, QZCDecoderOptions* options, void* module,
                          const unsigned short* type) {
  QZCResourceIStream stream;
  if (!stream.Open(ResourceId(id), static_cast<HMODULE>(module), type)) return false;
  return LoadFromStream(stream, options);
}

// ---------------------------------------------------------------------------
// Saving.

QZIEncoder* QZCImageObject::FindEncoder(LONG fileType) {
  if (m_registry == nullptr) return nullptr;
  return m_registry->GetEncoder(fileType);
}

bool QZCImageObject::SaveToStream(QZCOStream& stream, QZIEncoder& encoder,
                                  QZCEncoderOptions* options) {
  bool saved = false;
  try {
    // An empty picture fails as its encoder would, so the stream ends up
    // closed like after any other failed save.
    saved = m_image.IsLoaded() && encoder.Save(&stream, &m_image, m_progress, options);
  } catch (const QZCException& e) {
    e.Report();
  } catch (...) {
  }
  if (!CloseAfter(stream, saved)) return false;
  // The last bytes reach a file only at Close; a file that could not take
  // them is no saved picture.
  QZCFileOStream* file = dynamic_cast<QZCFileOStream*>(&stream);
  return file == nullptr || !file->HasFailed();
}

bool QZCImageObject::Save(QZCOStream* stream, LONG fileType, QZCEncoderOptions* options) {
  if (stream == nullptr) return false;
  QZIEncoder* encoder = FindEncoder(fileType);
  if (encoder == nullptr) return false;
  return SaveToStream(*stream, *encoder, options);
}

bool QZCImageObject::Save(const unsigned short* path, LONG fileType, QZCEncoderOptions* options) {
  if (path == nullptr) return false;
  // Everything that can be refused without writing is refused first, so
  // that a save that cannot happen leaves the path alone.
  QZIEncoder* encoder = FindEncoder(fileType);
  if (encoder == nullptr || !m_image.IsLoaded()) return false;
  try {
    std::string name;
    if (!QZPathToUtf8(path, name) || name.empty()) return false;
    const std::string target = SaveTarget(name);
    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
      if (S_ISDIR(st.st_mode)) return false;
      // A device or a pipe holds no previous file to keep, and must not be
      // replaced by one: write into it.
      QZCFileOStream stream;
      if (!stream.Open(path)) return false;
      return SaveToStream(stream, *encoder, options);
    }
    // Renaming needs only the folder's permission, but a file the caller may
    // not write must not be replaced: writing it in place would be refused.
    // Opening it for writing without truncating tells, and changes nothing.
    if (exists) {
      int probe;
      do {
        probe = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      } while (probe < 0 && errno == EINTR);
      if (probe < 0) return false;
      ::close(probe);
    }
    std::string temporary;
    // The picture is written to a file without a name where the file system
    // allows it, so that a process killed in the middle of a save leaves no
    // partial file behind; elsewhere to a named temporary file.
    const int unnamed = CreateUnnamedBeside(target);
    int fd = unnamed >= 0 ? ::fcntl(unnamed, F_DUPFD_CLOEXEC, 0) : CreateTemporaryBeside(target, temporary);
    if (fd < 0) {
      if (unnamed >= 0) ::close(unnamed);
      return false;
    }
    bool saved;
    {
      TemporaryFileOStream stream;
      stream.Attach(fd);
      saved = SaveToStream(stream, *encoder, options);
    }
    if (unnamed >= 0) {
      // The stream closed its own descriptor; this one still holds the
      // finished file, which gets a name only now.
      if (saved) saved = NameUnnamed(unnamed, target, temporary);
      ::close(unnamed);
      if (!saved) return false;
    }
    // Only a whole file takes the path's place; rename replaces it in one
    // step, so the path always names either the old file or the new one.
    if (saved && ::rename(temporary.c_str(), target.c_str()) != 0) saved = false;
    if (!saved) ::unlink(temporary.c_str());
    return saved;
  } catch (const QZCException& e) {
    e.Report();
    return false;
  } catch (...) {
    return false;
  }
}
