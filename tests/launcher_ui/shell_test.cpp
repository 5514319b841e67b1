// The launcher window's screens in headless ImGui frames over a real model:
// panel registry, footer and PLAY, tabs, dialogs, game and save panels.
#include <gtest/gtest.h>

#include <SDL_scancode.h>
#include <imgui_internal.h>

#include <cstdlib>

#include <cstring>
#include <string>
#include <vector>

#include "support/fake_lobby.h"
#include "imgui_headless.h"
#include "launcher/launcher_bios.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/dialogs.h"
#include "launcher/ui/file_browser.h"
#include "launcher/ui/footer.h"
#include "launcher/ui/frame_loop.h"
#include "launcher/ui/game_panel.h"
#include "launcher/ui/main_screen.h"
#include "launcher/ui/panels.h"
#include "launcher/ui/save_panel.h"
#include "launcher/ui/ui_assets.h"
#include "support/test_support.h"

namespace {

// The answer comes from the path alone and the file is never read, so a cue holding just "x"
// passes as a disc. "bad" anywhere in the path gives verdict 3, otherwise the verdict is 1.
int verify_ok(const char* path, BrenmarkLauncherCDiscVerify* out) {
  std::snprintf(out->serial, sizeof out->serial, "%s", "SLUS-00001");
  std::snprintf(out->region, sizeof out->region, "%s", "NTSC-U");
  out->header_ok = 1;
  out->verdict = std::strstr(path, "bad") ? 3 : 1;
  return 1;
}

// A test fills config and settings and then calls init. It may call init again to start over in
// the same test: PlayCommitsModsThenPlays relies on that to bring result back from 1 to 0.
struct Shell : ::testing::Test {
  Shell() : ui(1100.0f, 880.0f) {
    // Zeroing leaves the callbacks null and the offers off, so each test switches on just the
    // features it is about.
    std::memset(&config, 0, sizeof config);
    std::memset(&settings, 0, sizeof settings);
    config.title = "Demo";
    config.console_name = "PLAYSTATION";
    config.console_id = "psx";
    config.media_noun = "Disc";
    config.disc_verify = verify_ok;
    // The panels and dialogs are drawn with this global theme, so it must be set before the first
    // frame. The style is built from it in the body, when the ui member already exists.
    g_th = launcher_theme_for_console("psx");
    launcher_build_style(*g_th);
  }
  void init(const char* game = nullptr) { launcher_model_init(&model, &settings, &config, game); }
  // Text the frame's main window showed: ImGui logs it to the clipboard
  // when that window ends.
  std::string shown(int width = 1100) {
    // The clipboard callback is a plain function pointer, so its lambda can't capture. The buffer
    // is static for that reason, is cleared on each call and is returned as a copy.
    static std::string text;
    text.clear();
    ImGui::GetIO().SetClipboardTextFn = [](void*, const char* t) { text += t; };
    ui.bare_frame([&] {
      // Logging must start before anything is drawn, since ImGui records text as the items are
      // submitted. A button is recorded with brackets, as "[ Cancel ]", which tells it apart from
      // the same words in a sentence.
      ImGui::LogToClipboard();
      draw_ui(&model, *g_th, width, 0);
      // LogFinish is what hands the collected text to the clipboard callback. If a window's end
      // has not done it already, it is done here, or the result would be empty.
      if (ImGui::GetCurrentContext()->LogEnabled) ImGui::LogFinish();
    });
    return text;
  }
  int open_popups() { return ImGui::GetCurrentContext()->OpenPopupStack.Size; }
  // OpenPopup pushes an entry whose Window stays null until the popup is submitted, so "" means
  // that no popup is open or that the top one is not drawn yet. A modal's window name is its full
  // title, with any "##" suffix.
  std::string top_popup() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.OpenPopupStack.Size == 0 || !g.OpenPopupStack.back().Window) return "";
    return g.OpenPopupStack.back().Window->Name;
  }

  // Declared first, so it is constructed before the other members and destroyed after them.
  HeadlessImGui ui;
  BrenmarkLauncherCConfig config;
  BrenmarkLauncherCSettings settings;
  LauncherModel model;
};

