// Ports, sources and binding capture: operation sequences and the flags and
// codes they leave.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "launcher_fixture.h"

namespace {

using launcher_test::make_model;

// Builds a model on the shared PSX fixture with gyro always offered and the mouse offered only
// when the caller passes 1. The mouse sensitivity of 0.2 lies inside the 0.01 to 0.5 range the
// model enforces, so a later clamp to either end is visible as a change.
std::unique_ptr<LauncherModel> psx_model(int mouse = 0) {
  BrenmarkLauncherCConfig cfg = launcher_test::psx_config();
  cfg.mouse_offered = mouse;
  cfg.gyro_offered = 1;
  BrenmarkLauncherCSettings s = launcher_test::psx_settings();
  s.mouse_sensitivity = 0.2f;
  auto m = make_model();
  launcher_model_init(m.get(), &s, &cfg, nullptr);
  return m;
}

// Reads one port's key binding through the accessor instead of indexing the settings arrays, so
// the tests do not depend on how the tables are laid out. A result of 0 is what the tests take as
// nothing stored.
int key_code(const LauncherModel& m, int port, int button) {
  return lnch_binding_get(&m.settings, LNCH_BIND_KEYS, port, button);
}
int pad_code(const LauncherModel& m, int port, int button) {
  return lnch_binding_get(&m.settings, LNCH_BIND_PADS, port, button);
}

TEST(LauncherPorts, Sources) {
  auto m = psx_model();
  // A null name is accepted and "Gamepad" is stored in its place. Choosing a gamepad (kind 2) also
  // sets the port's pad mode to 1, where the keyboard (kind 1) sets it to 2.
  launcher_model_set_source(m.get(), 3, 2, 0, nullptr, "0300abcd");
  EXPECT_EQ(m->settings.source_kind[3], 2);
  EXPECT_EQ(m->pad_instance[3], 0);  // SDL's first controller is a real pad
  EXPECT_STREQ(m->pad_name[3], "Gamepad");
  EXPECT_STREQ(launcher_model_player_src_label(m.get(), 3), "0300abcd");  // the placeholder name falls back
  EXPECT_EQ(m->settings.pad_mode[3], 1);

  std::string long_name(100, 'n'), long_guid(100, 'g');
  // Port 9 is clamped to 7, the last port, rather than ignored. The 100-character strings are cut
  // to 63 and 39 characters and stay terminated. This name is not the placeholder, so the label
  // shows it instead of the GUID.
  launcher_model_set_source(m.get(), 9, 2, 5, long_name.c_str(), long_guid.c_str());
  EXPECT_EQ(std::strlen(m->pad_name[7]), 63u);
  EXPECT_EQ(std::strlen(m->settings.device_guid[7]), 39u);
  EXPECT_STREQ(launcher_model_player_src_label(m.get(), 7), m->pad_name[7]);

  // Moving a port to the keyboard must drop its device identity. The instance, name and GUID
  // passed here are ignored, and those left by the earlier gamepad call on port 3 are cleared,
  // with -1 meaning no instance because 0 is a valid one.
  launcher_model_set_source(m.get(), 3, 1, 4, "Pad", "guid");
  EXPECT_EQ(m->pad_instance[3], -1);
  EXPECT_STREQ(m->pad_name[3], "");
  EXPECT_STREQ(m->settings.device_guid[3], "");
  EXPECT_EQ(m->settings.pad_mode[3], 2);
  EXPECT_STREQ(launcher_model_player_src_label(m.get(), 3), "Keyboard");
  // A negative port clamps to 0, the other end of the same rule that turned 9 into 7.
  launcher_model_set_source(m.get(), -2, 0, 4, "Pad", "guid");
  EXPECT_EQ(m->settings.source_kind[0], 0);
  EXPECT_EQ(m->pad_instance[0], -1);
  EXPECT_STREQ(launcher_model_player_src_label(m.get(), 0), "None");
  launcher_model_set_source(m.get(), 2, 2, 1, "", "");
  EXPECT_STREQ(launcher_model_player_src_label(m.get(), 2), "Gamepad");

  // Cycling: none -> keyboard -> gamepad -> none.
  m->settings.source_kind[5] = 0;
  // The return value is the port that was changed, not the new source, so the source has to be
  // read from the settings. Cycling also updates the pad mode as it goes: 2 on the keyboard, then
  // 1 on the gamepad.
  EXPECT_EQ(launcher_model_cycle_player_src(m.get(), 5), 5);
  EXPECT_EQ(m->settings.source_kind[5], 1);
  EXPECT_EQ(m->settings.pad_mode[5], 2);
  EXPECT_EQ(launcher_model_cycle_player_src(m.get(), 5), 5);
  EXPECT_EQ(m->settings.pad_mode[5], 1);
  launcher_model_cycle_player_src(m.get(), 5);
  EXPECT_EQ(m->settings.source_kind[5], 0);
  // The returned port is the clamped one, so 42 comes back as 7.
  EXPECT_EQ(launcher_model_cycle_player_src(m.get(), 42), 7);
  EXPECT_STREQ(launcher_model_player_src_label(nullptr, 0), "");
}

TEST(LauncherPorts, MouseAndMotion) {
  auto m = psx_model(1);
  // Port 0 starts as a gamepad so that the switch to the mouse has an instance, a GUID and a pad
  // mode to replace. The mouse call takes no port and acts on port 0.
  launcher_model_set_source(m.get(), 0, 2, 3, "Pad", "guid");
  launcher_model_set_mouse_source(m.get(), 1);
  EXPECT_EQ(m->settings.source_kind[0], 1);
  EXPECT_EQ(m->pad_instance[0], -1);
  EXPECT_STREQ(m->settings.device_guid[0], "");
  EXPECT_EQ(m->settings.pad_mode[0], 2);
  EXPECT_EQ(m->settings.keyboard_mouse, 1);
  EXPECT_STREQ(launcher_model_player_src_label(m.get(), 0), "Keyboard + Mouse");
  EXPECT_STREQ(launcher_model_player_src_label(m.get(), -3), "Keyboard + Mouse");
  // Turning the mouse off leaves the port on the keyboard. It does not return to the gamepad it
  // held before.
  launcher_model_set_mouse_source(m.get(), 0);
  EXPECT_STREQ(launcher_model_player_src_label(m.get(), 0), "Keyboard");

  // Sensitivity is clamped to 0.01 through 0.5, so 2.0 becomes 0.5 and a request for 0 becomes
  // 0.01, which keeps the mouse from being scaled to nothing.
  launcher_model_set_mouse_sensitivity(m.get(), 2.0f);
  EXPECT_FLOAT_EQ(m->settings.mouse_sensitivity, 0.5f);
  launcher_model_set_mouse_sensitivity(m.get(), 0.0f);
  EXPECT_FLOAT_EQ(m->settings.mouse_sensitivity, 0.01f);
  launcher_model_toggle_mouse_invert_x(m.get());
  EXPECT_EQ(m->settings.mouse_invert_x, 1);
  // A negative code is stored as -1, so -9 does not survive as a second way to write the same
  // state.
  launcher_model_set_mouse_bind(m.get(), 1, -9);
  EXPECT_EQ(m->settings.mouse_bind[1], -1);
  launcher_model_set_mouse_bind(m.get(), 2, 14);
  EXPECT_EQ(m->settings.mouse_bind[2], 14);
  launcher_model_set_mouse_bind(m.get(), 3, 14);  // only three mouse buttons
  launcher_model_set_gyro_sensitivity(m.get(), 9.0f);
  EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 4.0f);

