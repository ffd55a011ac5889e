// Option classes: every class, id and type against the table of defaults,
// overload resolution on the concrete types, copies and text handling.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QZOptions.h"

namespace {

// Names the overload a row belongs to. Int and Long are separate because the option calls overload
// on them separately, even though both keep their default in the same field of the row.
enum class Type { Rgb, Bool, Text, Double, Long, Int };

// One id a class answers, with the single type it answers for. Only the field matching that type
// means anything; the others are zero fillers. A pair of id and type without a row means the class
// must refuse it.
struct Default {
  long id;
  Type type;
  // The default, in the field of its type.
  bool b;
  long n;  // int and long
  double d;
  tagQZRGB rgb;
  // Null means the getter succeeds and hands out a null pointer. An empty string, as for
  // DecoderGIF id 5, means it must hand out a real pointer to an empty text.
  const char* text;  // for Text: the default the stored-text getter hands out
};

// The function returns a new object that the caller owns; both table tests put it in a unique_ptr
// to the base class.
struct ClassCase {
  const char* name;
  std::function<QZCOptions*()> make;
  std::vector<Default> ids;
};

// These builders fill the row by position, so they depend on the order of the members in Default.
// I(7, -1), for instance, becomes id 7, Type::Int, false, -1 and zeros.
Default B(long id, bool v) { return {id, Type::Bool, v, 0, 0, {0, 0, 0}, nullptr}; }
Default I(long id, long v) { return {id, Type::Int, false, v, 0, {0, 0, 0}, nullptr}; }
Default L(long id, long v) { return {id, Type::Long, false, v, 0, {0, 0, 0}, nullptr}; }
Default D(long id, double v) { return {id, Type::Double, false, 0, v, {0, 0, 0}, nullptr}; }
Default C(long id, tagQZRGB v) { return {id, Type::Rgb, false, 0, 0, v, nullptr}; }
Default T(long id, const char* v = nullptr) { return {id, Type::Text, false, 0, 0, {0, 0, 0}, v}; }

// T needs a default constructor and must convert to a QZCOptions pointer. Each call builds a fresh
// object, so values set on one never reach another.
template <typename T>
std::function<QZCOptions*()> Make() {
  return [] { return new T(); };
}

// Ids are numbered per class: 0 is a bool for EncoderBMP but an int for EncoderJPEG. The last
// three classes have no rows, so they must refuse every id and type tried.
std::vector<ClassCase> Classes() {
  return {
      {"EncoderBMP", Make<QZCEncoderOptionsBMP>(), {B(0, true)}},
      {"EncoderTGA", Make<QZCEncoderOptionsTGA>(), {B(0, true)}},
      {"EncoderMNG", Make<QZCEncoderOptionsMNG>(), {I(0, 1)}},
      {"EncoderJPEG", Make<QZCEncoderOptionsJPEG>(), {I(0, 100), I(1, 0), I(2, 2), B(3, false)}},
      {"DecoderJPEG", Make<QZCDecoderOptionsJPEG>(), {I(0, 2), B(1, true)}},
      {"EncoderPXM", Make<QZCEncoderOptionsPXM>(), {I(0, 1), T(1)}},
      {"DecoderPXM", Make<QZCDecoderOptionsPXM>(), {I(0, 1)}},
      {"EncoderTIFF", Make<QZCEncoderOptionsTIFF>(), {T(0), T(1), T(2), T(3), T(4), L(5, 1)}},
      {"DecoderTIFF", Make<QZCDecoderOptionsTIFF>(), {B(0, true)}},
      {"EncoderPNG", Make<QZCEncoderOptionsPNG>(),
       {T(0), T(1), T(2), T(3), T(4), T(5), T(6), I(7, -1)}},
      {"DecoderPNG", Make<QZCDecoderOptionsPNG>(),
       {B(0, false), I(1, -1), C(2, {0, 0, 0}), C(3, {255, 255, 255})}},
      {"EncoderGIF", Make<QZCEncoderOptionsGIF>(), {I(0, -1), T(1)}},
      {"DecoderGIF", Make<QZCDecoderOptionsGIF>(),
       {I(0, 1), I(1, 0), I(2, -1), I(3, -1), I(4, 0), T(5, "")}},
      {"EncoderJP2", Make<QZCEncoderOptionsJP2>(), {I(0, 0), D(1, 1.0)}},
      {"Options", Make<QZCOptions>(), {}},
      {"DecoderOptions", Make<QZCDecoderOptions>(), {}},
      {"EncoderOptions", Make<QZCEncoderOptions>(), {}},
  };
}

// Both id and type must match: for EncoderJPEG, id 3 is found as Bool but gives null as Int. The
// pointer leads into the case's own vector, so it is valid only while that case lives.
const Default* Find(const ClassCase& c, long id, Type type) {
  for (const Default& d : c.ids)
    if (d.id == id && d.type == type) return &d;
  return nullptr;
}

// Asks every getter of every type for ids -1 to 9 and checks the answer and
// the value against the table; getters that answer false must not touch the
// caller's variable.
TEST(Options, EveryGetterOfEveryClassAgainstTheTable) {
  // The loop keeps the returned vector alive until it ends, which keeps c and the pointers from
  // Find valid.
  for (const ClassCase& c : Classes()) {
    std::unique_ptr<QZCOptions> o(c.make());
    // The highest id in the table is 7, so -1, 8 and 9 test refusal on both sides of the range for
    // each class.
    for (long id = -1; id < 10; ++id) {
      SCOPED_TRACE(std::string(c.name) + " id " + std::to_string(id));
      const Default* d;

      bool b = true;
      d = Find(c, id, Type::Bool);
      EXPECT_EQ(o->GetOption(id, b), d != nullptr);
      EXPECT_EQ(b, d != nullptr ? d->b : true);

      // No row has 12345 as its default, so a getter that wrote something can be told from one
      // that left the variable alone.
      int i = 12345;
      d = Find(c, id, Type::Int);
      EXPECT_EQ(o->GetOption(id, i), d != nullptr);
      EXPECT_EQ(i, d != nullptr ? d->n : 12345);

      long l = 54321;
      d = Find(c, id, Type::Long);
      EXPECT_EQ(o->GetOption(id, l), d != nullptr);
      EXPECT_EQ(l, d != nullptr ? d->n : 54321);

      double x = -7.5;
      d = Find(c, id, Type::Double);
      EXPECT_EQ(o->GetOption(id, x), d != nullptr);
      EXPECT_EQ(x, d != nullptr ? d->d : -7.5);

      tagQZRGB rgb = {1, 2, 3};
      d = Find(c, id, Type::Rgb);
      EXPECT_EQ(o->GetOption(id, rgb), d != nullptr);
      const tagQZRGB want = d != nullptr ? d->rgb : tagQZRGB{1, 2, 3};
      EXPECT_EQ(rgb.red, want.red);
      EXPECT_EQ(rgb.green, want.green);
      EXPECT_EQ(rgb.blue, want.blue);

      d = Find(c, id, Type::Text);
      // A char array selects the char pointer overload, not the one that hands out stored text. It
      // answers true for text ids yet leaves the buffer as it was, and it must accept null too.
      char buffer[8] = "keep";
      EXPECT_EQ(o->GetOption(id, buffer), d != nullptr);
      EXPECT_STREQ(buffer, "keep") << "the buffer getter copies nothing";
      EXPECT_EQ(o->GetOption(id, static_cast<char*>(nullptr)), d != nullptr);
      const char* sentinel = "sentinel";
      const char* text = sentinel;
      EXPECT_EQ(o->GetOption(id, text), d != nullptr);
      if (d == nullptr) {
        // This compares addresses, not characters: a refused call must leave the very same pointer
        // in place.
        EXPECT_EQ(text, sentinel);
      } else if (d->text == nullptr) {
        EXPECT_EQ(text, nullptr);
      } else {
        EXPECT_STREQ(text, d->text);
      }
    }
  }
}

// Setters answer true exactly for the class's ids of the value's type, and
// the value then reads back.
TEST(Options, EverySetterOfEveryClassAgainstTheTable) {
  static const char kText[] = "a caller's text";
  for (const ClassCase& c : Classes()) {
    std::unique_ptr<QZCOptions> o(c.make());
    for (long id = -1; id < 10; ++id) {
      SCOPED_TRACE(std::string(c.name) + " id " + std::to_string(id));
      // Both calls must succeed for a bool id, and false goes last so that the read below differs
      // from defaults of true, such as EncoderBMP id 0.
      EXPECT_EQ(o->SetOption(id, true) && o->SetOption(id, false), Find(c, id, Type::Bool) != nullptr);
      EXPECT_EQ(o->SetOption(id, 77), Find(c, id, Type::Int) != nullptr);
      EXPECT_EQ(o->SetOption(id, 88L), Find(c, id, Type::Long) != nullptr);
      EXPECT_EQ(o->SetOption(id, 2.5), Find(c, id, Type::Double) != nullptr);
      EXPECT_EQ(o->SetOption(id, tagQZRGB{9, 8, 7}), Find(c, id, Type::Rgb) != nullptr);
      EXPECT_EQ(o->SetOption(id, kText), Find(c, id, Type::Text) != nullptr);

      // Reading starts only after all the setters have run on this id, so a refused setter that
      // still changed the stored value would show here. For EncoderJPEG id 0, 77 must survive the
      // later long, double, colour and text calls.
      bool b = true;
      if (o->GetOption(id, b)) {
        EXPECT_FALSE(b);
      }
      int i = 0;
      if (o->GetOption(id, i)) {
        EXPECT_EQ(i, 77);
      }
      long l = 0;
      if (o->GetOption(id, l)) {
        EXPECT_EQ(l, 88);
      }
      double x = 0;
      if (o->GetOption(id, x)) {
        EXPECT_EQ(x, 2.5);
      }
      tagQZRGB rgb = {0, 0, 0};
      if (o->GetOption(id, rgb)) {
        // Each channel gets its own weight, so 9, 8 and 7 in swapped channels would give a
        // different sum.
        EXPECT_EQ(rgb.red + rgb.green * 256 + rgb.blue * 65536, 9 + 8 * 256 + 7 * 65536);
      }
      const char* text = nullptr;
      if (o->GetOption(id, text)) {
        EXPECT_STREQ(text, kText);
      }
    }
  }
}

// The overload a call picks on the concrete type: a value of a type the
// class does not store for the id answers false, never converts.
TEST(Options, OverloadResolutionOnConcreteTypes) {
  QZCEncoderOptionsJPEG jpeg;
  bool optimize = false;
  int asInt = -1;
  EXPECT_TRUE(jpeg.SetOption(3, true));
  EXPECT_TRUE(jpeg.GetOption(3, optimize));
  EXPECT_TRUE(optimize);
  EXPECT_FALSE(jpeg.GetOption(3, asInt));
  EXPECT_EQ(asInt, -1);

  QZCEncoderOptionsTIFF tiff;
  EXPECT_FALSE(tiff.SetOption(5, 5)) << "int, not long";
  EXPECT_TRUE(tiff.SetOption(5, 5L));
  // The value is 2^32 + 7, of which the low 32 bits, 7, read back. The literal has type long only
  // where long is 64 bits wide.
  EXPECT_TRUE(tiff.SetOption(5, 0x100000007L));
  long compression = 0;
  EXPECT_TRUE(tiff.GetOption(5, compression));
  EXPECT_EQ(compression, 7) << "stored in 32 bits";

  QZCEncoderOptionsBMP bmp;
  // A literal 0 could also convert to bool or to a null pointer, but the exact match with int
  // wins.
  EXPECT_FALSE(bmp.SetOption(0, 0)) << "int, not bool";
  bool rle = false;
  EXPECT_TRUE(bmp.GetOption(0, rle));
  EXPECT_TRUE(rle) << "untouched by the refused int";
  EXPECT_TRUE(bmp.SetOption(0, false));

  QZCEncoderOptionsJP2 jp2;
  EXPECT_FALSE(jp2.SetOption(1, 2)) << "int, not double";
  EXPECT_TRUE(jp2.SetOption(1, 2.0));

  QZCEncoderOptionsPNG png;
  EXPECT_FALSE(png.SetOption(8, 5));
  EXPECT_FALSE(png.SetOption(0, true)) << "a text id is no bool";

  QZCEncoderOptionsMNG mng;
  long level = 99;
  EXPECT_FALSE(mng.GetOption(0, level));
  EXPECT_EQ(level, 99);
}

// The decoder's comment lives in an array inside the object: 300 characters are cut to 255, and
// the caller's string may go away afterwards.
TEST(Options, GifCommentIsCopiedAndBounded) {
  QZCDecoderOptionsGIF gif;
  const std::string longText(300, 'c');
  EXPECT_TRUE(gif.SetOption(5, longText.c_str()));
  const char* stored = nullptr;
  ASSERT_TRUE(gif.GetOption(5, stored));
  EXPECT_EQ(std::string(stored), std::string(255, 'c'));
  EXPECT_FALSE(gif.SetOption(5, static_cast<const char*>(nullptr)));
  // The pointer was fetched before the refused call, so this also relies on the array staying
  // where it is.
  EXPECT_EQ(std::string(stored).size(), 255u) << "a refused null keeps the comment";

  {
    // The string is destroyed at the end of this block, so the later reads work only if the setter
    // copied the characters.
    std::string temporary = "short-lived";
    ASSERT_TRUE(gif.SetOption(5, temporary.c_str()));
  }
  QZCDecoderOptionsGIF copy(gif);
  QZCDecoderOptionsGIF assigned;
  assigned = gif;
  // The original changes after both copies are made; they must still read the earlier text.
  gif.SetOption(5, "changed");
  const char* c1 = nullptr;
  const char* c2 = nullptr;
  ASSERT_TRUE(copy.GetOption(5, c1));
  ASSERT_TRUE(assigned.GetOption(5, c2));
  EXPECT_STREQ(c1, "short-lived");
  EXPECT_STREQ(c2, "short-lived");
  EXPECT_NE(c1, c2) << "each object holds its own array";
}

// Unlike the GIF decoder's comment, these texts are not copied: the getter returns the caller's
// own address. The caller must keep the text alive as long as the object or a copy of it may be
// read.
TEST(Options, EncoderTextsAreThePointersGiven) {
  static const char kTitle[] = "Title text";
  static const char kComment[] = "Comment";
  QZCEncoderOptionsPNG png;
  ASSERT_TRUE(png.SetOption(QZOPT_ENC_PNG_TITLE, kTitle));
  ASSERT_TRUE(png.SetOption(QZOPT_ENC_PNG_TRANSPARENT_INDEX, 3));
  QZCEncoderOptionsPNG copy(png);
  QZCEncoderOptionsPNG assigned;
  assigned = png;
  for (QZCEncoderOptionsPNG* o : {&png, &copy, &assigned}) {
    const char* title = nullptr;
    int index = 0;
    ASSERT_TRUE(o->GetOption(QZOPT_ENC_PNG_TITLE, title));
    EXPECT_EQ(title, kTitle);
    ASSERT_TRUE(o->GetOption(QZOPT_ENC_PNG_TRANSPARENT_INDEX, index));
    EXPECT_EQ(index, 3);
  }
  QZCEncoderOptionsTIFF tiff;
  ASSERT_TRUE(tiff.SetOption(QZOPT_ENC_TIFF_COPYRIGHT, kComment));
  QZCEncoderOptionsTIFF tiffCopy(tiff);
  const char* text = nullptr;
  ASSERT_TRUE(tiffCopy.GetOption(QZOPT_ENC_TIFF_COPYRIGHT, text));
  EXPECT_EQ(text, kComment);
}

TEST(Options, CopiesOfEveryFieldThroughTheBase) {
  QZCDecoderOptionsPNG png;
  png.SetOption(0, true);
  png.SetOption(1, 4);
  png.SetOption(2, tagQZRGB{1, 2, 3});
  png.SetOption(3, tagQZRGB{4, 5, 6});
  QZCDecoderOptionsPNG copy(png);
  // Reading through the base reference must still reach the values held by the derived copy.
  QZCOptions& base = copy;
  bool has = false;
  int index = 0;
  tagQZRGB transparent = {0, 0, 0}, background = {0, 0, 0};
  EXPECT_TRUE(base.GetOption(0, has));
  EXPECT_TRUE(base.GetOption(1, index));
  EXPECT_TRUE(base.GetOption(2, transparent));
  EXPECT_TRUE(base.GetOption(3, background));
  EXPECT_TRUE(has);
  EXPECT_EQ(index, 4);
  // Transparent is {1, 2, 3} and background {4, 5, 6}, so swapped colours would give 6 here and 1
  // on the next line.
  EXPECT_EQ(transparent.blue, 3);
  EXPECT_EQ(background.red, 4);
}

}  // namespace
