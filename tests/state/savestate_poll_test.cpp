// Save and load requests and the safe-point poll, on a machine that is set
// up but not running: the resume-pc choice, the deferral and its time-out on
// the injectable clock, the order of a save and a load in one poll, the
// lines and the status fragment. A good load resumes through the scheduler
// and is covered by the guest end-to-end test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "platform/clock.h"
#include "runtime/devices/memcard.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/state/savestate.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

constexpr uint32_t kEntry = 0x80010000u;
// Time stands still unless a test moves it. It is not reset between tests and the tests only add
// to it, so no request sees the clock run backwards.
uint64_t s_now_ns = 1000000000ull;
uint64_t fake_clock() { return s_now_ns; }

std::string status() {
  char buf[160];
  savestate_status_json(buf, sizeof buf);
  return buf;
}

// One machine serves the whole suite, so whatever a test changes in its context is set again in
// SetUp. The slot folder is new for each test.
class SavestatePoll : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { machine_ = new psx_test::GuestMachine(psx_test::guest_rom("state_walk")); }
  static void TearDownTestSuite() {
    delete machine_;
    machine_ = nullptr;
  }
  void SetUp() override {
    platform_clock_set_source(fake_clock);
    savestate_configure(dir_.path().c_str(), 0x1111u, kEntry, "openbios", 0);
    // The context's pc, the return address and the hint 0x80010400 used below all differ, so the
    // address in a SAVED line tells which candidate was taken.
    cpu().pc = 0x80010100u;
    cpu().gpr[31] = 0x80010200u;
    g_dirty_safe_resume_pc = 0;
  }
  void TearDown() override {
    // Null gives the platform its own clock back, so later suites do not run on the frozen one.
    platform_clock_set_source(nullptr);
    g_dirty_safe_resume_pc = 0;
  }
  static CPUState& cpu() { return machine_->cpu(); }
  // Runs a single safe-point poll and returns just what that poll wrote to stderr, so an empty
  // result means the poll was silent.
  static std::string poll(uint32_t hint) {
    testing::internal::CaptureStderr();
    savestate_poll(&cpu(), hint);
    return testing::internal::GetCapturedStderr();
  }
  std::string slot_file(int slot, const char* ext) {
    char name[64];
    std::snprintf(name, sizeof name, "openbios/state_80010000_slot%02d.%s", slot, ext);
    return dir_.file(name);
  }

  static psx_test::GuestMachine* machine_;
  psx_test::TempDir dir_;
};

psx_test::GuestMachine* SavestatePoll::machine_ = nullptr;

TEST_F(SavestatePoll, SaveAtTheHintedResumePc) {
  // The status starts with "generation": in quotes, 13 characters, and the number follows. Tests
  // before this one may have raised it, so the check below is for one more than the value found
  // here.
  const uint32_t gen = std::stoul(status().substr(13));
  ASSERT_EQ(savestate_request_save(2), 1);
  EXPECT_EQ(savestate_pending(), 1);
  EXPECT_NE(status().find("\"pending\":1,"), std::string::npos);
  g_dirty_safe_resume_pc = 0x80010400u;
  EXPECT_EQ(poll(0x80010400u),
            "savestate: SAVED slot 2 @ pc=0x80010400 -> " + slot_file(2, "pst") + "\n");
  EXPECT_EQ(savestate_pending(), 0);
  EXPECT_EQ(savestate_last_save_pc(), 0x80010400u);
  EXPECT_EQ(savestate_take_save_failed(), 0);
  // A save writes the thumbnail next to the state without a separate request.
  EXPECT_TRUE(psx_test::file_exists(slot_file(2, "thumb")));
  EXPECT_EQ(status(), "\"generation\":" + std::to_string(gen + 1) +
                          ",\"pending\":0,\"last_ok\":1,\"last_op\":\"save\",\"last_slot\":2");
  EXPECT_EQ(poll(0x80010400u), "") << "nothing queued";
}

TEST_F(SavestatePoll, CompiledCodeSavesAtItsPollsResumePc) {
  // Compiled code publishes no pc: its poll's own resume pc is the hint.
  ASSERT_EQ(savestate_request_save(3), 1);
  // SetUp left the published safe pc at 0, so this save shows that a hint other than zero is
  // enough without it.
  EXPECT_EQ(poll(0x80010404u), "savestate: SAVED slot 3 @ pc=0x80010404 -> " + slot_file(3, "pst") + "\n");
  EXPECT_EQ(savestate_last_save_pc(), 0x80010404u);
}