  auto plain = psx_model(0);
  plain->settings.source_kind[0] = 2;
  // The setter checks the offer before it touches the port, so the gamepad source stays at 2.
  launcher_model_set_mouse_source(plain.get(), 1);  // not offered
  EXPECT_EQ(plain->settings.source_kind[0], 2);
}

TEST(LauncherPorts, DeadZoneDelta) {
  auto m = psx_model();
  m->settings.deadzone_pct[4] = 20;
  // The result is held within 0 to 100 percent: 20 - 30 gives -10 and is stored as 0, then 0 + 500
  // is stored as 100.
  launcher_model_deadzone_delta(m.get(), 4, -30);
  EXPECT_EQ(m->settings.deadzone_pct[4], 0);
  launcher_model_deadzone_delta(m.get(), 4, 500);
  EXPECT_EQ(m->settings.deadzone_pct[4], 100);
  // The value is already 100 here, so a plain int addition of INT_MAX would overflow, which is
  // undefined for signed integers. The sum has to be formed without that and then clamped.
  launcher_model_deadzone_delta(m.get(), 4, INT_MAX);  // no wrap
  EXPECT_EQ(m->settings.deadzone_pct[4], 100);
  launcher_model_deadzone_delta(m.get(), 4, INT_MIN);
  EXPECT_EQ(m->settings.deadzone_pct[4], 0);
}

