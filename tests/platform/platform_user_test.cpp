// The user calls of the platform layer: wide formatting as Windows does it,
// local memory, string length, focus and message boxes with their sink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QZWin32.h"
#include "TestSupport.h"

namespace {

using pxvtest::Utf8;
using pxvtest::Wide;

std::string Format(const char* format, ...) {
  std::vector<WCHAR> wide = Wide(format);
  // Larger than the 1024 units, terminator included, to which the formatting is capped, so no
  // format can overrun it.
  WCHAR out[1100];
  va_list args;
  va_start(args, format);
  const int n = wvsprintfW(out, wide.data(), args);
  va_end(args);
  // The answer excludes the terminator. Because lstrlenW stops at the first NUL, a format that
  // puts a NUL in the middle would fail this check.
  EXPECT_EQ(n, lstrlenW(out));
  return Utf8(out);
}

TEST(PlatformUser, WsprintfTakesWideTextsForPercentS) {
  const std::vector<WCHAR> module = Wide("InputStream");
  WCHAR out[64];
  const std::vector<WCHAR> format = Wide("%s Error");
  // 11 characters of "InputStream" and 6 of " Error" make 17.
  EXPECT_EQ(wsprintfW(out, format.data(), module.data()), 17);
  EXPECT_EQ(Utf8(out), "InputStream Error");
  // The literal is split before the e, because e is a hex digit and would otherwise be read as
  // part of the escape \x9F.
  const std::vector<WCHAR> umlaut = Wide("Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80");
  EXPECT_EQ(Format("[%s]", umlaut.data()), "[Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80]");
  // In the wide functions %hs and %S both take narrow texts, the reverse of plain %s.
  EXPECT_EQ(Format("%hs and %S", "narrow", "also narrow"), "narrow and also narrow");
  EXPECT_EQ(Format("%ls", Wide("wide").data()), "wide");
  EXPECT_EQ(Format("%s", static_cast<const WCHAR*>(nullptr)), "(null)");
  // The precision cuts the text to three characters; the width pads to five, on the left by
  // default and on the right with a minus.
  EXPECT_EQ(Format("%.3s|%5s|%-5s|", Wide("abcdef").data(), Wide("ab").data(), Wide("ab").data()),
            "abc|   ab|ab   |");
}

TEST(PlatformUser, WsprintfNumbersCharactersAndPercent) {
  struct Case {
    std::string got, expected;
  };
  // With h only the low 16 bits are used: 70000 - 65536 is 4464. %c takes a wide character and %C
  // a narrow one. An unknown conversion such as %q loses its percent sign and prints the letter.
  const Case cases[] = {
      {Format("%d %i %u", -42, 7, 4000000000u), "-42 7 4000000000"},
      {Format("%x %X %#x %#X", 255u, 255u, 255u, 0xABCu), "ff FF 0xff 0XABC"},
      {Format("%05d|%-5d|%5d|%.4d", 42, 42, -42, 7), "00042|42   |  -42|0007"},
      {Format("%ld %lu %lx", -1, 1u, 0x10u), "-1 1 10"},
      {Format("%I64d %I64u", static_cast<long long>(-1234567890123LL), 18446744073709551615ull),
       "-1234567890123 18446744073709551615"},
      {Format("%hd %hu", 70000, 70000), "4464 4464"},
      {Format("%c%c%C", 'a', 0x00E9, 'z'), "a\xC3\xA9z"},
      {Format("100%% %q"), "100% q"},
      {Format("%d", static_cast<int>(-2147483647 - 1)), "-2147483648"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(PlatformUser, WsprintfWritesAtMost1023CharactersAndTheNul) {
  // "ab" and 2000 x would make 2002 characters. The cap leaves 1023, that is "ab" and 1021 x, at
  // indices 0 to 1022, with the NUL at 1023.
  std::vector<WCHAR> longText(2000, 'x');
  longText.push_back(0);
  std::vector<WCHAR> out(1100, 0xFFFF);
  const std::vector<WCHAR> format = Wide("ab%s");
  EXPECT_EQ(wsprintfW(out.data(), format.data(), longText.data()), 1023);
  EXPECT_EQ(out[1022], 'x');
  EXPECT_EQ(out[1023], 0);
  EXPECT_EQ(out[1024], 0xFFFF) << "nothing beyond the cap";
  EXPECT_EQ(out[0], 'a');
}

TEST(PlatformUser, LocalAllocAndFree) {
  unsigned char* zeroed = static_cast<unsigned char*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, 64));
  ASSERT_NE(zeroed, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(zeroed[i], 0);
  EXPECT_EQ(LocalFree(zeroed), nullptr);
  // LocalFree answers null for success and the handle itself for a refusal, so getting the pointer
  // back shows that nothing was freed.
  EXPECT_EQ(LocalFree(zeroed), zeroed) << "a freed block is not freed again";
  int stack = 0;
  EXPECT_EQ(LocalFree(&stack), &stack) << "memory the layer did not hand out";
  EXPECT_EQ(LocalFree(nullptr), nullptr);
  // A block of 0 bytes is a real block: null would mean failure, and it has to be freed like the
  // others.
  HLOCAL empty = LocalAlloc(LMEM_FIXED, 0);
  EXPECT_NE(empty, nullptr);
  EXPECT_EQ(LocalFree(empty), nullptr);
  QZFailNextLocalAllocs(2);
  EXPECT_EQ(LocalAlloc(LMEM_FIXED, 8), nullptr);
  EXPECT_EQ(LocalAlloc(LMEM_FIXED, 8), nullptr);
  HLOCAL third = LocalAlloc(LMEM_FIXED, 8);
  EXPECT_NE(third, nullptr);
  LocalFree(third);
}

TEST(PlatformUser, LstrlenAndFocus) {
  EXPECT_EQ(lstrlenW(nullptr), 0);
  EXPECT_EQ(lstrlenW(Wide("").data()), 0);
  // The character above U+FFFF counts as two units, the x as one.
  EXPECT_EQ(lstrlenW(Wide("\xF0\x9F\x98\x80x").data()), 3) << "UTF-16 units";
  EXPECT_EQ(GetFocus(), nullptr);
}

TEST(PlatformUser, MessageBoxesGoToTheSink) {
  std::vector<pxvtest::MessageBoxCapture::Box> boxes;
  {
    // An MB_OK box has no Cancel button, so IDCANCEL can only be the answer given to the capture.
    pxvtest::MessageBoxCapture capture(IDCANCEL);
    EXPECT_EQ(MessageBoxW(nullptr, Wide("text").data(), Wide("caption").data(), MB_OK | MB_ICONEXCLAMATION),
              IDCANCEL);
    EXPECT_EQ(MessageBoxW(nullptr, nullptr, nullptr, MB_OK), IDCANCEL);
    // Copied out because capture ends with this block.
    boxes = capture.boxes;
  }
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "text");
  EXPECT_EQ(boxes[0].caption, "caption");
  // MB_OK is 0, so only the icon flag remains in the type.
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONEXCLAMATION));
  EXPECT_EQ(boxes[1].caption, "Error") << "Windows' caption for none";
  EXPECT_EQ(boxes[1].text, "");
}

TEST(PlatformUser, TheDefaultSinkWritesCaptionAndTextToStandardError) {
  ::testing::internal::CaptureStderr();
  // No capture is alive here, so the message goes to the default sink, which answers IDOK and
  // writes one line: caption, colon, text.
  const int answer = MessageBoxW(nullptr, Wide("libtiff says \xC3\xA9").data(), Wide("Module Error").data(),
                                 MB_OK | MB_ICONEXCLAMATION);
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, IDOK);
  EXPECT_EQ(written, "Module Error: libtiff says \xC3\xA9\n");
}

}  // namespace
