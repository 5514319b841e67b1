// The netplay request record, pad canonicalisation, the lobby endpoint, the
// Start-button traces and the answers of the inactive layers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/core/psx_switch.h"
#include "runtime/state/netplay.h"

namespace {

// The fixture clears these before and after each test, so neither the shell that started the run
// nor an earlier test can change a result. A variable set with plain setenv and left out of this
// list would leak into later tests.
const char* const kNetVars[] = {"PSX_NETPLAY",        "PSX_NET_SLOT",          "PSX_NET_SLOTS",
                                "PSX_NET_INPUT_PLAYER", "PSX_NET_DELAY",       "PSX_NET_PREDICTION",
                                "PSX_NET_SESSION_ID", "PSX_NET_BIND",          "PSX_NET_PEER",
                                "PSX_NET_TRANSPORT",  "PSX_NET_FORCE_TURN",    "PSX_NET_MODE",
                                "PSX_NET_GUEST_MEMCARD", "PSX_NET_HOST_SPECTATES", "PSX_NET_LOBBY_URL"};

class NetplayConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kNetVars) unsetenv(v);
  }
  void TearDown() override { SetUp(); }

  // Runs the defaults first and the environment step second, because the defaults overwrite the
  // fields and would wipe an override applied before them. The variables are removed before the
  // record is returned, so several calls in one test do not see each other's values.
  static PsxNetplayConfig with_env(std::initializer_list<std::pair<const char*, const char*>> env) {
    for (const auto& [k, v] : env) setenv(k, v, 1);
    PsxNetplayConfig c;
    // With this fill, a field that the defaults forget shows up as 0xAB bytes instead of a zero
    // that happens to be right.
    std::memset(&c, 0xAB, sizeof c);
    psx_netplay_config_defaults(&c);
    psx_netplay_apply_env(&c);
    for (const auto& [k, v] : env) unsetenv(k);
    return c;
  }
};

TEST_F(NetplayConfig, DefaultsWithoutEnvironment) {
  const PsxNetplayConfig c = with_env({});
  EXPECT_EQ(c.enabled, 0);
  EXPECT_EQ(c.slot, 0);
  EXPECT_EQ(c.slot_count, 2);
  EXPECT_EQ(c.input_player, -1);
  EXPECT_EQ(c.delay, 2);
  EXPECT_EQ(c.prediction, 4);
  EXPECT_EQ(c.force_turn, 0);
  EXPECT_EQ(c.transport, 0);
  EXPECT_EQ(c.mode, 0);
  EXPECT_EQ(c.session_id, 1u);
  EXPECT_STREQ(c.bind_addr, "0.0.0.0:7777");
  EXPECT_STREQ(c.peer_addr, "");
  // Byte 31 would still be 0xAB if the defaults stopped short of it.
  EXPECT_EQ(c.identity[31], 0);
  // A null record has to be accepted by both calls; the check is that they return at all.
  psx_netplay_config_defaults(nullptr);
  psx_netplay_apply_env(nullptr);
}

TEST_F(NetplayConfig, EnvironmentOverrides) {
  const PsxNetplayConfig c = with_env({{"PSX_NETPLAY", "yes"},
                                       {"PSX_NET_SLOT", "1"},
                                       {"PSX_NET_SLOTS", "4"},
                                       {"PSX_NET_INPUT_PLAYER", "-3"},
                                       {"PSX_NET_DELAY", "junk"},
                                       {"PSX_NET_PREDICTION", "9x"},
                                       {"PSX_NET_SESSION_ID", "4000000000"},
                                       {"PSX_NET_PEER", "10.0.0.2:7000"},
                                       {"PSX_NET_TRANSPORT", "LAN"},
                                       {"PSX_NET_FORCE_TURN", "1"},
                                       {"PSX_NET_MODE", "rb"},
                                       {"PSX_NET_GUEST_MEMCARD", "x"},
                                       {"PSX_NET_HOST_SPECTATES", "0"}});
  EXPECT_EQ(c.enabled, 1);
  EXPECT_EQ(c.slot, 1);
  EXPECT_EQ(c.slot_count, 4);
  // A negative player arrives as given and is not pulled back to the default of -1.
  EXPECT_EQ(c.input_player, -3);
  EXPECT_EQ(c.delay, 0);  // unparsable: 0
  // Leading digits count and the rest is dropped, so "9x" gives 9, while "junk" has no digit to
  // start with and gives 0, not the default delay of 2.
  EXPECT_EQ(c.prediction, 9);
  // 4000000000 is above 2147483647, so a parse through a signed 32-bit integer would not keep it.
  EXPECT_EQ(c.session_id, 4000000000u);
  EXPECT_STREQ(c.peer_addr, "10.0.0.2:7000");
  EXPECT_EQ(c.transport, 2);
  EXPECT_EQ(c.force_turn, 1);
  EXPECT_EQ(c.mode, 1);
  // A text that is not a number still switches this on; the "0" given for the next setting keeps
  // that one off.
  EXPECT_EQ(c.guest_memcard, 1);
  EXPECT_EQ(c.host_spectates, 0);
}