// Each port keeps its own pad mode, the multitap's ports included.
TEST(LauncherPorts, PadModes) {
  auto m = psx_model();
  // Sources and modes are written directly because launcher_model_set_source would choose the pad
  // modes itself. Both ports start at mode 2, so a change on one that leaks into the other would
  // show.
  m->settings.source_kind[1] = 1;
  m->settings.source_kind[3] = 2;
  m->settings.pad_mode[1] = 2;
  m->settings.pad_mode[3] = 2;
  launcher_model_set_pad_mode(m.get(), 3, 1);
  EXPECT_EQ(m->settings.pad_mode[3], 1);  // port 3's own entry
  EXPECT_EQ(m->settings.pad_mode[1], 2);
  launcher_model_set_pad_mode(m.get(), 1, 1);  // a keyboard port stays digital
  EXPECT_EQ(m->settings.pad_mode[1], 2);
  // With the PSX profile a mode outside 1 to 2 is clamped to the nearer end: 7 becomes 2 and 0
  // becomes 1.
  launcher_model_set_pad_mode(m.get(), 3, 7);
  EXPECT_EQ(m->settings.pad_mode[3], 2);
  launcher_model_set_pad_mode(m.get(), 3, 0);
  EXPECT_EQ(m->settings.pad_mode[3], 1);
  launcher_model_set_pad_mode(m.get(), 12, 2);
  EXPECT_EQ(m->settings.pad_mode[7], 2);

  m->per_player_pad_modes = false;  // not switchable
  // The port holds 1 from the clamp above, so an unchanged 1 shows that this request for 2 was
  // dropped.
  launcher_model_set_pad_mode(m.get(), 3, 2);
  EXPECT_EQ(m->settings.pad_mode[3], 1);

  // A profile's own modes: only its ids, and their button counts.
  m->per_player_pad_modes = true;
  m->profile = &kSystemProfileGenesis;
  m->settings.pad_mode[0] = 0;
  m->settings.pad_mode[4] = 1;
  EXPECT_EQ(launcher_model_active_button_count(m.get(), 0), 8);
  EXPECT_EQ(launcher_model_active_button_count(m.get(), 4), 12);
  // Here an id missing from the profile's list is refused and the old mode kept, unlike the
  // clamping under PSX. Clamping would also give 1 on this port, but 0 is a valid id here and is
  // accepted just below.
  launcher_model_set_pad_mode(m.get(), 4, 2);
  EXPECT_EQ(m->settings.pad_mode[4], 1);
  launcher_model_set_pad_mode(m.get(), 4, 0);
  EXPECT_EQ(m->settings.pad_mode[4], 0);
  EXPECT_EQ(launcher_model_active_button_count(m.get(), 4), 8);
  // The value is written straight into the settings because the setter would refuse it; the count
  // must still cope with a stored mode it does not know.
  m->settings.pad_mode[5] = 9;
  EXPECT_EQ(launcher_model_active_button_count(m.get(), 5), 12);  // not in the list: the profile's count
  m->profile = &kSystemProfilePsx;
  EXPECT_EQ(launcher_model_active_button_count(m.get(), 2), 24);
  // Without a profile, or without a model at all, the count falls back to 12 instead of
  // dereferencing null.
  m->profile = nullptr;
  EXPECT_EQ(launcher_model_active_button_count(m.get(), 2), 12);
  EXPECT_EQ(launcher_model_active_button_count(nullptr, 0), 12);
}

// Snapshot of the capture state, so that several expectations read the same moment.
struct CaptureFlags {
  bool active, from_pad, shortcut, allow_mouse, map_all, wait_release, camera, hotkey;
  int index, slot;
};

CaptureFlags flags(const LauncherModel& m) {
  // The values fill CaptureFlags by position. Their order must follow the field declarations,
  // since swapping two of the bools would still compile.
  return {m.capture_active,        m.capture_from_pad,    m.capture_shortcut,
          m.capture_allow_mouse,   m.map_all_active,      m.map_all_wait_release,
          m.camera_capture_active, m.hotkey_capture_active, m.capture_index,
          m.capture_slot};
}

