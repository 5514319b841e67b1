/*
 * Runs debug commands by name through ctltest::run and compares the reply text, often byte for
 * byte. The table tests walk s_commands itself, while the others set up the state a command reads,
 * send arguments and check the reply or the changed memory. Much of that state is global, such as
 * the frame counter, the interrupt registers and the switches, so several tests put back what they
 * changed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "frontend/frontend_hooks.h"
#include "runtime/debug/debug_commands.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_rings.h"
#include "runtime/debug/frame_recorder.h"
#include "runtime/memory/memory.h"
#include "control_test_util.h"
#include "debug_test_util.h"
#include "support/test_support.h"

namespace {

using ctltest::run;
using ctltest::starts_with;

class Commands : public ctltest::CommandTest {};

TEST(CommandTable, AllNamesInOrderWithFourAliases) {
  std::set<std::string> names;
  int count = 0;
  // The table ends with an entry whose name is null.
  for (const DebugCommand* c = s_commands; c->name; ++c, ++count) {
    names.insert(c->name);
    // Comparing addresses also catches duplicate names, since a lookup can return only one of the
    // two entries.
    EXPECT_EQ(debug_command_find(c->name), c) << c->name;
    ASSERT_NE(c->handler, nullptr) << c->name;
  }
  EXPECT_EQ(count, DEBUG_COMMAND_COUNT);
  EXPECT_EQ(names.size(), 298u);
  // A few fixed positions, from the first entry to the last at 297, pin the order of the table.
  EXPECT_STREQ(s_commands[0].name, "phase_profile");
  EXPECT_STREQ(s_commands[9].name, "ping");
  EXPECT_STREQ(s_commands[29].name, "read_ram");
  EXPECT_STREQ(s_commands[150].name, "wtrace_dump");
  EXPECT_STREQ(s_commands[297].name, "overlay_rescan");
  EXPECT_EQ(debug_command_find("dump_ram")->handler, debug_command_find("read_ram")->handler);
  // Names must match exactly: other case, a prefix, a trailing space, an empty name and a longer
  // name all find nothing.
  for (const char* bad : {"Ping", "READ_RAM", "read", "read_ram ", "", "overlay_rescan2"}) {
    EXPECT_EQ(debug_command_find(bad), nullptr) << bad;
  }
  EXPECT_EQ(debug_command_find(nullptr), nullptr);
}

TEST(CommandTable, NoListedNameIsUnknown) {
  psx_test::TempDir dir(true);  // commands that write files write them here
  for (const DebugCommand* c = s_commands; c->name; ++c) {
    const std::string reply = run(c->name, "{\"id\":1}");
    EXPECT_EQ(reply.find("unknown command"), std::string::npos) << c->name;
    if (std::string(c->name) == "synth_recurse") {
      EXPECT_EQ(reply, "") << "sends no line";
    } else {
      // Without arguments a command may well refuse, so either value of "ok" passes; what counts
      // is a well-formed start with the right id.
      EXPECT_TRUE(starts_with(reply, "{\"id\":1,\"ok\":")) << c->name << ": " << reply;
    }
  }
}

TEST_F(Commands, SwitchesActOnlyForZeroOrOne) {
  const std::string before = run("data_shards", "{}");
  EXPECT_TRUE(starts_with(before, "{\"id\":1,\"ok\":true,\"enabled\":0,")) << before;
  // Any value but 0 or 1 leaves the switch alone and just reports it, so the reply equals the
  // earlier one.
  EXPECT_EQ(run("data_shards", "{\"enable\":2}"), before);
  EXPECT_EQ(run("data_shards", "{\"enable\":-1}"), before);
  EXPECT_TRUE(starts_with(run("data_shards", "{\"enable\":1}"), "{\"id\":1,\"ok\":true,\"enabled\":1,"));
  run("data_shards", "{\"enable\":0}");

  // Turning one flag off must leave the extra flag on.
  const std::string v = run("vsync_query_hle", "{\"horizon\":0}");
  EXPECT_NE(v.find("\"horizon_enabled\":0,"), std::string::npos) << v;
  EXPECT_NE(v.find("\"extra_horizon_enabled\":1,"), std::string::npos) << v;
  run("vsync_query_hle", "{\"horizon\":1}");

  const std::string w = run("warm_cd_route", "{}");
  EXPECT_TRUE(starts_with(w, "{\"id\":1,\"ok\":true,\"configured\":")) << w;
  EXPECT_EQ(w.substr(w.size() - 3), "}\n\n") << "its format ends with a newline of its own";

  EXPECT_EQ(run("idle_skip", "{\"enable\":1}"),
            "{\"id\":1,\"ok\":true,\"enabled\":1,\"skips\":0,\"cycles_skipped\":0,\"last_pc\":\"0x00000000\","
            "\"last_quantum\":0}\n");
  EXPECT_TRUE(starts_with(run("idle_skip", "{\"enable\":0}"), "{\"id\":1,\"ok\":true,\"enabled\":0,"));
}

TEST_F(Commands, LockstepWindowsNeedBothBounds) {
  EXPECT_NE(run("lockstep", "{\"lo\":5,\"hi\":9}").find("\"window\":[5,9]"), std::string::npos);
  // With one bound missing the request only reports, and the window stays at [5,9] instead of
  // becoming half new.
  const std::string r = run("lockstep", "{\"lo\":100}");
  EXPECT_TRUE(starts_with(r, "{\"id\":1,\"ok\":true,\"lockstep\":{")) << r;
  EXPECT_NE(r.find("\"window\":[5,9]"), std::string::npos) << r;
  const std::string f = run("lockstep_func", "{\"lo\":1,\"hi\":2}");
  EXPECT_TRUE(starts_with(f, "{\"id\":1,\"ok\":true,\"lockstep_func\":{")) << f;
}

TEST_F(Commands, StatusReports) {
  s_frame_count = 77;
  // The same address twice: the total rises to 2, but there is one unique miss.
  psx_unknown_dispatch_record(0x80300000, 0x300000, 0, 0, 0);
  psx_unknown_dispatch_record(0x80300000, 0x300000, 0, 0, 0);
  // The argument text is not JSON, and ping answers all the same.
  EXPECT_EQ(run("ping", "ping"),
            "{\"id\":1,\"ok\":true,\"frame\":77,\"dispatch_miss_total\":2,\"dispatch_miss_unique\":1}\n");
  EXPECT_EQ(run("frame", "{}"), "{\"id\":1,\"ok\":true,\"frame\":77}\n");
  EXPECT_TRUE(starts_with(run("xlate", "{}"), "{\"id\":1,\"ok\":true,\"xlate\":"));
  EXPECT_TRUE(starts_with(run("game_options", "{}"), "{\"id\":1,\"ok\":true,\"go\":"));
}

TEST_F(Commands, Registers) {
  EXPECT_EQ(run("get_registers", "{}"), "{\"id\":1,\"ok\":false,\"error\":\"no cpu\"}\n");
  CPUState cpu{};
  // A value of its own for each register, so one printed in the wrong place is noticed.
  for (int i = 0; i < 32; ++i) cpu.gpr[i] = 0x100u + static_cast<uint32_t>(i);
  cpu.hi = 0xAA;
  cpu.lo = 0xBB;
  cpu.pc = 0x80010020;
  cpu.cop0[PSX_COP0_SR] = 0x401;
  cpu.cop0[PSX_COP0_CAUSE] = 0x24;
  cpu.cop0[PSX_COP0_EPC] = 0x80010010;
  // The interrupt registers are globals outside CPUState, which is why they are cleared at the
  // end.
  i_stat = 0x1;
  i_mask = 0x5;
  debug_server_set_cpu(&cpu);
  s_frame_count = 3;
  std::string expect = "{\"id\":1,\"ok\":true,\"frame\":3,\"gpr\":[";
  for (int i = 0; i < 32; ++i) {
    char word[16];
    std::snprintf(word, sizeof word, "%s\"0x%08X\"", i ? "," : "", 0x100u + i);
    expect += word;
  }
  expect += "],\"hi\":\"0x000000AA\",\"lo\":\"0x000000BB\",\"cop0_sr\":\"0x00000401\",\"cop0_cause\":\"0x00000024\","
            "\"cop0_epc\":\"0x80010010\",\"i_stat\":\"0x00000001\",\"i_mask\":\"0x00000005\",\"pc\":\"0x80010020\"}\n";
  EXPECT_EQ(run("get_registers", "{}"), expect);
  i_stat = i_mask = 0;
}

TEST_F(Commands, MemoryByteByByte) {
  // Writes a single byte, so 0x1234 stores 0x34 and leaves the next address alone.
  EXPECT_EQ(run("write_ram", "{\"addr\":\"0x80001000\",\"val\":\"0x1234\"}"), "{\"id\":1,\"ok\":true}\n");
  // 4097 is 0x1001. The physical address and 0x80001001 name the same RAM, which the reads below
  // rely on.
  EXPECT_EQ(run("write_ram", "{\"addr\":4097,\"val\":255}"), "{\"id\":1,\"ok\":true}\n");  // bare decimals
  EXPECT_EQ(run("write_ram", "{\"addr\":\"1002\",\"val\":\"AB\"}"), "{\"id\":1,\"ok\":true}\n");  // quoted: hex
  EXPECT_EQ(psx_read_byte(0x80001000), 0x34u);
  EXPECT_EQ(psx_read_byte(0x80001001), 0xFFu);
  EXPECT_EQ(psx_read_byte(0x80001002), 0xABu);
  EXPECT_EQ(run("read_ram", "{\"addr\":\"0x80001000\",\"len\":3}"),
            "{\"id\":1,\"ok\":true,\"addr\":\"0x80001000\",\"len\":3,\"hex\":\"34ffab\"}\n");
  // A length of 0 is raised to 1.
  EXPECT_EQ(run("dump_ram", "{\"addr\":\"80001000\",\"len\":0}"),
            "{\"id\":1,\"ok\":true,\"addr\":\"0x80001000\",\"len\":1,\"hex\":\"34\"}\n");
  // The length is cut to 2,097,152 bytes, the whole of main RAM.
  const std::string big = run("read_ram", "{\"addr\":\"0x80000000\",\"len\":3000000}");
  const std::string head = "{\"id\":1,\"ok\":true,\"addr\":\"0x80000000\",\"len\":2097152,\"hex\":\"";
  EXPECT_TRUE(starts_with(big, head));
  // Two hex digits a byte, plus three characters for the closing quote, the brace and the newline.
  EXPECT_EQ(big.size(), head.size() + 2097152u * 2 + 3u);
  // I/O registers read through the memory map like a guest byte read.
  i_mask = 0x5A;
  char expect[96];
  std::snprintf(expect, sizeof expect, "{\"id\":1,\"ok\":true,\"addr\":\"0x1F801074\",\"len\":1,\"hex\":\"%02x\"}\n",
                psx_read_byte(0x1F801074));
  // Without "len" one byte is read.
  EXPECT_EQ(run("read_ram", "{\"addr\":\"0x1F801074\"}"), expect);
  i_mask = 0;
  EXPECT_EQ(run("write_ram", "{\"val\":1}"), "{\"id\":1,\"ok\":false,\"error\":\"missing addr\"}\n");
  EXPECT_EQ(run("write_ram", "{\"addr\":1}"), "{\"id\":1,\"ok\":false,\"error\":\"missing val\"}\n");
}

TEST_F(Commands, FrameRecordingAndFingerprints) {
  s_frame_count = 4;
  EXPECT_EQ(run("record_frame", "{\"frame\":4}"), "{\"id\":1,\"ok\":true,\"armed_frame\":4,\"cur_frame\":4}\n");
  // The watched range spans the 2 MiB of RAM, so the reads at 0x100, 0x104 and 0x108 fall inside
  // it.
  debug_read_watch_set(0, 0x200000);
  for (uint32_t i = 0; i < 3; ++i) debug_server_trace_ram_read_watch(0x100 + i * 4, i);
  // Skips the first entry and returns one: i = 1, address 0x104, value 1. The cycle is taken from
  // the recorder because it is not a fixed number.
  EXPECT_EQ(run("record_frame_dump", "{\"offset\":1,\"count\":1}"),
            "{\"id\":1,\"ok\":true,\"frame\":4,\"total\":3,\"overflow\":0,\"offset\":1,\"entries\":[{\"i\":1,"
            "\"kind\":\"ramr\",\"addr\":\"0x00000104\",\"val\":\"0x00000001\",\"pc\":\"0x00000000\","
            "\"ra\":\"0x00000000\",\"cyc\":" +
                std::to_string(debug_rec_entry(1)->cycle) + "}]}\n\n");
  // The three recorded entries are of another kind, so the filter leaves none.
  EXPECT_NE(run("record_frame_dump", "{\"kind\":1}").find("\"entries\":[]}"), std::string::npos);
  // The total still counts the three entries, though none is listed here.
  EXPECT_EQ(run("record_reads_dump", "{}"),
            "{\"id\":1,\"ok\":true,\"frame\":4,\"total\":3,\"offset\":0,\"entries\":[]}\n\n");
  // Any negative frame is stored as -1, and arming again drops what was recorded.
  EXPECT_EQ(run("record_frame", "{\"frame\":-7}"), "{\"id\":1,\"ok\":true,\"armed_frame\":-1,\"cur_frame\":4}\n");
  EXPECT_EQ(debug_rec_count(), 0u);

  CPUState cpu{};
  debug_server_set_cpu(&cpu);
  frame_recorder_alloc_history();
  // Counting starts at 4, so this records frames 4 to 23 and leaves the counter at 24.
  for (int i = 0; i < 20; ++i) debug_server_record_frame();
  EXPECT_EQ(s_frame_count, 24u);
  // A range with its end before its start is empty, not an error, and the totals are still
  // reported.
  EXPECT_EQ(run("frame_fingerprint", "{\"frame_lo\":10,\"frame_hi\":5}"),
            "{\"id\":1,\"ok\":true,\"total\":20,\"available\":20,\"entries\":[]}\n\n");
  // With no upper bound the count sets the limit: frames 10 and 11, but not 12.
  const std::string two = run("frame_fingerprint", "{\"frame_lo\":10,\"count\":2}");
  EXPECT_NE(two.find("\"entries\":[{\"frame\":10,\"wr\":\"0x14650fb0739d0383\""), std::string::npos) << two;
  EXPECT_NE(two.find("},{\"frame\":11,"), std::string::npos) << two;
  EXPECT_EQ(two.find("\"frame\":12,"), std::string::npos) << two;
}

}  // namespace
