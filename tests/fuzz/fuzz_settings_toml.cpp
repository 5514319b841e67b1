// settings.toml: the reader never throws, and what it accepted the writer
// writes back in a form that reads back. One pass may widen player 1's dead
// zone to the players without their own (older readers know one dead zone);
// from then on the text is a fixed point.
#include "tests/fuzz/fuzz_common.h"

#include "config/user_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = fuzz::fresh_dir("settings_toml");
  const std::string path = dir + "/settings.toml";
  fuzz::write_file(path, data, size);
  PSXBrenmarkV4::UserSettings settings = PSXBrenmarkV4::load_user_settings(path);
  if (settings.parse_failed) return 0;

  const std::string text = PSXBrenmarkV4::user_settings_text(settings);
  const std::string again_path = dir + "/again.toml";
  FUZZ_CHECK(PSXBrenmarkV4::save_user_settings(again_path, settings), "accepted settings can be saved");
  FUZZ_CHECK(fuzz::read_file(again_path) == text, "the saved file is the settings text");
  PSXBrenmarkV4::UserSettings again = PSXBrenmarkV4::load_user_settings(again_path);
  FUZZ_CHECK(!again.parse_failed, "the writer's text reads back");
  const std::string second = PSXBrenmarkV4::user_settings_text(again);
  fuzz::write_file(again_path, second);
  PSXBrenmarkV4::UserSettings third = PSXBrenmarkV4::load_user_settings(again_path);
  FUZZ_CHECK(!third.parse_failed, "the second text reads back");
  FUZZ_CHECK(PSXBrenmarkV4::user_settings_text(third) == second, "the writer's text is a fixed point after one pass");
  return 0;
}
