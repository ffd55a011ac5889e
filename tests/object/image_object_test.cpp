// The image object's load and save roads, driven by test codecs: detection
// order, which failures close the stream, progress and cancellation, codec
// ownership, resources and saves to a path that never lose the old file.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "QZCImageObject.h"
#include "TestSupport.h"
#include "TestCodecs.h"
#include "RecordingProgress.h"

namespace {

using Bytes = std::vector<unsigned char>;
using pxvtest::io::AppIStream;
using pxvtest::io::AppOStream;
using pxvtest::io::Log;
using pxvtest::RecordingProgress;
using pxvtest::io::TestDecoder;
using pxvtest::io::TestEncoder;
using pxvtest::io::TestFile;
using pxvtest::TempDir;
using pxvtest::Wide;

// Decoders under 0, 3, 4 and 7: the one under 3 recognises "PG" and answers
// 4, as one test that tells related formats apart would; 9 answers an id
// that has no decoder.
struct Fixture {
  // The ids are added out of order (7, 0, 3, 4, 9), so a test that finds them asked in ascending
  // order proves that the id sorts them, not the time of adding.
  Fixture() {
    EXPECT_TRUE(object.AddCodec(7, new TestDecoder(&log, "7", "SEVEN", 7)));
    EXPECT_TRUE(object.AddCodec(0, new TestDecoder(&log, "0", "ZERO", 0)));
    EXPECT_TRUE(object.AddCodec(3, new TestDecoder(&log, "3", "PG", 4)));
    // Kept aside so that tests can make the loading decoder fail. It sits under 4, the id that the
    // decoder under 3 answers for "PG", so a "PG" file fails here and not in the decoder that
    // recognised it.
    four = new TestDecoder(&log, "4", "PX", 4);
    EXPECT_TRUE(object.AddCodec(4, four));
    // Answers an id that no decoder stands under.
    EXPECT_TRUE(object.AddCodec(9, new TestDecoder(&log, "9", "ORPHAN", 99)));
    // Shares id 0 with the decoder added above: decoders and encoders stand in separate lists, so
    // the same id may be used once in each.
    encoder = new TestEncoder(&log, "enc", "ZERO");
    EXPECT_TRUE(object.AddCodec(0, encoder));
  }
  // Must stay declared before the object. Members go in reverse order, so the object deletes its
  // codecs first, and they still count themselves in this log as they go.
  Log log;
  QZCImageObject object;
  // Both pointers are borrowed: the object deletes the codecs, so neither may be used after its
  // codec is removed or the object is gone.
  TestDecoder* four;
  TestEncoder* encoder;
};

// Compares the size alone, not the pixels. The tests therefore give each picture a size of its
// own, so that an old picture cannot pass for a new one.
bool HasPicture(QZCImageObject& o, long w, long h) {
  QZCImageData& d = o.GetObjectData();
  return d.IsLoaded() && d.GetWidth() == w && d.GetHeight() == h;
}

// The expected list holds each decoder asked, in order. For "PG" it ends at test:3 even though the
// answer is 4: the decoder under 4 is not asked whether it agrees.
TEST(ImageObject, DetectionAsksInAscendingIdAndTheFirstAnswerWins) {
  struct Case {
    const char* what;
    std::string signature;
    LONG answer;
    std::vector<std::string> asked;
  } cases[] = {
      {"an id answered for another decoder", "PG", 4, {"test:0", "test:3"}},
      {"the first id", "ZERO", 0, {"test:0"}},
      {"a later id", "SEVEN", 7, {"test:0", "test:3", "test:4", "test:7"}},
      {"nobody", "????", -1, {"test:0", "test:3", "test:4", "test:7", "test:9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture for each case keeps the log free of the calls of the case before.
    Fixture f;
    const Bytes data = TestFile(c.signature, 2, 2);
    EXPECT_EQ(f.object.GetFileType(data.data(), static_cast<long>(data.size())), c.answer);
    EXPECT_EQ(f.log.calls, c.asked);
    // Detection runs on the list an application iterates: the cursor stands
    // behind the decoder that answered.
    QZICodecList* list = f.object.GetCodecs(QZCT_DECODER);
    if (c.answer == -1) {
      EXPECT_TRUE(list->IsEnd());
    } else {
      // Holds for "SEVEN" only because the orphan decoder still stands under 9. Were 7 the last
      // id, the cursor would be past the end after that answer.
      EXPECT_NE(list->GetCodec(), nullptr);
    }
  }
}

TEST(ImageObject, DetectionWithoutDataOrDecoders) {
  Fixture f;
  const unsigned char byte = 0;
  EXPECT_EQ(f.object.GetFileType(nullptr, 4), -1);
  EXPECT_EQ(f.object.GetFileType(&byte, 0), -1);
  // The cast picks the stream overload; a bare nullptr would fit several of them.
  EXPECT_EQ(f.object.GetFileType(static_cast<QZCIStream*>(nullptr)), -1);
  QZCImageObject empty;
  const Bytes data = TestFile("ZERO", 1, 1);
  EXPECT_EQ(empty.GetFileType(data.data(), static_cast<long>(data.size())), -1);
  EXPECT_FALSE(empty.Load(data.data(), static_cast<long>(data.size())));
}

TEST(ImageObject, TheDecoderOfTheAnsweredIdLoads) {
  Fixture f;
  const Bytes data = TestFile("PG", 3, 2);
  ASSERT_TRUE(f.object.Load(data.data(), static_cast<long>(data.size())));
  // The decoder under 3 recognised the file, but the one under the answered id, 4, must do the
  // loading.
  EXPECT_EQ(f.log.calls.back(), "load:4");
  ASSERT_TRUE(HasPicture(f.object, 3, 2));
  // One line's worth of bytes is skipped, so this reads the third byte of the second stored row:
  // the pixels have to arrive, not just the size.
  EXPECT_EQ(f.object.GetObjectData().GetBits()[f.object.GetObjectData().GetBytesPerLine() + 2], 18);
  EXPECT_EQ(f.object.GetObjectDataPtr(), &f.object.GetObjectData());
}

// Which outcomes close an application's stream, and what the picture holds.
TEST(ImageObject, LoadRoadsAndTheStreamsTheyClose) {
  // The line runs between finding a decoder and running it. Until one is found, the stream stays
  // open and the picture stays as it was. Once one runs, the stream is closed exactly once, and a
  // failure or a cancel leaves the picture empty, not the old one.
  struct Case {
    const char* what;
    std::string signature;
    int failAtRow;
    int cancelAt;
    bool answer;
    int closes;
    const char* picture;  // "kept", "empty" or "new"
  } cases[] = {
      {"success", "ZERO", -1, 0, true, 1, "new"},
      {"unrecognised", "????", -1, 0, false, 0, "kept"},
      {"answered id without a decoder", "ORPHAN", -1, 0, false, 0, "kept"},
      {"decoder failure", "PG", 1, 0, false, 1, "empty"},
      {"cancelled", "PG", -1, 1, false, 1, "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    // The 5x5 picture differs in size from the 2x3 one in the stream, so "kept" and "new" cannot
    // be confused.
    ASSERT_TRUE(f.object.GetObjectData().Create(5, 5, 8));
    f.four->failAtRow = c.failAtRow;
    RecordingProgress progress;
    progress.cancelAt = c.cancelAt;
    f.object.SetProgressNotification(&progress);
    AppIStream stream(TestFile(c.signature, 2, 3));
    EXPECT_EQ(f.object.Load(&stream), c.answer);
    EXPECT_EQ(stream.closes, c.closes);
    EXPECT_EQ(stream.IsOpen(), c.closes == 0);
    const std::string picture = c.picture;
    if (picture == "kept") {
      EXPECT_TRUE(HasPicture(f.object, 5, 5));
    }
    if (picture == "empty") {
      EXPECT_FALSE(f.object.GetObjectData().IsLoaded());
    }
    if (picture == "new") {
      EXPECT_TRUE(HasPicture(f.object, 2, 3));
    }
  }
  Fixture f;
  EXPECT_FALSE(f.object.Load(static_cast<QZCIStream*>(nullptr)));
}

TEST(ImageObject, ProgressIsStoredForEveryLaterLoadAndSave) {
  Fixture f;
  RecordingProgress progress;
  f.object.SetProgressNotification(&progress);
  f.object.SetProgressNotification(nullptr);  // ignored: the notification stays
  const Bytes data = TestFile("ZERO", 2, 3);
  ASSERT_TRUE(f.object.Load(data.data(), static_cast<long>(data.size())));
  // One report for each of the three rows, before the load is complete: 1 + row * 100 / 3 in whole
  // numbers gives 1, 34 and 67.
  EXPECT_EQ(progress.values, (std::vector<int>{1, 34, 67}));
  AppOStream out;
  ASSERT_TRUE(f.object.Save(&out, 0));
  // The save appends the same three values to the same recorder, although the notification was set
  // only once, before the load.
  EXPECT_EQ(progress.values, (std::vector<int>{1, 34, 67, 1, 34, 67}));
  // The encoder writes back exactly the bytes the decoder read, so a whole load and save can be
  // checked by comparing buffers.
  EXPECT_EQ(out.data, data);

  // Cancelled on the first report: the load fails before the second row.
  RecordingProgress cancel;
  cancel.cancelAt = 1;
  f.object.SetProgressNotification(&cancel);
  f.log.calls.clear();
  EXPECT_FALSE(f.object.Load(data.data(), static_cast<long>(data.size())));
  // Just the first value arrives; a load that went on after the refusal would also have reported
  // 34.
  EXPECT_EQ(cancel.values, std::vector<int>{1});
  EXPECT_FALSE(f.object.GetObjectData().IsLoaded());
}

TEST(ImageObject, SaveRoadsAndTheStreamsTheyClose) {
  // As with loading, the stream stays open only when no codec stands under the id. An empty
  // picture fails too, but after the encoder was found, so there the stream is closed.
  struct Case {
    const char* what;
    LONG fileType;
    bool picture;
    long failAtRow;
    bool answer;
    int closes;
  } cases[] = {
      {"success", 0, true, -1, true, 1},
      {"no encoder under the id", 12, true, -1, false, 0},
      {"an empty picture", 0, false, -1, false, 1},
      {"encoder failure", 0, true, 1, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    if (c.picture) {
      ASSERT_TRUE(f.object.GetObjectData().Create(4, 2, 8));
    }
    f.encoder->failAtRow = c.failAtRow;
    AppOStream out;
    EXPECT_EQ(f.object.Save(&out, c.fileType), c.answer);
    EXPECT_EQ(out.closes, c.closes);
  }
  Fixture f;
  EXPECT_FALSE(f.object.Save(static_cast<QZCOStream*>(nullptr), 0));
}

TEST(ImageObject, CodecOwnershipCopiesAndAssignment) {
  // The counts come from fresh objects, so the checks below compare against whatever is built in
  // and need no change when a codec is added to the library.
  const long builtinDecoders = QZCImageObject().GetCodecs(QZCT_DECODER)->GetCount();
  const long builtinEncoders = QZCImageObject().GetCodecs(QZCT_ENCODER)->GetCount();
  Log log;
  {
    QZCImageObject source;
    ASSERT_TRUE(source.AddCodec(40, new TestDecoder(&log, "40", "X", 40)));
    ASSERT_TRUE(source.AddCodec(40, new TestEncoder(&log, "40", "X")));
    ASSERT_TRUE(source.GetObjectData().Create(3, 3, 8));
    RecordingProgress progress;
    source.SetProgressNotification(&progress);

    QZCImageObject copy(source);
    // A copy starts with the built-in codecs only. The two added under 40 stay with the source; if
    // both objects held them, each would delete them.
    EXPECT_EQ(copy.GetCodecs(QZCT_DECODER)->GetCount(), builtinDecoders);
    EXPECT_EQ(copy.GetCodecs(QZCT_ENCODER)->GetCount(), builtinEncoders);
    EXPECT_TRUE(HasPicture(copy, 3, 3));
    // Different addresses show that the copy has pixels of its own, so changing one picture leaves
    // the other alone.
    EXPECT_NE(copy.GetObjectData().GetBits(), source.GetObjectData().GetBits());

    QZCImageObject target;
    ASSERT_TRUE(target.AddCodec(41, new TestDecoder(&log, "41", "Y", 41)));
    target = source;
    EXPECT_TRUE(HasPicture(target, 3, 3));
    // Assignment takes over the picture but not the codecs: the target keeps its own decoder 41,
    // hence the one extra, and does not gain the source's 40.
    EXPECT_EQ(target.GetCodecs(QZCT_DECODER)->GetCount(), builtinDecoders + 1);
    EXPECT_NE(target.GetCodecs(QZCT_DECODER), source.GetCodecs(QZCT_DECODER));

    // The copied notification is used by the copies' saves.
    ASSERT_TRUE(copy.AddCodec(0, new TestEncoder(&log, "e", "Z")));
    AppOStream out;
    ASSERT_TRUE(copy.Save(&out, 0));
    // Three rows give three reports. The copy was never handed a notification itself, so it must
    // have taken the source's.
    EXPECT_EQ(progress.values.size(), 3u);

    // Self-assignment and attaching the object's own picture keep it.
    QZCImageObject& self = target;
    target = self;
    EXPECT_TRUE(HasPicture(target, 3, 3));
    // Here source and destination are the same picture, so an Attach that emptied the destination
    // before copying would lose it.
    EXPECT_TRUE(target.Attach(target.GetObjectData()));
    EXPECT_TRUE(HasPicture(target, 3, 3));
    QZCImageData empty;
    EXPECT_TRUE(target.Attach(empty)) << "an empty picture leaves the current one";
    QZCImageData other;
    ASSERT_TRUE(other.Create(6, 1, 8));
    EXPECT_TRUE(target.Attach(other));
    EXPECT_TRUE(HasPicture(target, 6, 1));
    // Up to here no copy, assignment or Attach may have deleted a codec; the deletions belong to
    // the end of this block.
    EXPECT_EQ(log.destroyed, 0);
  }
  // Four are the source's decoder and encoder, the target's decoder and the copy's encoder. A
  // codec deleted by two objects would raise the count, a leaked one would lower it. The log
  // stands outside the block so that it outlives them.
  EXPECT_EQ(log.destroyed, 4) << "each object deleted the codecs added to it";
}

TEST(ImageObject, AddAndRemoveThroughTheObject) {
  Fixture f;
  f.object.RemoveCodec(3, QZCT_DECODER);
  // Removing a codec deletes it at once, so a pointer to it is dead after this call.
  EXPECT_EQ(f.log.destroyed, 1);
  const Bytes data = TestFile("PG", 1, 1);
  // Only the removed decoder knew "PG". The one under 4 answers to "PX", so nobody claims the file
  // now.
  EXPECT_EQ(f.object.GetFileType(data.data(), static_cast<long>(data.size())), -1);
  // A type that names neither list gives null, so callers with an unchecked type must test the
  // result.
  EXPECT_EQ(f.object.GetCodecs(static_cast<QZCodecType>(3)), nullptr);
  EXPECT_FALSE(f.object.AddCodec(1, nullptr));
}

// ---------------------------------------------------------------------------
// Sources: files and resources.

TEST(ImageObject, LoadFromFilesAndResources) {
  Fixture f;
  TempDir dir;
  // The two escaped bytes are one non-ASCII letter in UTF-8, so the wide path has to be converted
  // back to the very same bytes to find the file.
  const std::string path = dir.File("bild-\xC3\xA4.tst");
  ASSERT_TRUE(pxvtest::WriteFile(path, TestFile("SEVEN", 2, 2)));
  EXPECT_EQ(f.object.GetFileType(Wide(path).data()), 7);
  ASSERT_TRUE(f.object.Load(Wide(path).data()));
  EXPECT_TRUE(HasPicture(f.object, 2, 2));
  EXPECT_FALSE(f.object.Load(Wide(dir.File("missing")).data()));
  EXPECT_TRUE(HasPicture(f.object, 2, 2)) << "a missing file keeps the picture";

  // The two resources differ in signature and in shape (4x1 against 1x4), so a lookup that
  // returned the wrong one would show in both the type and the size.
  const Bytes byName = TestFile("ZERO", 4, 1);
  const Bytes byId = TestFile("PG", 1, 4);
  std::vector<WCHAR> type = Wide("IMAGES");
  std::vector<WCHAR> name = Wide("Splash");
  // A made-up handle that is not null. With a string name, a module is what makes the call look
  // for a resource instead of a file.
  HMODULE module = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x7F0000));
  ASSERT_TRUE(QZRegisterResource(module, type.data(), name.data(), byName.data(),
                                 static_cast<DWORD>(byName.size())));
  ASSERT_TRUE(QZRegisterResource(nullptr, type.data(), MAKEINTRESOURCEW(7), byId.data(),
                                 static_cast<DWORD>(byId.size())));

  EXPECT_EQ(f.object.GetFileType(name.data(), module, type.data()), 0);
  ASSERT_TRUE(f.object.Load(name.data(), nullptr, module, type.data()));
  EXPECT_TRUE(HasPicture(f.object, 4, 1));

  // The answer is 4, not 7: 7 is the resource's id, while the type comes from the "PG" signature
  // inside it.
  EXPECT_EQ(f.object.GetFileType(7u, nullptr, type.data()), 4);
  ASSERT_TRUE(f.object.Load(7u, nullptr, nullptr, type.data()));
  EXPECT_TRUE(HasPicture(f.object, 1, 4));
  // Only the low 16 bits of the id count.
  ASSERT_TRUE(f.object.Load(0x10007u, nullptr, nullptr, type.data()));
  // The id in the pointer form of the name.
  ASSERT_TRUE(f.object.Load(MAKEINTRESOURCEW(7), nullptr, nullptr, type.data()));

  // A real string with no module is a path, never a resource.
  EXPECT_FALSE(f.object.Load(name.data(), nullptr, nullptr, type.data()));
  // The name is registered, but under a module, and without one it is taken as a path that does
  // not exist.
  EXPECT_EQ(f.object.GetFileType(name.data(), nullptr, type.data()), -1);
  EXPECT_FALSE(f.object.Load(8u, nullptr, nullptr, type.data()));
  EXPECT_EQ(f.object.GetFileType(8u, nullptr, type.data()), -1);
  EXPECT_FALSE(f.object.Load(static_cast<const unsigned short*>(nullptr)));
  // The registrations are not tied to the fixture and would otherwise still be there for later
  // tests, after the buffers of this one are gone.
  QZClearResources();
}

// ---------------------------------------------------------------------------
// Saving to a path.

std::vector<std::string> Entries(const std::string& folder) {
  // Skips only "." and "..", so a temporary file with a leading dot is still listed. The order is
  // whatever the folder yields, which is enough for callers that expect one name or none. A folder
  // that cannot be opened gives an empty list.
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  return names;
}

TEST(ImageObject, SaveToAPathThenLoadIt) {
  Fixture f;
  TempDir dir;
  const Bytes data = TestFile("ZERO", 3, 3);
  ASSERT_TRUE(f.object.Load(data.data(), static_cast<long>(data.size())));
  const std::string path = dir.File("out-\xC3\xB8.tst");
  // The mask belongs to the whole process, so it is put back before the first check that could
  // leave the test early. With 027, the usual 0666 becomes 0640.
  const mode_t oldMask = ::umask(027);
  const bool saved = f.object.Save(Wide(path).data(), 0);
  ::umask(oldMask);
  ASSERT_TRUE(saved);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "a new file gets the usual mode less the umask";
  Bytes written;
  ASSERT_TRUE(pxvtest::ReadFile(path, written));
  EXPECT_EQ(written, data);
  EXPECT_EQ(Entries(dir.Path()).size(), 1u) << "no temporary left behind";
  // Empties the object, so the 3x3 picture found afterwards can only have come from the file.
  f.object.GetObjectData().DeleteObject();
  ASSERT_TRUE(f.object.Load(Wide(path).data()));
  EXPECT_TRUE(HasPicture(f.object, 3, 3));
}

TEST(ImageObject, AFailedSaveLeavesTheOldFileByteForByte) {
  Fixture f;
  TempDir dir;
  const std::string path = dir.File("photo.tst");
  // A long file with a changing pattern, so that a shortened or partly overwritten one cannot
  // compare equal.
  Bytes old(30000);
  for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<unsigned char>(i * 13);
  ASSERT_TRUE(pxvtest::WriteFile(path, old));
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  // With 200 rows, failing at row 100 stops the encoder after much output has been made, which is
  // when a save written straight over the old file would have ruined it.
  ASSERT_TRUE(f.object.GetObjectData().Create(200, 200, 8));

  struct Case {
    const char* what;
    LONG fileType;
    long failAtRow;
  } cases[] = {
      {"the encoder fails halfway", 0, 100},
      {"no encoder under the id", 12, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.encoder->failAtRow = c.failAtRow;
    EXPECT_FALSE(f.object.Save(Wide(path).data(), c.fileType));
    Bytes now;
    ASSERT_TRUE(pxvtest::ReadFile(path, now));
    EXPECT_EQ(now, old);
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"photo.tst"});
  }
  // A successful save replaces the file and keeps its mode.
  f.encoder->failAtRow = -1;
  ASSERT_TRUE(f.object.Save(Wide(path).data(), 0));
  Bytes now;
  ASSERT_TRUE(pxvtest::ReadFile(path, now));
  // The test format takes six bytes besides one byte for each pixel, so 200 x 200 gives 40006.
  EXPECT_EQ(now.size(), 6u + 200 * 200);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Still the mode set above, so a file swapped in for the old one has to be given its
  // permissions.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A file that could not be opened for writing could not be saved over in
// place either, and the folder's permission to rename must not get round it.
TEST(ImageObject, AFileTheCallerMayNotWriteIsNotReplaced) {
  // The save runs in a child process that answers by exit code: 0 for a refused save, which is
  // what is wanted, 1 for a save that went through, 2 if the user could not be changed and 3 if
  // there was no picture. The group is changed before the user, since an ordinary user may no
  // longer change it.
  TempDir dir;
  // Open to everyone, so the child may create and rename files here. Otherwise the folder would
  // refuse the save and the file's own mode would go untested.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  const std::string path = dir.File("locked.tst");
  const Bytes old = {9, 8, 7, 6};
  ASSERT_TRUE(pxvtest::WriteFile(path, old));
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  // Root may write any file, so the save runs as an ordinary user then.
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        Fixture f;
        if (!f.object.GetObjectData().Create(2, 2, 8)) ::_exit(3);
        ::_exit(f.object.Save(Wide(path).data(), 0) ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  Bytes now;
  ASSERT_TRUE(pxvtest::ReadFile(path, now));
  EXPECT_EQ(now, old);
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"locked.tst"});
}

TEST(ImageObject, SavesThatCannotHappenCreateNoFile) {
  Fixture f;
  TempDir dir;
  const std::string path = dir.File("new.tst");
  ASSERT_TRUE(f.object.GetObjectData().Create(2, 2, 8));
  EXPECT_FALSE(f.object.Save(Wide(path).data(), 12)) << "no encoder";
  // Fails at the very first row.
  f.encoder->failAtRow = 0;
  EXPECT_FALSE(f.object.Save(Wide(path).data(), 0)) << "the encoder fails";
  QZCImageObject emptyObject;
  ASSERT_TRUE(emptyObject.AddCodec(0, new TestEncoder(nullptr, "e", "E")));
  EXPECT_FALSE(emptyObject.Save(Wide(path).data(), 0)) << "nothing to save";
  // One look covers the three failed saves above, since each would have left its file or a
  // temporary in the folder.
  EXPECT_TRUE(Entries(dir.Path()).empty());
  EXPECT_FALSE(f.object.Save(Wide(dir.File("no/such/folder/x.tst")).data(), 0));
  EXPECT_FALSE(f.object.Save(Wide(dir.Path()).data(), 0)) << "a folder";
  EXPECT_FALSE(f.object.Save(static_cast<const unsigned short*>(nullptr), 0));
}

TEST(ImageObject, SaveUnderTheLongestFileName) {
  Fixture f;
  TempDir dir;
  // 254 bytes, where common file systems allow 255: a temporary named by adding a suffix of two or
  // more characters to this name could not be created.
  const std::string path = dir.File(std::string(250, 'n') + ".tst");
  ASSERT_TRUE(f.object.GetObjectData().Create(1, 1, 8));
  ASSERT_TRUE(f.object.Save(Wide(path).data(), 0));
  EXPECT_EQ(Entries(dir.Path()).size(), 1u);
}

TEST(ImageObject, SaveThroughASymbolicLinkReplacesItsTarget) {
  Fixture f;
  TempDir dir;
  const std::string target = dir.File("real.tst");
  const std::string link = dir.File("link.tst");
  ASSERT_TRUE(pxvtest::WriteFile(target, {1, 2, 3}));
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  ASSERT_TRUE(f.object.GetObjectData().Create(1, 1, 8));
  ASSERT_TRUE(f.object.Save(Wide(link).data(), 0));
  struct stat st;
  // lstat looks at the link itself; stat would follow it and report the target, link or no link.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  Bytes now;
  ASSERT_TRUE(pxvtest::ReadFile(target, now));
  // Six bytes plus the single pixel, in place of the three bytes written before.
  EXPECT_EQ(now.size(), 7u);
}

TEST(ImageObject, SaveToAFullDeviceFails) {
  // On Linux each write to this device fails for want of space, while opening it succeeds, so the
  // error appears only when the data is written.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  Fixture f;
  ASSERT_TRUE(f.object.GetObjectData().Create(2, 2, 8));
  EXPECT_FALSE(f.object.Save(Wide("/dev/full").data(), 0)) << "the final write fails";
  struct stat st;
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device is written to, not replaced";
}

}  // namespace
