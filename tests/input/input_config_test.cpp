// Controller mapping file: the source-list grammar, input.ini written when
// missing and read with its sections, per-controller copies, the enabled
// switch and the dead zone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "frontend/host_input.h"
#include "frontend/keybinds.h"
#include "support/test_support.h"

namespace {

using Src = ControllerSource;

// Checks how controller source words become button and axis entries, first through
// parse_source_list alone and then through whole input.ini files. The InputIni fixture writes a
// file into its own folder, loads it and leaves the results in process-wide state: controller_map,
// the per-GUID maps and the dead zone. The tests read that state directly, by row number. btn, pos
// and neg build the expected entries, whose numbers are SDL's button and axis indices.
Src btn(uint32_t i) { return {Src::kButton, i}; }
Src pos(uint32_t i) { return {Src::kAxisPositive, i}; }
Src neg(uint32_t i) { return {Src::kAxisNegative, i}; }

// A trigger without a sign counts as positive, but a stick axis without one is ambiguous and gives
// nothing. Names that already contain a direction ignore the sign, so "lsright-" is still the
// positive side of axis 0. Order and repeats are kept, and words that are not recognised are
// skipped without losing their neighbours.
TEST(SourceList, Grammar) {
  struct Case {
    const char* text;
    std::vector<Src> sources;
  } cases[] = {
      {"a, lefttrigger , none", {btn(0), pos(4)}},
      {"lefttrigger-", {neg(4)}},
      {"L2+", {pos(4)}},
      {"lefty", {}},
      {"DPUP+", {btn(11)}},
      {"y+", {btn(3)}},
      {"x,b", {btn(2), btn(1)}},
      {"leftx-, leftx+, righty-", {neg(0), pos(0), neg(3)}},
      {"lsleft-, lsright-, rsup+", {neg(0), pos(0), neg(3)}},
      {"view, menu, guide, select, back", {btn(4), btn(6), btn(5), btn(4), btn(4)}},
      {"lb, rb, l1, r1", {btn(9), btn(10), btn(9), btn(10)}},
      {"lt, rt-, dpadleft, dpadright, dpaddown", {pos(4), neg(5), btn(13), btn(14), btn(12)}},
      {"leftstick, rightstick, start", {btn(7), btn(8), btn(6)}},
      {"misc1, paddle1, touchpad", {btn(15), btn(16), btn(20)}},  // SDL's own names
      {"a,a", {btn(0), btn(0)}},
      {"disabled, , nonsense, +, -", {}},
      {"lefty\xE2\x88\x92", {}},  // only ASCII signs are directions
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_source_list(c.text), c.sources) << c.text;
}

// A sign in front is a direction, as one behind is; never dropped.
TEST(SourceList, SignedWords) {
  // Two signs on one axis are accepted when they agree and refused when they differ: "-lefty-" is
  // axis 1 negative, "-lefty+" is nothing.
  struct Case {
    const char* text;
    std::vector<Src> sources;
  } cases[] = {
      {"-lefty", {neg(1)}},
      {"+lefty", {pos(1)}},
      {"-LEFTX, +rightx, -righty", {neg(0), pos(2), neg(3)}},
      {"-lefttrigger", {neg(4)}},
      {"+righttrigger, -rt, -l2", {pos(5), neg(5), neg(4)}},
      {"-lefty-", {neg(1)}},
      {"-lefty+", {}},  // two directions: refused
      {"--lefty", {}},
      {"-+lefty", {}},
      {"-a, +dpup, -start", {btn(0), btn(11), btn(6)}},  // a button takes no direction
      {"-lsup, +lsup", {neg(1), neg(1)}},
      {"-misc1", {btn(15)}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_source_list(c.text), c.sources) << c.text;
  // The warning quotes the word after trimming, without the spaces passed in here.
  testing::internal::CaptureStderr();
  parse_source_list(" -lefty+ ");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "psxbrenmark: WARNING: input.ini: source \"-lefty+\" names two directions; ignored\n");
}

// Resets the keybinds because load_input_config_in loads them too, from the same folder, and its
// console output includes their message.
class InputIni : public ::testing::Test {
 protected:
  psx_test::TempDir dir;
  void SetUp() override {
    psx_keybinds_reset_for_tests();
    // A value that differs from the file's default of 3277, so a test can tell whether a load set
    // the dead zone.
    controller_deadzone = 1234;
  }
  // With null no file is written, so the load sees what the folder already holds: nothing the
  // first time, or the file an earlier load left there.
  std::string load(const std::string* text) {
    if (text) psx_test::write_file(dir.file("input.ini"), *text);
    testing::internal::CaptureStdout();
    load_input_config_in(dir.path());
    return testing::internal::GetCapturedStdout();
  }
  std::string load(const std::string& text) { return load(&text); }
  static const std::vector<Src>& row(const ControllerMap& m, int i) { return m[size_t(i)].sources; }
};

TEST_F(InputIni, MissingFileIsWrittenAndTheDefaultsApply) {
  const std::string out = load(nullptr);
  EXPECT_EQ(out, "[Keybinds] Wrote " + dir.file("keybinds.ini") + "\n") << "the keybinds load last";
  const std::string text = psx_test::read_file(dir.file("input.ini"));
  EXPECT_EQ(text, kInputIniDefaultText);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_NE(text.find("; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n\n[mapping]\nup = dpup\n"),
            std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 20), "\nrs_right = rightx+\n");
  EXPECT_EQ(controller_deadzone, 1234) << "the file is not read back";
  EXPECT_TRUE(controller_maps_by_guid.empty());
  // The default mapping, row by row.
  const std::vector<Src> expected[24] = {
      {btn(11)}, {btn(12)}, {btn(13)}, {btn(14)}, {btn(0)}, {btn(1)}, {btn(2)}, {btn(3)},
      {btn(9)},  {btn(10)}, {pos(4)},  {pos(5)},  {btn(7)}, {btn(8)}, {btn(6)}, {btn(4)},
      {neg(1)},  {pos(1)},  {neg(0)},  {pos(0)},  {neg(3)}, {pos(3)}, {neg(2)}, {pos(2)},
  };
  // The order of the rows is part of the contract: the other tests address cross as row 4, circle
  // as 5, triangle as 7 and l1 as 8.
  for (int i = 0; i < 24; ++i) EXPECT_EQ(row(controller_map, i), expected[i]) << controller_map[size_t(i)].name;
  EXPECT_EQ(controller_map[4].mask, 0x4000);
  // Row 18 is the left stick's left direction; 0x0080 is the pad bit for d-pad left.
  EXPECT_EQ(controller_map[18].digital_dpad_mask, 0x0080);

