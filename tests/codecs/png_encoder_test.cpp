// Writing PNG files: pictures of every depth are saved, read back by Pillow
// (tools/png_readback.py) and by the decoder, and the file's chunks are
// checked; then the failures: streams that stop taking bytes, cancelling,
// pictures the format cannot hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "QZCImageObject.h"
#include "TestSupport.h"
#include "codecs/PNGCodec.h"
#include "io/QZProductInfo.h"
#include "TestCodecs.h"
#include "PngTestSupport.h"
#include "VectorOStream.h"
#include "RecordingProgress.h"

namespace {

using pxvtest::png::Bytes;

// ---------------------------------------------------------------------------
// Pictures.

// A picture with a little of everything: indexed pictures use every index
// of a table of distinct colours (or of the grey table they are made with),
// direct ones a colour ramp, 32-bit ones an alpha ramp that holds both 0 and
// 255.
QZCImageData MakePicture(int bits, int width, int height, bool grey = false) {
  QZCImageData image;
  // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and so cannot
  // stand in a function that returns a picture.
  EXPECT_TRUE(image.Create(width, height, bits));
  const int entries = image.GetNumColorEntries();
  // 1-bit pictures keep the table they are created with; PictureFor sets their two entries itself.
  // The factor 37 is odd, so the red values of 256 entries are all different, and a wrong index
  // shows as a wrong colour. Entry 1 becomes (48, 94, 242). From entry 20 on the blue term is
  // negative, and the mask keeps its low byte: -5 becomes 251.
  for (int i = 0; i < entries && bits > 1 && !grey; ++i)
    image.SetColorForIndex(i, RGB((i * 37 + 11) & 0xFF, (i * 91 + 3) & 0xFF, (255 - i * 13) & 0xFF));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (bits <= 8) {
        // For indexed pictures the value passed is an index, not a colour. At 13 x 7 the pixels
        // count from 0 to 90: a 16-entry table is gone through more than five times, while in a
        // 256-entry table the pixels reach index 90.
        image.SetColorForPixel(x, y, (x + y * width) % entries);
      } else {
        // Red runs from 0 to 255 across the width and green down the height. The divisors mean
        // that direct pictures need at least two columns and two rows. In a 13-pixel row, x = 6
        // gives 6 * 255 / 12 = 127.
        DWORD colour = RGB((x * 255) / (width - 1), (y * 255) / (height - 1), (x * y * 7) & 0xFF);
        // Alpha runs from 0 in the top left corner to 255 in the bottom right one: at 13 x 7 the
        // last pixel gives 18 * 255 / 18. It must not be 0 everywhere, since the encoder writes
        // such a picture as opaque. The cast comes before the shift because 255 << 24 does not fit
        // a signed 32-bit int.
        if (bits == 32) colour |= static_cast<DWORD>(((x + y) * 255) / (width + height - 2)) << 24;
        image.SetColorForPixel(x, y, colour);
      }
    }
  }
  return image;
}

// Pels per metre go straight into the header, the same unit that PNG's pHYs chunk uses, so the
// values must come back unchanged. The round trips use 0 for a picture without a resolution.
void SetResolution(QZCImageData& image, LONG x, LONG y) {
  image.GetBitmapInfoHeader()->biXPelsPerMeter = x;
  image.GetBitmapInfoHeader()->biYPelsPerMeter = y;
}

// ---------------------------------------------------------------------------
// Pillow's read-back.

struct PillowView {
  std::string mode;
  int width = 0, height = 0;
  // The transparent index in decimal, or "none"; kept as text so that it compares directly with
  // what the script prints.
  std::string transparency;
  // Both resolutions on one line in the form Dpi makes, or "none".
  std::string dpi;
  Bytes palette;
  // A vector of pairs and not a map, so that the order of the texts in the file is compared too.
  std::vector<std::pair<std::string, std::string>> texts;
  // Four bytes per pixel without row padding: pixel (x, y) starts at (y * width + x) * 4.
  Bytes rgba;
};