TEST_F(NetplayConfig, TextOverridesTakeOnlyTheirExactForms) {
  // One capital letter is enough to miss the match, and the transport stays at its default 0. The
  // same holds for "Rollback" below.
  EXPECT_EQ(with_env({{"PSX_NET_TRANSPORT", "Ice"}}).transport, 0);
  EXPECT_EQ(with_env({{"PSX_NET_TRANSPORT", "ice"}}).transport, 1);
  EXPECT_EQ(with_env({{"PSX_NET_MODE", "Rollback"}}).mode, 0);
  EXPECT_EQ(with_env({{"PSX_NET_MODE", "rollback"}}).mode, 1);
  EXPECT_EQ(with_env({{"PSX_NETPLAY", "0"}}).enabled, 0);
  EXPECT_EQ(with_env({{"PSX_NET_SLOT", ""}}).slot, 0);
  const std::string seventy(70, 'b');
  const PsxNetplayConfig c = with_env({{"PSX_NET_BIND", seventy.c_str()}});
  // 70 characters are cut to 63 and a terminator. Without the terminator the string built here
  // would run on past the cut and differ.
  EXPECT_EQ(std::string(c.bind_addr), std::string(63, 'b'));
}

TEST(NetplayPad, Normalize) {
  // The sixth value tells the two pads apart: 0 here, 1 for the analog one below. With 0 the
  // sticks carry no information, so even far-off values such as 0x10 and 0xF0 must end at the
  // centre 0x80.
  PsxNetPad digital{0xFFFE, 0x10, 0xF0, 0x80, 0x7F, 0, 0};
  psx_netplay_normalize_pad(&digital);
  EXPECT_EQ(digital.valid, 1);
  EXPECT_EQ(digital.buttons, 0xFFFE);
  EXPECT_EQ(digital.lx, 0x80);
  EXPECT_EQ(digital.ly, 0x80);
  EXPECT_EQ(digital.rx, 0x80);
  EXPECT_EQ(digital.ry, 0x80);
  // Probes both edges of the dead zone round 0x80. 0x69 and 0x97 are 23 steps away and snap to the
  // centre; 0x68 and 0x98 are 24 steps away and are kept.
  PsxNetPad analog{0xFFFF, 0x69, 0x97, 0x68, 0x98, 1, 0};
  psx_netplay_normalize_pad(&analog);
  EXPECT_EQ(analog.valid, 1);
  EXPECT_EQ(analog.lx, 0x80);
  EXPECT_EQ(analog.ly, 0x80);
  EXPECT_EQ(analog.rx, 0x68);
  EXPECT_EQ(analog.ry, 0x98);
  psx_netplay_normalize_pad(nullptr);
}

TEST_F(NetplayConfig, LobbyEndpointAndBios) {
  EXPECT_STREQ(psx_lobby_default_url(), "ws://127.0.0.1:8765");
  // An empty variable counts as unset, so the built-in address comes back.
  setenv("PSX_NET_LOBBY_URL", "", 1);
  EXPECT_STREQ(psx_lobby_default_url(), "ws://127.0.0.1:8765");
  // The new value has to show on the very next call, so the address cannot be fixed at the first
  // read.
  setenv("PSX_NET_LOBBY_URL", "ws://lobby.example:9000", 1);
  EXPECT_STREQ(psx_lobby_default_url(), "ws://lobby.example:9000");

  char buf[16];
  std::memset(buf, 'z', sizeof buf);
  // "openbios" needs 8 characters and a terminator. Size 8 is therefore refused with the buffer
  // untouched, and size 9 is the smallest that works.
  EXPECT_EQ(psx_lobby_settle_session_bios(buf, 8), -1);
  EXPECT_EQ(buf[0], 'z');
  EXPECT_EQ(psx_lobby_settle_session_bios(nullptr, 16), -1);
  EXPECT_EQ(psx_lobby_settle_session_bios(buf, 9), 0);
  EXPECT_STREQ(buf, "openbios");
}

