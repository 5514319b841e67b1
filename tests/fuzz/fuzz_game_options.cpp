// game_options.toml: the option table's reader.
#include "tests/fuzz/fuzz_common.h"

#include "config/game_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so the folder is made once per process and each input is written to the same path.
  static const std::string path = fuzz::fresh_dir("game_options") + "/game_options.toml";
  fuzz::write_file(path, data, size);
  try {
    PSXBrenmarkV4::GameOptions options = PSXBrenmarkV4::load_game_options(path);
    for (const PSXBrenmarkV4::GameOption& o : options.options) {
      FUZZ_CHECK(o.size == 1 || o.size == 2, "an option is one or two bytes");
      FUZZ_CHECK(!o.name.empty(), "an option has a name");
    }
  } catch (const std::exception& e) {
    // A malformed table may throw; expect_refusal judges the exception, while one not derived from
    // std::exception escapes this handler.
    fuzz::expect_refusal(e);
  }
  return 0;
}
