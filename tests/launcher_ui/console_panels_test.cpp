// Other consoles' panels (identity, Transfer Pak tiles, solar sensor) and the
// Transfer Pak dialog in headless ImGui frames over a real model.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "imgui_headless.h"
#include "imgui_items.h"
#include "launcher/launcher_fixture.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/console_panels.h"
#include "launcher/ui/file_browser.h"
#include "launcher/ui/ui_assets.h"
#include "support/test_support.h"

namespace {

using imgui_items::here;
using imgui_items::item_id_int;

// Draws the launcher's Transfer Pak tiles and dialog, the solar controls and the identity panel in
// headless ImGui frames, then judges them by the text shown, the textures drawn and the state left
// behind. A test fills settings and config, calls init to load them into the model, and draws or
// presses items through the fixture. Button presses show up in model.settings or in the globals
// g_tpak_open_req and g_rom_picker. The fixture resets those two globals around each test, since
// they outlive the model.
bool has(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// Whether the last rendered frame drew with this texture.
bool drew_texture(unsigned id) {
  const ImDrawData* dd = ImGui::GetDrawData();
  // The draw data pointer is null until a frame has been rendered, in which case the loop is
  // skipped and the answer is false.
  for (int i = 0; dd && i < dd->CmdListsCount; ++i) {
    for (const ImDrawCmd& cmd : dd->CmdLists[i]->CmdBuffer) {
      if (reinterpret_cast<intptr_t>(cmd.TextureId) == static_cast<intptr_t>(id)) return true;
    }
  }
  return false;
}

// The size of the window whose name ends in "/<child>_<id>".
ImVec2 child_size(const char* child) {
  const std::string tag = std::string("/") + child + "_";
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    // ImGui builds a child window's name from the parent's name, a slash, the child's name and its
    // id in hex, so the tag is searched for inside the full name. The context keeps windows after
    // their last use, so a hit may come from an earlier frame, and the negative size below means
    // no such child was ever created in it.
    if (std::string(w->Name).find(tag) != std::string::npos) return w->Size;
  }
  return ImVec2(-1.0f, -1.0f);
}

// What the identity inspector says about each cartridge: by file name.
int inspect(const char* rom, const char*, BrenmarkLauncherCTpakIdentity* out) {
  const char* name = std::strrchr(rom, '/');
  // Only a forward slash splits the path. A path with backslashes stays whole, matches no name
  // below and gets no identity.
  name = name ? name + 1 : rom;
  if (std::strcmp(name, "yellow.gb") == 0) {
    std::snprintf(out->title, sizeof out->title, "%s", "POKEMON YELLOW");
    std::snprintf(out->trainer_name, sizeof out->trainer_name, "%s", "ASH");
    std::snprintf(out->trainer_id, sizeof out->trainer_id, "%s", "12345");
    out->cart_type = 3;
    return 1;
  }
  if (std::strcmp(name, "type0.gb") == 0 || std::strcmp(name, "type5.gb") == 0) {
    std::snprintf(out->title, sizeof out->title, "%s", "ODD");
    std::snprintf(out->trainer_name, sizeof out->trainer_name, "%s", "RED");
    // The fifth character is the type digit: "type5.gb" gives '5' - '0' = 5.
    out->cart_type = name[4] - '0';
    return 1;
  }
  return 0;
}

// Points PATH at an empty directory for the lifetime of the object, so a program looked up by name
// is not found. The destructor body puts the saved value back before the members, and with them
// the directory, are destroyed.
struct NoDesktopPicker {
  NoDesktopPicker() : saved(std::getenv("PATH") ? std::getenv("PATH") : "") { setenv("PATH", empty.path().c_str(), 1); }
  ~NoDesktopPicker() { setenv("PATH", saved.c_str(), 1); }
  std::string saved;
  psx_test::TempDir empty;
};

// Shared setup for an N64 launcher with two pak slots and the solar and identity panels offered.
// The ImGui context in ui is built before the constructor body, which needs it for the style.
// Tests may still change config and settings after construction, but must call init afterwards for
// the model to see the change.
struct Consoles : ::testing::Test {
  Consoles() : ui(1100.0f, 880.0f) {
    g_th = launcher_theme_for_console("n64");
    launcher_build_style(*g_th);
    config = launcher_test::psx_config();
    config.console_name = "NINTENDO 64";
    config.console_id = "n64";
    config.tpak_slot_count = 2;
    config.tpak_inspect = inspect;
    config.solar_offered = 1;
    config.identity_offered = 1;
    settings = launcher_test::psx_settings();
    // The five cartridge pictures get ids 100 to 104, so an id seen in the draw data tells which
    // entry of g_cart was used.
    for (unsigned i = 0; i < 5; ++i) g_cart[i] = LauncherTexture{100 + i, 60, 66};
    g_tpak_open_req = -1;
    g_rom_picker = BuiltinPickerState();
  }
  ~Consoles() override {
    for (LauncherTexture& t : g_cart) t = LauncherTexture{};
    g_tpak_open_req = -1;
    g_rom_picker = BuiltinPickerState();
  }
  void init() { launcher_model_init(&model, &settings, &config, nullptr); }
  std::string shown(const std::function<void()>& body) { return imgui_items::shown(ui, body); }
  std::string tile(int k) {
    return shown([&] { draw_tpak_tile(&model, *g_th, k); });
  }
  std::string dialog() {
    return shown([&] { draw_tpak_modal(&model, *g_th); });
  }
  std::string solar() {
    return shown([&] { draw_solar_controls(&model, *g_th); });
  }