// Two digits make one byte: "0aff" gives 10 and 255. A single digit left at the end is dropped, an
// empty string gives no bytes, and std::stoi throws on a pair such as "zz".
Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Reads every file in one run of Pillow; false when Pillow is missing.
bool ReadWithPillow(const std::vector<std::string>& files, std::map<std::string, PillowView>& views) {
  if (pxvtest::PythonWithPil().empty()) return false;
  // The single quotes keep each path one shell word, so a path must not contain a single quote
  // itself.
  std::string command = "'" + pxvtest::PythonWithPil() + "' '" + std::string(PXV_TOOLS_DIR) + "/png_readback.py'";
  for (const std::string& f : files) command += " '" + f + "'";
  std::string out;
  // Error output is joined to the normal output, so a Python traceback appears in the failure
  // message. The check does not stop the function; whatever was printed is still parsed.
  EXPECT_EQ(pxvtest::Run(command + " 2>&1", &out), 0) << out;
  std::istringstream lines(out);
  std::string line, file;
  // The script's answer is line based: a "file" line opens the block of one picture, the lines
  // after it each start with a key, and "end" closes the block.
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "file") {
      // The path is read up to the first blank and becomes the key of the view. Callers look their
      // views up by the path they passed in, so those paths must hold no blanks.
      words >> file;
      views[file] = PillowView();
      continue;
    }
    PillowView& v = views[file];
    // The dpi line holds two numbers, so it is taken as the rest of the line after the leading
    // blanks. Reading it with >> would keep only the first.
    if (key == "mode") words >> v.mode;
    else if (key == "size") words >> v.width >> v.height;
    else if (key == "transparency") words >> v.transparency;
    else if (key == "dpi") std::getline(words >> std::ws, v.dpi);
    else if (key == "palette") {
      std::string hex;
      words >> hex;
      if (hex != "none") v.palette = FromHex(hex);
    } else if (key == "text") {
      std::string name, hex;
      words >> name >> hex;
      // "-" stands for an empty text, which keeps a word on the line for >> to read. The texts
      // travel as hex, so blanks and Latin-1 bytes arrive unchanged.
      const Bytes text = hex == "-" ? Bytes() : FromHex(hex);
      v.texts.emplace_back(name, std::string(text.begin(), text.end()));
    } else if (key == "end") {
      // The pixels do not pass through the output; they are in a file next to the picture, named
      // after it with ".rgba" added, and are read once the block is complete.
      EXPECT_TRUE(pxvtest::ReadFile(file + ".rgba", v.rgba)) << file;
    }
  }
  return true;
}

// An inch is 0.0254 metres: 3780 per metre becomes 96.0120 and 2835 becomes 72.0090. The result is
// compared as text, so the four decimals must match what the read-back script prints.
std::string Dpi(LONG x, LONG y) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f %.4f", x * 0.0254, y * 0.0254);
  return text;
}

// What a file carries when no text option is set, in the order it is written. ExpectedTexts
// replaces entries by position, so a change of order here has to be followed there.
const std::vector<std::pair<std::string, std::string>>& DefaultTexts() {
  static const std::vector<std::pair<std::string, std::string>> texts = {
      {"Title", QZGetProductInfo().companyName},
      {"Author", QZGetProductInfo().webAddress},
      {"Description", QZGetProductInfo().mailAddress},
      {"Copyright", ""},
      {"Software", QZGetProductInfo().productName},
      {"Disclaimer", ""},
      {"Comment", ""},
  };
  return texts;
}

// ---------------------------------------------------------------------------
// Round trips.

struct RoundTrip {
  const char* name;
  int bits;
  // 1-bit tables: {entry 0, entry 1}; others keep MakePicture's colours.
  DWORD table1[2];
  bool grey;             // indexed: keep the grey table
  int transparentIndex;  // -1: option left alone
  LONG resolutionX, resolutionY;
  bool ownTexts;
  // Pillow reads 1-bit grey files as mode "1" and palette files as "P". Only the table black,
  // white is expected as "1"; the same two colours the other way round need a palette. The 4- and
  // 8-bit grey tables are expected as palettes too.
  const char* pillowMode;
};

