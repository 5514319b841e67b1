// The determinism self-check on the guest: state_walk with a short vblank
// period, so that the first window (at frame 900) comes quickly; a vblank
// callback stands in for the front end's frame (input, frame step, present).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cdrom/disc_fixtures.h"
#include "frontend/frontend_hooks.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/interrupts.h"
#include "runtime/devices/sio.h"
#include "runtime/gpu/gpu.h"
#include "runtime/memory/memory.h"
#include "runtime/state/savestate.h"
#include "runtime/state/selfcheck.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

// Guest address of the input block. Masked with 0x1FFFFF it becomes the offset 0x1F8000 into the 2
// MB RAM array.
constexpr uint32_t kCase = 0x801F8000u;
constexpr uint32_t kResult = 0x801F0000u;
// Enough frames to reach boundary 900, record a span of 4 and still carry on with the guest
// program.
constexpr uint32_t kFrames = 1000;
constexpr uint32_t kVblankCycles = 40000;

// One-shot request, armed by the child test from its environment and consumed by the frame
// callback.
bool s_user_save_in_replay = false;

// Plays one front end frame in a fixed order: choose the input, close the frame boundary, then
// give a pending reload its chance. psx_selfcheck_flush_load stays last because it acts on the
// phase that psx_selfcheck_finish_frame has just set.
void front_end_frame() {
  ++s_frame_count;
  if (s_user_save_in_replay && psx_selfcheck_phase() == PSX_SC_REPLAYING) {
    // Cleared before the request, so the remaining replay frames do not ask for a second save.
    s_user_save_in_replay = false;
    savestate_request_save(0);
  }
  // While the self-check feeds the pad itself, no fresh word is made or noted; a new one would
  // replace the recorded input that the replay has to repeat.
  if (!psx_selfcheck_replay_input()) {
    // Pad words are active low, so this presses one button that changes each frame: frame 1 gives
    // 0xFFFD, frame 16 gives 0xFFFE. Input that varies makes a replay with shifted samples
    // visible.
    unsigned short buttons = static_cast<unsigned short>(0xFFFFu ^ (1u << (s_frame_count % 16)));
    // The override may replace the word, so it runs before the pad is set and the sample noted;
    // both then get the same value.
    psx_selfcheck_mash_override(&buttons);
    sio_set_pad_state_slot(0, buttons);
    psx_selfcheck_note_pad(0, buttons, 0x80, 0x80, 0x80, 0x80, 0);
  }
  psx_selfcheck_finish_frame(0);
  psx_selfcheck_flush_load();
}

// Body of the child process. gtest skips DISABLED_ tests in a normal run, and run_child asks for
// this one by name. A failed expectation here makes the exit code nonzero, which the parent tests
// check first.
TEST(SelfcheckGuest, DISABLED_Child) {
  psx_test::GuestMachine m(psx_test::guest_rom("state_walk"));
  cdrom_init(disc_fixtures::path("game.cue").c_str());
  psx_set_midframe_audio_pump(nullptr);
  interrupts_set_vblank_cycles(kVblankCycles);
  sio_connect_pad(0);
  // The frame count goes in low byte first, as the guest reads it: 1000 is 0x03E8, so 0xE8 and
  // then 0x03.
  memory_get_ram_ptr()[kCase & 0x1FFFFF] = kFrames & 0xFF;
  memory_get_ram_ptr()[(kCase & 0x1FFFFF) + 1] = kFrames >> 8;
  s_frame_count = 0;
  if (std::getenv("PSX_SC_USER_SAVE_IN_REPLAY")) {
    s_user_save_in_replay = true;
    savestate_configure(std::getenv("PSX_SC_DIR"), memory_get_bios_checksum(), 0x80010000u, "openbios", 0);
  }
  psx_selfcheck_init(&m.cpu(), memory_get_bios_checksum(), 0x80010000u);
  fntrace_mark_game_started(&m.cpu());
  // Installed after the self-check has its cpu and the game is marked as started, so the first
  // callback finds both in place. It is removed again before the machine goes out of scope.
  gpu_set_vblank_callback(front_end_frame);
  m.run();
  gpu_set_vblank_callback(nullptr);
  // The guest must still reach its own success mark after being rewound and replayed in the middle
  // of its run.
  EXPECT_EQ(m.ram_word(kResult + 8), 0x600Du);
  interrupts_set_vblank_cycles(PSX_VBLANK_CYCLES_NTSC);
}