TEST(LauncherPorts, CaptureStarts) {
  auto m = psx_model();
  // PSX has 24 buttons, so the valid indexes are 0 to 23. Both the refused 24 and the accepted 23
  // return 24, so a caller must look at capture_active to learn whether a capture started.
  EXPECT_EQ(launcher_model_begin_capture(m.get(), 24), 24);
  EXPECT_FALSE(m->capture_active);
  // Both flags are raised by hand to show that starting a button capture ends the other two kinds.
  m->hotkey_capture_active = true;
  m->camera_capture_active = true;
  EXPECT_EQ(launcher_model_begin_capture(m.get(), 23), 24);
  CaptureFlags f = flags(*m);
  EXPECT_TRUE(f.active);
  EXPECT_EQ(f.index, 23);
  EXPECT_EQ(f.slot, 0);
  EXPECT_TRUE(f.allow_mouse);
  EXPECT_FALSE(f.from_pad || f.shortcut || f.camera || f.hotkey);

  launcher_model_begin_capture_slot(m.get(), 4, 1);
  EXPECT_EQ(m->capture_slot, 1);
  // Slots are 0 and 1. An unknown slot falls back to 0, not to the nearest one, and the capture is
  // still restarted.
  launcher_model_begin_capture_slot(m.get(), 4, 5);
  EXPECT_EQ(m->capture_slot, 0);

  launcher_model_begin_pad_capture(m.get(), 30);  // out of range: the running capture goes to the pad
  EXPECT_TRUE(m->capture_from_pad);
  EXPECT_EQ(m->capture_index, 4);
  launcher_model_cancel_capture(m.get());
  launcher_model_begin_pad_capture(m.get(), 30);  // nothing running: nothing starts
  EXPECT_FALSE(m->capture_active);
  EXPECT_FALSE(m->capture_from_pad);
  launcher_model_begin_pad_capture(m.get(), 6);
  EXPECT_TRUE(m->capture_active && m->capture_from_pad);

  // Hotkey and camera captures each end the button capture.
  launcher_model_begin_hk_capture(m.get(), 16);
  EXPECT_FALSE(m->hotkey_capture_active);
  // Index 15 is the last hotkey. The refused 16 above left the hotkey capture off, while this
  // accepted one also takes over from the running button capture.
  launcher_model_begin_hk_capture(m.get(), 15);
  EXPECT_TRUE(m->hotkey_capture_active);
  EXPECT_EQ(m->hotkey_capture_index, 15);
  EXPECT_FALSE(m->capture_active);
  launcher_model_begin_camera_capture(m.get(), 11);
  EXPECT_TRUE(m->camera_capture_active);
  EXPECT_FALSE(m->hotkey_capture_active);
  EXPECT_FALSE(m->capture_from_pad);
  // A refused index leaves the running camera capture alone, so its index stays 11.
  launcher_model_begin_camera_capture(m.get(), 12);
  EXPECT_EQ(m->camera_capture_index, 11);
  launcher_model_cancel_camera_capture(m.get());
  launcher_model_cancel_hk_capture(m.get());
  EXPECT_FALSE(m->camera_capture_active || m->hotkey_capture_active);

  // A shortcut capture ends only the hotkey capture.
  m->camera_capture_active = true;
  m->hotkey_capture_active = true;
  launcher_model_begin_assist_capture(m.get(), 4, 1);  // 4 shortcuts: index 4 is out
  EXPECT_FALSE(m->capture_active);
  // The last argument picks the device: 1 listens to the pad and 0 to the keyboard, as the
  // shortcut stores in the next test rely on.
  launcher_model_begin_assist_capture(m.get(), 3, 1);
  EXPECT_TRUE(m->capture_active && m->capture_shortcut && m->capture_from_pad);
  EXPECT_TRUE(m->camera_capture_active);
  EXPECT_FALSE(m->hotkey_capture_active);
  EXPECT_EQ(m->capture_index, 3);
}

