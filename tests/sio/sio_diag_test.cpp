// SIO diagnostics: transaction records and their close reasons, the torn
// read, the unstick pulses and I_MASK holds, the present hold, the card-data
// write watch, the read summary and the rings' allocation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "runtime/core/psx_switch.h"
#include "runtime/core/timebase.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/sio_diag.h"
#include "runtime/memory/io_router.h"
#include "runtime/memory/memory.h"
#include "sio_fixture.h"
#include "support/test_support.h"

namespace siotest {
namespace {

// Offsets from the start of guest RAM, not guest addresses, because guest_word adds them to the
// RAM pointer.
constexpr uint32_t kResultWord = 0x0A6C10, kWaitWord = 0x0B4E30, kDoneWord = 0x0B4E38;

void guest_word(uint32_t off, uint32_t v) { std::memcpy(memory_get_ram_ptr() + off, &v, 4); }

// Gives the first count bytes the console sends in a sector read. The whole exchange takes 140 (6
// listed here and 134 zeros), so a smaller count leaves the read unfinished, and one below 6 cuts
// into the sector number.
std::vector<uint8_t> read_bytes(uint16_t sector, size_t count) {
  std::vector<uint8_t> b = {0x81, 0x52, 0x00, 0x00, uint8_t(sector >> 8), uint8_t(sector)};
  b.resize(count, 0x00);
  return b;
}

class SioDiag : public SioTest {
 protected:
  void SetUp() override {
    SioTest::SetUp();
    // The variable goes before the switches are reset, so a value from the shell or an earlier
    // test does not decide this one.
    unsetenv("PSX_RUK_CARD_UNSTICK");
    psx_switch_reset_for_tests();
    // Unlike SioCard, this fixture enables both slots, so a test that wants an absent card has to
    // unbind one itself.
    MemcardSlotConfig cfg = {nullptr, 1, nullptr, 1};
    memcard_init_slots(dir_.path().c_str(), &cfg);
  }
  void TearDown() override {
    // Unbinds the cards while their folder still exists, since dir_ is destroyed after TearDown.
    memcard_init_slots(nullptr, nullptr);
    unsetenv("PSX_RUK_CARD_UNSTICK");
    psx_switch_reset_for_tests();
    SioTest::TearDown();
  }
  static void set_unstick(const char* value) {
    setenv("PSX_RUK_CARD_UNSTICK", value, 1);
    psx_switch_reset_for_tests();
  }
  // The newest closed transaction record.
  static SioCardTxn last_txn() {
    const SioCardTxn* ring = nullptr;
    uint32_t idx = 0;
    sio_get_card_txns(&ring, &idx, nullptr);
    EXPECT_NE(ring, nullptr);
    // idx is the slot the next record will take, so the newest is one behind it. Adding the
    // capacity first keeps the subtraction from passing below zero: idx 0 gives slot SIO_TXN_CAP -
    // 1.
    return ring ? ring[(idx + SIO_TXN_CAP - 1) % SIO_TXN_CAP] : SioCardTxn{};
  }
  // The running count of closed records. It keeps counting past the ring's capacity, so a record's
  // number modulo SIO_TXN_CAP is its slot.
  static uint32_t txns() { return sio_get_card_txns(nullptr, nullptr, nullptr); }
  // Copies the entries logged after count_before, oldest first. Entry n sits in slot n %
  // SIO_HANDOFF_CAP, so the result is right as long as no more than SIO_HANDOFF_CAP entries were
  // added in between.
  static std::vector<SioCardHandoff> handoffs_since(uint32_t count_before) {
    uint32_t idx = 0, count = 0;
    const SioCardHandoff* ring = sio_get_card_handoff(&idx, &count);
    std::vector<SioCardHandoff> out;
    for (uint32_t n = count_before; n < count; ++n) out.push_back(ring[n % SIO_HANDOFF_CAP]);
    return out;
  }
  static uint32_t handoff_count() {
    uint32_t count = 0;
    sio_get_card_handoff(nullptr, &count);
    return count;
  }
  // The game's card code waiting for an interrupt: result 0, wait 1, done 0.
  static void card_code_waiting() {
    guest_word(kResultWord, 0);
    guest_word(kWaitWord, 1);
    guest_word(kDoneWord, 0);
  }

