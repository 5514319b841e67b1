// Text-translation tables: every .toml file in the game's translations
// folder, loaded for one language.
#include "tests/fuzz/fuzz_common.h"

#include "runtime/state/text_xlate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = [] {
    std::string r = fuzz::fresh_dir("xlate_tables");
    fuzz::fresh_dir("xlate_tables/translations");
    return r;
  }();
  fuzz::write_file(root + "/translations/fr.toml", data, size);
  text_xlate_reset_for_tests();
  try {
    text_xlate_init(root.c_str(), "fr");
  } catch (const std::exception& e) {
    fuzz::expect_refusal(e);
  }
  char report[4096];
  (void)text_xlate_debug_json("stats", report, sizeof report);
  text_xlate_reset_for_tests();
  return 0;
}
