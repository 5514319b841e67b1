// keybinds.ini: what the reader read, the writer writes back to a file that
// reads to the same tables. (The defaults themselves bind a key twice: the
// once-per-player rule is the assignment's, not the reader's.)
#include "tests/fuzz/fuzz_common.h"

#include "config/keybinds_file.h"

#include <cstring>

using namespace PSXBrenmarkV4;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  PadKeyRow primary[kPadKeyPlayers] = {}, alternate[kPadKeyPlayers] = {};
  pad_keys_read(text, kPadKeyPadOrder, primary, alternate);
  const std::string written = pad_keys_text(nullptr, 0, kPadKeyPadOrder, primary, alternate);
  PadKeyRow p2[kPadKeyPlayers] = {}, a2[kPadKeyPlayers] = {};
  pad_keys_read(written, kPadKeyPadOrder, p2, a2);
  FUZZ_CHECK(std::memcmp(primary, p2, sizeof p2) == 0 && std::memcmp(alternate, a2, sizeof a2) == 0,
             "the written file reads back to the same keys");
  return 0;
}
