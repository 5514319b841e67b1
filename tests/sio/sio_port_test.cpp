// SIO0 registers, byte timing, the acknowledge and its interrupt, and the
// control register's effects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "runtime/core/psx_switch.h"
#include "runtime/core/timebase.h"
#include "runtime/debug/event_ring.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/sio_diag.h"
#include "runtime/memory/io_router.h"
#include "runtime/memory/memory.h"
#include "sio_fixture.h"

namespace siotest {
namespace {

// Bit 7 of I_STAT, and the same bit in the mask given to sio_cycles_to_irq.
constexpr uint32_t kLine7 = 0x80;

class SioPort : public SioTest {
 protected:
  void SetUp() override {
    SioTest::SetUp();
    sio_set_pad_connected(0, 1);
    sio_set_pad_state_slot(0, 0xFFFE);
  }
};

TEST_F(SioPort, InitAndTheRegisterWindow) {
  EXPECT_EQ(read(kStat), 5u);
  EXPECT_EQ(read(kData), 0xFFu);
  write(kMode, 0x1234);
  write(kBaud, 0x88);
  write(kStat, 0xFFFF);
  // Gaps between registers, an odd address and addresses past BAUD. The reads after the loop prove
  // that none of these writes spilled into a neighbour.
  for (uint32_t a : {0x1F801042u, 0x1F801046u, 0x1F80104Cu, 0x1F801041u, 0x1F801050u, 0x1F80105Eu}) {
    write(a, 0xFFFF);
    EXPECT_EQ(read(a), 0u) << std::hex << a;
  }
  EXPECT_EQ(read(kStat), 5u);
  EXPECT_EQ(read(kMode), 0x1234u);
  EXPECT_EQ(read(kBaud), 0x88u);
  EXPECT_EQ(read(kCtrl), 0u);
}

TEST_F(SioPort, WordAccessTouchesOnlyItsOwnRegister) {
  // CTRL lies two bytes above MODE, so the upper half, ABCD, is what would land there if the word
  // were split in two.
  mmio_write32(kMode, 0xABCD5678u);
  EXPECT_EQ(read(kMode), 0x5678u);
  EXPECT_EQ(read(kCtrl), 0u);
  write(kCtrl, 0x2000);
  EXPECT_EQ(mmio_read32(kMode), 0x5678u) << "a word read of MODE is MODE alone";
}

TEST_F(SioPort, PadByteTimingAcknowledgeAndInterrupt) {
  ctrl(kCtrlPoll);
  const uint64_t t0 = psx_get_cycle_count();
  tx(0x01);
  EXPECT_EQ(stat() & 0x5, 0) << "shifting: neither ready nor idle";
  // Waiting 1087 and then 1 pins the end of the shift to an exact cycle; 169 and then 1 do the
  // same for the acknowledge.
  wait(1087);
  EXPECT_EQ(stat() & 0x7, 0);
  wait(1);
  EXPECT_EQ(stat() & 0x87, 0x7) << "shift done, the acknowledge not shown yet";
  EXPECT_EQ(rx(), 0xFF);
  EXPECT_EQ(stat() & 0x2, 0) << "reading DATA empties RX";
  // The total before the interrupt is also the index of the next entry, which is how the event is
  // fetched below.
  const uint64_t events = event_ring_total();
  wait(169);
  EXPECT_EQ(i_stat & kLine7, 0u);
  wait(1);
  EXPECT_EQ(psx_get_cycle_count() - t0, 1088u + 170u);
  EXPECT_EQ(i_stat & kLine7, kLine7);
  ASSERT_EQ(event_ring_total(), events + 1);
  EventRingEntry e;
  ASSERT_TRUE(event_ring_get(events, &e));
  EXPECT_EQ(e.kind, EVENT_RING_DEQ);
  EXPECT_EQ(e.detail, 28);
  EXPECT_EQ(e.aux, 0u);
  // Bit 9 is the interrupt request and bit 7 the acknowledge. This is the first of the two reads
  // that show bit 7, so an extra stat() here would upset the checks that follow.
  EXPECT_EQ(stat() & 0x280, 0x280);
  EXPECT_EQ(stat() & 0x080, 0x080);
  EXPECT_EQ(stat() & 0x080, 0) << "the acknowledge shows for exactly two STAT reads";
  EXPECT_EQ(stat() & 0x200, 0x200) << "the request stays until CTRL bit 4";
  ctrl(kCtrlPoll | 0x10);
  EXPECT_EQ(stat() & 0x200, 0);
}

TEST_F(SioPort, AcknowledgeWithoutInterruptEnable) {
  ctrl(0x0003);
  tx(0x01);
  wait(1088 + 170);
  EXPECT_EQ(stat() & 0x280, 0x080);
  EXPECT_EQ(i_stat & kLine7, 0u);
}

TEST_F(SioPort, InterruptEnableSetAtFiringTimeAlsoRaises) {
  ctrl(0x0003);
  tx(0x01);
  wait(1088);
  // The enable arrives after the shift but before the acknowledge: it is tested when the
  // acknowledge fires, not when the byte is sent.
  ctrl(kCtrlPoll);
  wait(170);
  EXPECT_EQ(i_stat & kLine7, kLine7);
}

TEST_F(SioPort, SecondByteBufferedThirdDropped) {
  ctrl(kCtrlPoll);
  tx(0x01);
  wait(10);
  tx(0x42);
  tx(0x99);
  uint64_t pace[16];
  sio_get_pace_state(pace);
  EXPECT_EQ(pace[4], 1u) << "one byte waits";
  // Taken after the third byte was refused, so the final comparison shows that sending the
  // buffered byte counts as no further drop.
  const uint64_t dropped = pace[10];
  // With the 10 cycles already spent this makes 1088, so the buffered byte has only just started
  // and still has its full time left.
  wait(1078);
  EXPECT_EQ(rx(), 0xFF) << "first reply";
  sio_get_pace_state(pace);
  EXPECT_EQ(pace[2], 1u) << "the buffered byte shifts at once";
  EXPECT_EQ(pace[3], 1088u);
  EXPECT_EQ(pace[4], 0u);
  wait(1088);
  EXPECT_EQ(rx(), 0x41) << "the pad answered 0x42 with its ID: the dropped byte never reached it";
  sio_get_pace_state(pace);
  EXPECT_EQ(pace[10], dropped);
}

TEST_F(SioPort, ShiftBeforeAcknowledgeOnATie) {
  transaction(0, {0x01, 0x42, 0x00}, false);
  tx(0x00);
  wait(1088);
  tx(0x00);  // the poll's last byte (never acknowledged) shifts while the acknowledge waits
  // At this point the shift has 1088 cycles left and the acknowledge 170, so waiting alone cannot
  // make them end together. The snapshot sets both to 100.
  patch_state([](std::vector<uint8_t>& b) {
    put32(b, 484, 100);  // shift remaining
    put32(b, 505, 100);  // acknowledge remaining
  });
  EXPECT_EQ(sio_cycles_to_irq(0xFF), 100u);
  // The port is stepped directly and STAT is peeked, which keeps the bus sync and the two-read
  // limit on the acknowledge out of the sequence.
  sio_advance(100);
  EXPECT_EQ(sio_peek_rx_data(), 0xFFu) << "the shift completed";
  EXPECT_EQ(sio_peek_stat() & 0x80, 0u) << "the acknowledge waits for the next step";
  sio_advance(1);
  EXPECT_EQ(sio_peek_stat() & 0x280, 0x280u);
}

TEST_F(SioPort, CyclesToIrqFollowsMaskBit7) {
  ctrl(kCtrlPoll);
  tx(0x01);
  EXPECT_EQ(sio_cycles_to_irq(0x7F), 0xFFFFFFFFu);
  // The forecast reaches only to the port's next step. During a shift that is its end at 1088, not
  // the interrupt at 1258; the 170 appears once the shift is done.
  EXPECT_EQ(sio_cycles_to_irq(0x80), 1088u);
  wait(1000);
  EXPECT_EQ(sio_cycles_to_irq(0x80), 88u);
  wait(88);
  EXPECT_EQ(sio_cycles_to_irq(0x80), 170u);
  wait(170);
  EXPECT_EQ(sio_cycles_to_irq(0x80), 0xFFFFFFFFu);
  EXPECT_EQ(g_sio_timing_active, 0);
}

TEST_F(SioPort, TransmitGatedWithoutTxEnable) {
  ctrl(0x0002);
  const uint32_t gated = sio_get_tx_gated();
  tx(0x01);
  EXPECT_EQ(sio_get_tx_gated(), gated + 1);
  EXPECT_EQ(g_sio_timing_active, 0);
  EXPECT_EQ(stat(), 5u);
}

TEST_F(SioPort, ResetClearsWhateverWasWritten) {
  write(kMode, 0x4D);
  write(kBaud, 0x88);
  ctrl(kCtrlPoll);
  tx(0x01);
  // All bits are set, including reset, bit 6. Reset wins over the others, so CTRL itself reads
  // back as 0.
  ctrl(0xFFFF);
  EXPECT_EQ(stat(), 5u);
  EXPECT_EQ(read(kCtrl), 0u);
  EXPECT_EQ(read(kMode), 0u);
  EXPECT_EQ(read(kBaud), 0u);
  EXPECT_EQ(g_sio_timing_active, 0);
  // Longer than the 1258 cycles a byte needs to reach its interrupt, so a leftover one would show.
  wait(2000);
  EXPECT_EQ(i_stat, 0u);
}

TEST_F(SioPort, TxEnableFallingCancelsTheByte) {
  ctrl(kCtrlPoll);
  tx(0x01);
  wait(500);
  // Differs from kCtrlPoll only in bit 0, TX enable, and the port stays selected.
  ctrl(0x1002);
  EXPECT_EQ(stat() & 5, 5);
  EXPECT_EQ(g_sio_timing_active, 0);
  wait(2000);
  EXPECT_EQ(i_stat, 0u);
}

TEST_F(SioPort, NoDeviceAnswersAnUnknownFirstByte) {
  EXPECT_EQ(transaction(0, {0x33, 0x42}), (std::vector<Reply>{{0xFF, false}, {0xFF, false}}));
  EXPECT_EQ(i_stat, 0u);
}

TEST_F(SioPort, PadSynchronousModeAcknowledgesAfter1258Cycles) {
  setenv("PSX_SIO_PAD_SYNC_RX", "1", 1);
  // The reset follows each change of the variable so that the new value is picked up. Without the
  // pair at the end, later tests could still run in this mode.
  psx_switch_reset_for_tests();
  ctrl(kCtrlPoll);
  tx(0x01);
  EXPECT_EQ(sio_peek_rx_data(), 0xFFu) << "exchanged at once";
  tx(0x42);
  EXPECT_EQ(sio_peek_rx_data(), 0x41u);
  // The bytes were exchanged when written, but the interrupt still takes the whole 1088 + 170
  // cycles.
  EXPECT_EQ(sio_cycles_to_irq(0x80), 1258u);
  wait(1257);
  EXPECT_EQ(i_stat & kLine7, 0u);
  wait(1);
  EXPECT_EQ(i_stat & kLine7, kLine7);
  uint32_t audit[21];
  sio_get_card_arm_audit(audit);
  EXPECT_GE(audit[7 + 1], 2u) << "pad record: bytes that armed an interrupt";
  unsetenv("PSX_SIO_PAD_SYNC_RX");
  psx_switch_reset_for_tests();
}

TEST_F(SioPort, LegacyCountdownOnlyFromASnapshot) {
  patch_state([](std::vector<uint8_t>& b) {
    put32(b, 521, 1);  // pending
    put32(b, 525, 3);  // countdown
  });
  EXPECT_EQ(sio_cycles_to_irq(0x80), 3u);
  // Each call takes one off the countdown whatever its argument, so 1000 counts the same as 0 and
  // the third call fires.
  sio_tick(0);
  sio_tick(1000);
  EXPECT_EQ(i_stat & kLine7, 0u);
  sio_tick(0);
  EXPECT_EQ(i_stat & kLine7, kLine7);
  EXPECT_EQ(sio_peek_stat() & 0x285, 0x285u);
  int pending = -1;
  sio_get_freeze_diag(&pending, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(pending, 0);
}

}  // namespace
}  // namespace siotest
