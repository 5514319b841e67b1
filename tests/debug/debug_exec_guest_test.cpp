// The execution debug commands against a compiled guest program (dbg_exec,
// translated by the stand-in translator) on the emulation thread, the
// client on real sockets in a thread: it arms the function trace, lets the
// program work, reads every trace while the program waits, and lets it end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "dbg_exec_syms.h"
#include "debug_test_util.h"
#include "runtime/debug/debug_server.h"
#include "support/psx_harness.h"

namespace {

using dbgtest::Json;

// The guest and the client thread take turns through these two RAM words. The client polls kStage
// until it reads 1, arms the trace, writes 1 to kFlag, polls for stage 3, collects its replies and
// writes 2 to kFlag. The guest meanwhile runs on the test's own thread inside m.run(), and the
// last stage it must leave is 4. Replies are kept by name in a map and checked after the join, so
// the expectations run on one thread.
constexpr uint32_t kFlag = 0x801F0000, kStage = 0x801F0004;
// Drops the three segment bits to give the RAM offset that ram_word takes: 0x801F0004 becomes
// 0x001F0004.
constexpr uint32_t kPhys = 0x1FFFFFFF;

// Adds the newline that ends a request on the wire, so callers pass the bare JSON object.
std::string request(int port, const std::string& line) { return dbgtest::request(port, line + "\n"); }

using dbgtest::guest_word;
using dbgtest::parsed;
using dbgtest::set_flag;

TEST(ExecGuest, TracesOfACompiledProgram) {
  const int port = dbgtest::free_port();
  ASSERT_EQ(debug_server_init(port), 1);
  psx_test::GuestMachine m(psx_test::guest_rom("dbg_exec"));
  std::map<std::string, std::string> r;
  std::thread client([&] {
    // Waits for the guest's first stage; each poll names the port, since the client sees guest
    // memory through the server rather than directly.
    while (guest_word(port, kStage) != 1) {
    }
    char arm[96];
    // The address is sent quoted because a quoted number is read as hexadecimal, while a bare one
    // is read as decimal.
    std::snprintf(arm, sizeof arm, "{\"cmd\":\"fntrace_arm\",\"target\":\"0x%08X\"}", GUEST_DX_F);
    r["arm"] = request(port, arm);
    // The flag goes up after the arm reply has come back. The later checks expect 100 traced calls
    // starting at sequence 0, so no call may run before the target is armed.
    set_flag(port, 1);
    while (guest_word(port, kStage) != 3) {
    }
    // The guest stays at stage 3 until the flag becomes 2. Masks, counters and registers read by
    // separate requests can therefore be compared with one another afterwards.
    const std::pair<const char*, const char*> asks[] = {
        {"threads", R"({"cmd":"thread_ctx_ring","count":256})"},
        {"evcb", R"({"cmd":"evcb_snapshot"})"},
        {"d44", R"({"cmd":"d44_ring"})"},
        {"imask", R"({"cmd":"imask_trace","count":4})"},
        {"irqctx", R"({"cmd":"irqctx_ring","count":4096})"},
        {"freeze", R"({"cmd":"freeze_check"})"},
        {"regs", R"({"cmd":"get_registers"})"},
        {"fn_range", R"({"cmd":"fntrace_dump","seq_lo":10,"seq_hi":20})"},
        {"fn_newest", R"({"cmd":"fntrace_dump"})"},
        {"disp", R"({"cmd":"disp_ring","count":128})"},
        {"sp", R"({"cmd":"sp_ring","count":512})"},
        {"stats", R"({"cmd":"dirty_ram_stats"})"},
    };
    for (const auto& [name, line] : asks) r[name] = request(port, line);
    // Lets the guest finish; without this write it would keep waiting and m.run() would not
    // return.
    set_flag(port, 2);
  });
  m.run();
  // The map belongs to the client thread until this join, so nothing below may move above it.
  client.join();
  debug_server_shutdown();
  // Fatal on purpose: if the guest did not reach its end, the RAM words and traces below mean
  // nothing.
  ASSERT_EQ(m.ram_word(kStage & kPhys), 4u);

  EXPECT_EQ(parsed(r, "arm")["armed"].i64(), 1);
  // The word at 0x110 points to the first thread control block, and the blocks are 192 bytes
  // apart, so the second thread's block follows directly.
  const uint32_t tcb_a = m.ram_word(0x110), tcb_b = tcb_a + 192;

  // Two threads switching: every record names one of them and resumes it
  // right after its switch call.
  const Json threads = parsed(r, "threads");
  // More than 256 switches means the ring has wrapped, so the request for 256 must come back full.
  EXPECT_GT(threads["total"].u64(), 256u);
  ASSERT_EQ(threads["entries"].size(), 256u);
  for (const Json& e : threads["entries"].items) {
    const uint32_t tcb = e["tcb"].hex(), pc = e["resume_pc"].hex();
    ASSERT_TRUE(tcb == tcb_a || tcb == tcb_b) << e["tcb"].str();
    EXPECT_EQ(pc, tcb == tcb_a ? GUEST_DX_RESUME_A : GUEST_DX_RESUME_B) << e["seq"].u64() << " " << e["op"].str();
  }

  const Json evcb = parsed(r, "evcb")["snapshot"];
  EXPECT_EQ(evcb["evcb_base"].hex(), m.ram_word(0x120));
  // Sixteen blocks of 28 bytes make 448 bytes, or 0x1C0.
  EXPECT_EQ(evcb["evcb_total_bytes"].u64(), 16u * 28);
  ASSERT_EQ(evcb["entries"].size(), 16u);
  for (uint32_t i = 0; i < 16; ++i) {
    const Json& e = evcb["entries"][i];
    // Class and spec differ for each block, so a wrong stride or a shifted field shows up: block 3
    // holds 0xF0000003 and 1 << 3 = 8.
    EXPECT_EQ(e["class"].hex(), 0xF0000000u + i);
    EXPECT_EQ(e["status"].hex(), 0x2000u);
    EXPECT_EQ(e["spec"].hex(), 1u << i);
    EXPECT_EQ(e["fhandler"].hex(), GUEST_DX_EVCB_HANDLER);
  }

  const Json d44 = parsed(r, "d44");
  // Forty stores pass through a ring of 32, so 0 to 7 are overwritten and the listing starts at
  // sequence 8 with value 0xD4400008.
  EXPECT_EQ(d44["total"].u64(), 40u);
  ASSERT_EQ(d44["entries"].size(), 32u);
  for (uint32_t k = 0; k < 32; ++k) {
    const Json& e = d44["entries"][k];
    EXPECT_EQ(e["seq"].u64(), 8u + k);
    EXPECT_EQ(e["new"].hex(), 0xD4400008u + k);
    EXPECT_EQ(e["store_pc"].hex(), GUEST_DX_D44_STORE);
  }

  const Json imask = parsed(r, "imask");
  ASSERT_EQ(imask["entries"].size(), 4u);
  // Old and new mask of the four writes, each old value being the previous new one. Bit 7 (0x80)
  // rises in rows 0 and 2 and falls in rows 1 and 3, which gives the two sets and two clears
  // below.
  const uint32_t masks[][2] = {{0x000, 0x081}, {0x081, 0x005}, {0x005, 0x085}, {0x085, 0x001}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(imask["entries"][k]["old"].hex(), masks[k][0]) << k;
    EXPECT_EQ(imask["entries"][k]["new"].hex(), masks[k][1]) << k;
  }
  EXPECT_EQ(imask["bit7_sets"].u64(), 2u);
  EXPECT_EQ(imask["bit7_clears"].u64(), 2u);

  // Vblank interrupts were taken; the registers agree across the commands.
  const Json regs = parsed(r, "regs"), freeze = parsed(r, "freeze"), irqctx = parsed(r, "irqctx");
  EXPECT_GE(m.ram_word(0x1F0010), 1u) << "interrupts the kernel counted";
  // Equal numbers show that the ring has not wrapped and the listing was not cut, so the last
  // entry is the newest interrupt.
  EXPECT_EQ(irqctx["total"].u64(), irqctx["entries"].size());
  ASSERT_GE(irqctx["entries"].size(), 1u);
  const Json& last = irqctx["entries"][irqctx["entries"].size() - 1];
  EXPECT_EQ(last["imask"].hex(), regs["i_mask"].hex());
  EXPECT_NE(last["istat"].hex() & 1u, 0u) << "a vblank";
  EXPECT_EQ(freeze["i_stat"].str(), regs["i_stat"].str());
  EXPECT_EQ(freeze["i_mask"].str(), regs["i_mask"].str());
  EXPECT_EQ(regs["i_mask"].hex(), 1u);
  // Two separate requests report the same counter, which holds because the waiting guest runs no
  // dirty block between them.
  EXPECT_EQ(freeze["dirty_ram_blocks"].u64(), parsed(r, "stats")["blocks_run"].u64());

  // The armed function: 100 calls, a0 from 99 down.
  const Json range = parsed(r, "fn_range");
  ASSERT_EQ(range["entries"].size(), 10u);
  for (uint32_t k = 0; k < 10; ++k) {
    const Json& e = range["entries"][k];
    EXPECT_EQ(e["seq"].u64(), 10u + k);
    EXPECT_EQ(e["target"].hex(), GUEST_DX_F);
    // Call s carries a0 = 99 - s, so the half-open window 10 to 20 runs from 89 down to 80.
    EXPECT_EQ(e["a0"].hex(), 89u - k);
  }
  const Json newest = parsed(r, "fn_newest");
  EXPECT_EQ(newest["total"].u64(), 100u);
  ASSERT_EQ(newest["entries"].size(), 100u);
  // Without sequence bounds the newest call comes first, so entry 0 is call 99 with a0 = 0.
  EXPECT_EQ(newest["entries"][0]["seq"].u64(), 99u);
  EXPECT_EQ(newest["entries"][0]["a0"].hex(), 0u);
  EXPECT_EQ(newest["armed"].i64(), 1);

  const Json disp = parsed(r, "disp");
  ASSERT_EQ(disp["entries"].size(), 128u);
  EXPECT_EQ(disp["entries"][127]["seq"].u64(), disp["total"].u64() - 1);
  bool rewritten_dispatched = false;
  for (const Json& e : disp["entries"].items) rewritten_dispatched |= e["target"].hex() == GUEST_DX_REWRITTEN;
  EXPECT_TRUE(rewritten_dispatched);

  // The thread switches moved the stack between the two threads' domains.
  const Json sp = parsed(r, "sp");
  ASSERT_GE(sp["entries"].size(), 2u);
  for (const Json& e : sp["entries"].items) {
    // An XOR of at least 0x10000 means the two stack pointers differ in bit 16 or above, so they
    // lie in different 64 KiB blocks.
    EXPECT_GE(e["prev_sp"].hex() ^ e["new_sp"].hex(), 0x10000u) << e["seq"].u64();
  }

  // The rewritten function ran in the dirty-RAM executor.
  EXPECT_EQ(m.ram_word(0x1F0014), 0x22u);
  const Json stats = parsed(r, "stats");
  EXPECT_GE(stats["insns_run"].u64(), 2u);
  // Each bitmap bit covers one 4 KiB page. The shift fits a 32-bit word as long as the function's
  // physical address is below 0x20000.
  EXPECT_NE(stats["dirty_bitmap"].hex() & (1u << ((GUEST_DX_REWRITTEN & kPhys) >> 12)), 0u) << "its page is dirty";
  bool listed = false;
  for (const Json& e : stats["per_pc"].items) {
    // The table is keyed by physical address, so the linked address is masked before comparing.
    if (e["pc"].hex() == (GUEST_DX_REWRITTEN & kPhys)) {
      listed = true;
      EXPECT_EQ(e["hits"].u64(), 1u);
      EXPECT_EQ(e["entries"].u64(), 1u);
      // The mask keeps the top 12 bits, so any return address from 0x80000000 to 0x800FFFFF
      // passes.
      EXPECT_EQ(e["ext_ra"].hex() & 0xFFF00000u, 0x80000000u) << "called from the program";
    }
  }
  EXPECT_TRUE(listed) << r["stats"].substr(0, 600);
}

}  // namespace