// The position of a row is also the number of its file, which the Pillow half of the test uses to
// pair the two again. Some rows have different horizontal and vertical resolutions, so that
// swapped axes show.
const RoundTrip kRoundTrips[] = {
    {"1-bit black and white", 1, {RGB(0, 0, 0), RGB(255, 255, 255)}, false, -1, 3780, 3780, false, "1"},
    {"1-bit white and black", 1, {RGB(255, 255, 255), RGB(0, 0, 0)}, false, -1, 0, 0, false, "P"},
    {"1-bit two colours, index 1 transparent", 1, {RGB(200, 30, 40), RGB(10, 90, 250)}, false, 1, 2835, 3780,
     true, "P"},
    {"4-bit palette, index 5 transparent", 4, {}, false, 5, 3780, 2835, false, "P"},
    {"4-bit grey", 4, {}, true, -1, 0, 0, true, "P"},
    {"8-bit palette, index 200 transparent", 8, {}, false, 200, 11811, 11811, true, "P"},
    {"8-bit palette", 8, {}, false, -1, 0, 0, false, "P"},
    {"8-bit grey, index 0 transparent", 8, {}, true, 0, 3780, 3780, false, "P"},
    {"16-bit", 16, {}, false, -1, 3780, 3780, true, "RGB"},
    {"24-bit", 24, {}, false, -1, 3780, 3780, false, "RGB"},
    {"32-bit with alpha", 32, {}, false, -1, 2835, 2835, true, "RGBA"},
};

const char kOwnTitle[] = "A title of our own";
const char kOwnComment[] = "Comment: caf\xe9";  // Latin-1, as tEXt holds it
// Differs from leaving the option alone, which would give the product name: an empty text that was
// set must replace the default.
const char kOwnSoftware[] = "";

// Options that a row does not ask for are not touched at all, so those rows also test the
// encoder's defaults.
void FillOptions(const RoundTrip& c, QZCEncoderOptionsPNG& options) {
  if (c.transparentIndex >= 0) {
    EXPECT_TRUE(options.SetOption(QZOPT_ENC_PNG_TRANSPARENT_INDEX, c.transparentIndex));
  }
  if (c.ownTexts) {
    EXPECT_TRUE(options.SetOption(QZOPT_ENC_PNG_TITLE, kOwnTitle));
    EXPECT_TRUE(options.SetOption(QZOPT_ENC_PNG_COMMENT, kOwnComment));
    EXPECT_TRUE(options.SetOption(QZOPT_ENC_PNG_SOFTWARE, kOwnSoftware));  // an empty text of its own
  }
}

std::vector<std::pair<std::string, std::string>> ExpectedTexts(const RoundTrip& c) {
  std::vector<std::pair<std::string, std::string>> texts = DefaultTexts();
  if (c.ownTexts) {
    // Positions 0, 4 and 6 are Title, Software and Comment, the three that FillOptions sets. The
    // other four keep their defaults even in rows with texts of their own.
    texts[0].second = kOwnTitle;
    texts[4].second = kOwnSoftware;
    texts[6].second = kOwnComment;
  }
  return texts;
}

// Gives the same picture for the same row each time. The round trip relies on this: it builds the
// picture once to save it and again to compare it with Pillow's pixels.
QZCImageData PictureFor(const RoundTrip& c) {
  QZCImageData image = MakePicture(c.bits, 13, 7, c.grey);
  if (c.bits == 1) {
    image.SetColorForIndex(0, c.table1[0]);
    image.SetColorForIndex(1, c.table1[1]);
  }
  SetResolution(image, c.resolutionX, c.resolutionY);
  return image;
}

// The picture as a file shows it: 16-bit pictures through their 24-bit
// conversion.
QZCImageData Shown(QZCImageData& picture) {
  // The conversion changes the picture it is called on, so it runs on a second object and leaves
  // the caller's at its own depth.
  QZCImageData shown(picture);
  if (shown.GetBitsPerPixel() == 16) {
    EXPECT_TRUE(shown.ConvertTo24BPP());
  }
  return shown;
}