// Every caller takes its offline path on these answers.
TEST(NetplayInactive, FixedAnswers) {
  EXPECT_EQ(psx_netplay_active(), 0);
  EXPECT_EQ(psx_netplay_is_resimulating(), 0);
  EXPECT_EQ(psx_netplay_peer_disconnected(1500), 0);
  EXPECT_EQ(psx_netplay_request_save(2), 0);
  EXPECT_EQ(psx_netplay_request_load(2), 0);
  EXPECT_EQ(psx_netplay_local_slot(), -1);
  EXPECT_EQ(psx_netplay_start(nullptr), -1);
  EXPECT_EQ(psx_netplay_poll_admit(), 1);
  EXPECT_EQ(psx_netplay_input_delay(), 2);
  EXPECT_EQ(psx_netplay_running_liveness_timeout_ms(), 1500u);
  EXPECT_STREQ(psx_netplay_transport_name(), "none");
  // Starts at 0 so that the 0xFFFF below must have been written by the call, even though it
  // returns 0. Button bits are active low: 0xFFFF means nothing is pressed.
  uint16_t buttons = 0;
  EXPECT_EQ(psx_netplay_live_pad_buttons(&buttons), 0);
  EXPECT_EQ(buttons, 0xFFFF);

  char text[8];
  // Non-zero start values prove that the outputs are cleared and not just left alone.
  uint32_t a = 7, b = 7;
  EXPECT_EQ(psx_netplay_diag_snapshot(text, sizeof text, &a, &b), 0);
  EXPECT_STREQ(text, "off");
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 0u);
  uint32_t sim = 7;
  int32_t lead = 7;
  // Size 1 has room for the terminator only, so the "off" from the call before must become an
  // empty string.
  psx_netplay_admit_wait_info(text, 1, &sim, &lead);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(sim, 0u);
  EXPECT_EQ(lead, 0);

  uint32_t pc = 0x1234;
  EXPECT_EQ(psx_netplay_rb_recover_null_pc(nullptr, &pc), 0);
  EXPECT_EQ(psx_netplay_rb_sticky_bb_pc(), 0u);
  // Since dst starts at zero, the 9 in gpr[5] shows that registers are copied, and the 0 in pc
  // shows that the program counter is not carried into the digest copy.
  CPUState src{}, dst{};
  src.pc = 0x80010000u;
  src.gpr[5] = 9;
  psx_netplay_rb_cpu_for_present_digest(&dst, &src);
  EXPECT_EQ(dst.pc, 0u);
  EXPECT_EQ(dst.gpr[5], 9u);

  // The frame number passes through unchanged; the input delay of 2 reported above is not added to
  // it.
  EXPECT_EQ(np_sched_wire_for_sim(77), 77u);
  EXPECT_EQ(np_sched_real_delay_enabled(), 1);
  const char* reason = nullptr;
  EXPECT_EQ(np_sched_on_remote_miss(1, 2, 3, 4, 5, &reason), 1);
  EXPECT_STREQ(reason, "stub");
  EXPECT_STREQ(np_sched_admit_stall_tag(), "");

  EXPECT_EQ(psx_lobby_connect("ws://x"), -1);
  EXPECT_EQ(psx_lobby_set_ready(1), -1);
  EXPECT_EQ(psx_lobby_connected(), 0);
  EXPECT_STREQ(psx_lobby_player_id(), "");
  EXPECT_STREQ(psx_lobby_game_version(), "0.1.0");
  EXPECT_EQ(psx_lobby_spectator_slot_base(), 64);
  // Seats run from 0 to 7; 8 and -1 are the first values outside on either side.
  EXPECT_EQ(psx_lobby_seat_valid(7), 1);
  EXPECT_EQ(psx_lobby_seat_valid(8), 0);
  EXPECT_EQ(psx_lobby_seat_valid(-1), 0);
  // The two calls must hand out separate objects, or data written for one would appear in the
  // other.
  EXPECT_NE(psx_lobby_join_info(), psx_lobby_match_caps());
  EXPECT_EQ(static_cast<const uint8_t*>(psx_lobby_bios_offer())[0], 0);

  EXPECT_EQ(psx_rewind_is_open(), 0);
  EXPECT_EQ(psx_rewind_slide(), 0.0f);
  // A made-up non-null address that is never read through; it only shows that the call resets the
  // pointer.
  uint32_t* pixels = reinterpret_cast<uint32_t*>(8);
  int w = 5, h = 5;
  EXPECT_EQ(psx_rewind_overlay_image(&pixels, &w, &h), 0);
  EXPECT_EQ(pixels, nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

class StartTraces : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  // Removing the variables is not enough, because a switch that has been read keeps its answer
  // until the reset.
  static void clear() {
    unsetenv("PSX_START_BISECT");
    unsetenv("PSX_START_CONSUMER");
    unsetenv("PSX_START_BISECT_NO_CATCHUP");
    psx_switch_reset_for_tests();
  }
};

