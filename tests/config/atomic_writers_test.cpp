// The start-up's user-file writers under a file-size limit smaller than the
// new text: each reports failure, the old file stays byte for byte and no
// temporary file is left beside it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "runtime/state/game_options_store.h"
#include "config/game_toml_edit.h"
#include "config/user_settings.h"
#include "runtime/memory/memory.h"
#include "support/test_support.h"

using namespace PSXBrenmarkV4;

namespace {

// Runs `write` in a child limited to `limit` bytes per file; its result.
bool write_under_limit(rlim_t limit, const std::function<bool()>& write) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);  // a short write instead of death
    const rlimit r{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(2);
    _exit(write() ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 2);
  return WEXITSTATUS(status) == 1;
}

size_t files_in(const std::string& dir) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.is_regular_file() ? 1 : 0;
  return n;
}

struct Writer {
  const char* name;
  const char* file;
  std::function<bool(const std::string& path)> write;  // writes well over 24 bytes
};

TEST(StartupWriters, IncompleteWriteKeepsTheOldFile) {
  const std::vector<Writer> writers = {
      {"settings.toml", "settings.toml",
       [](const std::string& path) {
         UserSettings s;
         s.has_player_name = true;
         s.player_name = std::string(400, 'p');
         return save_user_settings(path, s);
       }},
      {"game.toml flag", "game.toml",
       [](const std::string& path) { return upsert_game_toml_controller_bool(path, "multitap_analog", true); }},
      {"game options", "game.options",
       [](const std::string& path) {
         std::vector<uint32_t> addrs;
         std::vector<uint8_t> sizes;
         std::vector<std::string> names;
         std::vector<const char*> ptrs;
         for (uint32_t i = 0; i < 8; ++i) {
           addrs.push_back(0x80000100u + i);
           sizes.push_back(1);
           names.push_back("option_with_a_long_name_" + std::to_string(i));
         }
         for (const std::string& n : names) ptrs.push_back(n.c_str());
         memory_get_ram_ptr()[0x100] = 7;
         game_options_configure(path.c_str(), addrs.data(), sizes.data(), ptrs.data(), nullptr, nullptr, 8);
         game_options_note_guest_started();
         game_options_save_now();
         return psx_test::read_file(path).find("=7\n") != std::string::npos;
       }},
  };
  psx_test::TempDir bios_dir;
  const std::string bios = bios_dir.file("bios.bin");
  ASSERT_TRUE(psx_test::write_file(bios, std::string(PSX_BIOS_SIZE, '\0')));
  memory_init(bios.c_str());

  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    psx_test::TempDir dir;
    const std::string path = dir.file(w.file);
    // The old content is valid for every reader and shorter than the new text.
    const std::string old = "[video]\n# old\n";
    ASSERT_TRUE(psx_test::write_file(path, old));
    EXPECT_FALSE(write_under_limit(24, [&] { return w.write(path); }));
    EXPECT_EQ(psx_test::read_file(path), old);
    EXPECT_EQ(files_in(dir.path()), 1u);
    // Without the limit the same write lands.
    EXPECT_TRUE(write_under_limit(RLIM_INFINITY, [&] { return w.write(path); }));
    EXPECT_NE(psx_test::read_file(path), old);
  }
}

}  // namespace
