/*
 * Pins how environment switches are read: the on/off forms for each kind, and whole numbers in a
 * strict and a decimal form. Values go through a cache owned by the caller, which is filled at the
 * first read and keeps its answer until psx_switch_reset_for_tests. The tests therefore reset
 * after changing a variable, and unset it at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/core/psx_switch.h"

namespace {

struct EvalCase {
  PsxSwitchKind kind;
  const char* value;  // nullptr = unset
  int expected;
};

// The odd values tell the kinds apart. "0x1" is off for a flag and "10" is on for an experimental
// switch, as their first characters suggest, while "00" turns off PSX_SW_DEFAULT_ON but not
// PSX_SW_OFF_ONLY_ZERO, which wants exactly "0".
TEST(Switch, FormsByValue) {
  const EvalCase cases[] = {
      {PSX_SW_FLAG, nullptr, 0},          {PSX_SW_FLAG, "", 0},
      {PSX_SW_FLAG, "0", 0},              {PSX_SW_FLAG, "0x1", 0},
      {PSX_SW_FLAG, "1", 1},              {PSX_SW_FLAG, "yes", 1},
      {PSX_SW_FLAG, "2", 1},              {PSX_SW_EXPERIMENTAL, nullptr, 0},
      {PSX_SW_EXPERIMENTAL, "", 0},       {PSX_SW_EXPERIMENTAL, "yes", 0},
      {PSX_SW_EXPERIMENTAL, "2", 0},      {PSX_SW_EXPERIMENTAL, "1", 1},
      {PSX_SW_EXPERIMENTAL, "10", 1},     {PSX_SW_DEFAULT_ON, nullptr, 1},
      {PSX_SW_DEFAULT_ON, "", 1},         {PSX_SW_DEFAULT_ON, "0", 0},
      {PSX_SW_DEFAULT_ON, "off", 1},      {PSX_SW_DEFAULT_ON, "00", 0},
      {PSX_SW_OFF_ONLY_ZERO, nullptr, 1}, {PSX_SW_OFF_ONLY_ZERO, "0", 0},
      {PSX_SW_OFF_ONLY_ZERO, "00", 1},    {PSX_SW_OFF_ONLY_ZERO, "", 1},
      {PSX_SW_PRESENT, nullptr, 0},       {PSX_SW_PRESENT, "", 1},
      {PSX_SW_PRESENT, "0", 1},           {PSX_SW_EXACT_ONE, nullptr, 0},
      {PSX_SW_EXACT_ONE, "1", 1},         {PSX_SW_EXACT_ONE, "1 ", 0},
      {PSX_SW_EXACT_ONE, "1x", 0},        {PSX_SW_EXACT_ONE, "2", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(psx_switch_eval(c.kind, c.value), c.expected)
        << "kind " << c.kind << " value " << (c.value ? c.value : "(unset)");
  }
}

TEST(Switch, ReadOnceAndCached) {
  setenv("PSX_TEST_SWITCH_A", "1", 1);
  // -1 means not read yet. The reset below takes no argument and still clears this variable, so
  // its address is remembered and it has to live until then.
  static int cache = -1;
  EXPECT_EQ(psx_switch(&cache, PSX_SW_FLAG, "PSX_TEST_SWITCH_A"), 1);
  setenv("PSX_TEST_SWITCH_A", "0", 1);
  EXPECT_EQ(psx_switch(&cache, PSX_SW_FLAG, "PSX_TEST_SWITCH_A"), 1) << "value must be cached";
  psx_switch_reset_for_tests();
  EXPECT_EQ(cache, -1);
  EXPECT_EQ(psx_switch(&cache, PSX_SW_FLAG, "PSX_TEST_SWITCH_A"), 0);
  unsetenv("PSX_TEST_SWITCH_A");
}

// The prefix picks the base: "0x10" is 16 and "010" is 8. Blanks around a number are allowed, but
// "12abc" is rejected whole, giving the default 7 and counting as not present.
TEST(Switch, Numeric) {
  struct Case {
    const char* value;
    int64_t expected;
    bool present;
  } cases[] = {
      {nullptr, 7, false}, {"", 7, false},    {"12", 12, true},  {"0x10", 16, true},
      {"010", 8, true},    {"-3", -3, true},  {"12abc", 7, false}, {" 5 ", 5, true},
  };
  for (const auto& c : cases) {
    if (c.value) setenv("PSX_TEST_NUM", c.value, 1);
    else unsetenv("PSX_TEST_NUM");
    PsxSwitchNum cache = PSX_SWITCH_NUM_INIT;
    EXPECT_EQ(psx_switch_num(&cache, "PSX_TEST_NUM", 7), c.expected) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(psx_switch_num_present(&cache, "PSX_TEST_NUM"), c.present ? 1 : 0);
    // The cache is local to this pass of the loop, so it must be reset before it goes out of
    // scope.
    psx_switch_reset_for_tests();
  }
  unsetenv("PSX_TEST_NUM");
}

// Base ten throughout, reading as far as the digits go: "010" is 10, "0x10" stops at the x and
// gives 0, and "300abc" is 300. Text without digits gives 0; the default 7 is for unset and empty.
TEST(Switch, Decimal) {
  struct Case {
    const char* value;
    int64_t expected;
  } cases[] = {
      {nullptr, 7}, {"", 7}, {"12", 12}, {"010", 10}, {"0x10", 0}, {"300abc", 300}, {"abc", 0}, {"-3", -3},
  };
  for (const auto& c : cases) {
    if (c.value) setenv("PSX_TEST_DEC", c.value, 1);
    else unsetenv("PSX_TEST_DEC");
    PsxSwitchNum cache = PSX_SWITCH_NUM_INIT;
    EXPECT_EQ(psx_switch_decimal(&cache, "PSX_TEST_DEC", 7), c.expected) << (c.value ? c.value : "(unset)");
    setenv("PSX_TEST_DEC", "99", 1);
    EXPECT_EQ(psx_switch_decimal(&cache, "PSX_TEST_DEC", 7), c.expected) << "value must be cached";
    psx_switch_reset_for_tests();
    EXPECT_EQ(cache.state, -1);
  }
  unsetenv("PSX_TEST_DEC");
}

}  // namespace
