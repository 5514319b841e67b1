// The execution debug commands over real loopback sockets: the server on a
// free port, this thread as the emulation thread (it polls while the client
// waits in a thread), the rings filled through their owners' recorders or
// set as their recorders would leave them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/frontend_hooks.h"
#include "frontend/machine_setup.h"
#include "platform/pages.h"
#include "runtime/cdrom/cdrom_diag.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/hle_bios.h"
#include "runtime/core/irq_poll.h"
#include "runtime/core/scheduler.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/debug_rings.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/trace_block.h"
#include "runtime/devices/sio_diag.h"
#include "runtime/devices/sio_state.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/memory/memory.h"
#include "debug_test_util.h"
#include "support/test_support.h"

namespace {

using dbgtest::Json;

// Runs every test against a freshly started server on its own port, with the test thread acting as
// the emulation thread. A test first fills global rings, through their recorders or by writing the
// slots and the sequence counter itself. It then sends commands with ask() for the raw text or
// json() for parsed fields, and compares both order and content. The rings and tables are process
// globals, so tests that allocate or fill them check for an earlier allocation and restore what a
// later test would notice. The CPU pointer is dropped on teardown because tests hand the server
// the address of a local.
class Exec : public ::testing::Test {
 protected:
  void SetUp() override {
    dbgtest::init_memory();
    // Reset because tests move this counter; the capture test leaves it above 32 bits.
    s_frame_count = 0;
    port_ = dbgtest::free_port();
    // Fatal, since without a listening server every request in the test would fail for the wrong
    // reason.
    ASSERT_EQ(debug_server_init(port_), 1);
  }
  void TearDown() override {
    debug_server_shutdown();
    // The registered CPUState is a local of the test body and is gone by now. Clearing it also
    // lets the event block test see the "no cpu ptr" error first.
    debug_server_set_cpu(nullptr);
  }

  // Returns the reply as sent, trailing newlines included, because the byte-exact checks count
  // them: some commands end in one newline, others in two.
  std::string ask(const std::string& line) { return dbgtest::serve(port_, line); }
  // The reply parsed whole.
  Json json(const std::string& line) {
    const std::string reply = ask(line);
    Json j;
    std::string error;
    // Non-fatal, because gtest's ASSERT macros need a function returning void. After a parse
    // failure the caller still gets a value, and its own checks report the rest.
    EXPECT_TRUE(dbgtest::parse_json(reply, &j, &error)) << line << "\n -> " << reply.substr(0, 400) << "\n" << error;
    return j;
  }

