// Text translation: the pieces (keys, hex, the UTF-8 reader, full width,
// recognition, the bytes written), then the module through its entry
// points: loading tables, the dispatch hook, fixed places, VRAM patches and
// the debug report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/renderer.h"
#include "runtime/memory/memory.h"
#include "runtime/state/text_xlate.h"
#include "runtime/state/text_xlate_text.h"
#include "support/test_support.h"

namespace X = PSXBrenmark::Xlate;

namespace {

using Bytes = std::vector<uint8_t>;

// Takes the length from the std::string, so zeros inside it are kept; a plain literal passed here
// still ends at its first zero.
Bytes b(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---- pieces -------------------------------------------------------------

TEST(XlateKey, FnvFromItsOwnBasis) {
  // With no bytes to mix in, the key is the starting basis itself, and the null pointer is not
  // read.
  EXPECT_EQ(X::key_of(nullptr, 0), 0x14650FB0739D0383ull);
  const Bytes a = b("a");
  // A byte is xored in first and the multiplication follows (FNV-1a). In the low 16 bits: 0x0383 ^
  // 0x61 = 0x03E2, and 0x03E2 * 0x01B3 = 0x69906, so the key ends in 9906.
  EXPECT_EQ(X::key_of(a.data(), a.size()), 0x44BD8AD473CD9906ull);
  const Bytes hello = b("\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd");
  EXPECT_EQ(X::key_of(hello.data(), hello.size()), 0xBF7D141E81A93A90ull);
}

// One bad character empties the whole value instead of cutting it there: "abcg" does not give
// 0xAB. A lone last character is dropped only if it is a hex digit, which is why "abcdefa" gives
// three bytes and "ab\n" none.
TEST(XlateHex, BytesAndPixels) {
  struct Case {
    const char* text;
    Bytes bytes;
  } cases[] = {
      {"", {}},
      {"0a1B", {0x0A, 0x1B}},
      {"abcdefa", {0xAB, 0xCD, 0xEF}},  // a lone last digit is ignored
      {"ab cd", {}},                     // a blank empties the value
      {"abcg", {}},
      {"0x12", {}},
      {"ab\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(X::hex_to_bytes(c.text), c.bytes) << c.text;

  // Pixels are stored low byte first: the bytes 34 12 make 0x1234.
  EXPECT_EQ(X::hex_to_halfwords("34127856"), (std::vector<uint16_t>{0x1234, 0x5678}));
  // Here a leftover byte empties the value, whereas hex_to_bytes merely ignores a leftover digit.
  EXPECT_EQ(X::hex_to_halfwords("341278"), std::vector<uint16_t>{}) << "odd byte count";
  EXPECT_EQ(X::hex_to_halfwords("3412 7856"), std::vector<uint16_t>{});
}

// Malformed input never stops the reader: a byte it cannot use becomes a blank, 0x20, and reading
// goes on with the next byte. So the four bytes of a four-byte character give four blanks. For a
// two-byte lead the next byte is masked but not checked: 0xC3 and 'A' give (3 << 6) | 1 = 0xC1.
TEST(XlateUtf8, Reader) {
  struct Case {
    const char* text;
    std::vector<uint32_t> chars;
  } cases[] = {
      {"A~", {0x41, 0x7E}},
      {"\xC3\xA9", {0xE9}},
      {"\xE3\x81\x82", {0x3042}},
      {"\xEF\xBC\xA1", {0xFF21}},
      {"\xC3" "A", {0xC1}},                  // any next byte completes a two-byte lead
      {"\xC3", {0x20}},                      // cut short
      {"\xE3\x81", {0x20, 0x20}},            // cut short, then a lone continuation
      {"\x80", {0x20}},
      {"\xF0\x9F\x98\x80", {0x20, 0x20, 0x20, 0x20}},  // four-byte lead
  };
  for (const Case& c : cases) {
    const std::string_view text(c.text);
    std::vector<uint32_t> got;
    // utf8_next moves i forward itself, so the loop has no step of its own and ends only because
    // at least one byte is consumed per call.
    for (size_t i = 0; i < text.size();) got.push_back(X::utf8_next(text, &i));
    EXPECT_EQ(got, c.chars) << c.text;
  }
}

TEST(XlateFullWidth, AsciiTable) {
  // Whatever the lines below do not set keeps 0x8140, the full-width space; that covers control
  // characters and signs without an entry, such as '#', '\\' and '~'.
  std::vector<uint16_t> want(128, 0x8140);
  // Digits and letters are three unbroken runs in Shift-JIS, so the code is the run's start plus
  // the distance: 'B' is 0x8260 + 1 = 0x8261.
  for (int c = '0'; c <= '9'; ++c) want[c] = uint16_t(0x824F + (c - '0'));
  for (int c = 'A'; c <= 'Z'; ++c) want[c] = uint16_t(0x8260 + (c - 'A'));
  for (int c = 'a'; c <= 'z'; ++c) want[c] = uint16_t(0x8281 + (c - 'a'));
  const char* punct = "!\"$%&'()*+,-./:;<=>?@[]_";
  const uint16_t codes[] = {0x8149, 0x8168, 0x8190, 0x8193, 0x8195, 0x8166, 0x8169, 0x816A,
                            0x8196, 0x817B, 0x8143, 0x817C, 0x8144, 0x815E, 0x8146, 0x8147,
                            0x8183, 0x8181, 0x8184, 0x8148, 0x8197, 0x816D, 0x816E, 0x8151};
  // The two lists are matched by position, 24 signs to 24 codes, so an insertion in one needs its
  // partner at the same place in the other.
  for (size_t i = 0; punct[i]; ++i) want[static_cast<unsigned char>(punct[i])] = codes[i];
  for (uint32_t c = 0; c < 128; ++c) EXPECT_EQ(X::fw_sjis_for_ascii(c), want[c]) << "code " << c;
}

// Full-width forms lie 0xFEE0 above their ASCII characters and share their codes: 0xFF21 - 0xFEE0
// = 0x41, 'A', which gives 0x8260. Characters with no code, kana included, come out as the
// full-width space.
TEST(XlateFullWidth, OtherCharacters) {
  EXPECT_EQ(X::fw_code(0xFF21), 0x8260);  // full-width A
  EXPECT_EQ(X::fw_code(0xFF01), 0x8149);  // full-width !
  EXPECT_EQ(X::fw_code(0xFF5E), 0x8140);  // full-width ~ is a tilde: no code
  EXPECT_EQ(X::fw_code(0x3000), 0x8140);
  EXPECT_EQ(X::fw_code(0x3042), 0x8140);
  EXPECT_EQ(X::fw_code(0xE9), 0x8140);
  EXPECT_EQ(X::fw_code(0x7F), 0x8140);
  EXPECT_EQ(X::fw_code('\n'), 0x8140);
}

// A 2 MiB RAM image for recognition.
class XlateRecognise : public ::testing::Test {
 protected:
  // The zeros after a placed string act as its terminator, so most tests do not write one.
  XlateRecognise() : ram_(0x200000, 0) {}
  // Takes an offset into the image, not a guest address, and copies the string's full length,
  // embedded zeros included.
  void put(uint32_t off, const std::string& bytes) { std::memcpy(ram_.data() + off, bytes.data(), bytes.size()); }
  // The tests look at s_ only after an accepted run; a rejected one promises nothing about its
  // contents.
  bool run(uint32_t addr) { return X::recognise(ram_.data(), addr, &s_); }
  std::string got() const { return std::string(reinterpret_cast<const char*>(s_.bytes), s_.len); }

  std::vector<uint8_t> ram_;
  X::GuestString s_{};
};

// Two two-byte characters are enough, and so are three single ones, but the two kinds do not add
// up: one character and a letter is rejected. The length leaves out the terminator. A 0xFF ends
// the string only when a second one follows, and a lead byte with no valid trail counts as one
// byte.
TEST_F(XlateRecognise, AcceptsPairsOrLetters) {
  struct Case {
    const char* what;
    std::string bytes;  // at 0x1000, then zeros
    // In the rejected rows len and term are fillers that the loop does not compare.
    bool accepted;
    uint32_t len;
    int32_t term;
  } cases[] = {
      {"two Shift-JIS characters", std::string("\x82\xa0\x82\xa2", 4), true, 4, X::kTermNul},
      {"one character and a letter", std::string("\x82\xa0" "A", 3), false, 0, 0},
      {"three letters", "ABC", true, 3, X::kTermNul},
      {"two letters", "AB", false, 0, 0},
      {"half-width katakana", "\xb1\xb2\xb3", true, 3, X::kTermNul},
      {"ended by 0xFF 0xFF", std::string("\x82\xa0\x82\xa2\xff\xff", 6), true, 4, X::kTermFfff},
      {"a single 0xFF is a byte", std::string("A\xff" "BC", 4), true, 4, X::kTermNul},
      {"a lead without its trail", std::string("\x81 AB", 4), true, 4, X::kTermNul},
      {"first byte zero", std::string("\0ABC", 4), false, 0, 0},
      {"first byte 0x80", "\x80" "ABC", false, 0, 0},
      {"first byte a line feed", "\nABC", false, 0, 0},
  };
  for (const Case& c : cases) {
    // Without clearing, the three-byte row "\x82\xa0" "A" would run on into the 0xA2 left by the
    // row before it.
    std::fill(ram_.begin(), ram_.end(), 0);
    // The string goes to offset 0x1000 and is looked up as 0x80001000, the same place seen through
    // KSEG0.
    put(0x1000, c.bytes);
    ASSERT_EQ(run(0x80001000u), c.accepted) << c.what;
    if (!c.accepted) continue;
    EXPECT_EQ(s_.len, c.len) << c.what;
    EXPECT_EQ(s_.term, c.term) << c.what;
  }
}

TEST_F(XlateRecognise, LengthAndWindow) {
  // 511 is the longest length accepted. The 512-byte string also has a zero behind it, so it is
  // refused for its length and not for want of a terminator.
  put(0x1000, std::string(511, 'A'));
  EXPECT_TRUE(run(0x1000));
  EXPECT_EQ(s_.len, 511u);
  put(0x1000, std::string(512, 'A'));
  EXPECT_FALSE(run(0x1000)) << "512 bytes before the terminator";

  put(0x2000, "ABC");
  EXPECT_TRUE(run(0xA0002000u)) << "any segment";
  // RAM of 2 MiB repeats four times below 8 MiB: 0x602000 - 3 * 0x200000 = 0x2000, where "ABC"
  // lies.
  EXPECT_TRUE(run(0x00602000u)) << "a mirror below 8 MiB";
  // Masked to 21 bits, this address and the next would also give 0x2000. They are refused because
  // the window is checked before the address is reduced.
  EXPECT_FALSE(run(0x00802000u));
  EXPECT_FALSE(run(0x1F802000u));

  // The last bytes below 8 MiB: the string ends where the window does.
  put(0x1FFFFD, "ABC");
  // "DEF" is what a read wrapping round to the start of RAM would pick up. The string starts at
  // 0x7FFFFD, so its third byte is the last one below 0x800000, and the end of the window closes
  // it without a terminator.
  put(0, "DEF");
  EXPECT_TRUE(run(0x007FFFFDu));
  EXPECT_EQ(got(), "ABC");
}

// Kana are what counts: hiragana or katakana pass, while kanji alone do not. They must also make
// up enough of the text; in the mixed sample only 4 of 14 bytes are kana, and it is refused.
TEST(XlateCaptureTest, LooksJapanese) {
  const Bytes hello = b("\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd");
  EXPECT_TRUE(X::looks_japanese(hello.data(), hello.size()));
  const Bytes katakana = b("\x83\x41\x83\x43\x83\x45");
  EXPECT_TRUE(X::looks_japanese(katakana.data(), katakana.size()));
  const Bytes kanji = b("\x88\xea\x93\xfa\x8c\x8e");  // no kana
  EXPECT_FALSE(X::looks_japanese(kanji.data(), kanji.size()));
  const Bytes mostly_ascii = b("\x82\xa0\x82\xa2" "ABCDEFGHIJ");
  EXPECT_FALSE(X::looks_japanese(mostly_ascii.data(), mostly_ascii.size()));
  const Bytes ascii = b("Hello");
  EXPECT_FALSE(X::looks_japanese(ascii.data(), ascii.size()));
}

// Bytes are read as characters first, so a control value counts only where it stands alone. 0x81
// cannot pair with 0x07, which leaves the 0x07 exposed. A line feed and 0x10 do not count as
// control bytes here.
TEST(XlateApplyTest, ControlBytes) {
  struct Case {
    std::string bytes;
    bool control;
  } cases[] = {
      {"\x82\xa0\x07\x82\xa2", true},
      {"\x82\xa0\n\x82\xa2", false},
      {"\x82\xa0\x10", false},
      {"\x81\x07", true},  // 0x07 is no trail: both bytes stand alone
      {"ABC", false},
  };
  for (const Case& c : cases) {
    const Bytes v = b(c.bytes);
    EXPECT_EQ(X::has_control_byte(v.data(), v.size()), c.control);
  }
}

// A character becomes one two-byte code, high byte first or, with le, low byte first. A line feed
// becomes FE FF only for strings ended by FF FF and is dropped for the other kinds. The codes for
// \r and \f come out as 10 FC and 30 FC whatever le says. The terminator is not part of the
// result.
TEST(XlateApplyTest, CopyBytes) {
  struct Case {
    std::string text;
    int32_t kind;
    bool le;
    Bytes out;
  } cases[] = {
      {"Hi", X::kTermNul, false, {0x82, 0x67, 0x82, 0x89}},
      {"Hi", X::kTermNul, true, {0x67, 0x82, 0x89, 0x82}},
      {"a\nb", X::kTermFfff, false, {0x82, 0x81, 0xFE, 0xFF, 0x82, 0x82}},
      {"a\nb", X::kTermNul, false, {0x82, 0x81, 0x82, 0x82}},
      {"a\nb", X::kTermNone, false, {0x82, 0x81, 0x82, 0x82}},
      {"\r\f", X::kTermNul, false, {0x10, 0xFC, 0x30, 0xFC}},
      {"\r\f", X::kTermNul, true, {0x10, 0xFC, 0x30, 0xFC}},
      {"\n", X::kTermNul, false, {}},
  };
  for (const Case& c : cases) {
    uint8_t out[512];
    // A count of 0 is a valid result, as for a lone line feed that is dropped; only a negative
    // value means failure.
    const int n = X::string_copy_bytes(c.text, c.kind, c.le, out, sizeof out);
    ASSERT_GE(n, 0) << c.text;
    EXPECT_EQ(Bytes(out, out + n), c.out) << c.text;
  }
  uint8_t out[512];
  // An empty text is refused, unlike "\n", which is accepted and yields no bytes.
  EXPECT_EQ(X::string_copy_bytes("", X::kTermNul, false, out, sizeof out), -1);
  // 256 characters take 512 bytes and fill the buffer exactly. One more would need 514, and the
  // call then fails instead of cutting the text.
  EXPECT_EQ(X::string_copy_bytes(std::string(256, 'x'), X::kTermNul, false, out, sizeof out), 512);
  EXPECT_EQ(X::string_copy_bytes(std::string(256, 'x') + "y", X::kTermNul, false, out, sizeof out), -1);
}

TEST(XlateFixedTest, LabelBytes) {
  // Seven bytes hold three whole codes, low byte first: 'O' is 0x8260 + 14 = 0x826E, written 6E
  // 82, then 'K', then a full-width space as padding. The odd seventh byte gets nothing.
  EXPECT_EQ(X::label_bytes("OK", 7), (Bytes{0x6E, 0x82, 0x6A, 0x82, 0x40, 0x81}));
  // A width of 1 has no room for a code, so the result is empty; the label pass relies on this to
  // leave such a label alone.
  EXPECT_EQ(X::label_bytes("OK", 1), Bytes{});
  EXPECT_EQ(X::label_bytes("ABCD", 4), (Bytes{0x60, 0x82, 0x61, 0x82}));
  EXPECT_EQ(X::label_bytes("\n", 2), (Bytes{0x40, 0x81})) << "no control character is special";
}

// The source length sets the room, rounded down to whole codes. In the first row 8 bytes hold H,
// i, the line break and 'a', and the rest is cut. Short texts are padded with full-width spaces
// unless the kind is none. A line feed is written as FE FF here even for a nul string, where
// string_copy_bytes drops it.
TEST(XlateFixedTest, MessageBytes) {
  struct Case {
    std::string text;
    size_t src_len;
    int32_t term;
    Bytes out;
  } cases[] = {
      {"Hi\nall", 8, X::kTermNul, {0x67, 0x82, 0x89, 0x82, 0xFE, 0xFF, 0x81, 0x82}},
      {"ABC", 5, X::kTermNul, {0x60, 0x82, 0x61, 0x82}},  // cut in two-byte units
      {"AB", 7, X::kTermNul, {0x60, 0x82, 0x61, 0x82, 0x40, 0x81}},
      {"AB", 7, X::kTermFfff, {0x60, 0x82, 0x61, 0x82, 0x40, 0x81}},
      {"AB", 7, X::kTermNone, {0x60, 0x82, 0x61, 0x82}},
      {"\r\f", 4, X::kTermNul, {0x10, 0xFC, 0x30, 0xFC}},
      {"A", 1, X::kTermNul, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(X::message_bytes(c.text, c.src_len, c.term), c.out) << c.text;
}

// ---- the module ---------------------------------------------------------

constexpr uint32_t kSp = 0x801FFF00u;
// Where the first copy of a call is expected: sp rounded down to 8, minus 0x900, which is
// 0x801FF600 for kSp.
constexpr uint32_t kScratch = (kSp & ~7u) - 0x900;
const std::string kHello = "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd";  // nul-terminated in RAM
const std::string kBell = "\x82\xa0\x07\x82\xa2";

std::string hex(const std::string& bytes) { return psx_test::hex_string(bytes); }

// The text goes into the TOML string unescaped, so "a\\nb" in a test reaches the parser as \n and
// becomes a line feed. The extra lines belong to the same row, so they must not open a new table.
std::string entry(const std::string& src, const std::string& en, const std::string& extra = "") {
  return "[[entry]]\nsrc_hex = \"" + hex(src) + "\"\nen = \"" + en + "\"\n" + extra + "\n";
}

uint8_t* ram() { return memory_get_ram_ptr(); }
// Works on the emulator's own RAM. The mask lets a test name a place through any segment or
// mirror; the copy itself does not wrap at the end of RAM.
void put(uint32_t addr, const std::string& bytes) { std::memcpy(ram() + (addr & 0x1FFFFF), bytes.data(), bytes.size()); }
// Takes a count instead of stopping at a zero, so terminators and the bytes behind them can be
// compared.
std::string at(uint32_t addr, size_t n) { return std::string(reinterpret_cast<const char*>(ram()) + (addr & 0x1FFFFF), n); }

// A game root with a translations folder; the module and RAM start over.
class XlateModule : public ::testing::Test {
 protected:
  // PSX_LANG overrides the language a test passes, so a value from the shell has to go before
  // anything loads. The module, RAM and GPU are shared by the whole process and would otherwise
  // carry over from the test before.
  void SetUp() override {
    ::unsetenv("PSX_LANG");
    ::unsetenv("PSX_XLATE_CAPTURE");
    text_xlate_reset_for_tests();
    std::memset(ram(), 0, 0x200000);
    gpu_init();
    ASSERT_EQ(::mkdir(dir().c_str(), 0755), 0);
  }
  void TearDown() override {
    ::unsetenv("PSX_LANG");
    ::unsetenv("PSX_XLATE_CAPTURE");
    text_xlate_reset_for_tests();
  }

  std::string dir() const { return root_.file("translations"); }
  // A failed assertion ends only this helper, not the test that called it.
  void file(const std::string& name, const std::string& text) {
    ASSERT_TRUE(psx_test::write_file(dir() + "/" + name, text));
  }
  // Runs init and returns what it wrote to stderr.
  std::string init(const char* lang = "en") {
    testing::internal::CaptureStderr();
    text_xlate_init(root_.path().c_str(), lang);
    return testing::internal::GetCapturedStderr();
  }
  std::string set_language(const char* lang) {
    testing::internal::CaptureStderr();
    text_xlate_set_language(lang);
    return testing::internal::GetCapturedStderr();
  }
  // Builds the load message in full, so a test checks the counts, language and switch together.
  // The entry count is of rows read, not of distinct keys: three rows with one key log 3 while
  // table_entries says 1.
  std::string line(size_t entries, size_t labels, size_t patches, size_t inplace, size_t files, const char* lang,
                   const char* apply) const {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace from %zu "
                  "file(s) in %s (lang=%s apply=%s)\n",
                  entries, labels, patches, inplace, files, dir().c_str(), lang, apply);
    return buf;
  }
  static std::string report(const char* mode) {
    // The static buffer is overwritten by the next report; callers get their own copy as a string.
    static char buf[1 << 16];
    text_xlate_debug_json(mode, buf, sizeof buf);
    return buf;
  }
  // Reads a number from the stats report by its quoted name. The 3 skips the two quotes and the
  // colon, and -1 means that the name is not there.
  static long long stat(const std::string& key) {
    const std::string s = report("stats");
    const size_t k = s.find("\"" + key + "\":");
    return k == std::string::npos ? -1 : std::atoll(s.c_str() + k + key.size() + 3);
  }

  // One dispatch with a0-a3 and sp.
  CPUState& call(uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0, uint32_t sp = kSp,
                 uint32_t target = 0x80012340u, uint32_t ra = 0x80010100u) {
    // Starting from cleared registers keeps a pointer of an earlier call from being translated
    // again.
    cpu_ = CPUState{};
    cpu_.gpr[4] = a0;
    cpu_.gpr[5] = a1;
    cpu_.gpr[6] = a2;
    cpu_.gpr[7] = a3;
    // Registers 4 to 7 are a0 to a3, 29 is sp and 31 is ra in the MIPS convention. The returned
    // reference is to cpu_, which the next call overwrites.
    cpu_.gpr[29] = sp;
    cpu_.gpr[31] = ra;
    text_xlate_on_dispatch(&cpu_, target);
    return cpu_;
  }
  // The string at addr up to and with its terminator.
  static std::string string_at(uint32_t addr) {
    std::string s;
    for (uint32_t a = addr;; ++a) {
      const char c = static_cast<char>(ram()[a & 0x1FFFFF]);
      s += c;
      // Two 0xFF bytes in a row are needed to stop, so a line break, FE FF, followed by a
      // character is read through.
      if (c == '\0' || (c == '\xff' && s.size() >= 2 && s[s.size() - 2] == '\xff')) return s;
    }
  }
  // Places src (with its terminator) after a zero byte and dispatches with
  // a0 pointing at it; returns what a0 then points at.
  std::string translate(const std::string& src_with_term, uint32_t sp = kSp) {
    // The leading zero makes the text follow a terminator, as a string in a table would.
    put(0x80100000u, std::string(1, '\0') + src_with_term);
    const uint32_t a0 = call(0x80100001u, 0, 0, 0, sp).gpr[4];
    // An empty result means the register was left alone. A translation is never empty here,
    // because string_at includes the terminator.
    return a0 == 0x80100001u ? std::string() : string_at(a0);
  }

  psx_test::TempDir root_;
  CPUState cpu_{};
};

// The loader ---------------------------------------------------------------

TEST_F(XlateModule, NoFolderLoadsNothingSilently) {
  ASSERT_EQ(::rmdir(dir().c_str()), 0);
  EXPECT_EQ(init(), "");
  EXPECT_NE(report("stats").find("\"apply\":false"), std::string::npos);

  // A plain file under the folder's name is treated like no folder at all, with no message.
  ASSERT_TRUE(psx_test::write_file(dir(), "a file where the folder belongs"));
  EXPECT_EQ(init(), "");
}

TEST_F(XlateModule, UnlistableFolderCountsAsNone) {
  file("a.toml", entry(kHello, "Hi"));
  ASSERT_EQ(::chmod(dir().c_str(), 0), 0);
  const int rc = psx_test::run_unprivileged(root_.path(), [&] {
    // The lambda's return value is the verdict: 0 when init printed nothing and no entry was
    // loaded.
    if (::access(dir().c_str(), R_OK) == 0) return 0;  // privileges that ignore modes: nothing to show
    testing::internal::CaptureStderr();
    text_xlate_init(root_.path().c_str(), "en");
    return testing::internal::GetCapturedStderr().empty() && stat("table_entries") == 0 ? 0 : 1;
  });
  ::chmod(dir().c_str(), 0755);
  EXPECT_EQ(rc, 0);
}

TEST_F(XlateModule, EmptyFolderLogsZeroCounts) {
  // The file holds a valid row but does not end in .toml, so it is not read. Unlike a missing
  // folder, an existing one is reported even when all the counts are zero.
  file("notes.txt", entry(kHello, "Hi"));
  EXPECT_EQ(init(), line(0, 0, 0, 0, 0, "en", "off"));
  EXPECT_EQ(stat("table_entries"), 0);
}

TEST_F(XlateModule, ReadsTomlFilesDirectlyInTheFolder) {
  file("a.toml", entry(kHello, "Hi"));
  // A syntax error drops this one file and leaves the others loaded; a value of the wrong type is
  // handled differently, as TypeErrorLeavesTablesEmpty shows.
  file("broken.toml", "[[entry]\nsrc_hex = ");
  ASSERT_EQ(::mkdir((dir() + "/sub").c_str(), 0755), 0);
  file("sub/b.toml", entry(kBell, "Bell"));
  ASSERT_TRUE(psx_test::write_file(root_.file("elsewhere.toml"), entry("ABCD", "x")));
  ASSERT_EQ(::symlink(root_.file("elsewhere.toml").c_str(), (dir() + "/link.toml").c_str()), 0);
  ASSERT_EQ(::symlink(root_.file("missing.toml").c_str(), (dir() + "/dangling.toml").c_str()), 0);
  // The two files are a.toml and link.toml, whose target is outside the folder but is followed.
  // The broken file, the one in the subfolder and the dangling link are not counted.
  EXPECT_EQ(init(), line(2, 0, 0, 0, 2, "en", "on"));
  EXPECT_EQ(stat("table_entries"), 2);
}

TEST_F(XlateModule, LaterRowsWinInByteOrderOfFileNames) {
  file("a.toml", entry(kHello, "One") + entry(kHello, "Two"));
  file("B.toml", entry(kHello, "Zero"));  // 'B' sorts before 'a'
  // The order is Zero, One, Two, so "Two" is kept. All three rows are logged, yet the table holds
  // one entry.
  EXPECT_EQ(init(), line(3, 0, 0, 0, 2, "en", "on"));
  EXPECT_EQ(stat("table_entries"), 1);
  EXPECT_EQ(translate(kHello + '\0'), "\x82\x73\x82\x97\x82\x8f" + std::string(1, '\0'));  // "Two"
}

TEST_F(XlateModule, TextOfTheLanguageKeyEvenWhenEmpty) {
  file("a.toml", "[[entry]]\nsrc_hex = \"" + hex(kHello) + "\"\nfr = \"\"\nen = \"Hello\"\n\n" +
                     entry(kBell, "Bell") + "[[entry]]\nsrc_hex = \"41424344\"\nfr = \"Oui\"\nen = \"Yes\"\n");
  // Two rows count: the first has an empty French text and is left out, the second has no fr key
  // and falls back to en, and the third uses its fr text.
  EXPECT_EQ(init("fr"), line(2, 0, 0, 0, 1, "fr", "on"));
  EXPECT_EQ(translate(kHello + '\0'), "") << "present language key wins even when empty";
  EXPECT_EQ(translate(std::string("ABCD") + '\0'), "\x82\x6e\x82\x95\x82\x89" + std::string(1, '\0'));  // "Oui"
}

TEST_F(XlateModule, LanguageSwitchedOff) {
  file("a.toml", entry(kHello, "Hi") + "[[glyph_label]]\naddr = 0x80180000\nwidth = 4\nsrc_hex = \"4142\"\nen = \"A\"\n");
  ::setenv("PSX_LANG", "off", 1);
  // PSX_LANG beats the argument "fr". The entry is still read and counted, but the label is not,
  // and nothing is applied.
  EXPECT_EQ(init("fr"), line(1, 0, 0, 0, 1, "off", "off"));
  EXPECT_EQ(stat("glyph_labels"), 0);
  EXPECT_EQ(translate(kHello + '\0'), "");
  ::unsetenv("PSX_LANG");
  // With the variable gone the argument counts again; "jp" and the empty language also switch
  // translation off, and "en" brings the label back.
  EXPECT_EQ(set_language("jp"), line(1, 0, 0, 0, 1, "jp", "off"));
  EXPECT_EQ(set_language(""), line(1, 0, 0, 0, 1, "", "off"));
  EXPECT_EQ(set_language("en"), line(1, 1, 0, 0, 1, "en", "on"));
}

TEST_F(XlateModule, LanguageChoice) {
  // An empty file still counts as a file, but with no rows there is nothing to apply, so the
  // switch stays off for all of these languages.
  file("a.toml", "");
  EXPECT_EQ(init("fr"), line(0, 0, 0, 0, 1, "fr", "off"));
  EXPECT_EQ(init(""), line(0, 0, 0, 0, 1, "fr", "off")) << "init keeps the language for an empty one";
  EXPECT_EQ(init(nullptr), line(0, 0, 0, 0, 1, "fr", "off"));
  // set_language skips the reload when the language it arrives at is the current one, so an empty
  // log proves that nothing was read.
  EXPECT_EQ(set_language("fr"), "") << "the same language does not reload";
  EXPECT_EQ(set_language("de"), line(0, 0, 0, 0, 1, "de", "off"));
  ::setenv("PSX_LANG", "es", 1);
  EXPECT_EQ(set_language("it"), line(0, 0, 0, 0, 1, "es", "off"));
  EXPECT_EQ(set_language("de"), "") << "PSX_LANG wins: still es";
  ::unsetenv("PSX_LANG");
  // A null language clears the setting here, whereas init keeps the former one.
  EXPECT_EQ(set_language(nullptr), line(0, 0, 0, 0, 1, "", "off"));
}

TEST_F(XlateModule, RowChecks) {
  file("a.toml",
       // seven hex digits: three bytes; a blank between pairs: nothing
       "[[entry]]\nsrc_hex = \"4142434\"\nen = \"x\"\n\n"
       "[[entry]]\nsrc_hex = \"41 42\"\nen = \"x\"\n\n"
       "[[entry]]\nsrc_hex = 4142\nen = \"x\"\n\n"
       "[[entry]]\nsrc_hex = \"41424344\"\nen = 5\n\n"
       // in-place messages: a mistyped ram_addr is 0; integers keep their low 32 bits
       "[[entry]]\nsrc_hex = \"41424345\"\nen = \"x\"\nram_addr = \"0x80180000\"\n\n"
       "[[entry]]\nsrc_hex = \"41424346\"\nen = \"x\"\nram_addr = 0x180180000\n\n"
       // glyph labels: width at least the source, at most the whole of RAM, addr not 0
       "[[glyph_label]]\naddr = 0x80180000\nwidth = 2\nsrc_hex = \"4142\"\nen = \"A\"\n\n"
       "[[glyph_label]]\naddr = 0x80180000\nwidth = 1\nsrc_hex = \"4142\"\nen = \"A\"\n\n"
       "[[glyph_label]]\naddr = 0x80180000\nwidth = 0x200000\nsrc_hex = \"4142\"\nen = \"A\"\n\n"
       "[[glyph_label]]\naddr = 0x80180000\nwidth = 0x200001\nsrc_hex = \"4142\"\nen = \"A\"\n\n"
       "[[glyph_label]]\naddr = 0x80180000\nwidth = -1\nsrc_hex = \"4142\"\nen = \"A\"\n\n"
       "[[glyph_label]]\naddr = 0\nwidth = 4\nsrc_hex = \"4142\"\nen = \"A\"\n\n"
       "[[glyph_label]]\naddr = 0x80180000\nwidth = 4\nsrc_hex = \"4142\"\n\n"
       // separators
       "[[msg_sep]]\naddr = 0x80180200\n\n[[msg_sep]]\naddr = 0\n\n[[msg_sep]]\n\n");
  // The three entries are ABC and the two with a ram_addr field. Of those two only the second is
  // an in-place message: 0x180180000 keeps its low 32 bits, 0x80180000. The two labels are those
  // of width 2 and 0x200000. Separators do not appear in this line.
  EXPECT_EQ(init(), line(3, 2, 0, 1, 1, "en", "on"));
  // The seven digits gave the source "ABC", whose text "x" becomes 0x8281 + 23 = 0x8298.
  EXPECT_EQ(translate(std::string("ABC") + '\0'), std::string("\x82\x98") + '\0');
}

TEST_F(XlateModule, VramPatchRows) {
  // The same pixels serve as source and replacement, since only the acceptance of a row is tested.
  // The height is always 1, so a valid row needs w pixels of four hex digits.
  auto patch = [](int x, int w, const std::string& pixels, const std::string& extra = "") {
    return "[[vram_patch]]\nx = " + std::to_string(x) + "\ny = 0\nw = " + std::to_string(w) + "\nh = 1\nsrc_hex = \"" +
           pixels + "\"\nen_hex = \"" + pixels + "\"\n" + extra + "\n";
  };
  // VRAM is 1024 pixels wide: at x = 1000 a width of 24 ends exactly at the edge and 25 goes past
  // it.
  const std::string px24(24 * 4, '1'), px25(25 * 4, '1');
  file("a.toml", patch(1000, 24, px24) + patch(1000, 25, px25) + patch(0, 24, px25) + patch(-1, 24, px24) +
                     patch(2147483647, 2147483647, "") + patch(0, 24, px24, "fr_hex = \"1111\"") +
                     "[[vram_patch]]\nx = 0\ny = 0\nw = 1\nh = 1\nen_hex = \"1111\"\n");
  // Accepted are the first row and the one with the short fr_hex, which English does not look at.
  // The row with the huge x and w tests that their sum cannot overflow into range, and the last
  // one has no src_hex.
  EXPECT_EQ(init(), line(0, 0, 2, 0, 1, "en", "on"));
  // The first row has no fr_hex and falls back to en_hex, so it remains as the only patch.
  EXPECT_EQ(init("fr"), line(0, 0, 1, 0, 1, "fr", "on")) << "a wrong fr_hex drops the row even with en_hex right";
}

TEST_F(XlateModule, TypeErrorLeavesTablesEmpty) {
  file("a.toml", entry(kHello, "Hi"));
  // Valid TOML, but the rows are numbers instead of tables. That is an error of the load as a
  // whole, so the good row of a.toml, read earlier, is not kept either.
  file("b.toml", "entry = [1, 2]\n");
  // From init the error reaches the caller as an exception. The reload report turns it into JSON,
  // and set_language prints it and returns.
  try {
    text_xlate_init(root_.path().c_str(), "en");
    FAIL() << "no type error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("toml::value::contains(key): "), std::string::npos) << e.what();
  }
  EXPECT_EQ(stat("table_entries"), 0);
  EXPECT_NE(report("stats").find("\"apply\":false"), std::string::npos);
  EXPECT_EQ(translate(kHello + '\0'), "");

  const std::string r = report("reload");
  // rfind with position 0 can match only at the start, so this checks the beginning of the report.
  EXPECT_EQ(r.rfind("{\"reloaded\":false,\"error\":\"", 0), 0u) << r;
  EXPECT_NE(r.find("toml::value::contains(key): "), std::string::npos) << r;
  EXPECT_EQ(r.substr(r.size() - 2), "\"}");
  EXPECT_EQ(r.find('\n'), std::string::npos) << "escaped";

  // After start-up the error is told and the run goes on untranslated.
  const std::string err = set_language("fr");
  EXPECT_NE(err.find("toml::value::contains(key): "), std::string::npos) << err;
  EXPECT_EQ(stat("table_entries"), 0);
}

// The hook -----------------------------------------------------------------

TEST_F(XlateModule, OffTouchesNothing) {
  // Nothing was initialised, so the hook returns before it even counts the call.
  put(0x80100001u, kHello);
  call(0x80100001u);
  EXPECT_EQ(cpu_.gpr[4], 0x80100001u);
  EXPECT_EQ(stat("calls"), 0);
}

TEST_F(XlateModule, PointsTheRegisterAtATranslatedCopy) {
  file("a.toml", entry(kHello, "Hi!"));
  init();
  put(0x80100000u, std::string(1, '\0') + kHello + '\0');
  // a0 is no RAM address and stays as it is. The copy made for a1 still takes the first place,
  // because places are handed out per copy and not per register.
  call(0x12345678u, 0x80100001u);
  EXPECT_EQ(cpu_.gpr[4], 0x12345678u);
  EXPECT_EQ(cpu_.gpr[5], kScratch);
  EXPECT_EQ(string_at(kScratch), std::string("\x82\x67\x82\x89\x81\x49") + '\0');
  EXPECT_EQ(at(0x80100001u, kHello.size() + 1), kHello + '\0') << "the source stays";
  EXPECT_EQ(stat("hits"), 1);
  EXPECT_EQ(stat("calls"), 1);
}

// The entry's term field, in either letter case, decides how the copy ends; without it the copy
// ends as the source did. The kind also decides the line feed: FE FF for ffff, dropped otherwise.
TEST_F(XlateModule, TerminatorsAndLineBreaks) {
  const std::string ffff_src = "\x82\xa0\x82\xa2\x82\xa4";
  file("a.toml", entry(kHello, "a\\nb", "term = \"ffff\"") + entry(kBell.substr(0, 2) + "\x82\xa4", "a\\nb") +
                     entry(ffff_src, "a\\nb") + entry("WXYZ", "a\\nb", "term = \"none\"") +
                     entry("VWXY", "c", "term = \"FFFF\""));
  init();
  EXPECT_EQ(translate(kHello + '\0'), "\x82\x81\xfe\xff\x82\x82\xff\xff") << "entry ffff on a nul string";
  EXPECT_EQ(translate(kBell.substr(0, 2) + "\x82\xa4" + '\0'), std::string("\x82\x81\x82\x82") + '\0');
  EXPECT_EQ(translate(ffff_src + "\xff\xff"), "\x82\x81\xfe\xff\x82\x82\xff\xff") << "the string's own kind";
  EXPECT_EQ(translate(std::string("WXYZ") + '\0'), std::string("\x82\x81\x82\x82") + '\0') << "none: a 0x00 here";
  EXPECT_EQ(translate(std::string("VWXY") + '\0'), "\x82\x83\xff\xff");
}

TEST_F(XlateModule, ControlByteStringsStayUnlessAllowed) {
  file("a.toml", entry(kBell, "Bell"));
  init();
  // The 0x07 between the two characters makes this string look like data, so with a 0x00
  // terminator it is refused. The same bytes ended by FF FF are translated.
  EXPECT_EQ(translate(kBell + '\0'), "");
  EXPECT_EQ(translate(kBell + "\xff\xff"), "\x82\x61\x82\x85\x82\x8c\x82\x8c\xff\xff") << "only nul strings";
}

TEST_F(XlateModule, PlacementChecks) {
  file("a.toml", entry(kHello, "Hello") + entry("ABCD", std::string(257, 'x')) + entry("ABCE", std::string(256, 'x')));
  init();
  EXPECT_EQ(translate(kHello + '\0', 0x80000FF8u), "") << "sp below 0x80001000";
  // A call is counted as soon as translation is on, even when nothing can be placed.
  EXPECT_EQ(stat("calls"), 1);
  // 0x80801000 - 0x900 = 0x80800700 already lies beyond the 8 MiB window.
  EXPECT_EQ(translate(kHello + '\0', 0x80801000u), "") << "scratch outside the window";
  // 0x808008F8 - 0x900 = 0x807FFFF8 leaves 8 bytes, but "Hello" needs 10 and a terminator.
  EXPECT_EQ(translate(kHello + '\0', 0x808008F8u), "") << "the copy would run out of the window";
  // A text too long for its copy is not shortened; the game keeps its own string.
  EXPECT_EQ(translate(std::string("ABCD") + '\0'), "") << "514 bytes";
  EXPECT_EQ(translate(std::string("ABCE") + '\0').size(), 513u) << "512 bytes and the terminator";
  EXPECT_EQ(stat("hits"), 1);
}

TEST_F(XlateModule, EachRegisterOfOneCallGetsItsOwnCopy) {
  file("a.toml", entry(kHello, "One") + entry("ABCD", "Two"));
  init();
  put(0x80100000u, std::string(1, '\0') + kHello + '\0' + "ABCD" + '\0');
  // The second string starts after the ten bytes of kHello and their terminator. The 7 in a1 is no
  // address and uses up no place.
  call(0x80100001u, 7, 0x80100001u + uint32_t(kHello.size()) + 1);
  EXPECT_EQ(cpu_.gpr[4], kScratch);
  // Copies go downwards 0x210 bytes apart: up to 512 bytes of text, the terminator and some spare
  // room.
  EXPECT_EQ(cpu_.gpr[6], kScratch - 0x210);
  EXPECT_EQ(string_at(cpu_.gpr[4]), std::string("\x82\x6e\x82\x8e\x82\x85") + '\0');
  EXPECT_EQ(string_at(cpu_.gpr[6]), std::string("\x82\x73\x82\x97\x82\x8f") + '\0');
}

TEST_F(XlateModule, OwnCopiesAreNeverTakenForText) {
  // "AB" in full width translates to itself: a copy would be translated again.
  const std::string wide_ab = "\x82\x60\x82\x61";
  file("a.toml", entry(wide_ab, "AB"));
  init();
  // The copy holds the very bytes the table looks for, so only the check on the address can stop a
  // second translation.
  EXPECT_EQ(translate(wide_ab + '\0'), wide_ab + '\0');
  EXPECT_EQ(call(kScratch).gpr[4], kScratch);
  put(kScratch + 0x203, wide_ab + '\0');
  // 0x203 is the last offset still counted as part of the copy; the text placed there is valid and
  // would be found in the table otherwise.
  EXPECT_EQ(call(kScratch + 0x203).gpr[4], kScratch + 0x203);
  EXPECT_EQ(stat("hits"), 1);
  put(kScratch + 0x204, wide_ab + '\0');
  // One byte further the string is ordinary text again, and its translation takes the first place.
  EXPECT_EQ(call(kScratch + 0x204).gpr[4], kScratch) << "past the copy's span";
  EXPECT_EQ(stat("hits"), 2);
}

TEST_F(XlateModule, CapturesJapaneseStringsForTranslators) {
  ::setenv("PSX_XLATE_CAPTURE", "1", 1);
  // The switch is read during init, so it can be unset right after. Capturing works even though
  // nothing is being translated.
  EXPECT_EQ(init(), line(0, 0, 0, 0, 0, "en", "off"));
  ::unsetenv("PSX_XLATE_CAPTURE");
  put(0x80100000u, std::string(1, '\0') + kHello + '\0');
  // One string seen from ten different places must become a single record, since the key comes
  // from its bytes.
  for (uint32_t i = 0; i < 10; ++i) call(0x80100001u, 0, 0, 0, kSp, 0x80012000u + i, 0x80010000u + i);
  put(0x80100101u, kHello + '\0');  // the same bytes elsewhere, after a zero
  // The eleventh sighting comes through a3 from another address; the record then shows this latest
  // addr, pc and ra, with a count of 11.
  call(0, 0, 0, 0x80100101u, kSp, 0x8001A000u, 0x8001B000u);
  const std::string long_text = [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "\x82\xa0";
    return s;
  }();
  // 60 characters make 120 bytes, more than the report shows: len stays 120 while hex holds the
  // first 96 bytes.
  put(0x80100201u, long_text + "\xff\xff");
  call(0x80100201u);
  // The byte before the string is 'A', so the pointer seems to lead into the middle of a longer
  // text and nothing is recorded.
  put(0x80100400u, "A" + kHello + '\0');  // not right after a terminator
  call(0x80100401u);
  // Recognised as a string, but plain ASCII does not look Japanese and is not recorded.
  put(0x80100501u, std::string("Hello") + '\0');
  call(0x80100501u);

  const std::string all = report("all");
  char want[512];
  std::snprintf(want, sizeof want,
                "{\"hash\":\"%016llx\",\"addr\":\"80100101\",\"pc\":\"8001a000\",\"ra\":\"8001b000\",\"len\":10,"
                "\"count\":11,\"term\":\"nul\",\"xl\":false,\"hex\":\"%s\"}",
                static_cast<unsigned long long>(X::key_of(reinterpret_cast<const uint8_t*>(kHello.data()), 10)),
                hex(kHello).c_str());
  EXPECT_NE(all.find(want), std::string::npos) << all;
  EXPECT_NE(all.find("\"len\":120,\"count\":1,\"term\":\"ffff\",\"xl\":false,\"hex\":\"" + hex(long_text.substr(0, 96)) +
                     "\"}"),
            std::string::npos)
      << all;
  EXPECT_EQ(stat("distinct_captured"), 2) << all;
  // Nothing is translated yet, so the list of strings still to do is the full list.
  EXPECT_EQ(report("todo"), all);

  file("a.toml", entry(kHello, "Hi"));
  EXPECT_EQ(report("reload"), "{\"reloaded\":true,\"entries\":1}");
  const std::string todo = report("todo");
  EXPECT_EQ(todo.find(hex(kHello)), std::string::npos) << todo;
  EXPECT_NE(todo.find("\"len\":120"), std::string::npos) << todo;
  EXPECT_NE(report("all").find("\"xl\":true"), std::string::npos);
}

TEST_F(XlateModule, CaptureStopsAtSixtyThousandStrings) {
  ::setenv("PSX_XLATE_CAPTURE", "1", 1);
  init();
  // The two kana make the text look Japanese; the four bytes after them are rewritten in the loop
  // to make a new string each time.
  put(0x80100000u, std::string(1, '\0') + "\x82\xa0\x82\xa2" + std::string(4, '\x88') + '\0');
  for (uint32_t i = 0; i <= 60000; ++i) {
    uint8_t* p = ram() + 0x100005;
    // The four bytes are the digits of i in a mixed base, 24 * 60 = 1440 and 1440 * 24 = 34560, so
    // no two values of i give the same string. Leads run from 0x88 to 0x9F and trails from 0x40 to
    // 0x7B, which keeps them all valid pairs.
    p[0] = uint8_t(0x88 + i % 24);
    p[1] = uint8_t(0x40 + (i / 24) % 60);
    p[2] = uint8_t(0x88 + (i / 1440) % 24);
    p[3] = uint8_t(0x40 + i / 34560);
    call(0x80100001u);
  }
  // The loop offers 60001 different strings, and the last one is not taken.
  EXPECT_EQ(stat("distinct_captured"), 60000);
}

// Fixed places -------------------------------------------------------------

TEST_F(XlateModule, LabelWrittenOnceItsBytesAppear) {
  file("a.toml", "[[glyph_label]]\naddr = 0x80180000\nwidth = 7\nsrc_hex = \"afc1c482\"\nen = \"OK\"\n");
  init();
  put(0x80180000u, std::string(7, '\x55'));
  call(0);  // call 0 runs the passes: nothing there yet
  EXPECT_EQ(stat("glyph_pending"), 1);
  put(0x80180000u, "\xaf\xc1\xc4\x82");
  // These are calls 1 to 511, none of which looks at the fixed places; the next one, call 512,
  // does.
  for (int i = 1; i < 512; ++i) call(0);
  EXPECT_EQ(stat("glyph_pending"), 1) << "passes run every 512th call";
  call(0);
  EXPECT_EQ(stat("glyph_pending"), 0);
  // The width of 7 holds three codes, so the label covers six bytes, more than its four-byte
  // source, and the seventh keeps its 0x55.
  EXPECT_EQ(at(0x80180000u, 7), "\x6e\x82\x6a\x82\x40\x81\x55");
  EXPECT_EQ(report("glyph"), "[{\"addr\":\"80180000\",\"width\":7,\"patched\":true,\"en\":\"OK\"}]");
}

TEST_F(XlateModule, LabelsOutsideTheWindowStayPending) {
  file("a.toml",
       "[[glyph_label]]\naddr = 0x807FFFFE\nwidth = 4\nsrc_hex = \"00\"\nen = \"A\"\n\n"
       "[[glyph_label]]\naddr = 0xFFFFFFFE\nwidth = 0x200000\nsrc_hex = \"00\"\nen = \"A\"\n\n"
       "[[glyph_label]]\naddr = 0x80180000\nwidth = 1\nsrc_hex = \"00\"\nen = \"A\"\n");
  init();
  call(0);
  EXPECT_EQ(stat("glyph_pending"), 3) << "a wrapped end, and a width of 1 builds nothing";
}

TEST_F(XlateModule, MessagesInPlace) {
  file("a.toml",
       entry("\x9f\x82\xe8\x82\xaa\x82", "Hi there", "ram_addr = 0x80180100") +
           entry("\xa0\x82\xa2\x82\xa4\x82\xa6\x82", "AB", "ram_addr = 0x80180200\nterm = \"ffff\"") +
           entry("\xa8\x82\xa9\x82", "AB", "ram_addr = 0x80180300\nterm = \"none\""));
  init();
  // The 0x77 bytes behind the sources show how far a patch reaches: the terminator is written just
  // behind the source's length, one byte for nul, two for ffff and none for none.
  put(0x80180100u, std::string("\x9f\x82\xe8\x82\xaa\x82") + "\x77\x77");
  put(0x80180200u, std::string("\xa0\x82\xa2\x82\xa4\x82\xa6\x82") + "\x77\x77");
  put(0x80180300u, std::string("\xa8\x82\xa9\x82") + "\x77\x77");
  call(0);
  EXPECT_EQ(stat("msg_inplace_pending"), 0);
  EXPECT_EQ(stat("msg_inplace_patched"), 3);
  // Six bytes hold three codes, so "Hi there" is cut to H, i and a blank.
  EXPECT_EQ(at(0x80180100u, 8), std::string("\x67\x82\x89\x82\x40\x81") + '\0' + "\x77") << "cut, then 0x00";
  EXPECT_EQ(at(0x80180200u, 10), "\x60\x82\x61\x82\x40\x81\x40\x81\xff\xff") << "padded, then 0xFF 0xFF";
  EXPECT_EQ(at(0x80180300u, 6), "\x60\x82\x61\x82\x77\x77") << "none: no terminator";
}

TEST_F(XlateModule, SeparatorsBecomeTerminators) {
  file("a.toml", "[[msg_sep]]\naddr = 0x8001A2B0\n\n[[msg_sep]]\naddr = 0x0001A2C0\n\n[[msg_sep]]\naddr = 0x007FFFFF\n");
  init();
  put(0x8001A2B0u, "\x40\x81");
  // This place does not hold the separator yet, so the first pass must leave it pending and try it
  // again later.
  put(0x8001A2C0u, "\xff\xff");
  put(0x007FFFFFu, "\x40");
  // RAM's first byte completes the pair 40 81 only if the read wraps round from the last byte; the
  // first 0x40 has to stay.
  put(0x00000000u, "\x81");
  call(0);
  EXPECT_EQ(at(0x8001A2B0u, 2), "\xff\xff") << "a KSEG0 address";
  EXPECT_EQ(at(0x007FFFFFu, 1), "\x40") << "the second byte would lie outside the window";
  put(0x0001A2C0u, "\x40\x81");
  // The first pass was call 0, so 512 more calls are needed to reach the next one.
  for (int i = 0; i < 512; ++i) call(0);
  EXPECT_EQ(at(0x0001A2C0u, 2), "\xff\xff") << "pending until its bytes appear";
}

// VRAM patches -------------------------------------------------------------

TEST_F(XlateModule, VramPatchesWhollyInsideAnUpload) {
  file("a.toml", "[[vram_patch]]\nx = 100\ny = 50\nw = 2\nh = 2\nsrc_hex = \"0100020003000400\"\n"
                 "en_hex = \"1100120013001400\"\n");
  init();
  // Fills the 2 by 2 square row by row with base to base + 3; paint(1) gives just the pixels of
  // src_hex, whose 0100 is the value 1.
  auto paint = [](uint16_t base) {
    for (int i = 0; i < 4; ++i) gr_vram_write(100 + i % 2, 50 + i / 2, uint16_t(base + i));
  };
  auto pixels = [] {
    std::vector<uint16_t> v;
    for (int i = 0; i < 4; ++i) v.push_back(gr_vram_read(100 + i % 2, 50 + i / 2));
    return v;
  };
  paint(1);
  EXPECT_EQ(text_xlate_vram_upload(100, 50, 1, 2), 0) << "half covered";
  EXPECT_EQ(text_xlate_vram_upload(101, 50, 2, 2), 0);
  // Adding the sizes to these corners gives -1, far from the patch; the sum has to be taken
  // without overflow.
  EXPECT_EQ(text_xlate_vram_upload(INT_MIN, INT_MIN, INT_MAX, INT_MAX), 0) << "no wrapping";
  EXPECT_EQ(pixels(), (std::vector<uint16_t>{1, 2, 3, 4}));
  // The upload covers x 99 to 102 and y 49 to 52, so the patch lies wholly inside. The result is
  // the number of patches applied.
  EXPECT_EQ(text_xlate_vram_upload(99, 49, 4, 4), 1);
  EXPECT_EQ(pixels(), (std::vector<uint16_t>{0x11, 0x12, 0x13, 0x14}));
  // The pixels now hold the replacement and no longer match src_hex, which keeps a patch from
  // being applied twice.
  EXPECT_EQ(text_xlate_vram_upload(100, 50, 2, 2), 0) << "the source is gone";
  paint(1);
  EXPECT_EQ(text_xlate_vram_upload(100, 50, 2, 2), 1) << "uploaded again, replaced again";
  paint(1);
  // This report does more than read: it tries the patches on the whole of VRAM first. It therefore
  // finds the freshly painted source once, and the second report finds none.
  EXPECT_EQ(report("vpatch"), "{\"applied_now\":1,\"patches\":[{\"x\":100,\"y\":50,\"w\":2,\"h\":2,\"applied\":3}]}");
  EXPECT_EQ(report("vpatch"), "{\"applied_now\":0,\"patches\":[{\"x\":100,\"y\":50,\"w\":2,\"h\":2,\"applied\":3}]}");
  EXPECT_EQ(stat("vram_applied"), 3);
}

// Reports ------------------------------------------------------------------

TEST_F(XlateModule, StatsReport) {
  file("a.toml", entry(kHello, "Hi") + "[[glyph_label]]\naddr = 0x80180000\nwidth = 4\nsrc_hex = \"4142\"\nen = \"A\"\n");
  ::setenv("PSX_XLATE_CAPTURE", "1", 1);
  // The quote in the language name has to come out escaped, or the report would not be valid JSON.
  init("e\"n");
  EXPECT_EQ(report("stats"),
            "{\"lang\":\"e\\\"n\",\"apply\":true,\"capture\":true,\"table_entries\":1,\"distinct_captured\":0,"
            "\"calls\":0,\"hits\":0,\"glyph_labels\":1,\"glyph_patched\":0,\"glyph_pending\":1,\"vram_patches\":0,"
            "\"vram_applied\":0,\"msg_inplace\":0,\"msg_inplace_patched\":0,\"msg_inplace_pending\":0}");
  char buf[16];
  // A null mode means "stats". The return value is the full length of the report even when the
  // buffer holds only 16 bytes, as with snprintf.
  EXPECT_EQ(text_xlate_debug_json(nullptr, buf, sizeof buf), static_cast<int>(report("stats").size()));
}

TEST_F(XlateModule, GlyphReportEscapesTexts) {
  file("a.toml", "[[glyph_label]]\naddr = 0x80180000\nwidth = 4\nsrc_hex = \"4142\"\nen = \"a\\\"b\\\\c\\n\\u0001\"\n");
  init();
  // The parser has already resolved the TOML escapes, so the report must escape the quote,
  // backslash, line feed and control character anew.
  EXPECT_EQ(report("glyph"), "[{\"addr\":\"80180000\",\"width\":4,\"patched\":false,\"en\":\"a\\\"b\\\\c\\n\\u0001\"}]");
}

TEST_F(XlateModule, ReportsStayInsideSmallBuffers) {
  std::string rows = entry(kHello, "Hi");
  // Three rows of each kind make the lists long enough to be cut at several of the sizes below.
  for (int i = 0; i < 3; ++i)
    rows += "[[glyph_label]]\naddr = 0x80180000\nwidth = 4\nsrc_hex = \"4142\"\nen = \"A\"\n\n[[vram_patch]]\nx = 0\n"
            "y = 0\nw = 1\nh = 1\nsrc_hex = \"0100\"\nen_hex = \"0200\"\n\n";
  file("a.toml", rows);
  ::setenv("PSX_XLATE_CAPTURE", "1", 1);
  init();
  put(0x80100001u, kHello + '\0');
  call(0x80100001u);

  char guard[2048];
  for (const char* mode : {"stats", "glyph", "vpatch", "todo", "all"}) {
    for (int size : {1, 2, 5, 100, 161, 300, 600, 1000}) {
      // The filler is not zero, so a NUL found later was written by the report, and a changed byte
      // past the size shows an overrun.
      std::memset(guard, 0x7F, sizeof guard);
      const int n = text_xlate_debug_json(mode, guard, size);
      EXPECT_GT(n, 0) << mode << " " << size;
      for (size_t i = size_t(size); i < sizeof guard; ++i) ASSERT_EQ(guard[i], 0x7F) << mode << " " << size;
      const size_t len = strnlen(guard, size_t(size));
      ASSERT_LT(len, size_t(size)) << mode << " " << size << ": ends with a NUL";
      // A return value below the size means that the text was not cut, so it must be the exact
      // length.
      if (n < size) {
        EXPECT_EQ(len, size_t(n)) << mode << " " << size;
      }
    }
  }
  // A list keeps some room in reserve and leaves out rows that do not fit. With 100 bytes that
  // reserve exceeds the buffer; the list must then stay empty instead of the limit wrapping to a
  // huge number.
  EXPECT_EQ(text_xlate_debug_json("glyph", guard, 100), 2) << "limits do not wrap for small sizes";
  EXPECT_STREQ(guard, "[]");
  EXPECT_EQ(text_xlate_debug_json("glyph", nullptr, 100), 0);
  EXPECT_EQ(text_xlate_debug_json("glyph", guard, 0), 0);
  EXPECT_EQ(text_xlate_debug_json("glyph", guard, -5), 0);
}

// Switches read once, in child processes ------------------------------------

TEST_F(XlateModule, DISABLED_ChildAllowNul) {
  file("a.toml", entry(kBell, "Bell"));
  init();
  // The same nul-ended string that ControlByteStringsStayUnlessAllowed sees refused is translated
  // here, because the parent sets PSX_XLATE_ALLOW_NUL.
  EXPECT_EQ(translate(kBell + '\0'), std::string("\x82\x61\x82\x85\x82\x8c\x82\x8c") + '\0');
}

TEST_F(XlateModule, DISABLED_ChildLittleEndian) {
  file("a.toml", entry(kHello, "Hi\\r"));
  init();
  // The letters come low byte first, but the code for \r keeps its order 10 FC.
  EXPECT_EQ(translate(kHello + '\0'), std::string("\x67\x82\x89\x82\x10\xfc") + '\0');
  ::setenv("PSX_XLATE_LE", "0", 1);
  EXPECT_EQ(translate(kHello + '\0'), std::string("\x67\x82\x89\x82\x10\xfc") + '\0') << "read once";
}

// These switches are read once per process, so they cannot be tested next to the other tests; each
// gets a fresh process with the variable already set. The value "1yes" is accepted as on.
TEST(XlateSwitches, ReadInChildProcesses) {
  struct Case {
    const char* test;
    const char* name;
    const char* value;
  } cases[] = {
      {"ChildAllowNul", "PSX_XLATE_ALLOW_NUL", "1"},
      {"ChildLittleEndian", "PSX_XLATE_LE", "1yes"},
  };
  for (const Case& c : cases) {
    const psx_test::RunResult r = psx_test::run_process(
        "/proc/self/exe",
        {std::string("--gtest_filter=XlateModule.DISABLED_") + c.test, "--gtest_also_run_disabled_tests"},
        {{c.name, c.value}}, "", {"PSX_LANG", "PSX_XLATE_CAPTURE"});
    EXPECT_EQ(r.exit_code, 0) << c.test << "\n" << r.out << r.err;
  }
}

}  // namespace
