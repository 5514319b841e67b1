// The controller screens in headless ImGui frames over a real model: the
// dashboard's controller panel and its source list, the configuration view's
// cards and the binding tables with their prompts and auto map.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <SDL.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

#include "imgui_headless.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_cards.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/binding_tables.h"
#include "launcher/ui/controller_config.h"
#include "launcher/ui/controller_panel.h"
#include "launcher/support/pad_binds.h"
#include "launcher/support/psx_binds.h"
#include "launcher/ui/ui_assets.h"
#include "support/fake_lobby.h"
#include "support/test_support.h"

namespace {

using IdPart = std::variant<const char*, int>;

// Base fixture for the controller screens. A test adjusts config and settings, calls init(), and
// then draws frames through ui; presses and reads work on what those frames drew. The constructor
// also puts the globals g_th, g_pads, g_pad_count and the two s_automap variables into a known
// state, because they outlive a single test and would otherwise carry one test's pads or auto map
// into the next.
struct Screens : ::testing::Test {
  // The initializer list sets up ui ahead of the body, so the ImGui side exists by the time
  // launcher_build_style runs. The two memsets then switch off the optional features in config,
  // and tests turn on just what they need.
  Screens() : ui(1100.0f, 880.0f) {
    std::memset(&config, 0, sizeof config);
    std::memset(&settings, 0, sizeof settings);
    config.title = "Demo";
    config.console_name = "PLAYSTATION";
    config.console_id = "psx";
    config.media_noun = "Disc";
    g_th = launcher_theme_for_console("psx");
    launcher_build_style(*g_th);
    g_pad_count = 0;
    std::memset(g_pads, 0, sizeof g_pads);
    // -1 in both variables means that no auto map is running; AutoMapWalksTheLayoutAndEnds checks
    // that a finished walk returns to this state.
    s_automap_i = -1;
    s_automap_player = -1;
  }
  ~Screens() override { g_pad_count = 0; }
  void init() { launcher_model_init(&model, &settings, &config, nullptr); }

  // What one frame of body showed in the test window (children included).
  std::string shown(const std::function<void()>& body) {
    // The text is static because ImGui takes the clipboard hook as a plain function pointer. The
    // lambda therefore cannot capture a local and can reach static storage alone. It is cleared at
    // the start, since the hook appends and an earlier frame's text would remain.
    static std::string text;
    text.clear();
    ImGui::GetIO().SetClipboardTextFn = [](void*, const char* t) { text += t; };
    ui.frame([&] {
      ImGui::LogToClipboard();
      body();
    });
    return text;
  }
  std::string view() {
    return shown([&] { draw_controller_config_view(&model, *g_th); });
  }
  // The window whose name holds `part` ("/cfg_binds_" for a card).
  static ImGuiWindow* window_named(const char* part) {
    // Returns the first match or null. ImGui keeps a window in g.Windows after it stops being
    // drawn, so a hit proves that it was drawn once, not that it is on screen now. A nested
    // child's name contains its parent's name as well, but parents stand before their children in
    // the list, so the card itself is found.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (ImGuiWindow* w : g.Windows) {
      if (std::strstr(w->Name, part)) return w;
    }
    return nullptr;
  }
  // The id of an item in window, under the given id scopes (texts, ints).
  static ImGuiID item_id(ImGuiWindow* w, std::initializer_list<IdPart> parts) {
    // Rebuilds the hash chain of PushID and GetID: it starts from the window's id, and each part
    // is hashed with the previous result as seed. For {"dz", "+"} that is "dz" over the window id,
    // then "+" over that. The parts must follow the nesting order used when drawing, and an int
    // scope must be given as an int, since 0 and "0" hash differently.
    ImGuiID seed = w->ID;
    for (const IdPart& p : parts) {
      if (std::holds_alternative<int>(p)) {
        const int n = std::get<int>(p);
        seed = ImHashData(&n, sizeof n, seed);
      } else {
        seed = ImHashStr(std::get<const char*>(p), 0, seed);
      }
    }
    return seed;
  }
  // Presses the item (as keyboard activation would) during the next frame of body.
  void press(const char* window_part, std::initializer_list<IdPart> parts, const std::function<void()>& body) {
    // The window is looked up by name on each call, so a frame that draws it must have run before.
    // If there is none, window_named gives null and press_in reports the failure. The button
    // defaults to the left one.
    press_in(window_named(window_part), parts, body);
  }
  // Where the item stands: found through keyboard focus, which records its
  // rectangle (a window's first focus may go to its default item: ask again).
  ImRect item_rect(ImGuiWindow* w, std::initializer_list<IdPart> parts, const std::function<void()>& body) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiID id = item_id(w, parts);
    ImRect r;
    // An empty rectangle means the item was not reached yet, so the focus request is repeated for
    // up to three frames. An id that belongs to no drawn item leaves r empty, and press_in turns
    // that into a failure with the window's name.
    for (int attempt = 0; attempt < 3 && r.GetWidth() <= 0.0f; ++attempt) {
      ImGui::SetFocusID(id, w);
      // Emptied before the frame so that the rectangle of a previously focused item cannot be
      // taken for this one. ImGui fills it again when it submits the item that holds the focus.
      w->NavRectRel[0] = ImRect();
      ui.frame(body);
      // NavRectRel is relative to the window, while the mouse position is in screen coordinates,
      // hence the conversion. The NavId check skips a frame in which the focus went to another
      // item.
      if (g.NavId == id) r = ImGui::WindowRectRelToAbs(w, w->NavRectRel[0]);
    }
    g.NavDisableMouseHover = false;  // the mouse takes over from the focus
    return r;
  }
  // A click of mouse button `button` where the item stands.
  void press_in(ImGuiWindow* w, std::initializer_list<IdPart> parts, const std::function<void()>& body,
                int button = 0) {
    // A failed ASSERT leaves just this helper, not the test that called it. The test carries on,
    // and its own expectations then fail as well.
    ASSERT_NE(w, nullptr);
    const ImRect r = item_rect(w, parts, body);
    ASSERT_GT(r.GetWidth(), 0.0f) << "item not found in " << w->Name;
    ImGuiIO& io = ImGui::GetIO();
    // The click takes three frames: hover with the button up, button down, button up. ImGui finds
    // clicks by comparing button states between frames, so setting and clearing the button within
    // one frame would go unnoticed.
    io.MousePos = r.GetCenter();
    ui.frame(body);
    io.MouseDown[button] = true;
    ui.frame(body);
    io.MouseDown[button] = false;
    ui.frame(body);
    // Parks the mouse outside the display so that later frames are drawn without a hovered item.
    ui.move_mouse(-1.0f, -1.0f);
  }

  HeadlessImGui ui;
  BrenmarkLauncherCConfig config;
  BrenmarkLauncherCSettings settings;
  LauncherModel model;
};