  psx_test::TempDir dir_;
};

TEST_F(SioDiag, CloseReasons) {
  // The state column is the protocol state when the record closed. It moves on by one with each of
  // the ten bytes before the sector data and then stays at 10 during the data: a read cut after 8
  // bytes closes in state 8, one cut after 20 in state 10.
  struct Case {
    const char* what;
    std::function<void()> run;
    uint8_t reason;
    uint8_t state;
  } cases[] = {
      {"completed read", [&] { transaction(0, read_bytes(0, 140)); }, SIO_TXN_DONE, 0},
      {"refused command", [&] { transaction(0, {0x81, 0x33, 0x00}); }, SIO_TXN_REFUSED, 0},
      {"select dropped", [&] { transaction(0, read_bytes(0, 20)); }, SIO_TXN_ENDED, 10},
      {"absent card", [&] { memcard_rebind_path(1, ""); transaction(1, {0x81}); }, SIO_TXN_ENDED, 0},
      {"reset", [&] { transaction(0, read_bytes(0, 8), false); ctrl(0x40); }, SIO_TXN_RESET, 8},
      {"readdressed",
       [&] {
         transaction(0, read_bytes(0, 20), false);
         // The numbers are byte offsets into the port's snapshot, so a change to its layout has to
         // be carried over here and in the next case.
         patch_state([](std::vector<uint8_t>& b) {
           std::memcpy(&b[185], &b[38], 4);  // the live exchange saved on port 1 ...
           put32(b, 38, 0);
           put32(b, 471, 0);  // ... and no device on the bus
         });
         // Addresses the card afresh while its saved read is unfinished, which closes the old
         // record; dropping the select then leaves no record open for the check below.
         exchange(0x81);
         ctrl(0);
       },
       SIO_TXN_READDRESSED, 0},
      {"other port",
       [&] {
         transaction(0, read_bytes(0, 20), false);
         patch_state([](std::vector<uint8_t>& b) {
           put32(b, 328, 10);  // a saved exchange on port 2
           put32(b, 38, 0);
           put32(b, 471, 0);
         });
         // Bit 13 of the control register selects port 2. The open record belongs to port 1, so
         // traffic for the exchange on port 2 has to close it.
         ctrl_ = kCtrlPoll | 0x2000;
         ctrl(ctrl_);
         exchange(0x00);
         ctrl(0);
       },
       SIO_TXN_OTHER_PORT, 0},
  };
  for (const Case& c : cases) {
    const uint32_t before = txns();
    c.run();
    ASSERT_GT(txns(), before) << c.what;
    const SioCardTxn* ring = nullptr;
    sio_get_card_txns(&ring, nullptr, nullptr);
    // A case may close more than one record, so the one under test is found by the count taken
    // before it ran, not as the newest.
    const SioCardTxn& t = ring[before % SIO_TXN_CAP];  // the first record the case closed
    EXPECT_EQ(t.close_reason, c.reason) << c.what;
    EXPECT_EQ(t.state_at_close, c.state) << c.what;
    int open = 1;
    sio_get_card_txns(nullptr, nullptr, &open);
    EXPECT_EQ(open, 0) << c.what;
  }
  transaction(0, read_bytes(0x12, 140));
  const SioCardTxn t = last_txn();
  EXPECT_EQ(t.cmd, 0x52);
  EXPECT_EQ(t.sector, 0x12);
  EXPECT_EQ(t.byte_count, 140);
  EXPECT_EQ(t.ack_bytes, 1);
  EXPECT_EQ(t.tx[5], 0x12);
  EXPECT_EQ(t.rx[139], 0x47);
}

TEST_F(SioDiag, LongRecordLogs256BytesAndCountsAll) {
  transaction(0, read_bytes(0, 30), false);
  // A read ends after 140 bytes, so one record passes 256 only if the port is taken back mid-read.
  // Bytes 0 to 30 are followed by three runs of 90 from position 30, each stopping at 120, short
  // of the end: 31 + 270 = 301 bytes before the last loop finishes the read.
  std::vector<uint8_t> mid(sio_snapshot_bytes());
  sio_snapshot_write(mid.data());
  exchange(0);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(sio_snapshot_read(mid.data(), mid.size()), 1);  // a state load mid-exchange
    for (int b = 0; b < 90; ++b) exchange(0);
  }
  ASSERT_NE(sio_get_card_txn_live(), nullptr);
  while (sio_get_card_txn_live()) exchange(0);
  const SioCardTxn t = last_txn();
  EXPECT_GT(t.byte_count, 300);
  EXPECT_EQ(t.close_reason, SIO_TXN_DONE);
  EXPECT_EQ(t.tx[0], 0x81);
  // Log entry 255 falls in the third run, at position 30 + (255 - 211) = 74 of the read. That is
  // data byte 64 of sector 0, a zero.
  EXPECT_EQ(t.rx[255], 0x00);
}

TEST_F(SioDiag, TornReadRaisesLine7OnlyWithTheSwitchOn) {
  // Just the exact text "0" turns the switch off; "00" still counts as on.
  for (const char* value : {"1", "00", "0"}) {
    SioTest::SetUp();
    set_unstick(value);
    card_code_waiting();
    guest_word(kWaitWord, 0);
    const uint32_t before = handoff_count();
    // The select drops right after the read command, so the read is torn. The trace notes that
    // with the switch on or off; the interrupt and the I_MASK bit depend on the switch.
    transaction(0, {0x81, 0x52, 0x00});
    const auto h = handoffs_since(before);
    ASSERT_FALSE(h.empty()) << value;
    EXPECT_TRUE(sio_card_handoff_armed());
    bool torn = false, raised = false;
    for (const SioCardHandoff& e : h) {
      torn |= e.kind == SIO_HANDOFF_TORN_READ && e.value == 0x52;
      raised |= e.kind == SIO_HANDOFF_TORN_IRQ;
    }
    const bool on = std::strcmp(value, "0") != 0;
    EXPECT_TRUE(torn) << value;
    EXPECT_EQ(raised, on) << value;
    EXPECT_EQ((i_stat & 0x80) != 0, on) << value;
    EXPECT_EQ((i_mask & 0x80) != 0, on) << value;
    EXPECT_EQ(sio_should_defer_thread_switch(), 1) << "the defer mark moved";
  }
}

std::vector<uint64_t> pulse_cycles(const std::vector<SioCardHandoff>& h) {
  std::vector<uint64_t> v;
  for (const SioCardHandoff& e : h)
    if (e.kind == SIO_HANDOFF_PULSE) {
      v.push_back(e.cycle);
    }
  return v;
}

TEST_F(SioDiag, UnstickPulsesAreSpacedAndCapped) {
  card_code_waiting();
  const uint32_t before = handoff_count();
  transaction(0, {0x81, 0x53, 0, 0, 0, 0, 0, 0});  // any closing record arms the unstick
  // 3600 steps of 1000 cycles leave room for 200 pulses at 18 steps apiece, so a count of 128
  // shows the cap and not the end of the loop.
  for (int step = 0; step < 200 * 18; ++step) {
    i_stat = 0;
    wait(1000);
    sio_ruk_card_unstick_pump();
  }
  const auto pulses = pulse_cycles(handoffs_since(before));
  ASSERT_EQ(pulses.size(), 128u);
  for (size_t i = 1; i < pulses.size(); ++i) {
    EXPECT_GE(pulses[i] - pulses[i - 1], 17640u) << i;
    // The pump runs once per 1000 cycles, so a pulse may come late by less than that.
    EXPECT_LT(pulses[i] - pulses[i - 1], 17640u + 1000u) << i;
  }
}

TEST_F(SioDiag, UnstickStopsWhenTheCardOperationIsDone) {
  card_code_waiting();
  const uint32_t before = handoff_count();
  transaction(0, {0x81, 0x53, 0, 0, 0, 0, 0, 0});
  // The first pulse comes as the record closes, before any call to the pump here.
  EXPECT_EQ(pulse_cycles(handoffs_since(before)).size(), 1u);
  guest_word(kDoneWord, 1);
  i_stat = 0;
  // Longer than the 17640-cycle spacing, so a second pulse would be due if the done word did not
  // stop it.
  wait(20000);
  sio_ruk_card_unstick_pump();
  EXPECT_EQ(i_stat, 0u);
  EXPECT_EQ(pulse_cycles(handoffs_since(before)).size(), 1u);
}

TEST_F(SioDiag, UnstickOffLeavesTheGuestAlone) {
  set_unstick("0");
  card_code_waiting();
  transaction(0, {0x81, 0x53, 0, 0, 0, 0, 0, 0});
  wait(20000);
  sio_ruk_card_unstick_pump();
  EXPECT_EQ(i_stat, 0u);
  i_mask = 0x80;
  // The clear goes through the I_MASK register's write path, where a hold would act; the line
  // above sets the variable directly.
  mmio_write32(0x1F801074, 0);
  EXPECT_EQ(i_mask, 0u) << "no I_MASK hold";
}

TEST_F(SioDiag, ThirtyThirdMaskClearSucceeds) {
  card_code_waiting();
  guest_word(kWaitWord, 0);
  transaction(0, {0x81, 0x52, 0x00});  // torn read: the hand-off trace arms
  ASSERT_TRUE(sio_card_handoff_armed());
  for (int attempt = 1; attempt <= 33; ++attempt) {
    mmio_write32(0x1F801074, 0x80);
    // Cleared before the mask write, so bit 7 found set below was raised by that write. The first
    // 32 attempts to clear the mask bit are refused this way.
    i_stat = 0;
    mmio_write32(0x1F801074, 0);
    if (attempt <= 32) {
      EXPECT_EQ(i_mask & 0x80, 0x80u) << attempt;
      EXPECT_EQ(i_stat & 0x80, 0x80u) << attempt;
    } else {
      EXPECT_EQ(i_mask & 0x80, 0u) << "the 33rd attempt";
    }
  }
}

TEST_F(SioDiag, PresentHoldsForTenFramesWithoutProgress) {
  EXPECT_EQ(sio_hold_present_for_card(), 0) << "no exchange";
  transaction(0, read_bytes(0, 12), false);
  EXPECT_EQ(sio_hold_present_for_card(), 1);
  // Ten frames are 10 x 33868800 / 60 = 5644800 cycles. The hold is still on one cycle before that
  // and gone at it.
  wait(5644799);
  EXPECT_EQ(sio_hold_present_for_card(), 1);
  wait(1);
  EXPECT_EQ(sio_hold_present_for_card(), 0);
  exchange(0);
  EXPECT_EQ(sio_hold_present_for_card(), 1) << "a byte moved";
  ctrl(0);
  EXPECT_EQ(sio_hold_present_for_card(), 0);
}

TEST_F(SioDiag, CardDataWriteWatchFindsTheStore) {
  card_data_writes_reset();
  // Ten bytes bring the read up to its data; the next one, sent by hand, is the first byte of
  // sector 0.
  transaction(0, read_bytes(0, 10), false);
  tx(0);
  wait(1088);
  EXPECT_EQ(rx(), 0x4D);
  EXPECT_EQ(g_card_data_watch_armed, 1);
  psx_write_byte(0x80012000u, 0x11);
  EXPECT_EQ(g_card_data_watch_armed, 1) << "another value leaves it armed";
  // The low byte of the halfword is the 0x4D just received, which is enough for a match. The entry
  // keeps the full stored value and the RAM offset without the segment bits.
  psx_write_half(0x80012002u, 0x774D);
  EXPECT_EQ(g_card_data_watch_armed, 0);
  const CardDataWriteEntry* ring = nullptr;
  uint64_t seq = 0;
  uint32_t head = 0;
  ASSERT_EQ(card_data_writes_get(&ring, &seq, &head), 1u);
  EXPECT_EQ(ring[0].ram_offset, 0x12002u);
  EXPECT_EQ(ring[0].value, 0x774Du);
  EXPECT_EQ(ring[0].width, 2);
  EXPECT_EQ(ring[0].card_state, 10);
  card_data_writes_reset();
  EXPECT_EQ(card_data_writes_get(nullptr, &seq, &head), 0u);
}

TEST_F(SioDiag, ReadSummaryKeepsTheFirst32Reads) {
  card_read_summary_reset();
  for (int n = 0; n < 34; ++n) transaction(0, read_bytes(uint16_t(n), 140));
  const CardReadSummaryEntry* ring = nullptr;
  EXPECT_EQ(card_read_summary_get(&ring), 32u);
  // The summary stops when full and does not wrap: had reads 33 and 34 been stored over the
  // oldest, entry 0 would hold sector 32 and not the 0x4D that starts sector 0.
  EXPECT_EQ(ring[31].sector, 31);
  EXPECT_EQ(ring[0].data[0], 0x4D);
  EXPECT_EQ(ring[0].command, 0x52);
  card_read_summary_reset();
  EXPECT_EQ(card_read_summary_get(&ring), 0u);
}

TEST_F(SioDiag, TracesOfBytesAndInterrupts) {
  const uint32_t seq0 = sio_get_seq();
  uint32_t irq_idx = 0;
  const uint32_t irqs0 = sio_get_irq_ring(nullptr, nullptr);
  transaction(0, {0x81, 0x53, 0x00});
  EXPECT_EQ(sio_get_seq(), seq0 + 3);
  const SioTraceEntry* bytes = nullptr;
  uint32_t idx = 0;
  sio_get_trace(&bytes, &idx);
  ASSERT_NE(bytes, nullptr);
  // Three bytes were sent and idx points past the last, so two back is the middle one, the command
  // byte.
  const SioTraceEntry& e = bytes[(idx + SIO_TRACE_CAP - 2) % SIO_TRACE_CAP];
  EXPECT_EQ(e.seq, seq0 + 1);
  EXPECT_EQ(e.tx, 0x53);
  EXPECT_EQ(e.rx, 0x08);
  EXPECT_EQ(e.mc_state_before, 1);
  EXPECT_EQ(e.mc_state_after, 2);
  EXPECT_EQ(e.device_after, 2);
  EXPECT_EQ(e.ctrl & 0x1003, 0x1003);
  const SioIrqTraceEntry* irqs = nullptr;
  EXPECT_EQ(sio_get_irq_ring(&irqs, &irq_idx), irqs0 + 3);
  const SioIrqTraceEntry& q = irqs[(irq_idx + SIO_IRQ_TRACE_CAP - 1) % SIO_IRQ_TRACE_CAP];
  EXPECT_EQ(q.source, 1);
  EXPECT_EQ(q.delay, 170);
  // The interrupt carries the counter after its byte was logged: the third byte has number seq0 +
  // 2, its interrupt seq0 + 3.
  EXPECT_EQ(q.byte_seq, seq0 + 3);
  EXPECT_EQ(q.istat_after & 0x80, 0x80u);
}

// A ring that cannot be allocated stays off; the port runs on.
TEST_F(SioDiag, FailedRingAllocationTurnsTheRingOff) {
  // The test runs itself again in a new process, marked by the variable, because rings allocated
  // by earlier tests in this process would not meet the failing allocator.
  if (!std::getenv("PSX_SIO_DIAG_CHILD")) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto r = psx_test::run_process("/proc/self/exe",
                                   {std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()},
                                   {{"PSX_SIO_DIAG_CHILD", "1"}});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    return;
  }
  sio_diag_set_alloc_for_tests([](size_t) -> void* { return nullptr; });
  const uint32_t seq0 = sio_get_seq();
  EXPECT_EQ(hex(rx_bytes(transaction(0, {0x81, 0x53, 0, 0, 0, 0, 0, 0}))), "FF 08 5A 5D 04 00 00 80");
  EXPECT_EQ(sio_get_seq(), seq0 + 8);
  // Starts as a non-null marker that is not dereferenced, so finding null afterwards proves that
  // the getter wrote it.
  const SioTraceEntry* bytes = reinterpret_cast<const SioTraceEntry*>(1);
  sio_get_trace(&bytes, nullptr);
  EXPECT_EQ(bytes, nullptr);
  const SioCardTxn* txns = reinterpret_cast<const SioCardTxn*>(1);
  // Records are still counted without a ring to hold them, so a count above zero does not promise
  // a usable pointer.
  EXPECT_EQ(sio_get_card_txns(&txns, nullptr, nullptr), 1u);
  EXPECT_EQ(txns, nullptr);
  sio_diag_set_alloc_for_tests(nullptr);
}

}  // namespace
}  // namespace siotest