TEST(LauncherPorts, StoresNeedTheMatchingDevice) {
  auto m = psx_model();
  // config_player chooses the port that receives captured codes, so the port bindings below are
  // read from port 2.
  m->config_player = 2;
  launcher_model_set_captured_key(m.get(), 44);  // nothing running
  EXPECT_EQ(key_code(*m, 2, 0), 0);
  launcher_model_begin_capture(m.get(), 5);
  launcher_model_set_captured_pad(m.get(), 9);  // a key capture refuses a pad code
  EXPECT_EQ(pad_code(*m, 2, 5), 0);
  launcher_model_set_captured_key(m.get(), 44);
  EXPECT_EQ(key_code(*m, 2, 5), 44);
  EXPECT_TRUE(m->capture_active);  // the store does not end it
  launcher_model_begin_pad_capture(m.get(), 5);
  launcher_model_set_captured_key(m.get(), 45);  // a pad capture refuses a key
  EXPECT_EQ(key_code(*m, 2, 5), 44);
  launcher_model_set_captured_pad(m.get(), 103);
  EXPECT_EQ(pad_code(*m, 2, 5), 103);

  // The target must lie within the port's active buttons.
  m->profile = &kSystemProfileGenesis;
  m->settings.pad_mode[2] = 0;  // 3-Button: 8 buttons
  launcher_model_begin_capture(m.get(), 10);
  launcher_model_set_captured_key(m.get(), 50);
  EXPECT_EQ(key_code(*m, 2, 10), 0);
  m->settings.pad_mode[2] = 1;
  // No new begin call is needed: the capture on button 10 survived the refusal. The limit is
  // checked at each store against the port's current mode, so 10 fails against 8 buttons and
  // passes once mode 1 raises the count to 12.
  launcher_model_set_captured_key(m.get(), 50);
  EXPECT_EQ(key_code(*m, 2, 10), 50);
  m->profile = &kSystemProfilePsx;

  // Shortcuts store into the host shortcut tables, below hotkey_count.
  launcher_model_begin_assist_capture(m.get(), 2, 0);
  launcher_model_set_captured_key(m.get(), 61);
  EXPECT_EQ(m->settings.hotkey_key[2], 61);
  launcher_model_begin_assist_capture(m.get(), 1, 1);
  launcher_model_set_captured_pad(m.get(), 1005);
  EXPECT_EQ(m->settings.hotkey_pad[1], 1005);
  // The index is forced by hand because the begin call would refuse it. The store needs its own
  // bounds check for this case.
  m->capture_index = 6;  // past hotkey_count
  launcher_model_set_captured_pad(m.get(), 1);
  EXPECT_EQ(m->settings.hotkey_pad[6], 0);
  launcher_model_cancel_capture(m.get());
  EXPECT_FALSE(m->capture_active || m->capture_from_pad || m->capture_shortcut);
}

// Runs a whole map-all and records the state before each advance, so entry i describes step i. The
// cap of 30 lies above the 24 expected steps: a run that never ends fails the order comparison
// instead of hanging. The caller must pass empty vectors, as results are appended.
std::vector<int> run_map_all(LauncherModel* m, std::vector<bool>* from_pad, std::vector<bool>* wait) {
  std::vector<int> visited;
  launcher_model_begin_map_all(m);
  while (m->map_all_active && visited.size() < 30) {
    visited.push_back(m->capture_index);
    from_pad->push_back(m->capture_from_pad);
    wait->push_back(m->map_all_wait_release);
    launcher_model_map_all_advance(m);
  }
  return visited;
}

