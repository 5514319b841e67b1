// The launcher's scripted driver in a test loop under Xvfb: each frame
// polls the events the driver pushed, clears the launcher window to a colour
// that codes the frame's number, runs one driver step and presents. Checks
// when each command runs, what the shots hold, and what the events carry.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_debug.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "support/launcher_script.h"
#include "support/test_support.h"

namespace {

// An event with the number of the frame that polled it, counted from 1. An event pushed by one
// frame's step shows up here under the next frame.
struct SeenEvent {
  int frame;
  SDL_Event event;
};

class LauncherDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(launcher_platform_open(&p_, "driver", 1100, 880));
    model_ = std::make_unique<LauncherModel>();
    launcher_model_init(model_.get(), nullptr, nullptr, "");
  }
  // The script variable and the driver's state belong to the whole process, so both are cleared,
  // or the next test would begin with this one's script. The window is closed last.
  void TearDown() override {
    unsetenv("LNG_SCRIPT");
    launcher_debug_reset_for_tests();
    launcher_debug_set_command_hook_for_tests(nullptr);
    launcher_platform_close(&p_);
  }

  // Starts the driver on script; its stderr lines.
  std::string start(const std::string& script) {
    setenv("LNG_SCRIPT", script.c_str(), 1);
    // The reset lets one test start several scripts in turn; without it the driver would still
    // hold the state of the one before.
    launcher_debug_reset_for_tests();
    // GoogleTest allows one stderr capture at a time, so start and run each close their own before
    // returning.
    testing::internal::CaptureStderr();
    launcher_debug_init();
    return testing::internal::GetCapturedStderr();
  }

  // Frames until the model holds a result (at most limit); stderr of the
  // steps. after_step sees the model after each frame's step.
  std::string run(int limit, const std::function<void(int)>& after_step = nullptr) {
    testing::internal::CaptureStderr();
    // A script that has ended leaves a result in the model, so a test that runs a second one sets
    // the result back to 0 first. events_ is not cleared and keeps growing across runs.
    for (frame_ = 1; frame_ <= limit && model_->result == 0; ++frame_) {
      SDL_Event e;
      while (SDL_PollEvent(&e)) events_.push_back({frame_, e});
      // In an 8-bit channel the red value equals the frame number, so a pixel of a shot tells
      // which frame it shows. This holds up to frame 255; the longest run here is limited to 200.
      glClearColor(static_cast<float>(frame_) / 255.0f, 0.0f, 1.0f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      // The step comes after the clear and before the present, so a shot reads the frame just
      // drawn. What it pushes is polled in the next pass.
      launcher_debug_step(&p_, model_.get());
      if (after_step) after_step(frame_);
      launcher_platform_present(&p_);
    }
    return testing::internal::GetCapturedStderr();
  }
  // The loop counts once more after its final pass, hence the 1 taken off.
  int last_frame() const { return frame_ - 1; }

  std::vector<SeenEvent> of_type(Uint32 type) const {
    std::vector<SeenEvent> out;
    for (const SeenEvent& e : events_) {
      if (e.event.type == type) out.push_back(e);
    }
    return out;
  }

  LauncherPlatform p_{};
  std::unique_ptr<LauncherModel> model_;
  std::vector<SeenEvent> events_;
  int frame_ = 0;
  psx_test::TempDir dir_;
};

TEST_F(LauncherDriver, CommandsRunOneAFrameAndWaitSkipsFrames) {
  const std::string shot = dir_.file("a.png");
  // The view changes in frame 1, the wait is read in frame 2 and skips 3 and 4, the shot falls in
  // frame 5 and quit in frame 6. The space before "wait" is dropped.
  EXPECT_EQ(start("view:settings; wait:2;shot:" + shot + ";quit"), "[dbg] script: 4 commands\n");
  EXPECT_TRUE(launcher_debug_active());
  std::vector<int> views;
  const std::string err = run(20, [&](int) { views.push_back(model_->view); });
  EXPECT_EQ(last_frame(), 6);  // quit in frame 6
  EXPECT_EQ(model_->result, LAUNCHER_RESULT_QUIT);
  EXPECT_EQ(views, (std::vector<int>{1, 1, 1, 1, 1, 1}));
  const int w = p_.drawable_w, h = p_.drawable_h;  // 1100 x 880 on the test command's screen
  EXPECT_EQ(err, "[dbg] shot -> " + shot + " (" + std::to_string(w) + "x" + std::to_string(h) + ")\n");
  const launcher_test::Shot png = launcher_test::decode_shot(shot);
  ASSERT_EQ(png.width, w);
  ASSERT_EQ(png.height, h);
  // The frame drawn when the shot was taken: frame 5, top row and bottom row.
  for (int y : {0, h - 1}) {
    const unsigned char* px = png.pixel(0, y);
    EXPECT_EQ(px[0], 5);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], 255);
  }
}