// Starts this same test binary again with a filter for the child test. The switches travel in the
// environment, so each test gets a fresh process with its own settings, and the log lines come
// back in the captured stderr.
psx_test::RunResult run_child(const std::map<std::string, std::string>& env) {
  return psx_test::run_process("/proc/self/exe",
                               {"--gtest_also_run_disabled_tests", "--gtest_filter=SelfcheckGuest.DISABLED_Child"},
                               env);
}

// The requested span of 2 is raised to the minimum of 4, which is why the banner says span=4 and
// both comparisons count four frames.
TEST(Selfcheck, WindowPassesOnTheGuest) {
  const psx_test::RunResult r = run_child({{"PSX_RB_SELFCHECK", "1"}, {"PSX_RB_SELFCHECK_SPAN", "2"}});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("psxbrenmark: selfcheck enabled interval=600 span=4 fault=0 prime=1 mash=0 rate=75 "
                       "seed=12648430\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("psxbrenmark: selfcheck win#1 PASS warm-resim(#2vs#3) 4/4; cold(#1vs#2) mismatched=0/4;"),
            std::string::npos)
      << r.err;
}

// The fault shows up in the cold comparison (#1 against #2) but not in the warm one (#2 against
// #3). The window therefore still ends in PASS, with 1 of 4 cold frames mismatched and ram named
// as the part.
TEST(Selfcheck, InjectedFaultIsOneColdMismatch) {
  const psx_test::RunResult r =
      run_child({{"PSX_RB_SELFCHECK", "1"}, {"PSX_RB_SELFCHECK_SPAN", "4"}, {"PSX_RB_SELFCHECK_FAULT", "1"}});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("psxbrenmark: selfcheck win#1 fault injected idx=2\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("psxbrenmark: selfcheck win#1 COLD idx=2 parts=ram raw_pc="), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("psxbrenmark: selfcheck win#1 PASS warm-resim(#2vs#3) 4/4; cold(#1vs#2) mismatched=1/4;"),
            std::string::npos)
      << r.err;
}

// A user save while a replay runs ends the window; the next one starts an
// interval later.
TEST(Selfcheck, UserSaveDuringReplayAbortsTheWindow) {
  psx_test::TempDir dir;
  const psx_test::RunResult r = run_child({{"PSX_RB_SELFCHECK", "1"},
                                           {"PSX_RB_SELFCHECK_SPAN", "4"},
                                           {"PSX_RB_SELFCHECK_PRIME", "0"},
                                           {"PSX_SC_USER_SAVE_IN_REPLAY", "1"},
                                           {"PSX_SC_DIR", dir.path()}});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("psxbrenmark: selfcheck win#1 replay#1 begin"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("ambient-prime"), std::string::npos) << "prime 0: replay #1 right after recording";
  EXPECT_NE(r.err.find("psxbrenmark: selfcheck win#1 aborted (user savestate during replay)\n"), std::string::npos)
      << r.err;
  // A window that was aborted must not report a result as well.
  EXPECT_EQ(r.err.find("win#1 PASS"), std::string::npos);
}

