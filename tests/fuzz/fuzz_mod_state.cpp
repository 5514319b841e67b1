// The selection file state.toml: a refused file applies nothing, and what
// was read is written back to a file that holds exactly it.
#include "tests/fuzz/fuzz_common.h"

#include "mods/mod_catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = fuzz::fresh_dir("mod_state");
  fuzz::write_file(root + "/state.toml", data, size);
  PSXBrenmarkV4::ModPackageManager manager(root);
  manager.selections["stale.pack"].enabled = true;
  std::string error;
  if (!manager.load_state(&error)) {
    FUZZ_CHECK(!error.empty(), "a refused state file says why");
    FUZZ_CHECK(manager.selections.empty(), "nothing of a refused state file is applied");
    return 0;
  }
  const std::string saved_root = fuzz::fresh_dir("mod_state_saved");
  PSXBrenmarkV4::ModPackageManager saved(saved_root);
  saved.selections = manager.selections;
  if (saved.save_state(&error)) {
    FUZZ_CHECK(saved.state_saved(), "the saved file holds the selections");
    PSXBrenmarkV4::ModPackageManager again(saved_root);
    FUZZ_CHECK(again.load_state(&error), "the writer's file reads back");
    FUZZ_CHECK(again.selections.size() == manager.selections.size(), "every selection reads back");
  }
  return 0;
}
