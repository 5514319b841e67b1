// The launcher's binding files, one store per first byte: the PlayStation
// keyboard and gamepad stores, the SNES gamepad store and the other
// consoles' stores, each read through its queries. Reading never writes,
// but for the migrations the stores are meant to make: the keyboard store's
// rewrite of a file of another layout, the gamepad stores' healing and
// layout rewrite, and the NES store's added camera keys.
#include "tests/fuzz/fuzz_common.h"

#include "config/keybinds_file.h"
#include "launcher/support/gb_binds.h"
#include "launcher/support/genesis_binds.h"
#include "launcher/support/n64_binds.h"
#include "launcher/support/nes_binds.h"
#include "launcher/support/pad_binds.h"
#include "launcher/support/psx_binds.h"
#include "launcher/support/snes_pad_binds.h"
#include "launcher/support/twoplayer_keybinds.h"

#include <cstring>

namespace {

void read_pad_store(const char* path, bool snes) {
  const int known = snes ? bui_snes_pad_binds_known_count(path) : bui_psx_pad_binds_known_count(path);
  FUZZ_CHECK(known >= 0, "a count of known pads");
  char guid[64], name[128], label[128];
  for (int n = 0; n < known && n < 8; ++n) {
    const int ok = snes ? bui_snes_pad_binds_known_at(path, n, guid, sizeof guid, name, sizeof name)
                        : bui_psx_pad_binds_known_at(path, n, guid, sizeof guid, name, sizeof name);
    if (!ok) continue;
    FUZZ_CHECK(std::memchr(guid, 0, sizeof guid) && std::memchr(name, 0, sizeof name), "texts are terminated");
    for (int action = 0; action < 24; ++action) {
      if (snes) bui_snes_pad_binds_label(path, guid, action, label, sizeof label);
      else bui_psx_pad_binds_label(path, guid, action, label, sizeof label);
    }
    const int dz = snes ? bui_snes_pad_binds_deadzone(path, guid) : bui_psx_pad_binds_deadzone(path, guid);
    FUZZ_CHECK(dz >= 0 && dz <= 100, "a dead zone in percent");
  }
}

void read_store(int which, const char* path) {
  int kind = 0, value = 0, index = 0, sign = 0;
  switch (which) {
    case 0:
      for (int p = 0; p < 5; ++p)
        for (int a = 0; a < 24; ++a) (void)bui_psx_binds_get_slot(path, p, a, a & 1);
      break;
    case 1: read_pad_store(path, false); break;
    case 2: read_pad_store(path, true); break;
    case 3:
      for (int d = 0; d < 4; ++d)
        for (int i = 0; i < 20; ++i) bui_n64_binds_get(path, d, i, i & 1, &kind, &value);
      break;
    case 4:
      for (int p = 0; p < 2; ++p)
        for (int b = 0; b < 8; ++b) (void)bui_nes_binds_get(path, p, b);
      bui_nes_zapper_get(path, &kind, &value);
      for (int a = 0; a < 4; ++a) (void)bui_nes_camera_bind_get(path, a);
      break;
    case 5:
      for (int p = 0; p < 2; ++p)
        for (int b = 0; b < 12; ++b) {
          (void)bui_genesis_binds_get_key(path, p, b);
          (void)bui_genesis_binds_get_pad(path, p, b, &kind, &index, &sign);
        }
      break;
    case 6:
      for (int a = 0; a < 10; ++a) (void)bui_gb_binds_get(path, a);
      break;
    default:
      riviruviri_keybinds_init(path);
      for (int p = 0; p < 2; ++p)
        for (int b = 0; b < riviruviri_keybinds_button_count(); ++b) (void)riviruviri_keybinds_get_button(p, b);
      break;
  }
}

// Lines without their line ends and the carriage returns before them (a
// store's rewrite ends lines with a bare line feed, so a stray carriage
// return before a CRLF goes at the next rewrite); blank lines left out.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(at, nl - at);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(line);
    at = nl + 1;
  }
  return out;
}

// "# key =" after blanks: a line the ini writer takes over for the key.
bool commented_key(const std::string& line) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#') return false;
  i = line.find_first_not_of(" \t", i + 1);
  const size_t eq = i == std::string::npos ? i : line.find('=', i);
  return eq != std::string::npos && eq > i;
}

void reset_stores() {
  bui_psx_binds_reset_for_tests();
  bui_pad_binds_reset_for_tests();
  bui_n64_binds_reset_for_tests();
  bui_nes_binds_reset_for_tests();
  bui_genesis_binds_reset_for_tests();
  bui_gb_binds_reset_for_tests();
  riviruviri_keybinds_reset_for_tests();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const std::string dir = fuzz::fresh_dir("bind_files");
  // The two-player store takes keybinds.ini in the folder of the path given.
  const std::string path = dir + "/keybinds.ini";
  fuzz::write_file(path, data + 1, size - 1);
  reset_stores();
  read_store(data[0] % 8, path.c_str());
  reset_stores();
  const std::string after = fuzz::read_file(path);
  const bool same = after.size() == size - 1 && (size == 1 || std::memcmp(after.data(), data + 1, size - 1) == 0);
  if (!same) {
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 8 == 0) {
      // The keyboard store writes its defaults over a file that names no
      // key of the current layout (an older layout, or none at all).
      PSXBrenmarkV4::PadKeyRow p[PSXBrenmarkV4::kPadKeyPlayers] = {}, a[PSXBrenmarkV4::kPadKeyPlayers] = {};
      FUZZ_CHECK(PSXBrenmarkV4::pad_keys_read(text, PSXBrenmarkV4::kPadKeyPadOrder, p, a) == 0,
                 "the keyboard store rewrites only a file of another layout");
    } else if (data[0] % 8 == 1 || data[0] % 8 == 2) {
      // The gamepad stores heal the d-pad and rewrite an older layout on
      // load; what they wrote, they load again without another rewrite.
      reset_stores();
      read_store(data[0] % 8, path.c_str());
      reset_stores();
      FUZZ_CHECK(fuzz::read_file(path) == after, "a gamepad store's rewrite is final");
    } else {
      // The NES store adds the camera keys an older file lacks, keeping
      // every line it had, in order (a byte-order mark is no part of the
      // first line: the line walk drops it), but for a commented-out line
      // of a key it adds: the key's line takes its place.
      FUZZ_CHECK(data[0] % 8 == 4, "reading a binding file never writes it");
      const bool bom = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
      const std::vector<std::string> before = lines(text.substr(bom ? 3 : 0)), now = lines(after);
      size_t at = 0;
      for (const std::string& line : now) {
        while (at < before.size() && line != before[at] && commented_key(before[at])) ++at;
        if (at < before.size() && line == before[at]) ++at;
      }
      while (at < before.size() && commented_key(before[at])) ++at;
      FUZZ_CHECK(at == before.size(), "the NES store keeps every line of the file");
    }
  }
  FUZZ_CHECK(fuzz::tree(dir).size() == 1, "reading a binding file writes no other file");
  return 0;
}
