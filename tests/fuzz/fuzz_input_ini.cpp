// input.ini as the game reads it: the controller mappings and dead zone.
// An existing file is read, never rewritten.
#include "tests/fuzz/fuzz_common.h"

#include "frontend/host_input.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    std::string d = fuzz::fresh_dir("input_ini");
    fuzz::write_file(d + "/keybinds.ini", std::string("[player1]\nup = W\n"));
    return d;
  }();
  fuzz::write_file(dir + "/input.ini", data, size);
  load_input_config_in(dir);
  FUZZ_CHECK(controller_deadzone >= 0 && controller_deadzone <= kAxisMax, "the dead zone within the axis range");
  const std::string after = fuzz::read_file(dir + "/input.ini");
  FUZZ_CHECK(after.size() == size && (size == 0 || std::memcmp(after.data(), data, size) == 0),
             "reading input.ini never rewrites it");
  return 0;
}