  // The default file reads back to the same mapping.
  ControllerMap before = controller_map;
  // The first load created the file, so this one really parses it; the dead zone moving from 1234
  // to 3277 proves it was read.
  load(nullptr);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(row(controller_map, i), row(before, i));
  EXPECT_EQ(controller_deadzone, 3277);
}

TEST_F(InputIni, SectionsCopiesAndComments) {
  load("[Mapping.ABCDEF0123]\n"        // before [mapping]: a copy of the built-in defaults
       "cross = b\n"
       "deadzone = 9\n"                // the launcher's keys are ignored here
       "[mapping]\n"
       "Cross = x ; the square button # still a comment\n"
       "circle = y # comment\n"
       "unknown = a\n"
       "square\n"                      // no '=': ignored
       "[mapping.feed]\n"              // after [mapping]: a copy of it as it stands
       "triangle = start\n"
       "[mapping.]\n"                  // no GUID: no entry
       "l1 = a\n"
       "[gamepads]\n"
       "l1 = a\n");
  // Only two entries: the GUID is stored in lower case, and the section with an empty GUID creates
  // none.
  ASSERT_EQ(controller_maps_by_guid.size(), 2u);
  const ControllerMap& early = controller_maps_by_guid.at("abcdef0123");
  const ControllerMap& late = controller_maps_by_guid.at("feed");
  EXPECT_EQ(row(early, 4), std::vector<Src>{btn(1)});
  EXPECT_EQ(row(early, 5), std::vector<Src>{btn(1)}) << "the built-in circle, not the file's";
  EXPECT_EQ(row(controller_map, 4), std::vector<Src>{btn(2)});
  EXPECT_EQ(row(controller_map, 5), std::vector<Src>{btn(3)});
  // The copy for "feed" was taken after cross became x, so it inherits that value. Its own
  // triangle line then changes the copy alone, and the main map keeps button 3.
  EXPECT_EQ(row(late, 4), std::vector<Src>{btn(2)});
  EXPECT_EQ(row(late, 7), std::vector<Src>{btn(6)});
  EXPECT_EQ(row(controller_map, 7), std::vector<Src>{btn(3)});
  EXPECT_EQ(row(controller_map, 8), std::vector<Src>{btn(9)}) << "other sections change nothing";
}