// Works in two halves. The loop saves each row's picture and checks it with the decoder; after it,
// one run of Pillow reads all the files. Without Pillow the first half has still been checked.
TEST(PngEncoder, RoundTripsReadBackByPillowAndByTheDecoder) {
  // Declared outside the loop because Pillow reads the files only after the last one is written,
  // and the raw pixels are found beside them.
  pxvtest::TempDir dir;
  std::vector<std::string> files;
  for (const RoundTrip& c : kRoundTrips) {
    SCOPED_TRACE(c.name);
    QZCImageObject object;
    QZCImageData picture = PictureFor(c);
    ASSERT_TRUE(object.Attach(picture));
    QZCEncoderOptionsPNG options;
    FillOptions(c, options);
    // Files are named 0.png, 1.png and so on. The row names hold blanks, which would cut the path
    // short when ReadWithPillow parses it.
    const std::string path = dir.File(std::to_string(files.size()) + ".png");
    ASSERT_TRUE(object.Save(pxvtest::Wide(path).data(), QZFT_PNG, &options));
    EXPECT_EQ(object.GetObjectData().GetBitsPerPixel(), c.bits);  // the caller's picture stays as it was
    files.push_back(path);

    // Our own decoder gives the picture back. A transparent entry is laid on
    // the background, so the background is that entry's colour.
    Bytes file;
    ASSERT_TRUE(pxvtest::ReadFile(path, file));
    QZCImageObject loaded;
    QZCDecoderOptionsPNG decoderOptions;
    if (c.transparentIndex >= 0) {
      const DWORD k = picture.GetColorFromIndex(c.transparentIndex);
      ASSERT_TRUE(decoderOptions.SetOption(QZOPT_DEC_PNG_BACKGROUND_COLOR,
                                           tagQZRGB{GetRValue(k), GetGValue(k), GetBValue(k)}));
    }
    ASSERT_TRUE(loaded.Load(file.data(), static_cast<long>(file.size()), &decoderOptions));
    QZCImageData shown = Shown(picture);
    QZCImageData& back = loaded.GetObjectData();
    ASSERT_EQ(back.GetBitsPerPixel(), shown.GetBitsPerPixel());
    EXPECT_EQ(back.Compare(&shown), 0);
    // The colour tables are also compared entry by entry, which covers entries that no pixel uses.
    // The mask leaves out the fourth byte of a table entry, which is not part of the colour.
    if (c.bits <= 8) {
      for (int i = 0; i < shown.GetNumColorEntries(); ++i)
        EXPECT_EQ(back.GetColorFromIndex(i) & 0xFFFFFF, shown.GetColorFromIndex(i) & 0xFFFFFF) << i;
    }
    EXPECT_EQ(back.GetBitmapInfoHeader()->biXPelsPerMeter, c.resolutionX);
    EXPECT_EQ(back.GetBitmapInfoHeader()->biYPelsPerMeter, c.resolutionY);
    // Starts at a value that no row expects, so an option that was never filled in cannot pass.
    // Rows without transparency expect -1.
    int index = -2;
    EXPECT_TRUE(decoderOptions.GetOption(QZOPT_DEC_PNG_TRANSPARENT_INDEX, index));
    EXPECT_EQ(index, c.transparentIndex);
  }

  std::map<std::string, PillowView> views;
  if (!ReadWithPillow(files, views)) PXV_REFERENCE_UNAVAILABLE("Pillow is not available to /usr/bin/python3");
  for (size_t n = 0; n < files.size(); ++n) {
    const RoundTrip& c = kRoundTrips[n];
    SCOPED_TRACE(c.name);
    const PillowView& v = views[files[n]];
    QZCImageData picture = PictureFor(c);
    QZCImageData shown = Shown(picture);
    EXPECT_EQ(v.mode, c.pillowMode);
    EXPECT_EQ(v.width, 13);
    EXPECT_EQ(v.height, 7);
    EXPECT_EQ(v.transparency, c.transparentIndex >= 0 ? std::to_string(c.transparentIndex) : "none");
    // One test covers both axes because each row has either two resolutions or none.
    EXPECT_EQ(v.dpi, c.resolutionX > 0 ? Dpi(c.resolutionX, c.resolutionY) : "none");
    EXPECT_EQ(v.texts, ExpectedTexts(c));
    // Must stop the test on a wrong size, since the loops below index all 364 bytes.
    ASSERT_EQ(v.rgba.size(), 13u * 7u * 4u);
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 13; ++x) {
        const unsigned char* p = &v.rgba[(y * 13 + x) * 4];
        const DWORD want = shown.GetColorFromPixel(x, y);
        EXPECT_EQ(p[0], GetRValue(want)) << x << "," << y;
        EXPECT_EQ(p[1], GetGValue(want)) << x << "," << y;
        EXPECT_EQ(p[2], GetBValue(want)) << x << "," << y;
        int alpha = 255;
        if (c.bits == 32) alpha = static_cast<int>(want >> 24);
        // At 4 bits with transparent index 5, pixels (5, 0) and (8, 1) are among the clear ones,
        // as they hold counts 5 and 21 of a 16-entry table. Index 200 of the 8-bit row is used by
        // no pixel, so there only the transparency entry itself is tested and all pixels stay
        // opaque.
        if (c.bits <= 8 && shown.GetIndexFromPixel(x, y) == c.transparentIndex) alpha = 0;
        EXPECT_EQ(p[3], alpha) << x << "," << y;
      }
    }
  }
}

