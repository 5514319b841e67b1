// game_options.toml and the persistence of the options' RAM values.
#include "config/game_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/state/game_options_store.h"
#include "runtime/memory/memory.h"
#include "support/test_support.h"

using namespace PSXBrenmarkV4;

namespace {

// The write is checked with EXPECT because GoogleTest's fatal ASSERT macros return without a
// value, which a function returning a string cannot do. A failed write is therefore reported and
// the path still handed back. Calls with the same name reuse one path, so each row of the Errors
// test overwrites the file of the row before.
std::string write(const psx_test::TempDir& dir, const std::string& text, const char* name = "game_options.toml") {
  const std::string path = dir.file(name);
  EXPECT_TRUE(psx_test::write_file(path, text));
  return path;
}

// The closing line feed lets several blocks be joined with +, each one opening a new entry of the
// array of tables.
std::string option(const std::string& body) { return "[[option]]\n" + body + "\n"; }

TEST(GameOptionsLoader, ReadsOptionsInFileOrder) {
  psx_test::TempDir dir;
  // An empty path and a missing file both count as "no options": an empty list, no exception.
  EXPECT_TRUE(load_game_options("").options.empty());
  EXPECT_TRUE(load_game_options(dir.file("missing.toml")).options.empty());

  // The unrelated top-level key has to be ignored. Hex strings come with and without 0x, and the
  // bounds of "d" are plus and minus 2^32, outside the 32-bit range, so they survive only in
  // 64-bit fields.
  const GameOptions g = load_game_options(write(
      dir, "other = 1\n" + option("name = \"a\"\naddr = \"800A0000\"\nsize = 2\ninit_store_pc = \"0x80012345\"") +
               option("name = \"b\"\naddr = \"0x1F800010\"\nsize = 1\nmin = 5") +
               option("name = \"c\"\naddr = \"10\"\nsize = 1\nmax = 10") +
               option("name = \"d\"\naddr = \"10\"\nsize = 1\nmin = -4294967296\nmax = 4294967296")));
  // Fatal on purpose: the lines below index up to options[3].
  ASSERT_EQ(g.options.size(), 4u);
  EXPECT_EQ(g.options[0].name, "a");
  EXPECT_EQ(g.options[0].addr, 0x800A0000u);
  EXPECT_EQ(g.options[0].size, 2);
  EXPECT_EQ(g.options[0].init_store_pc, 0x80012345u);
  EXPECT_FALSE(g.options[1].has_range);  // min without max is no range
  EXPECT_EQ(g.options[1].min, 0);
  EXPECT_TRUE(g.options[2].has_range);
  // A max alone does make a range, with min defaulting to 0, so "c" accepts 0 to 10.
  EXPECT_EQ(g.options[2].min, 0);
  EXPECT_EQ(g.options[2].max, 10);
  EXPECT_EQ(g.options[3].min, -4294967296LL);
  EXPECT_EQ(g.options[3].max, 4294967296LL);
}

TEST(GameOptionsLoader, Errors) {
  struct Case {
    std::string toml;
    std::string message;  // empty: the TOML library's own error
  };
  // 4294967297 is 2^32 + 1. Narrowed to 32 bits before the check it would become 1, a legal size,
  // so the message quoting the full number proves the check runs on the wide value.
  const std::vector<Case> cases = {
      {option("name = \"spd\"\naddr = \"10\"\nsize = 4"), "game_options [[option]] 'spd' size must be 1 or 2: 4"},
      {option("name = \"spd\"\naddr = \"10\"\nsize = 4294967297"),
       "game_options [[option]] 'spd' size must be 1 or 2: 4294967297"},
      {option("name = \"spd\"\naddr = \"10\"\nsize = 1\nmin = 5\nmax = 3"), "game_options 'spd' max (3) < min (5)"},
      {option("name = \"spd\"\naddr = \"zz\"\nsize = 1"),
       "config field 'game_options [[option]] 'spd' addr': expected hex string, got 'zz' (no hexadecimal digits)"},
      {option("name = \"spd\"\naddr = \"1\"\nsize = 1\ninit_store_pc = \"\""),
       "config field 'game_options 'spd' init_store_pc': expected hex string, got '' (no hexadecimal digits)"},
      {option("addr = \"1\"\nsize = 1"), ""},
      {option("name = \"spd\"\naddr = 1\nsize = 1"), ""},
      {"option = 3\n", ""},
      {"[[option]\n", ""},
  };
  psx_test::TempDir dir;
  for (const Case& c : cases) {
    const std::string path = write(dir, c.toml);
    try {
      load_game_options(path);
      // Reached only when the load returned normally, which is a failure for each of these rows.
      ADD_FAILURE() << c.toml;
    } catch (const std::runtime_error& e) {
      // A runtime_error is held to the exact text, so this handler has to come before the general
      // one, which would otherwise take it and skip the comparison.
      EXPECT_EQ(e.what(), c.message) << c.toml;
    } catch (const std::exception& e) {
      // Other exception types are accepted only for rows that leave the message empty.
      EXPECT_TRUE(c.message.empty()) << c.toml << e.what();
    }
  }
}

// Guest RAM on a zeroed BIOS image; the persistence module disarmed.
class GameOptionsStore : public ::testing::Test {
 protected:
  // The order matters: the reset also clears the "guest started" mark, so the mark is set after
  // it. Without it game_options_save_now() writes nothing, and the save tests would fail.
  void SetUp() override {
    const std::string bios = dir_.file("bios.bin");
    ASSERT_TRUE(psx_test::write_file(bios, std::string(PSX_BIOS_SIZE, '\0')));
    memory_init(bios.c_str());
    game_options_reset_for_tests();
    game_options_note_guest_started();
    path_ = dir_.file("SLUS-00001.options");
  }
  // The module's state is global and outlives the fixture, so it is disarmed before the next test.
  void TearDown() override { game_options_reset_for_tests(); }