TEST_F(LauncherDriver, WhenCommandsRunOutTheLauncherQuits) {
  const std::string shot = dir_.file("b.png");
  start("size:900x700;shot:" + shot);
  const std::string err = run(20);
  // Size in frame 1, shot in frame 2, and in frame 3 the driver finds no command left and quits by
  // itself.
  EXPECT_EQ(last_frame(), 3);
  EXPECT_EQ(model_->result, LAUNCHER_RESULT_QUIT);
  EXPECT_EQ(p_.drawable_w, 900);
  EXPECT_EQ(p_.drawable_h, 700);
  const launcher_test::Shot png = launcher_test::decode_shot(shot);
  EXPECT_EQ(png.width, 900);
  EXPECT_EQ(png.height, 700);
  // The far corner of the new size carries frame 2's red, so the resize had taken effect by the
  // next frame.
  EXPECT_EQ(png.pixel(899, 699)[0], 2);
}

TEST_F(LauncherDriver, ClicksArriveAsEventsTheNextFrame) {
  // The fractions show the rounding: 100.7 becomes 100, so coordinates are cut and not rounded to
  // the nearest.
  start("click:100.7,200.2;wait:1");
  run(20);
  const Uint32 window = SDL_GetWindowID(p_.window);
  const std::vector<SeenEvent> motion = of_type(SDL_MOUSEMOTION);
  const std::vector<SeenEvent> down = of_type(SDL_MOUSEBUTTONDOWN);
  const std::vector<SeenEvent> up = of_type(SDL_MOUSEBUTTONUP);
  ASSERT_FALSE(motion.empty());
  ASSERT_EQ(down.size(), 1u);
  ASSERT_EQ(up.size(), 1u);
  // Pushed by the step of frame 1: polled in frame 2, press and release
  // together (the interface latches the press).
  EXPECT_EQ(down[0].frame, 2);
  EXPECT_EQ(up[0].frame, 2);
  for (const SeenEvent* e : {&down[0], &up[0]}) {
    EXPECT_EQ(e->event.button.windowID, window);
    EXPECT_EQ(e->event.button.button, SDL_BUTTON_LEFT);
    EXPECT_EQ(e->event.button.clicks, 1);
    EXPECT_EQ(e->event.button.x, 100);
    EXPECT_EQ(e->event.button.y, 200);
  }
  EXPECT_EQ(down[0].event.button.state, SDL_PRESSED);
  EXPECT_EQ(up[0].event.button.state, SDL_RELEASED);
  // SDL may report motion of its own, so the test looks for one matching event among all of them
  // instead of counting. State 0 means that no button was held during the move.
  bool pushed_motion = false;
  for (const SeenEvent& m : motion) {
    pushed_motion |= m.event.motion.windowID == window && m.event.motion.x == 100 && m.event.motion.y == 200 &&
                     m.event.motion.state == 0;
  }
  EXPECT_TRUE(pushed_motion);
}

TEST_F(LauncherDriver, KeysGoDownThenUpAFrameLater) {
  // The unknown key counts among the 4 commands, because key names are looked up when the command
  // runs and not when the script is read.
  EXPECT_EQ(start("key:a;key:escape;key:nonsense;wait:2"), "[dbg] script: 4 commands\n");
  const std::string err = run(20);
  EXPECT_EQ(err, "[dbg] unknown key: nonsense\n");
  const std::vector<SeenEvent> down = of_type(SDL_KEYDOWN);
  const std::vector<SeenEvent> up = of_type(SDL_KEYUP);
  ASSERT_EQ(down.size(), 2u);
  ASSERT_EQ(up.size(), 2u);
  EXPECT_EQ(down[0].event.key.keysym.sym, SDLK_a);
  EXPECT_EQ(down[0].event.key.keysym.scancode, SDL_SCANCODE_A);
  EXPECT_EQ(down[0].event.key.state, SDL_PRESSED);
  EXPECT_EQ(down[0].event.key.repeat, 0);
  EXPECT_EQ(down[0].event.key.keysym.mod, 0);
  EXPECT_EQ(down[0].frame, 2);
  EXPECT_EQ(up[0].event.key.keysym.sym, SDLK_a);
  EXPECT_EQ(up[0].event.key.state, SDL_RELEASED);
  // Frame 3 carries two events: the release of "a" and the press of escape, whose command ran in
  // frame 2. A release therefore does not hold up the next command.
  EXPECT_EQ(up[0].frame, 3);
  EXPECT_EQ(down[1].event.key.keysym.sym, SDLK_ESCAPE);
  EXPECT_EQ(down[1].frame, 3);
  EXPECT_EQ(up[1].frame, 4);
}

