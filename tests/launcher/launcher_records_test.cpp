/*
 * Checks that C and C++ code agree on the sizes of the records they share, and that a binding
 * written through the setter lands at its fixed place in the byte table.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "launcher/launcher_model.h"

extern "C" {
size_t launcher_c99_config_size(void);
size_t launcher_c99_settings_size(void);
size_t launcher_c99_model_size(void);
}

namespace {

TEST(LauncherRecords, CAndCxxAgreeOnTheLayouts) {
  EXPECT_EQ(launcher_c99_config_size(), sizeof(BrenmarkLauncherCConfig));
  EXPECT_EQ(launcher_c99_settings_size(), sizeof(BrenmarkLauncherCSettings));
  EXPECT_EQ(launcher_c99_model_size(), sizeof(LauncherModel));
}

// Keys of every port first, then pads, 24 ints per port.
TEST(LauncherRecords, BindingTablesAreKeysThenPadsByPort) {
  BrenmarkLauncherCSettings s{};
  lnch_binding_set(&s, LNCH_BIND_KEYS, 1, 0, 0x11223344);
  lnch_binding_set(&s, LNCH_BIND_PADS, 0, 23, -7);
  int raw = 0;
  std::memcpy(&raw, s.bindings + 24 * 4, 4);
  EXPECT_EQ(raw, 0x11223344);
  // Pads follow the keys of all eight ports, so port 0, index 23 is int 8 * 24 + 23 = 215, at byte
  // 860.
  std::memcpy(&raw, s.bindings + (8 * 24 + 23) * 4, 4);
  EXPECT_EQ(raw, -7);
  EXPECT_EQ(lnch_binding_get(&s, LNCH_BIND_KEYS, 1, 0), 0x11223344);
  EXPECT_EQ(lnch_binding_get(&s, LNCH_BIND_PADS, 0, 23), -7);
  EXPECT_EQ(lnch_binding_get(&s, LNCH_BIND_PADS, 7, 23), 0);
}

}  // namespace