TEST_F(InputIni, DeadZoneValues) {
  struct Case {
    const char* value;
    int deadzone;
  } cases[] = {{"4000", 4000}, {"99999", 32767}, {"99999999999999999999", 32767}, {"-5", 0},
               {"abc", 0},     {"12abc", 12},    {"  +77", 77}};
  // Leading digits are used and the rest ignored, so "12abc" is 12 and "abc" is 0. Results are
  // limited to 0..32767, also for numbers too long for an integer type.
  for (const Case& c : cases) {
    load(std::string("[controller]\ndeadzone = ") + c.value + "\n");
    EXPECT_EQ(controller_deadzone, c.deadzone) << c.value;
  }
}

TEST_F(InputIni, EnabledOffAnywhereEmptiesEveryMapping) {
  load("[controller]\nenabled = maybe\n[mapping]\ncross = x\n[mapping.beef]\ncross = y\n");
  EXPECT_EQ(row(controller_map, 4), std::vector<Src>{btn(2)}) << "an unknown word leaves the flag";
  // The switch stands after both mappings and still empties them, so it takes effect on the
  // finished maps and not line by line.
  load("[mapping]\ncross = x\n[mapping.beef]\ncross = y\n[controller]\nenabled = OFF\n");
  for (const PsxButtonMap& r : controller_map) EXPECT_TRUE(r.sources.empty()) << r.name;
  for (const PsxButtonMap& r : controller_maps_by_guid.at("beef")) EXPECT_TRUE(r.sources.empty()) << r.name;
  // The last value wins. Cross is back at button 0 although the previous load left it empty, so a
  // load starts from the defaults.
  load("[controller]\nenabled = no\nenabled = yes\n");
  EXPECT_EQ(row(controller_map, 4), std::vector<Src>{btn(0)});
}

TEST_F(InputIni, UnreadableFileIsLeftAlone) {
  const std::string path = dir.file("input.ini");
  psx_test::write_file(path, "[mapping]\ncross = x\n");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  // Root can read a file whatever its mode bits say, so the load has to run without those rights
  // for the failure to occur.
  const int rc = psx_test::run_unprivileged(dir.path(), [&] {
    load_input_config_in(dir.path());
    return controller_map[4].sources == std::vector<Src>{btn(0)} ? 0 : 1;
  });
  EXPECT_EQ(rc, 0) << "the defaults stay in force";
  // Access is restored only to compare the contents: a file that cannot be opened must not be
  // mistaken for a missing one and overwritten with defaults.
  chmod(path.c_str(), 0600);
  EXPECT_EQ(psx_test::read_file(path), "[mapping]\ncross = x\n");
}

}  // namespace
