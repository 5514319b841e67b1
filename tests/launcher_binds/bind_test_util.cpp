/*
 * Gives the binding tests their expected texts, a line splitter, a way to unload the binding
 * stores between cases, and an inode lookup that tells a replaced file from one left alone.
 */
#include "bind_test_util.h"

#include <sys/stat.h>

#include "launcher/support/gb_binds.h"
#include "launcher/support/genesis_binds.h"
#include "launcher/support/n64_binds.h"
#include "launcher/support/nes_binds.h"
#include "launcher/support/pad_binds.h"
#include "launcher/support/psx_binds.h"
#include "launcher/support/twoplayer_keybinds.h"
#include "support/test_support.h"

namespace bind_test {

std::string golden(const std::string& name) {
  return psx_test::read_file(psx_test::source_dir() + "/tests/launcher_binds/golden/" + name);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(pos, end - pos));
    // Steps over the line feed. After a last line without one, pos ends up past the size and the
    // loop stops, so "a\nb" and "a\nb\n" both give two lines.
    pos = end + 1;
  }
  return out;
}

void reset_stores() {
  bui_pad_binds_reset_for_tests();
  bui_psx_binds_reset_for_tests();
  bui_n64_binds_reset_for_tests();
  bui_nes_binds_reset_for_tests();
  bui_genesis_binds_reset_for_tests();
  bui_gb_binds_reset_for_tests();
  riviruviri_keybinds_reset_for_tests();
}

long long inode_of(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_ino);
}

}  // namespace bind_test