bool has(const std::string& text, const char* want) { return text.find(want) != std::string::npos; }

// ---- controller panel ----

TEST_F(Screens, NetplaySeat) {
  init();
  std::snprintf(model.settings.player_name, sizeof model.settings.player_name, "%s", "Ann");
  // The rows go through the ways a seat is found. The local name is Ann, who has seat 2 in the
  // roster. A valid launch with seat 3 gives 3, while seat -1 or a refused take falls back to the
  // name and gives 2. With slots 18 and 19 dropped there is no roster to search, so the host
  // question is asked once and the answer is 0.
  struct Case {
    const char* what;
    bool take_slot;
    int take_result, valid, seat;
    bool members;
    int want;
    int is_host_calls;
  } cases[] = {
      {"started match", true, 1, 1, 3, true, 3, 0},
      {"match seat negative: name match", true, 1, 1, -1, true, 2, 0},
      {"take refused: name match", true, 0, 1, 5, true, 2, 0},
      {"no take slot: name match", false, 0, 0, 0, true, 2, 0},
      {"no members: slot 17 and 0", false, 0, 0, 0, false, 0, 1},
  };
  auto roster = [](psx_test::FakeLobbyClient& f, std::initializer_list<std::pair<const char*, int>> list) {
    f.members.clear();
    for (const auto& p : list) f.members.push_back(psx_test::fake_member(p.second, p.first));
  };
  for (const Case& c : cases) {
    // A new lobby for each case, so that dropped slots and the is_host_asked count do not carry
    // over.
    psx_test::FakeLobbyClient lobby;
    if (!c.take_slot) lobby.drop(27);
    lobby.take_result = c.take_result;
    lobby.launch.valid = c.valid;
    lobby.launch.seat = c.seat;
    if (c.members) {
      roster(lobby, {{"Bob", 0}, {"Eve", 1}, {"Ann", 2}});
    } else {
      lobby.drop(18);
      lobby.drop(19);
    }
    // The model is given a pointer into a local lobby, so it must be pointed at the next table
    // before the panel is asked again. The end of the test sets it to nullptr.
    model.netplay_callbacks = &lobby.table;
    EXPECT_EQ(controller_panel_netplay_seat(&model), c.want) << c.what;
    EXPECT_EQ(lobby.is_host_asked, c.is_host_calls) << c.what;
  }
  psx_test::FakeLobbyClient unnamed;
  unnamed.drop(27);
  // Both members match the name, and the first match decides: it has no seat, so the result is its
  // index 0 and not the second one's seat 4. In the next roster Ann stands at index 1, again
  // without a seat, which gives 1.
  roster(unnamed, {{"Ann", -1}, {"Ann", 4}});
  model.netplay_callbacks = &unnamed.table;
  EXPECT_EQ(controller_panel_netplay_seat(&model), 0) << "a member without a seat gives its index";
  roster(unnamed, {{"Bob", 0}, {"Ann", -1}});
  EXPECT_EQ(controller_panel_netplay_seat(&model), 1);
  // The roster still holds Ann at index 1, so a result of 0 shows that an empty local name ends
  // the search instead of matching somebody.
  model.settings.player_name[0] = '\0';
  EXPECT_EQ(controller_panel_netplay_seat(&model), 0) << "no name, no match";
  psx_test::FakeLobbyClient no_user;
  no_user.table.user_data = nullptr;
  model.netplay_callbacks = &no_user.table;
  EXPECT_EQ(controller_panel_netplay_seat(&model), 0);
  model.netplay_callbacks = nullptr;
  EXPECT_EQ(controller_panel_netplay_seat(&model), 0);
}