// The three arrays run in parallel with the registry: entry 3 is "save", on view 0 in column 2.
// Lookup must return the address of the registry's own entry, not of a copy.
TEST(PanelRegistry, TwelveEntriesInOrder) {
  const char* names[kPanelCount] = {"game",  "controller", "identity", "save",    "tpak",    "video",
                                    "audio", "input",      "system",   "solar",   "hotkeys", "controller_config"};
  const int views[kPanelCount] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2};
  const int columns[kPanelCount] = {0, 1, 1, 2, 2, 0, 1, 1, 1, 1, 2, 2};
  const LauncherPanelDesc* all = launcher_panels_all();
  for (int i = 0; i < kPanelCount; ++i) {
    EXPECT_STREQ(all[i].name, names[i]);
    EXPECT_EQ(all[i].view, views[i]) << names[i];
    EXPECT_EQ(all[i].column, columns[i]) << names[i];
    EXPECT_EQ(launcher_panel_find(names[i]), &all[i]);
  }
  EXPECT_EQ(launcher_panel_find("controller_config"), &all[11]);
  // Lookup is case-sensitive, and a null name finds nothing.
  EXPECT_EQ(launcher_panel_find("Game"), nullptr);
  EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
  EXPECT_FALSE(launcher_panel_available(nullptr, nullptr));
  // The game panel is available even with a null model, so its rule can't depend on one.
  EXPECT_TRUE(launcher_panel_available(launcher_panel_find("game"), nullptr));
}

TEST_F(Shell, AvailabilityRules) {
  init();
  // The test works on its own copy of the profile, so changing save_kind leaves the profile that
  // init picked as it was. The copy has to live as long as the model points to it.
  LauncherSystemProfile prof = *model.profile;
  model.profile = &prof;
  struct Case {
    int save_kind;
    bool battery;
    // Kind 2 shows the save panel without a battery offer, kind 1 needs the offer, and kind 0
    // stays hidden even with it.
    int want;
  } cases[] = {{2, false, 1}, {1, false, 0}, {1, true, 1}, {0, true, 0}};
  for (const Case& c : cases) {
    prof.save_kind = c.save_kind;
    model.battery_save_offered = c.battery;
    EXPECT_EQ(avail_save(&model), c.want) << c.save_kind << c.battery;
  }
  // Without a profile there is no save kind to judge, and the panel counts as unavailable.
  model.profile = nullptr;
  EXPECT_EQ(avail_save(&model), 0);
  model.tpak_slot_count = 0;
  EXPECT_EQ(avail_tpak(&model), 0);
  model.tpak_slot_count = 2;
  EXPECT_EQ(avail_tpak(&model), 1);
  model.identity_offered = true;
  model.system_panel_offered = false;
  model.solar_offered = true;
  EXPECT_EQ(avail_identity(&model), 1);
  EXPECT_EQ(avail_system(&model), 0);
  EXPECT_EQ(avail_solar(&model), 1);
}

