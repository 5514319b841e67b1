// The real executable (its test flavour on TESTBIOS) booting a homebrew disc
// whose program saves a whole block and ends at once: after the run the card
// file holds every sector the guest wrote.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "runtime/devices/memcard.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

TEST(CardSaveE2e, EverySectorOfASaveIsInTheFileAfterTheRun) {
  psx_test::TempDir dir;
  const std::string cards = dir.file("cards");
  ASSERT_EQ(mkdir(cards.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dir.file("xdg").c_str(), 0700), 0);
  const psx_test::RunResult r = psx_test::run_process(
      PSX_TESTBIOS_EXE,
      {"--headless", "--game", psx_test::test_binary_dir() + "/guest/discs/card_save/game.toml", "--bios",
       psx_test::guest_rom("discboot"), "--memcard-dir", cards},
      {{"XDG_RUNTIME_DIR", dir.file("xdg")}}, dir.path(),
      {"DISPLAY", "WAYLAND_DISPLAY", "PSX_HEADLESS", "PSX_NO_LAUNCHER", "PSX_BIOS_HLE"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_NE(r.out.find("execution completed"), std::string::npos) << r.out;

  std::string expect(MEMCARD_SIZE, '\0');
  memcard_format(reinterpret_cast<uint8_t*>(expect.data()));
  for (int sector = 64; sector < 128; ++sector) {
    for (int i = 0; i < 128; ++i) expect[size_t(sector) * 128 + size_t(i)] = char(sector * 7 + i * 3);
  }
  const std::string file = psx_test::read_file(cards + "/card1.mcd");
  ASSERT_EQ(file.size(), size_t(MEMCARD_SIZE));
  for (int sector = 0; sector < MEMCARD_SECTOR_COUNT; ++sector) {
    EXPECT_EQ(file.compare(size_t(sector) * 128, 128, expect, size_t(sector) * 128, 128), 0) << "sector " << sector;
  }
}

}  // namespace
