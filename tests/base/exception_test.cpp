/*
 * Checks what a caller can observe of the exception type: code, extra value, message text and the
 * output of Report. The tests that look at output create a DebugCapture before the call and
 * compare what it collected. The last two tests pin the numeric error codes and call the DLL entry
 * point directly.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "base/QZCException.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID);

namespace {

TEST(Exception, ReportWritesNonEmptyMessageOnceAsItStands) {
  struct Case {
    const char* text;
    // One element per captured call, so {} means Report wrote nothing, which differs from writing
    // one empty string.
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"", {}},
      {"abc\n", {"abc\n"}},
      {"no line break", {"no line break"}},
      {"\xC3\xA9t\xC3\xA9\n", {"\xC3\xA9t\xC3\xA9\n"}},
      {"\xF0\x9F\x99\x82", {"\xF0\x9F\x99\x82"}},  // outside the BMP: a surrogate pair
      {"\xFF", {}},                                 // invalid UTF-8: empty message
      {"\xC0\x80", {}},                             // overlong
      {"\xED\xA0\x80", {}},                         // encoded surrogate
      {"ab\xE2\x82", {}},                           // truncated sequence
  };
  for (const Case& c : cases) {
    // Fresh for each case, so output from an earlier text cannot count towards this one.
    pxvtest::DebugCapture capture;
    QZCException e(QZERR_FORMAT, c.text, -1);
    e.Report();
    EXPECT_EQ(capture.Calls(), c.expected) << "text: " << c.text;
  }
}

TEST(Exception, CaughtCopyOutlivesTheThrownObject) {
  try {
    try {
      throw QZCException(QZERR_NO_MEMORY, "out of memory\n", -1);
    } catch (QZCException caught) {
      EXPECT_EQ(caught.GetCode(), QZERR_NO_MEMORY);
      EXPECT_EQ(caught.GetExtra(), -1);
      QZCException copy(caught);
      EXPECT_NE(copy.GetMessage(), caught.GetMessage());
      // Unlike a bare throw, this builds a new exception object from the local, which is destroyed
      // before the outer handler reads its message. A shared text buffer would dangle there.
      throw caught;
    }
  } catch (QZCException outer) {
    EXPECT_EQ(outer.GetCode(), 54);
    EXPECT_EQ(pxvtest::Utf8(outer.GetMessage()), "out of memory\n");
    pxvtest::DebugCapture capture;
    outer.Report();
    // ASSERT rather than EXPECT, because indexing [0] below needs an element.
    ASSERT_EQ(capture.Calls().size(), 1u);
    EXPECT_EQ(capture.Calls()[0], "out of memory\n");
  }
}

TEST(Exception, CodesKeepTheirNumbers) {
  EXPECT_EQ(QZERR_CANCELLED, 1);
  EXPECT_EQ(QZERR_LOAD, 24);
  EXPECT_EQ(QZERR_SAVE, 25);
  EXPECT_EQ(QZERR_READ, 27);
  EXPECT_EQ(QZERR_FORMAT, 52);
  EXPECT_EQ(QZERR_NO_MEMORY, 54);
  EXPECT_EQ(QZERR_CREATE, 56);
  EXPECT_EQ(QZERR_IMAGE, 61);
}

TEST(Entry, AnswersTrueForEveryReasonAndDoesNothing) {
  pxvtest::DebugCapture capture;
  for (DWORD reason : {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH})
    EXPECT_EQ(DllMain(nullptr, reason, nullptr), TRUE);
  EXPECT_TRUE(capture.Calls().empty());
}

}  // namespace
