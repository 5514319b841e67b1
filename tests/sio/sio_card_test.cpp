// Memory-card protocol on cards bound in a temporary folder: reads, writes,
// identification, FLAG, aborts and the acknowledge retry; saves whose file
// write-backs run off the exchange's thread.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "runtime/devices/memcard.h"
#include "runtime/devices/memcard_writer.h"
#include "runtime/devices/sio.h"
#include "runtime/memory/memory.h"
#include "sio_fixture.h"
#include "support/test_support.h"

namespace siotest {
namespace {

std::vector<uint8_t> formatted() {
  std::vector<uint8_t> v(MEMCARD_SIZE);
  memcard_format(v.data());
  return v;
}

std::vector<uint8_t> file_bytes(const std::string& path) {
  const std::string s = psx_test::read_file(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> read_cmd(uint16_t sector) {
  std::vector<uint8_t> b = {0x81, 0x52, 0x00, 0x00, uint8_t(sector >> 8), uint8_t(sector)};
  b.resize(b.size() + 134, 0x00);
  return b;
}

std::vector<uint8_t> write_cmd(uint16_t sector, const std::vector<uint8_t>& data, int checksum_delta = 0) {
  std::vector<uint8_t> b = {0x81, 0x57, 0x00, 0x00, uint8_t(sector >> 8), uint8_t(sector)};
  uint8_t x = uint8_t(sector >> 8) ^ uint8_t(sector);
  for (uint8_t d : data) x ^= d;
  b.insert(b.end(), data.begin(), data.end());
  b.push_back(uint8_t(x + checksum_delta));
  b.insert(b.end(), {0x00, 0x00, 0x00});
  return b;
}

std::vector<uint8_t> pattern(uint8_t seed) {
  std::vector<uint8_t> d(128);
  for (int i = 0; i < 128; ++i) d[i] = uint8_t(seed + i * 7);
  return d;
}

// Bytes the calling thread has handed to write system calls so far.
uint64_t thread_bytes_written() {
  std::ifstream io("/proc/thread-self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "wchar:") return value;
  }
  return UINT64_MAX;
}

int card_dirty(int slot) {
  int d = -1;
  memcard_debug_info(slot, nullptr, nullptr, nullptr, &d);
  return d;
}

class SioCard : public SioTest {
 protected:
  void SetUp() override {
    SioTest::SetUp();
    MemcardSlotConfig cfg = {nullptr, 1, nullptr, 0};
    memcard_init_slots(dir_.path().c_str(), &cfg);
    ASSERT_TRUE(memcard_is_present(0));
    card1_ = dir_.file("card1.mcd");
  }
  void TearDown() override {
    memcard_init_slots(nullptr, nullptr);
    SioTest::TearDown();
  }
  std::string identify() { return hex(rx_bytes(transaction(0, {0x81, 0x53, 0, 0, 0, 0, 0, 0}))); }

  psx_test::TempDir dir_;
  std::string card1_;
};

TEST_F(SioCard, ReadSectorZeroOfAFreshCard) {
  const auto r = transaction(0, read_cmd(0));
  const auto rx = rx_bytes(r);
  ASSERT_EQ(rx.size(), 140u);
  EXPECT_EQ(hex({rx.begin(), rx.begin() + 10}), "FF 08 5A 5D 00 00 5C 5D 00 00");
  std::vector<uint8_t> sector(rx.begin() + 10, rx.begin() + 138);
  const auto image = formatted();
  EXPECT_EQ(sector, std::vector<uint8_t>(image.begin(), image.begin() + 128));
  EXPECT_EQ(sector[0], 0x4D);
  EXPECT_EQ(sector[127], 0x0E);
  EXPECT_EQ(rx[138], 0x00) << "checksum";
  EXPECT_EQ(rx[139], 0x47);
  for (size_t i = 0; i < 139; ++i) EXPECT_TRUE(r[i].ack) << i;
  EXPECT_FALSE(r[139].ack);
}

TEST_F(SioCard, AcceptedWriteReachesTheFileAndClearsFlag) {
  const auto data = pattern(3);
  const auto r = rx_bytes(transaction(0, write_cmd(0x3F, data)));
  EXPECT_EQ(hex({r.begin(), r.begin() + 7}), "FF 08 5A 5D 00 00 3F");
  EXPECT_EQ(hex({r.end() - 3, r.end()}), "5C 5D 47");
  auto expect = formatted();
  std::memcpy(&expect[0x3F * 128], data.data(), 128);
  memcard_flush_all();  // as the end of a run does
  EXPECT_EQ(file_bytes(card1_), expect);
  EXPECT_EQ(identify(), "FF 00 5A 5D 04 00 00 80") << "FLAG cleared by the completed write";
  const auto back = rx_bytes(transaction(0, read_cmd(0x3F)));
  EXPECT_EQ(std::vector<uint8_t>(back.begin() + 10, back.begin() + 138), data);
}

TEST_F(SioCard, BadChecksumChangesNothingButFlag) {
  const auto r = rx_bytes(transaction(0, write_cmd(0x10, pattern(9), 1)));
  EXPECT_EQ(r.back(), 0x4E);
  EXPECT_EQ(card_dirty(0), 0);
  memcard_flush_all();
  EXPECT_EQ(file_bytes(card1_), formatted());
  EXPECT_EQ(identify(), "FF 00 5A 5D 04 00 00 80");
}

TEST_F(SioCard, SectorsPastTheCard) {
  const auto r = rx_bytes(transaction(0, read_cmd(0x0400)));
  EXPECT_EQ(std::vector<uint8_t>(r.begin() + 10, r.begin() + 138), std::vector<uint8_t>(128, 0xFF));
  EXPECT_EQ(r[138], 0x04) << "checksum = 04 ^ 00 ^ 128 x FF";
  EXPECT_EQ(r[139], 0xFF);
  const auto w = rx_bytes(transaction(0, write_cmd(0x0400, pattern(1))));
  EXPECT_EQ(w.back(), 0xFF);
  EXPECT_EQ(card_dirty(0), 0);
  memcard_flush_all();
  EXPECT_EQ(file_bytes(card1_), formatted());
}

// The end byte of a write: the sector past the card is judged before the
// checksum.
TEST_F(SioCard, WriteEndBytes) {
  const struct {
    uint16_t sector;
    int checksum_delta;
    uint8_t end;
  } rows[] = {
      {0x0010, 0, 0x47},
      {0x0010, 1, 0x4E},
      {0x03FF, 1, 0x4E},
      {0x0400, 0, 0xFF},
      {0x0400, 1, 0xFF},
      {0xFFFF, 1, 0xFF},
  };
  for (const auto& row : rows) {
    const auto r = rx_bytes(transaction(0, write_cmd(row.sector, pattern(5), row.checksum_delta)));
    EXPECT_EQ(r.back(), row.end) << std::hex << row.sector << " checksum off by " << row.checksum_delta;
  }
}

TEST_F(SioCard, IdentificationAndRefusedCommand) {
  const auto r = transaction(0, {0x81, 0x53, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(hex(rx_bytes(r)), "FF 08 5A 5D 04 00 00 80");
  EXPECT_FALSE(r.back().ack);
  const auto bad = transaction(0, {0x81, 0x99, 0x00});
  EXPECT_EQ(bad, (std::vector<Reply>{{0xFF, true}, {0xFF, false}, {0xFF, false}}));
}

TEST_F(SioCard, AbsentCardNeverAcknowledges) {
  EXPECT_FALSE(memcard_is_present(1));
  const auto r = transaction(1, {0x81, 0x52, 0x00});
  EXPECT_EQ(r, (std::vector<Reply>{{0xFF, false}, {0xFF, false}, {0xFF, false}}));
}

TEST_F(SioCard, SelectDropAbortsAWriteAndKeepsFlag) {
  transaction(0, {0x81, 0x57, 0x00, 0x00, 0x00});  // up to the MSB
  EXPECT_FALSE(sio_card_protocol_active());
  EXPECT_EQ(card_dirty(0), 0);
  memcard_flush_all();
  EXPECT_EQ(file_bytes(card1_), formatted());
  EXPECT_EQ(identify(), "FF 08 5A 5D 04 00 00 80") << "the next exchange starts at state 0";

  transaction(0, write_cmd(0x20, pattern(5)));
  transaction(0, {0x81, 0x52, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00});  // mid-data
  EXPECT_FALSE(sio_card_protocol_active());
  EXPECT_EQ(identify(), "FF 00 5A 5D 04 00 00 80") << "FLAG survives the dropped select";
  ctrl(0x40);  // reset
  EXPECT_EQ(identify(), "FF 00 5A 5D 04 00 00 80") << "and the port reset";
}

TEST_F(SioCard, AcknowledgeWaitsForTheGuestToClearIStatBit7) {
  ctrl(kCtrlPoll);
  i_stat = 0x80;  // an earlier SIO interrupt not yet taken
  tx(0x81);
  wait(1088 + 170);
  EXPECT_EQ(stat() & 0x280, 0x080) << "shown, but no interrupt request";
  EXPECT_EQ(sio_cycles_to_irq(0x80), 16u);
  wait(16 * 3);
  EXPECT_EQ(stat() & 0x200, 0);
  wait(5);
  i_stat = 0;
  wait(10);
  EXPECT_EQ(i_stat, 0u);
  wait(1);
  EXPECT_EQ(i_stat, 0x80u) << "fired on the next 16-cycle retry";
  EXPECT_EQ(stat() & 0x200, 0x200);
}

TEST_F(SioCard, ExchangeInterruptedByThePadResumes) {
  sio_set_pad_connected(0, 1);
  // A sector read in its data phase on port 1, the port itself between
  // transactions: what a pad poll that cut into the exchange leaves.
  transaction(0, {0x81, 0x52, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, false);
  patch_state([](std::vector<uint8_t>& b) { put32(b, 471, 0); });  // no active device

  EXPECT_EQ(hex(rx_bytes(transaction(0, {0x01, 0x42, 0x00, 0x00, 0x00}, false))), "FF 41 5A FF FF");
  EXPECT_TRUE(sio_card_protocol_active()) << "the card exchange is kept for its port";
  sio_netplay_canonicalize_session_pads();  // the pad no longer owns the bus
  sio_set_pad_connected(1, 0);
  EXPECT_EQ(exchange(0x00).rx, 0x43) << "second data byte of sector 0: the read resumed";
}

// A save of a whole block (64 sectors): the exchange's thread, the
// emulation thread here, writes nothing of the card file; the card writer
// does, and a flush finds every sector on disk.
TEST_F(SioCard, ASaveLeavesTheFileToTheCardWriter) {
  auto expect = formatted();
  const uint64_t before = thread_bytes_written();
  ASSERT_NE(before, UINT64_MAX) << "no per-thread I/O counters in /proc/thread-self/io";
  for (int n = 0; n < 64; ++n) {
    const auto data = pattern(uint8_t(n * 3 + 1));
    ASSERT_EQ(rx_bytes(transaction(0, write_cmd(uint16_t(64 + n), data))).back(), 0x47) << n;
    std::memcpy(&expect[size_t(64 + n) * 128], data.data(), 128);
  }
  const uint64_t wrote = thread_bytes_written() - before;
  EXPECT_LT(wrote, uint64_t(MEMCARD_SIZE)) << "the exchange's thread wrote " << wrote << " bytes";
  EXPECT_EQ(memcard_flush(0), 0);
  EXPECT_EQ(card_dirty(0), 0);
  EXPECT_EQ(file_bytes(card1_), expect);
}

// A save never waits for the card writer's whole-card write-back: with the
// writer held before its file write, as on a disk that does not answer, a
// whole block's save completes with every sector accepted; once the writer
// goes on, a flush finds every sector in the file.
TEST_F(SioCard, ASaveNeverWaitsForTheCardWriter) {
  auto expect = formatted();
  for (int n = 0; n < 64; ++n) std::memcpy(&expect[size_t(64 + n) * 128], pattern(uint8_t(n * 3 + 1)).data(), 128);
  memcard_writer_hold_for_tests(1);
  std::atomic<int> accepted{0};
  std::atomic<bool> finished{false};
  std::thread save([&] {
    for (int n = 0; n < 64; ++n) {
      if (rx_bytes(transaction(0, write_cmd(uint16_t(64 + n), pattern(uint8_t(n * 3 + 1))))).back() == 0x47) {
        ++accepted;
      }
    }
    finished = true;
  });
  // Generous: the save takes milliseconds; only one that waits stays here.
  for (int i = 0; i < 20000 && !finished.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const bool finished_while_held = finished.load();
  const int accepted_while_held = accepted.load();
  memcard_writer_hold_for_tests(0);
  save.join();
  EXPECT_TRUE(finished_while_held) << "the save waited for the writer (" << accepted_while_held << " sectors in)";
  EXPECT_EQ(accepted.load(), 64);
  EXPECT_EQ(memcard_flush(0), 0);
  EXPECT_EQ(card_dirty(0), 0);
  EXPECT_EQ(file_bytes(card1_), expect);
}

// A stream of saves killed at random moments: the card file holds the card
// as it stood after some accepted sector (the old card or a newer one),
// never a torn one.
TEST_F(SioCard, KilledDuringASaveLeavesAWholeCard) {
  // Write i: sector 64 + i mod 128 (blocks 1 and 2), its number in the data.
  auto sector_of = [](int i) { return uint16_t(64 + i % 128); };
  auto data_of = [](int i) {
    auto d = pattern(uint8_t(i * 5));
    d[0] = uint8_t(i), d[1] = uint8_t(i >> 8);
    return d;
  };
  const auto fresh = formatted();
  std::mt19937 rng(53);
  for (int round = 0; round < 8; ++round) {
    memcard_init_slots(nullptr, nullptr);
    ASSERT_TRUE(psx_test::write_file(card1_, std::string(fresh.begin(), fresh.end())));
    MemcardSlotConfig cfg = {nullptr, 1, nullptr, 0};
    memcard_init_slots(dir_.path().c_str(), &cfg);
    ASSERT_TRUE(memcard_is_present(0));
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(pipefd[0]);
      for (int i = 0;; ++i) {
        if (rx_bytes(transaction(0, write_cmd(sector_of(i), data_of(i)))).back() != 0x47) _exit(2);
        if (::write(pipefd[1], "w", 1) != 1) _exit(1);
      }
    }
    close(pipefd[1]);
    const int wait_for = 1 + int(rng() % 150);
    char c;
    for (int i = 0; i < wait_for; ++i) ASSERT_EQ(::read(pipefd[0], &c, 1), 1) << "round " << round;
    for (uint32_t spin = rng() % 2000000; spin > 0; --spin) __asm__ volatile("");
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the child ended by itself";
    int accepted = wait_for;
    while (::read(pipefd[0], &c, 1) == 1) ++accepted;
    close(pipefd[0]);

    // One more write than reported may have been accepted before the kill.
    const std::string file = psx_test::read_file(card1_);
    ASSERT_EQ(file.size(), size_t(MEMCARD_SIZE)) << "round " << round;
    std::vector<uint8_t> image = fresh;
    int found = -1;
    for (int k = 0; k <= accepted + 1 && found < 0; ++k) {
      if (std::memcmp(file.data(), image.data(), MEMCARD_SIZE) == 0) found = k;
      const auto d = data_of(k);
      std::memcpy(&image[size_t(sector_of(k)) * 128], d.data(), 128);
    }
    EXPECT_GE(found, 0) << "round " << round << ": the file is no card the guest had after " << accepted
                        << " accepted writes";
  }
}

}  // namespace
}  // namespace siotest
