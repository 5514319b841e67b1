/*
 * Records events into the process-wide debug ring, then reads them back by sequence number or
 * dumps them as JSON to a file or a caller's buffer. An entry takes its context from globals such
 * as i_stat and g_debug_last_store_pc when it is recorded, so a test sets those first and zeroes
 * them afterwards. The ring is shared too: a test clears it before recording, which also restarts
 * the numbering at 0.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "psx_runtime.h"
#include "runtime/core/dispatch.h"
#include "runtime/debug/event_ring.h"
#include "runtime/memory/memory.h"
#include "support/test_support.h"

namespace {

TEST(EventRing, EntriesCarryTheContextOfTheirMoment) {
  event_ring_clear();
  i_stat = 0x85;
  i_mask = 0x7F;
  g_debug_last_store_pc = 0x80011234u;
  g_debug_current_func_addr = 0x00000540u;
  // The aux argument is read back as an unsigned 32-bit value, so -1 returns as 0xFFFFFFFF; the
  // plain record call on the next line leaves aux at 0.
  event_ring_record_aux(EVENT_RING_DMA_KICK, 2, -1);
  event_ring_record(EVENT_RING_DEQ, 0x18);
  ASSERT_EQ(event_ring_total(), 2u);

  EventRingEntry e;
  ASSERT_TRUE(event_ring_get(0, &e));
  EXPECT_EQ(e.seq, 0u);
  EXPECT_EQ(e.cycle, psx_get_cycle_count());
  EXPECT_EQ(e.kind, EVENT_RING_DMA_KICK);
  EXPECT_EQ(e.detail, 2);
  EXPECT_EQ(e.aux, 0xFFFFFFFFu);
  EXPECT_EQ(e.istat, 0x85u);
  EXPECT_EQ(e.imask, 0x7Fu);
  EXPECT_EQ(e.pc, 0x80011234u);
  EXPECT_EQ(e.func, 0x540u);
  EXPECT_EQ(e.mode, 1);  // compiled code: no overlay, not interpreting
  ASSERT_TRUE(event_ring_get(1, &e));
  EXPECT_EQ(e.kind, EVENT_RING_DEQ);
  EXPECT_EQ(e.aux, 0u);
  // Two records own numbers 0 and 1, so asking for the total itself is refused.
  EXPECT_FALSE(event_ring_get(2, &e));

  i_stat = i_mask = 0;
  g_debug_last_store_pc = 0;
  g_debug_current_func_addr = 0;
}

TEST(EventRing, HoldsTheLast65536Entries) {
  event_ring_clear();
  // aux repeats the sequence number, so an entry read back from the wrong slot would show a
  // different value.
  for (int i = 0; i < 70000; ++i) event_ring_record_aux(EVENT_RING_ENQ, 28, i);
  EXPECT_EQ(event_ring_total(), 70000u);
  EventRingEntry e;
  // 70000 - 65536 = 4464 is the oldest number still held; 4463 is the newest one already
  // overwritten.
  EXPECT_FALSE(event_ring_get(4463, &e));
  ASSERT_TRUE(event_ring_get(4464, &e));
  EXPECT_EQ(e.seq, 4464u);
  EXPECT_EQ(e.aux, 4464u);
  ASSERT_TRUE(event_ring_get(69999, &e));
  EXPECT_EQ(e.aux, 69999u);
  event_ring_clear();
  EXPECT_EQ(event_ring_total(), 0u);
  EXPECT_FALSE(event_ring_get(0, &e));
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character after a match's start, not after its end, so overlapping
  // matches would count too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(EventRingDump, FileHoldsTheLast65536OldestFirst) {
  psx_test::TempDir dir;
  event_ring_clear();
  const std::string path = dir.file("ring.json");
  // The result is the number of entries written, so 0 is a successful dump of an empty ring;
  // failure is -1.
  EXPECT_EQ(event_ring_dump_file(path.c_str()), 0);
  EXPECT_EQ(psx_test::read_file(path), "[]\n");
  for (int i = 0; i < 70000; ++i) event_ring_record_aux(EVENT_RING_ENQ, 28, i);
  EXPECT_EQ(event_ring_dump_file(path.c_str()), 65536);
  const std::string text = psx_test::read_file(path);
  EXPECT_EQ(count(text, "{\"seq\":"), 65536u);
  // rfind limited to position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(text.rfind("[{\"seq\":4464,", 0), 0u);
  EXPECT_NE(text.find("},\n{\"seq\":4465,"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 3), "}]\n");
  EXPECT_EQ(event_ring_dump_file((dir.path() + "/missing/x.json").c_str()), -1);
  event_ring_clear();
}

// A report of ours: a link at its name is replaced, never followed.
TEST(EventRingDump, TheFileReplacesALinkAtItsName) {
  psx_test::TempDir dir;
  event_ring_clear();
  const std::string path = dir.file("event_ring.json");
  ASSERT_TRUE(psx_test::write_file(dir.file("outside.txt"), "the user's"));
  ASSERT_EQ(symlink(dir.file("outside.txt").c_str(), path.c_str()), 0);
  EXPECT_EQ(event_ring_dump_file(path.c_str()), 0);
  EXPECT_EQ(psx_test::read_file(dir.file("outside.txt")), "the user's");
  struct stat st;
  // lstat reports on the name itself; stat would follow a surviving link and see a regular file
  // either way.
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(psx_test::read_file(path), "[]\n");
}

TEST(EventRingDump, JsonLastNAlwaysClosed) {
  event_ring_clear();
  std::vector<char> buf(8192);
  int n = event_ring_dump_json(buf.data(), static_cast<int>(buf.size()), 0);
  EXPECT_EQ(std::string(buf.data(), n), "{\"total\":0,\"events\":[]}");

  i_stat = 0x4;
  event_ring_record_aux(EVENT_RING_DMA_DONE, 3, 0x1234);
  for (int i = 0; i < 300; ++i) event_ring_record(EVENT_RING_IRQ_GATE, 1);
  n = event_ring_dump_json(buf.data(), static_cast<int>(buf.size()), 2);
  std::string text(buf.data(), n);
  // The DMA_DONE record is number 0 and the 300 gates are 1 to 300, so the last two of 301 begin
  // at 299.
  EXPECT_EQ(text.rfind("{\"total\":301,\"events\":[{\"seq\":299,", 0), 0u) << text;
  EXPECT_EQ(count(text, "\"kind\":\"IRQ_GATE\""), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "]}");

  // The default count is 256; a big buffer holds them all.
  std::vector<char> big(1 << 20);
  n = event_ring_dump_json(big.data(), static_cast<int>(big.size()), -5);
  EXPECT_EQ(count(std::string(big.data(), n), "{\"seq\":"), 256u);

  // Entries stop at size - 600: a buffer with no more room holds none.
  for (int size : {620, 700, 1200}) {
    std::vector<char> small(size, '#');
    n = event_ring_dump_json(small.data(), size, 50);
    text.assign(small.data(), n);
    EXPECT_LT(n, size);
    EXPECT_EQ(text.substr(text.size() - 2), "]}") << size;
    // 620 - 600 leaves 20 bytes, fewer than the 23 characters of the opening text with its total
    // of 301, so no entry fits and only the closing brackets follow.
    if (size == 620) {
      EXPECT_EQ(count(text, "{\"seq\":"), 0u);
    }
  }
  event_ring_clear();
  i_stat = 0;
}

TEST(EventRingDump, NamesOutsideTheirTables) {
  EXPECT_STREQ(event_ring_kind_name(0), "NONE");
  EXPECT_STREQ(event_ring_kind_name(1), "IRQ_DELIVER");
  EXPECT_STREQ(event_ring_kind_name(10), "DEQ");
  // Valid kinds run from 1 to 10; 0 and 11 sit just outside and share the fallback name.
  EXPECT_STREQ(event_ring_kind_name(11), "NONE");
  EXPECT_STREQ(event_ring_mode_name(0), "UNKNOWN");
  EXPECT_STREQ(event_ring_mode_name(3), "INTERP");
  EXPECT_STREQ(event_ring_mode_name(4), "UNKNOWN");
  event_ring_clear();
  // A kind outside the table is still stored and dumped; only its name falls back to NONE.
  event_ring_record(0, 0);
  event_ring_record(200, 0);
  char buf[4096];
  int n = event_ring_dump_json(buf, sizeof buf, 2);
  EXPECT_EQ(count(std::string(buf, n), "\"kind\":\"NONE\""), 2u);
  EXPECT_EQ(count(std::string(buf, n), "\"mode\":\"STATIC\""), 2u);
  event_ring_clear();
}

}  // namespace