// A 32-bit picture whose fourth byte is 0 everywhere (what a conversion
// from 24 bits, a JPEG or a metafile gives) is written opaque.
TEST(PngEncoder, APictureWithoutAlphaIsSavedOpaque) {
  QZCImageData picture = MakePicture(24, 9, 5);
  // The conversion supplies the zero fourth bytes. The loop after it checks this first, since the
  // test would prove nothing if the picture already had an alpha of 255.
  ASSERT_TRUE(picture.ConvertTo32BPP());
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 9; ++x) ASSERT_EQ(picture.GetColorFromPixel(x, y) >> 24, 0u);
  QZCImageObject object;
  ASSERT_TRUE(object.Attach(picture));
  pxvtest::TempDir dir;
  const std::string path = dir.File("opaque.png");
  ASSERT_TRUE(object.Save(pxvtest::Wide(path).data(), QZFT_PNG));

  std::map<std::string, PillowView> views;
  if (!ReadWithPillow({path}, views)) PXV_REFERENCE_UNAVAILABLE("Pillow is not available to /usr/bin/python3");
  const PillowView& v = views[path];
  // The alpha channel is still written, so the mode is RGBA; it is the values in it that change
  // from 0 to 255.
  EXPECT_EQ(v.mode, "RGBA");
  ASSERT_EQ(v.rgba.size(), 9u * 5u * 4u);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 9; ++x) {
      const unsigned char* p = &v.rgba[(y * 9 + x) * 4];
      const DWORD want = picture.GetColorFromPixel(x, y);
      EXPECT_EQ(p[0], GetRValue(want));
      EXPECT_EQ(p[1], GetGValue(want));
      EXPECT_EQ(p[2], GetBValue(want));
      EXPECT_EQ(p[3], 255);
    }
  }
}

// Header and palette chunks first, the image data, then the seven texts in
// their fixed order, then the end.
TEST(PngEncoder, TextsFollowTheImageData) {
  QZCImageData picture = MakePicture(8, 5, 3);
  QZCEncoderPNG encoder;
  pxvtest::VectorOStream stream;
  ASSERT_TRUE(encoder.Save(&stream, &picture, nullptr, nullptr));
  std::vector<std::string> types;
  std::vector<std::pair<std::string, std::string>> texts;
  for (const pxvtest::png::Chunk& c : pxvtest::png::Chunks(stream.Data())) {
    // Neighbouring chunks of one type count once, so the seven texts show as a single tEXt and the
    // list does not depend on how many IDAT chunks the image data is split into.
    if (types.empty() || types.back() != c.type) types.push_back(c.type);
    if (c.type == "tEXt") {
      const std::string body(c.body.begin(), c.body.end());
      // A tEXt body is the keyword, a zero byte and the text. With an empty text the zero byte is
      // the last one, and substr from one past it gives an empty string.
      const size_t nul = body.find('\0');
      ASSERT_NE(nul, std::string::npos);
      texts.emplace_back(body.substr(0, nul), body.substr(nul + 1));
    }
  }
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "tEXt", "IEND"}));
  EXPECT_EQ(texts, DefaultTexts());
}