  // Writes one byte straight into RAM, as if the guest had stored it, without passing through
  // psx_game_option_store. Offset 0x100 is guest address 0x80000100, the first armed option.
  void ram(uint32_t offset, uint8_t value) { memory_get_ram_ptr()[offset] = value; }

  // Arms options named after `names` at RAM offsets 0x100, 0x110, ...
  void arm(const std::vector<std::string>& names, std::vector<uint8_t> sizes = {},
           const std::vector<int32_t>* mins = nullptr, const std::vector<int32_t>* maxs = nullptr) {
    // These arrays die when arm() returns, and callers often pass temporary names, yet later
    // reports and saves still show the names. The module must therefore keep its own copies.
    std::vector<uint32_t> addrs;
    std::vector<const char*> n;
    for (size_t i = 0; i < names.size(); ++i) {
      addrs.push_back(0x80000100u + 0x10u * static_cast<uint32_t>(i));
      n.push_back(names[i].c_str());
    }
    // Pads missing sizes with 1, so {2} for two options means sizes 2 and 1.
    sizes.resize(names.size(), 1);
    game_options_configure(path_.c_str(), addrs.data(), sizes.data(), n.data(), mins ? mins->data() : nullptr,
                           maxs ? maxs->data() : nullptr, static_cast<int32_t>(names.size()));
  }
  // Reads the report back as a C string. Text beyond the buffer would be cut, as the DebugJson
  // test shows.
  std::string json() {
    char buf[8192];
    game_options_debug_json(buf, sizeof buf);
    return buf;
  }
  // Tests call this before arm(), so the file is in place when the options are configured. A
  // failed ASSERT leaves only this helper, not the calling test.
  void write_values(const std::string& text) { ASSERT_TRUE(psx_test::write_file(path_, text)); }

