// game.toml: the loader and its validation; a bad file throws with a reason
// and returns nothing partial.
#include "tests/fuzz/fuzz_common.h"

#include "config/game_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::fresh_dir("game_toml") + "/game.toml";
  fuzz::write_file(path, data, size);
  try {
    PSXBrenmarkV4::GameConfig config = PSXBrenmarkV4::load_game_config(path);
    (void)config;
  } catch (const std::exception& e) {
    fuzz::expect_refusal(e);
  }
  return 0;
}
