/*
 * Drives the launcher model's BIOS choice and compares the stored path, the status flags, the
 * message and the line written to bios.cfg. A Bench supplies config, model and folder: changes to
 * b.cfg come before init(), later ones go to the model, and the name of a made file decides what
 * the check says about it. A requested file is stored when usable, refused with a message, or
 * staged when the build would have to be regenerated. A staged file becomes the setting after a
 * confirmation, or at once in the setup dialog, and bios_previous_path allows the way back while
 * bios_revert_pending is set.
 */
#include <string>

#include "launcher/launcher_bios.h"
#include "launcher/launcher_jobs.h"
#include "launcher_features/feature_fixture.h"

namespace {

using lf::Bench;

// What a refresh should leave in the model. A retail image is not ok but asks for a rebuild, which
// sets it apart from junk; a differing checksum is just a warning and stays ok.
struct BiosStatusCase {
  const char* file;  // in the working folder; "" for the built-in BIOS, "missing.bin" not made
  bool with_verify;
  bool ok, crc_warning, needs_rebuild;
  const char* message;
};

TEST(LauncherBios, RefreshStatus) {
  const BiosStatusCase cases[] = {
      {"plain.bin", false, true, false, false, ""},
      {"missing.bin", false, false, false, false, "BIOS file not found."},
      {"", false, true, false, false, "Using OpenBIOS."},
      {"", true, true, false, false, "Using OpenBIOS."},
      {"good.bin", true, true, false, false, "BIOS OK"},
      {"warn.bin", true, true, true, false, "Checksum differs"},
      {"retail.bin", true, false, false, true, ""},
      {"junk.bin", true, false, false, false, "Not a BIOS image"},
      {"fail.bin", true, false, false, false, "BIOS verification failed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.with_verify ? " checked" : " unchecked"));
    Bench b;
    // Has to come before init(): the model has a bios_verify of its own, and changing the config
    // afterwards is not what these rows try.
    if (!c.with_verify) b.cfg.bios_verify = nullptr;
    b.init();
    std::string path;
    // missing.bin gets a path in the folder but no file, so the refresh meets a well-formed path
    // with nothing behind it.
    if (*c.file) path = std::string(c.file) == "missing.bin" ? b.dir.file(c.file) : b.make_file(c.file);
    // Writes the setting directly, past the request functions, so that the refresh alone is
    // tested, without staging or saving.
    lf::copy_settings_text(b.m->settings.bios_path, path);
    launcher_model_refresh_bios_status(b.m);
    EXPECT_EQ(b.m->bios_ok, c.ok);
    EXPECT_EQ(b.m->bios_crc_warning, c.crc_warning);
    EXPECT_EQ(b.m->bios_needs_rebuild, c.needs_rebuild);
    EXPECT_STREQ(b.m->bios_message, c.message);
  }
  Bench b;
  // Without a BIOS choice the path does not matter: the same missing file that fails above now
  // counts as ok and gives no message.
  b.cfg.bios_choice_offered = 0;
  b.init();
  lf::copy_settings_text(b.m->settings.bios_path, b.dir.file("missing.bin"));
  launcher_model_refresh_bios_status(b.m);
  EXPECT_TRUE(b.m->bios_ok);
  EXPECT_STREQ(b.m->bios_message, "");
}

// Whether the build can boot its open BIOS is the check's answer for the
// empty path, whatever BIOS is chosen; without a check, or without a BIOS
// choice, it can.
TEST(LauncherBios, OpenBiosAvailableIsTheChecksAnswerForTheEmptyPath) {
  // The two lambdas testing p[0] accept any path but the empty one, so they tell the open BIOS
  // from a chosen file. In the third row that refusal has no effect because no choice is offered.
  // A check that returns 0 has failed to answer, which counts as not available.
  const struct {
    BrenmarkLauncherCBiosVerifyFn verify;
    bool offered;
    bool available;
  } cases[] = {
      {lf::test_bios_verify, true, true},
      {[](const char* p, BrenmarkLauncherCBiosVerify* out) { out->ok = p[0] != 0; return 1; }, true, false},
      {[](const char* p, BrenmarkLauncherCBiosVerify* out) { out->ok = p[0] != 0; return 1; }, false, true},
      {[](const char*, BrenmarkLauncherCBiosVerify*) { return 0; }, true, false},
      {nullptr, true, true},
  };
  for (const auto& c : cases) {
    Bench b;
    b.cfg.bios_verify = c.verify;
    b.cfg.bios_choice_offered = c.offered;
    b.init();
    EXPECT_EQ(b.m->openbios_available, c.available);
    // The second row's check accepts this file, yet the flag must stay false: refreshing the
    // status of a chosen BIOS may not overwrite the answer given for the empty path.
    lf::copy_settings_text(b.m->settings.bios_path, b.make_file("good.bin"));
    launcher_model_refresh_bios_status(b.m);
    EXPECT_EQ(b.m->openbios_available, c.available);
  }
}

TEST(LauncherBios, RequestStoresAUsableFile) {
  Bench b;
  b.init();
  b.make_file("good.bin");
  launcher_model_request_bios_path(b.m, "good.bin");  // relative: made absolute
  EXPECT_STREQ(b.m->settings.bios_path, b.dir.file("good.bin").c_str());
  EXPECT_TRUE(b.m->bios_ok);
  // The file holds the absolute path and a newline, nothing else.
  EXPECT_EQ(psx_test::read_file("bios.cfg"), b.dir.file("good.bin") + "\n");
  // Another letter case is another file here: without a check it is stored,
  // and missing.
  b.m->bios_verify = nullptr;
  // This file does not exist under that spelling. Without a check the request stores the path
  // anyway, and the refresh then reports it as not found.
  launcher_model_request_bios_path(b.m, b.dir.file("GOOD.bin").c_str());
  EXPECT_STREQ(b.m->settings.bios_path, b.dir.file("GOOD.bin").c_str());
  EXPECT_FALSE(b.m->bios_ok);
  EXPECT_STREQ(b.m->bios_message, "BIOS file not found.");
  // The built-in BIOS is remembered as an empty line.
  launcher_model_request_bios_path(b.m, "");
  EXPECT_STREQ(b.m->settings.bios_path, "");
  EXPECT_STREQ(b.m->bios_message, "Using OpenBIOS.");
  EXPECT_EQ(psx_test::read_file("bios.cfg"), "\n");
}

TEST(LauncherBios, RequestTheCurrentPathDoesNothing) {
  Bench b;
  b.init();
  const std::string good = b.make_file("good.bin");
  launcher_model_request_bios_path(b.m, good.c_str());
  // Removing the file and blanking the message sets a trap: a request that saves or refreshes in
  // spite of the unchanged path would bring one of them back.
  std::remove("bios.cfg");
  b.m->bios_message[0] = 0;
  launcher_model_request_bios_path(b.m, good.c_str());
  // The comparison comes after the path is made absolute, so the relative spelling of the same
  // file is no change either.
  launcher_model_request_bios_path(b.m, "good.bin");
  EXPECT_STREQ(b.m->bios_message, "");
  EXPECT_FALSE(psx_test::file_exists("bios.cfg"));
  launcher_model_request_bios_path(b.m, "");
  // Null means the same as the empty path, the built-in BIOS.
  launcher_model_request_bios_path(b.m, nullptr);
  EXPECT_STREQ(b.m->settings.bios_path, "");
}

TEST(LauncherBios, UnusableFilesOnlyShowTheirMessage) {
  Bench b;
  b.init();
  const std::string good = b.make_file("good.bin");
  launcher_model_request_bios_path(b.m, good.c_str());
  launcher_model_request_bios_path(b.m, b.make_file("junk.bin").c_str());
  // The message speaks of the refused file while the setting keeps the earlier one, so message and
  // setting do not belong together here.
  EXPECT_STREQ(b.m->settings.bios_path, good.c_str());
  EXPECT_STREQ(b.m->bios_message, "Not a BIOS image");
  EXPECT_FALSE(b.m->bios_confirm_open);
}

// A retail image the build lacks is staged: outside the setup dialog the
// switch waits for a confirmation, inside it the switch happens at once.
TEST(LauncherBios, RetailImagesAreStaged) {
  struct Case {
    const char* file;
    bool in_dialog;
    const char* message;
  };
  // fail.bin is staged like a retail image, unlike junk.bin in the test above, which is refused.
  // The check may bring its own text, as for retail_msg.bin; retail.bin brings none and gets the
  // standard sentence.
  const Case cases[] = {
      {"retail.bin", false,
       "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS)."},
      {"retail_msg.bin", false, "Retail image: rebuild needed"},
      {"fail.bin", false, "BIOS verification failed."},
      {"retail.bin", true,
       "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS)."},
      {"fail.bin", true, "BIOS verification failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.in_dialog ? " in the dialog" : " outside"));
    Bench b;
    b.init();
    const std::string good = b.make_file("good.bin");
    launcher_model_request_bios_path(b.m, good.c_str());
    const std::string retail = b.make_file(c.file);
    // Set by hand to pick the branch; the request reads it to choose between asking first and
    // switching at once.
    b.m->setup_open = c.in_dialog;
    launcher_model_request_bios_path(b.m, retail.c_str());
    EXPECT_STREQ(b.m->bios_staged_path, retail.c_str());
    EXPECT_STREQ(b.m->bios_message, c.message);
    if (!c.in_dialog) {
      EXPECT_TRUE(b.m->bios_confirm_open);
      EXPECT_STREQ(b.m->settings.bios_path, good.c_str());
      // Cancelling drops the staged path and also refreshes the status, so the message again
      // describes the BIOS that is still set.
      launcher_model_bios_confirm_cancel(b.m);
      EXPECT_FALSE(b.m->bios_confirm_open);
      EXPECT_STREQ(b.m->bios_staged_path, "");
      EXPECT_STREQ(b.m->settings.bios_path, good.c_str());
      EXPECT_STREQ(b.m->bios_message, "BIOS OK");
    } else {
      EXPECT_FALSE(b.m->bios_confirm_open);
      EXPECT_STREQ(b.m->settings.bios_path, retail.c_str());
      EXPECT_TRUE(b.m->bios_revert_pending);
      EXPECT_STREQ(b.m->bios_previous_path, good.c_str());
      // A second switch keeps the BIOS the first one replaced.
      const std::string other = b.make_file("retail_msg.bin");
      // The setting now goes from retail.bin to retail_msg.bin, but the path to return to stays
      // good.bin. Had it moved along, the revert below would end at a BIOS the build does not
      // contain.
      launcher_model_request_bios_path(b.m, other.c_str());
      EXPECT_STREQ(b.m->bios_previous_path, good.c_str());
      lm_bios_revert_uncommitted(b.m);
      EXPECT_STREQ(b.m->settings.bios_path, good.c_str());
      EXPECT_FALSE(b.m->bios_revert_pending);
    }
  }
}

TEST(LauncherBios, ConfirmStartsGenerateAndRebuild) {
  Bench b;
  b.with_setup_host();
  const std::string game = b.make_file("game.cue");
  b.init(game);
  // The setup dialog is closed here, so the request opens the confirmation and leaves the setting
  // alone.
  launcher_model_request_bios_path(b.m, b.make_file("retail.bin").c_str());
  ASSERT_TRUE(b.m->bios_confirm_open);
  launcher_model_bios_confirm_accept(b.m);
  EXPECT_FALSE(b.m->bios_confirm_open);
  EXPECT_TRUE(b.m->bios_revert_pending);
  // The BIOS before the switch was the built-in one, so an empty previous path is a real target;
  // bios_revert_pending is what tells whether there is anything to undo.
  EXPECT_STREQ(b.m->bios_previous_path, "");
  EXPECT_TRUE(b.m->job_running);
  EXPECT_TRUE(b.m->bios_needs_rebuild);
  // Ignored while the job runs.
  launcher_model_request_bios_path(b.m, b.make_file("retail_msg.bin").c_str());
  // It is the accept that has no effect: the request before it still opens the confirmation, and
  // the accept leaves it open because job_running is set.
  launcher_model_bios_confirm_accept(b.m);
  EXPECT_TRUE(b.m->bios_confirm_open);
  // The generator's input can be read once the job has called it, so the test waits for that call
  // first.
  ASSERT_TRUE(lf::g_generate.wait_calls(1));
  EXPECT_EQ(lf::g_generate.input, game);
}

TEST(LauncherBios, KickGenerateFallsBack) {
  // Without a setup host the switch is undone at once.
  {
    Bench b;
    // No with_setup_host() here, so accepting finds nothing that could generate. The setting
    // returns to the empty path it had before.
    b.init(b.make_file("game.cue"));
    launcher_model_request_bios_path(b.m, b.make_file("retail.bin").c_str());
    launcher_model_bios_confirm_accept(b.m);
    EXPECT_STREQ(b.m->settings.bios_path, "");
    EXPECT_FALSE(b.m->bios_revert_pending);
    EXPECT_FALSE(b.m->job_running);
  }
  // Build tools missing: back to the dialog's first step when it came from
  // there, else the switch is undone.
  for (bool from_setup : {true, false}) {
    Bench b;
    b.with_setup_host(true);
    b.init(b.make_file("game.cue"));
    // Overrides what init() found out, so that accepting stops at the tools although a game is
    // set.
    b.m->tc_ready = false;
    b.m->bios_return_to_setup = from_setup;
    launcher_model_request_bios_path(b.m, b.make_file("retail.bin").c_str());
    launcher_model_bios_confirm_accept(b.m);
    EXPECT_FALSE(b.m->job_running);
    // The flag is used up in both cases, so a later attempt from outside does not lead into the
    // dialog.
    EXPECT_FALSE(b.m->bios_return_to_setup);
    EXPECT_EQ(b.m->setup_open, from_setup);
    if (from_setup) {
      EXPECT_EQ(b.m->setup_step, 0);
      // On the way through the dialog the switch is kept, still open to being undone, since the
      // user can go on once the tools are there.
      EXPECT_TRUE(b.m->bios_revert_pending);
    } else {
      EXPECT_STREQ(b.m->settings.bios_path, "");
    }
  }
  // Ready tools, but no game: undone, and the dialog opens on its disc step.
  {
    Bench b;
    b.with_setup_host(true);
    lf::g_toolchain_ready = 1;
    b.init();
    // Closed for two reasons: with the dialog open the request would switch at once without a
    // confirmation, and finding it open below has to be the work of the accept.
    b.m->setup_open = false;
    launcher_model_request_bios_path(b.m, b.make_file("retail.bin").c_str());
    launcher_model_bios_confirm_accept(b.m);
    EXPECT_TRUE(b.m->tc_ready);
    EXPECT_STREQ(b.m->settings.bios_path, "");
    EXPECT_TRUE(b.m->setup_open);
    // Step 0 is where the tools are dealt with, as above; with the tools ready the dialog starts
    // one step further, at the disc.
    EXPECT_EQ(b.m->setup_step, 1);
  }
}

TEST(LauncherBios, PlayPrompt) {
  Bench b;
  b.with_setup_host();
  b.init(b.make_file("game.cue"));
  launcher_model_request_bios_path(b.m, b.make_file("retail.bin").c_str());
  // Leaves the built-in BIOS set and nothing staged, so the prompt below is tried with a usable
  // BIOS.
  launcher_model_bios_confirm_cancel(b.m);
  launcher_model_bios_play_prompt(b.m);
  EXPECT_TRUE(b.m->bios_play_prompt);
  launcher_model_bios_play_cancel(b.m);
  EXPECT_FALSE(b.m->bios_play_prompt);
  // The current BIOS is usable: nothing to switch to.
  launcher_model_bios_play_prompt(b.m);
  launcher_model_bios_play_use_openbios(b.m);
  EXPECT_FALSE(b.m->bios_play_prompt);
  EXPECT_STREQ(b.m->settings.bios_path, "");
  launcher_model_bios_play_prompt(b.m);
  // Goes straight to the job without another confirmation, and does so even though the current
  // BIOS needs no rebuild.
  launcher_model_bios_play_generate(b.m);
  EXPECT_FALSE(b.m->bios_play_prompt);
  EXPECT_TRUE(b.m->job_running);
}

TEST(LauncherBios, BlocksPlay) {
  struct Case {
    const char* game;  // "" none
    const char* bios;  // "" built-in
    bool offered;
    bool job;
    // True when a choice is offered, no job runs, the game itself could be played and the BIOS is
    // not ok. With bad.cue or no game the BIOS is not what stands in the way, so the answer is
    // false; a game with a mere warning, warn.cue, still counts as playable.
    bool blocks;
  };
  const Case cases[] = {
      {"game.cue", "retail.bin", true, false, true},   {"game.cue", "junk.bin", true, false, true},
      {"game.cue", "good.bin", true, false, false},    {"game.cue", "", true, false, false},
      {"game.cue", "retail.bin", false, false, false}, {"game.cue", "retail.bin", true, true, false},
      {"", "retail.bin", true, false, false},          {"bad.cue", "retail.bin", true, false, false},
      {"warn.cue", "retail.bin", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.game) + " / " + c.bios);
    Bench b;
    b.cfg.bios_choice_offered = c.offered;
    b.init(*c.game ? b.make_file(c.game) : "");
    lf::copy_settings_text(b.m->settings.bios_path, *c.bios ? b.make_file(c.bios) : "");
    // The path was written past the request functions, so the flags have to be brought up to date
    // before the question is asked.
    launcher_model_refresh_bios_status(b.m);
    b.m->job_running = c.job;
    EXPECT_EQ(launcher_model_bios_blocks_play(b.m), c.blocks ? 1 : 0);
    // No job stands behind the flag, so it is taken back before the Bench is torn down.
    b.m->job_running = false;
  }
  EXPECT_EQ(launcher_model_bios_blocks_play(nullptr), 0);
}

TEST(LauncherBios, SetBiosPath) {
  Bench b;
  b.init();
  b.m->bios_revert_pending = true;
  lf::copy_settings_text(b.m->bios_staged_path, "x");
  // Stores the path without asking, even for a retail image, and clears what an earlier switch
  // left: the pending revert and the staged path. Unlike a request, it makes the new choice final,
  // with no way back to the previous one.
  launcher_model_set_bios_path(b.m, b.make_file("retail.bin").c_str());
  EXPECT_STREQ(b.m->settings.bios_path, b.dir.file("retail.bin").c_str());
  EXPECT_FALSE(b.m->bios_revert_pending);
  EXPECT_STREQ(b.m->bios_staged_path, "");
  EXPECT_TRUE(b.m->bios_needs_rebuild);
  EXPECT_EQ(psx_test::read_file("bios.cfg"), b.dir.file("retail.bin") + "\n");
  launcher_model_set_bios_path(b.m, nullptr);
  EXPECT_STREQ(b.m->settings.bios_path, "");
}

}  // namespace
