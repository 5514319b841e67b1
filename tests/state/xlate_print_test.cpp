// The text-translation program on TESTBIOS, with translation tables in a
// temporary game root, run in child processes compiled (its translated unit)
// and interpreted: the print log holds the translations, fixed places are
// rewritten once their bytes appear, the uploaded image is replaced. In
// capture mode the Japanese strings are listed for translators until a
// reload brings their entries.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "guest/common/testbios_rom.h"
#include "guest/xlate/xlate_print.h"
#include "runtime/gpu/renderer.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/memory/memory.h"
#include "runtime/state/text_xlate.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

// The guest leaves a row of 32-bit words here; check_translated reads word i as the RAM address of
// source string i.
constexpr uint32_t kGuestResult = 0x1F0000;  // GUEST_RESULT

// Index i means the same string here, in kSourceTerms and in kTexts. The checks treat two indexes
// specially: 3 is expected in the log untranslated, and 4 is plain ASCII, which capture does not
// list.
const std::string kSources[XL_STRINGS] = {XL_HELLO, XL_WELCOME, XL_BYE, XL_BELL, XL_START};
const char* const kSourceTerms[XL_STRINGS] = {"nul", "ffff", "nul", "nul", "nul"};

// Both members are needed because the first is pasted between quotes into a TOML file. There a
// line break is the two characters \n and a quote is escaped, while the oracle gets the text as it
// reads after parsing.
struct Translation {
  const char* toml;  // the TOML basic string's contents
  const char* text;  // the same text
};
const Translation kTexts[XL_STRINGS] = {
    {"Hello, World! 123", "Hello, World! 123"},
    {"Welcome\\nback \\\"friend\\\"", "Welcome\nback \"friend\""},
    {"Good\\nbye - it's late", "Good\nbye - it's late"},
    {"Bell", "Bell"},
    {"Go (now)? \xef\xbc\xaf\xef\xbd\x8b", "Go (now)? \xef\xbc\xaf\xef\xbd\x8b"},  // full-width "Ok"
};
// "Hi\nall of you" over the 12-byte message: cut in two-byte units.
const char* const kMessageText = "Hi\\nall of you";
// Six two-byte units fill the 12 bytes, one for each character of "Hi", the line break and "all".
// " of you" no longer fits, and the thirteenth byte is the zero expected right behind the units.
const std::vector<uint8_t> kMessageOut = {0x67, 0x82, 0x89, 0x82, 0xFE, 0xFF, 0x81, 0x82, 0x8C, 0x82, 0x8C, 0x82, 0x00};

std::string hex(const std::string& bytes) { return psx_test::hex_string(bytes); }

// Pixels go row by row, each low byte first, so a pixel 0x1234 adds 0x34 and then 0x12.
std::string vram_hex(bool dst) {
  std::string bytes;
  for (unsigned i = 0; i < XL_VRAM_W * XL_VRAM_H; ++i) {
    const unsigned v = dst ? XL_VRAM_DST(i) : XL_VRAM_SRC(i);
    bytes += static_cast<char>(v & 0xFF);
    bytes += static_cast<char>(v >> 8);
  }
  return hex(bytes);
}

// With japanese_only the ASCII string at index 4 is left out, which is why the reload in
// check_captured must report 4 entries.
std::string entry_rows(bool japanese_only) {
  std::string t;
  for (int i = 0; i < XL_STRINGS; ++i) {
    if (japanese_only && i == 4) continue;
    t += "[[entry]]\nsrc_hex = \"" + hex(kSources[i]) + "\"\nen = \"" + kTexts[i].toml + "\"\n\n";
  }
  return t;
}

// The addresses and the rectangle are written out as literals. They must agree with the XL_*_ADDR
// and XL_VRAM_* constants that check_translated reads back, or the patches land where nobody
// looks.
std::string tables() {
  std::string t = entry_rows(false);
  t += "[[entry]]\nsrc_hex = \"" + hex(XL_MSG) + "\"\nen = \"" + kMessageText + "\"\nram_addr = 0x80180100\n\n";
  t += "[[glyph_label]]\naddr = 0x80180000\nwidth = 7\nsrc_hex = \"" + hex(XL_LABEL) + "\"\nen = \"OK\"\n\n";
  t += "[[msg_sep]]\naddr = 0x80180200\n\n";
  t += "[[vram_patch]]\nx = 640\ny = 256\nw = 16\nh = 8\nsrc_hex = \"" + vram_hex(false) + "\"\nen_hex = \"" +
       vram_hex(true) + "\"\n";
  return t;
}