// Scripted frames without guest code: the switches, the first window at
// boundary 900, the abort reasons reachable without a replay, the pad
// samples and the phase queries.
class SelfcheckScript : public ::testing::Test {
 protected:
  // Returns stderr, where the self-check logs. The exit code is checked with EXPECT because
  // gtest's ASSERT macros cannot be used in a function that returns a value.
  static std::string run(const std::map<std::string, std::string>& env) {
    const psx_test::RunResult r = psx_test::run_process(
        "/proc/self/exe", {"--gtest_also_run_disabled_tests", "--gtest_filter=SelfcheckScript.DISABLED_Child"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    return r.err;
  }
};

// Passes n frame boundaries with no guest code in between, so the phase changes at boundaries the
// script can count.
void frames(int n) {
  for (int i = 0; i < n; ++i) psx_selfcheck_finish_frame(0);
}

// One body for all the scripts, which leave it at different depths: init_only and mash before any
// window, arm_timeout while arming, user_save while recording, load_timeout while waiting for the
// reload. null_cpu runs to the end. PSX_SC_SCRIPT must be set, since a std::string cannot be built
// from a null pointer.
TEST_F(SelfcheckScript, DISABLED_Child) {
  const std::string script = std::getenv("PSX_SC_SCRIPT");
  psx_test::GuestMachine m(psx_test::guest_rom("state_walk"));
  // Only the init call gets the null pointer. The later poll is handed the real cpu, so arming and
  // recording still work and the lack of a cpu first matters at the load.
  CPUState* cpu = script == "null_cpu" ? nullptr : &m.cpu();
  psx_selfcheck_init(cpu, 0, 0x80010000u);
  if (script == "init_only") return;
  if (script == "mash") {
    std::printf("MASH:");
    for (int i = 0; i < 40; ++i) {
      unsigned short w = 0;
      EXPECT_EQ(psx_selfcheck_mash_override(&w), 1);
      unsigned short again = 0;
      psx_selfcheck_mash_override(&again);
      EXPECT_EQ(again, w) << "one draw per frame boundary";
      std::printf("%04x ", w);
      frames(1);
    }
    return;
  }
  m.cpu().pc = 0x80000080u;
  fntrace_mark_game_started(&m.cpu());
  // Boundaries are counted from here: 899 leave the self-check idle and the next one, 900, arms
  // the window.
  frames(899);
  EXPECT_EQ(psx_selfcheck_phase(), PSX_SC_IDLE);
  psx_selfcheck_note_pad(0, 0x1234, 1, 2, 3, 4, 1);  // ignored while idle
  frames(1);
  EXPECT_EQ(psx_selfcheck_phase(), PSX_SC_ARMING);
  EXPECT_EQ(psx_selfcheck_defer_present(), 1);
  EXPECT_EQ(psx_selfcheck_resim_active(), 0);
  // Nobody polls in this script, so the window stays armed through boundary 910 and gives up at
  // 911. The next interval runs from the abort, not from boundary 900: 911 + 600 = 1511, so 1510
  // is still idle.
  if (script == "arm_timeout") {
    frames(10);
    EXPECT_EQ(psx_selfcheck_phase(), PSX_SC_ARMING);
    frames(1);  // boundary 911
    EXPECT_EQ(psx_selfcheck_phase(), PSX_SC_IDLE);
    frames(599);
    EXPECT_EQ(psx_selfcheck_phase(), PSX_SC_IDLE);
    frames(1);  // 911 + 600
    EXPECT_EQ(psx_selfcheck_phase(), PSX_SC_ARMING);
    return;
  }
  EXPECT_EQ(psx_selfcheck_poll(&m.cpu(), 0x80000080u), 0) << "no acceptable pc: a later poll";
  // With a return address inside the game the same poll succeeds. The snapshot line that
  // AbortReasons looks for then carries this value, 0x800100a0, and not the polled 0x80000080.
  m.cpu().gpr[31] = 0x800100A0u;
  EXPECT_EQ(psx_selfcheck_poll(&m.cpu(), 0x80000080u), 1);
  EXPECT_EQ(psx_selfcheck_phase(), PSX_SC_RECORDING);
  // Recording locks the input but does not supply it: replay_input stays 0, so the front end still
  // makes the pad words.
  EXPECT_EQ(psx_selfcheck_input_locked(), 1);
  EXPECT_EQ(psx_selfcheck_replay_input(), 0);
  if (script == "user_save") {
    savestate_configure(std::getenv("PSX_SC_DIR"), 0, 0x80010000u, "openbios", 0);
    ASSERT_EQ(savestate_request_save(1), 1);
    frames(1);
    EXPECT_EQ(psx_selfcheck_phase(), PSX_SC_IDLE);
    return;
  }
  // The span is 4, so these boundaries complete the recording. replay_input turns to 1 already
  // here, before any state has been loaded.
  frames(4);
  EXPECT_EQ(psx_selfcheck_phase(), PSX_SC_AWAIT_RELOAD);
  EXPECT_EQ(psx_selfcheck_replay_input(), 1);
  // Without a call to psx_selfcheck_flush_load the reload never happens, and the window is given
  // up within 11 boundaries.
  if (script == "load_timeout") {
    frames(11);
    EXPECT_EQ(psx_selfcheck_phase(), PSX_SC_IDLE);
    return;
  }
  psx_selfcheck_flush_load();  // null_cpu
  EXPECT_EQ(psx_selfcheck_phase(), PSX_SC_IDLE);
}

// The two cases push the values past opposite limits. Span 2 becomes 4 and 500 becomes 120;
// interval 10 becomes 120 and 2000000 becomes 1000000; rate 0 becomes 1 and 250 becomes 100.
// Switches left unset show their defaults, such as prime=1 in the second case.
TEST_F(SelfcheckScript, SwitchesAreClampedAndPrinted) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* line;
  };
  const Case cases[] = {
      {{{"PSX_RB_SELFCHECK", "yes"}, {"PSX_RB_SELFCHECK_SPAN", "2"}, {"PSX_RB_SELFCHECK_INTERVAL", "10"},
        {"PSX_RB_SELFCHECK_PRIME", "9"}, {"PSX_RB_SELFCHECK_MASH_RATE", "0"}, {"PSX_RB_SELFCHECK_MASH_SEED", "0"},
       },
       "enabled interval=120 span=4 fault=0 prime=4 mash=0 rate=1 seed=1\n"},
      {{{"PSX_RB_SELFCHECK", "1"}, {"PSX_RB_SELFCHECK_SPAN", "500"}, {"PSX_RB_SELFCHECK_INTERVAL", "2000000"},
        {"PSX_RB_SELFCHECK_FAULT", "3"}, {"PSX_RB_SELFCHECK_MASH", "1"}, {"PSX_RB_SELFCHECK_MASH_RATE", "250"},
       },
       "enabled interval=1000000 span=120 fault=1 prime=1 mash=1 rate=100 seed=12648430\n"},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> env = c.env;
    env["PSX_SC_SCRIPT"] = "init_only";
    EXPECT_NE(run(env).find(std::string("psxbrenmark: selfcheck ") + c.line), std::string::npos) << c.line;
  }
  EXPECT_EQ(run({{"PSX_RB_SELFCHECK", "0"}, {"PSX_SC_SCRIPT", "init_only"}}).find("selfcheck"), std::string::npos);
  const std::string lle = run({{"PSX_RB_SELFCHECK", "1"}, {"PSX_HLE_SCHEDULER", "0"}, {"PSX_SC_SCRIPT", "init_only"}});
  EXPECT_NE(lle.find("psxbrenmark: selfcheck disabled — requires the HLE scheduler (rewind longjmp)\n"),
            std::string::npos)
      << lle;
  EXPECT_EQ(lle.find("selfcheck enabled"), std::string::npos);
}

