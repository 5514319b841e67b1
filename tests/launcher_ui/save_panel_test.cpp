// The dashboard's save panel in headless ImGui frames over a real model:
// the memory-card tiles, what their pickers do with a path the launcher
// cannot use, and why a card is refused.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imgui_headless.h"
#include "imgui_items.h"
#include "frontend/launcher_callbacks.h"
#include "launcher/launcher_cards.h"
#include "launcher/launcher_fixture.h"
#include "launcher/launcher_pickers.h"
#include "launcher/ui/file_browser.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/save_panel.h"
#include "launcher/ui/ui_assets.h"
#include "launcher/ui/widgets.h"
#include "runtime/devices/memcard.h"
#include "support/test_support.h"

namespace {

using imgui_items::item_id_int;
using imgui_items::nested_child_seed;

// PATH holding a fake zenity that answers with a path (printf's format: octal
// escapes give any byte), or none at all.
class Path {
 public:
  explicit Path(const psx_test::TempDir& dir, const std::string& answer = "") : old_(std::getenv("PATH")) {
    const std::string bin = dir.file(answer.empty() ? "no-picker" : "picker");
    mkdir(bin.c_str(), 0755);
    if (!answer.empty()) {
      const std::string zenity = bin + "/zenity";
      psx_test::write_file(zenity, "#!/bin/sh\nprintf '" + answer + "\\n'\n");
      chmod(zenity.c_str(), 0755);
    }
    setenv("PATH", bin.c_str(), 1);
  }
  ~Path() { setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

struct CardTiles : ::testing::Test {
  CardTiles() : ui(1100.0f, 880.0f) {
    g_th = launcher_theme_for_console("psx");
    launcher_build_style(*g_th);
    config = launcher_test::psx_config();
    settings = launcher_test::psx_settings();
  }
  void init() {
    launcher_model_init(&model, &settings, &config, nullptr);
    g_rom_picker = BuiltinPickerState();
  }
  void draw() { panel_save_draw(&model, g_th); }
  std::string shown() { return imgui_items::shown(ui, [&] { draw(); }); }
  // A button of the slot's tile.
  void press(int slot, const char* button) {
    const std::string outer = "mcc" + std::to_string(slot), inner = "mcp" + std::to_string(slot);
    imgui_items::press(
        ui, [&] { return item_id_int(nested_child_seed({outer.c_str(), inner.c_str()}), slot, button); },
        [&] { draw(); });
  }
  void use_selected_file() {
    imgui_items::press(ui, [] { return ImGui::GetID("Use selected file"); },
                       [&] { draw_builtin_rom_picker_contents(&model, *g_th, false); });
  }

  HeadlessImGui ui;
  BrenmarkLauncherCConfig config;
  BrenmarkLauncherCSettings settings;
  LauncherModel model;
};

bool has(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// A card file whose name is not UTF-8 text is refused at the pick with the
// reason, from the desktop's dialog and from the built-in browser alike; the
// slot keeps its card.
TEST_F(CardTiles, CardWhoseNameIsNotUtf8IsRefusedAtThePick) {
  psx_test::TempDir dir;
  const std::string kept = dir.file("card1.mcd");
  std::snprintf(settings.memcard_path[0], sizeof settings.memcard_path[0], "%s", kept.c_str());
  const std::string latin1 = dir.file("caf\xE9\xFF.mcd");
  ASSERT_TRUE(psx_test::write_file(latin1, std::string(131072, '\0')));
  init();
  {
    Path path(dir, dir.path() + "/caf\\351\\377.mcd");
    press(0, "Browse");
  }
  EXPECT_EQ(std::string(model.settings.memcard_path[0]), kept);
  EXPECT_TRUE(has(shown(), LAUNCHER_PICK_NOT_UTF8));

  {
    Path path(dir);
    press(0, "Browse");
  }
  ASSERT_TRUE(g_rom_picker.open);
  g_rom_picker.focus_file = false;  // the field set here, not typed
  std::snprintf(g_rom_picker.selected, sizeof g_rom_picker.selected, "%s", latin1.c_str());
  use_selected_file();
  EXPECT_TRUE(g_rom_picker.open);
  EXPECT_STREQ(g_rom_picker.message, LAUNCHER_PICK_NOT_UTF8);
  EXPECT_EQ(std::string(model.settings.memcard_path[0]), kept);
  // A card with a UTF-8 name is taken and the reason goes.
  std::snprintf(g_rom_picker.selected, sizeof g_rom_picker.selected, "%s", kept.c_str());
  ASSERT_TRUE(psx_test::write_file(kept, std::string(131072, '\0')));
  use_selected_file();
  EXPECT_FALSE(g_rom_picker.open);
  EXPECT_FALSE(has(shown(), LAUNCHER_PICK_NOT_UTF8));
}

// "New" that cannot make the card, and a chosen path too long to keep, each
// say why in the tile; the slot keeps its card.
TEST_F(CardTiles, RefusedNewCardAndTooLongPathSayWhy) {
  psx_test::TempDir dir;
  const std::string kept = dir.file("card1.mcd");
  std::snprintf(settings.memcard_path[0], sizeof settings.memcard_path[0], "%s", kept.c_str());
  init();
  // A name inside a regular file: no one can create it.
  ASSERT_TRUE(psx_test::write_file(dir.file("notes.txt"), "x"));
  {
    Path path(dir, dir.file("notes.txt/new.mcd"));
    press(0, "New");
  }
  EXPECT_EQ(std::string(model.settings.memcard_path[0]), kept);
  std::string text = shown();
  EXPECT_TRUE(has(text, ("The new card could not be written: " + dir.file("notes.txt/new.mcd")).c_str())) << text;
  // A path longer than the slot keeps: reported, never cut.
  const std::string long_path = "/" + std::string(600, 'c') + ".mcd";
  for (const char* button : {"Browse", "New"}) {
    launcher_model_set_memcard_note(&model, 0, "");
    {
      Path path(dir, long_path);
      press(0, button);
    }
    EXPECT_EQ(std::string(model.settings.memcard_path[0]), kept) << button;
    EXPECT_TRUE(has(shown(), LAUNCHER_PICK_TOO_LONG)) << button;
  }
  EXPECT_EQ(launcher_model_new_memcard(&model, 0, long_path.c_str()), -1);
  EXPECT_STREQ(model.memcard_note[0], LAUNCHER_PICK_TOO_LONG);
  // The built-in browser says why it keeps a new card's name open.
  {
    Path path(dir);
    press(0, "New");
  }
  ASSERT_TRUE(g_rom_picker.open);
  g_rom_picker.focus_file = false;
  mkdir(dir.file("cards").c_str(), 0755);
  std::snprintf(g_rom_picker.selected, sizeof g_rom_picker.selected, "%s", dir.file("cards/new.mcd").c_str());
  chmod(dir.file("cards").c_str(), 0555);
  const int r = psx_test::run_unprivileged(dir.path(), [&] {
    use_selected_file();
    if (!g_rom_picker.open) return 1;
    if (std::strncmp(g_rom_picker.message, "The new card could not be written: ", 35) != 0) return 2;
    if (std::string(model.settings.memcard_path[0]) != kept) return 3;
    return 0;
  });
  EXPECT_EQ(r, 0) << "a read-only folder";
}

// What the game will make of each card file shows in its tile, checked as
// the game binds it: the refusals in the warning colour with their effect.
TEST_F(CardTiles, TheCardsStateShowsInItsTile) {
  psx_test::TempDir dir;
  std::string card(MEMCARD_SIZE, '\0');
  memcard_format(reinterpret_cast<uint8_t*>(card.data()));
  ASSERT_TRUE(psx_test::write_file(dir.file("good.mcd"), card));
  ASSERT_TRUE(psx_test::write_file(dir.file("blank.mcd"), std::string(MEMCARD_SIZE, '\0')));
  ASSERT_TRUE(psx_test::write_file(dir.file("big.mcd"), std::string(134976, '\0')));
  mkdir(dir.file("folder.mcd").c_str(), 0755);
  config.memcard_inspect = ae_memcard_inspect;
  const struct {
    std::string card1, card2;
    int slot;
    int state;
    std::vector<const char*> shown, absent;
  } cases[] = {
      {dir.file("good.mcd"), "", 0, LAUNCHER_CARD_OK, {"good.mcd", "0 / 15"}, {"formats", "skips", "lost"}},
      {dir.file("blank.mcd"), "", 0, LAUNCHER_CARD_NOT_FORMATTED, {"0 / 15", "Not formatted: the game formats it."}, {}},
      {dir.file("new.mcd"), "", 0, LAUNCHER_CARD_NEW, {"0 / 15"}, {"formats", "skips", "lost"}},
      {dir.file("big.mcd"), "", 0, LAUNCHER_CARD_WRONG_SIZE,
       {"wrong size", "The game skips this card: a card file holds 131,072 bytes."}, {}},
      {dir.file("folder.mcd"), "", 0, LAUNCHER_CARD_NOT_A_FILE,
       {"not a file", "The game skips this card: it is not a file."}, {}},
      {dir.file("good.mcd"), dir.file("good.mcd"), 1, LAUNCHER_CARD_CARD1_FILE,
       {"card 1's file", "The game skips this card: it is card 1's file."}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card1 + " | " + c.card2);
    std::snprintf(settings.memcard_path[0], sizeof settings.memcard_path[0], "%s", c.card1.c_str());
    std::snprintf(settings.memcard_path[1], sizeof settings.memcard_path[1], "%s", c.card2.c_str());
    init();
    EXPECT_EQ(launcher_model_memcard_state(&model, c.slot), c.state);
    const std::string text = shown();
    for (const char* t : c.shown) EXPECT_TRUE(has(text, t)) << t << " in " << text;
    for (const char* t : c.absent) EXPECT_FALSE(has(text, t)) << t << " in " << text;
  }
  // Card 1 switched off: card 2 may use that file.
  launcher_model_toggle_memcard(&model, 0);
  EXPECT_EQ(launcher_model_memcard_state(&model, 1), LAUNCHER_CARD_OK);

  // A card its user cannot write: the game uses it and every save is lost.
  const std::string locked = dir.file("locked.mcd");
  const int r = psx_test::run_unprivileged(dir.path(), [&] {
    if (!psx_test::write_file(locked, card) || chmod(locked.c_str(), 0444) != 0) return 10;
    std::snprintf(settings.memcard_path[0], sizeof settings.memcard_path[0], "%s", locked.c_str());
    settings.memcard_path[1][0] = '\0';
    init();
    if (launcher_model_memcard_state(&model, 0) != LAUNCHER_CARD_READ_ONLY) return 1;
    const std::string text = shown();
    return has(text, "read-only") && has(text, "Saves would be lost: the file is read-only.") ? 0 : 2;
  });
  EXPECT_EQ(r, 0);
}

// A confirmed overwrite of a card the user cannot write: refused with why.
TEST(CardModel, NewCardOverAReadOnlyFileSaysWhy) {
  psx_test::TempDir dir;
  const std::string locked = dir.file("locked.mcd");
  const int r = psx_test::run_unprivileged(dir.path(), [&] {
    if (!psx_test::write_file(locked, "keep") || chmod(locked.c_str(), 0444) != 0) return 10;
    BrenmarkLauncherCConfig config = launcher_test::psx_config();
    BrenmarkLauncherCSettings settings = launcher_test::psx_settings();
    LauncherModel model;
    launcher_model_init(&model, &settings, &config, nullptr);
    if (launcher_model_new_memcard(&model, 0, locked.c_str()) != -1) return 1;
    if (std::string(model.memcard_note[0]).find("not writable") == std::string::npos) return 2;
    return psx_test::read_file(locked) == "keep" ? 0 : 3;
  });
  EXPECT_EQ(r, 0);
}

}  // namespace
