// libtiff's warning and error handlers, which are process-wide: this program
// holds the whole sequence in one test, from a process in which no TIFF call
// has run yet. Message boxes first (put in place by the first TIFF load or
// save, never earlier); from the first decode on, warnings go to the
// debugger output and errors still to message boxes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QZCImageObject.h"
#include "QZOptions.h"
#include "TestSupport.h"
#include "io/QZProductInfo.h"
#include "TiffTestFiles.h"

namespace {

// A warning through the library's own entry, as its codecs raise them.
void Warn(const char* module, const char* text) { TIFFWarning(module, "%s", text); }

// A grey file in one strip whose StripByteCounts says 0: libtiff warns
// while it reads the directory and computes the count from the size.
pxvtest::tiff::Bytes FileThatWarns() {
  pxvtest::tiff::Raw r;
  r.width = 6;
  r.height = 3;
  r.rows.assign(3, pxvtest::tiff::Bytes(6, 0x40));
  pxvtest::tiff::Bytes bytes = pxvtest::tiff::MakeTiff(r);
  if (bytes.size() < 8) return {};
  const uint32_t directory = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24;
  const unsigned count = bytes[directory] | bytes[directory + 1] << 8;
  for (unsigned i = 0; i < count; ++i) {
    unsigned char* entry = bytes.data() + directory + 2 + 12 * i;
    if ((entry[0] | entry[1] << 8) == TIFFTAG_STRIPBYTECOUNTS) std::fill(entry + 8, entry + 12, 0);
  }
  return bytes;
}

TEST(TiffHandlers, BoxesUntilTheFirstDecodeThenDebuggerWarningsBoxedErrors) {
  pxvtest::MessageBoxCapture capture;
  std::vector<pxvtest::MessageBoxCapture::Box>& boxes = capture.boxes;
  const pxvtest::tiff::Bytes warns = FileThatWarns();  // written with libtiff's own handlers
  ASSERT_FALSE(warns.empty());
  EXPECT_TRUE(boxes.empty()) << "nothing of the library runs before a TIFF load or save";

  // The first save puts the message-box handlers in place.
  QZCImageData picture;
  ASSERT_TRUE(picture.Create(8, 8, 24));
  QZCImageObject object;
  object.GetObjectData() = picture;
  pxvtest::VectorOStream out;
  ASSERT_TRUE(object.Save(&out, QZFT_TIFF));
  EXPECT_TRUE(boxes.empty());

  Warn("SomeModule", "a warning with 100% in it");
  Warn(nullptr, "a warning without a module");
  TIFFError("OtherModule", "an error %d", 42);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].caption, "SomeModule Warning");
  EXPECT_EQ(boxes[0].text, "a warning with 100% in it");
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
  EXPECT_EQ(boxes[0].owner, GetFocus());
  EXPECT_EQ(boxes[1].caption, std::string(QZGetProductInfo().productName) + " Warning");
  EXPECT_EQ(boxes[2].caption, "OtherModule Error");
  EXPECT_EQ(boxes[2].text, "an error 42");
  EXPECT_EQ(boxes[2].type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));

  // Malformed UTF-8 still shows (as replacement characters), and a text too
  // long for the box is cut, not written past its buffers.
  boxes.clear();
  TIFFError("Bytes", "bad \xFF\xFE text");
  TIFFError(std::string(400, 'm').c_str(), "%s", std::string(3000, 't').c_str());
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "bad \xEF\xBF\xBD\xEF\xBF\xBD text");
  EXPECT_EQ(boxes[1].text, std::string(255, 't'));
  EXPECT_EQ(boxes[1].caption, std::string(255, 'm') + " Error");

  // Without memory for the box's block there is no box.
  boxes.clear();
  QZFailNextLocalAllocs(1);
  TIFFError("Module", "no memory for this one");
  EXPECT_TRUE(boxes.empty());
  QZFailNextLocalAllocs(0);

  // The first decode: its warnings, and every later one, go to the debugger.
  {
    pxvtest::DebugCapture debug;
    QZCImageObject loader;
    ASSERT_TRUE(loader.Load(warns.data(), static_cast<long>(warns.size()), nullptr));
    EXPECT_TRUE(boxes.empty()) << boxes.front().caption << ": " << boxes.front().text;
    ASSERT_FALSE(debug.Calls().empty());
    const std::string line = debug.Calls().front();
    EXPECT_EQ(line.rfind("Warning in QZCDecoderTIFF(", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - 2), "\n\n") << "the message's line break, then the line's";

  }
  {
    pxvtest::DebugCapture debug;
    Warn("Later", "after the decode");
    Warn(nullptr, "no module");
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(debug.Calls().size(), 2u);
    EXPECT_EQ(debug.Calls()[0], "Warning in QZCDecoderTIFF(Later): after the decode\n\n");
    EXPECT_EQ(debug.Calls()[1], "Warning in QZCDecoderTIFF: no module\n\n");
    // A warning longer than the line's buffer is cut within it.
    Warn("Long", std::string(600, 'w').c_str());
    ASSERT_EQ(debug.Calls().size(), 3u);
    EXPECT_EQ(debug.Calls()[2].size(), 255u);
  }

  // A later save does not put the message-box warning handler back; its
  // errors still open boxes, and the save answers false.
  {
    pxvtest::DebugCapture debug;
    QZCEncoderOptionsTIFF options;
    options.SetOption(QZOPT_ENC_TIFF_COMPRESSION, 34712L);  // a scheme libtiff cannot write
    pxvtest::VectorOStream failing;
    EXPECT_FALSE(object.Save(&failing, QZFT_TIFF, &options));
    ASSERT_FALSE(boxes.empty());
    for (const auto& box : boxes) {
      EXPECT_GE(box.caption.size(), 6u);
      EXPECT_EQ(box.caption.substr(box.caption.size() - 6), " Error") << box.caption;
      EXPECT_EQ(box.type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
    }
    boxes.clear();
    Warn("AfterSave", "still to the debugger");
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(debug.All().find("Warning in QZCDecoderTIFF(AfterSave): still to the debugger\n"), std::string::npos);
  }
}

}  // namespace
