// The CD-ROM controller under guest programs on TESTBIOS (interrupts off,
// polling I_STAT bit 2): the interrupts they log, the sectors they read and,
// from the event ring, the cycles between command, interrupt and line.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "disc_fixtures.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/debug/event_ring.h"
#include "runtime/memory/memory.h"
#include "support/psx_harness.h"

namespace fx = disc_fixtures;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kResult = 0x801F0000u;
constexpr uint32_t kLog = 0x80100000u;
constexpr uint32_t kData = 0x80120000u;

struct Irq {
  uint32_t type;
  Bytes bytes;
};

std::vector<Irq> guest_log(const psx_test::GuestMachine& m) {
  std::vector<Irq> out;
  const uint32_t words = m.ram_word(kResult);
  for (uint32_t at = 0; at < words;) {
    Irq i{m.ram_word(kLog + at * 4), {}};
    const uint32_t n = m.ram_word(kLog + at * 4 + 4);
    for (uint32_t k = 0; k < n; ++k) i.bytes.push_back(static_cast<uint8_t>(m.ram_word(kLog + (at + 2 + k) * 4)));
    out.push_back(i);
    at += 2 + n;
  }
  return out;
}

std::vector<EventRingEntry> events() {
  std::vector<EventRingEntry> v;
  for (uint64_t s = 0; s < event_ring_total(); ++s) {
    EventRingEntry e;
    if (event_ring_get(s, &e)) v.push_back(e);
  }
  return v;
}

class CdromGuestBasic : public ::testing::TestWithParam<const char*> {};

TEST_P(CdromGuestBasic, CommandsInterruptsSectorsAndCycles) {
  psx_test::GuestMachine m(psx_test::guest_rom("cdrom_basic"));
  cdrom_init(fx::path(GetParam()).c_str());
  event_ring_clear();
  m.run();

  const std::vector<Irq> log = guest_log(m);
  const Irq expected[] = {
      {3, {0x02}},                                            // Getstat
      {3, {0x02}},                                            // Setmode
      {3, {0x02}},                                            // Setloc
      {3, {0x22}},                                            // ReadN
  };
  ASSERT_EQ(log.size(), 4u + 16 + 12);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(log[i].type, expected[i].type) << i;
    EXPECT_EQ(log[i].bytes, expected[i].bytes) << i;
  }
  for (size_t i = 4; i < 20; ++i) {
    EXPECT_EQ(log[i].type, 1u) << i;
    EXPECT_EQ(log[i].bytes, Bytes({0x22})) << i;
  }
  const Irq tail[] = {
      {3, {0x02}},                                            // Pause
      {2, {0x02}},
      {3, {0x02}},                                            // GetID
      {2, {0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'}},
      {3, {0x02, 0x01, 0x02}},                                // GetTN
      {3, {0x02, 0x00, 0x10}},                                // GetTD 2: 00:10
      {3, {0x02}},                                            // Setloc
      {3, {0x42}},                                            // SeekL
      {2, {0x22}},
      {3, {0x00, 0x02, 0x31, 0x02, 0x00, 0x00, 0x08, 0x00}},  // GetlocL: LBA 31
      {3, {0x22}},                                            // Getstat: the seek left 0x20
      {3, {0x22, 0x01, 0x02}},                                // the queued GetTN
  };
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(log[20 + i].type, tail[i].type) << i;
    EXPECT_EQ(log[20 + i].bytes, tail[i].bytes) << i;
  }
  EXPECT_EQ(m.ram_word(kResult + 4) & 0x80u, 0x80u) << "status bit 7 while a command is queued";

  // The sectors against the image (Mode 2 Form 1 user data of LBA 16-31).
  const Bytes image = fx::read("mode2.bin");
  for (uint32_t i = 0; i < 16; ++i) {
    Bytes got(2048);
    for (uint32_t k = 0; k < 2048; k += 4) {
      const uint32_t w = m.ram_word(kData + i * 2048 + k);
      std::memcpy(&got[k], &w, 4);
    }
    EXPECT_TRUE(std::equal(got.begin(), got.end(), image.begin() + (16 + i) * 2352 + 24)) << "sector " << i;
  }

  // Cycles: every command's interrupt reaches line 2 5,000 cycles after it
  // is issued; the first data-ready comes 451,584 after ReadN, then every
  // 225,792.
  const std::vector<EventRingEntry> ev = events();
  size_t commands = 0;
  uint64_t readn = 0;
  std::vector<uint64_t> int1;
  for (size_t i = 0; i < ev.size(); ++i) {
    const EventRingEntry& e = ev[i];
    if (e.kind == EVENT_RING_ENQ && e.detail == 0x11) {
      ++commands;
      if (e.aux == 0x06) readn = e.cycle;
      size_t j = i + 1;
      while (j < ev.size() && !(ev[j].kind == EVENT_RING_ISTAT_RAISE && ev[j].detail == 2)) ++j;
      ASSERT_LT(j, ev.size());
      EXPECT_EQ(ev[j].cycle - e.cycle, 5000u) << "command 0x" << std::hex << e.aux;
    }
    if (e.kind == EVENT_RING_DEQ && e.detail == 0x13 && e.aux == 1) int1.push_back(e.cycle);
  }
  EXPECT_EQ(commands, 13u);
  ASSERT_GE(int1.size(), 16u);
  EXPECT_EQ(int1[0] - readn, 451584u);
  for (size_t i = 1; i < 16; ++i) EXPECT_EQ(int1[i] - int1[i - 1], 225792u) << i;
}

INSTANTIATE_TEST_SUITE_P(Images, CdromGuestBasic, ::testing::Values("game.cue", "game_cdzl.chd"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param).substr(0, std::string(i.param).find('.')) + "_" +
                                  std::string(i.param).substr(std::string(i.param).find('.') + 1);
                         });

TEST(CdromGuestXa, FilteredReadThenPlayWithReports) {
  psx_test::GuestMachine m(psx_test::guest_rom("cdrom_xa"));
  cdrom_init(fx::path("xa.cue").c_str());
  m.run();
  const std::vector<Irq> log = guest_log(m);
  std::vector<uint32_t> types;
  for (const Irq& i : log) types.push_back(i.type);
  // Setmode, Setfilter, Setloc, ReadS; data 0, 1, 4; the end of file; Pause
  // (3, 2); Setmode, Setloc, Play; then the reports until INT4.
  const std::vector<uint32_t> head = {3, 3, 3, 3, 1, 1, 1, 4, 3, 2, 3, 3, 3};
  ASSERT_GE(types.size(), head.size() + 1);
  EXPECT_EQ(std::vector<uint32_t>(types.begin(), types.begin() + 13), head);
  EXPECT_EQ(m.ram_word(kResult + 4), 3u) << "data sectors read";
  // Data sector 4's first bytes: (lba * 31 + i * 7) & 0xFF.
  EXPECT_EQ(m.ram_word(kData + 8), 0x918A837Cu);
  // Play from LBA 48 to the end (LBA 56): one report, at LBA 50 (frame 50
  // of its second: odd tens, so the relative position 00:00:34 of track 2,
  // seconds + 0x80), then INT4.
  const std::vector<Irq> rest(log.begin() + 13, log.end());
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].type, 1u);
  ASSERT_EQ(rest[0].bytes.size(), 8u);
  EXPECT_EQ(Bytes(rest[0].bytes.begin(), rest[0].bytes.begin() + 6), Bytes({0x82, 0x02, 0x01, 0x00, 0x80, 0x34}));
  EXPECT_EQ(rest[1].type, 4u);
  EXPECT_EQ(rest[1].bytes, Bytes({0x02}));
}

}  // namespace