  psx_test::TempDir dir_;
  std::string path_;
};

// Numbers follow C's base prefixes: 0x10 is 16 and 010 is octal 8. Trailing junk is dropped, -1
// wraps to 0xFFFFFFFF and an oversized number is clamped to the largest int32.
TEST_F(GameOptionsStore, ValueLinesAndTheirNumberForms) {
  const std::vector<std::pair<std::string, uint32_t>> cases = {
      {"speed=3\n", 3}, {"speed=0x10\n", 16}, {"speed=010\n", 8}, {"speed=-1\n", 0xFFFFFFFFu},
      {"speed=7zz\n", 7}, {"speed=99999999999\n", 0x7FFFFFFFu}};
  for (const auto& [line, value] : cases) {
    write_values("# c\nformat_version=1\n" + line);
    arm({"speed"});
    EXPECT_EQ(psx_game_option_store(0x80000100u, 1234), value) << line;
    // Segment bits do not matter.
    EXPECT_EQ(psx_game_option_store(0xA0000100u, 1234), value) << line;
    // No option lives at 0x80000104, so the guest's own value passes through.
    EXPECT_EQ(psx_game_option_store(0x80000104u, 1234), 1234u);
  }
  // A blank before '=' belongs to the key, which then names no option.
  write_values("speed =5\n\n\r\n#x=1\nnoequals\n");
  arm({"speed"});
  EXPECT_EQ(psx_game_option_store(0x80000100u, 1234), 1234u);
  // The file was opened, but with no matching line it does not count as loaded.
  EXPECT_NE(json().find("\"have_file\":0,\"fopen\":1,\"matched\":0"), std::string::npos) << json();
}

// The version line stands between two values, so the speed=3 read before it must be dropped as
// well. The refusal has its own flag and leaves the rejected count at 0.
TEST_F(GameOptionsStore, NewerFormatVersionLoadsNothing) {
  write_values("speed=3\nformat_version=2\nother=4\n");
  arm({"speed", "other"});
  EXPECT_EQ(psx_game_option_store(0x80000100u, 77), 77u);
  EXPECT_NE(json().find("\"have_file\":0,\"fopen\":1,\"matched\":0,\"rejected\":0,\"version_rejected\":1"),
            std::string::npos)
      << json();
  // All zero in RAM: the file stays as it was; a non-zero value rewrites it.
  game_options_save_now();
  EXPECT_EQ(psx_test::read_file(path_), "speed=3\nformat_version=2\nother=4\n");
  // 0x110 is the second option, "other". The rewrite takes both values from RAM, so speed becomes
  // 0 and the 3 in the file is gone.
  ram(0x110, 9);
  game_options_save_now();
  EXPECT_EQ(psx_test::read_file(path_),
            "# Persistent game options (issue #5). Written by the runtime on exit.\nformat_version=1\nspeed=0\nother=9\n");
}

TEST_F(GameOptionsStore, BoundsDuplicatesAndRewrites) {
  write_values("speed=11\nlevel=2\nlevel=3\n");
  const std::vector<int32_t> mins = {0, 0, 0}, maxs = {10, 10, 10};
  arm({"speed", "level", "level"}, {}, &mins, &maxs);
  EXPECT_EQ(psx_game_option_store(0x80000100u, 5), 5u);  // 11 is above max
  EXPECT_EQ(psx_game_option_store(0x80000110u, 5), 3u);  // the first 'level', last line wins
  EXPECT_EQ(psx_game_option_store(0x80000120u, 5), 5u);
  // Both "level" lines match the first option of that name, giving matched 2, while speed=11
  // counts only as rejected. The second "level" option gets nothing.
  EXPECT_NE(json().find("\"matched\":2,\"rejected\":1"), std::string::npos) << json();
  // A valid file was loaded: zeros are written back, out-of-range RAM values as they are.
  ram(0x100, 200);
  game_options_save_now();
  EXPECT_EQ(psx_test::read_file(path_),
            "# Persistent game options (issue #5). Written by the runtime on exit.\nformat_version=1\nspeed=200\n"
            "level=0\nlevel=0\n");
}

// With no file loaded and only zeros in RAM, a save must not create a file.
TEST_F(GameOptionsStore, NoFileAndZerosWriteNothing) {
  arm({"speed"}, {2});
  EXPECT_NE(json().find("\"fopen\":0"), std::string::npos);
  game_options_save_now();
  EXPECT_FALSE(psx_test::file_exists(path_));
  // Two-byte options are little-endian: 0x34 then 0x12 is 0x1234, saved as decimal 4660.
  ram(0x100, 0x34);
  ram(0x101, 0x12);
  game_options_save_now();
  EXPECT_NE(psx_test::read_file(path_).find("\nspeed=4660\n"), std::string::npos);
}

TEST_F(GameOptionsStore, NothingIsSavedBeforeTheGuestRuns) {
  // Undoes the "guest started" mark that SetUp made.
  game_options_reset_for_tests();
  write_values("speed=3\n");
  arm({"speed"});
  game_options_save_now();  // RAM is all zero: a save now would lose the 3
  EXPECT_EQ(psx_test::read_file(path_), "speed=3\n");
}

TEST_F(GameOptionsStore, AtMost32OptionsWithNamesCutTo31) {
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("opt" + std::to_string(i));
  names[0] = std::string(40, 'n');
  const std::string cut(31, 'n');
  // The key in the file is already 31 characters long, so it matches the 40-character name only
  // after that is cut.
  write_values(cut + "=5\nopt31=6\nopt32=7\n");
  arm(names);
  EXPECT_EQ(psx_game_option_store(0x80000100u, 0), 5u);
  // Index 31, at 0x800002F0, is the last armed slot; index 32 falls outside.
  EXPECT_EQ(psx_game_option_store(0x80000100u + 31 * 0x10, 0), 6u);
  EXPECT_EQ(psx_game_option_store(0x80000100u + 32 * 0x10, 0), 0u);  // not armed
  EXPECT_NE(json().find("\"count\":32"), std::string::npos);
  game_options_save_now();
  const std::string text = psx_test::read_file(path_);
  EXPECT_NE(text.find("\n" + cut + "=0\n"), std::string::npos);
  EXPECT_NE(text.find("\nopt31=0\n"), std::string::npos);
  EXPECT_EQ(text.find("opt32"), std::string::npos);
}

TEST_F(GameOptionsStore, OverlongPathsAndEmptyCallsStayDisarmed) {
  const std::string long_path = dir_.path() + "/" + std::string(1100, 'x');
  const uint32_t addr = 0x80000100u;
  const uint8_t size = 1;
  const char* name = "speed";
  game_options_configure(long_path.c_str(), &addr, &size, &name, nullptr, nullptr, 1);
  EXPECT_NE(json().find("\"count\":0"), std::string::npos);
  game_options_configure(nullptr, &addr, &size, &name, nullptr, nullptr, 1);
  EXPECT_NE(json().find("\"count\":0"), std::string::npos);
  game_options_configure(path_.c_str(), &addr, &size, &name, nullptr, nullptr, 0);
  EXPECT_NE(json().find("\"count\":0"), std::string::npos);
}

TEST_F(GameOptionsStore, DebugJson) {
  // Values loaded for an earlier configuration are not shown for this one.
  write_values("format_version=1\nlvl=3\n");
  // Loads lvl=3 so that the second arm(), which also has an "lvl" but no file, can show that the
  // value is not carried over.
  arm({"x", "lvl"});
  path_ = dir_.file("a\\\"b.options");
  arm({"sp\"e\\d", "lvl"}, {2, 1});
  ram(0x100, 0x34);
  ram(0x101, 0x12);
  // In the path the backslash is shown as a slash and the quote is escaped, whereas names keep
  // their backslash in escaped form.
  const std::string head = "{\"count\":2,\"have_file\":0,\"fopen\":0,\"matched\":0,\"rejected\":0,"
                           "\"version_rejected\":0,\"format_version\":1,\"path\":\"" +
                           dir_.path() + "/a/\\\"b.options\",\"fields\":[";
  // Without bounds the limits are the full int32 range. "cur" is read from RAM when the report is
  // made, so it shows bytes set after arm().
  const std::string e1 = "{\"name\":\"sp\\\"e\\\\d\",\"addr\":\"0x80000100\",\"size\":2,\"min\":-2147483648,"
                         "\"max\":2147483647,\"loaded\":0,\"valid\":0,\"cur\":4660}";
  const std::string e2 = ",{\"name\":\"lvl\",\"addr\":\"0x80000110\",\"size\":1,\"min\":-2147483648,"
                         "\"max\":2147483647,\"loaded\":0,\"valid\":0,\"cur\":0}";
  EXPECT_EQ(json(), head + e1 + e2 + "]}");

  // The second entry overflows: cut inside it, the total counts it whole.
  const int32_t size = static_cast<int32_t>(head.size() + e1.size() + 10);
  // The filler shows that the terminator comes from the call itself.
  std::vector<char> buf(static_cast<size_t>(size), '#');
  // The return value is the full length without the terminator, the 2 being the closing "]}". A
  // result of at least the buffer size thus means the text was cut.
  EXPECT_EQ(game_options_debug_json(buf.data(), size), static_cast<int32_t>(head.size() + e1.size() + e2.size() + 2));
  // One byte goes to the terminator, so 9 characters of the second entry remain.
  EXPECT_EQ(std::string(buf.data()), (head + e1 + e2).substr(0, static_cast<size_t>(size) - 1));
}

}  // namespace