// Several reasons can hold at once, but the tooltip gives just one, so their order matters: BIOS,
// then disc serial, then disc verdict, then the running job. Each step below clears the earlier
// reason to reach the next.
TEST_F(Shell, PlayTooltipFirstMatch) {
  psx_test::TempDir dir;
  psx_test::write_file(dir.file("game.cue"), "x");
  char buf[128];
  init();
  // No disc is chosen yet either, so this also shows that the BIOS reason wins over the disc
  // reason.
  model.bios_choice_offered = true;
  model.bios_ok = false;
  EXPECT_STREQ(footer_play_tooltip(&model, buf, sizeof buf),
               "Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
  // bios_ok is still false here: a bad BIOS counts only while the BIOS choice is offered.
  model.bios_choice_offered = false;
  EXPECT_STREQ(footer_play_tooltip(&model, buf, sizeof buf), "Select a valid Disc first");
  init(dir.file("game.cue").c_str());
  ASSERT_TRUE(model.game_selected);
  EXPECT_EQ(footer_play_tooltip(&model, buf, sizeof buf), nullptr);  // PLAY is enabled
  std::strcpy(model.disc_serial, "--");  // an unread disc: its serial rule comes before the verdict's
  model.disc_verdict = 0;
  EXPECT_STREQ(footer_play_tooltip(&model, buf, sizeof buf), "Select a valid Disc first");
  std::strcpy(model.disc_serial, "SLUS-00001");
  model.disc_verdict = 3;
  EXPECT_STREQ(footer_play_tooltip(&model, buf, sizeof buf), "Select a verified Disc first");
  // A good verdict is put back first, or its message would hide the one about the job.
  model.disc_verdict = 1;
  model.job_running = true;
  EXPECT_STREQ(footer_play_tooltip(&model, buf, sizeof buf), "Wait for the current setup job to finish");
}

// The provider table takes plain function pointers, so the fake keeps its state in static members.
// That state outlives a test, and a test that sets error puts it back to "" when done.
struct FakeProvider {
  static int commit_ok(void*, const char* path) {
    last_path = path;
    return 1;
  }
  static int commit_fail(void*, const char*) { return 0; }
  static const char* error_text(void*) { return error; }
  static int no_packages(void*) { return 0; }
  static int no_package(void*, int, BrenmarkLauncherCModPackage*) { return 0; }
  static std::string last_path;
  static const char* error;
};
std::string FakeProvider::last_path;
const char* FakeProvider::error = "";

// A commit runs before PLAY sets result, and a failed one leaves result at 0. The model reaches
// the provider through the pointer in config, so a slot filled after init still takes effect.
TEST_F(Shell, PlayCommitsModsThenPlays) {
  psx_test::TempDir dir;
  psx_test::write_file(dir.file("game.cue"), "x");
  BrenmarkLauncherCModProvider mp;
  std::memset(&mp, 0, sizeof mp);
  config.mod_provider = &mp;
  init(dir.file("game.cue").c_str());
  footer_play(&model);  // no commit slot: plays at once
  EXPECT_EQ(model.result, 1);

  init(dir.file("game.cue").c_str());
  mp.commit = FakeProvider::commit_ok;
  footer_play(&model);
  EXPECT_EQ(model.result, 1);
  // The commit receives the path of the selected disc.
  EXPECT_EQ(FakeProvider::last_path, dir.file("game.cue"));

  init(dir.file("game.cue").c_str());
  mp.commit = FakeProvider::commit_fail;
  footer_play(&model);
  EXPECT_EQ(model.result, 0);
  // A provider without an error callback gets the general message.
  EXPECT_STREQ(model.mod_status, "The mod operation failed.");
  mp.error = FakeProvider::error_text;
  FakeProvider::error = "Conflict between A and B";
  footer_play(&model);
  EXPECT_EQ(model.result, 0);
  EXPECT_STREQ(model.mod_status, "Conflict between A and B");
  // An empty error text counts as no text, so the general message appears again. The status is
  // cleared first, to prove that this call wrote it.
  FakeProvider::error = "";
  model.mod_status[0] = '\0';
  footer_play(&model);
  EXPECT_STREQ(model.mod_status, "The mod operation failed.");
}

// PLAY on the dashboard with a commit that fails: the Mods view opens with
// the provider's error in its status line.
TEST_F(Shell, FailedModCommitShowsItsErrorInTheModsView) {
  psx_test::TempDir dir;
  psx_test::write_file(dir.file("game.cue"), "x");
  BrenmarkLauncherCModProvider mp;
  std::memset(&mp, 0, sizeof mp);
  mp.commit = FakeProvider::commit_fail;
  mp.error = FakeProvider::error_text;
  // The failed commit leads to the Mods view, which is then drawn, so the provider must also
  // answer the package queries. These two report an empty list.
  mp.package_count = FakeProvider::no_packages;
  mp.package_get = FakeProvider::no_package;
  FakeProvider::error = "Conflict between A and B";
  config.mod_provider = &mp;
  init(dir.file("game.cue").c_str());
  ASSERT_EQ(model.view, LAUNCHER_VIEW_DASHBOARD);
  footer_play(&model);
  EXPECT_EQ(model.result, 0);
  EXPECT_EQ(model.view, LAUNCHER_VIEW_MODS);
  shown();  // the view's panes take their sizes
  EXPECT_NE(shown().find("Conflict between A and B"), std::string::npos);
  FakeProvider::error = "";
}

// The rows without lobby mode fit ping / 33 rounded up, plus 3, held between 4 and 20: 34 gives 2
// + 3 = 5, 529 gives 17 + 3 = 20, and 0 is raised to 4. Lobby mode steps differently, with changes
// at 50 and 260.
TEST(Footer, InputDelayAndRollback) {
  struct Case {
    int ping;
    bool lobby_mode;
    int delay;
  } cases[] = {{0, false, 4},  {33, false, 4}, {34, false, 5}, {66, false, 5}, {600, false, 20},
               {529, false, 20}, {49, true, 3},  {50, true, 4},  {259, true, 9}, {260, true, 10}};
  for (const Case& c : cases) EXPECT_EQ(footer_input_delay(c.ping, c.lobby_mode), c.delay) << c.ping;
  // These values fit delay + 4 held between 6 and 16: 3 gives 7, 1 would give 5 and is raised to
  // 6, and 20 would give 24 and is cut to 16.
  EXPECT_EQ(footer_rollback_window(3), 7);
  EXPECT_EQ(footer_rollback_window(1), 6);
  EXPECT_EQ(footer_rollback_window(20), 16);
}

// With no mod provider and no credits text in config, Settings is the one tab left.
TEST_F(Shell, TabsFollowTheOffers) {
  init();
  std::string text = shown();
  EXPECT_NE(text.find("Settings"), std::string::npos);
  EXPECT_EQ(text.find("Mods"), std::string::npos);
  EXPECT_EQ(text.find("Credits"), std::string::npos);
  // The lone tab is right-aligned: a click 55 px left of the right edge.
  const float R = 1100.0f - ImGui::GetStyle().WindowPadding.x;
  ui.move_mouse(R - 55.0f, 0.0f);
  float y = 0.0f;
  ui.bare_frame([&] {
    draw_ui(&model, *g_th, 1100, 0);
    y = ImGui::GetStyle().WindowPadding.y + 6.0f + 17.0f;
  });
  ImGui::GetIO().MousePos = ImVec2(R - 55.0f, y);
  // The button is up, down and up again over three frames, because an ImGui button fires on
  // release over the item that was pressed. A press alone would leave the view unchanged.
  for (int i = 0; i < 3; ++i) {
    ImGui::GetIO().MouseDown[0] = i == 1;
    ui.bare_frame([&] { draw_ui(&model, *g_th, 1100, 0); });
  }
  EXPECT_EQ(model.view, 1);
  text = shown();
  EXPECT_NE(text.find("< Back"), std::string::npos);
}

TEST_F(Shell, CreditsFallback) {
  config.credits_text = "";
  init();
  // The view is set directly, without going through a tab, so the fallback text can be checked
  // while credits_text is empty.
  launcher_model_set_view(&model, 6);
  EXPECT_NE(shown().find("Credits have not been supplied for this title."), std::string::npos);
  config.credits_text = "Made by the team";
  init();
  EXPECT_NE(shown().find("Credits"), std::string::npos);  // the tab
  launcher_model_set_view(&model, 6);
  EXPECT_NE(shown().find("Made by the team"), std::string::npos);
}

// The height is the available space less 318, held between 248 and 368. So 100 would go negative
// and gives 248, 618 gives exactly 300, and 2000 would give 1682 and is cut to 368.
TEST_F(Shell, CoverHeightIsClamped) {
  init();
  EXPECT_FLOAT_EQ(game_panel_cover_height(&model, 100.0f), 248.0f);
  EXPECT_FLOAT_EQ(game_panel_cover_height(&model, 318.0f + 300.0f), 300.0f);
  EXPECT_FLOAT_EQ(game_panel_cover_height(&model, 2000.0f), 368.0f);
}

TEST_F(Shell, BrowseLabelNamesTheSelectedDisc) {
  psx_test::TempDir dir;
  psx_test::write_file(dir.file("disc1.cue"), "x");
  psx_test::write_file(dir.file("disc2.cue"), "x");
  const std::string p1 = dir.file("disc1.cue");
  const std::string p2 = dir.file("disc2.cue");
  // The roster holds bare pointers into p1 and p2, so both strings must stay alive and unchanged
  // while the model is drawn.
  BrenmarkLauncherCDiscSlot roster[2] = {{1, "Disc 1", p1.c_str()}, {2, "Disc 2", p2.c_str()}};
  config.disc_roster = roster;
  config.disc_roster_count = 2;
  init(p1.c_str());
  EXPECT_NE(shown().find("Browse For Disc 1"), std::string::npos);
  // The argument is a zero-based index into the roster, so 1 selects the entry labelled "Disc 2".
  launcher_model_select_disc(&model, 1);
  EXPECT_NE(shown().find("Browse For Disc 2"), std::string::npos);
  config.disc_roster = nullptr;
  config.disc_roster_count = 0;
  init(p1.c_str());
  // "Browse For Disc" is also the start of the numbered label, so finding it is not enough: the
  // numbered form must be absent as well.
  const std::string single = shown();
  EXPECT_NE(single.find("Browse For Disc"), std::string::npos);
  EXPECT_EQ(single.find("Browse For Disc 1"), std::string::npos);
}

// A dialog is driven by its flag in the model: setting the flag opens the popup on the next draw,
// and clearing it closes the popup without any click.
TEST_F(Shell, ModelDialogsCloseWhenTheirFlagClears) {
  init();
  model.bios_confirm_open = true;
  shown();
  shown();
  EXPECT_EQ(top_popup(), "Switch BIOS?");
  model.bios_confirm_open = false;  // as a button of the dialog would
  shown();
  EXPECT_EQ(open_popups(), 0);
  // The second dialog must appear within one frame, so closing the first can't leave anything that
  // blocks it.
  model.restore_confirm = true;
  shown();
  EXPECT_EQ(top_popup(), "Restore default settings?");
}

// A check with no files behind it: the names below stand for what the
// runtime's check says of such files; the empty path is OpenBIOS where the
// build has one.
bool s_openbios = true;
// The path must not be null, and the first matching word decides. The refusing branches write only
// a message and leave out->ok as the caller had it, so the caller has to clear it. The return
// value of 1 says that the check ran, not that the BIOS is good.
int bios_check(const char* path, BrenmarkLauncherCBiosVerify* out) {
  const auto says = [&](const char* m) { std::snprintf(out->message, sizeof out->message, "%s", m); };
  if (!*path) {
    out->ok = s_openbios ? 1 : 0;
    if (!s_openbios) says("PlayStation BIOS required (SCPH1001.BIN).");
  } else if (std::strstr(path, "missing")) {
    says("BIOS file not found.");
  } else if (std::strstr(path, "small")) {
    says("BIOS must be exactly 512 KiB (got 1000). Use SCPH1001.BIN.");
  } else if (std::strstr(path, "folder")) {
    says("BIOS path is a folder, not a file.");
  } else if (std::strstr(path, "retail")) {
    // This flag separates a BIOS that needs a rebuild from one that is simply unusable, and it
    // decides whether the dialog offers "Generate & rebuild…".
    out->needs_rebuild = 1;
    says("This BIOS is not compiled into the current build. Generate & rebuild to switch.");
  } else {
    out->ok = 1;
  }
  return 1;
}

// "BIOS not ready to Play" for each BIOS PLAY refuses, with and without an
// OpenBIOS: its first line says why, it offers only the ways out that work
// in that build, each button shown changes the state (but "Generate &
// rebuild…", disabled in a build without a setup host), and Escape cancels.
TEST_F(Shell, BiosNotReadyToPlaySaysWhyAndEachWayOutWorks) {
  psx_test::TempDir dir;
  psx_test::write_file(dir.file("game.cue"), "x");
  // The value is copied into a string because setenv below may invalidate the pointer that getenv
  // returned. The copy is put back at the end of the test.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", dir.path().c_str(), 1);  // no desktop picker: Browse opens the built-in one
  config.bios_choice_offered = 1;
  config.bios_verify = bios_check;
  const char* const title = "BIOS not ready to Play";
  // For a BIOS that needs a rebuild the dialog shows this longer text, not the message that
  // bios_check wrote.
  const std::string retail_text =
      "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
      "toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current selection.";
  const struct Case {
    const char* bios;
    bool openbios;
    std::string first;                 // the line under the title
    std::vector<const char*> buttons;  // in their order
  } cases[] = {
      {"/bios/missing.bin", false, "BIOS file not found.", {"Browse\xE2\x80\xA6", "Settings", "Cancel"}},
      {"/bios/small.bin", false, "BIOS must be exactly 512 KiB (got 1000). Use SCPH1001.BIN.",
       {"Browse\xE2\x80\xA6", "Settings", "Cancel"}},
      {"/bios/folder", false, "BIOS path is a folder, not a file.", {"Browse\xE2\x80\xA6", "Settings", "Cancel"}},
      {"/bios/small.bin", true, "BIOS must be exactly 512 KiB (got 1000). Use SCPH1001.BIN.",
       {"Browse\xE2\x80\xA6", "Use OpenBIOS", "Settings", "Cancel"}},
      {"/bios/retail.bin", true, retail_text, {"Generate & rebuild\xE2\x80\xA6", "Use OpenBIOS", "Cancel"}},
      {"/bios/retail.bin", false,
       "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
       "toolchain), browse for a BIOS this build was compiled from, or cancel and keep the current selection.",
       {"Generate & rebuild\xE2\x80\xA6", "Browse\xE2\x80\xA6", "Cancel"}},
  };
  // A top-level window's ID is the hash of its name, and it seeds the IDs of the items directly
  // inside. That lets the test address a button by its label, without knowing where it is drawn.
  const ImGuiID popup = ImHashStr(title);
  for (const Case& c : cases) {
    // Pressing a button changes the model, so the prompt is built from scratch for each button of
    // each case.
    for (const char* pressed : c.buttons) {
      SCOPED_TRACE(std::string(c.bios) + (c.openbios ? " with" : " without") + " OpenBIOS, " + pressed);
      s_openbios = c.openbios;
      std::snprintf(settings.bios_path, sizeof settings.bios_path, "%s", c.bios);
      // The picker state is global and init has no hold on it. Without this reset, a picker opened
      // by the previous Browse would still count as open.
      g_rom_picker = BuiltinPickerState();
      init(dir.file("game.cue").c_str());
      ASSERT_EQ(launcher_model_bios_blocks_play(&model), 1);
      footer_play(&model);  // PLAY
      ASSERT_TRUE(model.bios_play_prompt);
      // The first frame opens the dialog, and the text is taken from the second, once it is laid
      // out.
      shown();
      const std::string text = shown();
      // The newline makes the match a whole title line. The position has to be checked before
      // substr, since adding to npos would wrap around to a wrong offset.
      const size_t at = text.find(std::string(title) + "\n");
      ASSERT_NE(at, std::string::npos) << text;
      const std::string body = text.substr(at + std::strlen(title) + 1);
      EXPECT_EQ(body.substr(0, body.find('\n')), c.first) << text;
      std::string row;
      // Builds the row as ImGui logs it, for example "[ Browse… ] [ Settings ] [ Cancel ]".
      // Matching it together with the line's end checks the order and that no further button
      // follows.
      for (const char* b : c.buttons) row += std::string(row.empty() ? "" : " ") + "[ " + b + " ]";
      EXPECT_NE(body.find(row + "\n"), std::string::npos) << text;
      EXPECT_EQ(body.find("Use OpenBIOS") != std::string::npos, c.openbios) << text;

      const ImGuiID id = ImHashStr(pressed, 0, popup);
      ui.bare_frame([&] {
        // ActivateItem only queues the press: ImGui acts on it in the following frame, when the
        // item is submitted again. The two draws after this one carry out the press and show its
        // result.
        ImGui::ActivateItem(id);
        draw_ui(&model, *g_th, 1100, 0);
      });
      shown();
      shown();
      const std::string b = pressed;
      // rfind with position 0 is a prefix test. "Generate & rebuild…" is disabled here, so
      // pressing it must leave the prompt open and everything else as it was.
      const bool closes = b.rfind("Generate", 0) != 0;
      EXPECT_EQ(model.bios_play_prompt, !closes);
      EXPECT_EQ(top_popup() == title, !closes);
      // "Use OpenBIOS" selects the empty path. The other buttons leave the chosen BIOS alone, and
      // even Browse changes nothing until a file is picked.
      EXPECT_EQ(std::string(model.settings.bios_path), b == "Use OpenBIOS" ? "" : c.bios);
      EXPECT_EQ(model.view, b == "Settings" ? LAUNCHER_VIEW_SETTINGS : LAUNCHER_VIEW_DASHBOARD);
      EXPECT_EQ(g_rom_picker.open, b.rfind("Browse", 0) == 0);
      if (g_rom_picker.open) {
        EXPECT_EQ(g_rom_picker.kind, Bios);
        EXPECT_STREQ(g_rom_picker.title, "Select BIOS file");
        // The prompt has closed and the picker is now the top popup. Its window name keeps the
        // "##builtin" suffix that ImGui leaves out of the visible title.
        EXPECT_EQ(top_popup(), "Select BIOS file##builtin");
      }
    }
    // Escape cancels.
    SCOPED_TRACE(std::string(c.bios) + " Escape");
    std::snprintf(settings.bios_path, sizeof settings.bios_path, "%s", c.bios);
    g_rom_picker = BuiltinPickerState();
    init(dir.file("game.cue").c_str());
    footer_play(&model);
    shown();
    shown();
    ASSERT_EQ(top_popup(), title);
    // ImGui reads a key press from the change between frames, so the key is held for one frame and
    // let go in the next. KeysDown is indexed by SDL scancode here.
    ImGui::GetIO().KeysDown[SDL_SCANCODE_ESCAPE] = true;
    shown();
    ImGui::GetIO().KeysDown[SDL_SCANCODE_ESCAPE] = false;
    shown();
    EXPECT_FALSE(model.bios_play_prompt);
    EXPECT_EQ(open_popups(), 0);
    EXPECT_EQ(std::string(model.settings.bios_path), c.bios);
  }
  setenv("PATH", path.c_str(), 1);
}

// "Switch BIOS?" offers OpenBIOS only where the build has one.
TEST_F(Shell, SwitchBiosOffersOpenBiosOnlyWhereThereIsOne) {
  config.bios_choice_offered = 1;
  config.bios_verify = bios_check;
  for (const bool openbios : {true, false}) {
    SCOPED_TRACE(openbios ? "with OpenBIOS" : "without OpenBIOS");
    s_openbios = openbios;
    init();
    // The check asks for a rebuild for this path, so the request opens the confirmation.
    launcher_model_request_bios_path(&model, "/bios/retail.bin");
    ASSERT_TRUE(model.bios_confirm_open);
    shown();
    const std::string text = shown();
    EXPECT_EQ(text.find("[ Use OpenBIOS ]") != std::string::npos, openbios) << text;
    // The dialog's sentence must follow the same condition as its button, or the text would
    // mention a choice that isn't there.
    EXPECT_EQ(text.find("use Use OpenBIOS instead") != std::string::npos, openbios) << text;
    EXPECT_NE(text.find("[ Cancel ]"), std::string::npos) << text;
  }
}

// Escape answers every confirmation as its Cancel does.
TEST_F(Shell, EscapeCancelsTheConfirmations) {
  const struct {
    const char* title;
    // A pointer to member lets one loop set and read a different flag for each dialog. In
    // model.*d.flag, d.flag is evaluated first and then applied to the model.
    bool LauncherModel::*flag;
  } dialogs[] = {{"Switch BIOS?", &LauncherModel::bios_confirm_open},
                 {"Optimize FMV Playback?", &LauncherModel::pgo_confirm},
                 {"Apply FMV Timing Opt?", &LauncherModel::fmv_timing_confirm},
                 {"Skip the launcher on boot?", &LauncherModel::skip_confirm_open},
                 {"Restore default settings?", &LauncherModel::restore_confirm}};
  for (const auto& d : dialogs) {
    SCOPED_TRACE(d.title);
    init();
    model.*d.flag = true;
    shown();
    shown();
    ASSERT_EQ(top_popup(), d.title);
    ImGui::GetIO().KeysDown[SDL_SCANCODE_ESCAPE] = true;
    shown();
    ImGui::GetIO().KeysDown[SDL_SCANCODE_ESCAPE] = false;
    shown();
    EXPECT_FALSE(model.*d.flag);
    EXPECT_EQ(open_popups(), 0);
  }
}

// The zeroed config has no hook and init is given no game, so generation must not be offered.
TEST_F(Shell, GenerateNeedsAGameAndAHook) {
  init();
  EXPECT_FALSE(dialogs_generate_available(&model));
}

// The results fit a tile of at most 300 and a second column only when there are two cards and room
// for 300 + 8 + 300 = 608. So 500 gives one column of 300, and 250 narrows the tile to 250.
TEST(SavePanel, TileWidths) {
  struct Case {
    float avail;
    int cards;
    float w;
    int columns;
  } cases[] = {{616.0f, 2, 300.0f, 2}, {700.0f, 2, 300.0f, 2}, {500.0f, 2, 300.0f, 1},
               {250.0f, 2, 250.0f, 1}, {616.0f, 1, 300.0f, 1}, {299.0f, 1, 299.0f, 1}};
  for (const Case& c : cases) {
    float w = 0.0f;
    int cols = 0;
    save_panel_tiles(c.avail, 8.0f, c.cards, &w, &cols);
    EXPECT_FLOAT_EQ(w, c.w) << c.avail;
    EXPECT_EQ(cols, c.columns) << c.avail;
  }
}

TEST_F(Shell, SaveTilesShowCardNamesAndUse) {
  init();
  const std::string text = shown();
  EXPECT_NE(text.find("Memory Card 1"), std::string::npos);
  EXPECT_NE(text.find("Memory Card 2"), std::string::npos);
  // A PlayStation memory card has 15 blocks for saves, and the tile shows the use against that
  // total.
  EXPECT_NE(text.find("/ 15"), std::string::npos);
}

}  // namespace

