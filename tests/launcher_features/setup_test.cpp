/*
 * Drives the launcher model's setup logic through a Bench fixture and compares its answers with
 * expected values. A test fills b.cfg, calls init, then changes fields of b.m by hand to reach the
 * state it wants, since values such as a missing callback or a required setup have to be in the
 * config before init runs. The gate functions are asked in that state, while the start functions
 * are judged by the flags, texts and step number they leave in the model. Jobs end through the
 * fixture's fake hooks, whose globals also record what was passed to them.
 */
#include <string>

#include "launcher/launcher_bios.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_setup.h"
#include "launcher_features/feature_fixture.h"

namespace {

using lf::Bench;

// A retail BIOS waiting for its regeneration, and each blocker in turn.
TEST(LauncherSetup, RegenBlockersInOrder) {
  struct Case {
    const char* name;
    const char* blocker;  // null: none
  };
  // The names double as switches: the loop compares them as strings, so renaming a row without its
  // comparison below turns it into the ready case. A row puts one obstacle in the way and leaves
  // the rest of the setup good.
  const Case cases[] = {
      {"job", "Wait for the current job to finish"},
      {"no hooks", "Generate is unavailable (project/SDK not found)"},
      {"no game", "Select a disc image first"},
      {"game gone", "Select a disc image first"},
      {"set incomplete", "Locate every disc of the set first"},
      {"rejected", "Disc image not accepted"},
      {"ready", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    b.with_setup_host();
    const std::string name = c.name;
    // The roster keeps raw pointers into d1 and d2, so all three are declared outside the branch
    // and stay valid through the rest of the pass.
    BrenmarkLauncherCDiscSlot roster[2] = {{1, "One", nullptr}, {2, "Two", nullptr}};
    std::string d1, d2;
    if (name == "set incomplete") {
      d1 = b.make_file("disc1.cue");
      // Disc 2 gets a path but no file, which is what makes the set incomplete; disc 1 exists and
      // serves as the game.
      d2 = b.dir.file("disc2.cue");
      roster[0].path = d1.c_str();
      roster[1].path = d2.c_str();
      b.cfg.disc_roster = roster;
      b.cfg.disc_roster_count = 2;
    }
    if (name == "no hooks") b.cfg.prepare_generate = nullptr;
    std::string game = name == "no game" ? "" : b.make_file(name == "rejected" ? "bad.cue" : "game.cue");
    if (name == "set incomplete") game = d1;
    b.init(game);
    // The file goes after init, so the model still holds a path that was good when it was set. The
    // blocker has to notice the loss and gives the same text as for no game.
    if (name == "game gone") std::remove(game.c_str());
    // Writing the path straight into the settings skips the confirmation that a request would
    // bring. The status is derived from the path, so it has to be refreshed before the gates are
    // asked.
    lf::copy_settings_text(b.m->settings.bios_path, b.make_file("retail.bin"));
    launcher_model_refresh_bios_status(b.m);
    b.m->job_running = name == "job";
    // The need stays 1 in every row, even with a job running or no game: a blocker delays the
    // regeneration but does not cancel the need for it.
    EXPECT_EQ(launcher_model_setup_needs_bios_regen(b.m), 1);
    const char* blocker = launcher_model_setup_bios_regen_blocker(b.m);
    if (c.blocker) {
      ASSERT_NE(blocker, nullptr);
      EXPECT_STREQ(blocker, c.blocker);
    } else {
      EXPECT_EQ(blocker, nullptr);
    }
    EXPECT_EQ(launcher_model_can_start_bios_regen(b.m), c.blocker ? 0 : 1);
    // The flag was raised by hand with no job behind it, so it is lowered before the Bench is
    // destroyed.
    b.m->job_running = false;
  }
}

// A null blocker alone does not mean that a regeneration can start. With good.bin there is nothing
// to regenerate, so the blocker is null, even during a job, and the start gate still answers 0.
TEST(LauncherSetup, NoRegenWithoutARetailBios) {
  Bench b;
  b.with_setup_host();
  b.init(b.make_file("game.cue"));
  lf::copy_settings_text(b.m->settings.bios_path, b.make_file("good.bin"));
  launcher_model_refresh_bios_status(b.m);
  EXPECT_EQ(launcher_model_setup_needs_bios_regen(b.m), 0);
  EXPECT_EQ(launcher_model_setup_bios_regen_blocker(b.m), nullptr);
  EXPECT_EQ(launcher_model_can_start_bios_regen(b.m), 0);
  b.m->job_running = true;
  EXPECT_EQ(launcher_model_setup_bios_regen_blocker(b.m), nullptr);
  b.m->job_running = false;
  // Called although its gate says 0: the start function has to refuse by itself and leave no job
  // behind.
  launcher_model_setup_start_bios_regen(b.m);
  EXPECT_FALSE(b.m->job_running);
}

// Follows a failed regeneration from the setup dialog and back. Starting closes the dialog and
// notes the way back in bios_return_to_setup; when the job fails, the dialog reopens at step 1,
// the note is cleared and the BIOS path returns to what it was before the request.
TEST(LauncherSetup, StartRegenFromTheDialogReturnsToIt) {
  Bench b;
  b.with_setup_host();
  b.init(b.make_file("game.cue"));
  b.m->setup_open = true;
  launcher_model_request_bios_path(b.m, b.make_file("retail.bin").c_str());
  ASSERT_TRUE(b.m->bios_revert_pending);
  launcher_model_setup_start_bios_regen(b.m);
  EXPECT_TRUE(b.m->job_running);
  EXPECT_FALSE(b.m->setup_open);
  EXPECT_TRUE(b.m->bios_return_to_setup);
  // The result is set before the release, because the waiting job may read it as soon as it is let
  // go. Zero makes the preparation fail.
  lf::g_generate.result = 0;
  lf::g_generate.release();
  ASSERT_TRUE(b.finish_job());
  EXPECT_TRUE(b.m->setup_open);
  EXPECT_EQ(b.m->setup_step, 1);
  EXPECT_FALSE(b.m->bios_return_to_setup);
  EXPECT_STREQ(b.m->settings.bios_path, "");
  EXPECT_STREQ(b.m->error_text, "Disc prepare failed.");
}

// Finishing setup and launching are separate gates. They differ in two rows: a required setup that
// has not generated yet, and netplay without good disc tracks, both hold back finishing but not
// launching.
TEST(LauncherSetup, FinishAndLaunchGates) {
  struct Case {
    const char* name;
    bool finish;
    bool launch;
  };
  const Case cases[] = {
      {"ready", true, true},         {"no game", false, false},      {"rejected disc", false, false},
      {"warned disc", true, true},   {"job", false, false},          {"bios unusable", false, false},
      {"required, not generated", false, true}, {"required, generated", true, true},
      {"netplay, no tracks", false, true},      {"patch on, no file", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    b.with_setup_host();
    const std::string name = c.name;
    // rfind with position 0 can match at the start alone, so this is a prefix test that catches
    // both "required" rows.
    if (name.rfind("required", 0) == 0) b.cfg.setup_required = 1;
    b.init(name == "no game"         ? ""
           : name == "rejected disc" ? b.make_file("bad.cue")
           : name == "warned disc"   ? b.make_file("warn.cue")
                                     : b.make_file("game.cue"));
    if (name == "job") b.m->job_running = true;
    if (name == "bios unusable") {
      lf::copy_settings_text(b.m->settings.bios_path, b.make_file("junk.bin"));
      launcher_model_refresh_bios_status(b.m);
    }
    if (name == "required, generated") b.m->generate_done = true;
    if (name == "netplay, no tracks") {
      b.m->netplay_available = true;
      b.m->disc_tracks_ok = 0;
    }
    if (name == "patch on, no file") {  // patching is not offered on a disc
      b.m->settings.rom_patch_enabled = 1;
    }
    EXPECT_EQ(launcher_model_can_finish_setup(b.m), c.finish ? 1 : 0);
    EXPECT_EQ(launcher_model_can_launch(b.m), c.launch ? 1 : 0);
    b.m->job_running = false;
  }
}

TEST(LauncherSetup, FinishWritesTheSidecarsAndCloses) {
  Bench b;
  b.with_setup_host();
  const std::string game = b.make_file("game.cue");
  b.init(game);
  b.m->setup_open = true;
  // Both texts are filled first, so finding them empty afterwards shows that finishing clears
  // them.
  lf::copy_settings_text(b.m->status_text, "status");
  lf::copy_settings_text(b.m->error_text, "error");
  launcher_model_finish_setup(b.m);
  EXPECT_FALSE(b.m->setup_open);
  EXPECT_STREQ(b.m->status_text, "");
  EXPECT_STREQ(b.m->error_text, "");
  EXPECT_EQ(psx_test::read_file("rom.cfg"), game + "\n");
  EXPECT_EQ(lf::g_persist.game, game);
  EXPECT_EQ(lf::g_persist.bios, "");
}

// A cartridge launch depends on the checksum and, once patching is switched on, on a patch path.
// The checks are added one after another, so each change of the answer comes from the line just
// before it.
TEST(LauncherSetup, CartridgeLaunchNeedsItsChecks) {
  Bench b;
  b.cfg.console_name = "SUPER NINTENDO";
  b.cfg.bios_choice_offered = 0;
  b.cfg.disc_verify = nullptr;
  b.cfg.rom_crc32_valid = 1;
  // The made file does not have this checksum, so init leaves rom_crc_ok false.
  b.cfg.rom_crc32 = 0x12345678;
  b.cfg.rom_patch_offered = 1;
  b.init(b.make_file("game.sfc"));
  EXPECT_FALSE(b.m->rom_crc_ok);
  EXPECT_EQ(launcher_model_can_launch(b.m), 0);
  b.m->rom_crc_ok = true;
  EXPECT_EQ(launcher_model_can_launch(b.m), 1);
  b.m->settings.rom_patch_enabled = 1;
  EXPECT_EQ(launcher_model_can_launch(b.m), 0);
  // No such file is created here: for this gate a filled path is enough.
  lf::copy_settings_text(b.m->settings.rom_patch_path, "p.ips");
  EXPECT_EQ(launcher_model_can_launch(b.m), 1);
}

TEST(LauncherSetup, NetplayDiscOk) {
  Bench b;
  b.init(b.make_file("game.cue"));
  EXPECT_FALSE(launcher_model_netplay_disc_ok(b.m));
  b.m->netplay_available = true;
  EXPECT_TRUE(launcher_model_netplay_disc_ok(b.m));
  b.m->disc_identity[0] = 0;
  EXPECT_FALSE(launcher_model_netplay_disc_ok(b.m));
  // The identity is made non-empty again first, so the last refusal can come from the verdict
  // alone.
  b.m->disc_identity[0] = 'x';
  b.m->disc_verdict = 2;
  EXPECT_FALSE(launcher_model_netplay_disc_ok(b.m));
}

TEST(LauncherSetup, MediaConfirmOnly) {
  Bench b;
  b.init();
  EXPECT_FALSE(launcher_model_setup_media_confirm_only(b.m));
  Bench h;
  h.with_setup_host();
  h.init();
  EXPECT_TRUE(launcher_model_setup_media_confirm_only(h.m));
  h.m->setup_required = true;
  EXPECT_FALSE(launcher_model_setup_media_confirm_only(h.m));
}

// Without the toolchain step the gate is open whatever else goes on. With it, the toolchain has to
// be ready, a pending update has to be skipped, and no job may run.
TEST(LauncherToolchain, AdvanceAndSkip) {
  Bench off;
  off.with_setup_host(false);
  off.init();
  off.m->job_running = true;
  EXPECT_TRUE(launcher_model_can_advance_toolchain(off.m));  // even while a job runs
  off.m->job_running = false;

  Bench b;
  b.with_setup_host(true);
  b.init();
  b.m->tc_auto_download = false;
  b.m->tc_ready = false;
  EXPECT_FALSE(launcher_model_can_advance_toolchain(b.m));
  b.m->tc_ready = true;
  EXPECT_TRUE(launcher_model_can_advance_toolchain(b.m));
  b.m->tc_update_available = true;
  EXPECT_FALSE(launcher_model_can_advance_toolchain(b.m));
  // Starting from step 0 makes the move to step 1 visible.
  b.m->setup_step = 0;
  launcher_model_skip_toolchain_update(b.m);
  EXPECT_TRUE(b.m->tc_update_skipped);
  EXPECT_EQ(b.m->setup_step, 1);
  EXPECT_STREQ(b.m->status_text, "Keeping current toolchain — continue with BIOS and disc.");
  EXPECT_TRUE(launcher_model_can_advance_toolchain(b.m));
  b.m->job_running = true;
  EXPECT_FALSE(launcher_model_can_advance_toolchain(b.m));
  b.m->job_running = false;
}

TEST(LauncherToolchain, EnsureChoosesReuseOrAJob) {
  struct Case {
    const char* name;
    // ready is what the model already believes, while ready_now is what the fake check answers
    // when asked again. The "ready now" row has the first false and the second true, and still
    // ends in reuse.
    bool ready, update, skipped, auto_dl, zip, callback, ready_now;
    const char* status;
    const char* error;
    int mode;  // -1 no job
    const char* title;
  };
  // Three outcomes: a status without a job means reuse, an error without a job means refusal, and
  // a mode from 0 to 2 means a job for the zip, the download or the update. "update" and "update
  // skipped" differ in the skipped flag alone, which turns the job into reuse.
  const Case cases[] = {
      {"ready", true, false, false, true, false, true, false, "Using existing portable toolchain.", "", -1, ""},
      {"ready now", false, false, false, true, false, true, true, "Using existing portable toolchain.", "", -1, ""},
      {"update skipped", true, true, true, true, false, true, false, "Using existing portable toolchain.", "", -1,
       ""},
      {"no callback", false, false, false, true, false, false, false, "",
       "Toolchain install is not available in this build.", -1, ""},
      {"nothing chosen", false, false, false, false, false, true, false, "",
       "Select a cmake-clang-v1 toolchain zip, or enable automatic download.", -1, ""},
      {"zip", false, false, false, false, true, true, false, "Installing toolchain from zip…", "", 0,
       "Installing build tools…"},
      {"download", false, false, false, true, false, true, false, "Downloading portable cmake/clang…", "", 1,
       "Installing build tools…"},
      {"update", true, true, false, true, false, true, false, "Downloading toolchain update…", "", 2,
       "Updating build tools…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    b.with_setup_host(true);
    if (!c.callback) b.cfg.ensure_toolchain = nullptr;
    b.init();
    b.m->tc_ready = c.ready;
    b.m->tc_update_available = c.update;
    b.m->tc_update_skipped = c.skipped;
    b.m->tc_auto_download = c.auto_dl;
    lf::copy_settings_text(b.m->tc_zip_path, c.zip ? "/packs/cmake-clang-v1-linux-x64.zip" : "");
    lf::g_toolchain_ready = c.ready_now;
    // Cleared after init, so that the texts compared below come from the start call.
    b.m->status_text[0] = b.m->error_text[0] = 0;
    b.m->setup_step = 0;
    launcher_model_start_ensure_toolchain(b.m);
    EXPECT_STREQ(b.m->status_text, c.status);
    EXPECT_STREQ(b.m->error_text, c.error);
    EXPECT_EQ(b.m->job_running, c.mode >= 0);
    if (c.mode < 0) {
      // Reuse moves on to step 1; a refusal stays at step 0, where the player can still choose a
      // zip or the download.
      EXPECT_EQ(b.m->setup_step, *c.error ? 0 : 1);
      continue;
    }
    EXPECT_STREQ(b.m->job_title, c.title);
    // The job calls the hook in its own time, so mode and zip are read after the first call has
    // been seen.
    ASSERT_TRUE(lf::g_toolchain.wait_calls(1));
    EXPECT_EQ(lf::g_toolchain.mode, c.mode);
    EXPECT_EQ(lf::g_toolchain.zip, c.mode == 0 ? "/packs/cmake-clang-v1-linux-x64.zip" : "<null>");
  }
  // With no setup host there is nothing to install: the call marks the toolchain ready and moves
  // on at once.
  Bench off;
  off.init();
  launcher_model_start_ensure_toolchain(off.m);
  EXPECT_TRUE(off.m->tc_ready);
  EXPECT_EQ(off.m->setup_step, 1);
}

}  // namespace
