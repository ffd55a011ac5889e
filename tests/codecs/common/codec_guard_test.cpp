// The load and save guard: a raising decode or encode becomes false, with
// the failure reported and a failed load's picture emptied.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "QZCImageData.h"
#include "QZStreams.h"
#include "TestSupport.h"
#include "codecs/common/CodecGuard.h"

namespace {

using pxv::codec::Fail;
using pxv::codec::GuardedLoad;
using pxv::codec::GuardedSave;

// Runs small lambdas through GuardedLoad and GuardedSave in place of real codecs and checks the
// answer, the text caught by DebugCapture and the state of the picture. Fail raises the
// QZCException that carries a code and text, and the guards turn that or another exception into
// false. A failed load empties its picture; a load refused for a null argument does not.
TEST(CodecGuard, FailRaisesTheCodeAndText) {
  try {
    Fail(QZERR_READ, "cut short\n");
    FAIL() << "Fail returned";
  } catch (const QZCException& e) {
    EXPECT_EQ(e.GetCode(), QZERR_READ);
    EXPECT_EQ(pxvtest::Utf8(e.GetMessage()), "cut short\n");
  }
}

TEST(CodecGuard, ALoadThatReturnsAnswersTrueAndKeepsThePicture) {
  QZCImageData image;
  EXPECT_TRUE(GuardedLoad(&image, [&] { ASSERT_TRUE(image.Create(3, 2, 8)); }));
  EXPECT_TRUE(image.IsLoaded());
  EXPECT_EQ(image.GetWidth(), 3);
}

TEST(CodecGuard, EveryKindOfFailureEmptiesThePictureAndAnswersFalse) {
  struct Case {
    const char* what;
    void (*raise)();
    const char* reported;
  };
  const Case cases[] = {
      {"library exception with text", [] { Fail(QZERR_FORMAT, "bad marker\n"); }, "bad marker\n"},
      {"library exception without text", [] { Fail(QZERR_NO_ROW); }, ""},
      {"allocation failure", [] { throw std::bad_alloc(); }, ""},
      {"anything else", [] { throw std::runtime_error("x"); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QZCImageData image;
    pxvtest::DebugCapture capture;
    // ASSERT_TRUE returns only from the lambda: had Create failed, c.raise would be skipped, the
    // guard would see a normal return, and the check for false below would fail.
    const bool loaded = GuardedLoad(&image, [&] {
      ASSERT_TRUE(image.Create(4, 4, 24));  // a half-decoded picture
      c.raise();
    });
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(image.IsLoaded());
    EXPECT_EQ(capture.All(), c.reported);
  }
}

TEST(CodecGuard, NullImageOrStreamRunsNothing) {
  bool ran = false;
  EXPECT_FALSE(GuardedLoad(static_cast<QZCImageData*>(nullptr), [&] { ran = true; }));
  QZCImageData image;
  // Loaded beforehand, so that IsLoaded at the end can tell a refusal from a failed load.
  ASSERT_TRUE(image.Create(2, 2, 8));
  EXPECT_FALSE(GuardedLoad(static_cast<QZCIStream*>(nullptr), &image, [&] { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_TRUE(image.IsLoaded());  // untouched
}

TEST(CodecGuard, SaveAnswersWhetherTheEncodeReturned) {
  EXPECT_TRUE(GuardedSave([] {}));
  // One capture spans both saves, so the exact match also shows that the bad_alloc reports no
  // text.
  pxvtest::DebugCapture capture;
  EXPECT_FALSE(GuardedSave([] { Fail(QZERR_OUTPUT_STREAM, "write refused\n"); }));
  EXPECT_FALSE(GuardedSave([] { throw std::bad_alloc(); }));
  EXPECT_EQ(capture.All(), "write refused\n");
}

}  // namespace
