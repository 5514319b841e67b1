// The game-option value file ("name=value" lines): values outside an
// option's range or size are never offered to the guest.
#include "tests/fuzz/fuzz_common.h"

#include "runtime/state/game_options_store.h"

// Runs the game-option store on one fuzzed value file: the bytes go to disk, the store is reset
// and configured with three options, and each address is then stored to once. The value passed in
// doubles as the "nothing offered" mark, so a different result must lie in that option's range.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::fresh_dir("option_values") + "/game_options.options";
  fuzz::write_file(path, data, size);
  static const uint32_t addrs[] = {0x80010000u, 0x80010002u, 0x800F0000u};
  static const uint8_t sizes[] = {1, 2, 1};
  static const char* const names[] = {"volume", "language", "subtitles"};
  static const int32_t mins[] = {0, 0, 0};
  static const int32_t maxs[] = {10, 1000, 1};
  game_options_reset_for_tests();
  game_options_configure(path.c_str(), addrs, sizes, names, mins, maxs, 3);
  for (int i = 0; i < 3; ++i) {
    // As a signed number this is negative, so it can't be mistaken for an in-range value: every
    // minimum here is 0.
    const uint32_t sentinel = 0xA5A5A5A5u;
    const uint32_t v = psx_game_option_store(addrs[i], sentinel);
    if (v != sentinel) {
      FUZZ_CHECK(static_cast<int64_t>(static_cast<int32_t>(v)) >= mins[i] &&
                     static_cast<int64_t>(static_cast<int32_t>(v)) <= maxs[i],
                 "an offered value is inside its range");
    }
  }
  char json[2048];
  (void)game_options_debug_json(json, sizeof json);
  return 0;
}