TEST_F(LauncherDriver, TextIsTypedUpToThirtyOneBytesOnACharacterBoundary) {
  const std::string forty(40, 'x');
  // 30 bytes, then a two-byte character across the 31-byte limit.
  const std::string accented = std::string(30, 'y') + "\xC3\xA9" + "z";
  start("text:" + forty + ";text:" + accented);
  run(20);
  const std::vector<SeenEvent> text = of_type(SDL_TEXTINPUT);
  ASSERT_EQ(text.size(), 2u);
  // SDL2's text event has room for 32 bytes including the closing zero, which leaves 31 for text.
  EXPECT_EQ(std::string(text[0].event.text.text), forty.substr(0, 31));
  EXPECT_EQ(text[0].event.text.windowID, 0u);
  // Byte 31 would be the first half of the accented character. The whole character is left out, so
  // 30 bytes arrive and the "z" behind it is lost too.
  EXPECT_EQ(std::string(text[1].event.text.text), std::string(30, 'y'));
}

TEST_F(LauncherDriver, SixtyFourCommandsAtMost) {
  std::string script;
  for (int i = 0; i < 70; ++i) script += "player:" + std::to_string(i % 8) + ";";
  EXPECT_EQ(start(script), "[dbg] script: 64 commands\n");
  run(200);
  EXPECT_EQ(last_frame(), 65);
  // Commands 0 to 63 are kept, and 63 % 8 is 7. Had all 70 run, the last would have been 69 % 8,
  // which is 5. Frame 65 is the one that quits.
  EXPECT_EQ(model_->config_player, 63 % 8);
}

TEST_F(LauncherDriver, ArgumentsOutOfRangeOrMalformed) {
  const struct {
    const char* script;
    // Numbers beyond the range are pulled to its ends, 9 to 7 and -1 to 0. Text without a number
    // counts as 0, and "3x" is read up to the x.
    int player;
  } players[] = {{"player:9", 7}, {"player:-1", 0}, {"player:x", 0}, {"player: 4", 4}, {"player:3x", 3}};
  for (const auto& c : players) {
    model_->result = 0;
    // None of the rows expects 5, so a command that did nothing would be noticed.
    model_->config_player = 5;
    start(c.script);
    run(10);
    EXPECT_EQ(model_->config_player, c.player) << c.script;
  }
  // Silently nothing: bad sizes and clicks, and views outside the table.
  const int width = p_.drawable_w;
  model_->result = 0;
  // "view:settings " fails because of its trailing space: blanks are dropped before a command but
  // are part of its argument.
  start("size:0x700;size:900;size:x;click:5;view:mods;view:settings ;view:nowhere");
  const std::string err = run(20);
  EXPECT_EQ(err, "");
  EXPECT_EQ(p_.drawable_w, width);
  EXPECT_EQ(model_->view, 0);
  EXPECT_TRUE(of_type(SDL_MOUSEBUTTONDOWN).empty());
}

TEST_F(LauncherDriver, UnknownCommandsAreNamed) {
  // "quit " with its space is not quit, so the script goes on. Unknown commands use up a frame
  // each, which puts the automatic quit in frame 4.
  start("quit ;hello;view:credits");
  const std::string err = run(20);
  EXPECT_EQ(err, "[dbg] unknown command: quit \n[dbg] unknown command: hello\n");
  EXPECT_EQ(model_->view, LAUNCHER_VIEW_CREDITS);
  EXPECT_EQ(last_frame(), 4);
}

TEST_F(LauncherDriver, SeparatorsAloneLeaveItInactive) {
  // Blank pieces are not counted as commands. With none left the driver stays inactive, so it does
  // not quit the launcher either and the run uses all its frames.
  EXPECT_EQ(start(";; ;  ;"), "");
  EXPECT_FALSE(launcher_debug_active());
  EXPECT_EQ(run(5), "");
  EXPECT_EQ(model_->result, 0);
  EXPECT_EQ(start(""), "");
  EXPECT_FALSE(launcher_debug_active());
}

TEST_F(LauncherDriver, ACommandCutByTheLimitIsDropped) {
  // "player:7" straddles the 2,047-byte limit: its cut form "player:" would
  // pick player 0.
  std::string script = "player:1;";
  // 2,039 characters and the 9 of ";player:7" make 2,048, so exactly the digit falls outside. The
  // spaces between form a blank piece that is skipped.
  script.resize(2039, ' ');
  script += ";player:7";
  start(script);
  run(10);
  EXPECT_EQ(model_->config_player, 1);
  // Ending exactly at the limit, the last command is whole.
  script = "player:1;";
  // 2,038 characters and the 9 of ";player:6" make 2,047, so just the closing ';' falls outside.
  script.resize(2038, ' ');
  script += ";player:6;";
  start(script);
  model_->result = 0;
  run(10);
  EXPECT_EQ(model_->config_player, 6);
}