namespace {

// Shell's constructor has already zeroed config when this one runs, so the netplay fields set here
// survive. The config keeps a pointer to the fake's table, so the fake must stay in place while
// the model uses it.
struct Netplay : Shell {
  Netplay() {
    lobby.connected = true;
    // The local player's own ping does not count.
    lobby.members = {psx_test::fake_member(0, "Ann", true), psx_test::fake_member(1, "Bob"),
                     psx_test::fake_member(2, "Eve")};
    // If the local 900 were counted as the worst ping, the delay outside lobby mode would reach
    // its limit of 20, not the 6 that the match test expects.
    lobby.members[0].latency_ms = 900;
    lobby.members[2].latency_ms = 80;
    config.netplay_enabled = 1;
    config.netplay_callbacks = &lobby.table;
  }
  // ImGui's display size and the width passed to draw_ui must agree, so both are set from the same
  // number.
  std::string shown_at(float width) {
    ImGui::GetIO().DisplaySize = ImVec2(width, 880.0f);
    return shown(static_cast<int>(width));
  }
  psx_test::FakeLobbyClient lobby;
};

TEST_F(Netplay, NetplayButtonOnTheFirstViews) {
  init();
  ASSERT_TRUE(model.netplay_available);
  EXPECT_NE(shown().find("NETPLAY"), std::string::npos);
  launcher_model_set_view(&model, 4);
  EXPECT_EQ(shown().find("NETPLAY"), std::string::npos);
}

TEST_F(Netplay, LobbyFooterNarrowAndWide) {
  init();
  launcher_model_set_view(&model, 3);
  // The limit applies to the width inside the padding on both sides. At 707 the footer folds its
  // buttons into "Actions", and one pixel more shows them all.
  const float pad = 2.0f * g_th->space_lg;
  std::string narrow = shown_at(707.0f + pad);
  narrow = shown_at(707.0f + pad);
  EXPECT_NE(narrow.find("Actions"), std::string::npos);
  EXPECT_EQ(narrow.find("Join Direct"), std::string::npos);
  std::string wide = shown_at(708.0f + pad);
  wide = shown_at(708.0f + pad);
  EXPECT_EQ(wide.find("Actions"), std::string::npos);
  EXPECT_NE(wide.find("Join Direct"), std::string::npos);
  EXPECT_NE(wide.find("Host Lobby"), std::string::npos);
}

// The calls must come in this order: the mode and timing values go out before the player is marked
// ready, and the start comes last. A nonzero start_result is a refusal.
TEST_F(Netplay, MatchStartSetsDelayAndReportsRefusal) {
  init();
  // pings 40 and 80 from the others: 80 counts
  model.np.lobby_mode = false;
  lobby.start_result = 1;
  footer_start_match(&model);
  // The worst ping of 80 fits 80 / 33 rounded up to 3, plus 3, which is 6. No rollback window is
  // sent outside lobby mode.
  EXPECT_EQ(lobby.calls, (std::vector<std::string>{"mode 0", "delay 6", "ready 1", "start"}));
  EXPECT_STREQ(model.np.status, "Could not start lobby (need at least two players, or server rejected start).");
  lobby.calls.clear();
  model.np.lobby_mode = true;
  lobby.start_result = 0;
  footer_start_match(&model);
  // Lobby mode adds the rollback window, which follows from the delay: 6 + 4 = 10.
  EXPECT_EQ(lobby.calls, (std::vector<std::string>{"mode 1", "delay 6", "window 10", "ready 1", "start"}));
  EXPECT_STREQ(model.np.status, "Starting match\xE2\x80\xA6");
  lobby.calls.clear();
  // With both values marked as set by hand, neither is worked out from the ping or sent again.
  model.np.input_delay_manual = true;
  model.np.rollback_manual = true;
  footer_start_match(&model);
  EXPECT_EQ(lobby.calls, (std::vector<std::string>{"mode 1", "ready 1", "start"}));
}

}  // namespace

