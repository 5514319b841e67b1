// Asset names resolved beside the executable.
#include <gtest/gtest.h>

#include "launcher/ui/ui_assets.h"

namespace {

// Backslashes become slashes, and a separator is added only where the base lacks one. A rooted
// name ignores the base, but "C:" without a slash counts as relative. An empty or null name gives
// the base as it is, with no slash added.
TEST(Assets, NamesResolveBesideTheExecutable) {
  struct Case {
    const char* name;
    const char* base;
    const char* want;
  } cases[] = {
      {"assets/img/pad.tga", "C:\\Games\\X\\", "C:/Games/X/assets/img/pad.tga"},
      {"assets/img/pad.tga", "C:\\Games\\X", "C:/Games/X/assets/img/pad.tga"},
      {"assets/img/pad.tga", "/opt/game/", "/opt/game/assets/img/pad.tga"},
      {"D:\\pics\\a.tga", "/opt/game/", "D:/pics/a.tga"},
      {"/tmp/a.tga", "/opt/game/", "/tmp/a.tga"},
      {"", "/opt/game", "/opt/game"},
      {nullptr, "/opt/game/", "/opt/game/"},
      {"assets\\fonts\\x.ttf", "", "assets/fonts/x.ttf"},
      {"C:", "/opt", "/opt/C:"},
  };
  for (const auto& c : cases) EXPECT_EQ(asset_in(c.name, c.base), c.want) << (c.name ? c.name : "(null)");
}

}  // namespace