// check_captured finds records by this value, so it must equal the hash the report prints. The
// loop variable is unsigned so that bytes from 0x80 up are not sign-extended before the xor; the
// product wraps modulo 2^64.
uint64_t fnv(const std::string& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The mask reduces an address to its offset in 2 MB of RAM: 0x80180100 and 0x00180100 both give
// 0x180100. The caller must keep the n bytes inside that range.
std::string ram(uint32_t addr, size_t n) {
  return std::string(reinterpret_cast<const char*>(memory_get_ram_ptr()) + (addr & 0x1FFFFF), n);
}

// The number after "key": in the object that holds needle.
long long field_after(const std::string& json, const std::string& needle, const std::string& key) {
  // This is a text search, not a JSON parser: it takes the first such key behind needle, even from
  // a later object if the intended one lacks it. A needle of "{" reads the first object. Missing
  // needle or key gives -1.
  const size_t at = json.find(needle);
  if (at == std::string::npos) return -1;
  const size_t k = json.find("\"" + key + "\":", at);
  if (k == std::string::npos) return -1;
  // The 3 skips the two quotes and the colon: for "count":12 the number starts 5 + 3 = 8
  // characters after k.
  return std::atoll(json.c_str() + k + key.size() + 3);
}

std::string report(const char* mode) {
  // Static keeps the megabyte off the stack. The return copies it into a string, so a later report
  // does not change an earlier one.
  static char buf[1 << 20];
  text_xlate_debug_json(mode, buf, sizeof buf);
  return buf;
}

void check_translated(psx_test::GuestMachine& m, const std::string& dir) {
  // The log: each translation in full width with its terminator; the 0x07
  // string as it was.
  const uint32_t pos = m.ram_word(TESTBIOS_KVAR_PRINT_POS);
  ASSERT_GT(pos, 0u);
  const std::string log = dir + "/print.log";
  ASSERT_TRUE(psx_test::write_file(log, ram(0x80000000u | TESTBIOS_PRINT_LOG, pos)));
  std::vector<std::string> args = {psx_test::source_dir() + "/tests/state/xlate_oracle.py", log};
  for (int i = 0; i < XL_STRINGS; ++i) {
    // The string at index 3 is compared byte for byte with its zero terminator, so it is passed as
    // hex; the others are passed as terminator name and text.
    if (i == 3) args.push_back("raw:" + hex(kSources[i] + std::string(1, '\0')));
    else args.push_back(std::string(kSourceTerms[i]) + ":" + kTexts[i].text);
  }
  const psx_test::RunResult oracle = psx_test::run_process("/usr/bin/python3", args);
  EXPECT_EQ(oracle.exit_code, 0) << oracle.out << oracle.err;
  EXPECT_NE(oracle.out.find(std::to_string(XL_STRINGS + XL_REPEATS) + " records"), std::string::npos) << oracle.out;

  for (int i = 0; i < XL_STRINGS; ++i) {
    const std::string term = std::strcmp(kSourceTerms[i], "ffff") == 0 ? std::string(2, '\xff') : std::string(1, '\0');
    // Translation may change what is printed but not the guest's own strings, so each source is
    // compared together with its terminator.
    EXPECT_EQ(ram(m.ram_word(kGuestResult + 4 * i), kSources[i].size() + term.size()), kSources[i] + term)
        << "source " << i << " unchanged";
  }

  // Three two-byte units cover "OK" and one unit of padding. The seventh byte must still be
  // XL_LABEL_NEXT, which shows that the write stopped in time.
  EXPECT_EQ(ram(XL_LABEL_ADDR, 7), std::string("\x6E\x82\x6A\x82\x40\x81") + char(XL_LABEL_NEXT));
  EXPECT_EQ(ram(XL_MSG_ADDR, kMessageOut.size()), std::string(kMessageOut.begin(), kMessageOut.end()));
  EXPECT_EQ(ram(XL_SEP_ADDR, 2), "\xff\xff");

  const std::string stats = report("stats");
  EXPECT_NE(stats.find("\"glyph_patched\":1,\"glyph_pending\":0"), std::string::npos) << stats;
  EXPECT_NE(stats.find("\"msg_inplace_patched\":1,\"msg_inplace_pending\":0"), std::string::npos) << stats;
  EXPECT_NE(stats.find("\"vram_applied\":2"), std::string::npos) << stats;
  // Four strings are expected translated, once in the first pass and once in each repeat pass.
  // With 5 strings and, say, 10 repeats that would be 4 * (1 + 2) = 12.
  EXPECT_EQ(field_after(stats, "{", "hits"), 4 * (1 + XL_REPEATS / XL_STRINGS)) << stats;

  for (unsigned i = 0; i < XL_VRAM_W * XL_VRAM_H; ++i) {
    ASSERT_EQ(gr_vram_read(XL_VRAM_X + int(i % XL_VRAM_W), XL_VRAM_Y + int(i / XL_VRAM_W)), XL_VRAM_DST(i)) << i;
  }
}

// The order matters: the list is taken before the table file exists, then the reload must empty it
// while the full record list keeps its counts.
void check_captured(const std::string& dir) {
  const std::string todo = report("todo");
  size_t objects = 0;
  for (size_t at = todo.find("\"hash\""); at != std::string::npos; at = todo.find("\"hash\"", at + 1)) ++objects;
  EXPECT_EQ(objects, 4u) << todo;
  const long long prints = 1 + XL_REPEATS / XL_STRINGS;
  for (int i = 0; i < 4; ++i) {
    char needle[64];
    std::snprintf(needle, sizeof needle, "\"hash\":\"%016llx\"", static_cast<unsigned long long>(fnv(kSources[i])));
    const long long count = field_after(todo, needle, "count");
    // One print may be counted more than once, so any whole multiple passes: with 3 prints, 3 and
    // 6 are accepted and 4 is not. The -1 of a missing record fails the first condition.
    EXPECT_TRUE(count >= prints && count % prints == 0) << needle << " count " << count << "\n" << todo;
    EXPECT_NE(todo.find("\"term\":\"" + std::string(kSourceTerms[i]) + "\"", todo.find(needle)), std::string::npos);
  }
  EXPECT_EQ(todo.find(hex(XL_START)), std::string::npos) << "ASCII is not captured";

  ASSERT_TRUE(psx_test::write_file(dir + "/translations/xlate.toml", entry_rows(true)));
  EXPECT_EQ(report("reload"), "{\"reloaded\":true,\"entries\":4}");
  EXPECT_EQ(report("todo"), "[]");
  EXPECT_EQ(field_after(report("all"), "{", "count"), field_after(todo, "{", "count")) << "records stay";
}

// The DISABLED_ prefix keeps this out of ordinary runs, since it needs the two environment
// variables that XlatePrint sets for its child process.
TEST(XlatePrintChild, DISABLED_Run) {
  const char* dir = std::getenv("XLATE_TEST_ROOT");
  const char* mode = std::getenv("XLATE_TEST_MODE");
  ASSERT_TRUE(dir && mode);
  psx_test::GuestMachine m(psx_test::guest_rom("xlate_print"));
  text_xlate_init(dir, "en");
  // The counter is global and may already have moved, so only its growth during run() is judged.
  const uint64_t insns = g_dirty_ram_insns_run;
  m.run();
  const uint64_t interpreted = g_dirty_ram_insns_run - insns;
  if (std::getenv("PSX_TESTBIOS_INTERPRET")) EXPECT_GT(interpreted, 0u);
  else EXPECT_EQ(interpreted, 0u) << "every call of the compiled run dispatches compiled code";
  if (std::strcmp(mode, "capture") == 0) check_captured(dir);
  else check_translated(m, dir);
}

struct ChildRun {
  const char* name;
  bool interpreted;
  bool capture;
};

// GoogleTest finds this overload by argument type and prints the name instead of the raw bytes of
// the struct.
void PrintTo(const ChildRun& run, std::ostream* os) { *os << run.name; }

class XlatePrint : public ::testing::TestWithParam<ChildRun> {};

TEST_P(XlatePrint, Run) {
  const ChildRun& run = GetParam();
  psx_test::TempDir root;
  // The capture run needs the directory too, although it starts empty: check_captured writes its
  // table there later.
  ASSERT_EQ(::mkdir(root.file("translations").c_str(), 0755), 0);
  if (!run.capture) {
    ASSERT_TRUE(psx_test::write_file(root.file("translations/xlate.toml"), tables()));
  }
  std::map<std::string, std::string> env{{"XLATE_TEST_ROOT", root.path()},
                                         {"XLATE_TEST_MODE", run.capture ? "capture" : "apply"}};
  if (run.capture) env["PSX_XLATE_CAPTURE"] = "1";
  if (run.interpreted) {
    env["PSX_TESTBIOS_INTERPRET"] = "1";
    env["PSX_KERNEL_BLESS"] = "0";
  }
  // The test binary starts itself again through Linux's /proc/self/exe. Both flags are needed: the
  // filter selects the child test, and the second lets a disabled test run.
  const psx_test::RunResult r = psx_test::run_process(
      "/proc/self/exe", {"--gtest_filter=XlatePrintChild.DISABLED_Run", "--gtest_also_run_disabled_tests"}, env,
      root.path(), {"PSX_LANG", "PSX_XLATE_CAPTURE", "PSX_XLATE_ALLOW_NUL", "PSX_XLATE_LE"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Runs, XlatePrint,
                         ::testing::Values(ChildRun{"Compiled", false, false}, ChildRun{"Interpreted", true, false},
                                           ChildRun{"CaptureCompiled", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