TEST_F(Screens, OneTilePerVisiblePlayer) {
  init();
  // Counts tiles by their Configure button in the frame's text. The search resumes one character
  // after each hit, so it ends once the last button has been passed.
  auto tiles = [&] {
    const std::string text = shown([&] { panel_controller_draw(&model, g_th); });
    int n = 0;
    for (size_t at = text.find("Configure"); at != std::string::npos; at = text.find("Configure", at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(tiles(), 2);
  // The expected number comes from the model, not from a literal: what is checked is that the
  // panel draws as many tiles as the model calls visible with multitap on.
  model.settings.multitap = 1;
  model.player_count = 5;
  EXPECT_EQ(tiles(), launcher_model_visible_player_count(&model));
  model.controller_panel_hidden = true;
  EXPECT_EQ(tiles(), 0);
}

TEST_F(Screens, ModeButtonsOfAKeyboardPlayer) {
  config.pad_modes_offered = 1;
  config.per_player_pad_modes = 1;
  init();
  // In these tests source kind 1 is the keyboard and kind 2 a gamepad. A gamepad is given with its
  // instance id, name and guid.
  launcher_model_set_source(&model, 0, 1, 0, nullptr, nullptr);
  auto draw = [&] { panel_controller_draw(&model, g_th); };
  // The player windows must have been drawn before press can look them up by name.
  ui.frame(draw);
  ui.frame(draw);
  ASSERT_EQ(model.settings.pad_mode[0], 2);
  // The id parts are the player's index, the button's index within the mode row, and its label.
  // Mode 2 is what the D-Pad button sets and mode 1 what Analog sets, as the presses for the
  // second player show; here the value has to stay at 2.
  press("/player0_", {0, 0, "Analog"}, draw);
  EXPECT_EQ(model.settings.pad_mode[0], 2) << "a keyboard player has no analog mode";
  launcher_model_set_source(&model, 1, 2, 0, "Pad", "03000000aaaa");
  ASSERT_EQ(model.settings.pad_mode[1], 1);
  press("/player1_", {1, 1, "D-Pad"}, draw);
  EXPECT_EQ(model.settings.pad_mode[1], 2);
  press("/player1_", {1, 0, "Analog"}, draw);
  EXPECT_EQ(model.settings.pad_mode[1], 1);
  // Configure lies directly in the player's scope, so its id has no button index. Pressing it both
  // switches the view and selects which player the configuration view shows.
  press("/player1_", {1, "Configure"}, draw);
  EXPECT_EQ(model.view, LAUNCHER_VIEW_CONTROLLER);
  EXPECT_EQ(model.config_player, 1);
}

// The source combo's items for player p, as listed.
struct SourceList : Screens {
  void draw(int p) {
    // A popup without a set position opens at the mouse, which press_in moves about. Pinning it
    // keeps the rows in place between the frames of a click.
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    // Requested in each frame, so the list stays open through the frames of a click and comes back
    // after a choice has closed it.
    ImGui::OpenPopup("src_test");
    if (ImGui::BeginPopup("src_test")) {
      draw_source_selectables(&model, p);
      ImGui::EndPopup();
    }
  }
  std::string items(int p) {
    static std::string text;
    text.clear();
    ImGui::GetIO().SetClipboardTextFn = [](void*, const char* t) { text += t; };
    ui.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
      ImGui::OpenPopup("src_test");
      if (ImGui::BeginPopup("src_test")) {
        // Logging starts inside the popup, so the returned text holds the list's rows and nothing
        // of the window around it. That is why the tests can compare it as a whole, including the
        // order of the rows.
        ImGui::LogToClipboard();
        draw_source_selectables(&model, p);
        ImGui::EndPopup();
      }
    });
    return text;
  }
  // Chooses candidate k, listed as text, in player p's open list.
  void pick(int p, int k, const char* text) {
    // The popup window is taken from the previous frame, so items(p) must have run for the same
    // player before pick. k counts the listed gamepads from 0, without the None and Keyboard rows:
    // "First" is 0 and "Second" is 1.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_GT(g.OpenPopupStack.Size, 0);
    press_in(g.OpenPopupStack.back().Window, {k, text}, [&] { draw(p); });
  }
  void add_pad(int id, const char* name, const char* guid) {
    // Appends to the global pad records. The fixture zeroed them, so fields that are not set here
    // stay 0.
    LauncherPadState& s = g_pads[g_pad_count++];
    s.instance_id = id;
    std::snprintf(s.name, sizeof s.name, "%s", name);
    std::snprintf(s.guid, sizeof s.guid, "%s", guid);
  }
};

TEST_F(SourceList, ItemsByCase) {
  init();
  EXPECT_EQ(items(0), "None\nKeyboard\n(no gamepad connected)\n");
  model.mouse_offered = true;
  EXPECT_EQ(items(0), "None\nKeyboard + Mouse\nKeyboard\n(no gamepad connected)\n");
  EXPECT_EQ(items(1), "None\nKeyboard\n(no gamepad connected)\n") << "only player 1 has the mouse";
  model.mouse_offered = false;
  // Four pads give two rows. "Gamepad" is listed as "Controller", the twin shares its guid with
  // "Pro Pad" and is dropped as a duplicate, and the pad without a guid is left out.
  add_pad(0, "Gamepad", "03000000aaaa");
  add_pad(1, "Pro Pad", "03000000bbbb");
  add_pad(2, "Pro Pad twin", "03000000bbbb");
  add_pad(3, "No Guid", "");
  EXPECT_EQ(items(0), "None\nKeyboard\nController\nPro Pad\n");
  // Player 1's own pad unplugged stays listed, first, and marked.
  launcher_model_set_source(&model, 0, 2, 7, "Old Pad", "03000000cccc");
  EXPECT_EQ(items(0), "None\nKeyboard\nOld Pad (disconnected)\nController\nPro Pad\n");
}

TEST_F(SourceList, ChoosingAPadAndTakenPads) {
  init();
  add_pad(0, "First", "03000000aaaa");
  add_pad(1, "Second", "03000000bbbb");
  // Draws the first player's list so that pick finds an open popup. The same is done before the
  // picks for the second player, whose list differs.
  items(0);
  pick(0, 0, "First");
  items(1);
  EXPECT_EQ(model.settings.source_kind[0], 2);
  EXPECT_STREQ(model.settings.device_guid[0], "03000000aaaa");
  EXPECT_EQ(model.pad_instance[0], 0) << "instance 0 is a real pad";
  items(1);
  pick(1, 0, "First");  // player 1's: disabled for player 2
  EXPECT_NE(model.settings.source_kind[1], 2);
  items(1);
  pick(1, 1, "Second");
  EXPECT_EQ(model.settings.source_kind[1], 2);
  EXPECT_STREQ(model.settings.device_guid[1], "03000000bbbb");
  // More than 32 pads: the list stops at 32 (only 8 are polled, so the
  // player's own pad and the polled ones are all there is to list here).
  std::string listed = items(0);
  // "Second" now belongs to the other player and is still in the first player's list: a taken pad
  // is shown as disabled, not removed.
  EXPECT_TRUE(has(listed, "First") && has(listed, "Second")) << listed;
}

// ---- configuration view ----

struct ConfigView : Screens {
  // Offers the host shortcuts on top of the base configuration. hotkey_count must equal the length
  // of kShortcuts, because the labels are handed over as a bare pointer.
  ConfigView() {
    config.host_shortcuts_offered = 1;
    config.hotkey_labels = kShortcuts;
    config.hotkey_count = 4;
  }
  // Static, so the pointer kept in config stays valid for as long as the fixture lives.
  static constexpr const char* kShortcuts[4] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};
};

