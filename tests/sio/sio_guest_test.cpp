// Guest programs on TESTBIOS talking to the port: a pad poll timed with root
// counter 2, and memory-card commands against cards bound in a temporary
// folder.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/devices/memcard.h"
#include "runtime/devices/sio.h"
#include "runtime/memory/memory.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

constexpr uint32_t kResult = 0x1F0000u;
// A guest address for ram_word, unlike kResult, which is a plain offset from the start of RAM.
constexpr uint32_t kKernelIrqCount = 0x80000200u;

struct GuestByte {
  uint8_t rx;
  uint8_t irq;
  uint16_t tx_to_rx;
  uint16_t rx_to_irq;
};
// records copies guest memory straight over an array of these, so any padding would misplace every
// record after the first.
static_assert(sizeof(GuestByte) == 6);

std::vector<GuestByte> records(size_t n) {
  std::vector<GuestByte> v(n);
  std::memcpy(v.data(), memory_get_ram_ptr() + kResult, n * sizeof(GuestByte));
  return v;
}

std::vector<uint8_t> rx_of(const std::vector<GuestByte>& v, size_t from, size_t n) {
  std::vector<uint8_t> out;
  for (size_t i = from; i < from + n; ++i) out.push_back(v[i].rx);
  return out;
}

// The poll loop reads STAT or I_STAT once per turn: a few dozen cycles.
constexpr uint16_t kSlack = 48;

TEST(SioGuest, DigitalPadPollTimedOnTheGuestClock) {
  psx_test::GuestMachine m(psx_test::guest_rom("pad_poll"));
  sio_set_pad_connected(0, 1);
  sio_set_pad_state_slot(0, 0xFFFE);
  m.run();
  // Nine records belong to port 1, and the last two, at indexes 9 and 10, to port 2.
  const auto r = records(11);
  // A digital reply ends after five bytes: FF, ID 41, 5A, then the buttons 0xFFFE low byte first.
  // The remaining four transfers read FF.
  EXPECT_EQ(rx_of(r, 0, 9), (std::vector<uint8_t>{0xFF, 0x41, 0x5A, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(m.ram_word(kKernelIrqCount), 4u) << "every byte but the last of 01 42 00 00 00";
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(r[i].irq, i < 4 ? 1 : 0) << i;
    // t0 is read before the TX write, t1 and t2 a poll turn after the events.
    EXPECT_GE(r[i].tx_to_rx, 1088) << i;
    EXPECT_LE(r[i].tx_to_rx, 1088 + kSlack) << i;
    // The sum is tested because a late t1 lengthens the first gap and shortens the second equally:
    // 20 cycles late gives 1108 + 150, still 1258. The second gap alone may therefore fall below
    // 170.
    if (i < 4) {
      EXPECT_GE(r[i].tx_to_rx + r[i].rx_to_irq, 1088 + 170) << i;
      EXPECT_LE(r[i].tx_to_rx + r[i].rx_to_irq, 1088 + 170 + kSlack) << i;
      EXPECT_NEAR(r[i].rx_to_irq, 170, kSlack) << i;
    }
  }
  EXPECT_EQ(rx_of(r, 9, 2), (std::vector<uint8_t>{0xFF, 0xFF})) << "port 2 is empty";
  EXPECT_EQ(r[9].irq + r[10].irq, 0);
}

TEST(SioGuest, AnalogPadPoll) {
  psx_test::GuestMachine m(psx_test::guest_rom("pad_poll"));
  sio_set_pad_connected(0, 1);
  sio_set_pad_state_slot(0, 0xFFFE);
  sio_set_pad_analog(0, 1, 0x0A, 0x14, 0x1E, 0x28);
  m.run();
  const auto r = records(11);
  EXPECT_EQ(rx_of(r, 0, 9), (std::vector<uint8_t>{0xFF, 0x73, 0x5A, 0xFE, 0xFF, 0x1E, 0x28, 0x0A, 0x14}));
  // Nine answered bytes raise eight interrupts, since the last one is not acknowledged.
  EXPECT_EQ(m.ram_word(kKernelIrqCount), 8u);
}

TEST(SioGuest, MemoryCardCommands) {
  psx_test::TempDir dir;
  psx_test::GuestMachine m(psx_test::guest_rom("card_io"));
  memcard_init_slots(dir.path().c_str(), nullptr);
  std::string fresh(MEMCARD_SIZE, '\0');
  memcard_format(reinterpret_cast<uint8_t*>(fresh.data()));
  ASSERT_EQ(psx_test::read_file(dir.file("card1.mcd")), fresh);
  ASSERT_EQ(psx_test::read_file(dir.file("card2.mcd")), fresh);
  m.run();

  // Transactions as the program ran them: reply bytes, 0xEE, interrupt count.
  const uint8_t* out = memory_get_ram_ptr() + kResult;
  std::vector<std::vector<uint8_t>> t;
  std::vector<int> irqs;
  // Each transaction takes n reply bytes, the 0xEE marker and a count, hence the step of n + 2:
  // the second one starts at offset 10.
  for (size_t n : {8, 140, 138, 140, 138, 5, 8}) {
    t.emplace_back(out, out + n);
    EXPECT_EQ(out[n], 0xEE);
    irqs.push_back(out[n + 1]);
    out += n + 2;
  }
  using B = std::vector<uint8_t>;
  EXPECT_EQ(t[0], (B{0xFF, 0x08, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80}));
  EXPECT_EQ(irqs[0], 7);
  EXPECT_EQ(B(t[1].begin(), t[1].begin() + 10), (B{0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x00, 0x5C, 0x5D, 0x00, 0x00}));
  // Ten header bytes come first, so the sector fills indexes 10 to 137, with the checksum at 138
  // and the final status at 139.
  EXPECT_EQ(B(t[1].begin() + 10, t[1].begin() + 138), B(fresh.begin(), fresh.begin() + 128));
  EXPECT_EQ(t[1][138], 0x00);
  EXPECT_EQ(t[1][139], 0x47);
  EXPECT_EQ(irqs[1], 139);
  EXPECT_EQ(B(t[2].end() - 3, t[2].end()), (B{0x5C, 0x5D, 0x47}));
  B sector(128);
  // The pattern wraps at 256: i = 45 gives 33 + 225 = 258, stored as 2.
  for (int i = 0; i < 128; ++i) sector[i] = uint8_t(0x21 + i * 5);
  EXPECT_EQ(t[3][1], 0x00) << "FLAG cleared by the write";
  EXPECT_EQ(B(t[3].begin() + 10, t[3].begin() + 138), sector);
  EXPECT_EQ(t[4][1], 0x00);
  EXPECT_EQ(t[4].back(), 0x4E) << "bad checksum";
  EXPECT_EQ(t[5], (B{0xFF, 0x00, 0x5A, 0x5D, 0x00}));
  EXPECT_EQ(t[6], (B{0xFF, 0x08, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80})) << "card 2 has its own FLAG";

  std::string expect = fresh;
  // Frame 0x3F starts at 63 * 128 = 8064. Every other byte of both files must still match a fresh
  // card.
  std::memcpy(&expect[0x3F * 128], sector.data(), 128);
  memcard_flush_all();  // as the end of a run does
  EXPECT_EQ(psx_test::read_file(dir.file("card1.mcd")), expect);
  EXPECT_EQ(psx_test::read_file(dir.file("card2.mcd")), fresh);
  // The card slots are global and outlive this test, so they are unbound while the folder still
  // exists.
  memcard_init_slots(nullptr, nullptr);
}

}  // namespace