TEST(LauncherPorts, MapAll) {
  // The button index asked for at each step. All 24 indexes appear once but not in rising order,
  // so the step number is not the button: step 4, for example, asks for button 16.
  const std::vector<int> order = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};
  {
    auto m = psx_model();
    m->config_player = 0;  // keyboard
    std::vector<bool> pad, wait;
    EXPECT_EQ(run_map_all(m.get(), &pad, &wait), order);
    for (size_t i = 0; i < pad.size(); ++i) {
      EXPECT_FALSE(pad[i]);
      EXPECT_FALSE(wait[i]);
    }
    EXPECT_FALSE(m->capture_active);
    // Finishing resets the step, so the next run begins at the first button again.
    EXPECT_EQ(m->map_all_step, 0);
  }
  {
    auto m = psx_model();
    m->config_player = 1;  // a gamepad with a GUID
    std::vector<bool> pad, wait;
    EXPECT_EQ(run_map_all(m.get(), &pad, &wait), order);
    for (size_t i = 0; i < pad.size(); ++i) {
      EXPECT_TRUE(pad[i]);
      // Step 0 has no earlier press to wait out, so its flag is false; steps 1 to 23 have it set.
      // Without the wait, a button still held from one step could be taken as the answer to the
      // next.
      EXPECT_EQ(wait[i], i > 0) << i;  // each advance waits for the pad to rest
    }
    // The last advance must clear the wait and the pad flag as well, or they would outlive the
    // run.
    EXPECT_FALSE(m->map_all_wait_release);
    EXPECT_FALSE(m->capture_from_pad);
  }
  {
    auto m = psx_model();
    m->config_player = 1;
    m->settings.device_guid[1][0] = 0;  // a gamepad without a GUID maps from the keyboard
    std::vector<bool> pad, wait;
    run_map_all(m.get(), &pad, &wait);
    EXPECT_FALSE(pad[3]);
  }
  {
    auto m = psx_model();
    m->profile = &kSystemProfileSnes;  // map-all is the PlayStation's alone
    launcher_model_begin_map_all(m.get());
    EXPECT_FALSE(m->map_all_active);
    // Advancing when no run is active must not move the step.
    launcher_model_map_all_advance(m.get());
    EXPECT_EQ(m->map_all_step, 0);
  }
  {
    auto m = psx_model();
    m->config_player = 0;
    launcher_model_begin_map_all(m.get());
    // One advance moves the run off its first step, so the zero checked below comes from the
    // cancel and not from the starting state.
    launcher_model_map_all_advance(m.get());
    launcher_model_cancel_capture(m.get());
    EXPECT_FALSE(m->map_all_active);
    EXPECT_EQ(m->map_all_step, 0);
  }
}

TEST(LauncherPorts, ResetPlayerBindings) {
  BrenmarkLauncherCConfig cfg = launcher_test::psx_config();
  BrenmarkLauncherCSettings factory = launcher_test::psx_settings();
  lnch_binding_set(&factory, LNCH_BIND_KEYS, 3, 0, 82);
  // Button 23 is the last PSX button, so this default shows that the reset covers the pad table up
  // to its end as well as the key table.
  lnch_binding_set(&factory, LNCH_BIND_PADS, 3, 23, 11);
  // The config holds a pointer to factory, which therefore has to stay alive until the resets
  // below have run.
  cfg.defaults = &factory;
  BrenmarkLauncherCSettings s = launcher_test::psx_settings();
  lnch_binding_set(&s, LNCH_BIND_KEYS, 3, 0, 5);
  // Port 2 gets its own code as a control: resetting port 3 turns its 5 back into 82 but must
  // leave this 6 alone.
  lnch_binding_set(&s, LNCH_BIND_KEYS, 2, 0, 6);
  auto m = make_model();
  launcher_model_init(m.get(), &s, &cfg, nullptr);
  launcher_model_reset_player_bindings(m.get(), 3);
  EXPECT_EQ(key_code(*m, 3, 0), 82);
  EXPECT_EQ(pad_code(*m, 3, 23), 11);
  EXPECT_EQ(key_code(*m, 2, 0), 6);
  // With this flag off the reset does nothing, so the 1 written next stays instead of returning to
  // 82.
  m->host_shortcuts_offered = false;
  lnch_binding_set(&m->settings, LNCH_BIND_KEYS, 3, 0, 1);
  launcher_model_reset_player_bindings(m.get(), 3);
  EXPECT_EQ(key_code(*m, 3, 0), 1);
}

TEST(LauncherPorts, NamesAndLabels) {
  // Button names exist for 0 to 11 only, although a PSX port has 24 buttons. An index past either
  // end gives "?" rather than null, so the result can be used as a string without a check.
  EXPECT_STREQ(launcher_button_name(0), "Up");
  EXPECT_STREQ(launcher_button_name(11), "Select");
  EXPECT_STREQ(launcher_button_name(12), "?");
  EXPECT_STREQ(launcher_button_name(-1), "?");
  EXPECT_STREQ(launcher_hotkey_name(15), "Save states menu");
  EXPECT_STREQ(launcher_hotkey_name(16), "?");
  EXPECT_STREQ(launcher_view_name(7), "Lobby");
  EXPECT_STREQ(launcher_view_name(8), "?");
}

}  // namespace
