// The records the launcher phase hands the window, built by the phase's own
// step in a temporary install, and the model the window makes of them. Built
// twice: with the product's empty tables and with the TESTBIOS unit.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "frontend/host_config.h"
#include "frontend/launcher_handoff.h"
#include "launcher/launcher_notices.h"
#include "launcher/launcher_bios.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_setup.h"
#include "launcher/ui/settings_panels.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/main_screen.h"
#include "launcher/ui/panels.h"
#include "launcher/ui/ui_assets.h"
#include "mods/mod_runtime.h"
#include "launcher_ui/imgui_headless.h"
#include "launcher_ui/imgui_items.h"
#include "platform/paths.h"
#include "runtime/core/bios_registry.h"
#include "support/mod_fixture.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::string s_module_file;
std::string module_file() { return s_module_file; }

class Handoff : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_dir_ = fs::canonical(dir_.path()) / "install";
    fs::create_directories(exe_dir_);
    s_module_file = (exe_dir_ / "psxbrenmark").string();
    platform::set_module_file_reader_for_tests(module_file);
    kept_.memcard_dir = exe_dir_.string();
    kept_.game_name = "Demo";
    kept_.players = 2;
    g_th = launcher_theme_for_console("psx");
  }
  void TearDown() override {
    platform::set_module_file_reader_for_tests(nullptr);
    launcher_notices_clear();
  }

  // The model the window builds of the phase's records.
  void build() {
    launcher_prepare_handoff(opts_, kept_, s_module_file.c_str(), &settings_, &handoff_);
    launcher_model_init(&model_, &settings_, &handoff_.config, handoff_.initial_disc.c_str());
  }

  // --bios path.
  void name_bios(const std::string& path) {
    opts_.bios_path = path;
    opts_.bios_selected = opts_.bios_explicit = true;
  }

  // Text the window showed once its panels took their heights.
  std::string shown() {
    for (int i = 0; i < 3; ++i) ui_.bare_frame([&] { draw_ui(&model_, *g_th, 1100, 0); });
    static std::string text;
    text.clear();
    ImGui::GetIO().SetClipboardTextFn = [](void*, const char* t) { text += t; };
    ui_.bare_frame([&] {
      ImGui::LogToClipboard();
      draw_ui(&model_, *g_th, 1100, 0);
      if (ImGui::GetCurrentContext()->LogEnabled) ImGui::LogFinish();
    });
    return text;
  }

  psx_test::TempDir dir_;
  fs::path exe_dir_;
  HostLaunchOptions opts_;
  PSXBrenmarkV4::HostStartValues kept_;
  BrenmarkLauncherCSettings settings_{};
  LauncherHandoff handoff_;
  LauncherModel model_;
  HeadlessImGui ui_{1100.0f, 880.0f};
};

