// Machine set-up steps with outside input: the game-text guard's sources
// (regular files only, an image that must fit RAM from its base) and the
// disc region rule.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "frontend/machine_setup.h"
#include "frontend/present_cadence.h"
#include "platform/message_box.h"
#include "runtime/core/interrupts.h"
#include "support/test_support.h"

namespace {

std::string demo_disc(const char* dir) { return std::string(PSX_DEMO_DIR) + "/" + dir + "/demo.cue"; }

std::string guard_line(uint32_t base, const std::string& exe, const char* disc) {
  testing::internal::CaptureStdout();
  machine_setup_text_guard(base, exe, disc);
  return testing::internal::GetCapturedStdout();
}

TEST(MachineSetup, TextGuardSources) {
  psx_test::TempDir dir;
  const std::string exe = dir.file("GAME.EXE");
  ASSERT_TRUE(psx_test::write_file(exe, std::string(2048, 'H') + std::string(0x3000, 'T')));
  ASSERT_TRUE(psx_test::write_file(dir.file("HEADER.EXE"), std::string(2048, 'H')));
  ASSERT_EQ(mkfifo(dir.file("fifo.exe").c_str(), 0600), 0);
  const std::string disc = demo_disc("disc");
  const std::string not_armed =
      "psxbrenmark: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) — native text dispatch "
      "will be conservative\n";
  const struct {
    const char* name;
    uint32_t base;
    std::string exe;
    const char* disc;
    std::string line;
  } cases[] = {
      {"local EXE", 0x80010000, exe, nullptr, "psxbrenmark: text image guard armed (0x00010000..0x00013000, local EXE)\n"},
      {"header only", 0x80010000, dir.file("HEADER.EXE"), nullptr, not_armed},
      {"a FIFO is not read", 0x80010000, dir.file("fifo.exe"), nullptr, not_armed},
      {"text past the end of RAM", 0x801FE000, exe, nullptr, not_armed},
      // No local EXE: the disc's boot EXE, named by SYSTEM.CNF.
      {"disc EXE", 0x80010000, "", disc.c_str(),
       "psxbrenmark: text image guard armed (0x00010000..0x00010800, disc PSXDEMO.EXE)\n"},
      {"disc EXE past the end of RAM", 0x801FFC00, "", disc.c_str(), not_armed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(guard_line(c.base, c.exe, c.disc), c.line);
  }
}

TEST(MachineSetup, DiscRegion) {
  machine_cold_reset();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(machine_setup_cdrom(demo_disc("disc_pal").c_str(), {}, "", 0, false));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "psxbrenmark: disc region PAL (serial SLES-00001)\n");
  EXPECT_EQ(interrupts_get_vblank_cycles(), 677376u);
  EXPECT_EQ(g_frame_period_ms, 20.0);

  // The next machine starts at NTSC again; a disc without a serial leaves it.
  machine_cold_reset();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(machine_setup_cdrom(demo_disc("disc").c_str(), {}, "", 0, false));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(interrupts_get_vblank_cycles(), 564480u);
  EXPECT_NEAR(g_frame_period_ms, 1000.0 / 59.94, 1e-9);
}

std::string g_box_caption;
bool record_box(platform::BoxKind, const char* caption, const char*) {
  g_box_caption = caption;
  return true;
}

TEST(MachineSetup, DiscThatCannotMount) {
  psx_test::TempDir dir;
  // The box the player would dismiss is recorded instead: a desktop's
  // dialog program would wait here for a person.
  g_box_caption.clear();
  platform::set_message_box_hook_for_tests(record_box);
  // A sheet whose BIN is missing: nothing to mount.
  ASSERT_TRUE(psx_test::write_file(dir.file("gone.cue"), "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(machine_setup_cdrom(dir.file("gone.cue").c_str(), {}, "", 0, false));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("Disc Could Not Be Mounted: The disc image was found and verified, but the CD-ROM drive could "
                      "not mount it",
                      0),
            0u)
      << err;
  EXPECT_NE(err.find("If this is a .cue, check that every FILE line it names exists next to it"), std::string::npos);
  platform::set_message_box_hook_for_tests(nullptr);
  EXPECT_EQ(g_box_caption, "Disc Could Not Be Mounted");
}

}  // namespace
