// The front end's own hooks: the display settings, the savestate
// notifications and the console's host table it fills.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/frontend_hooks.h"
#include "frontend/host_config.h"
#include "frontend/host_osd.h"
#include "frontend/mod_settings.h"
#include "frontend/pad_input.h"
#include "frontend/present_cadence.h"
#include "frontend/present_frame.h"
#include "support/test_clock.h"

namespace {

class FrontendHooks : public ::testing::Test {
 protected:
  void SetUp() override { host_config_reset_for_tests(); }
};

TEST_F(FrontendHooks, ScanlinesSmoothingAndFmvConfig) {
  g_video_scanline_strength = 0.5f;
  psx_video_set_scanlines(1, 2.0f);  // out of range: the stored strength stays
  float s = 0;
  EXPECT_EQ(psx_video_get_scanlines(&s), 1);
  EXPECT_FLOAT_EQ(s, 0.5f);
  psx_video_set_scanlines(0, 0.25f);
  EXPECT_EQ(psx_video_get_scanlines(nullptr), 0);
  EXPECT_FLOAT_EQ(g_video_scanline_strength, 0.25f);
  EXPECT_EQ(psx_smooth_60fps_set(5), 1);
  EXPECT_EQ(g_smooth_60fps, 1);
  EXPECT_EQ(psx_smooth_60fps_set(0), 0);

  g_auto_skip_fmv = 1;
  g_fmv_skip_total_table = 0x80012340;
  g_fmv_skip_movie_id = 0x80012300;
  g_fmv_skip_no_xa_hold = 6;
  int a = 0, t = 0, m = 0, h = 0;
  const char* path = nullptr;
  debug_get_fmv_config(&a, &t, &m, &h, &path);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(static_cast<uint32_t>(t), 0x80012340u);
  EXPECT_EQ(static_cast<uint32_t>(m), 0x80012300u);
  EXPECT_EQ(h, 6);
  EXPECT_STREQ(path, "(null)");
  debug_get_fmv_config(nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(FrontendHooks, SavestateNotificationsAndTheLoadRestart) {
  psx_test::TestClock clock;
  struct Case {
    int load, slot, ok;
    const char* text;
  } cases[] = {{0, 0, 1, "Saved slot 1"}, {1, 4, 1, "Loaded slot 5"}, {0, 2, 0, "Save failed slot 3"},
               {1, 11, 0, "Load failed slot 12"}};
  for (const Case& c : cases) {
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    psx_frontend_on_savestate_notify(c.load, c.slot, c.ok);
    uint32_t* px = nullptr;
    int w = 0;
    ASSERT_EQ(host_osd_image(&px, &w, nullptr), 1);
    EXPECT_EQ(w, static_cast<int>(std::string(c.text).size()) * 16 + 8) << c.text;
    host_osd_push(c.text, 1);  // the same text again renders the same image
    EXPECT_EQ(host_osd_image(nullptr, &w, nullptr), 1);
    const bool guard = c.load && c.ok;
    EXPECT_EQ(g_savestate_input_guard_min_until != 0, guard) << c.text;
    if (guard) {
      EXPECT_EQ(g_savestate_input_guard_min_until, clock.now_ns() / 1000000 + 90);
      EXPECT_EQ(g_savestate_input_guard_max_until, clock.now_ns() / 1000000 + 700);
    }
  }

  s_frame_pacer.deadline = 123;
  s_disabled_frame_presented = 1;
  s_force_present_after_load = 0;
  s_d24_cutover_blank = 2;
  s_d24_saw_gap = 1;
  psx_frontend_on_savestate_loaded();
  EXPECT_EQ(s_frame_pacer.deadline, 0u);
  EXPECT_EQ(s_disabled_frame_presented, 0);
  EXPECT_EQ(s_force_present_after_load, 1);
  EXPECT_EQ(s_d24_cutover_blank, 0);
  EXPECT_EQ(s_d24_saw_gap, 0);
}

// The console's host table: a console without a host until the front end
// fills it, and for every entry a host leaves null.
using Slot = void (*)(void);

std::vector<Slot> entries(const PsxHostHooks& table) {
  std::vector<Slot> slots(sizeof table / sizeof(Slot));
  std::memcpy(slots.data(), &table, sizeof table);
  return slots;
}

std::vector<Slot> no_host_entries() {
  psx_host_set_hooks(nullptr);
  return entries(g_psx_host);
}

TEST(HostTable, AnswersAsAConsoleWithoutAHostUntilFilled) {
  psx_host_set_hooks(nullptr);
  for (Slot entry : entries(g_psx_host)) EXPECT_NE(entry, nullptr);
  EXPECT_EQ(g_psx_host.diag.shot_request("shot.png"), 0);
  char label[8] = "F11";
  EXPECT_EQ(g_psx_host.savestate.key_label(6, label, sizeof label), label);
  EXPECT_STREQ(label, "");
  const char* path = nullptr;
  int auto_skip = 7;
  g_psx_host.debug_settings.fmv_config(&auto_skip, nullptr, nullptr, nullptr, &path);
  EXPECT_EQ(auto_skip, 0);
  EXPECT_STREQ(path, "(null)");
  EXPECT_EQ(g_psx_host.diag.present_ring_total(), 0u);
  EXPECT_EQ(g_psx_host.mod_settings.set_bezel_artwork("bezel.png"), 0);
  EXPECT_EQ(g_psx_host.diag.present_slow_count(), 0u);
  // The debug server may still flip the switches.
  EXPECT_EQ(g_psx_host.debug_settings.turbo_loads(), 0);
  g_psx_host.debug_settings.set_turbo_loads(1);
  EXPECT_EQ(g_psx_host.debug_settings.turbo_loads(), 1);
  g_psx_host.debug_settings.set_turbo_loads(0);
}

int test_needs_present() { return 7; }

TEST(HostTable, AnEntryTheHostLeavesNullKeepsTheNoHostAnswer) {
  const std::vector<Slot> none = no_host_entries();
  PsxHostHooks partial = {};
  partial.presenter.osd_needs_present = test_needs_present;
  psx_host_set_hooks(&partial);
  const std::vector<Slot> installed = entries(g_psx_host);
  const Slot mine = reinterpret_cast<Slot>(&test_needs_present);
  ASSERT_EQ(installed.size(), none.size());
  int kept = 0;
  for (size_t i = 0; i < installed.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    if (installed[i] == mine) {
      ++kept;
    } else {
      EXPECT_EQ(installed[i], none[i]);
    }
  }
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(g_psx_host.presenter.osd_needs_present(), 7);
  uint32_t* pixels = nullptr;
  int w = 5, h = 5;
  EXPECT_EQ(g_psx_host.presenter.osd_image(&pixels, &w, &h), 0);
  EXPECT_EQ(w, 0);
  psx_host_set_hooks(nullptr);
}

TEST(HostTable, TheFrontEndFillsEveryEntryWithItsOwn) {
  const std::vector<Slot> none = no_host_entries();
  frontend_hooks_install();
  const std::vector<Slot> installed = entries(g_psx_host);
  ASSERT_EQ(installed.size(), none.size());
  for (size_t i = 0; i < installed.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_NE(installed[i], nullptr);
    EXPECT_NE(installed[i], none[i]);  // not left to the no-host answer
  }
  EXPECT_EQ(g_psx_host.savestate.notify, &psx_frontend_on_savestate_notify);
  EXPECT_EQ(g_psx_host.presenter.osd_image, &host_osd_image);
  EXPECT_EQ(g_psx_host.presenter.vsync_owns_cadence, &psx_present_vsync_owns_cadence);
  EXPECT_EQ(g_psx_host.mod_settings.set_disc_speed, &psx_mod_set_disc_speed);
  // The accessors read and set the front end's own state.
  g_turbo_loads_enabled = 0;
  g_psx_host.debug_settings.set_turbo_loads(1);
  EXPECT_EQ(g_turbo_loads_enabled, 1);
  g_turbo_audio_sink_enabled = 1;
  EXPECT_EQ(g_psx_host.debug_settings.turbo_audio_sink(), 1);
  g_present_slow_count = 3;
  g_present_vsync_disabled = 1;
  EXPECT_EQ(g_psx_host.diag.present_slow_count(), 3u);
  EXPECT_EQ(g_psx_host.diag.present_vsync_disabled(), 1);
  g_turbo_loads_enabled = g_turbo_audio_sink_enabled = 0;
  g_present_slow_count = 0;
  g_present_vsync_disabled = 0;
  psx_host_set_hooks(nullptr);
  EXPECT_NE(g_psx_host.savestate.notify, &psx_frontend_on_savestate_notify);
}

}  // namespace