TEST_F(ConfigView, ProductCards) {
  init();
  const std::string text = view();
  for (const char* want : {"CONTROLLER - PLAYER 1", "Input source", "Rename Gamepad", "Delete Gamepad", "Deadzone",
                           "KEYBOARD BINDINGS - PLAYER 1", "(right-click a bind for an alternate)", "Map All Bindings",
                           "Reset to Defaults", "Save Profile", "HOST SHORTCUTS", "(keyboard and controller)",
                           "Rewind", "Save states", "Fast-forward toggle"}) {
    EXPECT_TRUE(has(text, want)) << want << "\n" << text;
  }
  // None of these is offered by the configuration, so their titles must be missing. GAMEPAD
  // BINDINGS is missing because the player uses the keyboard.
  for (const char* absent : {"MOUSE", "MOTION", "3D CAMERA", "ZAPPER", "ASSIST SHORTCUTS", "GAMEPAD BINDINGS"}) {
    EXPECT_FALSE(has(text, absent)) << absent;
  }
  // The host shortcuts are drawn in the cfg_assist_binds window, although the title ASSIST
  // SHORTCUTS is absent. Tests that press a shortcut cell therefore look for this window name.
  EXPECT_NE(window_named("/cfg_assist_binds_"), nullptr);
  model.bindings_hidden = true;
  const std::string hidden = view();
  EXPECT_TRUE(has(hidden, "CONTROLLER - PLAYER 1"));
  EXPECT_FALSE(has(hidden, "KEYBOARD BINDINGS") || has(hidden, "HOST SHORTCUTS")) << hidden;
}

