// Colour emoji: the real Noto Color Emoji font through FreeType and
// HarfBuzz, the flag sheet from PNGs written by a small zlib PNG maker, and
// the conversion out of premultiplied BGRA.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/support/emoji.h"
#include "support/test_support.h"

namespace {

const std::string kGrin = "\xF0\x9F\x98\x80";  // U+1F600
const std::string kFamily =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // man ZWJ woman ZWJ girl
const std::string kFlagJp = "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";
const std::string kFlagUs = "\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8";
const std::string kKeycapHash = "#\xEF\xB8\x8F\xE2\x83\xA3";
const std::string kThumbTone = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // U+1F44D U+1F3FD
const std::string kUnassigned = "\xF0\x9F\xAB\xB9";                 // U+1FAF9

struct Image {
  BrenmarkEmojiImage im{};
  ~Image() { brenmark_emoji_free(&im); }
  const unsigned char* at(int x, int y) const { return im.pixels + (static_cast<size_t>(y) * im.width + x) * 4; }
};

// A PNG written by the test's own maker; fills are "X,Y,W,H,RRGGBBAA".
std::string make_png(const psx_test::TempDir& dir, const std::string& name, int w, int h,
                     const std::vector<std::string>& fills, bool rgb = false) {
  const std::string path = dir.file(name);
  std::vector<std::string> args = {psx_test::source_dir() + "/tests/launcher_emoji/make_png.py", path,
                                   std::to_string(w), std::to_string(h)};
  if (rgb) args.push_back("--rgb");
  args.insert(args.end(), fills.begin(), fills.end());
  const psx_test::RunResult r = psx_test::run_process("/usr/bin/python3", args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return path;
}

void expect_one_emoji_wide(const std::string& seq, const char* what) {
  Image img;
  ASSERT_EQ(brenmark_emoji_render_freetype(seq.data(), seq.size(), 32, &img.im), 1) << what;
  EXPECT_EQ(img.im.height, 32) << what;
  EXPECT_GE(img.im.width, 33) << what;
  EXPECT_LE(img.im.width, 35) << what;
}

}  // namespace

TEST(EmojiColour, GrinningFaceAt32Pixels) {
  EXPECT_STREQ(brenmark_emoji_backend_name(), "freetype");
  EXPECT_STREQ(brenmark_emoji_freetype_name(), "freetype");
  EXPECT_EQ(brenmark_emoji_backend_available(), 1);
  Image img;
  ASSERT_EQ(brenmark_emoji_render(kGrin.data(), kGrin.size(), 32, &img.im), 1);
  ASSERT_EQ(img.im.height, 32);
  EXPECT_GE(img.im.width, 33);
  EXPECT_LE(img.im.width, 35);
  // Yellow and opaque in the middle (above the mouth), clear in the corners.
  const unsigned char* c = img.at(img.im.width / 2, 8);
  EXPECT_EQ(c[3], 255);
  EXPECT_GT(c[0], 200);
  EXPECT_GT(c[1], 150);
  EXPECT_LT(c[2], 120);
  for (const unsigned char* corner : {img.at(0, 0), img.at(img.im.width - 1, 0), img.at(0, 31),
                                      img.at(img.im.width - 1, 31)})
    EXPECT_EQ(corner[3], 0);
}

TEST(EmojiColour, SequencesShapeIntoOneGlyph) {
  expect_one_emoji_wide(kFamily, "family");
  expect_one_emoji_wide(kFlagJp, "flag pair");
  expect_one_emoji_wide(kKeycapHash, "keycap");
  expect_one_emoji_wide(kThumbTone, "skin tone");
  // Two faces side by side are two emoji wide.
  Image two;
  const std::string pair = kGrin + kGrin;
  ASSERT_EQ(brenmark_emoji_render_freetype(pair.data(), pair.size(), 32, &two.im), 1);
  EXPECT_GE(two.im.width, 66);
  EXPECT_LE(two.im.width, 70);
}

TEST(EmojiColour, FailuresLeaveAZeroedRecord) {
  auto junk = [] {
    BrenmarkEmojiImage im;
    im.width = 7;
    im.height = 9;
    im.pixels = nullptr;
    return im;
  };
  struct Case {
    const char* what;
    const char* seq;
    size_t len;
    int px;
  };
  const Case cases[] = {
      {"glyph the font lacks", kUnassigned.data(), kUnassigned.size(), 32},
      {"plain letter", "a", 1, 32},
      {"empty", kGrin.data(), 0, 32},
      {"null", nullptr, 4, 32},
      {"zero pixels", kGrin.data(), kGrin.size(), 0},
      {"negative pixels", kGrin.data(), kGrin.size(), -3},
      {"taller than 1024", kGrin.data(), kGrin.size(), 1025},
  };
  for (const Case& c : cases) {
    BrenmarkEmojiImage im = junk();
    EXPECT_EQ(brenmark_emoji_render(c.seq, c.len, c.px, &im), 0) << c.what;
    if (c.seq && c.len && c.px > 0) {
      EXPECT_EQ(im.width, 0) << c.what;
      EXPECT_EQ(im.height, 0) << c.what;
      EXPECT_EQ(im.pixels, nullptr) << c.what;
    }
  }
  EXPECT_EQ(brenmark_emoji_render(kGrin.data(), kGrin.size(), 32, nullptr), 0);
  // A run too wide for 1024 columns at this height fails as a whole, on
  // its glyphs' measures: not one bitmap is loaded (a long chain the font
  // cannot join costs no decoding). One that fits loads each glyph once.
  std::string many, joined;
  for (int i = 0; i < 40; ++i) many += kGrin;
  for (int i = 0; i < 60; ++i) joined += (i ? "\xE2\x80\x8D" : "") + kGrin;
  for (const std::string* run : {&many, &joined}) {
    const size_t loaded = brenmark_emoji_bitmaps_loaded_for_tests();
    BrenmarkEmojiImage wide = junk();
    EXPECT_EQ(brenmark_emoji_render_freetype(run->data(), run->size(), 32, &wide), 0);
    EXPECT_EQ(wide.width, 0);
    EXPECT_EQ(brenmark_emoji_bitmaps_loaded_for_tests(), loaded) << run->size() << " bytes";
  }
  const size_t loaded = brenmark_emoji_bitmaps_loaded_for_tests();
  Image three;
  EXPECT_EQ(brenmark_emoji_render_freetype(many.data(), 3 * kGrin.size(), 32, &three.im), 1);
  EXPECT_EQ(brenmark_emoji_bitmaps_loaded_for_tests(), loaded + 3);
  // The face is 136 x 128 at the font's strike: 963 rows make 1023 columns,
  // 965 rows would make 1025.
  Image tall;
  EXPECT_EQ(brenmark_emoji_render_freetype(kGrin.data(), kGrin.size(), 963, &tall.im), 1);
  EXPECT_EQ(tall.im.width, 1023);
  BrenmarkEmojiImage too_wide = junk();
  EXPECT_EQ(brenmark_emoji_render_freetype(kGrin.data(), kGrin.size(), 965, &too_wide), 0);
  EXPECT_EQ(too_wide.width, 0);
}

TEST(EmojiColour, PremultipliedBgraBecomesStraightRgba) {
  unsigned char px[] = {10, 20, 30, 128,  // half covered
                        10, 20, 30, 0,    // alpha 0 keeps the channels
                        10, 20, 30, 255,  // opaque keeps them too
                        200, 200, 200, 100,  // above the alpha: capped at 255
                        0, 1, 2, 1};
  brenmark_emoji_bgra_to_rgba(px, 5);
  const unsigned char want[] = {59, 39, 19, 128, 30, 20, 10, 0, 30, 20, 10, 255, 255, 255, 255, 100, 255, 255, 0, 1};
  EXPECT_EQ(std::memcmp(px, want, sizeof want), 0);
}

TEST(EmojiColourChild, DISABLED_NoFont) {
  brenmark_emoji_set_font_path_for_tests("/nonexistent/NoSuchEmoji.ttf");
  EXPECT_STREQ(brenmark_emoji_backend_name(), "none");
  EXPECT_STREQ(brenmark_emoji_freetype_name(), "none");
  EXPECT_EQ(brenmark_emoji_backend_available(), 0);
  BrenmarkEmojiImage im{};
  EXPECT_EQ(brenmark_emoji_render(kGrin.data(), kGrin.size(), 32, &im), 0);
  EXPECT_EQ(im.pixels, nullptr);
  // The flag sheet still serves.
  EXPECT_EQ(brenmark_emoji_flags_available(), 0);
  EXPECT_EQ(brenmark_emoji_flags_has('U', 'S'), 0);
  psx_test::TempDir dir;
  ASSERT_EQ(brenmark_emoji_flags_load(make_png(dir, "f.png", 26, 26, {"18,20,1,1,FF0000FF"}).c_str()), 1);
  EXPECT_EQ(brenmark_emoji_render(kFlagUs.data(), kFlagUs.size(), 16, &im), 1);
  brenmark_emoji_free(&im);
  EXPECT_EQ(brenmark_emoji_render(kFlagJp.data(), kFlagJp.size(), 16, &im), 0);
}

TEST(EmojiColour, AMissingFontMeansNoColourBackend) {
  const psx_test::RunResult r = psx_test::run_process(
      "/proc/self/exe", {"--gtest_filter=EmojiColourChild.DISABLED_NoFont", "--gtest_also_run_disabled_tests"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

TEST(EmojiFlags, OneByOneCellsOfA26Sheet) {
  psx_test::TempDir dir;
  // Cell US: row U (20), column S (18); cell SU stays empty.
  ASSERT_EQ(brenmark_emoji_flags_load(make_png(dir, "a.png", 26, 26, {"18,20,1,1,3366CCFF"}).c_str()), 1);
  EXPECT_EQ(brenmark_emoji_flags_available(), 1);
  EXPECT_EQ(brenmark_emoji_flags_has('U', 'S'), 1);
  EXPECT_EQ(brenmark_emoji_flags_has('u', 's'), 1);
  EXPECT_EQ(brenmark_emoji_flags_has('S', 'U'), 0);
  EXPECT_EQ(brenmark_emoji_flags_has('U', '1'), 0);
  Image img;
  ASSERT_EQ(brenmark_emoji_flags_render('u', 's', 32, &img.im), 1);
  EXPECT_EQ(img.im.width, 32);
  EXPECT_EQ(img.im.height, 32);
  for (int y = 0; y < 32; y += 7)
    for (int x = 0; x < 32; x += 5) {
      const unsigned char* p = img.at(x, y);
      EXPECT_EQ(p[0], 0x33);
      EXPECT_EQ(p[1], 0x66);
      EXPECT_EQ(p[2], 0xCC);
      EXPECT_EQ(p[3], 0xFF);
    }
  Image none;
  EXPECT_EQ(brenmark_emoji_flags_render('S', 'U', 32, &none.im), 0);
  EXPECT_EQ(brenmark_emoji_flags_render('U', '?', 32, &none.im), 0);
  EXPECT_EQ(brenmark_emoji_flags_render('U', 'S', 0, &none.im), 0);
  EXPECT_EQ(brenmark_emoji_flags_render('U', 'S', 1025, &none.im), 0);
  EXPECT_EQ(none.im.pixels, nullptr);
}

TEST(EmojiFlags, CellsOfA520By390SheetKeepTheirShape) {
  psx_test::TempDir dir;
  // 20 x 15 cells. US uniform, half-covered; JP left half opaque red, right
  // half clear; GB filled with an alpha of 128.
  const std::string sheet =
      make_png(dir, "b.png", 520, 390,
               {"360,300,20,15,10C8F0FF", "300,135,10,15,FF0000FF", "20,90,20,15,4080C080"});
  ASSERT_EQ(brenmark_emoji_flags_load(sheet.c_str()), 1);
  Image us;
  ASSERT_EQ(brenmark_emoji_flags_render('U', 'S', 32, &us.im), 1);
  EXPECT_EQ(us.im.width, 43);  // 32 x 20 / 15 + 0.5
  EXPECT_EQ(us.im.height, 32);
  EXPECT_EQ(std::memcmp(us.at(21, 16), "\x10\xC8\xF0\xFF", 4), 0);
  EXPECT_EQ(std::memcmp(us.at(42, 31), "\x10\xC8\xF0\xFF", 4), 0);
  Image jp;
  ASSERT_EQ(brenmark_emoji_flags_render('J', 'P', 32, &jp.im), 1);
  EXPECT_EQ(std::memcmp(jp.at(3, 5), "\xFF\x00\x00\xFF", 4), 0);
  EXPECT_EQ(std::memcmp(jp.at(40, 5), "\x00\x00\x00\x00", 4), 0);
  // Reduced to 4 rows, output column 2 covers source columns 8 to 11: two
  // red, two clear. The colour stays, the coverage halves.
  Image small;
  ASSERT_EQ(brenmark_emoji_flags_render('J', 'P', 4, &small.im), 1);
  EXPECT_EQ(small.im.width, 5);
  EXPECT_EQ(std::memcmp(small.at(2, 1), "\xFF\x00\x00\x80", 4), 0);
  Image gb;
  ASSERT_EQ(brenmark_emoji_flags_render('G', 'B', 16, &gb.im), 1);
  EXPECT_EQ(gb.im.width, 21);  // 16 x 20 / 15 + 0.5 = 21.83
  EXPECT_EQ(std::memcmp(gb.at(10, 8), "\x40\x80\xC0\x80", 4), 0);

  // brenmark_emoji_render takes the sheet for exactly two indicators whose
  // cell is there.
  Image via;
  ASSERT_EQ(brenmark_emoji_render(kFlagUs.data(), kFlagUs.size(), 32, &via.im), 1);
  EXPECT_EQ(via.im.width, 43);
  EXPECT_EQ(std::memcmp(via.at(21, 16), "\x10\xC8\xF0\xFF", 4), 0);
  const std::string us_vs = kFlagUs + "\xEF\xB8\x8F";
  Image font;
  ASSERT_EQ(brenmark_emoji_render(us_vs.data(), us_vs.size(), 32, &font.im), 1);
  EXPECT_NE(std::memcmp(font.at(font.im.width / 2, 16), "\x10\xC8\xF0\xFF", 4), 0);
}

TEST(EmojiFlags, RefusedSheetsKeepTheEarlierOne) {
  psx_test::TempDir dir;
  ASSERT_EQ(brenmark_emoji_flags_load(make_png(dir, "good.png", 26, 52, {"0,0,1,2,00FF00FF"}).c_str()), 1);
  EXPECT_EQ(brenmark_emoji_flags_has('A', 'A'), 1);
  // 27 wide, 13 high, nothing there, an empty path, a TGA that stb would
  // read: all refused, AA still answers.
  std::string tga(18, '\0');
  tga[2] = 2;
  tga[12] = 26;
  tga[14] = 26;
  tga[16] = 32;
  tga += std::string(26 * 26 * 4, '\xFF');
  ASSERT_TRUE(psx_test::write_file(dir.file("sheet.tga"), tga));
  ASSERT_TRUE(psx_test::write_file(dir.file("junk.png"), "\x89PNG\r\n\x1a\nnot really"));
  for (const std::string& bad : {make_png(dir, "wide.png", 27, 26, {"0,0,27,26,FF0000FF"}),
                                 make_png(dir, "short.png", 26, 13, {"0,0,26,13,FF0000FF"}),
                                 dir.file("missing.png"), std::string(), dir.file("sheet.tga"),
                                 dir.file("junk.png")}) {
    EXPECT_EQ(brenmark_emoji_flags_load(bad.c_str()), 0) << bad;
    EXPECT_EQ(brenmark_emoji_flags_has('A', 'A'), 1) << bad;
    EXPECT_EQ(brenmark_emoji_flags_has('B', 'B'), 0) << bad;
  }
  EXPECT_EQ(brenmark_emoji_flags_load(nullptr), 0);
  // RGB without alpha: every cell opaque, so every cell is present.
  ASSERT_EQ(brenmark_emoji_flags_load(make_png(dir, "rgb.png", 52, 26, {}, true).c_str()), 1);
  EXPECT_EQ(brenmark_emoji_flags_has('Z', 'Z'), 1);
  Image black;
  ASSERT_EQ(brenmark_emoji_flags_render('Z', 'Z', 4, &black.im), 1);
  EXPECT_EQ(black.im.width, 8);
  EXPECT_EQ(std::memcmp(black.at(7, 3), "\x00\x00\x00\xFF", 4), 0);
}

TEST(EmojiFlags, FlagCodesAreExactlyTwoIndicators) {
  struct Case {
    std::string seq;
    int ok;
    char a;
    char b;
  };
  const Case cases[] = {
      {kFlagUs, 1, 'U', 'S'},
      {"\xF0\x9F\x87\xA6\xF0\x9F\x87\xBF", 1, 'A', 'Z'},
      {kFlagUs + "\xEF\xB8\x8F", 0, 0, 0},
      {"\xF0\x9F\x87\xA5\xF0\x9F\x87\xA6", 0, 0, 0},  // U+1F1E5 is no indicator
      {"\xF0\x9F\x87\xC0\xF0\x9F\x87\xA6", 0, 0, 0},
      {"\xF0\x9F\x87\xBA", 0, 0, 0},
      {kGrin + kGrin, 0, 0, 0},
  };
  for (const Case& c : cases) {
    char a = 0;
    char b = 0;
    EXPECT_EQ(brenmark_emoji_flags_code(c.seq.data(), c.seq.size(), &a, &b), c.ok);
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
  }
  EXPECT_EQ(brenmark_emoji_flags_code(kFlagUs.data(), kFlagUs.size(), nullptr, nullptr), 1);
  EXPECT_EQ(brenmark_emoji_flags_code(nullptr, 8, nullptr, nullptr), 0);
}