TEST_F(SelfcheckScript, MashWordsFollowTheSeed) {
  // Starts the child directly instead of through run(), because the words are printed to stdout
  // and run() returns stderr.
  auto words = [](const char* seed) {
    const psx_test::RunResult r = psx_test::run_process(
        "/proc/self/exe", {"--gtest_also_run_disabled_tests", "--gtest_filter=SelfcheckScript.DISABLED_Child"},
        {{"PSX_RB_SELFCHECK", "1"}, {"PSX_RB_SELFCHECK_MASH", "1"}, {"PSX_RB_SELFCHECK_MASH_SEED", seed},
         {"PSX_SC_SCRIPT", "mash"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const size_t at = r.out.find("MASH:");
    // Skips the five characters of the marker and takes 40 words of four digits and a space. A
    // missing marker gives an empty string, which the comparison of different seeds below would
    // catch.
    return at == std::string::npos ? std::string() : r.out.substr(at + 5, 40 * 5);
  };
  const std::string zero = words("0"), one = words("1"), other = words("77");
  EXPECT_EQ(zero, one) << "seed 0 is seed 1";
  EXPECT_NE(one, other);
  // At the default rate some boundaries must leave the pad untouched, which is the word ffff.
  EXPECT_NE(one.find("ffff"), std::string::npos) << one;
  EXPECT_NE(one.find_first_not_of("f "), std::string::npos) << "some buttons pressed: " << one;
}

TEST_F(SelfcheckScript, AbortReasons) {
  psx_test::TempDir dir;
  const struct {
    const char* script;
    const char* line;
  } cases[] = {
      {"arm_timeout", "psxbrenmark: selfcheck win#1 aborted (no BB-edge save opportunity)\n"},
      {"user_save", "psxbrenmark: selfcheck win#1 aborted (user savestate during record)\n"},
      {"load_timeout", "psxbrenmark: selfcheck win#1 aborted (no BB-edge load opportunity)\n"},
      {"null_cpu", "psxbrenmark: selfcheck win#1 aborted (load with null cpu)\n"},
  };
  for (const auto& c : cases) {
    const std::string err = run({{"PSX_RB_SELFCHECK", "1"}, {"PSX_RB_SELFCHECK_SPAN", "4"}, {"PSX_SC_SCRIPT", c.script}, {"PSX_SC_DIR", dir.path()}});
    EXPECT_NE(err.find(c.line), std::string::npos) << c.script << "\n" << err;
    // arm_timeout ends before a poll succeeds, so it has no snapshot to report; the other scripts
    // all took theirs at boundary 900.
    if (std::string(c.script) != "arm_timeout") {
      EXPECT_NE(err.find("psxbrenmark: selfcheck win#1 snap boundary=900 pc=0x800100a0 bytes="), std::string::npos)
          << err;
    }
  }
}

}  // namespace