  int port_ = -1;
};

// Every request carries id 5, which the expected replies echo. The fields are raw JSON members
// without a leading comma: cmd("watch", "\"slot\":1") gives {"cmd":"watch","id":5,"slot":1}.
std::string cmd(const std::string& name, const std::string& fields = "") {
  return "{\"cmd\":\"" + name + "\",\"id\":5" + (fields.empty() ? "" : "," + fields) + "}";
}

// Keeps the reply's order, so comparing the result checks the listing direction as well as the
// selection.
std::vector<uint64_t> seqs(const Json& entries) {
  std::vector<uint64_t> v;
  for (const Json& e : entries.items) v.push_back(e["seq"].u64());
  return v;
}

// An empty vector results when lo is not below hi.
std::vector<uint64_t> range(uint64_t lo, uint64_t hi) {  // [lo, hi)
  std::vector<uint64_t> v;
  for (uint64_t s = lo; s < hi; ++s) v.push_back(s);
  return v;
}

// ---- replies fixed by the empty traces and constant tables ---------------------------

TEST_F(Exec, FixedRepliesAreByteExact) {
  // Commands with their whole reply while the traces are empty. The rows pin defaults and limits
  // too: card_trace_dump reports a count of 200 when none is given and cuts 99999 to 65536, and
  // giving addr_lo turns "filtered" to 1.
  const struct {
    std::string line;
    std::string reply;
  } rows[] = {
      {cmd("sreg_trace_dump", R"("count":"abc","tcb":"0x1234","frame_lo":3,"newest":1)"),
       "{\"id\":5,\"ok\":true,\"total\":0,\"available\":0,\"oldest_seq\":0,\"entries\":[],\"emitted\":0}\n"},
      {cmd("sreg_trace_find"), "{\"id\":5,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}\n"},
      {cmd("sreg_trace_stats"), "{\"id\":5,\"ok\":true,\"total\":0,\"available\":0,\"capacity\":262144}\n"},
      {cmd("sreg_trace_clear"), "{\"id\":5,\"ok\":true}\n"},
      {cmd("probe_trace", R"("count":7)"), "{\"id\":5,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[\n]}\n\n"},
      {cmd("probe_clear"), "{\"id\":5,\"ok\":true}\n"},
      {cmd("evcb_walk_dump", R"("count":3)"),
       "{\"id\":5,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"shown\":0,\"snapshots\":[\n]}\n\n"},
      {cmd("evcb_walk_stats"),
       "{\"id\":5,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"unwound_count\":0,\"pending_active\":0,"
       "\"ring_cap\":4096,\"max_entries\":32}\n\n"},
      {cmd("card_trace_dump", R"("count":99999,"addr_lo":"0x10")"),
       "{\"id\":5,\"ok\":true,\"total\":0,\"count\":65536,\"filtered\":1,\"entries\":[]}\n\n"},
      {cmd("card_trace_dump"), "{\"id\":5,\"ok\":true,\"total\":0,\"count\":200,\"filtered\":0,\"entries\":[]}\n\n"},
      {cmd("wtrace_dump", R"("addr_lo":"0x100","frame_hi":9,"count":1)"),
       "{\"id\":5,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n"},
      {cmd("wtrace_boot_dump"), "{\"id\":5,\"ok\":true,\"total\":0,\"stored\":0,\"entries\":[],\"emitted\":0}\n"},
      {cmd("wtrace_boot_summary", R"("max_addrs":3)"),
       "{\"id\":5,\"ok\":true,\"total\":0,\"stored\":0,\"distinct\":0,\"overflow\":false,\"entries\":[]}\n"},
      {cmd("wtrace_boot_stats"),
       "{\"id\":5,\"ok\":true,\"total\":0,\"stored\":0,\"capacity\":262144,\"newest_seq\":0,\"ranges\":1,"
       "\"full\":false}\n"},
      {cmd("wtrace_all_dump", R"("count":5000)"),
       "{\"id\":5,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n"},
      {cmd("wtrace_all_stats"),
       "{\"id\":5,\"ok\":true,\"total\":0,\"capacity\":4194304,\"oldest_seq\":0,\"newest_seq\":0}\n"},
      {cmd("wtrace_trans_dump", R"("seq_lo":"0x10")"),
       "{\"id\":5,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n"},
      {cmd("wtrace_trans_stats"),
       "{\"id\":5,\"ok\":true,\"total\":0,\"capacity\":1048576,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":1}\n"},
      {cmd("call_focus_dump", R"("func":"0x80010000","count":-4)"),
       "{\"id\":5,\"ok\":true,\"total\":0,\"available\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],"
       "\"emitted\":0}\n"},
      {cmd("call_focus_stats"),
       "{\"id\":5,\"ok\":true,\"total\":0,\"capacity\":1048576,\"oldest_seq\":0,\"newest_seq\":0}\n"},
      {cmd("mmio_dump", R"("addr":"0x1F801070","count":1)"),
       "{\"id\":5,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n"},
      {cmd("rtrace_dump"), "{\"id\":5,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n"},
      {cmd("gp1_dump", R"("count":524288)"),
       "{\"id\":5,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n"},
      {cmd("rtrace_stats"),
       "{\"id\":5,\"ok\":true,\"total\":0,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":2}\n"},
      {cmd("rtrace_ranges"),
       "{\"id\":5,\"ok\":true,\"count\":2,\"ranges\":[\n{\"slot\":0,\"lo\":\"0x1F801800\",\"hi\":\"0x1F801804\"}\n,\n"
       "{\"slot\":1,\"lo\":\"0x1F801070\",\"hi\":\"0x1F801078\"}\n]}\n"},
      {cmd("card_read_summary_reset"), "{\"id\":5,\"ok\":true}\n\n"},
      {cmd("card_data_writes_reset"), "{\"id\":5,\"ok\":true}\n\n"},
  };
  // A comparison of whole text fixes key order, spacing and the number of final newlines, which a
  // parsed comparison would let pass.
  for (const auto& r : rows) EXPECT_EQ(ask(r.line), r.reply) << r.line;
  // Resets answer success and leave the range tables as they were.
  for (const char* name : {"wtrace_clear", "wtrace_reset", "wtrace_boot_reset", "wtrace_all_reset",
                           "wtrace_trans_reset", "call_focus_reset", "mmio_clear", "rtrace_clear"}) {
    EXPECT_EQ(ask(cmd(name)), "{\"id\":5,\"ok\":true}\n") << name;
  }
  // The 22 ranges present at start must still be there after all the resets above.
  EXPECT_EQ(json(cmd("wtrace_stats"))["ranges"].i64(), 22);
}

// ---- guest threads ---------------------------------------------------------------

TEST_F(Exec, ThreadContextRingListsTheNewestOldestFirst) {
  // 300 records go into a ring of 256, so records 256 to 299 overwrite slots 0 to 43 and the
  // oldest one left is 44.
  for (uint32_t s = 0; s < 300; ++s) {
    uint32_t* r = g_thread_ctx_ring[s % PSX_SCHED_RING_SIZE];
    // The words are sequence, frame, operation, control block, resume pc, two further words,
    // status register and epc. Even records belong to the block at 0x80000110 and odd ones to the
    // block 192 bytes later; the last record alone gets operation 2.
    const uint32_t rec[9] = {s, s / 4, s == 299 ? 2u : s & 1u, 0x80000110u + (s & 1) * 192, 0x80010000u + s,
                             0x801FF000u, 0x80020000u + s, 0x404u, 0x80030000u + s};
    std::memcpy(r, rec, sizeof rec);
  }
  // The reader takes the total and the window from this counter, so it must match the number of
  // slots written.
  g_thread_ctx_ring_seq = 300;
  // Without a count the newest 64 are listed, 236 to 299. Zero and negative counts list nothing,
  // and 1000 is cut to the 256 that the ring holds.
  const struct {
    std::string fields;
    std::vector<uint64_t> seqs;
  } rows[] = {
      {"", range(236, 300)}, {R"("count":0)", {}}, {R"("count":-3)", {}},
      {R"("count":1000)", range(44, 300)}, {R"("count":2)", {298, 299}},
  };
  for (const auto& r : rows) {
    const std::string reply = ask(cmd("thread_ctx_ring", r.fields));
    // Checks the closing text separately, since parsing alone would not notice a missing final
    // newline.
    EXPECT_EQ(reply.substr(reply.size() - 4), "]}\n\n") << r.fields;
    Json j;
    ASSERT_TRUE(dbgtest::parse_json(reply, &j)) << reply.substr(0, 200);
    EXPECT_EQ(j["total"].u64(), 300u);
    EXPECT_EQ(j["available"].u64(), 256u);
    EXPECT_EQ(seqs(j["entries"]), r.seqs) << r.fields;
  }
  // With a count of 2, entry 0 is record 298, or 0x12A: an even number, hence "save", the first
  // control block and resume pc 0x8001012A.
  const Json j = json(cmd("thread_ctx_ring", R"("count":2)"));
  const Json& e = j["entries"][0];
  EXPECT_EQ(e["op"].str(), "save");
  // Integer division: 298 / 4 is 74.
  EXPECT_EQ(e["frame"].u64(), 298u / 4);
  EXPECT_EQ(e["tcb"].str(), "0x80000110");
  EXPECT_EQ(e["resume_pc"].str(), "0x8001012A");
  EXPECT_EQ(e["sr"].str(), "0x00000404");
  EXPECT_EQ(e["epc"].str(), "0x8003012A");
  EXPECT_EQ(j["entries"][1]["op"].str(), "restore") << "operation byte 2";
}

// ---- dirty RAM -------------------------------------------------------------------

TEST_F(Exec, DirtyLogsFilterTheirOneRecord) {
  EXPECT_EQ(ask(cmd("dirty_flow_log")),
            "{\"id\":5,\"ok\":true,\"total\":0,\"available\":0,\"target_lo\":\"0x00000000\",\"target_hi\":\"0xFFFFFFFF\","
            "\"entries\":[],\"emitted\":0}\n\n");
  // This log holds one record, so "available" is 1 while "total" follows the sequence counter, 7.
  // The struct stores t0 to t2 before sp, but the reply prints sp before t0.
  g_dirty_ram_block_log = DirtyRamBlockLog{7, 0x2000, 0x80010008, 1, 2, 3, 4, 5, 6, 7, 0x801FFF00, 12};
  g_dirty_ram_block_log_seq = 7;
  // Each row filters the single record, whose target is 0x2000. Bare 4096 is 0x1000 and lets it
  // through, while quoted "4096" is 0x4096 and hides it. A count of -1 together with the
  // unreadable bound "zz" still lists it.
  const struct {
    std::string fields;
    int emitted;
  } rows[] = {
      {"", 1},
      {R"("target_hi":"0x2000")", 0},     // the upper bound is exclusive
      {R"("target_lo":"0x2000","target_hi":"0x2001")", 1},
      {R"("target_lo":4096)", 1},         // bare: decimal, 0x1000
      {R"("target_lo":"4096")", 0},       // quoted: 0x4096
      {R"("count":-1,"target_lo":"zz")", 1},
  };
  for (const auto& r : rows) {
    const Json j = json(cmd("dirty_block_log", r.fields));
    EXPECT_EQ(j["total"].u64(), 7u);
    EXPECT_EQ(j["available"].u64(), 1u);
    EXPECT_EQ(j["emitted"].i64(), r.emitted) << r.fields;
    EXPECT_EQ(j["entries"].size(), static_cast<size_t>(r.emitted)) << r.fields;
  }
  EXPECT_EQ(ask(cmd("dirty_block_log")),
            "{\"id\":5,\"ok\":true,\"total\":7,\"available\":1,\"target_lo\":\"0x00000000\",\"target_hi\":\"0xFFFFFFFF\","
            "\"entries\":[{\"seq\":7,\"target\":\"0x00002000\",\"ra\":\"0x80010008\",\"a0\":\"0x00000001\","
            "\"a1\":\"0x00000002\",\"a2\":\"0x00000003\",\"a3\":\"0x00000004\",\"sp\":\"0x801FFF00\","
            "\"t0\":\"0x00000005\",\"t1\":\"0x00000006\",\"t2\":\"0x00000007\",\"frame\":12}],\"emitted\":1}\n\n");
  // The largest 32-bit target cannot lie below an exclusive bound of 0xFFFFFFFF, so the unfiltered
  // request leaves it out as well.
  g_dirty_ram_block_log.target = 0xFFFFFFFFu;
  EXPECT_EQ(json(cmd("dirty_block_log"))["emitted"].i64(), 0) << "the default upper bound hides all ones";

  // The pc and the target differ so that the two requests below show the filter works on the
  // target: 0x80020000 passes as the lower bound and is excluded as the upper one.
  g_dirty_ram_flow_log = DirtyRamFlowLog{3, 0x80010000, 0x80020000, 1, 2, 3, 4, 5, 6, 9};
  g_dirty_ram_flow_log_seq = 3;
  const Json flow = json(cmd("dirty_flow_log", R"("target_lo":"0x80020000")"));
  EXPECT_EQ(flow["entries"][0]["pc"].str(), "0x80010000");
  EXPECT_EQ(json(cmd("dirty_flow_log", R"("target_hi":"0x80020000")"))["emitted"].i64(), 0);

  // Starting from zero makes every before and after pair equal, so that s0 alone decides the
  // changed_only result further down.
  g_dirty_ram_insn_log = DirtyRamInsnLog{};
  g_dirty_ram_insn_log.seq = 4;
  g_dirty_ram_insn_log.pc = 0x80011000;
  g_dirty_ram_insn_log.before_s0 = g_dirty_ram_insn_log.after_s0 = 0x55;
  g_dirty_ram_insn_log.task_submode = 0xAB;
  g_dirty_ram_insn_log.transferred = 1;
  g_dirty_ram_insn_log_seq = 4;
  // The window covers a single instruction: lower bound inclusive, upper bound exclusive, 4 bytes
  // apart.
  Json insn = json(cmd("dirty_insn_log", R"("pc_lo":"0x80011000","pc_hi":"0x80011004")"));
  ASSERT_EQ(insn["emitted"].i64(), 1);
  EXPECT_EQ(insn["changed_only"].i64(), 0);
  EXPECT_EQ(insn["entries"][0]["task_submode"].str(), "0x000000AB");
  EXPECT_EQ(insn["entries"][0]["transferred"].u64(), 1u);
  EXPECT_EQ(insn["entries"][0].size(), 27u);
  EXPECT_EQ(json(cmd("dirty_insn_log", R"("changed_only":1)"))["emitted"].i64(), 0) << "s0 unchanged";
  // One differing register, 0x55 before and 0x56 after, is enough for the record to count as
  // changed.
  g_dirty_ram_insn_log.after_s0 = 0x56;
  insn = json(cmd("dirty_insn_log", R"("changed_only":1)"));
  EXPECT_EQ(insn["emitted"].i64(), 1);
  EXPECT_EQ(insn["changed_only"].i64(), 1);
}

TEST_F(Exec, DirtyStatsStopPerPcEntriesAndStillCloseTheBitmaps) {
  // Must come before the table is filled, since it checks that the reply is complete with nothing
  // to list.
  const Json empty = json(cmd("dirty_ram_stats"));
  EXPECT_EQ(empty["per_pc"].size(), 0u) << "no table yet";
  EXPECT_EQ(empty["dirty_bitmap_words"].size(), 16u);
  EXPECT_EQ(empty["text_diverged_bitmap_words"].size(), 16u);

  // The pointer is global and may already be set, so the table is allocated just once. The
  // single-entry check below relies on the untouched slots reading zero.
  if (!g_dirty_ram_pc_table) {
    g_dirty_ram_pc_table = static_cast<DirtyRamPcEntry*>(
        platform_pages_alloc(DIRTY_RAM_PC_TABLE_SIZE * sizeof(DirtyRamPcEntry)));
  }
  ASSERT_NE(g_dirty_ram_pc_table, nullptr);
  // Slot 10 is the only one that should be listed: its neighbours have either no hits or a pc of
  // zero, which marks a free slot.
  g_dirty_ram_pc_table[10] = DirtyRamPcEntry{0x10040, 3, 30, 2, 0xC0C0, 1, 0x80010010};
  g_dirty_ram_pc_table[11] = DirtyRamPcEntry{0x10080, 0, 5, 1, 0, 0, 0};  // no hits
  g_dirty_ram_pc_table[12] = DirtyRamPcEntry{0, 9, 5, 1, 0, 0, 0};        // free slot
  g_dirty_ram_blocks_run = 41;
  const Json sparse = json(cmd("dirty_ram_stats"));
  EXPECT_EQ(sparse["blocks_run"].u64(), 41u);
  // Fatal, because the lines below index entry 0.
  ASSERT_EQ(sparse["per_pc"].size(), 1u);
  EXPECT_EQ(sparse["per_pc"][0]["pc"].str(), "0x00010040");
  EXPECT_EQ(sparse["per_pc"][0]["occ_crc"].str(), "0x0000C0C0");
  EXPECT_EQ(sparse["per_pc"][0]["ext_ra"].str(), "0x80010010");

  // Fills every slot with wide values, such as seven-digit hit counts and an all-ones checksum, so
  // that the per-pc list cannot fit in the reply.
  for (uint32_t i = 0; i < DIRTY_RAM_PC_TABLE_SIZE; ++i) {
    g_dirty_ram_pc_table[i] = DirtyRamPcEntry{0x10000 + 4 * i, 1000000 + i, 7, 1, 0xFFFFFFFF, 1, 0x80012345};
  }
  const std::string reply = ask(cmd("dirty_ram_stats"));
  // The text is limited to 65,535 bytes; the two final newlines come on top.
  EXPECT_LE(reply.size(), 65535u + 2);
  EXPECT_EQ(reply.substr(reply.size() - 4), "]}\n\n");
  Json full;
  ASSERT_TRUE(dbgtest::parse_json(reply, &full));
  // Bounds the point where the list is cut. 300 to 600 entries in 65,535 bytes correspond to
  // roughly 218 down to 109 bytes each.
  EXPECT_GT(full["per_pc"].size(), 300u);
  EXPECT_LT(full["per_pc"].size(), 600u);
  // A full reply only has to carry some words of each bitmap, not the 16 seen in the empty one,
  // but each list must be there and the JSON must close.
  EXPECT_GE(full["dirty_bitmap_words"].size(), 1u);
  EXPECT_GE(full["text_modified_bitmap_words"].size(), 1u);
  EXPECT_GE(full["text_diverged_bitmap_words"].size(), 1u);
  EXPECT_TRUE(full.has("text_exact_last_ref"));
  // The table outlives this test, so it is zeroed to keep its entries out of later replies.
  std::memset(g_dirty_ram_pc_table, 0, DIRTY_RAM_PC_TABLE_SIZE * sizeof(DirtyRamPcEntry));
}

TEST_F(Exec, DirtyUnsupportedEscapesItsReason) {
  g_dirty_ram_last_unsupported_pc = 0x80010040;
  g_dirty_ram_last_unsupported_insns = 12;
  // The text holds two quotes and a backslash, each of which would break the JSON if it were
  // copied into the reply unescaped.
  g_dirty_ram_last_unsupported_reason = "cop \"3\"\\x";
  const std::string reply = ask(cmd("dirty_ram_unsupported"));
  EXPECT_EQ(reply.substr(reply.size() - 3), "}\n\n");
  Json j;
  ASSERT_TRUE(dbgtest::parse_json(reply, &j)) << reply;
  EXPECT_EQ(j["reason"].str(), "cop \"3\"\\x");
  EXPECT_EQ(j["last_pc"].str(), "0x80010040");
  EXPECT_EQ(j["entry_insns"].u64(), 12u);
  // With no reason recorded the pointer is null, and the reply must then show an empty string.
  g_dirty_ram_last_unsupported_reason = nullptr;
  EXPECT_EQ(json(cmd("dirty_ram_unsupported"))["reason"].str(), "");
}

// The file dumps write only inside the run folder (the working folder).
TEST_F(Exec, DirtyDumpFilesStayInTheRunFolder) {
  psx_test::TempDir outside;
  // The run folder becomes the working folder, which is why the relative mkdir and symlink calls
  // below create entries that run.file() finds.
  psx_test::TempDir run(true);
  ASSERT_EQ(mkdir("sub", 0755), 0);
  // Two links lead out of the run folder: link.json to a file and "out" to a whole folder. Both
  // must be refused although their names look like plain relative paths.
  ASSERT_EQ(symlink((outside.path() + "/victim.json").c_str(), "link.json"), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), "out"), 0);
  // The content "keep" is compared at the end, which shows that no dump was written through a
  // link.
  ASSERT_TRUE(psx_test::write_file(outside.file("victim.json"), "keep"));

  // Without a path the default file name is used, and an empty log still writes a valid empty
  // array.
  EXPECT_EQ(ask(cmd("dirty_insn_dump_file")),
            "{\"id\":5,\"ok\":true,\"file\":\"dirty_insn_log.json\",\"entries\":0}\n\n");
  EXPECT_EQ(psx_test::read_file(run.file("dirty_insn_log.json")), "[]\n");
  g_dirty_ram_block_log = DirtyRamBlockLog{2, 0x3000, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  g_dirty_ram_block_log_seq = 2;
  // The request carries sub/b\"q.json, and the path is read up to the quote. The file is therefore
  // named "sub/b\" and the reply prints its backslash doubled.
  EXPECT_EQ(ask(cmd("dirty_block_dump_file", R"("path":"sub/b\"q.json")")),
            "{\"id\":5,\"ok\":true,\"file\":\"sub/b\\\\\",\"entries\":1}\n\n")
      << "the field ends at the quote; the echo is escaped";
  // Loads the written file as JSON and evaluates the expression with d as its content. In the file
  // t0 to t2 come before sp, unlike the socket reply of the same log.
  EXPECT_EQ(dbgtest::py(run.file("sub/b\\"), "[list(d[0].keys()), d[0]['target'], d[0]['frame']]"),
            "[[\"seq\", \"target\", \"ra\", \"a0\", \"a1\", \"a2\", \"a3\", \"t0\", \"t1\", \"t2\", \"sp\", \"frame\"], "
            "\"0x00003000\", 10]");
  g_dirty_ram_insn_log = DirtyRamInsnLog{};
  g_dirty_ram_insn_log.seq = 1;
  g_dirty_ram_insn_log.pc = 0x80010000;
  g_dirty_ram_insn_log_seq = 1;
  // A leading "./" stays inside the run folder and is accepted.
  EXPECT_EQ(json(cmd("dirty_insn_dump_file", R"("path":"./sub/i.json")"))["entries"].i64(), 1);
  EXPECT_EQ(dbgtest::py(run.file("sub/i.json"), "[len(d), d[0]['pc'], list(d[0].keys())[-3:]]"),
            "[1, \"0x80010000\", [\"t2\", \"frame\", \"transferred\"]]");

  const std::string refused =
      "{\"id\":5,\"ok\":false,\"error\":\"path refused (relative path inside the run folder only)\"}\n";
  // One path per way of being refused: absolute, climbing with "..", climbing through a folder
  // name, empty, a linked file, a linked folder, a folder that does not exist, a trailing slash
  // and a bare "..".
  for (const std::string& path : std::vector<std::string>{outside.file("x.json"), "../x.json", "a/../../x.json", "",
                                                         "link.json", "out/y.json", "missing/x.json", "sub/", ".."}) {
    // Both dump commands must apply the same path rule and give the same error text.
    for (const char* name : {"dirty_insn_dump_file", "dirty_block_dump_file"}) {
      EXPECT_EQ(ask(cmd(name, "\"path\":\"" + path + "\"")), refused) << name << " " << path;
    }
  }
  EXPECT_EQ(psx_test::read_file(outside.file("victim.json")), "keep");
  // A refused request must not leave even an empty file outside.
  EXPECT_FALSE(psx_test::file_exists(outside.file("x.json")));
  EXPECT_FALSE(psx_test::file_exists(outside.file("y.json")));
  // A folder where the file would go cannot be written.
  EXPECT_EQ(ask(cmd("dirty_block_dump_file", R"("path":"sub")")), "{\"id\":5,\"ok\":false,\"error\":\"open failed\"}\n\n");
}

// ---- function trace and dispatch logs ----------------------------------------------

TEST_F(Exec, FntraceArming) {
  // The target table is global, so targets armed by an earlier test are removed before counting.
  fntrace_arm_clear();
  EXPECT_EQ(ask(cmd("fntrace_arm")), "{\"id\":5,\"ok\":false,\"error\":\"missing target\"}\n");
  EXPECT_EQ(ask(cmd("fntrace_arm", R"("target":"0x80012340")")),
            "{\"id\":5,\"ok\":true,\"target\":\"0x80012340\",\"armed\":1}\n");
  EXPECT_EQ(json(cmd("fntrace_arm", R"("target":"0xFFFFFFFF")"))["armed"].i64(), 1) << "trace-all is no target";
  // The table already holds one target, so 31 of these 40 fit. The last one kept is i = 30: 0x100
  // + 30 = 0x11E, which the check on slot 31 expects.
  for (uint32_t i = 0; i < 40; ++i) ask(cmd("fntrace_arm", "\"target\":" + std::to_string(0x100 + i)));
  const Json armed = json(cmd("fntrace_armed"));
  EXPECT_EQ(armed["count"].i64(), 32) << "a 33rd target is ignored";
  ASSERT_EQ(armed["targets"].size(), 32u);
  EXPECT_EQ(armed["targets"][0].str(), "0x80012340");
  EXPECT_EQ(armed["targets"][31].str(), "0x0000011E") << "a bare number is decimal";
  // Target 0 empties the table instead of arming an address, and the reply then has neither target
  // nor count.
  EXPECT_EQ(ask(cmd("fntrace_arm", R"("target":0)")), "{\"id\":5,\"ok\":true}\n");
  EXPECT_EQ(ask(cmd("fntrace_armed")), "{\"id\":5,\"ok\":true,\"count\":0,\"targets\":[]}\n");
  // Arms one target again so that the clear command has something to remove.
  ask(cmd("fntrace_arm", R"("target":"0x80010000")"));
  EXPECT_EQ(ask(cmd("fntrace_arm_clear")), "{\"id\":5,\"ok\":true}\n");
  EXPECT_EQ(json(cmd("fntrace_armed"))["count"].i64(), 0);
}

TEST_F(Exec, FntraceDumpWindows) {
  EXPECT_EQ(json(cmd("fntrace_dump"))["entries"].size(), 0u) << "no ring yet";
  // The ring may already exist from earlier in the process. It is allocated here because the test
  // writes slots directly instead of going through the recorder.
  if (!g_fntrace_ring) {
    g_fntrace_ring = static_cast<FntraceEntry*>(platform_pages_alloc(FNTRACE_RING_ENTRIES * sizeof(FntraceEntry)));
  }
  ASSERT_NE(g_fntrace_ring, nullptr);
  // Thirty records, ten per frame, with targets cycling through 0x80010000, 0x80010100 and
  // 0x80010200, and a0 equal to the sequence number.
  for (uint32_t s = 0; s < 30; ++s) {
    g_fntrace_ring[s] = FntraceEntry{s / 10, 0x80010000u + (s % 3) * 0x100, 0x80020000u, s, 0, 0, 0, 0, 0x801FFF00u};
  }
  g_fntrace_seq = 30;
  // With a sequence bound the listing runs upwards from it; without one it runs from the newest
  // down. An upper bound of 0 or past the end means the end, a count of 0 is raised to 1, and the
  // count applies after the target filter: from 0x80010200 in 10 to 20, the first two are 11 and
  // 14.
  const struct {
    std::string fields;
    std::vector<uint64_t> seqs;
  } rows[] = {
      {"", {29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10,
            9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {R"("seq_lo":10,"seq_hi":20)", range(10, 20)},
      {R"("seq_lo":"5","seq_hi":"0")", range(5, 30)},
      {R"("seq_hi":"0x1000")", range(0, 30)},
      {R"("seq_lo":25,"seq_hi":20)", {}},
      {R"("count":3)", {29, 28, 27}},
      {R"("count":0)", {29}},
      {R"("target_lo":"0x80010100","target_hi":"0x80010200")", {28, 25, 22, 19, 16, 13, 10, 7, 4, 1}},
      {R"("seq_lo":10,"seq_hi":20,"target_lo":"0x80010200","count":2)", {11, 14}},
  };
  for (const auto& r : rows) EXPECT_EQ(seqs(json(cmd("fntrace_dump", r.fields))["entries"]), r.seqs) << r.fields;
  // An omitted upper bound is reported as the current total, 30, so 30 - 5 = 25 entries are
  // listed.
  const Json j = json(cmd("fntrace_dump", R"("seq_lo":"5")"));
  EXPECT_EQ(j["seq_lo"].u64(), 5u);
  EXPECT_EQ(j["seq_hi"].u64(), 30u);
  EXPECT_EQ(j["entries"][0]["a0"].str(), "0x00000005");
  EXPECT_EQ(j["entries"][0]["frame"].u64(), 0u);
  EXPECT_EQ(j["emitted"].i64(), 25);
  // Only what the ring still holds.
  g_fntrace_seq = 5000000;
  // With 5,000,000 calls recorded and 4,194,304 kept, the oldest one left is 805,696. The window 0
  // to 805,698 therefore yields just two entries.
  const Json old = json(cmd("fntrace_dump", R"("seq_lo":0,"seq_hi":805698)"));
  EXPECT_EQ(old["available"].u64(), FNTRACE_RING_ENTRIES);
  EXPECT_EQ(seqs(old["entries"]), (std::vector<uint64_t>{805696, 805697}));
  // Also puts the counter back to zero, so that the made-up total does not reach later tests.
  fntrace_clear();
  EXPECT_EQ(json(cmd("fntrace_dump"))["total"].u64(), 0u);
  EXPECT_EQ(ask(cmd("fntrace_clear")), "{\"id\":5,\"ok\":true}\n");
}

TEST_F(Exec, UnknownDispatchSummaryRebuildsFromTheRing) {
  // Records the same address n times; the virtual address is the physical one with the top bit
  // set.
  const auto record = [](uint32_t phys, int n) {
    for (int i = 0; i < n; ++i) psx_unknown_dispatch_record(0x80000000u | phys, phys, 0x80010000u, 1, 2);
  };
  // The four groups add up to 3 + 5 + 5 + 65,536 = 65,549 records, and the large one comes last so
  // that it alone fills the ring.
  record(0x300, 3);
  record(0x100, 5);  // slot 64
  record(0x80, 5);   // slot 32: wins the tie
  record(0x200, 65536);
  // Asked without a tail, the summary comes from the running table, which still counts records the
  // ring has dropped. Entries are sorted by count, and equal counts by slot, where the slot is the
  // physical address divided by 4.
  const std::string first = ask(cmd("unknown_dispatch_log"));
  EXPECT_EQ(first,
            "{\"id\":5,\"ok\":true,\"total\":65549,\"unique\":4,\"summary\":[{\"phys\":\"0x00000200\",\"count\":65536},"
            "{\"phys\":\"0x00000080\",\"count\":5},{\"phys\":\"0x00000100\",\"count\":5},"
            "{\"phys\":\"0x00000300\",\"count\":3}]}\n\n");
  // Any tail field, even 0, makes the command rebuild the table from the ring. The newest 65,536
  // records all belong to 0x200, so the other three addresses vanish. This must follow the plain
  // request above, whose counts it replaces.
  EXPECT_EQ(ask(cmd("unknown_dispatch_log", R"("tail":0)")),
            "{\"id\":5,\"ok\":true,\"total\":65549,\"unique\":1,\"summary\":[{\"phys\":\"0x00000200\",\"count\":65536}]}"
            "\n\n")
      << "the table now counts the ring's window only";
  // Pushes out one record of 0x200, so the window now holds two addresses. The new record has
  // sequence 65,549, as numbering starts at 0.
  record(0x100, 1);
  const Json tail = json(cmd("unknown_dispatch_log", R"("tail":2)"));
  EXPECT_EQ(tail["tail"].u64(), 2u);
  EXPECT_EQ(seqs(tail["entries"]), (std::vector<uint64_t>{65548, 65549}));
  EXPECT_EQ(tail["entries"][1]["phys"].str(), "0x00000100");
  EXPECT_EQ(tail["unique"].u64(), 2u);
  EXPECT_EQ(json(cmd("unknown_dispatch_log", R"("tail":-1)"))["summary"].size(), 2u);
  // A tail beyond 32 bits is limited to the ring, and the reply then lists as many records as its
  // text can hold.
  const Json all = json(cmd("unknown_dispatch_log", R"("tail":99999999999)"));
  EXPECT_EQ(all["tail"].u64(), all["entries"].size()) << "records listed";
  EXPECT_GT(all["tail"].u64(), 10000u);
  EXPECT_LT(all["tail"].u64(), 65536u) << "cut by the 2 MiB text";
  // The walk starts at the oldest record, 65,550 - 65,536 = 14, and the cut falls at the newest
  // end. The last sequence listed is thus 13 plus the number of entries.
  EXPECT_EQ(all["entries"][all["entries"].size() - 1]["seq"].u64(), 65549u - 65536u + all["tail"].u64());
}

TEST_F(Exec, UnknownDispatchSummaryListsAtMost200) {
  // 1,500 addresses, each recorded 1 to 7 times depending on p % 7, go into a table with room for
  // 1,024.
  for (uint32_t p = 1; p <= 1500; ++p) {
    for (uint32_t k = 0; k < 1 + (p % 7); ++k) psx_unknown_dispatch_record(p * 4, p * 4, 0, 0, 0);
  }
  const Json j = json(cmd("unknown_dispatch_log"));
  EXPECT_EQ(j["unique"].u64(), 1024u) << "the table is full; later addresses are not counted";
  ASSERT_EQ(j["summary"].size(), 200u);
  // The largest count is 7, for p % 7 = 6. The lowest such p is 6, so the first address is 6 * 4 =
  // 24, or 0x18.
  EXPECT_EQ(j["summary"][0]["count"].u64(), 7u);
  EXPECT_EQ(j["summary"][0]["phys"].str(), "0x00000018") << "phys 24: the lowest slot of the largest counts";
}

TEST_F(Exec, BioscallDumpFilters) {
  // Two calls share table 0xA0 and index 0x3F, while index 0x17 occurs once in each table, so
  // filters by table and by index select different records.
  psx_bioscall_record(0xA0, 0x3F, 0x80001000, 1, 2, 3, 4, 0x80010000);
  psx_bioscall_record(0xA0, 0x3F, 0x80001000, 5, 6, 7, 8, 0x80010010);
  psx_bioscall_record(0xB0, 0x17, 0x80002000, 0, 0, 0, 0, 0x80010020);
  psx_bioscall_record(0xA0, 0x17, 0x80003000, 0, 0, 0, 0, 0x80010030);
  // Turns each count into text, so "0x000000A0/63x2" means table 0xA0, index 63, two calls.
  // Sorting removes the reply's order from the comparison.
  const auto counts = [&](const std::string& fields) {
    std::vector<std::string> out;
    const Json j = json(cmd("bioscall_dump", fields));
    for (const Json& c : j["counts"].items) {
      out.push_back(c["table"].str() + "/" + c["index"].str() + "x" + c["count"].str());
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(counts(""), (V{"0x000000A0/23x1", "0x000000A0/63x2", "0x000000B0/23x1"}));
  EXPECT_EQ(counts(R"("table":160)"), (V{"0x000000A0/23x1", "0x000000A0/63x2"})) << "bare 160 is 0xA0";
  EXPECT_EQ(counts(R"("table":"0xB0")"), (V{"0x000000B0/23x1"}));
  // Index 23 is 0x17 and matches in both tables, as no table is given.
  EXPECT_EQ(counts(R"("index":23)"), (V{"0x000000A0/23x1", "0x000000B0/23x1"}));
  // The tail is taken before the filter: of the newest three, records 1 to 3, record 2 belongs to
  // table 0xB0 and drops out, yet "tail" still reports 3.
  const Json tail = json(cmd("bioscall_dump", R"("tail":3,"table":"0xA0")"));
  EXPECT_EQ(tail["total"].u64(), 4u);
  EXPECT_EQ(tail["tail"].u64(), 3u) << "records walked";
  EXPECT_EQ(seqs(tail["entries"]), (std::vector<uint64_t>{1, 3}));
  EXPECT_EQ(tail["entries"][0]["a0"].str(), "0x00000005");
  EXPECT_EQ(tail["entries"][0]["index"].u64(), 63u);
}

// ---- BIOS, HLE, event control blocks ----------------------------------------------------

TEST_F(Exec, BiosInfoComparesWordSums) {
  // The image description is global and is put back at the end. The checks in between are
  // non-fatal, so a mismatch does not skip that step.
  const PsxBiosImage saved = psx_bios_image;
  psx_bios_image.image_id = "TESTX";
  psx_bios_image.sha256 = "ab01";
  psx_bios_image.crc32 = 0x1234ABCD;
  psx_bios_image.size = 524288;
  psx_bios_image.bundled = 1;
  psx_bios_image.kbless_ram_lo = 0x500;
  psx_bios_image.kbless_ram_hi = 0x8A00;
  psx_bios_image.kbless_rom_off = 0x10000;
  psx_bios_image.shell_entry_phys = 0x30000;
  psx_bios_image.deliver_event_ret = 0;
  // One more than the loaded sum, so the first reply must report no match whatever image is
  // loaded.
  psx_bios_image.image_wordsum = memory_get_bios_checksum() + 1;
  // Formats the loaded sum as the reply does: eight uppercase hex digits without a 0x prefix.
  const std::string loaded = [] {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", memory_get_bios_checksum());
    return std::string(b);
  }();
  // The fixed part of the reply. The addresses are printed with 0x and no padding, while the
  // checksums have eight digits and no prefix.
  const std::string head =
      "{\"id\":5,\"ok\":true,\"image_id\":\"TESTX\",\"sha256\":\"ab01\",\"crc32\":\"1234ABCD\",\"size\":524288,"
      "\"bundled\":1,\"kbless_ram_lo\":\"0x500\",\"kbless_ram_hi\":\"0x8A00\",\"kbless_rom_off\":\"0x10000\","
      "\"shell_entry_phys\":\"0x30000\",\"deliver_event_ret\":\"0x0\",\"image_wordsum\":\"";
  char sum[16];
  std::snprintf(sum, sizeof sum, "%08X", psx_bios_image.image_wordsum);
  EXPECT_EQ(ask(cmd("bios_info")), head + sum + "\",\"loaded_wordsum\":\"" + loaded + "\",\"match\":0}\n\n");
  // Equal sums must turn "match" to 1.
  psx_bios_image.image_wordsum = memory_get_bios_checksum();
  EXPECT_EQ(json(cmd("bios_info"))["match"].i64(), 1);
  psx_bios_image = saved;
}

TEST_F(Exec, HleDumpWindows) {
  CPUState ctx;
  machine_cpu_prepare(&ctx);
  // Three records with functions 0x10 to 0x12; only the middle one has route 2, so the route and
  // function filters each pick a single record.
  for (uint32_t i = 0; i < 3; ++i) {
    ctx.gpr[4] = i;
    hle_record(0xA0, 0x10 + i, &ctx, 0x99, i == 1 ? 2 : 0);
  }
  // Without a tail only the totals are sent. The backend name and boot flags come from the same
  // functions the program uses, so the check holds for whichever backend is active.
  EXPECT_EQ(ask(cmd("hle_dump")), std::string("{\"id\":5,\"ok\":true,\"backend\":\"") + psx_bios_hle_backend_name() +
                                      "\",\"boot_skip\":" + std::to_string(psx_bios_hle_boot_skip_enabled()) +
                                      ",\"boot_turbo_active\":" +
                                      std::to_string(psx_bios_hle_boot_turbo_active()) + ",\"total\":3}\n\n");
  // A tail larger than the log starts at record 0.
  Json j = json(cmd("hle_dump", R"("tail":5)"));
  EXPECT_EQ(j["start"].u64(), 0u);
  EXPECT_EQ(seqs(j["entries"]), (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(j["entries"][1]["fn"].str(), "0x11");
  EXPECT_EQ(j["entries"][1]["vec"].str(), "0xA0");
  EXPECT_EQ(j["entries"][1]["v0"].str(), "0x00000099");
  EXPECT_EQ(j["truncated"].i64(), 0);
  EXPECT_EQ(seqs(json(cmd("hle_dump", R"("tail":5,"route":2)"))["entries"]), (std::vector<uint64_t>{1}));
  // Bare 18 is function 0x12, which is record 2.
  EXPECT_EQ(seqs(json(cmd("hle_dump", R"("tail":5,"fn":18)"))["entries"]), (std::vector<uint64_t>{2}));

  // Starts at 3 because three records exist already, so sequence and loop index stay equal up to
  // 19,999.
  for (uint32_t i = 3; i < 20000; ++i) {
    ctx.gpr[4] = i;
    hle_record(0xB0, i & 0xFF, &ctx, 0, 0);
  }
  // Since 0 asks for everything, but the ring keeps 16,384 of 20,000 records, so the walk starts
  // at 20,000 - 16,384 = 3,616.
  j = json(cmd("hle_dump", R"("tail":1,"since":0)"));
  EXPECT_EQ(j["start"].u64(), 3616u);
  EXPECT_EQ(j["entries"].size(), 16384u) << "with since the walk is not limited to tail";
  EXPECT_EQ(j["entries"][0]["seq"].u64(), 3616u);
  j = json(cmd("hle_dump", R"("tail":2,"since":2147483647)"));
  EXPECT_EQ(j["start"].u64(), 2147483647u) << "no wrap of since + 16,384";
  EXPECT_EQ(j["entries"].size(), 0u);
  // A negative since counts as not given, so the tail of 2 decides: 20,000 - 2 = 19,998.
  j = json(cmd("hle_dump", R"("tail":2,"since":-4)"));
  EXPECT_EQ(j["start"].u64(), 19998u);
}

TEST_F(Exec, EvcbSnapshotReadsTheTableFromRam) {
  // Must run before the CPU pointer is set, as the snapshot needs the registers and refuses
  // without them.
  EXPECT_EQ(ask(cmd("evcb_snapshot")), "{\"id\":5,\"ok\":false,\"error\":\"no cpu ptr\"}\n");
  CPUState cpu{};
  // Registers 2, 4 and 5 are v0, a0 and a1; the snapshot copies them beside the table.
  cpu.gpr[2] = 0x22;
  cpu.gpr[4] = 0x44;
  cpu.gpr[5] = 0x55;
  debug_server_set_cpu(&cpu);
  // The snapshot follows the pointer at 0x120 and reads the table's byte size from 0x124. Both
  // words are changed for each row below.
  psx_write_word(0x120, 0x80010000);
  psx_write_word(0x7514, 1234);
  psx_write_byte(0x755A, 7);
  // Each word holds its block number in the upper part and its word number in the low byte, so a
  // value read back tells where it came from: block 15, word 4 is 0xF04.
  for (uint32_t i = 0; i < 40; ++i) {
    for (uint32_t w = 0; w < 7; ++w) psx_write_word(0x10000 + 28 * i + 4 * w, (i << 8) | w);
  }
  // The number of entries is the size divided by 28, rounded down and at most 32: 0x1C0 gives 16,
  // 0x2000 would give 292 and is cut, 27 gives none.
  const struct {
    uint32_t base, size;
    size_t entries;
  } rows[] = {{0x80010000, 0x1C0, 16}, {0x80010000, 0x2000, 32}, {0x80010000, 27, 0},
              {0x80010000, 28, 1},     {0x801FFFF0, 0x38, 2}};
  for (const auto& r : rows) {
    psx_write_word(0x120, r.base);
    psx_write_word(0x124, r.size);
    const std::string reply = ask(cmd("evcb_snapshot"));
    Json j;
    ASSERT_TRUE(dbgtest::parse_json(reply, &j)) << reply;
    EXPECT_EQ(reply.substr(reply.size() - 3), "}\n\n");
    const Json& s = j["snapshot"];
    // A snapshot taken on request has no ring position, so both sequence fields show the largest
    // 64-bit number. The text is searched directly because that value is easily rounded by a JSON
    // reader.
    EXPECT_NE(reply.find("\"seq\":18446744073709551615,\"fn_entry_seq\":18446744073709551615,\"tag\":\"entry\""),
              std::string::npos);
    EXPECT_EQ(s["entry_count"].u64(), r.entries) << r.size;
    ASSERT_EQ(s["entries"].size(), r.entries) << r.size;
    EXPECT_EQ(s["counter_7514"].u64(), 1234u);
    EXPECT_EQ(s["flag_755A"].u64(), 7u);
    EXPECT_EQ(s["v0"].str(), "0x00000022");
    if (r.base == 0x80010000 && r.entries) {
      EXPECT_EQ(s["entries"][r.entries - 1]["fhandler"].hex(), ((r.entries - 1) << 8 | 4));
      EXPECT_EQ(s["entries"][0]["class"].str(), "0x00000000");
    }
    // This base leaves 16 bytes before the end of the 2 MiB RAM. Block 1 starts 28 bytes on,
    // beyond the end, and reads as zero.
    if (r.base == 0x801FFFF0) {
      EXPECT_EQ(s["entries"][1]["class"].str(), "0x00000000") << "past the end of RAM";
    }
  }
  // 0x38 bytes are two blocks, the least that shows the separator between entries.
  psx_write_word(0x124, 0x38);
  psx_write_word(0x120, 0x80010000);
  EXPECT_NE(ask(cmd("evcb_snapshot")).find("\n,\n{\"i\":1,"), std::string::npos) << "entries on lines of their own";
}

// ---- memory cards, serial interrupts, interrupt mask ------------------------------------

TEST_F(Exec, CardTransactionsClosedThenOpen) {
  EXPECT_EQ(ask(cmd("card_txn_dump")),
            "{\"id\":5,\"ok\":true,\"total_closed\":0,\"open\":false,\"slot_filter\":-1,\"count\":16,\"entries\":[\n"
            "],\"emitted\":0}\n\n");
  // Left open on purpose: a transaction in progress must be listed after the closed ones, marked
  // live and with the end reason "open".
  sio_txn_open(0);
  sio_txn_log(0x81, 0xFF, 1, 0);
  sio_txn_log(0x52, 0x08, 1, 1);
  const std::string open_only = ask(cmd("card_txn_dump"));
  Json j;
  ASSERT_TRUE(dbgtest::parse_json(open_only, &j)) << open_only;
  EXPECT_EQ(j["open"].boolean, true);
  EXPECT_EQ(j["emitted"].i64(), 1);
  EXPECT_EQ(j["entries"][0]["live"].boolean, true);
  EXPECT_EQ(j["entries"][0]["end_reason"].str(), "open");
  // Every byte stands on its own line, which the parsed form does not show.
  EXPECT_NE(open_only.find("\"tx\":[\n\"0x81\"\n,\n\"0x52\"\n],\"rx\":[\n\"0xFF\"\n,\n\"0x08\"\n]}\n"),
            std::string::npos);
  sio_txn_close(SIO_TXN_DONE);
  // Adds transactions 1 to 3, for slots 1, 0 and 1. Each logs 300 bytes, more than the 256 that
  // are stored.
  for (int port : {1, 0, 1}) {
    sio_txn_open(port);
    for (int i = 0; i < 300; ++i) sio_txn_log(uint8_t(i), uint8_t(~i), 0, 2);
    // Slot 0 is closed with 9, a reason without a name, which must be printed as "unknown".
    sio_txn_close(port ? SIO_TXN_REFUSED : 9);
  }
  // The count is applied before the slot filter: the newest three are 1, 2 and 3, and slot 1
  // leaves 1 and 3.
  j = json(cmd("card_txn_dump", R"("count":3,"slot":1)"));
  EXPECT_EQ(j["total_closed"].u64(), 4u);
  EXPECT_EQ(j["emitted"].i64(), 2) << "slot 1 among the newest 3";
  EXPECT_EQ(j["entries"][0]["txn_seq"].u64(), 1u);
  // The byte count keeps the true length, while the listed bytes stop at 256.
  EXPECT_EQ(j["entries"][0]["bytes"].u64(), 300u);
  EXPECT_EQ(j["entries"][0]["tx"].size(), 256u);
  EXPECT_EQ(j["entries"][0]["rx"].size(), 256u);
  EXPECT_EQ(j["entries"][0]["end_reason"].str(), "abort_bad_cmd");
  // A count of 0 is raised to 1 and shows just the newest transaction, number 3, which was
  // refused.
  j = json(cmd("card_txn_dump", R"("count":0)"));
  EXPECT_EQ(j["count"].i64(), 1);
  EXPECT_EQ(j["entries"][0]["end_reason"].str(), "abort_bad_cmd");
  EXPECT_EQ(json(cmd("card_txn_dump", R"("count":2,"slot":0)"))["entries"][0]["end_reason"].str(), "unknown");
  // Listed oldest first, so entry 0 is the transaction closed as done at the start.
  EXPECT_EQ(json(cmd("card_txn_dump"))["entries"][0]["end_reason"].str(), "success");
}

TEST_F(Exec, SerialInterruptWindows) {
  EXPECT_EQ(ask(cmd("sio_irq_window")), "{\"id\":5,\"ok\":false,\"error\":\"missing byte_seq\"}\n");
  // A negative byte sequence is treated like a missing one.
  EXPECT_EQ(ask(cmd("sio_irq_window", R"("byte_seq":-1)")), "{\"id\":5,\"ok\":false,\"error\":\"missing byte_seq\"}\n");
  // The recorder takes sequence, source and slot from the pending fields, so these are set before
  // each call. Odd bytes get source 1, the card, and even ones source 2, the pad.
  for (uint32_t b = 0; b < 200; ++b) {
    g_sio.sio_irq_pending_byte_seq = b;
    g_sio.sio_irq_pending_source = b % 2 ? 1 : 2;
    g_sio.sio_irq_pending_slot = 1;
    sio_diag_irq(0x80);
  }
  // Returns the byte sequences listed for a request and checks in passing that "emitted" agrees
  // with the number of entries.
  const auto byte_seqs = [&](const std::string& fields) {
    std::vector<uint64_t> v;
    const Json j = json(cmd("sio_irq_window", fields));
    for (const Json& e : j["entries"].items) v.push_back(e["byte_seq"].u64());
    EXPECT_EQ(j["emitted"].u64(), v.size());
    return v;
  };
  // The default window reaches 8 bytes back and 16 forward, both ends included: 92 to 116.
  EXPECT_EQ(byte_seqs(R"("byte_seq":100)"), range(92, 117));
  // 5 - 8 falls below zero, so the window begins at the first record and ends at 5 + 16 = 21.
  EXPECT_EQ(byte_seqs(R"("byte_seq":5)"), range(0, 22)) << "no lower bound";
  // Negative distances count as 0, which leaves the asked byte alone.
  EXPECT_EQ(byte_seqs(R"("byte_seq":100,"before":-3,"after":-3)"), (std::vector<uint64_t>{100}));
  // The window is 98 to 102, and source 1 keeps its odd members.
  EXPECT_EQ(byte_seqs(R"("byte_seq":100,"before":2,"after":2,"src":1)"), (std::vector<uint64_t>{99, 101}));
  // The sum of byte sequence and distance exceeds 32-bit signed range. If it wrapped, the window
  // would be empty instead of covering all 200 records.
  EXPECT_EQ(byte_seqs(R"("byte_seq":2147483647,"before":2147483647,"after":2147483647)"), range(0, 200));

  Json j = json(cmd("sio_irq_dump", R"("count":4)"));
  EXPECT_EQ(j["total"].u64(), 200u);
  EXPECT_EQ(j["shown"].u64(), 4u);
  EXPECT_EQ(seqs(j["entries"]), range(196, 200));
  EXPECT_EQ(j["entries"][1]["src"].str(), "card");
  EXPECT_EQ(j["entries"][0]["src"].str(), "pad");
  // "shown" counts the records looked at and "emitted" those that passed the filter: of 196 to
  // 199, only 196 and 198 come from the pad.
  j = json(cmd("sio_irq_dump", R"("count":4,"src":2)"));
  EXPECT_EQ(j["shown"].u64(), 4u) << "records looked at";
  EXPECT_EQ(j["emitted"].i64(), 2);
  EXPECT_EQ(json(cmd("sio_irq_dump", R"("count":-9)"))["shown"].u64(), 1u);
}

// Counts matches in the raw text, which spares parsing a reply of many megabytes.
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Listings of one line per element that would pass the 64 MiB reply cap
// list what fits, chosen before the header, and still close.
TEST_F(Exec, LineListingsStopBeforeTheReplyCap) {
  // Fills the whole ring, with an all-ones argument, so that a full listing would not fit.
  for (uint32_t b = 0; b < SIO_IRQ_TRACE_CAP; ++b) {
    g_sio.sio_irq_pending_byte_seq = b;
    g_sio.sio_irq_pending_source = 1;
    sio_diag_irq(0xFFFFFFFFu);
  }
  std::string reply = ask(cmd("sio_irq_dump", R"("count":1048576)"));
  EXPECT_LE(reply.size(), 64u << 20);
  const size_t listed = occurrences(reply, "{\"seq\":");
  // The listing must have been cut, yet still hold a substantial part of the ring.
  EXPECT_GT(listed, 100000u);
  EXPECT_LT(listed, SIO_IRQ_TRACE_CAP);
  // The header is sent before the entries, so its number shows that the cut was decided
  // beforehand.
  EXPECT_NE(reply.find("\"shown\":" + std::to_string(listed) + ","), std::string::npos);
  // The end of the reply must close the list and repeat the same number.
  std::string end = "}\n],\"emitted\":" + std::to_string(listed) + "}\n\n";
  EXPECT_EQ(reply.substr(reply.size() - end.size()), end);

  // Each transaction prints 512 bytes, sent and received, at about 9 characters each. 65,536 of
  // them would need roughly 288 MiB against the cap of 64.
  for (int t = 0; t < 65536; ++t) {
    sio_txn_open(0);
    for (int i = 0; i < 256; ++i) sio_txn_log(uint8_t(i), uint8_t(i), 0, 2);
    sio_txn_close(SIO_TXN_DONE);
  }
  reply = ask(cmd("card_txn_dump", R"("count":65536)"));
  EXPECT_LE(reply.size(), 64u << 20);
  const size_t txns = occurrences(reply, "{\"txn_seq\":");
  EXPECT_GT(txns, 10000u);
  EXPECT_LT(txns, 65536u);
  end = "]}\n],\"emitted\":" + std::to_string(txns) + "}\n\n";
  EXPECT_EQ(reply.substr(reply.size() - end.size()), end);
  // Sequence 65,535 is the last one closed, so any transactions left out are the older ones.
  EXPECT_NE(reply.find("{\"txn_seq\":65535,"), std::string::npos) << "the newest are kept";
}

TEST_F(Exec, InterruptMaskTraceAndHandOffs) {
  EXPECT_EQ(ask(cmd("imask_trace")),
            "{\"id\":5,\"ok\":true,\"bit7_sets\":0,\"bit7_clears\":0,\"total\":0,\"count\":0,\"entries\":[\n]}\n\n");
  // Four writes to the interrupt mask register; bit 7 goes on, off, on, off, which gives two sets
  // and two clears.
  for (uint32_t m : {0x81u, 0x01u, 0x85u, 0x05u}) psx_write_word(0x1F801074, m);
  const std::string reply = ask(cmd("imask_trace", R"("count":3)"));
  // Masks are printed with three hex digits. A count of 3 drops the first write, so the listing
  // begins with the change from 0x81 to 0x01.
  EXPECT_NE(reply.find("{\"old\":\"0x081\",\"new\":\"0x001\","), std::string::npos) << reply;
  Json j;
  ASSERT_TRUE(dbgtest::parse_json(reply, &j)) << reply;
  EXPECT_EQ(j["total"].u64(), 4u);
  EXPECT_EQ(j["count"].u64(), 3u);
  EXPECT_EQ(j["bit7_sets"].u64(), 2u);
  EXPECT_EQ(j["entries"].size(), 3u);
  // only_b7c keeps the writes that cleared bit 7: 0x81 to 0x01 and 0x85 to 0x05.
  j = json(cmd("imask_trace", R"("only_b7c":1)"));
  ASSERT_EQ(j["entries"].size(), 2u);
  EXPECT_EQ(j["entries"][1]["new"].str(), "0x005");

  EXPECT_EQ(ask(cmd("card_handoff", R"("count":0)")),
            "{\"id\":5,\"ok\":true,\"armed\":0,\"total\":0,\"count\":0,\"entries\":[\n]}\n\n");
  // The select bit must be on before the byte is sent, as the 0x81 below is meant to arm the log.
  g_sio.sio_ctrl |= SIO_CTRL_SELECT;
  sio_handoff_on_tx(0x81);  // arms, and records the byte
  // 12 is a kind without a name, so the reply shows "?" but keeps the byte.
  sio_handoff_record(12, 0x99);
  sio_handoff_record(SIO_HANDOFF_IMASK_HELD, 0x80);
  // The newest two of three, which leaves out the sent byte; the default request further down
  // lists it first.
  j = json(cmd("card_handoff", R"("count":2)"));
  EXPECT_EQ(j["armed"].i64(), 1);
  EXPECT_EQ(j["total"].u64(), 3u);
  ASSERT_EQ(j["entries"].size(), 2u);
  EXPECT_EQ(j["entries"][0]["kind"].str(), "?");
  EXPECT_EQ(j["entries"][0]["byte"].str(), "0x99");
  EXPECT_EQ(j["entries"][1]["kind"].str(), "b7_hold");
  EXPECT_EQ(json(cmd("card_handoff"))["entries"][0]["kind"].str(), "tx");
}

TEST_F(Exec, CardReadsAndDataWrites) {
  // Sixteen rising bytes from 0xA0 to 0xAF, so the preview string shows both their order and that
  // all of them are printed.
  uint8_t data[16];
  for (int i = 0; i < 16; ++i) data[i] = uint8_t(0xA0 + i);
  card_read_summary_record(1, 0x52, 0x3F, 0x7E, 3, data);
  Json j = json(cmd("card_read_summary"));
  EXPECT_EQ(j["count"].u64(), 1u);
  EXPECT_EQ(j["cap"].u64(), 32u);
  EXPECT_EQ(j["entries"][0]["data_peek"].str(), "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
  EXPECT_EQ(j["entries"][0]["cmd"].str(), "0x52");
  EXPECT_EQ(j["entries"][0]["checksum"].str(), "0x7E");
  // The sector is printed in decimal: 0x3F is 63.
  EXPECT_EQ(j["entries"][0]["sector"].u64(), 63u);
  ask(cmd("card_read_summary_reset"));
  EXPECT_EQ(json(cmd("card_read_summary"))["count"].u64(), 0u);

  // Each round arms an expected byte and then reports a write of that same byte, which yields one
  // record per round.
  for (uint32_t i = 0; i < 5; ++i) {
    card_data_writes_arm(uint8_t(0x40 + i), 7, int32_t(i), 0);
    card_data_writes_check(0x1000 + 4 * i, 0x40 + i, 1);
  }
  j = json(cmd("card_data_writes", R"("count":2)"));
  EXPECT_EQ(j["total_seq"].u64(), 5u);
  EXPECT_EQ(j["avail"].u64(), 5u);
  EXPECT_EQ(seqs(j["entries"]), (std::vector<uint64_t>{3, 4}));
  // The last record is round 4: 0x1000 + 4 * 4 = 0x1010.
  EXPECT_EQ(j["entries"][1]["addr"].str(), "0x00001010");
  EXPECT_EQ(j["entries"][1]["mc_idx"].u64(), 4u);
  ask(cmd("card_data_writes_reset"));
  EXPECT_EQ(json(cmd("card_data_writes"))["avail"].u64(), 0u);
}

// ---- watchpoints and write-trace ranges -------------------------------------------------

TEST_F(Exec, WatchpointsTakeTheFirstFreeSlot) {
  EXPECT_EQ(ask(cmd("watch")), "{\"id\":5,\"ok\":false,\"error\":\"missing addr\"}\n");
  EXPECT_EQ(ask(cmd("watch", R"("addr":"0x80010000")")), "{\"id\":5,\"ok\":true,\"slot\":0,\"addr\":\"0x80010000\"}\n");
  EXPECT_EQ(json(cmd("watch", R"("addr":"0x80010000")"))["slot"].i64(), 1) << "the same address twice";
  // Removes one of the two equal watchpoints, the one in slot 0. The other stays in slot 1, as the
  // slots handed out next show.
  EXPECT_EQ(ask(cmd("unwatch", R"("addr":"0x80010000")")), "{\"id\":5,\"ok\":true}\n");
  EXPECT_EQ(json(cmd("watch", R"("addr":"0x1F801070")"))["slot"].i64(), 0) << "the lower slot was freed";
  // Slots 0 and 1 are taken, so six more requests fill the table of eight.
  for (int i = 2; i < 8; ++i) EXPECT_EQ(json(cmd("watch", R"("addr":"0x100")"))["slot"].i64(), i);
  EXPECT_EQ(ask(cmd("watch", R"("addr":"0x100")")),
            "{\"id\":5,\"ok\":false,\"error\":\"all watchpoint slots full (max 8)\"}\n");
  // An address that is not watched is an error, even when the table is full.
  EXPECT_EQ(ask(cmd("unwatch", R"("addr":"0x200")")), "{\"id\":5,\"ok\":false,\"error\":\"watchpoint not found\"}\n");
  EXPECT_EQ(ask(cmd("unwatch")), "{\"id\":5,\"ok\":false,\"error\":\"missing addr\"}\n");
}

TEST_F(Exec, WriteTraceRangeTable) {
  // The table starts with 22 built-in ranges, so the first added one gets slot 22.
  Json j = json(cmd("wtrace_ranges"));
  EXPECT_EQ(j["count"].i64(), 22);
  ASSERT_EQ(j["ranges"].size(), 22u);
  EXPECT_EQ(j["ranges"][0]["lo"].str(), "0x00079EB0");
  EXPECT_EQ(j["ranges"][21]["hi"].str(), "0x00007270");
  EXPECT_EQ(j["ranges"][21]["slot"].i64(), 21);

  // Both bounds are masked to physical addresses before they are stored: 0x80010000 becomes
  // 0x00010000.
  EXPECT_EQ(ask(cmd("wtrace_add", R"("lo":"0x80010000","hi":"0x80020000")")),
            "{\"id\":5,\"ok\":true,\"slot\":22,\"lo\":\"0x00010000\",\"hi\":\"0x00020000\"}\n");
  EXPECT_EQ(ask(cmd("wtrace_arm", R"("hi":"0x10")")), "{\"id\":5,\"ok\":false,\"error\":\"missing lo\"}\n");
  EXPECT_EQ(ask(cmd("wtrace_arm", R"("lo":"0x10")")), "{\"id\":5,\"ok\":false,\"error\":\"missing hi\"}\n");
  // Fills the remaining slots, 23 to 63. The reversed range takes up a slot like any other.
  for (int slot = 23; slot < 64; ++slot) {
    EXPECT_EQ(json(cmd("wtrace_arm", R"("lo":"0x20","hi":"0x10")"))["slot"].i64(), slot) << "lo >= hi is kept";
  }
  EXPECT_EQ(ask(cmd("wtrace_add", R"("lo":"0x1","hi":"0x2")")),
            "{\"id\":5,\"ok\":false,\"error\":\"write-trace range table full (max 64)\"}\n");
  EXPECT_EQ(json(cmd("wtrace_stats"))["ranges"].i64(), 64);
  // Covers one past the end, a negative slot, text that is no number and no slot at all.
  for (const char* bad : {R"("slot":64)", R"("slot":-1)", R"("slot":"abc")", ""}) {
    EXPECT_EQ(ask(cmd("wtrace_del", bad)), "{\"id\":5,\"ok\":false,\"error\":\"invalid slot\"}\n") << bad;
  }
  EXPECT_EQ(ask(cmd("wtrace_disarm_all")), "{\"id\":5,\"ok\":true}\n");
  // Quoted digits are read as hexadecimal, so "100", "200" and "300" become 0x100, 0x200 and
  // 0x300.
  for (uint32_t i = 1; i <= 3; ++i) ask(cmd("wtrace_add", "\"lo\":\"" + std::to_string(i * 100) + "\",\"hi\":\"0x1000\""));
  // Removing slot 0 moves the later ranges down by one, so slot numbers learned earlier no longer
  // fit. The next reply shows 0x200 in slot 0.
  EXPECT_EQ(ask(cmd("wtrace_disarm", R"("slot":0)")), "{\"id\":5,\"ok\":true}\n");
  EXPECT_EQ(ask(cmd("wtrace_ranges")),
            "{\"id\":5,\"ok\":true,\"count\":2,\"ranges\":[{\"slot\":0,\"lo\":\"0x00000200\",\"hi\":\"0x00001000\"},"
            "{\"slot\":1,\"lo\":\"0x00000300\",\"hi\":\"0x00001000\"}]}\n");
  // This command replaces the whole table with one range. Both bounds mask to 0x1000, which makes
  // the range empty, so the table ends up with none.
  EXPECT_EQ(ask(cmd("wtrace_range", R"("lo":"0xA0001000","hi":"0x80001000")")),
            "{\"id\":5,\"ok\":true,\"lo\":\"0x00001000\",\"hi\":\"0x00001000\"}\n");
  EXPECT_EQ(json(cmd("wtrace_ranges"))["count"].i64(), 0) << "equal after masking";
  // A proper range leaves exactly one entry in slot 0.
  ask(cmd("wtrace_range", R"("lo":"0x1000","hi":"0x2000")"));
  EXPECT_EQ(ask(cmd("wtrace_ranges")),
            "{\"id\":5,\"ok\":true,\"count\":1,\"ranges\":[{\"slot\":0,\"lo\":\"0x00001000\",\"hi\":\"0x00002000\"}]}\n");
  EXPECT_EQ(ask(cmd("wtrace_range", R"("lo":"0x1000")")), "{\"id\":5,\"ok\":false,\"error\":\"missing hi\"}\n");
  ask(cmd("wtrace_reset"));
  // The count is 1, not 22: a reset neither clears the table nor brings back the built-in ranges.
  EXPECT_EQ(json(cmd("wtrace_stats"))["ranges"].i64(), 1) << "resets leave the table";
}

// ---- freeze check and diagnostic rings ----------------------------------------------------

TEST_F(Exec, FreezeCheckKeysInOrder) {
  i_stat = 0x5;
  i_mask = 0x81;
  s_frame_count = 77;
  // All keys of the reply in the order they are sent; adding, removing or moving one in the
  // command needs the same change here.
  const char* keys[] = {
      "id", "ok", "current_func", "last_store_pc", "total_checks", "dispatch_count", "in_exception",
      "post_exception_cooldown", "exception_entries", "exception_reentry_blocks", "sio_irq_pending",
      "sio_irq_countdown", "sio_stat", "sio_ctrl", "sio_card_active", "i_stat", "i_mask", "async_rfe_resume_pc",
      "dirty_safe_resume_pc", "async_rfe_set", "async_rfe_fire", "reach_dirty", "reach_traps", "reach_async",
      "dirty_ram_blocks", "dirty_ram_insns", "dirty_ram_aborts", "dirty_ram_guard_yields", "slice_fired",
      "slice_irq_taken", "slice_block", "slice_first_pc", "slice_first_insn", "slice_committed", "slice_istat",
      "slice_imask", "slice_sr", "slice_entry_deliverable", "fn_entry_total", "sio_irq_total", "sio_byte_seq",
      "mc_max_state", "mc_aborts", "mc_read_done", "tx_writes", "psx_cycle_count", "frame_count", "paused",
      "step_count", "run_to", "client_connected", "window", "recent_func_min", "recent_func_max", "recent_total",
      "pczero_count", "pczero_addr", "pczero_ra", "pczero_in_exc", "pczero_async_rfe", "pczero_dirty_safe",
      "nestgate_depth", "nestgate_rfepend", "nestgate_escreason", "nestgate_iec", "hist"};
  const Json j = json(cmd("freeze_check"));
  // Fatal, as the loop below indexes keys with the reply's own length.
  ASSERT_EQ(j.members.size(), sizeof keys / sizeof keys[0]);
  for (size_t i = 0; i < j.members.size(); ++i) EXPECT_EQ(j.members[i].first, keys[i]) << i;
  EXPECT_EQ(j["i_stat"].str(), "0x00000005");
  EXPECT_EQ(j["i_mask"].str(), "0x00000081");
  EXPECT_EQ(j["frame_count"].u64(), 77u);
  EXPECT_EQ(j["window"].i64(), 256);
  EXPECT_EQ(j["hist"].kind, Json::kArray);
  // Four hex digits after the 0x prefix.
  EXPECT_EQ(j["sio_stat"].str().size(), 6u);
  // The window is held between 1 and 65,536, also for a number that does not fit 32 bits.
  for (const auto& [fields, window] : std::vector<std::pair<std::string, int>>{
           {R"("window":0)", 1}, {R"("window":100000)", 65536}, {R"("window":99999999999)", 65536}, {R"("window":5)", 5}}) {
    EXPECT_EQ(json(cmd("freeze_check", fields))["window"].i64(), window) << fields;
  }
}

TEST_F(Exec, SmallRingReaders) {
  // Goes through the normal memory write path, so the ring is filled by its own recorder. Of 40
  // stores the newest 32 remain, 8 to 39.
  for (uint32_t i = 0; i < 40; ++i) psx_write_word(0x80079D44, 0xD4400000u + i);
  Json j = json(cmd("d44_ring"));
  EXPECT_EQ(j["total"].u64(), 40u);
  EXPECT_EQ(seqs(j["entries"]), range(8, 40));
  // Each record carries the value it replaced: entry 1 is store 9, which overwrote what store 8
  // had written.
  EXPECT_EQ(j["entries"][1]["old"].str(), "0xD4400008");
  EXPECT_EQ(j["entries"][1]["new"].str(), "0xD4400009");

  // These entries hold no sequence number. The cycle is 1000 plus the sequence, so the check below
  // can tell that the computed number belongs to the right slot.
  for (uint64_t s = 0; s < 300; ++s) g_disp_tail[s % FNTRACE_TAIL_ENTRIES] = DispTailEntry{1000 + s, uint32_t(s), 0, 0};
  g_disp_tail_seq = 300;
  j = json(cmd("disp_ring", R"("count":3)"));
  EXPECT_EQ(seqs(j["entries"]), range(297, 300)) << "seq computed from the count";
  EXPECT_EQ(j["entries"][2]["cycle"].u64(), 1299u);
  // Counts are held between 1 and the 128 entries of the ring.
  EXPECT_EQ(json(cmd("disp_ring", R"("count":1000)"))["entries"].size(), 128u);
  EXPECT_EQ(json(cmd("disp_ring", R"("count":-1)"))["entries"].size(), 1u);

  // Ten records do not fill the ring, so the default request lists all of them from 0.
  for (uint64_t s = 0; s < 10; ++s) g_spdom_ring[s] = SpdomEntry{s, s * 10, 0x801FF000u, 0x800F0000u, 0, 0, 0, 3};
  g_spdom_seq = 10;
  j = json(cmd("sp_ring"));
  EXPECT_EQ(seqs(j["entries"]), range(0, 10));
  EXPECT_EQ(j["entries"][9]["new_sp"].str(), "0x800F0000");

  EXPECT_EQ(json(cmd("irqctx_ring"))["entries"].size(), 0u) << "no ring yet";
  if (!g_irqctx_ring) {
    g_irqctx_ring = static_cast<IrqCtxRecord*>(platform_pages_alloc(PSX_IRQCTX_RING_SIZE * sizeof(IrqCtxRecord)));
  }
  ASSERT_NE(g_irqctx_ring, nullptr);
  // 5,000 records in a ring of 4,096 leave 904 to 4,999, ten to a frame.
  for (uint64_t s = 0; s < 5000; ++s) {
    IrqCtxRecord& r = g_irqctx_ring[s % PSX_IRQCTX_RING_SIZE];
    r = IrqCtxRecord{};
    r.seq = s;
    r.frame = uint32_t(s / 10);
    // All ones must be printed as the signed number -1.
    r.dma_exec_depth = 0xFFFFFFFFu;
  }
  g_irqctx_seq = 5000;
  // Both frame bounds are inclusive, unlike the address bounds of the dirty logs: frame 495 alone
  // gives the ten records 4,950 to 4,959.
  j = json(cmd("irqctx_ring", R"("frame_lo":495,"frame_hi":495)"));
  EXPECT_EQ(seqs(j["entries"]), range(4950, 4960));
  EXPECT_EQ(j["emitted"].i64(), 10);
  EXPECT_EQ(j["entries"][0]["dma_depth"].i64(), -1);
  // The count is applied first: the newest 30 start at 4,970, and frame 498 then cuts that to
  // 4,980.
  EXPECT_EQ(seqs(json(cmd("irqctx_ring", R"("frame_lo":498,"count":30)"))["entries"]), range(4980, 5000));
  // Frames up to 100 are still in the ring, from record 904 on, but lie outside the newest records
  // that the default count looks at.
  EXPECT_EQ(json(cmd("irqctx_ring", R"("frame_hi":100)"))["emitted"].i64(), 0) << "only among the newest count";
  j = json(cmd("irqctx_ring", R"("count":99999)"));
  EXPECT_EQ(static_cast<size_t>(j["emitted"].i64()), j["entries"].size());
  EXPECT_GT(j["emitted"].i64(), 3000) << "as many as the text sized for 4,096 holds";
  // The listing starts at the oldest record kept, 904, and any cut falls at the newest end.
  EXPECT_EQ(j["entries"][0]["seq"].u64(), 5000u - 4096u);
}

TEST_F(Exec, CaptureFreezeComparesFrames) {
  s_frame_count = 12;
  // A freeze frame of 0 means no freeze, although the current frame 12 is already past it.
  EXPECT_EQ(ask(cmd("capture_freeze", R"("frame":0)")),
            "{\"id\":5,\"ok\":true,\"freeze_frame\":0,\"cur_frame\":12,\"frozen\":0}\n");
  // Frozen once the current frame has reached the freeze frame: 12 is past 10, while 13 below is
  // not reached yet.
  EXPECT_EQ(json(cmd("capture_freeze", R"("frame":10)"))["frozen"].i64(), 1);
  EXPECT_EQ(json(cmd("capture_freeze", R"("frame":-5)"))["freeze_frame"].i64(), 10) << "a negative frame is ignored";
  EXPECT_EQ(json(cmd("capture_freeze", R"("frame":13)"))["frozen"].i64(), 0);
  // The frame counter is wider than the command's frame numbers. Only its low 32 bits count, so
  // this is frame 20, which is past 13.
  s_frame_count = 0x100000000ull + 20;
  const Json j = json(cmd("capture_freeze"));
  EXPECT_EQ(j["cur_frame"].i64(), 20) << "32-bit frames";
  EXPECT_EQ(j["freeze_frame"].i64(), 13);
  EXPECT_EQ(j["frozen"].i64(), 1);
}

// ---- cycle watch, PC probes, read-trace ranges ----------------------------------------------

// The recording step at a chosen pc and cycle.
void reach(uint32_t pc, uint64_t cycle) {
  // The batch of cycles not yet added is set to zero, so the recorded cycle is exactly the one
  // asked for.
  psx_cycle_count = cycle;
  g_psx_cyc_batch = 0;
  debug_server_dirty_break_maybe_pause(pc, nullptr);
}

TEST_F(Exec, CycleWatchArmingAndHits) {
  EXPECT_EQ(ask(cmd("cyc_watch")), "{\"id\":5,\"ok\":false,\"error\":\"cyc_watch requires pc\"}\n");
  // Without an end the watch is a plain one on the anchor, with a maximum of 16 hits by default.
  EXPECT_EQ(ask(cmd("cyc_watch", R"("pc":"0x80010000")")),
            "{\"id\":5,\"ok\":true,\"anchor\":\"0x80010000\",\"anchor_phys\":\"0x00010000\",\"end\":\"0x00000000\","
            "\"end_phys\":\"0x00000000\",\"region\":0,\"max_hits\":16}\n");
  // The maximum is held between 1 and 1,024.
  EXPECT_EQ(json(cmd("cyc_watch", R"("pc":"0x80010000","n":5000)"))["max_hits"].u64(), 1024u);
  EXPECT_EQ(json(cmd("cyc_watch", R"("pc":"0x80010000","n":0)"))["max_hits"].u64(), 1u);

  ask(cmd("cyc_watch", R"("pc":"0x80010000","n":3)"));
  reach(0x80010000, 100);
  // Reaching the same pc at the same cycle again must not use up one of the three hits.
  reach(0x80010000, 100);  // the same pair counts once
  // Addresses are compared in physical form, so 0x00010000, 0x80010000 and 0xA0010000 all hit the
  // same anchor, while 0x80010004 does not.
  reach(0x00010000, 200);
  reach(0x80010004, 250);
  reach(0xA0010000, 300);
  reach(0x80010000, 400);  // past the maximum: disarmed already
  EXPECT_EQ(ask(cmd("cyc_watch_dump")),
            "{\"id\":5,\"ok\":true,\"anchor\":\"0x80010000\",\"anchor_phys\":\"0x00010000\",\"end\":\"0x00000000\","
            "\"end_phys\":\"0x00000000\",\"region\":0,\"armed\":0,\"max_hits\":3,\"hits\":3,\"entries\":[\n"
            "{\"hit_index\":0,\"pc\":\"0x00010000\",\"cycles\":100}\n,{\"hit_index\":1,\"pc\":\"0x00010000\","
            "\"cycles\":200}\n,{\"hit_index\":2,\"pc\":\"0x00010000\",\"cycles\":300}\n]}\n");

  // With an end address the anchor opens a region and the end closes it, and each hit records the
  // cycles in between.
  const Json armed = json(cmd("cyc_watch", R"("pc":"0x80010000","end":"0x80010100","n":2)"));
  EXPECT_EQ(armed["region"].i64(), 1);
  EXPECT_EQ(armed["end_phys"].str(), "0x00010100");
  reach(0x80010100, 900);  // an end outside a region
  reach(0x80010000, 1000);
  // An address inside the region neither opens nor closes it and leaves no record.
  reach(0x80010050, 1200);
  reach(0x80010100, 1500);
  reach(0x80010000, 2000);
  reach(0x80010100, 2100);
  // A third pass after the two allowed; its 333 cycles must not appear.
  reach(0x80010000, 3000);
  reach(0x80010100, 3333);
  Json j = json(cmd("cyc_watch_dump"));
  EXPECT_EQ(j["armed"].i64(), 0) << "disarmed at the maximum";
  EXPECT_EQ(j["hits"].u64(), 2u);
  ASSERT_EQ(j["entries"].size(), 2u);
  // Opened at 1000 and closed at 1500, so 500; the second pass is 2100 - 2000 = 100.
  EXPECT_EQ(j["entries"][0]["cycles"].u64(), 500u) << "the region's span";
  EXPECT_EQ(j["entries"][1]["cycles"].u64(), 100u);
  // A region's hit is recorded under its end address, not the anchor.
  EXPECT_EQ(j["entries"][1]["pc"].str(), "0x00010100");

  EXPECT_EQ(ask(cmd("cyc_watch_clear")), "{\"id\":5,\"ok\":true}\n");
  EXPECT_EQ(ask(cmd("cyc_watch_dump")),
            "{\"id\":5,\"ok\":true,\"anchor\":\"0x00000000\",\"anchor_phys\":\"0x00000000\",\"end\":\"0x00000000\","
            "\"end_phys\":\"0x00000000\",\"region\":0,\"armed\":0,\"max_hits\":2,\"hits\":0,\"entries\":[\n]}\n")
      << "the maximum stays";
}

TEST_F(Exec, PcProbeArming) {
  const std::string refused = "{\"id\":5,\"ok\":false,\"error\":\"pc_probe_arm needs pcs=... and/or qx_intro=1..5\"}\n";
  // Arms a probe first, so that the refused request after it has something to clear.
  ask(cmd("pc_probe_arm", R"("pcs":"0x80044580")"));
  // The refusal still takes over n: the dump that follows shows no probes but a sample maximum of
  // 7.
  EXPECT_EQ(ask(cmd("pc_probe_arm", R"("qx_intro":0,"n":7)")), refused);
  EXPECT_EQ(ask(cmd("pc_probe_dump")),
            "{\"id\":5,\"ok\":true,\"armed\":0,\"n_pcs\":0,\"sample_max\":7,\"samples_n\":0,\"slots\":[\n],\"samples\":[\n"
            "]}\n")
      << "a failed arm stays cleared";
  std::string pcs;
  // Twenty addresses separated by commas, of which the first 16 fit the table.
  for (int i = 1; i <= 20; ++i) pcs += std::to_string(0x80050000 + 4 * i) + (i < 20 ? "," : "");
  EXPECT_EQ(ask(cmd("pc_probe_arm", "\"pcs\":\"" + pcs + "\"")),
            "{\"id\":5,\"ok\":true,\"armed\":1,\"n_pcs\":16,\"sample_max\":32,\"qx_intro\":0}\n");
  // n is held between 1 and 64, with 32 as the default. Nonzero qx_intro values outside 1 to 5
  // still arm a set here, addresses in pcs join that set, and "abc" reads as 0, so its row has
  // just the one given address.
  const struct {
    std::string fields;
    int n_pcs, sample_max, set;
  } rows[] = {
      {R"("qx_intro":1)", 9, 32, 1},  {R"("qx_intro":2,"n":100)", 8, 64, 2}, {R"("qx_intro":3,"n":-1)", 8, 1, 3},
      {R"("qx_intro":4)", 9, 32, 4},  {R"("qx_intro":5)", 8, 32, 5},          {R"("qx_intro":-7)", 9, 32, -7},
      {R"("qx_intro":6,"pcs":"0x80044580 0x1234")", 10, 32, 6},
      {R"("qx_intro":"abc","pcs":"0x1234")", 1, 32, 0},
  };
  for (const auto& r : rows) {
    const Json j = json(cmd("pc_probe_arm", r.fields));
    EXPECT_EQ(j["n_pcs"].i64(), r.n_pcs) << r.fields;
    EXPECT_EQ(j["sample_max"].i64(), r.sample_max) << r.fields;
    EXPECT_EQ(j["qx_intro"].i64(), r.set) << r.fields;
  }
  const std::string dump = ask(cmd("pc_probe_dump"));
  // rfind with position 0 can match only at the start, so this compares the beginning and leaves
  // the rest of the slot open.
  EXPECT_EQ(dump.rfind("{\"id\":5,\"ok\":true,\"armed\":1,\"n_pcs\":1,\"sample_max\":32,\"samples_n\":0,\"slots\":[\n"
                       "{\"pc\":\"0x00001234\",\"count\":0,",
                       0),
            0u)
      << dump;
  EXPECT_EQ(ask(cmd("pc_probe_clear")), "{\"id\":5,\"ok\":true}\n");
  EXPECT_EQ(json(cmd("pc_probe_dump"))["n_pcs"].i64(), 0);
}

TEST_F(Exec, ReadTraceRanges) {
  // Two ranges exist from the start, so these six fill the table of eight. 0xBF801100 is stored as
  // 0x1F801100.
  for (int slot = 2; slot < 8; ++slot) {
    EXPECT_EQ(json(cmd("rtrace_arm", R"("lo":"0xBF801100","hi":"0x1F801110")"))["slot"].i64(), slot);
  }
  EXPECT_EQ(ask(cmd("rtrace_arm", R"("lo":"0x1","hi":"0x2")")), "{\"id\":5,\"ok\":false,\"error\":\"max ranges reached\"}\n");
  // The table is already full here, so the reply shows that missing fields are reported before the
  // lack of room.
  EXPECT_EQ(ask(cmd("rtrace_arm", R"("lo":"0x1")")), "{\"id\":5,\"ok\":false,\"error\":\"missing hi\"}\n");
  const Json j = json(cmd("rtrace_ranges"));
  EXPECT_EQ(j["count"].i64(), 8);
  EXPECT_EQ(j["ranges"][7]["lo"].str(), "0x1F801100");
  EXPECT_EQ(json(cmd("rtrace_stats"))["ranges"].i64(), 8);
}

// ---- before start-up, and rings whose memory could not be had -------------------------------

TEST(ExecRingsAbsent, TheRingCommandsSayNotInitialized) {
  dbgtest::init_memory();
  // Makes every ring allocation fail. It must be in place before the server starts, which is why
  // this test does not use the fixture that starts one in SetUp.
  trace_block_set_alloc_for_tests([](size_t) -> void* { return nullptr; });
  const int port = dbgtest::free_port();
  ASSERT_EQ(debug_server_init(port), 1);
  const auto ask = [port](const std::string& line) { return dbgtest::serve(port, line); };
  // The dump commands with the wording each uses when its ring has no memory.
  const struct {
    const char* name;
    const char* error;
  } rows[] = {
      {"wtrace_dump", "trace not initialized"},          {"wtrace_boot_dump", "boot trace not initialized"},
      {"wtrace_boot_summary", "boot trace not initialized"}, {"wtrace_all_dump", "wtrace_all not initialized"},
      {"wtrace_trans_dump", "wtrace_trans not initialized"}, {"call_focus_dump", "call_focus not initialized"},
      {"evcb_walk_dump", "evcb ring not allocated"},      {"mmio_dump", "mmio trace not initialized"},
      {"rtrace_dump", "rtrace not initialized"},          {"gp1_dump", "gp1 trace not initialized"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(ask(cmd(r.name)), std::string("{\"id\":5,\"ok\":false,\"error\":\"") + r.error + "\"}\n") << r.name;
  }
  // Resets have nothing to clear but must still answer success without touching the absent memory.
  for (const char* name : {"wtrace_clear", "wtrace_boot_reset", "wtrace_all_reset", "wtrace_trans_reset",
                           "call_focus_reset", "mmio_clear", "rtrace_clear"}) {
    EXPECT_EQ(ask(cmd(name)), "{\"id\":5,\"ok\":true}\n") << name;
  }
  // The statistics do not need the ring: capacity and the 22 built-in ranges are reported as
  // usual.
  EXPECT_EQ(ask(cmd("wtrace_stats")),
            "{\"id\":5,\"ok\":true,\"total\":0,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":22}\n");
  debug_server_shutdown();
  // Removes the failing allocator, so that tests run after this one get their rings again.
  trace_block_set_alloc_for_tests(nullptr);
}

TEST(TraceBlock, ResetHandsBackZeroPages) {
  TraceBlock b{};
  // A block without pages must be left alone rather than cleared through a null pointer.
  trace_block_reset(&b);  // absent: nothing
  trace_block_alloc(&b, 1 << 20);
  ASSERT_TRUE(trace_block_present(&b));
  void* const pages = b.pages;
  // A byte in the middle of the block is made nonzero, so that the reset has something to undo.
  static_cast<uint8_t*>(b.pages)[12345] = 0x5A;
  // A second request, even for twice the size, keeps the first pages and the first size, so the
  // pointer stays valid.
  trace_block_alloc(&b, 1 << 21);
  EXPECT_EQ(b.pages, pages) << "made once";
  EXPECT_EQ(b.bytes, 1u << 20);
  trace_block_reset(&b);
  // The reset must clear in place: holders of the address keep it, and the content reads zero.
  EXPECT_EQ(b.pages, pages);
  EXPECT_EQ(static_cast<uint8_t*>(b.pages)[12345], 0);
  // The block has no destructor doing this here, so the pages are released by hand with the size
  // they were made with.
  platform_pages_free(b.pages, b.bytes);
}

// ---- hostile requests ----------------------------------------------------------------------

TEST_F(Exec, HostileFieldsLeaveTheServerAlive) {
  psx_test::TempDir outside;
  // Makes a scratch folder the working folder, so anything the dump commands write lands there.
  psx_test::TempDir run(true);
  CPUState cpu{};
  // With a CPU registered, evcb_snapshot gets past its first check and reads its table.
  debug_server_set_cpu(&cpu);
  const std::vector<std::string> names = {
      "thread_ctx_ring", "sreg_trace_dump", "probe_trace", "dirty_ram_stats", "dirty_block_log", "dirty_flow_log",
      "dirty_insn_log", "fntrace_dump", "fntrace_armed", "unknown_dispatch_log", "bioscall_dump", "bios_info",
      "hle_dump", "evcb_snapshot", "evcb_walk_dump", "card_trace_dump", "card_txn_dump", "card_read_summary",
      "card_data_writes", "sio_irq_dump", "sio_irq_window", "imask_trace", "card_handoff", "wtrace_ranges",
      "wtrace_dump", "wtrace_boot_dump", "wtrace_all_dump", "wtrace_trans_dump", "call_focus_dump", "wtrace_del",
      "freeze_check", "d44_ring", "irqctx_ring", "sp_ring", "disp_ring", "cdrom_timing_dump", "capture_freeze",
      "cyc_watch_dump", "pc_probe_dump", "mmio_dump", "rtrace_dump", "gp1_dump", "rtrace_ranges"};
  // Text, a negative number, one beyond 32 bits, both 32-bit limits, an empty string, a prefix
  // without digits and a negative hex number.
  const std::vector<std::string> values = {"\"abc\"", "-1", "99999999999", "2147483647", "-2147483648", "\"\"",
                                           "\"0x\"", "\"-0x7FFFFFFF\""};
  for (const std::string& name : names) {
    for (const std::string& v : values) {
      // The same value goes into every field at once, so each command meets it in whichever fields
      // it reads.
      const std::string fields = "\"count\":" + v + ",\"tail\":" + v + ",\"since\":" + v + ",\"byte_seq\":" + v +
                                 ",\"before\":" + v + ",\"after\":" + v + ",\"window\":" + v + ",\"frame_lo\":" + v +
                                 ",\"frame_hi\":" + v + ",\"seq_lo\":" + v + ",\"seq_hi\":" + v + ",\"slot\":" + v +
                                 ",\"src\":" + v + ",\"lba_lo\":" + v + ",\"target_lo\":" + v + ",\"table\":" + v +
                                 ",\"index\":" + v + ",\"fn\":" + v + ",\"route\":" + v;
      const std::string reply = ask(cmd(name, fields));
      Json j;
      // The command may succeed or report an error; what counts is a reply that parses and still
      // carries the request's id.
      EXPECT_TRUE(dbgtest::parse_json(reply, &j)) << name << " " << v << ": " << reply.substr(0, 300);
      EXPECT_EQ(j["id"].i64(), 5) << name;
    }
  }
  // The last path is 600 characters long, to check that an overlong name is refused rather than
  // shortened.
  for (const std::string& path : std::vector<std::string>{"/x", "../x", "a/../../x", "", "..", std::string(600, 'a')}) {
    EXPECT_EQ(json(cmd("dirty_insn_dump_file", "\"path\":\"" + path + "\""))["ok"].boolean, false) << path;
  }
  // A plain ping after all of this shows that the server still answers; without an id in the
  // request the reply has id 0.
  EXPECT_EQ(dbgtest::request(port_, "{\"cmd\":\"ping\"}\n"), "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
  // Reading a file that does not exist gives empty text, so this shows that nothing was written
  // there.
  EXPECT_TRUE(psx_test::read_file(outside.path() + "/x").empty());
}

}  // namespace
