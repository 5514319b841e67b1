// The SIO snapshot: layout, a round trip in the middle of a card write, the
// short layout, and refusal of anything the port could not continue from.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "runtime/devices/memcard.h"
#include "runtime/devices/sio.h"
#include "sio_fixture.h"
#include "support/test_support.h"

namespace siotest {
namespace {

// The writer is given no length, so the buffer must be sized from sio_snapshot_bytes first.
std::vector<uint8_t> snapshot() {
  std::vector<uint8_t> b(sio_snapshot_bytes());
  sio_snapshot_write(b.data());
  return b;
}

// The cards are bound after the base SetUp and unbound before its TearDown. The folder is a
// member, so it exists through both.
class SioSnapshot : public SioTest {
 protected:
  void SetUp() override {
    SioTest::SetUp();
    memcard_init_slots(dir_.path().c_str(), nullptr);
    sio_set_pad_connected(0, 1);
  }
  void TearDown() override {
    memcard_init_slots(nullptr, nullptr);
    SioTest::TearDown();
  }
  psx_test::TempDir dir_;
};

TEST_F(SioSnapshot, LayoutAndSectionEnds) {
  EXPECT_EQ(sio_snapshot_bytes(), 557u);
  uint32_t ends[5];
  sio_snapshot_section_ends(ends);
  // The ends are cumulative: the sections are 10, 28, 437, 58 and 24 bytes long, and the last end
  // equals the total size.
  EXPECT_EQ(std::vector<uint32_t>(ends, ends + 5), (std::vector<uint32_t>{10, 38, 475, 533, 557}));
  write(kMode, 0x1234);
  const auto b = snapshot();
  EXPECT_EQ(b[1], 0xFF) << "RX";
  EXPECT_EQ(b[2] | b[3] << 8, 5) << "STAT";
  EXPECT_EQ(b[4] | b[5] << 8, 0x1234) << "MODE";
  EXPECT_EQ(b[12], 1) << "connected pads";
  EXPECT_EQ(b[34] | b[35] << 8, 0xFFFF) << "no type request, sign-extended";
  // The two saved card records start at 185 and 328, 143 bytes apart, with FLAG as the last byte
  // of each.
  EXPECT_EQ(b[185 + 142], 0x08) << "port 1's FLAG";
  EXPECT_EQ(b[328 + 142], 0x08) << "port 2's FLAG";
  // Two rumble maps of six entries, one per port; FF means that no motor is assigned.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 541, b.begin() + 553), std::vector<uint8_t>(12, 0xFF));
}

TEST_F(SioSnapshot, MidWriteRoundTripContinuesWithTheNextByte) {
  std::vector<uint8_t> bytes = {0x81, 0x57, 0x00, 0x00, 0x00, 0x3F};
  // The checksum covers the address bytes 00 and 3F as well as the data, so it starts from 0x3F.
  uint8_t x = 0x3F;
  for (int i = 0; i < 128; ++i) {
    bytes.push_back(uint8_t(i * 3 + 1));
    x ^= uint8_t(i * 3 + 1);
  }
  bytes.push_back(x);
  // Three more bytes are needed to clock out the end of the reply, whose last byte is the status
  // 0x47.
  bytes.insert(bytes.end(), {0, 0, 0});
  // Six header bytes and 64 data bytes, so the cut falls exactly halfway through the sector.
  const size_t cut = 70;
  transaction(0, {bytes.begin(), bytes.begin() + cut}, false);
  const auto saved = snapshot();
  ctrl(0);  // the exchange is gone ...
  ASSERT_EQ(sio_snapshot_read(saved.data(), saved.size()), 1);  // ... and back
  EXPECT_EQ(snapshot(), saved);
  std::vector<Reply> rest;
  // No new select is needed: the restored port is in mid-exchange, and ctrl_ still holds the value
  // the cut transaction left.
  for (size_t i = cut; i < bytes.size(); ++i) rest.push_back(exchange(bytes[i]));
  ctrl(0);
  EXPECT_EQ(rest.back().rx, 0x47);
  uint8_t sector[128];
  ASSERT_EQ(memcard_read_sector(0, 0x3F, sector), 0);
  EXPECT_EQ(sector[127], uint8_t(127 * 3 + 1));
  memcard_flush_all();  // as the end of a run does
  const std::string file = psx_test::read_file(dir_.file("card1.mcd"));
  // Byte 5 holds 5 * 3 + 1 = 16 and was sent before the cut, while byte 127, checked above, came
  // after it. Together they show that both halves reached the card.
  EXPECT_EQ(uint8_t(file[0x3F * 128 + 5]), 16);
}

TEST_F(SioSnapshot, ShortLayoutTakesTheRumbleDefaults) {
  auto b = snapshot();
  // The short layout stops just before the rumble maps, and its last four bytes, from 537, hold
  // the sequence number.
  b.resize(541);
  uint32_t seq_at_arming = 0xABCD0123;
  std::memcpy(&b[537], &seq_at_arming, 4);
  ASSERT_EQ(sio_snapshot_read(b.data(), b.size()), 1);
  EXPECT_EQ(sio_get_seq(), seq_at_arming) << "traces continue from the saved point";
  const auto now = snapshot();
  EXPECT_EQ(std::vector<uint8_t>(now.begin() + 541, now.begin() + 553),
            (std::vector<uint8_t>{0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}));
  // The default map 00 01 drives both motors without any 0x4D having been sent.
  transaction(0, {0x01, 0x42, 0x00, 0x20, 0x30});
  uint8_t small = 0, large = 0;
  sio_get_pad_rumble(0, &small, &large);
  EXPECT_EQ(small, 0x20);
  EXPECT_EQ(large, 0x30);
}

TEST_F(SioSnapshot, ImpossibleSelectedPortAndResponseLength) {
  transaction(0, {0x01}, false);  // the pad addressed, waiting for a command
  auto b = snapshot();
  // Only ports 0 and 1 exist, but the block is still accepted: the port simply has no pad
  // answering until the next first byte.
  put32(b, 17, 7);
  ASSERT_EQ(sio_snapshot_read(b.data(), b.size()), 1);
  EXPECT_EQ(exchange(0x42), (Reply{0xFF, false})) << "no answering pad";
  ctrl(0);
  EXPECT_EQ(hex(rx_bytes(transaction(0, {0x01, 0x42, 0, 0, 0}))), "FF 41 5A FF FF") << "the next 0x01 picks one";

  transaction(0, {0x01, 0x42}, false);
  b = snapshot();
  // Again the block is taken rather than refused, and the bad length only sends the pad protocol
  // back to idle.
  b[29] = 9;
  ASSERT_EQ(sio_snapshot_read(b.data(), b.size()), 1);
  EXPECT_EQ(snapshot()[13], 0) << "pad protocol idle";
}

TEST_F(SioSnapshot, RefusedBlocksLeaveSioUntouched) {
  // Ten header bytes and one data byte leave the card inside the data phase of a read, which the
  // index cases depend on.
  transaction(0, {0x81, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, false);
  const auto live = snapshot();
  struct Case {
    const char* what;
    size_t at;
    int32_t value;
  } cases[] = {
      {"card state", 38, 23},          {"card state", 38, -1},          {"card port", 42, 2},
      {"card port", 42, -1},           {"data index", 179, 129},        {"data index", 179, -1},
      {"data index in state 10", 179, 128}, {"saved state 1", 185, 23},   {"saved state 2", 328, -5},
      {"saved index", 185 + 137, 200}, {"active device", 471, 3},       {"active device", 471, -1},
      {"pad state", 13, 3},            {"pad state", 13, -1},
  };
  for (const Case& c : cases) {
    auto b = live;
    put32(b, c.at, c.value);
    EXPECT_EQ(sio_snapshot_read(b.data(), b.size()), 0) << c.what << " " << c.value;
    // Comparing whole snapshots would reveal a block that was partly applied before it was
    // refused.
    EXPECT_EQ(snapshot(), live) << c.what;
  }
  auto longer = live;
  longer.push_back(0);
  // longer holds 558 bytes, so each length tried stays inside the buffer. 556 and 558 sit on
  // either side of the full size, and 540 is one short of the short layout.
  for (size_t n : {size_t(556), size_t(558), size_t(0), size_t(540)}) {
    EXPECT_EQ(sio_snapshot_read(longer.data(), n), 0) << n;
  }
  EXPECT_EQ(sio_snapshot_read(nullptr, 557), 0);
  EXPECT_EQ(snapshot(), live);
  // Index 128 is one past the last data byte. It is refused during the data phase but valid in
  // state 12, which comes later.
  auto saved_128 = live;
  put32(saved_128, 185, 12);
  put32(saved_128, 185 + 137, 128);
  EXPECT_EQ(sio_snapshot_read(saved_128.data(), saved_128.size()), 1) << "index 128 after the data phase";
}

TEST_F(SioSnapshot, RandomBlocksNeverBreakThePort) {
  // The fixed seed gives the same blocks on each run, so a failure can be repeated.
  std::mt19937 rng(77);
  const auto base = snapshot();
  int applied = 0;
  for (int round = 0; round < 300; ++round) {
    auto b = base;
    const int flips = 1 + int(rng() % 40);
    for (int i = 0; i < flips; ++i) b[rng() % b.size()] = uint8_t(rng());
    // Two rounds in three alter at most 40 bytes, which keeps many fields plausible; every third
    // round is pure noise.
    if (round % 3 == 0)
      for (auto& x : b) x = uint8_t(rng());
    applied += sio_snapshot_read(b.data(), rng() % 2 ? 557 : 541);
    // The port is driven whether or not the block was accepted. No results are compared, so the
    // loop is a check against crashes and hangs.
    for (int n = 0; n < 6; ++n) {
      sio_read(kStat);
      sio_write(kData, rng() % 3 == 0 ? 0x81 : uint8_t(rng()));
      // Steps of 1 to 2000 cycles can end inside a shift or run past both the shift and its
      // acknowledge.
      sio_advance(1 + rng() % 2000);
      sio_tick(0);
      sio_read(kData);
      if (rng() % 4 == 0) sio_write(kCtrl, uint16_t(rng()));
    }
    sio_hold_present_for_card();
    sio_init();
  }
  // Without this the test would also pass if every block had been refused.
  EXPECT_GT(applied, 0);
}

}  // namespace
}  // namespace siotest
