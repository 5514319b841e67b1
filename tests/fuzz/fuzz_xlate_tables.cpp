// Text-translation tables: every .toml file in the game's translations
// folder, loaded for one language, twice: the same tables each time.
#include "tests/fuzz/fuzz_common.h"

#include "runtime/state/text_xlate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = [] {
    std::string r = fuzz::fresh_dir("xlate_tables");
    fuzz::fresh_dir("xlate_tables/translations");
    return r;
  }();
  fuzz::write_file(root + "/translations/fr.toml", data, size);
  // Loading is deterministic: the same file twice gives the same tables.
  std::string reports[2];
  for (std::string& report : reports) {
    text_xlate_reset_for_tests();
    try {
      text_xlate_init(root.c_str(), "fr");
    } catch (const std::exception& e) {
      fuzz::expect_refusal(e);
    }
    char json[4096];
    (void)text_xlate_debug_json("stats", json, sizeof json);
    report = json;
  }
  FUZZ_CHECK(reports[0] == reports[1], "the same file loads to the same tables");
  text_xlate_reset_for_tests();
  return 0;
}