// Either flavour lets the player choose the BIOS: the settings view has the
// SYSTEM panel with its Browse and "Use OpenBIOS". Its line names OpenBIOS
// only where the build can boot it (the product emits it on Generate &
// rebuild; the TESTBIOS unit has none).
TEST_F(Handoff, SettingsViewOffersTheSystemPanel) {
  build();
  const bool product = psx_bios_registry_count == 0;
  EXPECT_EQ(handoff_.config.setup_host_present, product ? 1 : 0);
  EXPECT_EQ(handoff_.config.bios_choice_offered, 1);
  EXPECT_TRUE(launcher_panel_available(launcher_panel_find("system"), &model_));
  launcher_build_style(*g_th);
  model_.setup_open = false;
  launcher_model_set_view(&model_, LAUNCHER_VIEW_SETTINGS);
  const std::string text = shown();
  EXPECT_NE(text.find(product ? "BIOS OpenBIOS [ Browse ]" : "BIOS No BIOS selected [ Browse ]"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Use OpenBIOS"), std::string::npos) << text;
}

// The SYSTEM panel says what PLAY will do, in each flavour, for no BIOS, a
// good one, a 1000-byte one and a missing one: its line names the BIOS PLAY
// would start (OpenBIOS only where the build can boot it), the reason PLAY
// refuses a file stands under it before PLAY is pressed and heads "BIOS not
// ready to Play", and "Use OpenBIOS" acts only where there is an OpenBIOS,
// changing the line. The BIOS is bios.cfg's, except a missing one where an
// OpenBIOS would stand in for it: that one comes from the command line.
TEST_F(Handoff, SystemPanelAgreesWithPlay) {
  const bool openbios = psx_bios_registry_count == 0;
  const std::string good = (exe_dir_ / "good.bin").string(), small = (exe_dir_ / "small.bin").string();
  ASSERT_TRUE(psx_test::write_file(
      good, openbios ? std::string(524288, 'g') : psx_test::read_file(psx_test::guest_rom("canonical"))));
  ASSERT_TRUE(psx_test::write_file(small, std::string(1000, 'b')));
  const std::string no_bios = "PlayStation BIOS required (SCPH1001.BIN).";
  const std::string too_small = "BIOS must be exactly 512 KiB (got 1000). Use SCPH1001.BIN.";
  const struct Case {
    const char* name;
    std::string bios;
    bool named;         // --bios, else bios.cfg
    bool plays;         // PLAY starts the game
    bool prompts;       // PLAY opens "BIOS not ready to Play"
    std::string reason; // under the line
  } cases[] = {
      {"no BIOS", "", false, openbios, false, openbios ? "" : no_bios},
      {"good", good, false, true, false, ""},
      {"1000 bytes", small, false, false, true, too_small},
      {"missing", (exe_dir_ / "bios/missing.bin").string(), openbios, false, true, "BIOS file not found."},
  };
  launcher_build_style(*g_th);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(exe_dir_ / "bios.cfg");
    opts_ = HostLaunchOptions{};
    if (c.named) {
      name_bios(c.bios);
    } else if (!c.bios.empty()) {
      ASSERT_TRUE(psx_test::write_file((exe_dir_ / "bios.cfg").string(), c.bios + "\n"));
    }
    kept_.default_disc_path = std::string(PSX_DEMO_DIR) + "/disc/demo.cue";
    build();
    model_.setup_open = false;
    const auto panel = [&] { panel_system_draw(&model_, g_th); };
    const std::string line = "BIOS " + (c.bios.empty() ? std::string(openbios ? "OpenBIOS" : "No BIOS selected")
                                                        : c.bios) + " [ Browse ]";
    std::string text = imgui_items::shown(ui_, panel);
    EXPECT_NE(text.find(line), std::string::npos) << text;
    if (c.reason.empty()) {
      EXPECT_EQ(text.find("BIOS must"), std::string::npos) << text;
      EXPECT_EQ(text.find("required"), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
    EXPECT_EQ(launcher_model_can_launch(&model_) && !launcher_model_bios_blocks_play(&model_), c.plays);
    EXPECT_EQ(launcher_model_bios_blocks_play(&model_), c.prompts ? 1 : 0);
    if (c.prompts) {
      launcher_model_bios_play_prompt(&model_);
      text = shown();
      EXPECT_NE(text.find("BIOS not ready to Play\n" + c.reason + "\n"), std::string::npos) << text;
      launcher_model_bios_play_cancel(&model_);
    }

    // "Use OpenBIOS": where the build has one and a file is chosen, it is
    // chosen instead, the line says so and PLAY starts; elsewhere nothing
    // changes.
    imgui_items::press(
        ui_, [] { return imgui_items::item_id(imgui_items::child_seed("system"), {}, "Use OpenBIOS"); }, panel);
    const bool switched = openbios && !c.bios.empty();
    EXPECT_EQ(std::string(model_.settings.bios_path), switched ? std::string() : c.bios);
    text = imgui_items::shown(ui_, panel);
    EXPECT_NE(text.find(switched ? "BIOS OpenBIOS [ Browse ]" : line), std::string::npos) << text;
    if (switched) {
      EXPECT_EQ(launcher_model_can_launch(&model_), 1);
      EXPECT_EQ(launcher_model_bios_blocks_play(&model_), 0);
    }
  }
}

// bios.cfg naming a BIOS that cannot be used: the launcher keeps it and says
// why (PLAY opens "BIOS not ready to Play" instead of starting), and
// bios.cfg keeps the path until the player picks another. A missing one
// gives way where a built-in BIOS can be used (below): there it is named on
// the command line, which the launcher keeps the same way.
TEST_F(Handoff, UnusableRememberedBiosIsKeptAndReported) {
  const std::string disc = std::string(PSX_DEMO_DIR) + "/disc/demo.cue";
  ASSERT_TRUE(psx_test::write_file((exe_dir_ / "small.bin").string(), std::string(1000, 'b')));
  const bool built_in = psx_bios_registry_count == 0;
  const struct {
    std::string bios;
    const char* message;
  } cases[] = {{(exe_dir_ / "missing.bin").string(), "BIOS file not found."},
               {(exe_dir_ / "small.bin").string(), "BIOS must be exactly 512 KiB (got 1000). Use SCPH1001.BIN."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bios);
    const bool named = built_in && c.bios.find("missing") != std::string::npos;
    opts_ = HostLaunchOptions{};
    if (named) name_bios(c.bios);
    ASSERT_TRUE(psx_test::write_file((exe_dir_ / "bios.cfg").string(), c.bios + "\n"));
    kept_.default_disc_path = disc;
    build();
    EXPECT_EQ(std::string(settings_.bios_path), c.bios);
    EXPECT_EQ(std::string(model_.settings.bios_path), c.bios);
    EXPECT_FALSE(model_.bios_ok);
    EXPECT_STREQ(model_.bios_message, c.message);
    EXPECT_EQ(launcher_model_bios_blocks_play(&model_), 1);
    EXPECT_EQ(psx_test::read_file((exe_dir_ / "bios.cfg").string()), c.bios + "\n");
  }
}

// bios.cfg naming a file that is gone gives way to a built-in BIOS this
// build can use (the product's tables: OpenBIOS comes with Generate), and the
// launcher says which file was gone; with no built-in BIOS to fall back on
// the path stays, and the launcher says why it cannot be used.
TEST_F(Handoff, GoneRememberedBiosGivesWayToTheBuiltInOne) {
  const bool built_in = psx_bios_registry_count == 0;
  const std::string gone = (exe_dir_ / "bios/gone.bin").string();
  ASSERT_TRUE(psx_test::write_file((exe_dir_ / "bios.cfg").string(), gone + "\n"));
  kept_.default_disc_path = std::string(PSX_DEMO_DIR) + "/disc/demo.cue";
  ASSERT_EQ(s_openbios_allowed, 1) << "game.toml allows OpenBIOS unless it says otherwise";
  testing::internal::CaptureStderr();
  build();
  const std::string err = testing::internal::GetCapturedStderr();
  const char* caption = nullptr;
  const char* text = nullptr;
  if (built_in) {
    EXPECT_STREQ(settings_.bios_path, "");
    EXPECT_TRUE(model_.bios_ok);
    ASSERT_EQ(launcher_notice_front(&caption, &text), 1);
    EXPECT_STREQ(caption, "Remembered BIOS not found");
    EXPECT_EQ(std::string(text),
              "The BIOS remembered in bios.cfg is gone:\n" + gone + "\n\nThe built-in BIOS is used instead.");
    EXPECT_NE(err.find("psxbrenmark: WARNING: the BIOS remembered in bios.cfg is gone: " + gone), std::string::npos)
        << err;
  } else {
    EXPECT_EQ(std::string(settings_.bios_path), gone);
    EXPECT_FALSE(model_.bios_ok);
    EXPECT_EQ(launcher_notice_front(nullptr, nullptr), 0);
  }
  EXPECT_EQ(psx_test::read_file((exe_dir_ / "bios.cfg").string()), gone + "\n") << "changed only by a PLAY";
}

// Triangles the last frame drew from inside across the right edge of their
// command's clip rectangle: something cut at a window's or pane's edge.
// Separators and backgrounds (past both edges by design) and border strokes
// (a few pixels on the edge) do not count.
int cut_triangles(std::string* where) {
  const ImDrawData* dd = ImGui::GetDrawData();
  int cut = 0;
  for (int l = 0; dd && l < dd->CmdListsCount; ++l) {
    const ImDrawList* list = dd->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
        float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
        for (unsigned k = 0; k < 3; ++k) {
          const ImDrawVert& v = list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + i + k] + cmd.VtxOffset];
          x0 = std::min(x0, v.pos.x);
          x1 = std::max(x1, v.pos.x);
          y0 = std::min(y0, v.pos.y);
          y1 = std::max(y1, v.pos.y);
        }
        const bool crosses = x0 >= cmd.ClipRect.x && x0 < cmd.ClipRect.z - 4.0f && x1 > cmd.ClipRect.z + 1.0f;
        if (!crosses || y1 < cmd.ClipRect.y || y0 > cmd.ClipRect.w) continue;
        if (cut++ == 0 && where) *where = list->_OwnerName ? list->_OwnerName : "?";
      }
    }
  }
  return cut;
}