TEST_F(SavestatePoll, HintZeroTakesTheContextPcOnly) {
  ASSERT_EQ(savestate_request_save(1), 1);
  // Without a hint the poll falls back to the context's pc, which it accepts here because the
  // published safe pc is the same address.
  g_dirty_safe_resume_pc = 0x80010100u;  // the context's pc
  EXPECT_EQ(poll(0), "savestate: slot 1 resume_pc was 0 — using fallback pc=0x80010100\nsavestate: SAVED slot 1 @ "
                     "pc=0x80010100 -> " + slot_file(1, "pst") + "\n");

  // The chosen pc (the return address) is not where the context stands.
  ASSERT_EQ(savestate_request_save(1), 1);
  // Now the context stands in the exception handler and the published pc matches the return
  // address instead. The line below says safe=1, yet the save must wait: registers taken here
  // would not belong to a resume at the return address.
  cpu().pc = 0x80000080u;
  g_dirty_safe_resume_pc = 0x80010200u;
  const std::string first = poll(0);
  EXPECT_EQ(first.find("savestate: deferring slot 1 — no safe resume PC (hint=0x00000000 cpu=0x80000080 "), 0u)
      << first;
  EXPECT_NE(first.find(" ra=0x80010200 safe=1 site="), std::string::npos) << first;
  EXPECT_EQ(savestate_pending(), 1);
  // Polls come at 400 ms steps after the first deferral. The four up to 1600 ms are silent, and
  // the fifth reaches 2000 ms and gives up, which ends the loop.
  while (savestate_pending()) {
    s_now_ns += 400000000ull;  // 400 ms a poll
    const std::string more = poll(0);
    if (savestate_pending()) EXPECT_EQ(more, "") << "one deferral line";
    else EXPECT_EQ(more.find("savestate: SAVE FAILED slot 1 — no safe resume PC (hint=0x00000000 "), 0u) << more;
  }
  EXPECT_EQ(savestate_take_save_failed(), 1);
  // The failure sets this back to 0, so the address of the good save at the start of the test is
  // not reported for it.
  EXPECT_EQ(savestate_last_save_pc(), 0u);
  EXPECT_NE(status().find(",\"pending\":0,\"last_ok\":0,\"last_op\":\"save\",\"last_slot\":1"), std::string::npos);
}

TEST_F(SavestatePoll, NoDispatchableCandidateGivesUpAfterTwoSeconds) {
  cpu().pc = 0x80000080u;  // in the exception handler
  // With a return address of 0 too, no candidate is left at all.
  cpu().gpr[31] = 0;
  ASSERT_EQ(savestate_request_save(4), 1);
  // Taken before the first poll; the clock does not move in between, so the wait is measured from
  // exactly this moment.
  const uint64_t t0 = s_now_ns;
  EXPECT_NE(poll(0).find("savestate: deferring slot 4"), std::string::npos);
  s_now_ns = t0 + 1999000000ull;
  EXPECT_EQ(poll(0), "");
  EXPECT_EQ(savestate_pending(), 1);
  // The limit is inclusive: 1999 ms still waits and 2000 ms gives up.
  s_now_ns = t0 + 2000000000ull;
  EXPECT_NE(poll(0).find("savestate: SAVE FAILED slot 4"), std::string::npos);
  EXPECT_EQ(savestate_pending(), 0);
  EXPECT_FALSE(psx_test::file_exists(slot_file(4, "pst")));
}

TEST_F(SavestatePoll, SaveThenLoadInOnePoll) {
  ASSERT_EQ(savestate_request_save(2), 1);
  ASSERT_EQ(savestate_request_load(5), 1);
  g_dirty_safe_resume_pc = 0x80010400u;
  const std::string err = poll(0x80010400u);
  // The positions of the three lines in the captured text give the order: the save finishes first,
  // then the load finds its file missing, then the failure is reported.
  const size_t saved = err.find("savestate: SAVED slot 2");
  const size_t missing = err.find("boot_state: reject — missing " + slot_file(5, "pst") + "\n");
  const size_t failed = err.find("savestate: LOAD FAILED slot 5 " + slot_file(5, "pst") + "\n");
  EXPECT_NE(saved, std::string::npos) << err;
  EXPECT_LT(saved, missing) << err;
  EXPECT_LT(missing, failed) << err;
  EXPECT_EQ(savestate_take_load_failed(), 1);
  // Reading the flag clears it, so one failed load is reported once.
  EXPECT_EQ(savestate_take_load_failed(), 0);
  EXPECT_EQ(savestate_take_load_completed(), 0);
  EXPECT_NE(status().find(",\"pending\":0,\"last_ok\":0,\"last_op\":\"load\",\"last_slot\":5"), std::string::npos);
}