TEST_F(LauncherDriver, NothingRunsOnceTheModelHoldsAResult) {
  start("player:4;player:5");
  model_->result = LAUNCHER_RESULT_PLAY;  // the player pressed PLAY
  run(5);
  EXPECT_EQ(model_->config_player, 0);
  EXPECT_EQ(model_->result, LAUNCHER_RESULT_PLAY);
}

TEST_F(LauncherDriver, NetplayViewFetchesTheLobbyListAgain) {
  // Raised beforehand, so finding it down shows that the command clears it. The script's name
  // "netplay" leads to the lobby browser.
  model_->np.list_requested = true;
  start("view:netplay");
  run(3);
  EXPECT_EQ(model_->view, LAUNCHER_VIEW_LOBBY_BROWSER);
  EXPECT_FALSE(model_->np.list_requested);
}

TEST_F(LauncherDriver, FailedShotsAreNamedAndTheScriptGoesOn) {
  const std::string bad = dir_.file("missing/folder/c.png");
  start("shot:" + bad + ";player:2");
  const std::string err = run(10);
  EXPECT_EQ(err, "[dbg] shot FAILED -> " + bad + "\n");
  EXPECT_EQ(model_->config_player, 2);
  // A size whose byte count overflows an int: refused whole, no crash.
  testing::internal::CaptureStderr();
  // Even at 3 bytes a pixel this is 2,700,000,000 bytes, more than the 2,147,483,647 a 32-bit int
  // can hold.
  EXPECT_FALSE(launcher_capture_png(dir_.file("huge.png").c_str(), 30000, 30000));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] shot FAILED -> " + dir_.file("huge.png") + "\n");
  EXPECT_FALSE(psx_test::file_exists(dir_.file("huge.png")));
  EXPECT_FALSE(launcher_capture_png(dir_.file("none.png").c_str(), 0, 10));
}

TEST_F(LauncherDriver, VirtualPadCommandsThroughTheTestHook) {
  // SDL drops controller input while a window exists without keyboard
  // focus, and on Xvfb (no window manager) focus comes when it comes.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0);
  launcher_test::install_virtual_pad_commands();
  start("vpad:add Stick One;vpad:add Stick Two;vpad:button 1 0 1;vpad:axis 0 0 8000;vpad:remove 0");
  LauncherPadState pads[8];
  std::vector<int> counts;
  std::vector<int> masks;
  run(10, [&](int) {
    // Polled after each step, so the counts follow the script: one pad after the first add, two
    // after the second, and one again after the removal in frame 5.
    const int n = launcher_input_poll(pads, 8, 0);
    counts.push_back(n);
    // pads[1] is filled in only when two pads were found, so other frames store -1. In frame 3
    // button 0 of pad 1 is down, which sets the lowest bit of the mask.
    masks.push_back(n == 2 ? launcher_input_gamepad_button_mask(pads[1].instance_id) : -1);
  });
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 2, 2, 1, 1}));
  EXPECT_EQ(masks[2], 1);
  // Input is shut down first, while the virtual pads it polled still exist.
  launcher_input_shutdown();
  launcher_test::remove_virtual_pads();
}

// Covers the environment handed to a relaunched launcher. Without LNG_SCRIPT_NEXT the current
// script is passed on as it is; with it, the next script takes the place of LNG_SCRIPT, and the
// old entry must not remain beside it.
TEST(LauncherDriverEnvironment, RelaunchPassesTheNextScript) {
  setenv("LNG_SCRIPT", "first", 1);
  unsetenv("LNG_SCRIPT_NEXT");
  std::vector<std::string> env = launcher_debug_child_environment();
  EXPECT_NE(std::find(env.begin(), env.end(), "LNG_SCRIPT=first"), env.end());
  setenv("LNG_SCRIPT_NEXT", "view:settings;quit", 1);
  env = launcher_debug_child_environment();
  EXPECT_NE(std::find(env.begin(), env.end(), "LNG_SCRIPT=view:settings;quit"), env.end());
  EXPECT_EQ(std::find(env.begin(), env.end(), "LNG_SCRIPT=first"), env.end());
  // This process's own environment is untouched.
  EXPECT_STREQ(std::getenv("LNG_SCRIPT"), "first");
  // This test runs outside the fixture, so it has to clear the variables itself.
  unsetenv("LNG_SCRIPT");
  unsetenv("LNG_SCRIPT_NEXT");
}

}  // namespace
