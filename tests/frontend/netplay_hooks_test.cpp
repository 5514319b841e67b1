// The front end's netplay hooks without a session: the per-disc serial and
// fingerprint, the split-screen view set-up and the row crop.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <numeric>
#include <vector>

#include "frontend/host_config.h"
#include "frontend/netplay_hooks.h"
#include "runtime/core/scheduler.h"
#include "runtime/gpu/widescreen.h"

namespace {

// Drives the netplay hooks through the process-wide settings they read, with no session open. The
// fixture clears the host configuration on both sides of a test and switches the split-screen view
// off afterwards, because disc maps, expectations and view settings would otherwise reach the next
// test. The tests of the second group have no fixture, so the one that changes shared state puts
// it back by hand.
class NetplayHooks : public ::testing::Test {
 protected:
  void SetUp() override { host_config_reset_for_tests(); }
  void TearDown() override {
    host_config_reset_for_tests();
    gpu_ws_set_netplay_local_viewport(0, 0);
  }
};

// The map is keyed by the upper-cased file name without folder or extension, so Disc1.CHD finds
// DISC1. The fallback serial counts only while the map is empty: once it has entries, an unlisted
// disc gives an empty serial.
TEST_F(NetplayHooks, ExpectedSerialFollowsTheDiscMap) {
  EXPECT_EQ(expected_serial_for_disc("/games/Disc1.cue", "SLUS-00001"), "SLUS-00001");
  g_disc_serials["DISC1"] = "SLUS-00101";
  g_disc_serials["DISC2"] = "SLUS-00102";
  EXPECT_EQ(expected_serial_for_disc("/games/disc2.cue", "SLUS-00001"), "SLUS-00102");
  EXPECT_EQ(expected_serial_for_disc("/games/Disc1.CHD", "SLUS-00001"), "SLUS-00101");
  EXPECT_EQ(expected_serial_for_disc("/games/bonus.cue", "SLUS-00001"), "");
}

// A disc's own fingerprint replaces the general one for that disc only: disc2 gets "bbbb", while
// disc1, which has no entry, keeps "aaaa".
TEST_F(NetplayHooks, NetplayExpectTakesTheDiscsOwnFingerprint) {
  g_netplay_disc_expect.require_cue = true;
  g_netplay_disc_expect.required_tracks = 2;
  g_netplay_disc_expect.required_disc_fp = "aaaa";
  PSXBrenmarkV4::NetplayDiscExpect e = netplay_expect_for_disc("/games/disc2.cue");
  EXPECT_TRUE(e.require_cue);
  EXPECT_EQ(e.required_tracks, 2);
  EXPECT_EQ(e.required_disc_fp, "aaaa");
  g_disc_netplay_fps["DISC2"] = "bbbb";
  EXPECT_EQ(netplay_expect_for_disc("/games/disc2.cue").required_disc_fp, "bbbb");
  EXPECT_EQ(netplay_expect_for_disc("/games/disc1.cue").required_disc_fp, "aaaa");
}

TEST_F(NetplayHooks, ViewportOffWithoutNetplay) {
  int slot = -1;
  // The view is switched on first, so that the 0 read back below must come from the call under
  // test and not from the starting state.
  gpu_ws_set_netplay_local_viewport(1, 1);
  ASSERT_EQ(gpu_ws_netplay_local_viewport(&slot), 1);
  g_netplay_local_viewport = 1;
  g_netplay_local_viewport_aspect = 1;
  apply_netplay_local_viewport_aspect(0);
  EXPECT_EQ(gpu_ws_netplay_local_viewport(&slot), 0);
  EXPECT_EQ(slot, 0);

  // An aspect of 0 keeps the view off even when the argument is 1.
  g_netplay_local_viewport_aspect = 0;
  gpu_ws_set_netplay_local_viewport(1, 1);
  apply_netplay_local_viewport_aspect(1);
  EXPECT_EQ(gpu_ws_netplay_local_viewport(&slot), 0);

  // A session with the view on: the local slot (none here) picks the half.
  g_netplay_local_viewport_aspect = 2;
  apply_netplay_local_viewport_aspect(1);
  EXPECT_EQ(gpu_ws_netplay_local_viewport(&slot), 1);
  EXPECT_EQ(slot, 0);

  // Without a session there is no local slot, so the crop returns 0 and leaves the width alone
  // although the view is on.
  EXPECT_EQ(netplay_local_viewport_slot(), -1);
  std::vector<uint32_t> row(8, 1);
  int width = 8;
  EXPECT_EQ(crop_present_to_netplay_local_viewport(row.data(), &width, 1), 0);
  EXPECT_EQ(width, 8);
}

struct CropCase {
  // first_column is the source column that must end up in column 0 of the cropped row.
  int width, rows, slot, first_column;
};

TEST_F(NetplayHooks, CropKeepsTheLocalHalfOfEachRow) {
  // An odd width loses its middle column: at 641 each half is 320 wide, slot 0 keeps 0 to 319 and
  // slot 1 starts at 321.
  const CropCase cases[] = {{640, 3, 1, 320}, {641, 3, 1, 321}, {640, 2, 0, 0}, {641, 2, 0, 0}, {2, 1, 1, 1}};
  for (const CropCase& c : cases) {
    std::vector<uint32_t> pixels(static_cast<size_t>(c.width) * c.rows);
    // Each pixel holds its own index, so a value tells where it came from: 960 in a 640-wide image
    // is row 1, column 320.
    std::iota(pixels.begin(), pixels.end(), 0u);
    int width = c.width;
    ASSERT_EQ(netplay_crop_rows_to_half(pixels.data(), &width, c.rows, c.slot), 1);
    ASSERT_EQ(width, c.width / 2);
    // Rows are packed at the new width, so the index uses width while the expected value uses the
    // old c.width.
    for (int y = 0; y < c.rows; ++y)
      for (int x = 0; x < width; ++x)
        ASSERT_EQ(pixels[static_cast<size_t>(y) * width + x], static_cast<uint32_t>(y * c.width + c.first_column + x))
            << "width " << c.width << " slot " << c.slot << " at " << x << "," << y;
  }
  std::vector<uint32_t> one(4, 0);
  // Half of a width of 1 is 0, so there is nothing to keep and the crop is refused.
  int width = 1;
  EXPECT_EQ(netplay_crop_rows_to_half(one.data(), &width, 4, 0), 0);
  width = 4;
  EXPECT_EQ(netplay_crop_rows_to_half(one.data(), &width, 0, 0), 0);
  EXPECT_EQ(netplay_crop_rows_to_half(nullptr, &width, 1, 0), 0);
  EXPECT_EQ(width, 4);
}

}  // namespace