// Cards are not part of a state: a load first waits for the card writer, so
// what the guest saved before it is on disk whatever the load does.
TEST_F(SavestatePoll, ALoadWaitsForTheCardWriter) {
  const std::string cards = dir_.file("cards");
  MemcardSlotConfig cfg = {nullptr, 1, nullptr, 0};
  memcard_init_slots(cards.c_str(), &cfg);
  ASSERT_TRUE(memcard_is_present(0));
  uint8_t sector[128];
  // Sixteen sectors, 64 to 79, are filled with 0x40 to 0x4F, and a flush is asked for after each
  // one, so the writer may still have work when the load comes in.
  for (int n = 0; n < 16; ++n) {
    std::memset(sector, 0x40 + n, sizeof sector);
    ASSERT_EQ(memcard_write_sector(0, 64 + n, sector), 0);
    memcard_flush_later(0);
  }
  // Slot 6 has no file and the load is bound to fail; the wait for the writer has to happen all
  // the same.
  ASSERT_EQ(savestate_request_load(6), 1);
  poll(0x80010400u);
  EXPECT_EQ(savestate_take_load_failed(), 1);
  // Starts at -1 so that the 0 below must come from the call.
  int dirty = -1;
  memcard_debug_info(0, nullptr, nullptr, nullptr, &dirty);
  EXPECT_EQ(dirty, 0) << "the writer was still at work after the load";
  const std::string file = psx_test::read_file(cards + "/card1.mcd");
  ASSERT_EQ(file.size(), size_t(MEMCARD_SIZE));
  // Checks the last sector written: number 79 at byte 79 * 128 = 10112, filled with 0x40 + 15 =
  // 0x4F.
  EXPECT_EQ(file.substr(79 * 128, 128), std::string(128, char(0x4F)));
  // The shared machine outlives this test and its temporary folder, so the card slots are set up
  // again without one.
  memcard_init_slots(nullptr, nullptr);
}

TEST_F(SavestatePoll, StagedBlobThatFailsKeepsTheMachineRunning) {
  // A null blob is refused at once, whatever length comes with it.
  EXPECT_EQ(savestate_request_load_blob_protocol(nullptr, 10), 0);
  const uint8_t junk[40] = {1, 2, 3};
  // Staging does not look at the contents: 40 junk bytes are accepted and pending, and the poll is
  // what rejects them.
  ASSERT_EQ(savestate_request_load_blob_protocol(junk, sizeof junk), 1);
  EXPECT_EQ(savestate_pending(), 1);
  const std::string err = poll(0);
  EXPECT_NE(err.find("boot_state: reject — magic="), std::string::npos) << err;
  EXPECT_NE(err.find("savestate: LOAD FAILED blob (40 bytes, entry=80010000)\n"), std::string::npos) << err;
  EXPECT_EQ(savestate_pending(), 0);
}

// Refusals at request time, in processes of their own.
TEST(SavestateRequests, DISABLED_Child) {
  // The parent test below starts this in a new process and names the case in the environment. The
  // DISABLED prefix keeps it out of an ordinary run.
  const std::string what = std::getenv("PSX_SS_CASE");
  // Nothing has been configured or requested in this process yet, so the line holds the initial
  // values.
  if (what == "status") {
    char buf[160];
    savestate_status_json(buf, sizeof buf);
    std::printf("[%s]\n", buf);
    return;
  }
  if (what == "unconfigured") {
    EXPECT_EQ(savestate_request_save(1), 0);
    EXPECT_EQ(savestate_request_load(1), 0);
    const uint8_t b[4] = {};
    EXPECT_EQ(savestate_request_load_blob_protocol(b, 4), 0);
    char why[32];
    EXPECT_EQ(savestate_slot_compatible(0, why, sizeof why), 0);
    std::printf("[%s]\n", why);
    return;
  }
  // Reached by the "lle" case, which the parent runs with the scheduler switched off. The slots
  // are configured here, so the refusals below can only come from the scheduler.
  psx_test::TempDir dir;
  savestate_configure(dir.path().c_str(), 1, kEntry, "openbios", 0);
  EXPECT_EQ(savestate_request_save(1), 1) << "a save needs no scheduler";
  EXPECT_EQ(savestate_request_load(1), 0);
  const uint8_t b[4] = {};
  EXPECT_EQ(savestate_request_load_blob_protocol(b, 4), 0);
}

TEST(SavestateRequests, RefusalsAndFirstStatus) {
  // Runs this same binary again with just the child test. A new process is needed because the
  // other tests have already configured the slots and set up a machine.
  auto child = [](const char* what, std::map<std::string, std::string> env) {
    env["PSX_SS_CASE"] = what;
    const psx_test::RunResult r = psx_test::run_process(
        "/proc/self/exe", {"--gtest_also_run_disabled_tests", "--gtest_filter=SavestateRequests.DISABLED_Child"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    return r;
  };
  EXPECT_NE(child("status", {}).out.find(
                "[\"generation\":0,\"pending\":0,\"last_ok\":0,\"last_op\":\"save\",\"last_slot\":-1]"),
            std::string::npos);
  const psx_test::RunResult u = child("unconfigured", {});
  // Three refusals in the order of the calls: save and load share one text, the blob load has its
  // own.
  EXPECT_NE(u.err.find("savestate: not configured\nsavestate: not configured\nsavestate: load_blob — not configured\n"),
            std::string::npos)
      << u.err;
  EXPECT_NE(u.out.find("[not_configured]"), std::string::npos);
  const psx_test::RunResult lle = child("lle", {{"PSX_HLE_SCHEDULER", "0"}});
  EXPECT_NE(lle.err.find("savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot load "
                         "states.\nsavestate: load_blob requires the HLE scheduler\n"),
            std::string::npos)
      << lle.err;
}

}  // namespace