// Palette-entry counts and the transparency option's range.
TEST(PngEncoder, PaletteAndTransparencyChunks) {
  struct Case {
    const char* name;
    int bits;
    DWORD usedEntries;  // biClrUsed; 0 keeps the depth's default
    int transparentIndex;
    size_t paletteEntries;
    // The tRNS chunk runs from entry 0 to the transparent one and stops there: index 5 needs 6
    // alphas, index 255 all 256. An index outside the table gives no chunk, and the save still
    // succeeds.
    size_t alphas;  // 0: no tRNS chunk
  } cases[] = {
      {"8-bit, index 5", 8, 0, 5, 256, 6},
      {"8-bit, index 0", 8, 0, 0, 256, 1},
      {"8-bit, last index", 8, 0, 255, 256, 256},
      {"8-bit, index past the table", 8, 0, 256, 256, 0},
      {"8-bit, negative index", 8, 0, -7, 256, 0},
      {"8-bit using 3 entries, index 3", 8, 3, 3, 3, 0},
      {"8-bit using 3 entries, index 2", 8, 3, 2, 3, 3},
      {"4-bit, index 15", 4, 0, 15, 16, 16},
      {"24-bit ignores the option", 24, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QZCImageData picture = MakePicture(c.bits, 4, 4);
    if (c.usedEntries > 0) {
      // With a count of 3 the pixels are rewritten to the indices 0 to 2. MakePicture's own pixels
      // go up to 15, and the encoder would lengthen the palette to cover them.
      picture.GetBitmapInfoHeader()->biClrUsed = c.usedEntries;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) picture.SetColorForPixel(x, y, (x + y) % 3);
    }
    QZCEncoderOptionsPNG options;
    ASSERT_TRUE(options.SetOption(QZOPT_ENC_PNG_TRANSPARENT_INDEX, c.transparentIndex));
    QZCEncoderPNG encoder;
    pxvtest::VectorOStream stream;
    ASSERT_TRUE(encoder.Save(&stream, &picture, nullptr, &options));
    size_t palette = 0, alphas = 0;
    Bytes alphaValues;
    for (const pxvtest::png::Chunk& chunk : pxvtest::png::Chunks(stream.Data())) {
      if (chunk.type == "PLTE") palette = chunk.body.size() / 3;
      if (chunk.type == "tRNS") {
        alphas = chunk.body.size();
        alphaValues = chunk.body;
      }
    }
    EXPECT_EQ(palette, c.paletteEntries);
    EXPECT_EQ(alphas, c.alphas);
    // All alphas but the last are 255, and the last, the transparent entry, is 0. For index 0 both
    // sides of the first comparison are empty. Without a chunk there is no last element, hence the
    // condition.
    if (alphas > 0) {
      EXPECT_EQ(Bytes(alphaValues.begin(), alphaValues.end() - 1), Bytes(alphas - 1, 255));
      EXPECT_EQ(alphaValues.back(), 0);
    }
  }
}

// A used-colour count below an index the pixels use must not give a file
// whose pixels point past its palette: readers refuse such files.
TEST(PngEncoder, ThePaletteCoversEveryIndexThePixelsUse) {
  pxvtest::TempDir dir;
  QZCImageData picture = MakePicture(8, 4, 2);
  picture.GetBitmapInfoHeader()->biClrUsed = 3;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) picture.GetBits(x, y)[0] = static_cast<unsigned char>(x % 3);
  // The last pixel alone goes past the used count of 3, so the encoder can learn of index 200 only
  // from the pixels themselves.
  picture.GetBits(3, 1)[0] = 200;
  RGBQUAD* table = picture.GetColorTable();
  // RGBQUAD lists blue first, so this entry is red 0x10, green 0x20, blue 0x30, the order in which
  // Pillow's bytes are checked below.
  table[200] = RGBQUAD{0x30, 0x20, 0x10, 0};

  QZCEncoderPNG encoder;
  pxvtest::VectorOStream stream;
  ASSERT_TRUE(encoder.Save(&stream, &picture, nullptr, nullptr));
  size_t palette = 0;
  for (const pxvtest::png::Chunk& chunk : pxvtest::png::Chunks(stream.Data()))
    if (chunk.type == "PLTE") palette = chunk.body.size() / 3;
  // Index 200 needs entries 0 to 200, so neither the header's 3 nor the full 256 is right.
  EXPECT_EQ(palette, 201u);

  const std::string file = dir.File("index200.png");
  ASSERT_TRUE(pxvtest::WriteFile(file, stream.Data()));
  std::map<std::string, PillowView> views;
  if (!ReadWithPillow({file}, views)) PXV_REFERENCE_UNAVAILABLE("Pillow is not installed");
  const PillowView& v = views[file];
  ASSERT_EQ(v.rgba.size(), 4u * 2u * 4u);
  const unsigned char* last = &v.rgba[(1 * 4 + 3) * 4];
  EXPECT_EQ(last[0], 0x10);
  EXPECT_EQ(last[1], 0x20);
  EXPECT_EQ(last[2], 0x30);
}