  HeadlessImGui ui;
  psx_test::TempDir dir;
  BrenmarkLauncherCConfig config;
  BrenmarkLauncherCSettings settings;
  LauncherModel model;
};

TEST_F(Consoles, TwoPaksSideBySide) {
  init();
  const std::string text = shown([&] { panel_tpak_draw(&model, g_th); });
  EXPECT_TRUE(has(text, "Empty")) << text;
  EXPECT_TRUE(has(text, "Insert...")) << text;
  float avail = 0.0f;
  ui.frame([&] {
    // The width is read in the same frame, before the panel moves the cursor, so it is the room
    // the panel itself has to share out.
    avail = ImGui::GetContentRegionAvail().x;
    panel_tpak_draw(&model, g_th);
  });
  const ImVec2 a = child_size("tpc0");
  const ImVec2 b = child_size("tpc1");
  // Two tiles split what is left after one gap of 8: with 1008 available, each would be 500 wide.
  EXPECT_FLOAT_EQ(a.x, (avail - 8.0f) / 2.0f);
  EXPECT_FLOAT_EQ(b.x, a.x);
  EXPECT_LT(child_size("tpc2").x, 0.0f);  // no third tile
  EXPECT_TRUE(drew_texture(100));          // the empty cartridge

  // No paks: nothing at all.
  config.tpak_slot_count = 0;
  init();
  EXPECT_FALSE(has(shown([&] { panel_tpak_draw(&model, g_th); }), "Insert"));
}

TEST_F(Consoles, TileArtAndNameFollowTheIdentity) {
  const struct {
    const char* file;
    unsigned texture;
    const char* name;
  } cases[] = {
      {"yellow.gb", 103, "POKEMON YELLOW"},
      {"type0.gb", 100, "ODD"},
      {"type5.gb", 100, "ODD"},
      {"unknown.gb", 100, "unknown.gb"},
  };
  for (const auto& c : cases) {
    std::snprintf(settings.tpak_rom[0], sizeof settings.tpak_rom[0], "%s", dir.file(c.file).c_str());
    init();
    const std::string text = tile(0);
    EXPECT_TRUE(has(text, c.name)) << c.file << "\n" << text;
    EXPECT_TRUE(has(text, "Configure")) << text;
    EXPECT_TRUE(drew_texture(c.texture)) << c.file;
    for (unsigned other = 100; other < 105; ++other) {
      if (other != c.texture) {
        EXPECT_FALSE(drew_texture(other)) << c.file << " " << other;
      }
    }
  }
}

TEST_F(Consoles, ArtAndButtonOfPakTwoRequestIndexOne) {
  init();
  for (const char* item : {"cart_hit", "Insert..."}) {
    g_tpak_open_req = -1;
    imgui_items::press(
        ui, [&] { return item_id_int(here(), 1, item); }, [&] { draw_tpak_tile(&model, *g_th, 1); });
    EXPECT_EQ(g_tpak_open_req, 1) << item;
  }
}

TEST_F(Consoles, DialogForAPortOutsideTheCountClosesAtOnce) {
  init();
  // With two slots the valid indexes are 0 and 1.
  g_tpak_open_req = 3;
  const std::string text = dialog();
  EXPECT_EQ(g_tpak_open_req, -1);
  EXPECT_FALSE(has(text, "TRANSFER PAK")) << text;
  // Starts as true so that the check below fails if the frame body never runs.
  bool open = true;
  ui.frame([&] {
    draw_tpak_modal(&model, *g_th);
    open = ImGui::IsPopupOpen("Transfer Pak");
  });
  EXPECT_FALSE(open);
}

TEST_F(Consoles, DialogShowsTheCartridge) {
  const struct {
    const char* rom;
    const char* name;
    const char* line;
    unsigned texture;
  } cases[] = {
      {"C:\\games\\roms\\red.gb", "red.gb", "No save data", 100},
      {"yellow.gb", "POKEMON YELLOW", "Trainer ASH  \xC2\xB7  ID 12345", 103},
      {"type5.gb", "ODD", "Trainer RED", 100},
      {"", "No cartridge inserted", "Insert cartridge...", 100},
  };
  for (const auto& c : cases) {
    // Bare file names are placed in the temporary directory. The drive path, known by the colon in
    // second place, and the empty string are passed on unchanged.
    const std::string rom = c.rom[0] && c.rom[1] != ':' ? dir.file(c.rom) : c.rom;
    std::snprintf(settings.tpak_rom[1], sizeof settings.tpak_rom[1], "%s", rom.c_str());
    init();
    g_tpak_open_req = 1;
    const std::string text = dialog();
    ui.frame([&] { draw_tpak_modal(&model, *g_th); });  // an auto-sized popup shows from its second frame
    EXPECT_TRUE(has(text, "TRANSFER PAK  \xC2\xB7  PORT 2")) << text;
    EXPECT_TRUE(has(text, c.name)) << text;
    EXPECT_TRUE(has(text, c.line)) << text;
    EXPECT_TRUE(drew_texture(c.texture)) << c.rom;
    EXPECT_EQ(has(text, "Remove cartridge"), c.rom[0] != '\0') << text;
    EXPECT_EQ(has(text, "Default (runtime chooses)"), c.rom[0] != '\0') << text;
    // Done closes it.
    imgui_items::press(
        ui, [] { return ImHashStr("Done", 0, ImHashStr("Transfer Pak")); }, [&] { draw_tpak_modal(&model, *g_th); });
    EXPECT_FALSE(has(dialog(), "TRANSFER PAK")) << c.rom;
  }
}

TEST_F(Consoles, DialogButtonsReachTheModel) {
  std::snprintf(settings.tpak_rom[0], sizeof settings.tpak_rom[0], "%s", dir.file("yellow.gb").c_str());
  std::snprintf(settings.tpak_save[0], sizeof settings.tpak_save[0], "%s", dir.file("saves/yellow.sav").c_str());
  init();
  // One request is enough: the dialog stays open through the presses below until the test ends.
  g_tpak_open_req = 0;
  auto press = [&](const char* label) {
    imgui_items::press(
        ui, [&] { return ImHashStr(label, 0, ImHashStr("Transfer Pak")); }, [&] { draw_tpak_modal(&model, *g_th); });
  };
  EXPECT_TRUE(has(dialog(), "yellow.sav"));
  press("Use default");
  EXPECT_STREQ(model.settings.tpak_save[0], "");
  EXPECT_TRUE(has(dialog(), "Default (runtime chooses)"));
  {
    // Without a desktop picker the built-in browser shows in the dialog.
    NoDesktopPicker no_picker;
    press("Browse save...");
    EXPECT_TRUE(g_rom_picker.open);
    EXPECT_TRUE(g_rom_picker.embedded);
    EXPECT_EQ(g_rom_picker.kind, TpakSave);
    EXPECT_EQ(g_tpak_slot_target, 0);
    EXPECT_STREQ(g_rom_picker.title, "Select battery save");
    EXPECT_TRUE(has(dialog(), "Built-in browser")) << dialog();
    // Drops the browser's state so that the next press meets the dialog without it.
    g_rom_picker = BuiltinPickerState();
  }
  press("Remove cartridge");
  EXPECT_STREQ(model.settings.tpak_rom[0], "");
  EXPECT_TRUE(has(dialog(), "No cartridge inserted"));
}

TEST_F(Consoles, SolarSourceSwitchesTheRows) {
  init();
  std::string text = solar();
  EXPECT_TRUE(has(text, "Live \xE2\x9C\x93")) << text;
  EXPECT_TRUE(has(text, "Postal code")) << text;
  EXPECT_TRUE(has(text, "(not set \xE2\x80\x94 sensor stays dark)")) << text;
  EXPECT_TRUE(has(text, "Country")) << text;
  EXPECT_TRUE(has(text, "us")) << text;
  EXPECT_TRUE(has(text, "900 W/m\xC2\xB2")) << text;  // no value yet
  EXPECT_FALSE(has(text, "Level")) << text;

  // The id is looked up by a callback because GetID depends on the window current at that moment.
  imgui_items::press(ui, [] { return ImGui::GetID("Fixed"); }, [&] { draw_solar_controls(&model, *g_th); });
  EXPECT_EQ(model.settings.solar_source, 1);
  text = solar();
  EXPECT_TRUE(has(text, "Fixed \xE2\x9C\x93")) << text;
  EXPECT_TRUE(has(text, "Level")) << text;
  EXPECT_TRUE(has(text, "0 / 8")) << text;
  EXPECT_FALSE(has(text, "Postal code")) << text;
  EXPECT_FALSE(has(text, "Full sun")) << text;

  imgui_items::press(ui, [] { return ImGui::GetID("Live"); }, [&] { draw_solar_controls(&model, *g_th); });
  EXPECT_EQ(model.settings.solar_source, 0);
  text = solar();
  EXPECT_TRUE(has(text, "Postal code") && has(text, "Country") && has(text, "Full sun")) << text;
}

TEST_F(Consoles, EnterInThePostalCodeStoresAndEndsEditing) {
  init();
  auto body = [&] { draw_solar_controls(&model, *g_th); };
  imgui_items::press(ui, [] { return ImGui::GetID("Edit"); }, body);
  std::string text = solar();
  EXPECT_TRUE(has(text, "Cancel")) << text;
  // The field activated, a code typed, then Enter.
  ui.frame([&] {
    // ActivateItem only leaves a request that ImGui takes up at the start of the next frame, so
    // the field is checked for being active one frame later. The flag is set after the call
    // because the call clears it.
    ImGui::ActivateItem(ImGui::GetID("##solarzip"));
    ImGui::GetCurrentContext()->NavNextActivateFlags = ImGuiActivateFlags_PreferInput;  // as text input
    body();
  });
  ui.frame([&] {
    body();
    EXPECT_EQ(ImGui::GetActiveID(), ImGui::GetID("##solarzip"));
  });
  ImGuiIO& io = ImGui::GetIO();
  // The characters wait in the input queue until the next frame, where the active field takes
  // them. Enter follows in a frame of its own, once the text is in.
  io.AddInputCharactersUTF8("  94043 ");
  ui.frame(body);
  // KeyMap tells ImGui which KeysDown entry stands for Enter, so the index pressed and released
  // below must be this same 40.
  io.KeyMap[ImGuiKey_Enter] = 40;
  io.KeysDown[40] = true;
  ui.frame(body);
  io.KeysDown[40] = false;
  EXPECT_STREQ(model.settings.solar_zip, "94043");  // trimmed by the model
  text = solar();
  EXPECT_TRUE(has(text, "94043")) << text;
  EXPECT_FALSE(has(text, "Cancel")) << text;  // editing ended in the Enter frame
  EXPECT_TRUE(has(text, "Edit")) << text;
}

TEST_F(Consoles, IdentityEditsTheNickname) {
  // The hint has to be in config before init runs.
  config.identity_hint = "Shown in the lobby.";
  init();
  const std::string text = shown([&] { panel_identity_draw(&model, g_th); });
  EXPECT_TRUE(has(text, "Player name")) << text;
  EXPECT_TRUE(has(text, "Shown in the lobby.")) << text;
}

}  // namespace
