// Cache library names and ".ranges" manifests: every rule that accepts or
// rejects a file, from text.
#include <gtest/gtest.h>

#include <string>

#include "runtime/overlay/overlay_manifest.h"

using psx_overlay::Manifest;
using psx_overlay::ManifestFunction;

namespace {

// The trailing blank is part of the prefix. Without it a line is an ordinary comment and leaves
// provenance at 0, where an unknown tag after the full prefix gives -1.
const std::string kProvenance = "# psxbrenmark overlay provenance ";

// The length goes in explicitly, so a NUL inside the text reaches the parser as data instead of
// cutting the input short.
bool parse(const std::string& text, Manifest* m) {
  return psx_overlay::parse_manifest_text(text.data(), text.size(), m);
}

struct ManifestCase {
  const char* name;
  std::string text;
  bool ok;
};

TEST(OverlayManifest, AcceptsAndRejects) {
  // Joined to a odd line, this valid pair leaves that line as the only possible reason for a
  // rejection.
  const std::string good = "F 80010000 DEADBEEF\nR 80010000 40\n";
  // Numbers in the text are hexadecimal and range ends are exclusive: start 80010000 with length
  // 40 covers up to 8001003F, so entry 8001003C is inside and 80010040 is just outside. Likewise
  // 801FFFF0 plus 20 gives 80200010, beyond the 2 MiB of RAM that end at 80200000.
  const ManifestCase cases[] = {
      {"one function, one range", good, true},
      {"CRLF line ends", "F 80010000 1\r\nR 80010000 40\r\n", true},
      {"last line without a line feed", "F 80010000 1\nR 80010000 40", true},
      {"leading blanks and trailing blanks", " \t F  80010000  1 \nR\t80010000\t40\t\n", true},
      {"entry written without the KSEG0 bit", "F 10000 1\nR 80010000 40\n", true},
      {"last function's range start without the KSEG0 bit", "F 80010000 1\nR 00010000 40\n", false},
      {"that form is fine for a function that is not the last",
       "F 80010000 1\nR 00010000 40\nF 80020000 2\nR 80020000 8\n", true},
      {"no R line", "F 80010000 1\n", false},
      {"entry outside its ranges", "F 80010040 1\nR 80010000 40\n", false},
      {"entry is the last word of its range", "F 8001003C 1\nR 80010000 40\n", true},
      {"repeated entry", good + "F 80010000 2\nR 80010000 40\n", false},
      {"a line of 129 characters", good + std::string(129, 'x') + "\n", false},
      {"a line of 128 characters", good + std::string(128, 'x') + "\n", true},
      {"a long line before its CR", good + std::string(130, 'x') + "\r\n", false},
      {"a NUL byte", good + std::string("x\0y\n", 4), false},
      {"a byte above 0x7F", good + "caf\xC3\xA9\n", false},
      {"P with 17 digits", "P 12345678901234567\n" + good, false},
      {"P with one digit", "P 1\n" + good, true},
      {"two P lines", "P 1\nP 2\n" + good, false},
      {"F with a 9-digit number", "F 180010000 1\nR 80010000 40\n", false},
      {"lower-case f is ignored", "f 80010000 1\n" + good, true},
      {"keyword followed by no blank is ignored", "Fx 1 2\n" + good, true},
      {"something after the last number", "F 80010000 1 junk\nR 80010000 40\n", false},
      {"zero R length", "F 80010000 1\nR 80010000 0\n", false},
      {"R before the first F is ignored", "R 80030000 40\n" + good, true},
      {"no F line", "# nothing\n", false},
      {"seventeen R lines", [] {
         std::string t = "F 80010000 1\n";
         for (int i = 0; i < 17; ++i) t += "R 8001" + std::to_string(1000 + i) + "0 8\n";
         return t;
       }(),
       false},
      {"overlapping ranges", "F 80010000 1\nR 80010000 40\nR 80010020 40\n", false},
      {"range past the end of RAM", "F 801FFFF0 1\nR 801FFFF0 20\n", false},
      {"length not a word multiple", "F 80010000 1\nR 80010000 42\n", false},
      {"malformed hex", "F 8001G000 1\nR 80010000 40\n", false},
  };
  // Each case gets a fresh Manifest and non-fatal checks, so one failure neither affects nor hides
  // the others.
  for (const ManifestCase& c : cases) {
    Manifest m;
    EXPECT_EQ(parse(c.text, &m), c.ok) << c.name;
    if (!c.ok) {
      // Several rejected texts begin with a complete valid function, so this also proves that
      // functions read before the bad line are not left behind.
      EXPECT_TRUE(m.functions.empty()) << c.name << ": outputs cleared";
    }
  }
}

TEST(OverlayManifest, ParsedFields) {
  Manifest m;
  // The entry lacks the KSEG0 bit and must come back as 8001A2B0. The first range ends at 8001A2A0
  // + 10 = 8001A2B0, exactly where the second starts, so touching ranges do not count as
  // overlapping, and the entry belongs to the second.
  ASSERT_TRUE(parse("P ABCDEF0123456789\nF 1A2B0 cafe\nR 8001A2A0 10\nR 8001A2B0 8\n", &m));
  EXPECT_TRUE(m.pair_present);
  EXPECT_EQ(m.pair_id, 0xABCDEF0123456789ull);
  // Fatal, because the next line indexes the first function.
  ASSERT_EQ(m.functions.size(), 1u);
  const ManifestFunction& f = m.functions[0];
  EXPECT_EQ(f.entry, 0x8001A2B0u);
  EXPECT_EQ(f.crc, 0xCAFEu);
  EXPECT_EQ(f.count, 2u);
  EXPECT_EQ(f.start[0], 0x8001A2A0u);
  EXPECT_EQ(f.length[1], 8u);
  EXPECT_EQ(m.provenance, 0);
}

TEST(OverlayManifest, Provenance) {
  const std::string good = "F 80010000 1\nR 80010000 40\n";
  struct Case {
    const char* name;
    std::string lines;
    int value;
  } cases[] = {
      {"hosted", kProvenance + "hosted-v1\n", 1},
      {"orphan", kProvenance + "orphan-v1\r\n", 2},
      {"other tag", kProvenance + "hosted-v2\n", -1},
      {"trailing text", kProvenance + "hosted-v1 \n", -1},
      {"two lines, both hosted", kProvenance + "hosted-v1\n" + kProvenance + "hosted-v1\n", -1},
      {"a shorter name is not the prefix", "# psxbrenmark overlay provenance\n", 0},
  };
  ASSERT_EQ(kProvenance.size(), 33u);
  for (const Case& c : cases) {
    Manifest m;
    // An unknown or repeated provenance line changes only the provenance value; the manifest
    // itself must still be accepted.
    ASSERT_TRUE(parse(c.lines + good, &m)) << c.name;
    EXPECT_EQ(m.provenance, c.value) << c.name;
  }
}

TEST(OverlayManifest, CacheNames) {
  struct Case {
    const char* name;
    bool ok;
    // Expected outputs, compared only for accepted names; the zeros in rejected rows are
    // placeholders.
    uint32_t region, second;
  } cases[] = {
      {"00010000_DEADBEEF.so", true, 0x10000, 0xDEADBEEF},
      {"0009a000_deadbeef_01234567.so", true, 0x9A000, 0xDEADBEEF},
      {"0001000_DEADBEEF.so", false, 0, 0},
      {"00010000_DEADBEEF.SO", false, 0, 0},
      {"00010000-DEADBEEF.so", false, 0, 0},
      {"00010000_DEADBEEF.dll", false, 0, 0},
      {"00010000_DEADBEEF_0123456.so", false, 0, 0},
      {"00010000_DEADBEEX.so", false, 0, 0},
      {"00010000_DEADBEEF.so.bak", false, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t region = 0, second = 0;
    // An optional third group of eight digits is accepted but not returned, and either letter case
    // works for the digits, though not for the suffix.
    EXPECT_EQ(psx_overlay_cache_name_parse(c.name, &region, &second), c.ok ? 1 : 0) << c.name;
    if (c.ok) {
      EXPECT_EQ(region, c.region) << c.name;
      EXPECT_EQ(second, c.second) << c.name;
    }
  }
  uint32_t v = 0;
  EXPECT_EQ(parse_hex8("aBcD1234", &v), 1);
  EXPECT_EQ(v, 0xABCD1234u);
  // Seven digits followed by the terminator must fail, since exactly eight are needed.
  EXPECT_EQ(parse_hex8("aBcD123", &v), 0);
}

}  // namespace
