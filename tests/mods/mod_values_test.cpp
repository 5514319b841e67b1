// Version texts, identifier and digest rules, option values and ordered
// constraints; the package file helpers; channel words.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mods/mod_files.h"
#include "mods/mod_registry.h"
#include "mods/mod_values.h"
#include "support/test_support.h"
#include "tests/mods/mod_fixtures.h"

namespace {

using namespace PSXBrenmarkV4;
using namespace mod_fixtures;

// The parser is looser than the SemVer standard in some places and stricter in others; the two
// tables fix where.
TEST(ModValues, ParseSemver) {
  struct Case {
    const char* text;
    int64_t major, minor, patch;
    const char* prerelease;
  };
  // Leading zeros are accepted, and a single trailing "-" or "." yields an empty prerelease. A
  // prerelease may itself contain dashes, as in rc-1. The largest int64_t still fits.
  const Case cases[] = {
      {"1.2.3", 1, 2, 3, ""},           {"1.2.3-beta.2", 1, 2, 3, "beta.2"},
      {"1.2.3-rc-1", 1, 2, 3, "rc-1"},  {"1.2.3-", 1, 2, 3, ""},
      {"1.2.3.", 1, 2, 3, ""},          {"007.02.3", 7, 2, 3, ""},
      {"9223372036854775807.0.0", INT64_MAX, 0, 0, ""},
  };
  // Two trailing dots fail where one passes, and build metadata after "+" is refused.
  // 9223372036854775808 is INT64_MAX + 1 and must fail instead of wrapping to a negative number.
  for (const char* bad : {"1.2.3..", "1.2.3.4", "1.2", "1..3", "1.2.3+build", "v1.2.3", "1.2.3 ", "",
                          "9223372036854775808.0.0", "1.2.-3"}) {
    EXPECT_FALSE(parse_semver(bad).ok) << bad;
  }
  for (const Case& c : cases) {
    const ParsedSemver v = parse_semver(c.text);
    EXPECT_TRUE(v.ok) << c.text;
    EXPECT_EQ(v.major, c.major) << c.text;
    EXPECT_EQ(v.minor, c.minor) << c.text;
    EXPECT_EQ(v.patch, c.patch) << c.text;
    EXPECT_EQ(v.prerelease, c.prerelease) << c.text;
  }
}

// Ids have at most 96 characters, use lowercase letters, and may hold a dot, underscore or dash
// inside but no dot at either end.
TEST(ModValues, IdentifierAndDigestRules) {
  EXPECT_TRUE(valid_mod_id(std::string(96, 'a')));
  EXPECT_FALSE(valid_mod_id(std::string(97, 'a')));
  EXPECT_TRUE(valid_mod_id("a.b_c-9"));
  for (const char* bad : {"", "A", ".a", "a.", "a b", "a/b", "é"}) EXPECT_FALSE(valid_mod_id(bad)) << bad;
  // The length of 3 keeps the NUL inside the string. A check that stopped there would see the
  // valid id "a".
  EXPECT_FALSE(valid_mod_id(std::string("a\0b", 3)));

  // A digest is exactly 64 lowercase hex digits: 63, 65, an uppercase F and a g each fail on their
  // own.
  const std::string digest(64, 'f');
  EXPECT_TRUE(valid_sha256_text(digest));
  EXPECT_FALSE(valid_sha256_text(digest.substr(1)));
  EXPECT_FALSE(valid_sha256_text(digest + "0"));
  EXPECT_FALSE(valid_sha256_text(std::string(63, 'f') + "F"));
  EXPECT_FALSE(valid_sha256_text(std::string(63, 'f') + "g"));
}

// Values are judged as text, so another spelling of an acceptable value is still refused.
TEST(ModValues, OptionValues) {
  ModOption flag = boolean_option("f", "b", "false");
  for (const char* bad : {"True", "1", "yes", "", "false "}) EXPECT_FALSE(valid_option_value(flag, bad)) << bad;
  EXPECT_TRUE(valid_option_value(flag, "true"));
  EXPECT_TRUE(valid_option_value(flag, "false"));

  ModOption pick;
  pick.type = ModOptionType::choice;
  EXPECT_FALSE(valid_option_value(pick, ""));  // no choices, no value
  // The first member of each pair is the value and the second its label. That makes the empty text
  // valid here, while "A" is only a label and is refused.
  pick.choices = {{"a", "A"}, {"", "None"}};
  EXPECT_TRUE(valid_option_value(pick, ""));
  EXPECT_FALSE(valid_option_value(pick, "A"));

  ModOption step5 = integer_option("f", "n", "0", 0, 10);
  // Allowed values lie whole steps away from min: 0, 5 and 10. 3 is off the grid and 15 is on it
  // but past max. "05", "+5" and "-0" name allowed numbers in a spelling that is not accepted.
  step5.step = 5;
  for (const char* good : {"0", "5", "10"}) EXPECT_TRUE(valid_option_value(step5, good)) << good;
  for (const char* bad : {"3", "15", "05", "+5", "-0", "-5", " 5", ""}) EXPECT_FALSE(valid_option_value(step5, bad)) << bad;
  // A step of zero refuses even min itself; a remainder by zero would be undefined.
  step5.step = 0;
  EXPECT_FALSE(valid_option_value(step5, "0"));

  // The distance to min is taken unsigned.
  const ModOption full = integer_option("f", "n", "0", INT64_MIN, INT64_MAX);
  // From INT64_MIN to INT64_MAX the distance is 2^64 - 1, which overflows int64_t but just fits
  // uint64_t.
  for (const char* good : {"-9223372036854775808", "9223372036854775807", "0", "-1"}) {
    EXPECT_TRUE(valid_option_value(full, good)) << good;
  }
  EXPECT_FALSE(valid_option_value(full, "9223372036854775808"));
}

// An ordered constraint compares neighbours in its list; equal values pass, and the message names
// the pair that fails.
TEST(ModValues, OrderedConstraints) {
  ModPackage p = package("p", "1.0.0", {feature("f"), feature("g")});
  p.options = {integer_option("f", "a", "0", 0, 9, "Alpha"), integer_option("f", "b", "0", 0, 9, "Beta"),
               integer_option("g", "c", "0", 0, 9, "Gamma")};
  std::map<std::string, std::string> values = {{"a", "1"}, {"b", "1"}, {"c", "2"}};
  // Captures the map by reference, so each edit below is seen by the next check without a new
  // lookup. An id that is missing reads as empty text.
  const ModValueLookup lookup = [&](const std::string& id) { return values[id]; };
  std::string message = "untouched";

  ModConstraint up = ordered("f", {"a", "b", "c"});
  EXPECT_TRUE(constraint_satisfied(p, up, lookup, &message));
  values["b"] = "3";
  // The values are now 1, 3, 2: a and b are in order, b and c are not.
  EXPECT_FALSE(constraint_satisfied(p, up, lookup, &message));
  // c is of another feature: its id stands for its label.
  EXPECT_EQ(message, "Beta must be less than or equal to c");
  EXPECT_FALSE(constraint_satisfied(p, up, lookup, nullptr));

  // The list runs b, a, so the values are 3, 1 and pass. Once a is 4 they are 3, 4, which rises
  // and fails.
  ModConstraint down = ordered("f", {"b", "a"}, ModConstraintDirection::nonincreasing);
  EXPECT_TRUE(constraint_satisfied(p, down, lookup, &message));
  values["a"] = "4";
  EXPECT_FALSE(constraint_satisfied(p, down, lookup, &message));
  EXPECT_EQ(message, "Beta must be greater than or equal to Alpha");

  // A leading zero makes this no integer by the option rules, so it gets its own message instead
  // of being compared as 7.
  values["a"] = "07";
  EXPECT_FALSE(constraint_satisfied(p, down, lookup, &message));
  EXPECT_EQ(message, "constraint references a non-integer value");
  // A single option has no neighbour to compare with, so even "07" passes.
  EXPECT_TRUE(constraint_satisfied(p, ordered("f", {"a"}), lookup, &message));

  message = "untouched";
  // A constraint of another kind is not satisfied here, and the message stays as it was.
  EXPECT_FALSE(constraint_satisfied(p, needs("f", "g"), lookup, &message));
  EXPECT_EQ(message, "untouched");

  // The result points into p.options, not at a copy, so it lasts only as long as that vector is
  // not reallocated. Feature and id must both match.
  EXPECT_EQ(find_option(p, "f", "a"), &p.options[0]);
  EXPECT_EQ(find_option(p, "g", "a"), nullptr);
}

TEST(ModFiles, SafeArchiveNames) {
  // Both kinds of slash separate parts, and ".." is fine while it stays inside the root:
  // a/b/../../c climbs back to the root and then names c.
  for (const char* good : {"a", "./a", "a//b", "a/../b", "a\\b", "a/./b", "a/b/../../c"}) {
    EXPECT_TRUE(safe_archive_name(good)) << good;
  }
  // Refused are names that climb above the root, are absolute, start with a drive letter or end
  // without a file name.
  for (const char* bad : {"", "a/", "a\\", "a/.", "a/..", "..", ".", "../a", "a/../..", "a/b/../../..", "/a", "\\a",
                          "C:a", "c:\\a", "a/../"}) {
    EXPECT_FALSE(safe_archive_name(bad)) << bad;
  }
  // 512 characters is the last accepted length.
  EXPECT_TRUE(safe_archive_name(std::string(512, 'a')));
  EXPECT_FALSE(safe_archive_name(std::string(513, 'a')));
  // The system cuts a path at a NUL byte: "..\0x" would open the parent.
  EXPECT_FALSE(safe_archive_name(std::string("..\0x", 4)));
  EXPECT_FALSE(safe_archive_name(std::string("a\0", 2)));
}

TEST(ModFiles, FingerprintText) {
  // From Python's hashlib.
  EXPECT_EQ(fingerprint_text(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(fingerprint_text("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ModFiles, ReadFile) {
  psx_test::TempDir tmp;
  // Starts with content, so reading the empty file has to clear the buffer.
  std::vector<uint8_t> bytes = {1, 2, 3};
  std::string error;
  ASSERT_TRUE(psx_test::write_file(tmp.file("empty"), ""));
  EXPECT_TRUE(read_file(tmp.file("empty"), bytes, &error));
  EXPECT_TRUE(bytes.empty());

  EXPECT_FALSE(read_file(tmp.file("absent"), bytes, &error));
  EXPECT_EQ(error, "cannot open " + tmp.file("absent"));
  // A FIFO would block a plain open until a writer came.
  ASSERT_EQ(::mkfifo(tmp.file("fifo").c_str(), 0600), 0);
  // If the open waited for a writer, the test would hang here instead of failing.
  EXPECT_FALSE(read_file(tmp.file("fifo"), bytes, &error));
  EXPECT_EQ(error, "cannot open " + tmp.file("fifo"));
  EXPECT_FALSE(read_file(tmp.path(), bytes, nullptr));

  // Sparse files at the limit and one byte over it.
  const auto sized = [&](const std::string& name, off_t size) {
    const int fd = ::open(tmp.file(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // ftruncate runs only on a valid descriptor, and the close below happens even when it fails.
    const bool ok = fd >= 0 && ::ftruncate(fd, size) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
  };
  // The limit is inclusive: one byte more is refused, the exact size is read in full.
  ASSERT_TRUE(sized("over", static_cast<off_t>(kModFileSizeLimit) + 1));
  EXPECT_FALSE(read_file(tmp.file("over"), bytes, &error));
  EXPECT_EQ(error, "archive is too large");
  ASSERT_TRUE(sized("limit", static_cast<off_t>(kModFileSizeLimit)));
  ASSERT_TRUE(read_file(tmp.file("limit"), bytes, &error)) << error;
  EXPECT_EQ(bytes.size(), kModFileSizeLimit);
}

TEST(ModRegistry, ChannelWords) {
  EXPECT_STREQ(mod_channel_name(ModChannel::stable), "stable");
  EXPECT_STREQ(mod_channel_name(ModChannel::experimental), "experimental");
  EXPECT_STREQ(mod_channel_name(ModChannel::developer), "developer");
  // A number outside the enumerators falls back to "stable".
  EXPECT_STREQ(mod_channel_name(static_cast<ModChannel>(7)), "stable");
  // Starts on a value other than the "stable" fallback, so a failed parse that wrote a default
  // would show.
  ModChannel channel = ModChannel::experimental;
  for (const char* bad : {"Stable", "STABLE", "", "dev", "stable "}) {
    EXPECT_FALSE(mod_channel_from_name(bad, channel)) << bad;
    EXPECT_EQ(channel, ModChannel::experimental);
  }
  EXPECT_TRUE(mod_channel_from_name("developer", channel));
  EXPECT_EQ(channel, ModChannel::developer);
  EXPECT_TRUE(mod_channel_from_name("stable", channel));
  EXPECT_EQ(channel, ModChannel::stable);
}

}  // namespace