// A fake mod provider with one feature.
struct OneFeature {
  // The callbacks are plain functions and get the object back through user_data. Since the table
  // stores this, a OneFeature must stay where it was constructed and outlive the model's use of
  // it.
  int enabled = 1;
  int camera = 1;
  BrenmarkLauncherCModProvider table{};
  OneFeature() {
    table.user_data = this;
    table.feature_count = [](void*) { return 1; };
    table.feature_get = [](void* self, int, BrenmarkLauncherCModFeature* out) {
      auto* f = static_cast<OneFeature*>(self);
      out->enabled = f->enabled;
      out->reserved = f->camera;
      return 1;
    };
  }
};

TEST_F(ConfigView, CardsByOffersAndPlayer) {
  // camera_feature has three values: 0 for no provider, 1 for a feature that reports a camera, 2
  // for one that does not. tpak is a slot count compared with the player's index: with 2 slots,
  // index 1 gets the card and index 2 does not.
  struct Case {
    const char* what;
    int mouse, gyro, zapper, tpak, camera_feature, hidden;
    int player, source;
    std::vector<const char*> cards;
  } cases[] = {
      {"product", 0, 0, 0, 0, 0, 0, 0, 1, {"cfg_src", "cfg_binds", "cfg_assist_binds"}},
      {"mouse for a keyboard player", 1, 0, 0, 0, 0, 0, 0, 1, {"cfg_src", "cfg_mouse", "cfg_binds", "cfg_assist_binds"}},
      {"no mouse for a pad player", 1, 0, 0, 0, 0, 0, 0, 2, {"cfg_src", "cfg_binds", "cfg_assist_binds"}},
      {"motion for player 1", 0, 1, 0, 0, 0, 0, 0, 1, {"cfg_src", "cfg_motion", "cfg_binds", "cfg_assist_binds"}},
      {"no motion for player 2", 0, 1, 0, 0, 0, 0, 1, 1, {"cfg_src", "cfg_binds", "cfg_assist_binds"}},
      {"transfer pak slot", 0, 0, 0, 2, 0, 0, 1, 1, {"cfg_src", "cfg_tpak", "cfg_binds", "cfg_assist_binds"}},
      {"past the slots", 0, 0, 0, 2, 0, 0, 2, 1, {"cfg_src", "cfg_binds", "cfg_assist_binds"}},
      {"camera feature", 0, 0, 0, 0, 1, 0, 0, 1, {"cfg_src", "cfg_camera", "cfg_binds", "cfg_assist_binds"}},
      {"feature without camera", 0, 0, 0, 0, 2, 0, 0, 1, {"cfg_src", "cfg_binds", "cfg_assist_binds"}},
      {"light gun", 0, 0, 1, 0, 0, 0, 0, 1, {"cfg_src", "cfg_binds", "cfg_zapper", "cfg_assist_binds"}},
      {"bindings hidden", 1, 1, 1, 0, 0, 1, 0, 1, {"cfg_src", "cfg_mouse", "cfg_motion"}},
  };
  // The drawn cards are collected in this array's order, so the lists in the cases must use it
  // too. The comparison tells which cards appeared, not where they stand on screen.
  const char* const all[] = {"cfg_src",    "cfg_tpak",  "cfg_mouse", "cfg_motion",      "cfg_camera",
                             "cfg_binds", "cfg_zapper", "cfg_assist_binds"};
  for (const Case& c : cases) {
    OneFeature feature;
    feature.camera = c.camera_feature == 1 ? 1 : 0;
    config.mouse_offered = c.mouse;
    config.gyro_offered = c.gyro;
    config.zapper_offered = c.zapper;
    config.tpak_slot_count = c.tpak;
    config.mod_provider = c.camera_feature ? &feature.table : nullptr;
    // The model is initialised again for each case, after the offers have been changed and before
    // the player and source are chosen.
    init();
    model.bindings_hidden = c.hidden != 0;
    model.config_player = c.player;
    launcher_model_set_source(&model, c.player, c.source, 0, "Pad", c.source == 2 ? "03000000aaaa" : nullptr);
    view();
    std::vector<const char*> drawn;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (const char* card : all) {
      // ImGui names a child window parent/name_id. The slash and the underscore bound the card's
      // name, so a longer name that merely contains it does not match.
      const std::string part = std::string("/") + card + "_";
      for (ImGuiWindow* w : g.Windows) {
        // Cards of earlier cases are still in g.Windows, and Active picks out those drawn in the
        // last frame. Without it, a card would count as drawn in the cases after its first
        // appearance.
        if (w->Active && std::strstr(w->Name, part.c_str())) {
          drawn.push_back(card);
          break;
        }
      }
    }
    EXPECT_EQ(drawn, c.cards) << c.what;
  }
}

