// The card, serial-interrupt, HLE and CD-ROM timing commands after real
// guest programs on TESTBIOS: the memory-card program, and the disc-boot
// ROM (the image with a shell entry) booting a disc with the shell skipped.
// The guest runs first; then this thread, the emulation thread, serves the
// client's requests.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "debug_test_util.h"
#include "runtime/core/hle_bios.h"
#include "runtime/debug/debug_server.h"
#include "runtime/devices/memcard.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

using dbgtest::Json;

// Serves one request on the calling thread and parses the reply. A reply that isn't valid JSON is
// recorded as a non-fatal failure with its first 300 characters, and the test goes on with
// whatever the parser left in j.
Json ask(int port, const std::string& line) {
  const std::string reply = dbgtest::serve(port, line);
  Json j;
  std::string error;
  EXPECT_TRUE(dbgtest::parse_json(reply, &j, &error)) << line << " -> " << reply.substr(0, 300) << " " << error;
  return j;
}

// Copies at most n items and stops at the end of a shorter list, so a truncated trace fails the
// vector comparison instead of being indexed past its end.
std::vector<std::string> bytes(const Json& list, size_t n) {
  std::vector<std::string> v;
  for (size_t i = 0; i < n && i < list.size(); ++i) v.push_back(list[i].str());
  return v;
}

TEST(ExecDevices, MemoryCardProgram) {
  const int port = dbgtest::free_port();
  ASSERT_EQ(debug_server_init(port), 1);
  psx_test::TempDir dir;
  psx_test::GuestMachine m(psx_test::guest_rom("card_io"));
  // The slots must point at the folder before the guest runs, since its card traffic is what the
  // queries below examine.
  memcard_init_slots(dir.path().c_str(), nullptr);
  m.run();

  const Json txns = ask(port, R"({"cmd":"card_txn_dump","count":16})");
  EXPECT_EQ(txns["total_closed"].u64(), 7u);
  EXPECT_EQ(txns["open"].boolean, false);
  // Fatal on purpose: the checks below index entries 1 and 6.
  ASSERT_EQ(txns["entries"].size(), 7u);
  const Json& read = txns["entries"][1];
  EXPECT_EQ(read["cmd"].str(), "0x52");
  EXPECT_EQ(read["end_reason"].str(), "success");
  EXPECT_EQ(read["slot"].u64(), 0u);
  // A full sector read is 10 bytes of command, address and acknowledgement, 128 of data, then a
  // checksum and an end byte: 10 + 128 + 2 = 140.
  EXPECT_EQ(read["bytes"].u64(), 140u);
  EXPECT_EQ(read["live"].boolean, false);
  EXPECT_EQ(bytes(read["tx"], 2), (std::vector<std::string>{"0x81", "0x52"}));
  EXPECT_EQ(bytes(read["rx"], 4), (std::vector<std::string>{"0xFF", "0x08", "0x5A", "0x5D"}));
  EXPECT_EQ(txns["entries"][6]["slot"].u64(), 1u);
  EXPECT_EQ(txns["entries"][6]["cmd"].str(), "0x53");
  EXPECT_EQ(ask(port, R"({"cmd":"card_txn_dump","slot":1})")["emitted"].i64(), 1);

  const Json irqs = ask(port, R"({"cmd":"sio_irq_dump","count":1048576,"src":1})");
  // Also keeps the loop below from passing on an empty list.
  EXPECT_GT(irqs["emitted"].i64(), 100);
  for (const Json& e : irqs["entries"].items) EXPECT_EQ(e["src"].str(), "card");
  const Json window = ask(port, R"({"cmd":"sio_irq_window","byte_seq":10,"before":0,"after":0})");
  for (const Json& e : window["entries"].items) EXPECT_EQ(e["byte_seq"].u64(), 10u);

  const Json reads = ask(port, R"({"cmd":"card_read_summary"})");
  ASSERT_GE(reads["count"].u64(), 2u);
  EXPECT_EQ(reads["entries"][0]["cmd"].str(), "0x52");
  EXPECT_EQ(reads["entries"][0]["sector"].u64(), 0u);
  EXPECT_EQ(reads["entries"][1]["sector"].u64(), 0x3Fu);
  // Done while the temporary folder still exists; dir is destroyed when the test returns, after m.
  memcard_init_slots(nullptr, nullptr);
  debug_server_shutdown();
}

TEST(ExecDevices, DiscBootWithTheShellSkipped) {
  const int port = dbgtest::free_port();
  ASSERT_EQ(debug_server_init(port), 1);
  psx_test::GuestMachine m(psx_test::guest_rom("discboot"), PSX_QUICK_DISC);
  // Has to come before run(), because the boot happens there; the 1 is read back below as
  // boot_skip.
  psx_bios_hle_configure(0, 1);
  m.run();

  const Json summary = ask(port, R"({"cmd":"hle_dump"})");
  EXPECT_EQ(summary["boot_skip"].i64(), 1);
  const Json skipped = ask(port, R"({"cmd":"hle_dump","tail":16384,"route":2})");
  ASSERT_EQ(skipped["entries"].size(), 1u) << "the shell, skipped once";
  EXPECT_EQ(skipped["entries"][0]["route"].u64(), 2u);
  EXPECT_EQ(skipped["entries"][0]["vec"].hex(), m.image().shell_entry_phys);

  const Json timing = ask(port, R"({"cmd":"cdrom_timing_dump","tail":4096})");
  ASSERT_GE(timing["entries"].size(), 3u);
  // Being ordered, the set also yields the highest sector through rbegin(); the size check above
  // ensures it isn't empty.
  std::set<int64_t> lbas;
  for (const Json& e : timing["entries"].items) {
    lbas.insert(e["lba"].i64());
    EXPECT_EQ(e["data"].u64(), 1u);
  }
  EXPECT_TRUE(lbas.count(16)) << "the volume descriptor";
  // Equal bounds select a single sector, so both ends of the range must be inclusive.
  const Json one = ask(port, R"({"cmd":"cdrom_timing_dump","lba_lo":16,"lba_hi":16})");
  ASSERT_GE(one["entries"].size(), 1u);
  for (const Json& e : one["entries"].items) EXPECT_EQ(e["lba"].i64(), 16);
  const int64_t top = *lbas.rbegin();
  // With no upper bound, starting at the highest recorded sector can leave only that one: for 16,
  // 18 and 23, a lower bound of 23 drops the first two.
  const Json above = ask(port, "{\"cmd\":\"cdrom_timing_dump\",\"lba_lo\":" + std::to_string(top) + "}");
  for (const Json& e : above["entries"].items) EXPECT_EQ(e["lba"].i64(), top);
  debug_server_shutdown();
}

}  // namespace