TEST_F(StartTraces, OnOnlyForExactlyOneWithOneBanner) {
  setenv("PSX_START_BISECT", "1x", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(psx_start_bisect_enabled(), 0);
  // With the switch off, neither the query nor the log call may write anything, the banner
  // included.
  psx_start_bisect_log("sdl", 1, 1, 0, -1, 1, 0, 0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // The query above has already settled the switch as off, so it is reset before the new value is
  // looked at.
  psx_switch_reset_for_tests();
  setenv("PSX_START_BISECT", "1", 1);
  setenv("PSX_START_BISECT_NO_CATCHUP", "1", 1);
  testing::internal::CaptureStderr();
  // Asked twice on purpose: the second query must not print the banner again.
  EXPECT_EQ(psx_start_bisect_enabled(), 1);
  EXPECT_EQ(psx_start_bisect_enabled(), 1);
  EXPECT_EQ(psx_start_bisect_no_catchup(), 1);
  // The arguments cover the special spellings in the line: a null path prints as "?", -1 as "na",
  // and the latch value 2 as 1.
  psx_start_bisect_log(nullptr, 12, 1, 0, -1, 1, 2, 0, 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("psxbrenmark: start-bisect ON (PSX_START_BISECT=1"), 0u) << err;
  // The first banner has this text at offset 13, after "psxbrenmark: ". Searching from 20 skips it
  // and can find only a second one.
  EXPECT_EQ(err.find("start-bisect ON", 20), std::string::npos) << "banner printed twice";
  EXPECT_NE(err.find("psxbrenmark: start-bisect NO catch-up budget\n"), std::string::npos);
  EXPECT_NE(err.find(" mode=offline path=? wall_ms="), std::string::npos) << err;
  EXPECT_NE(err.find(" sim=12 sdl=1 cap=0 deb=na sio=1 latch=1 tip_hold=0 resim=1\n"), std::string::npos) << err;
}

TEST_F(StartTraces, ConsumerLinesOnChangesAndNewFrames) {
  // While the trace is off the frame counter stays at 0; once on, it counts 1, 2 and so on.
  EXPECT_EQ(psx_start_consumer_offline_frame(), 0u);
  psx_switch_reset_for_tests();
  setenv("PSX_START_CONSUMER", "1", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(psx_start_consumer_offline_frame(), 1u);
  EXPECT_EQ(psx_start_consumer_offline_frame(), 2u);
  psx_start_consumer_note(0, 5, 0xFFFF);  // first sample: "-"
  psx_start_consumer_note(0, 5, 0xFFFF);  // same frame, unchanged: nothing
  // 0xFFF7 has bit 3 clear, which is Start held down, so the line shows start=1 with the down
  // arrow although the frame is still 5.
  psx_start_consumer_note(0, 5, 0xFFF7);  // pressed
  psx_start_consumer_note(0, 6, 0xFFF7);  // new frame, unchanged: "-"
  psx_start_consumer_note(0, 6, 0xFFFF);  // released
  psx_start_consumer_note(3, 6, 0xFFFF);  // not a traced slot
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("psxbrenmark: start-consumer ON"), std::string::npos);
  size_t lines = 0;
  for (char c : err) lines += c == '\n';
  // One banner and four samples. Of the six notes, the unchanged repeat in frame 5 and the one for
  // slot 3 print nothing, and they do not use up a number n either.
  EXPECT_EQ(lines, 5u) << err;
  EXPECT_NE(err.find("n=1 mode=offline sim=5 slot=0 start=0 edge=- buttons=ffff"), std::string::npos) << err;
  EXPECT_NE(err.find("n=2 mode=offline sim=5 slot=0 start=1 edge=↓ buttons=fff7"), std::string::npos) << err;
  EXPECT_NE(err.find("n=3 mode=offline sim=6 slot=0 start=1 edge=- buttons=fff7"), std::string::npos) << err;
  EXPECT_NE(err.find("n=4 mode=offline sim=6 slot=0 start=0 edge=↑ buttons=ffff"), std::string::npos) << err;
  EXPECT_NE(err.find(" resim=0\n"), std::string::npos);
}

}  // namespace
