// Streams: the memory stream at every boundary, file input and buffered
// output checked against the file on disk, resources through the platform's
// table.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "QZStreams.h"
#include "TestSupport.h"

namespace {

using pxvtest::TempDir;
using pxvtest::Wide;

// Asks the file system, so bytes still waiting in a stream's buffer do not count. A missing file
// gives -1, distinct from an empty one.
long FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// ---------------------------------------------------------------------------
// Memory stream.

struct MemoryStep {
  const char* what;
  char call;  // 'S' seek, 'R' read
  long a;     // seek offset or read count
  // Used by seeks; the read steps leave it 0.
  long origin;
  long answer;
  // Checked after failed calls too, which must leave the position alone.
  long positionAfter;
};

TEST(MemoryIStream, SeekAndReadAtEveryBoundary) {
  const unsigned char block[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The steps share one stream and each starts where the one before ended, so their order matters.
  // From 6 a read of 8 gets the 4 bytes left. A read exactly at the end answers 0, but one beyond
  // the end, at 20, answers -1.
  const MemoryStep steps[] = {
      {"to the end", 'S', 0, QZSEEK_END, 10, 10},
      {"back from the end", 'S', -4, QZSEEK_END, 6, 6},
      {"read clipped at the end", 'R', 8, 0, 4, 10},
      {"read at the end", 'R', 8, 0, 0, 10},
      {"beyond the end", 'S', 20, QZSEEK_BEGIN, 20, 20},
      {"read beyond the end", 'R', 1, 0, -1, 20},
      {"back to the start", 'S', 0, QZSEEK_BEGIN, 0, 0},
      {"before the start", 'S', -1, QZSEEK_BEGIN, -1, 0},
      {"before the start from here", 'S', -1, QZSEEK_CURRENT, -1, 0},
      {"before the start from the end", 'S', -11, QZSEEK_END, -1, 0},
      {"exactly the start from the end", 'S', -10, QZSEEK_END, 0, 0},
      {"negative count", 'R', -1, 0, -1, 0},
      {"empty read", 'R', 0, 0, 0, 0},
      {"unknown origin 0", 'S', 0, 0, -1, 0},
      {"unknown origin 4", 'S', 0, 4, -1, 0},
      {"read all", 'R', 10, 0, 10, 10},
      {"forward from here", 'S', 5, QZSEEK_CURRENT, 15, 15},
      {"huge offset overflows", 'S', 0x7FFFFFFFFFFFFFFFL, QZSEEK_CURRENT, -1, 15},
  };
  QZCMemoryIStream stream;
  ASSERT_TRUE(stream.Open(block, 10));
  for (const MemoryStep& s : steps) {
    SCOPED_TRACE(s.what);
    // Larger than the longest read asked for, which is 10 bytes.
    unsigned char out[32];
    std::memset(out, 0xEE, sizeof out);
    const long answer = s.call == 'S' ? stream.Seek(s.a, s.origin) : stream.Read(out, s.a);
    EXPECT_EQ(answer, s.answer);
    EXPECT_EQ(stream.Tell(), s.positionAfter);
    EXPECT_EQ(stream.GetSize(), 10);
  }
}

TEST(MemoryIStream, ReadCopiesTheBytesAtThePosition) {
  const unsigned char block[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
  QZCMemoryIStream stream;
  ASSERT_TRUE(stream.Open(block, 6));
  ASSERT_EQ(stream.Seek(-4, QZSEEK_END), 2);
  // Zeroed, so that the four bytes read are followed by a terminator for the string comparison.
  char out[8] = {};
  EXPECT_EQ(stream.Read(out, 8), 4);
  EXPECT_STREQ(out, "cdef");
}

TEST(MemoryIStream, OpenRefusesMissingOrEmptyBlocks) {
  const unsigned char byte = 1;
  QZCMemoryIStream stream;
  EXPECT_FALSE(stream.Open(nullptr, 5));
  EXPECT_FALSE(stream.Open(&byte, 0));
  EXPECT_FALSE(stream.Open(&byte, -3));
  EXPECT_FALSE(stream.IsOpen());
  unsigned char out;
  // On a stream without a block, reading, seeking and the size all answer -1, not 0, which would
  // look like the end of the data.
  EXPECT_EQ(stream.Read(&out, 1), -1);
  EXPECT_EQ(stream.Seek(0, QZSEEK_BEGIN), -1);
  EXPECT_EQ(stream.GetSize(), -1);
  stream.Close();  // nothing to do, no harm
}

TEST(MemoryIStream, CloseKeepsServingTheBorrowedBlock) {
  const unsigned char block[3] = {7, 8, 9};
  QZCMemoryIStream stream;
  ASSERT_TRUE(stream.Open(block, 3));
  // The block belongs to the caller and Close does not let go of it, so it must stay valid for as
  // long as the stream may be read.
  stream.Close();
  EXPECT_TRUE(stream.IsOpen());
  unsigned char out[3];
  EXPECT_EQ(stream.Read(out, 3), 3);
  EXPECT_EQ(out[2], 9);
}

// ---------------------------------------------------------------------------
// File input.

TEST(FileIStream, LifeCycle) {
  TempDir dir;
  const std::string path = dir.File("in.bin");
  ASSERT_TRUE(pxvtest::WriteFile(path, {1, 2, 3, 4, 5}));
  QZCFileIStream stream;
  EXPECT_FALSE(stream.IsOpen());
  EXPECT_EQ(stream.GetSize(), -1);
  // A closed stream answers -1 even for an empty read.
  EXPECT_EQ(stream.Read(nullptr, 0), -1);
  ASSERT_TRUE(stream.Open(Wide(path).data()));
  EXPECT_EQ(stream.GetSize(), 5);
  EXPECT_EQ(stream.Tell(), 0);
  unsigned char out[8] = {};
  // Offset 3 of 5 leaves two bytes, so the read of 8 answers 2 and the one after it 0.
  EXPECT_EQ(stream.Seek(-2, QZSEEK_END), 3);
  EXPECT_EQ(stream.Read(out, 8), 2);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(stream.Read(out, 8), 0);
  EXPECT_EQ(stream.Read(out, -1), -1);
  EXPECT_EQ(stream.Seek(-1, QZSEEK_BEGIN), -1);
  EXPECT_EQ(stream.Seek(0, 7), -1);
  stream.Close();
  EXPECT_FALSE(stream.IsOpen());
  // The size stays known after Close, while reads and seeks fail.
  EXPECT_EQ(stream.GetSize(), 5);
  EXPECT_EQ(stream.Read(out, 1), -1);
  EXPECT_EQ(stream.Seek(0, QZSEEK_BEGIN), -1);
  stream.Close();
}

TEST(FileIStream, OpenRefusals) {
  TempDir dir;
  QZCFileIStream stream;
  EXPECT_FALSE(stream.Open(nullptr));
  EXPECT_FALSE(stream.Open(Wide(dir.File("missing")).data()));
  EXPECT_FALSE(stream.Open(Wide(dir.Path()).data())) << "a folder is not a file";
  // An unpaired surrogate names no file: it is refused, not replaced.
  ASSERT_TRUE(pxvtest::WriteFile(dir.File("x"), {1}));
  // The file x exists, so a conversion that just dropped the bad unit would open it and be
  // noticed.
  std::vector<WCHAR> path = Wide(dir.File("x"));
  // Inserted before the terminating zero, the last element. A high surrogate with no low one after
  // it is unpaired.
  path.insert(path.end() - 1, 0xD800);
  EXPECT_FALSE(stream.Open(path.data()));
  std::vector<WCHAR> low = Wide(dir.File("x"));
  // The other half on its own: a low surrogate with no high one before it.
  low.insert(low.end() - 1, 0xDC00);
  EXPECT_FALSE(stream.Open(low.data()));
  EXPECT_FALSE(stream.IsOpen());
}

TEST(FileIStream, NonAsciiPathsRoundTrip) {
  TempDir dir;
  // A Latin letter and a character outside the basic plane (a surrogate pair).
  const std::string path = dir.File("bild-\xC3\xA4-\xF0\x9F\x8E\xA8.bin");
  // The file is created from the UTF-8 name and opened through the UTF-16 one, so both must lead
  // to the same bytes on disk.
  ASSERT_TRUE(pxvtest::WriteFile(path, {42}));
  QZCFileIStream stream;
  ASSERT_TRUE(stream.Open(Wide(path).data()));
  unsigned char b = 0;
  EXPECT_EQ(stream.Read(&b, 1), 1);
  EXPECT_EQ(b, 42);
}

// ---------------------------------------------------------------------------
// Buffered file output.

struct WriteCase {
  const char* what;
  std::vector<long> writes;  // byte counts of successive writes
  // The remainder is still in the stream's buffer at this point and reaches the disk at Close.
  long onDiskBeforeClose;
};

TEST(FileOStream, BufferingAgainstTheFileOnDisk) {
  // The buffer holds 8192 bytes and is written when a further byte needs room, not when it becomes
  // full. So 20000 bytes put two buffers, 16384, on disk and keep 3616. Writing 100 and then 8150
  // makes 8250: 8192 go out and 58 wait.
  const WriteCase cases[] = {
      {"one full buffer waits", {8192}, 0},
      {"the next byte writes it out", {8192, 1}, 8192},
      {"a large write leaves the rest buffered", {20000}, 16384},
      {"a write that overflows a partial buffer", {100, 8150}, 8192},
      {"small writes gather", {10, 20, 30}, 0},
      {"exactly two buffers", {16384}, 8192},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.File("out.bin");
    std::vector<unsigned char> expected;
    {
      QZCFileOStream stream;
      ASSERT_TRUE(stream.Open(Wide(path).data()));
      for (long n : c.writes) {
        std::vector<unsigned char> chunk(static_cast<size_t>(n));
        // Each chunk starts from the number of bytes before it, so the second chunk of 100, 8150
        // begins with 100 and not with 0 again.
        for (long i = 0; i < n; ++i) chunk[i] = static_cast<unsigned char>(expected.size() + i * 7);
        expected.insert(expected.end(), chunk.begin(), chunk.end());
        EXPECT_EQ(stream.Write(chunk.data(), n), n);
      }
      // Has to be measured before Close, which writes the rest.
      EXPECT_EQ(FileSize(path), c.onDiskBeforeClose);
      stream.Close();
      EXPECT_FALSE(stream.IsOpen());
      EXPECT_FALSE(stream.HasFailed());
    }
    std::vector<unsigned char> got;
    ASSERT_TRUE(pxvtest::ReadFile(path, got));
    EXPECT_EQ(got, expected) << "every byte, in order";
  }
}

TEST(FileOStream, SeekWritesTheBufferFirst) {
  TempDir dir;
  const std::string path = dir.File("out.bin");
  QZCFileOStream stream;
  ASSERT_TRUE(stream.Open(Wide(path).data()));
  ASSERT_EQ(stream.Write("abcdefghij", 10), 10);
  EXPECT_EQ(FileSize(path), 0);
  // Moves nowhere, yet the buffer must go out first: the file grows from 0 to 10 bytes.
  EXPECT_EQ(stream.Seek(0, QZSEEK_CURRENT), 10);
  EXPECT_EQ(FileSize(path), 10);
  EXPECT_EQ(stream.Seek(2, QZSEEK_BEGIN), 2);
  ASSERT_EQ(stream.Write("XY", 2), 2);
  // "XY" has replaced "cd" without making the file longer, so one before the end is 9, and Z
  // replaces the j.
  EXPECT_EQ(stream.Seek(-1, QZSEEK_END), 9);
  ASSERT_EQ(stream.Write("Z", 1), 1);
  EXPECT_EQ(stream.Seek(0, 9), -1);
  stream.Close();
  std::vector<unsigned char> got;
  ASSERT_TRUE(pxvtest::ReadFile(path, got));
  EXPECT_EQ(std::string(got.begin(), got.end()), "abXYefghiZ");
}

TEST(FileOStream, DestructionWritesWhatIsBuffered) {
  TempDir dir;
  const std::string path = dir.File("out.bin");
  {
    // Never closed by hand; the end of the block has to write the five bytes.
    QZCFileOStream stream;
    ASSERT_TRUE(stream.Open(Wide(path).data()));
    ASSERT_EQ(stream.Write("12345", 5), 5);
  }
  EXPECT_EQ(FileSize(path), 5);
}

TEST(FileOStream, NewFilesGetTheUsualModeAndOpenTruncates) {
  TempDir dir;
  const std::string path = dir.File("new.bin");
  // Fixes the mask so the expected mode does not depend on the environment: 0666 without 022 is
  // 0644. The mask belongs to the whole process, so the old one is put back afterwards.
  const mode_t old = ::umask(022);
  {
    QZCFileOStream stream;
    ASSERT_TRUE(stream.Open(Wide(path).data())) << "a path that does not exist yet is created";
    stream.Write("abc", 3);
  }
  ::umask(old);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  {
    QZCFileOStream stream;
    // Opened and closed without a write: opening alone empties the three-byte file.
    ASSERT_TRUE(stream.Open(Wide(path).data()));
  }
  EXPECT_EQ(FileSize(path), 0);
}

TEST(FileOStream, RefusalsAndClosedState) {
  TempDir dir;
  QZCFileOStream stream;
  EXPECT_FALSE(stream.Open(nullptr));
  EXPECT_FALSE(stream.Open(Wide(dir.Path()).data()));
  // Folders missing on the way are not created.
  EXPECT_FALSE(stream.Open(Wide(dir.File("no/such/folder")).data()));
  EXPECT_EQ(stream.Write("a", 1), -1);
  EXPECT_EQ(stream.Seek(0, QZSEEK_BEGIN), -1);
  stream.Close();
  // The refused opens before must not keep the same stream from opening a valid path.
  ASSERT_TRUE(stream.Open(Wide(dir.File("ok")).data()));
  EXPECT_EQ(stream.Write("a", -1), -1);
  // A null pointer is accepted when there is nothing to write.
  EXPECT_EQ(stream.Write(nullptr, 0), 0);
}

TEST(FileOStream, AFullDeviceIsReported) {
  // On Linux this device accepts an open and fails writes for lack of space. Systems without it
  // skip the test.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  QZCFileOStream stream;
  ASSERT_TRUE(stream.Open(Wide("/dev/full").data()));
  // More than the 8192 bytes of one buffer, so the device is written to during Write and the error
  // shows in its answer.
  std::vector<unsigned char> chunk(9000, 1);
  EXPECT_EQ(stream.Write(chunk.data(), 9000), -1) << "the first buffer cannot be written";
  EXPECT_TRUE(stream.HasFailed());

  QZCFileOStream small;
  ASSERT_TRUE(small.Open(Wide("/dev/full").data()));
  // Ten bytes just go into the buffer, so Write reports success. The error comes up at Close, and
  // a caller has to ask HasFailed after closing to learn of it.
  EXPECT_EQ(small.Write(chunk.data(), 10), 10);
  small.Close();
  EXPECT_TRUE(small.HasFailed()) << "the final write at Close failed";
}

// ---------------------------------------------------------------------------
// Resources.

TEST(ResourceIStream, ByNameAndById) {
  const unsigned char bytes[] = {'P', 'X', 'V', 0, 1, 2};
  std::vector<WCHAR> type = Wide("PICTURE");
  std::vector<WCHAR> name = Wide("Logo");
  ASSERT_TRUE(QZRegisterResource(nullptr, type.data(), name.data(), bytes, sizeof bytes));
  // Registers the first four of the same bytes under a number, so the sizes 6 and 4 tell the two
  // entries apart.
  ASSERT_TRUE(QZRegisterResource(nullptr, type.data(), MAKEINTRESOURCEW(101), bytes, 4));

  QZCResourceIStream byName;
  ASSERT_TRUE(byName.Open(name.data(), nullptr, type.data()));
  EXPECT_EQ(byName.GetSize(), 6);
  unsigned char out[8] = {};
  EXPECT_EQ(byName.Read(out, 8), 6);
  EXPECT_EQ(out[1], 'X');
  byName.Close();
  EXPECT_TRUE(byName.IsOpen()) << "the bytes stay readable after the handle is freed";
  // The handle is already freed, so a second Close must do nothing.
  byName.Close();

  QZCResourceIStream byId;
  ASSERT_TRUE(byId.Open(MAKEINTRESOURCEW(101), nullptr, type.data()));
  EXPECT_EQ(byId.GetSize(), 4);
  EXPECT_EQ(byId.Seek(-1, QZSEEK_END), 3);

  QZCResourceIStream missing;
  // Three ways to miss: no name at all, an id that was not registered, and a registered name under
  // another type.
  EXPECT_FALSE(missing.Open(nullptr, nullptr, type.data()));
  EXPECT_FALSE(missing.Open(MAKEINTRESOURCEW(102), nullptr, type.data()));
  std::vector<WCHAR> other = Wide("OTHER");
  EXPECT_FALSE(missing.Open(name.data(), nullptr, other.data()));
  EXPECT_FALSE(missing.IsOpen());
  // The table outlives the streams and is shared, so the entries are removed before other tests
  // run.
  QZClearResources();
}

}  // namespace