TEST_F(ConfigView, GamepadWithoutGuidGetsTheKeyboardTable) {
  init();
  launcher_model_set_source(&model, 0, 2, 0, "Pad", "");
  EXPECT_TRUE(has(view(), "KEYBOARD BINDINGS - PLAYER 1"));
  // Rename stays disabled: pressing it opens nothing.
  press("/cfg_src_", {"Rename Gamepad"}, [&] { draw_controller_config_view(&model, *g_th); });
  ui.frame([&] { draw_controller_config_view(&model, *g_th); });
  EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0);
  launcher_model_set_source(&model, 0, 2, 0, "Pad", "03000000aaaa");
  EXPECT_TRUE(has(view(), "GAMEPAD BINDINGS - PLAYER 1"));
  press("/cfg_src_", {"Rename Gamepad"}, [&] { draw_controller_config_view(&model, *g_th); });
  // The popup's entry has no window until the frame that begins the dialog, so one more frame is
  // drawn before the stack is read.
  ui.frame([&] { draw_controller_config_view(&model, *g_th); });
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_EQ(g.OpenPopupStack.Size, 1);
  // The dialog is a window of its own, outside the view's cards, so it is taken from the popup
  // stack.
  ImGuiWindow* dialog = g.OpenPopupStack.back().Window;
  EXPECT_TRUE(std::strstr(dialog->Name, "Rename Gamepad")) << dialog->Name;
  press_in(dialog, {"Cancel"}, [&] { draw_controller_config_view(&model, *g_th); });
  ui.frame([&] { draw_controller_config_view(&model, *g_th); });
  EXPECT_EQ(g.OpenPopupStack.Size, 0);
}

TEST_F(ConfigView, DeadzoneStepsByFive) {
  // Starts at 10: plus gives 15, then two presses of minus give 10 and 5. The starting value is
  // set before init() so that the model begins with it.
  settings.deadzone_pct[0] = 10;
  init();
  view();
  press("/cfg_src_", {"dz", "+"}, [&] { draw_controller_config_view(&model, *g_th); });
  EXPECT_EQ(model.settings.deadzone_pct[0], 15);
  press("/cfg_src_", {"dz", "-"}, [&] { draw_controller_config_view(&model, *g_th); });
  press("/cfg_src_", {"dz", "-"}, [&] { draw_controller_config_view(&model, *g_th); });
  EXPECT_EQ(model.settings.deadzone_pct[0], 5);
}

TEST_F(ConfigView, GyroFromPadRecords) {
  config.gyro_offered = 1;
  init();
  // The output is the rate times the sensitivity times -128, held within 1536 on both sides. 2 at
  // 4x gives -1024; 4 at 4x would be -2048 and is held at -1536; -1 at 1x gives +128. Without a
  // usable sensor the output is +0, whatever rate the record holds.
  struct Case {
    const char* what;
    bool assigned;
    int pad_id;
    bool gyro;
    float rate, sens;
    const char* status;
    const char* output;
  } cases[] = {
      {"2 rad/s at 4x", true, 0, true, 2.0f, 4.0f, "Pad Zero", "Output -1024 / 1536"},
      {"4 rad/s saturates", true, 0, true, 4.0f, 4.0f, "Pad Zero", "Output -1536 / 1536"},
      {"negative rate", true, 0, true, -1.0f, 1.0f, "Pad Zero", "Output +128 / 1536"},
      {"no sensor", true, 0, false, 3.0f, 4.0f, "Selected controller has no gyro sensor", "Output +0 / 1536"},
      {"not the player's pad", true, 5, true, 3.0f, 4.0f, "No gyro controller detected", "Output +0 / 1536"},
      {"keyboard player", false, 0, true, 3.0f, 4.0f, "No gyro controller detected", "Output +0 / 1536"},
  };
  for (const Case& c : cases) {
    g_pad_count = 1;
    g_pads[0] = LauncherPadState{};
    g_pads[0].instance_id = 0;
    std::snprintf(g_pads[0].name, sizeof g_pads[0].name, "%s", "Pad Zero");
    g_pads[0].gyro_valid = c.gyro ? 1 : 0;
    g_pads[0].gyro_z = c.rate;
    if (c.assigned) {
      // The guid is empty, so the player's pad is found by its instance id: 0 matches the one
      // record, while 5 matches none and counts as no gyro controller.
      launcher_model_set_source(&model, 0, 2, c.pad_id, "Pad Zero", "");
    } else {
      launcher_model_set_source(&model, 0, 1, 0, nullptr, nullptr);
    }
    model.settings.gyro_sensitivity = c.sens;
    const std::string text = view();
    EXPECT_TRUE(has(text, c.status)) << c.what << "\n" << text;
    EXPECT_TRUE(has(text, c.output)) << c.what << "\n" << text;
  }
  // The same formula without drawing. Exact comparison works because these values and products are
  // exact in a float.
  EXPECT_EQ(controller_config_gyro_output(2.0f, 4.0f), -1024.0f);
  EXPECT_EQ(controller_config_gyro_output(-20.0f, 4.0f), 1536.0f);
}