namespace {

// The switch turns on only for a scale above 1. A missing or empty value, 1.0 and smaller scales
// leave it off.
TEST(FrameLoop, ForceScaleSwitch) {
  EXPECT_FALSE(launcher_force_scale_switch(nullptr));
  EXPECT_FALSE(launcher_force_scale_switch(""));
  EXPECT_FALSE(launcher_force_scale_switch("1.0"));
  EXPECT_FALSE(launcher_force_scale_switch("0.5"));
  EXPECT_TRUE(launcher_force_scale_switch("2"));
  EXPECT_TRUE(launcher_force_scale_switch("1.25"));
}

}  // namespace

namespace {

TEST(Assets, FontsFallBackToTheBuiltInFontAtTheThemeSize) {
  HeadlessImGui ui;
  const LauncherTheme& t = *launcher_theme_for_console("psx");
  LauncherFontPaths none;
  none.primary = "/nonexistent/LatoLatin-Regular.ttf";
  // The font file doesn't exist, so this must fall back and still leave a built atlas, which ImGui
  // needs before a frame can start.
  apply_scale(t, none, false);
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  ASSERT_EQ(atlas->Fonts.Size, 1);
  EXPECT_FLOAT_EQ(atlas->Fonts[0]->FontSize, 18.0f);
  EXPECT_TRUE(atlas->IsBuilt());
  const ImGuiStyle& s = ImGui::GetStyle();
  EXPECT_FLOAT_EQ(s.WindowPadding.x, 24.0f);
  EXPECT_FLOAT_EQ(s.FramePadding.y, 8.0f);
  EXPECT_FLOAT_EQ(s.ChildRounding, 14.0f);
  // One component of each colour is compared, a different channel each time, to tie the ImGui slot
  // to its theme colour.
  EXPECT_FLOAT_EQ(s.Colors[ImGuiCol_NavHighlight].x, t.focus[0]);
  EXPECT_FLOAT_EQ(s.Colors[ImGuiCol_ChildBg].z, t.panel[2]);
  EXPECT_FLOAT_EQ(s.Colors[ImGuiCol_ButtonActive].y, t.accent[1]);
  EXPECT_FLOAT_EQ(lng_text_link_colour().x, t.accent_alt[0]);
  ui.frame([] { ImGui::TextUnformatted("drawn"); });
}

}  // namespace
