// The parity and device traces: what the recorders keep (thread filter,
// watched writes, the trigger), and their commands' replies.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "frontend/frontend_hooks.h"
#include "runtime/core/fntrace.h"
#include "runtime/debug/traces.h"
#include "runtime/memory/memory.h"
#include "control_test_util.h"
#include "debug_test_util.h"

namespace {

using dbgtest::Json;

// Two thread addresses for the filter test: the first is the watched thread, the second any other.
constexpr uint32_t kTcb = 0xA000E35Cu;
constexpr uint32_t kOtherTcb = 0xA000E3E4u;

// Guest words for the parity recorder: the current-thread pointer at 0x108
// points at a word holding the current TCB.
struct FakeGuest {
  // Keyed by the exact address the recorder asks for, with no mirroring: 0x1000 and 0x80001000 are
  // separate words here.
  std::map<uint32_t, uint32_t> words;
  // Counts the calls of read_fake, so a test can prove that the recorder never touched the guest.
  uint32_t reads = 0;
  void set_current(uint32_t tcb) {
    words[0x108] = 0x1000;
    words[0x1000] = tcb;
  }
};

uint32_t read_fake(void* user, uint32_t address) {
  FakeGuest* g = static_cast<FakeGuest*>(user);
  ++g->reads;
  // Looked up with find because operator[] would add the missing word; an address that was never
  // set reads 0.
  auto it = g->words.find(address);
  return it == g->words.end() ? 0 : it->second;
}

class Traces : public ::testing::Test {
 protected:
  void SetUp() override {
    // A frame number other than 0 shows that records really copy it, as an unfilled field would
    // read 0.
    s_frame_count = 7;
    // The arguments are the watched TCB (0 for every thread), the trigger target (0 for none), the
    // offsets of epc and state inside the TCB, then the watch list and its count.
    parity_trace_config(0, 0, 136, 0, nullptr, 0);
    parity_trace_arm(1);
    // The recorders are global and outlive a test, so both are emptied here for totals and
    // sequence numbers to start at 0.
    parity_trace_reset();
    device_trace_arm(1);
    device_trace_reset();
  }
  void TearDown() override {
    parity_trace_arm(0);
    device_trace_arm(0);
    s_frame_count = 0;
  }
  // The pc, ra and sp are fixed, so tests vary just the kind, the target and the guest's words.
  // The dump test expects these three values in its text.
  void record(int kind, uint32_t target) { parity_trace_record(kind, 0x80010000u, 0x80020000u, 0x801FFF00u, target, read_fake, &guest); }
  FakeGuest guest;
};

TEST_F(Traces, ConfigurationClampsTheWatchCount) {
  const uint32_t watch[8] = {0x80001000, 0x80001004, 0x80001008, 0x8000100C, 0x80001010, 0x80001014, 0x80001018, 9};
  // Eight addresses are offered but a record has six slots; the last two must be dropped and not
  // written past the array.
  parity_trace_config(0, 0, 136, 0, watch, 8);
  for (uint32_t i = 0; i < 8; ++i) guest.words[watch[i]] = 0x100 + i;
  record(PARITY_KIND_DISPATCH, 0x80030000);
  ParityRecord r;
  ASSERT_EQ(parity_trace_get(&r, 1), 1u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r.w[i], 0x100u + i) << i;

  // The guest still holds 0x102 at the third address, so a 0 in that slot proves that the shorter
  // count took effect.
  parity_trace_config(0, 0, 136, 0, watch, 2);
  record(PARITY_KIND_DISPATCH, 0x80030000);
  parity_trace_get(&r, 1);
  EXPECT_EQ(r.w[1], 0x101u);
  EXPECT_EQ(r.w[2], 0u) << "slots past the count read 0";
  // A count of 4 with no list must not be followed into the null pointer.
  parity_trace_config(0, 0, 136, 0, nullptr, 4);
  record(PARITY_KIND_DISPATCH, 0x80030000);
  parity_trace_get(&r, 1);
  EXPECT_EQ(r.w[0], 0u) << "no list: every slot 0";
}

TEST_F(Traces, WatchedThreadFiltersRecordsButNotWrites) {
  const uint32_t watch[2] = {0x801FEB78u, 0x8006D9ACu};
  parity_trace_config(kTcb, 0, 136, 0, watch, 2);
  // The epc offset was configured as 136 and the state offset as 0, so these two words must come
  // back as epc and state.
  guest.words[kTcb + 136] = 0x80012345;
  guest.words[kTcb] = 0x4000;
  guest.set_current(kTcb);
  record(PARITY_KIND_DISPATCH, 0x80040000);
  ASSERT_EQ(parity_trace_total(), 1u);
  ParityRecord r;
  parity_trace_get(&r, 1);
  EXPECT_EQ(r.cur_tcb, kTcb);
  EXPECT_EQ(r.epc, 0x80012345u);
  EXPECT_EQ(r.state, 0x4000u) << "state offset 0";
  EXPECT_EQ(r.frame, 7u);

  guest.set_current(kOtherTcb);
  // Although this record is dropped, it leaves kOtherTcb as the last thread seen. The write noted
  // next has no guest reader of its own and takes its TCB from there.
  record(PARITY_KIND_DISPATCH, 0x80040000);
  EXPECT_EQ(parity_trace_total(), 1u) << "another thread's dispatch is not recorded";
  // ... but its store to a watched word is noted with its TCB.
  parity_trace_note_write(0x001FEB78u, 4, 0x80050010u);
  // Noted writes only become visible through a record, and the filter keeps those of kTcb alone,
  // so the watched thread has to be current again.
  guest.set_current(kTcb);
  record(PARITY_KIND_YIELD, 0x80040000);
  parity_trace_get(&r, 1);
  EXPECT_EQ(r.kind, static_cast<uint32_t>(PARITY_KIND_YIELD));
  EXPECT_EQ(r.wwpc[0], 0x80050010u);
  EXPECT_EQ(r.wwt[0], kOtherTcb);
  EXPECT_EQ(r.wwf[0], 7u);
  EXPECT_EQ(r.wwpc[1], 0u);

  // No current thread: the pointer at 0x108 is 0.
  parity_trace_config(0, 0, 136, 0, watch, 2);
  guest.words[0x108] = 0;
  record(PARITY_KIND_DISPATCH, 0x80040000);
  parity_trace_get(&r, 1);
  EXPECT_EQ(r.cur_tcb, 0u);
  EXPECT_EQ(r.epc, 0u) << "no watched TCB: no TCB words";
}

TEST_F(Traces, WritesOverlapOnTheLow29Bits) {
  const uint32_t watch[1] = {0x80001000u};
  // The watched word covers 0x1000 to 0x1003 once addresses are cut to 29 bits, so 0xA0001002 hits
  // it. Four bytes at 0xFFF reach 0x1002 and overlap, while four at 0xFFC end at 0xFFF and miss. A
  // size of 0 counts as one byte: noted at 0x1003, not at 0xFFF.
  struct Case {
    uint32_t address, size;
    bool noted;
  } cases[] = {
      {0x00001000, 4, true},  {0xA0001002, 1, true},  {0x00000FFF, 4, true},  {0x00000FFF, 1, false},
      {0x00000FFF, 2, true},  {0x00001003, 0, true},  {0x00001004, 4, false}, {0x00000FFC, 4, false},
      {0x00000FFF, 0, false},
  };
  for (const Case& c : cases) {
    // Configuring again forgets the writer noted by the case before, which would otherwise show up
    // in a case that expects 0.
    parity_trace_config(0, 0, 136, 0, watch, 1);
    parity_trace_note_write(c.address, c.size, 0x1234);
    record(PARITY_KIND_DISPATCH, 0);
    ParityRecord r;
    parity_trace_get(&r, 1);
    EXPECT_EQ(r.wwpc[0], c.noted ? 0x1234u : 0u) << std::hex << c.address << " size " << c.size;
  }
}

TEST_F(Traces, GuestStoresReachTheWatchesThroughTheirPages) {
  // The stores below go through the real memory functions and not the fake guest, so guest memory
  // has to exist first.
  dbgtest::init_memory();
  const uint32_t watch[2] = {0x80001FFEu, 0x80100000u};  // the first straddles into page 2
  parity_trace_config(0, 0, 136, 0, watch, 2);
  // Bit n stands for the 4 KiB page n. The word at 0x1FFE runs to 0x2001, so it needs both page 1
  // and page 2; the other watch lies in page 256, beyond this first array element.
  EXPECT_NE(g_parity_watch_pages[0] & (1u << 1), 0u);
  EXPECT_NE(g_parity_watch_pages[0] & (1u << 2), 0u);
  EXPECT_EQ(g_parity_watch_pages[0] & (1u << 3), 0u) << "a page no store to a watched word touches";
  // No guest code runs here, so the pc that a noted write reports is set by hand. A different
  // value before each store shows which of them was noted.
  g_debug_last_store_pc = 0x80012340u;
  psx_write_word(0x80001FFCu, 1);  // page 1, its last two bytes overlap the watch
  g_debug_last_store_pc = 0x80012344u;
  psx_write_byte(0x80100003u, 2);
  g_debug_last_store_pc = 0x80012348u;
  // This shares its page with the second watch, so the page test lets it through and the exact
  // overlap test has to reject it. If noted, it would replace 0x80012344 below.
  psx_write_word(0x80100004u, 3);  // next to the watch: not noted
  record(PARITY_KIND_DISPATCH, 0);
  ParityRecord r;
  parity_trace_get(&r, 1);
  EXPECT_EQ(r.wwpc[0], 0x80012340u);
  EXPECT_EQ(r.wwpc[1], 0x80012344u);
  parity_trace_arm(0);
  for (uint32_t w : g_parity_watch_pages) EXPECT_EQ(w, 0u) << "unarmed: the store path skips every page";
}

TEST_F(Traces, TriggerFreezesUntilReset) {
  const uint32_t watch[1] = {0x80001000u};
  parity_trace_config(0, 0x800CD3F8u, 136, 0, watch, 1);
  EXPECT_EQ(g_parity_trace_live, 1);
  record(PARITY_KIND_DISPATCH, 0x80040000);
  // The record that hits the trigger target is still kept, with its kind changed to "trigger", and
  // only later ones are refused. That makes the total 2.
  record(PARITY_KIND_DISPATCH, 0x800CD3F8u);
  EXPECT_TRUE(parity_trace_is_frozen());
  EXPECT_EQ(g_parity_trace_live, 0) << "the store path stops noting";
  record(PARITY_KIND_DISPATCH, 0x80040000);
  parity_trace_note_write(0x1000, 4, 0x55);
  EXPECT_EQ(parity_trace_total(), 2u);
  ParityRecord r[2];
  // Asks for more than is held; the two records there are come back oldest first, so r[1] is the
  // trigger.
  ASSERT_EQ(parity_trace_get(r, 5), 2u);
  EXPECT_STREQ(parity_kind_str(static_cast<int>(r[1].kind)), "trigger");
  EXPECT_EQ(r[1].target, 0x800CD3F8u);

  // Frozen and armed are separate states: the trigger left the recorder armed, so a reset alone
  // sets it going again.
  const std::string reply = ctltest::run("parity_ctl", "{\"cmd\":\"parity_ctl\",\"reset\":1}");
  EXPECT_EQ(reply, "{\"id\":1,\"ok\":true,\"armed\":1,\"frozen\":0,\"total\":0}\n\n");
  EXPECT_EQ(g_parity_trace_live, 1);
  record(PARITY_KIND_DISPATCH, 0x80040000);
  parity_trace_get(r, 1);
  EXPECT_EQ(r[0].wwpc[0], 0u) << "the reset forgot the writers";
  EXPECT_EQ(r[0].seq, 0u);
}

TEST_F(Traces, CtlArmsOnlyForZeroOrOne) {
  // One record in the trace shows in the replies that arming and disarming keep it while a reset
  // drops it.
  record(PARITY_KIND_DISPATCH, 1);
  // The rows run in order and each starts from the state the last one left. Arming with 2, -1 or
  // "abc" must leave armed as it was, which is 1, 0 and 1 in turn.
  struct Row {
    const char* line;
    const char* reply;
  } rows[] = {
      {"{\"arm\":2}", "{\"id\":1,\"ok\":true,\"armed\":1,\"frozen\":0,\"total\":1}\n\n"},
      {"{\"arm\":0}", "{\"id\":1,\"ok\":true,\"armed\":0,\"frozen\":0,\"total\":1}\n\n"},
      {"{\"arm\":-1}", "{\"id\":1,\"ok\":true,\"armed\":0,\"frozen\":0,\"total\":1}\n\n"},
      {"{\"reset\":1,\"arm\":1}", "{\"id\":1,\"ok\":true,\"armed\":1,\"frozen\":0,\"total\":0}\n\n"},
      {"{\"arm\":\"abc\"}", "{\"id\":1,\"ok\":true,\"armed\":1,\"frozen\":0,\"total\":0}\n\n"},
  };
  for (const Row& r : rows) EXPECT_EQ(ctltest::run("parity_ctl", r.line), r.reply) << r.line;
  device_trace_note(2, 5);
  EXPECT_EQ(ctltest::run("devtrace_ctl", "{\"arm\":0}"), "{\"id\":1,\"ok\":true,\"armed\":0,\"total\":1}\n\n");
  // Comes after the disarm, so the total must stay at the single event noted before it.
  device_trace_note(2, 5);
  EXPECT_EQ(device_trace_total(), 1u) << "unarmed: nothing recorded";
  EXPECT_EQ(ctltest::run("devtrace_ctl", "{\"reset\":1,\"arm\":1}"),
            "{\"id\":1,\"ok\":true,\"armed\":1,\"total\":0}\n\n");
}

TEST_F(Traces, ParityDumpEntriesAndCollapse) {
  EXPECT_EQ(ctltest::run("parity_dump", "{}"),
            "{\"id\":1,\"ok\":true,\"total\":0,\"armed\":1,\"frozen\":0,\"count\":0,\"entries\":[],\"emitted\":0}\n\n");
  const uint32_t watch[2] = {0x80001000u, 0x80001004u};
  parity_trace_config(0, 0, 136, 0, watch, 2);
  guest.set_current(kTcb);
  guest.words[0x80001000u] = 0xAB;
  // Comes before any record of this test, so no thread has been seen yet and the dump shows 0 in
  // wwt, although the guest's current thread is already set.
  parity_trace_note_write(0x1004, 4, 0x80011111u);
  // The cycle stands still while the test runs, so this one value is expected both as the cycle of
  // the record and as that of the noted write.
  const uint64_t cycle = parity_host_cycle();
  // The three differ in their target alone, which does not count as a new state, so the
  // transitions dump folds them into one entry.
  for (int i = 0; i < 3; ++i) record(PARITY_KIND_DISPATCH, 0x80030000u + i);
  guest.words[0x80001000u] = 0xAC;  // a new state: the next dispatch differs
  record(PARITY_KIND_DISPATCH, 0x80030100u);
  record(PARITY_KIND_YIELD, 0x80030200u);

  // A count picks the newest records, so this must be the yield with sequence number 4.
  const std::string one = ctltest::run("parity_dump", "{\"count\":1}");
  const std::string c = std::to_string(cycle);
  EXPECT_EQ(one, "{\"id\":1,\"ok\":true,\"total\":5,\"armed\":1,\"frozen\":0,\"count\":1,\"entries\":[{\"seq\":4,"
                 "\"frame\":7,\"cycle\":" + c + ",\"reps\":1,\"kind\":\"yield\",\"cur_tcb\":\"0xA000E35C\",\"pc\":\"0x80010000\","
                 "\"ra\":\"0x80020000\",\"sp\":\"0x801FFF00\",\"epc\":\"0x00000000\",\"state\":\"0x00000000\","
                 "\"target\":\"0x80030200\",\"w\":[\"0x000000AC\",\"0x00000000\",\"0x00000000\",\"0x00000000\","
                 "\"0x00000000\",\"0x00000000\"],\"wwpc\":[\"0x00000000\",\"0x80011111\",\"0x00000000\",\"0x00000000\","
                 "\"0x00000000\",\"0x00000000\"],\"wwcy\":[0," + c + ",0,0,0,0],\"wwf\":[0,7,0,0,0,0],\"wwt\":["
                 "\"0x00000000\",\"0x00000000\",\"0x00000000\",\"0x00000000\",\"0x00000000\",\"0x00000000\"]}],"
                 "\"emitted\":1}\n\n");

  const Json all = dbgtest::parse_reply(ctltest::run("parity_dump", "{\"transitions\":1}"));
  EXPECT_EQ(all["count"].u64(), 5u);
  // Five records make three runs: three equal dispatches, the dispatch after the watched word
  // became 0xAC, and the yield.
  ASSERT_EQ(all["emitted"].u64(), 3u);
  EXPECT_EQ(all["entries"][0]["seq"].u64(), 2u) << "the last of the three equal dispatches";
  EXPECT_EQ(all["entries"][0]["reps"].u64(), 3u);
  EXPECT_EQ(all["entries"][1]["reps"].u64(), 1u);
  EXPECT_EQ(all["entries"][2]["kind"].str(), "yield");
  EXPECT_EQ(dbgtest::parse_reply(ctltest::run("parity_dump", "{\"count\":0}"))["count"].u64(), 1u) << "a count below 1 is 1";
}

TEST_F(Traces, FullParityDumpStopsWithinItsText) {
  const uint32_t watch[6] = {0x80001000u, 0x80001004u, 0x80001008u, 0x8000100Cu, 0x80001010u, 0x80001014u};
  parity_trace_config(0, 0, 136, 0, watch, 6);
  // Five more than the recorder holds, so numbers 0 to 4 are overwritten and the oldest one left
  // is 5.
  for (uint32_t i = 0; i < PARITY_TRACE_RECORDS + 5; ++i) record(PARITY_KIND_DISPATCH, i);
  const std::string reply = ctltest::run("parity_dump", "{\"cmd\":\"parity_dump\"}");
  EXPECT_LE(reply.size(), 12582912u + 1);
  EXPECT_EQ(reply.substr(reply.size() - 2), "\n\n");
  const Json j = dbgtest::parse_reply(reply);
  EXPECT_EQ(j["total"].u64(), PARITY_TRACE_RECORDS + 5u);
  EXPECT_EQ(j["count"].u64(), PARITY_TRACE_RECORDS);
  // The dump reaches its size limit before its last record. It must then stop after a whole entry,
  // close the JSON and report how many entries it really wrote. As they go out oldest first, the
  // newest are the ones left out.
  const uint64_t emitted = j["emitted"].u64();
  EXPECT_GT(emitted, 10000u);
  EXPECT_LT(emitted, PARITY_TRACE_RECORDS);
  EXPECT_EQ(j["entries"].size(), emitted);
  EXPECT_EQ(j["entries"][0]["seq"].u64(), 5u) << "the oldest held record first";
}

TEST_F(Traces, DeviceDumpFilters) {
  EXPECT_EQ(ctltest::run("devtrace_dump", "{}"),
            "{\"id\":1,\"ok\":true,\"total\":0,\"armed\":1,\"count\":0,\"events\":[],\"emitted\":0}\n\n");
  // Cycles through the sources 0 to 10 and overruns the window of 65536, so the first 4464 events
  // fall outside it.
  for (int i = 0; i < 70000; ++i) device_trace_note(i % 11, i);
  const DeviceRecord* last = device_trace_at(device_trace_total() - 1);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->source, 69999u % 11);
  EXPECT_STREQ(device_source_str(7), "sio0");
  EXPECT_STREQ(device_source_str(11), "?");
  EXPECT_STREQ(device_source_str(-1), "?");