// A stream that stops taking bytes fails the save wherever it stops; what
// it took stays, and is the start of the whole file.
TEST(PngEncoder, AFailingStreamFailsTheSave) {
  QZCImageData picture = MakePicture(24, 64, 64);
  QZCEncoderPNG encoder;
  pxvtest::VectorOStream whole;
  ASSERT_TRUE(encoder.Save(&whole, &picture, nullptr, nullptr));
  const long size = static_cast<long>(whole.Data().size());
  // The stops fall before the first byte, after the 8-byte signature, just behind the header chunk
  // (which ends at byte 33), halfway, and one byte before the end, inside IEND.
  for (long limit : {0L, 8L, 40L, size / 2, size - 1}) {
    SCOPED_TRACE(limit);
    pxvtest::VectorOStream stream;
    stream.failAfterBytes = limit;
    EXPECT_FALSE(encoder.Save(&stream, &picture, nullptr, nullptr));
    // The stream may hold less than the limit, so only an upper bound is checked. It also keeps
    // the range taken from the whole file on the next line within bounds.
    ASSERT_LE(stream.Data().size(), static_cast<size_t>(limit));
    EXPECT_EQ(stream.Data(), Bytes(whole.Data().begin(), whole.Data().begin() + static_cast<long>(stream.Data().size())));
  }
}

TEST(PngEncoder, ProgressAndCancelling) {
  QZCImageData picture = MakePicture(24, 8, 20);
  QZCEncoderPNG encoder;
  {
    pxvtest::RecordingProgress progress;
    pxvtest::VectorOStream stream;
    ASSERT_TRUE(encoder.Save(&stream, &picture, &progress, nullptr));
    // One report for each of the 20 rows. The expected values fit row * 100 / 20 + 1 with rows
    // counted from 1: 6 for the first and 101 for the last.
    ASSERT_EQ(progress.values.size(), 20u);
    EXPECT_EQ(progress.values.front(), 6);
    EXPECT_EQ(progress.values.back(), 101);
  }
  for (int cancelAt : {1, 12}) {
    SCOPED_TRACE(cancelAt);
    pxvtest::RecordingProgress progress;
    progress.cancelAt = cancelAt;
    pxvtest::VectorOStream stream;
    EXPECT_FALSE(encoder.Save(&stream, &picture, &progress, nullptr));
    // The number of reports equals the one that cancelled, so the encoder stops at once and does
    // not report further rows.
    EXPECT_EQ(progress.values.size(), static_cast<size_t>(cancelAt));
  }
}

TEST(PngEncoder, PicturesTheFormatCannotHoldAreRefused) {
  QZCEncoderPNG encoder;
  pxvtest::VectorOStream stream;
  QZCImageData empty;
  EXPECT_FALSE(encoder.Save(&stream, &empty, nullptr, nullptr));
  QZCImageData twoBit;
  // The picture has to be created successfully, here and for the one without rows, so that the
  // refusal comes from the encoder's look at depth and height and not from an empty picture.
  ASSERT_TRUE(twoBit.Create(4, 4, 2));
  EXPECT_FALSE(encoder.Save(&stream, &twoBit, nullptr, nullptr));
  QZCImageData noRows;
  ASSERT_TRUE(noRows.Create(4, 0, 24));
  EXPECT_FALSE(encoder.Save(&stream, &noRows, nullptr, nullptr));
  QZCImageData picture = MakePicture(24, 2, 2);
  EXPECT_FALSE(encoder.Save(nullptr, &picture, nullptr, nullptr));
  EXPECT_FALSE(encoder.Save(&stream, nullptr, nullptr, nullptr));

  EXPECT_STREQ(encoder.GetName(), "PNG");
  EXPECT_STREQ(encoder.GetDescription(), "Portable Network Graphics");
  EXPECT_STREQ(encoder.GetExtension(), "png");
  EXPECT_EQ(encoder.GetType(), QZCT_ENCODER);
}

}  // namespace