namespace {

TEST(NetplayHookHelpers, HoldIntervalFollowsThePacer) {
  // The result is whole milliseconds held between 8 and 33, so 5.0 gives 8 and 40.0 gives 33.
  EXPECT_EQ(netplay_hold_interval_ms(16.68), 17);
  EXPECT_EQ(netplay_hold_interval_ms(5.0), 8);
  EXPECT_EQ(netplay_hold_interval_ms(40.0), 33);
  EXPECT_EQ(netplay_hold_interval_ms(0.0), 8);
  EXPECT_EQ(netplay_hold_interval_ms(20.0), 20);
}

TEST(NetplayHookHelpers, InertWithoutASession) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  netplay_barrier_admit(-1);
  netplay_barrier_admit(0x1234);
  netplay_hold_last_present_tick();
  netplay_note_present();
  EXPECT_EQ(netplay_replay_catchup_should_live_present(1000), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Leaving a session from the lobby goes back there; otherwise the run ends
// with status 0.
TEST(NetplayHookHelpers, SoftExit) {
  // With no lobby to go back to the call ends the process, so it runs in a child. Status 7 can
  // appear only if the call returns.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    g_netplay_from_lobby = 0;
    netplay_soft_exit("netplay_escape");
    _exit(7);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  g_netplay_from_lobby = 1;
  testing::internal::CaptureStdout();
  // From the lobby the call returns and leaves a request behind; a null reason is printed as "?".
  netplay_soft_exit(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "psxbrenmark: netplay ended (?) — returning to lobby\n");
  EXPECT_EQ(psx_return_to_lobby_requested(), 1);
  // The request and the lobby flag belong to the whole process, so both are cleared here.
  psx_clear_return_to_lobby();
  g_netplay_from_lobby = 0;
}

}  // namespace