  const Json sio = dbgtest::parse_reply(ctltest::run("devtrace_dump", "{\"src\":7}"));
  EXPECT_EQ(sio["count"].u64(), 65536u) << "the default window";
  uint64_t expect = 0;
  // The source filter works inside the window and does not widen it: count stays 65536 while only
  // the matching events from 4464 on, 5957 of them, are written.
  for (int i = 70000 - 65536; i < 70000; ++i) expect += i % 11 == 7;
  EXPECT_EQ(sio["emitted"].u64(), expect);
  EXPECT_EQ(sio["events"][0]["src"].str(), "sio0");
  EXPECT_EQ(sio["events"][0]["srcn"].u64(), 7u);

  const Json tail = dbgtest::parse_reply(ctltest::run("devtrace_dump", "{\"count\":3}"));
  ASSERT_EQ(tail["emitted"].u64(), 3u);
  EXPECT_EQ(tail["events"][2]["detail"].u64(), 69999u);
  EXPECT_EQ(tail["events"][0]["seq"].u64(), 69997u);
  EXPECT_EQ(tail["events"][0]["frame"].u64(), 7u);

  // Cycle bounds as 64-bit text: every record has the same cycle here.
  const uint64_t cycle = last->cycle;
  // The range from cycle to cycle + 1 holds every event and one that ends at cycle holds none. The
  // bounds are sent both as a bare number and as a string, since both forms must work.
  const std::string lo = std::to_string(cycle), hi = std::to_string(cycle + 1);
  EXPECT_EQ(dbgtest::parse_reply(ctltest::run("devtrace_dump", "{\"count\":3,\"cyc_lo\":" + lo + ",\"cyc_hi\":\"" + hi + "\"}"))
                ["emitted"].u64(), 3u);
  EXPECT_EQ(dbgtest::parse_reply(ctltest::run("devtrace_dump", "{\"count\":3,\"cyc_hi\":\"" + lo + "\"}"))["emitted"].u64(),
            0u) << "the upper bound is exclusive";
}

TEST(TracesUnarmed, NothingRecordsAndDumpsStayEmpty) {
  parity_trace_arm(0);
  device_trace_arm(0);
  FakeGuest g;
  // This test does without the fixture and its reset, so records of earlier tests may still be
  // there; it compares with the total found and not with 0.
  const uint64_t before = parity_trace_total();
  parity_trace_record(0, 1, 2, 3, 4, read_fake, &g);
  EXPECT_EQ(g.reads, 0u) << "one armed test and nothing more";
  EXPECT_EQ(parity_trace_total(), before);
  EXPECT_EQ(g_parity_trace_live, 0);
  parity_trace_arm(1);
  parity_trace_record(0, 1, 2, 3, 4, nullptr, nullptr);  // no reader: nothing
  EXPECT_EQ(parity_trace_total(), before);
  parity_trace_arm(0);
}

}  // namespace