TEST_F(ConfigView, PsxPromptsFollowTheCapture) {
  init();
  // Targets 6, 7 and 16 are named Cross, Square and L-Stick Up. Target 30 is outside the table: no
  // cell turns into a prompt, and the status line shows "?" for the name.
  struct Case {
    const char* what;
    bool pad;  // a gamepad player
    bool from_pad, wait, map_all;
    int target, slot;
    const char* cell;
    const char* status;
  } cases[] = {
      {"pad cell", true, true, false, false, 6, 0, "[ press a button... ]", "Map an input to Cross (Esc cancels)"},
      {"pad held", true, true, true, false, 6, 0, "[ release button... ]", "Release Button (Esc cancels)"},
      {"map all", true, true, false, true, 16, 0, "[ press a button... ]",
       "Map an input to L-Stick Up (Esc cancels) \xE2\x80\x94 Map All"},
      {"pad target outside", true, true, false, false, 30, 0, "(unbound)", "Map an input to ? (Esc cancels)"},
      {"key cell", false, false, false, false, 7, 0, "[ press a key... ]", "Map a key to Square (Esc cancels)"},
      {"alternate", false, false, false, false, 6, 1, "[ press an alt... ]",
       "Map an alternate key / mouse button to Cross (Esc cancels)"},
  };
  for (const Case& c : cases) {
    if (c.pad) {
      launcher_model_set_source(&model, 0, 2, 0, "Pad", "03000000aaaa");
    } else {
      launcher_model_set_source(&model, 0, 1, 0, nullptr, nullptr);
    }
    // The capture state is written directly instead of being reached by clicks. One model serves
    // all the cases, so every flag is set anew, including the false ones.
    model.capture_active = true;
    model.capture_from_pad = c.from_pad;
    model.capture_shortcut = false;
    model.map_all_wait_release = c.wait;
    model.map_all_active = c.map_all;
    model.capture_index = c.target;
    model.capture_slot = c.slot;
    const std::string text = view();
    EXPECT_TRUE(has(text, c.cell)) << c.what << "\n" << text;
    EXPECT_TRUE(has(text, c.status)) << c.what << "\n" << text;
    // Checked both ways. The leading dash matters, because the Map All Bindings button puts "Map
    // All" into the text even when no walk is running.
    EXPECT_EQ(has(text, " \xE2\x80\x94 Map All"), c.map_all) << c.what;
  }
}

TEST_F(ConfigView, ShortcutCellsAndTheirCapture) {
  init();
  model.settings.hotkey_key[0] = SDL_SCANCODE_F9;
  model.settings.hotkey_pad[0] = 1;
  model.settings.hotkey_key[1] = 0;
  model.settings.hotkey_pad[1] = 1003;
  const std::string idle = view();
  EXPECT_TRUE(has(idle, "F9")) << idle;
  EXPECT_TRUE(has(idle, "a + b"));
  // The label is part of the cell's id, so "a##pad" finds the cell just as long as its pad binding
  // reads "a". The part after ## is not shown and tells the pad cell from others in the row.
  press("/cfg_assist_binds_", {"controller_assist_binds", 0, "a##pad"},
        [&] { draw_controller_config_view(&model, *g_th); });
  EXPECT_TRUE(model.capture_active && model.capture_shortcut && model.capture_from_pad);
  EXPECT_EQ(model.capture_index, 0);
  const std::string listening = view();
  EXPECT_TRUE(has(listening, "[ button... ]")) << listening;
  EXPECT_TRUE(has(listening, "Listening... (Esc cancels)"));
}

