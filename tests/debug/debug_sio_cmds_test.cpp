// SIO, pad and memory-card commands against the port driven as the guest's
// bus would: the byte trace and its window, the replies in pieces and what
// fits under the reply cap, the card images and their paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/debug/debug_commands.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/sio_diag.h"
#include "control_test_util.h"
#include "debug_test_util.h"
#include "sio_fixture.h"
#include "support/test_support.h"

namespace {

using dbgtest::Json;
using ctltest::run;

// Null outputs ask for the count alone. It counts the bytes traced so far, not the records still
// held, so it can exceed SIO_TRACE_CAP and is also the next sequence number.
uint32_t trace_total() { return sio_get_trace(nullptr, nullptr); }

class SioCommands : public siotest::SioTest {
 protected:
  void SetUp() override {
    SioTest::SetUp();
    sio_set_pad_connected(0, 1);
    // Pad bits are active low, so 0xFFFE means that one button is held.
    sio_set_pad_state_slot(0, 0xFFFE);
  }
  void TearDown() override {
    // The temporary directories are locals of the tests and already gone here, so the card slots
    // are reset before the base fixture closes down.
    memcard_init_slots(nullptr, nullptr);
    SioTest::TearDown();
  }
  // n bytes of a pad poll (01 42 00 ...).
  void poll(size_t n) {
    // resize can also shorten, so n is the length of the whole transaction: 3 gives 01 42 00.
    std::vector<uint8_t> bytes = {0x01, 0x42};
    bytes.resize(n, 0x00);
    transaction(0, bytes);
  }
};

TEST_F(SioCommands, TraceListsTheLastBytes) {
  poll(3);
  const uint32_t total = trace_total();
  const std::string reply = run("sio_trace", "{\"count\":3}");
  const Json j = dbgtest::parse_reply(reply);
  EXPECT_EQ(j["total"].u64(), total);
  ASSERT_EQ(j["count"].u64(), 3u);
  const char* tx[3] = {"0x01", "0x42", "0x00"};
  const char* rx[3] = {"0xFF", "0x41", "0x5A"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(j["entries"][i]["seq"].u64(), total - 3 + i);
    EXPECT_EQ(j["entries"][i]["tx"].str(), tx[i]);
    EXPECT_EQ(j["entries"][i]["rx"].str(), rx[i]);
  }
  // In pieces: the entries on their own lines with "," lines between.
  EXPECT_NE(reply.find("\"entries\":[\n{\"seq\":"), std::string::npos) << reply;
  EXPECT_NE(reply.find("}\n,\n{\"seq\":"), std::string::npos);
  // The closing brackets are a line of their own, and an empty line ends a reply sent in pieces.
  EXPECT_EQ(reply.substr(reply.size() - 4), "]}\n\n");

  const Json all = dbgtest::parse_reply(run("sio_trace", "{\"count\":99999999999}"));
  EXPECT_EQ(all["count"].u64(), total < SIO_TRACE_CAP ? total : SIO_TRACE_CAP) << "every record written";

  const Json st = dbgtest::parse_reply(run("sio_state", "{}"));
  EXPECT_EQ(st["pad_buttons"].str(), "0xFFFE");
  EXPECT_GE(st["tx_writes"].u64(), 3u);
}

// Of the 30 bytes, 10 come before seq and 19 after it, so the default window of 8 + 1 + 16 = 25
// entries is complete.
TEST_F(SioCommands, TraceWindowAroundOneByte) {
  poll(30);
  const uint32_t total = trace_total();
  const uint32_t seq = total - 20;
  const Json j = dbgtest::parse_reply(run("sio_trace_window", "{\"seq\":" + std::to_string(seq) + "}"));
  EXPECT_EQ(j["seq"].u64(), seq);
  EXPECT_EQ(j["oldest"].u64(), total > SIO_TRACE_CAP ? total - SIO_TRACE_CAP : 0);
  ASSERT_EQ(j["emitted"].u64(), 25u) << "8 before, the byte, 16 after";
  EXPECT_EQ(j["entries"][0]["seq"].u64(), seq - 8);
  EXPECT_EQ(j["entries"][24]["seq"].u64(), seq + 16);

  // The default of 16 after would run past the newest record, so just seq and the byte after it
  // remain.
  const Json tail = dbgtest::parse_reply(run("sio_trace_window", "{\"seq\":" + std::to_string(total - 2) + ",\"before\":-3}"));
  ASSERT_EQ(tail["emitted"].u64(), 2u) << "negative bounds are 0; the window ends at the newest";
  EXPECT_EQ(tail["entries"][1]["seq"].u64(), total - 1);

  const std::string missing = "{\"id\":1,\"ok\":false,\"error\":\"missing seq\"}\n";
  EXPECT_EQ(run("sio_trace_window", "{}"), missing);
  EXPECT_EQ(run("sio_trace_window", "{\"seq\":-5}"), missing);
  // The window runs from 2147483647 - 2147483647 = 0 to a sum that no int can hold, and is then
  // cut at the newest record. The expected number is right as long as the total has not passed
  // SIO_TRACE_CAP.
  const Json far = dbgtest::parse_reply(run("sio_trace_window", "{\"seq\":2147483647,\"after\":2147483647,\"before\":2147483647}"));
  EXPECT_EQ(far["emitted"].u64(), total) << "in 64 bits: nothing wraps";
}

TEST_F(SioCommands, PiecesStopWithinTheReplyCap) {
  poll(40);
  const DebugCommand* c = debug_command_find("sio_trace");
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(debug_reply_reserve());
  debug_reply_begin();
  // A reply already nearly full: about 2,000 characters remain.
  std::string filler(DEBUG_REPLY_MAX_CAP - 2 - 2000, 'x');
  // With its newline the filler ends at offset cap - 1 - 2000. The command's own text starts
  // there, and tail is cut at the same offset.
  debug_server_send_line(filler.c_str());
  filler.clear();
  filler.shrink_to_fit();
  // The handler is called directly so that it adds to the reply already open.
  c->handler(9, "{\"count\":40}");
  debug_reply_end();
  size_t len = 0;
  const char* data = debug_reply_data(&len);
  ASSERT_LE(len, size_t{DEBUG_REPLY_MAX_CAP});
  const std::string tail(data + DEBUG_REPLY_MAX_CAP - 1 - 2000, len - (DEBUG_REPLY_MAX_CAP - 1 - 2000));
  const Json j = dbgtest::parse_reply(tail);
  const uint64_t count = j["count"].u64();
  EXPECT_GT(count, 0u);
  EXPECT_LT(count, 40u);
  EXPECT_EQ(j["entries"].size(), count) << "count is what was listed";
  // When space runs short, the older records are left out and the newest is still listed last.
  EXPECT_EQ(j["entries"][count - 1]["seq"].u64(), trace_total() - 1) << "the newest of the window";
}

TEST_F(SioCommands, AuditBurstAndPace) {
  poll(2);
  const std::string audit = run("sio_arm_audit", "{}");
  EXPECT_EQ(audit.rfind("{\"id\":1,\"ok\":true,\"countdown_after_last_card\":", 0), 0u);
  EXPECT_NE(audit.find("\"by_device\":{\n\"card\":{\"tx_total\":"), std::string::npos) << audit;
  EXPECT_NE(audit.find("}\n,\n\"pad\":{"), std::string::npos);
  EXPECT_NE(audit.find("}\n,\n\"none\":{"), std::string::npos);
  EXPECT_EQ(audit.substr(audit.size() - 6), "}\n}}\n\n");
  const Json a = dbgtest::parse_reply(audit);
  EXPECT_EQ(a["by_device"].members.size(), 3u);

  EXPECT_EQ(run("sio_burst_stats", "{}"),
            "{\"id\":1,\"ok\":true,\"calls\":0,\"iters_total\":0,\"iter_max\":0,\"break_idle\":0,\"break_mode_clear\":0,"
            "\"break_capped\":0,\"fires_in_burst\":0,\"last_iters\":0,\"last_break_reason\":\"n/a\"}\n\n");
  const std::string pace = run("pace_state", "{}");
  EXPECT_EQ(pace.substr(pace.size() - 3), "}\n\n");
  const Json p = dbgtest::parse_reply(pace);
  EXPECT_EQ(p["sio_model"].str(), "cycle_paced");
  EXPECT_EQ(p["sio_quantum_cycles"].u64(), 64u);
  EXPECT_EQ(p["bus_owner"].str(), "none");
  // The number of fields is pinned, so adding or removing one has to be matched here.
  EXPECT_EQ(p.members.size(), 19u);
}

TEST_F(SioCommands, CardStatusEscapesPathAndMagic) {
  psx_test::TempDir dir;
  // The hexadecimal escape ends at the dot, which is not a hexadecimal digit, so the name holds
  // one control byte of value 1. With the quote and the backslash, it covers the kinds of
  // character that JSON requires to be escaped.
  const std::string odd = dir.file("we\"ird\\card\x01.mcd");
  std::string image(MEMCARD_SIZE, '\0');
  image[0] = '"';
  image[1] = '\\';
  ASSERT_TRUE(psx_test::write_file(odd, image));
  MemcardSlotConfig cfg = {odd.c_str(), 1, nullptr, 0};
  memcard_init_slots(dir.path().c_str(), &cfg);
  const std::string reply = run("mc_status", "{}");
  const Json j = dbgtest::parse_reply(reply);
  EXPECT_EQ(j["slot0"]["path"].str(), odd);
  EXPECT_NE(reply.find("we\\\"ird\\\\card\\u0001.mcd"), std::string::npos) << reply;
  EXPECT_EQ(j["slot0"]["magic"].str(), "\"\\");
  EXPECT_EQ(j["slot0"]["magic_hex"].str(), "225C");
  EXPECT_EQ(j["slot0"]["present"].kind, Json::kBool);
  EXPECT_TRUE(j["slot0"]["present"].boolean);
  EXPECT_FALSE(j["slot1"]["present"].boolean);
  EXPECT_EQ(j["slot1"]["path"].str(), "");
}

// The order is slot, offset, length and then the read, so a line with two bad fields names the
// earlier one. Offset 131072 is the card size: it passes the offset check but leaves nothing to
// read. A length is clamped to what remains, so from 131000 the default of 256 becomes 72. A
// length that is not a number counts as absent and gives 256.
TEST_F(SioCommands, CardBufferChecksInOrder) {
  psx_test::TempDir dir;
  MemcardSlotConfig cfg = {nullptr, 1, nullptr, 0};
  // No path is given and no image was written, yet slot 0 must hold a card here, while slot 1
  // stays empty.
  memcard_init_slots(dir.path().c_str(), &cfg);
  struct Row {
    const char* line;
    const char* error;  // null: success
    int len;
  } rows[] = {
      {"{\"slot\":2}", "bad slot", 0},
      {"{\"slot\":-1,\"offset\":-1}", "bad slot", 0},
      {"{\"offset\":-1}", "bad offset", 0},
      {"{\"offset\":131073,\"len\":0}", "bad offset", 0},
      {"{\"len\":0}", "bad len", 0},
      {"{\"len\":\"abc\"}", nullptr, 256},
      {"{\"offset\":131072}", "slot empty or read failed", 0},
      {"{\"slot\":1}", "slot empty or read failed", 0},
      {"{\"offset\":131000}", nullptr, 72},
      {"{\"len\":99999999999}", nullptr, MEMCARD_SIZE},
  };
  for (const Row& r : rows) {
    const std::string reply = run("card_buffer_dump", r.line);
    if (r.error) {
      EXPECT_EQ(reply, std::string("{\"id\":1,\"ok\":false,\"error\":\"") + r.error + "\"}\n") << r.line;
    } else {
      const Json j = dbgtest::parse_reply(reply);
      EXPECT_EQ(j["len"].u64(), static_cast<uint64_t>(r.len)) << r.line;
      EXPECT_EQ(j["hex"].str().size(), 2u * r.len) << r.line;
    }
  }
  // The dump uses lower-case digits, unlike magic_hex in mc_status, which is upper case.
  EXPECT_EQ(run("card_buffer_dump", "{\"len\":4}"),
            "{\"id\":1,\"ok\":true,\"slot\":0,\"offset\":0,\"len\":4,\"hex\":\"4d430000\"}\n");
}

}  // namespace
