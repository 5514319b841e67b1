// The files that remember the player's choices (disc.cfg, bios.cfg,
// rom.cfg): the game's reader and the setup host's both take the first
// line, the same one (but for the blanks the host trims off its end); and
// what either writer writes, the game reads back as written.
#include "tests/fuzz/fuzz_common.h"

#include "frontend/runtime_paths.h"
#include "launcher/codegen_host_paths.h"
#include "launcher/codegen_host_state.h"
#include "launcher/codegen_host_sidecars.h"

#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = fuzz::fresh_dir("sidecars");
  const std::string file = dir + "/bios.cfg";
  fuzz::write_file(file, data, size);

  const std::string game = read_path_file(file).string();
  FUZZ_CHECK(game.find('\n') == std::string::npos, "the game reads one line");
  std::string host;
  FUZZ_CHECK(host_read_first_line(file, kHostPathCap, kHostLineStrip, &host), "the setup host reads the file");
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string first = text.substr(0, text.find('\n'));
  if (first.size() < kHostPathCap - 1) {
    std::string trimmed = game;
    while (!trimmed.empty() && std::strchr(kHostLineStrip, trimmed.back())) trimmed.pop_back();
    FUZZ_CHECK(host == trimmed, "the game and the setup host read the same first line");
  }

  // The game's own writer, and the setup host's line writer over the
  // input's lines: read back as written, or not written at all.
  write_path_file(dir + "/disc.cfg", game);
  if (game.find('\r') == std::string::npos) {
    FUZZ_CHECK(read_path_file(dir + "/disc.cfg").string() == game, "a remembered path reads back");
  }
  std::vector<std::string> lines;
  for (size_t at = 0; at <= text.size() && lines.size() < 8;) {
    const size_t nl = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, nl - at).c_str());
    at = nl + 1;
  }
  std::vector<const char*> ptrs;
  for (const std::string& l : lines) ptrs.push_back(l.c_str());
  const std::string rom = dir + "/rom.cfg";
  std::remove(rom.c_str());
  if (write_lines_file(rom.c_str(), ptrs.data(), static_cast<int>(ptrs.size())) && fuzz::read_file(rom).size()) {
    std::string want = lines[0];
    while (!want.empty() && want.back() == '\r') want.pop_back();
    FUZZ_CHECK(read_path_file(rom).string() == want, "a written line file reads back");
  }
  return 0;
}