// Saves report whether the file landed, and name it when it did not.
TEST_F(ConfigView, KeyboardSaveNoticeAndFailure) {
  psx_test::TempDir dir;
  const std::string good = dir.file("keybinds.ini");
  // The folder "missing" does not exist, so a file in it cannot be created and the save fails.
  const std::string bad = dir.file("missing/keybinds.ini");
  struct Case {
    std::string path;
    bool lands;
  } cases[] = {{good, true}, {bad, false}};
  for (const Case& c : cases) {
    // The bind tables are kept outside the model. Resetting them before each case and after the
    // loop keeps one case's binds out of the next case and out of later tests.
    bui_psx_binds_reset_for_tests();
    bui_pad_binds_reset_for_tests();
    config.keybinds_ini_path = c.path.c_str();
    config.config_ini_path = nullptr;
    init();
    launcher_binds_load(&model, dir.file("config.ini").c_str(), c.path.c_str());
    view();
    // The notice is read from a further frame, drawn after the press has run the save.
    press("/cfg_binds_", {"Save Profile"}, [&] { draw_controller_config_view(&model, *g_th); });
    const std::string text = view();
    if (c.lands) {
      EXPECT_TRUE(has(text, "Input Profile Saved!")) << text;
      EXPECT_TRUE(psx_test::file_exists(c.path));
    } else {
      EXPECT_TRUE(has(text, ("Could not write " + c.path).c_str())) << text;
      EXPECT_FALSE(has(text, "Input Profile Saved!"));
    }
  }
  bui_psx_binds_reset_for_tests();
  bui_pad_binds_reset_for_tests();
}

TEST_F(ConfigView, RightClickStartsTheAlternate) {
  init();
  view();
  ImGuiWindow* card = window_named("/cfg_binds_");
  // The cell's id contains its visible label, so the test must build the same text the table
  // draws: the key's name, or "(unbound)" where the label is empty.
  const char* cross = model.key_label[0][6][0] ? model.key_label[0][6] : "(unbound)";
  const std::string label = std::string(cross) + "##key";
  press_in(card, {"psx_key_binds", 6, label.c_str()}, [&] { draw_controller_config_view(&model, *g_th); }, 1);
  EXPECT_TRUE(model.capture_active && !model.capture_from_pad);
  EXPECT_EQ(model.capture_index, 6);
  EXPECT_EQ(model.capture_slot, 1);
  EXPECT_TRUE(has(view(), "[ press an alt... ]"));
}

// ---- generic table ----

struct Generic : Screens {
  // Runs after the base constructor, so the model gets the snes profile and its generic table,
  // while the theme and style stay those set for psx.
  Generic() {
    config.console_name = "SNES";
    config.console_id = "snes";
  }
};

TEST_F(Generic, AutoMapWalksTheLayoutAndEnds) {
  init();
  ASSERT_STREQ(model.profile->id, "snes");
  const int n = launcher_model_active_button_count(&model, 0);
  ASSERT_EQ(n, 12);
  std::string text = view();
  EXPECT_TRUE(has(text, "Auto Map All")) << text;
  press("/cfg_binds_", {"Auto Map All"}, [&] { draw_controller_config_view(&model, *g_th); });
  EXPECT_EQ(s_automap_i, 0);
  int captures = 0;
  std::string first;
  // Plays the user: whenever a capture is open it is checked and closed, and the next frame lets
  // the auto map move on. The limit of 40 frames makes a walk that gets stuck fail at the count
  // below instead of looping forever.
  for (int frame = 0; frame < 40 && s_automap_i >= 0; ++frame) {
    text = view();
    if (model.capture_active) {
      if (captures == 0) first = text;
      // captures is the position in the walk, and the layout gives the button for that position.
      // The order thus follows the profile's layout and not the button numbers.
      EXPECT_EQ(model.capture_index, model.profile->layout[captures]) << captures;
      ++captures;
      launcher_model_cancel_capture(&model);  // as a stored input would
    }
  }
  EXPECT_EQ(captures, 12);
  EXPECT_EQ(s_automap_i, -1);
  EXPECT_EQ(s_automap_player, -1);
  EXPECT_TRUE(has(first, "Auto Map 1/12 - press Up")) << first;
  EXPECT_TRUE(has(first, "Cancel Auto Map"));
}

TEST_F(Generic, AutoMapBelongsToOnePlayer) {
  init();
  // The walk belongs to player index 1 while the view shows index 0. Drawing must neither open a
  // capture nor advance the step, and the button must still offer to start one.
  s_automap_i = 0;
  s_automap_player = 1;
  const std::string text = view();
  EXPECT_FALSE(model.capture_active);
  EXPECT_TRUE(has(text, "Auto Map All")) << text;
  EXPECT_EQ(s_automap_i, 0);
}

}  // namespace