// At 670 x 536, a small screen's fitted size, every view draws inside its
// panes: nothing past a right edge (the settings columns stack, rows wrap,
// a mod's options go under their labels).
TEST_F(Handoff, NarrowWindowCutsNoControl) {
  psx_test::write_mods(dir_.file("mods"));
  std::string error;
  ASSERT_TRUE(PSXBrenmarkV4::mod_runtime_initialize(dir_.file("mods"), "SLUS-00001", 0x80010000u, "", &error))
      << error;
  build();
  launcher_build_style(*g_th);
  model_.setup_open = false;
  // The window's own height, then one tall enough that every row is drawn.
  for (const float height : {536.0f, 2400.0f}) {
    ImGui::GetIO().DisplaySize = ImVec2(670.0f, height);
    for (int view : {LAUNCHER_VIEW_DASHBOARD, LAUNCHER_VIEW_SETTINGS, LAUNCHER_VIEW_CONTROLLER, LAUNCHER_VIEW_MODS}) {
      launcher_model_set_view(&model_, view);
      for (int i = 0; i < 4; ++i) ui_.bare_frame([&] { draw_ui(&model_, *g_th, 670, 0); });
      std::string where;
      EXPECT_EQ(cut_triangles(&where), 0) << "view " << view << " at 670 x " << height << ": " << where;
    }
  }
  // Nothing lies out of sight to the right either: the third binding
  // column's L1 and Start are drawn, and a mod's option control sits under
  // its label in the narrow detail pane.
  launcher_model_set_view(&model_, LAUNCHER_VIEW_CONTROLLER);
  std::string text = shown();
  EXPECT_NE(text.find("| L1 ["), std::string::npos) << text;
  EXPECT_NE(text.find("| Start ["), std::string::npos) << text;
  // The mods view with Widescreen's options.
  const BrenmarkLauncherCModProvider* mods = model_.mod_provider;
  ASSERT_NE(mods, nullptr);
  for (int i = 0; i < mods->feature_count(mods->user_data); ++i) {
    BrenmarkLauncherCModFeature f{};
    if (mods->feature_get(mods->user_data, i, &f) && std::strcmp(f.id, "wide") == 0) model_.mod_selected_feature = i;
  }
  launcher_model_set_view(&model_, LAUNCHER_VIEW_MODS);
  text = shown();
  EXPECT_NE(text.find("Mode\n{ Fit }"), std::string::npos) << "the choice under its label:\n" << text;
  PSXBrenmarkV4::mod_runtime_initialize(dir_.file("no mods"), "", 0, "", &error);
}

}  // namespace
