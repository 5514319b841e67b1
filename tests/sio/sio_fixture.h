// The SIO port alone on the time base: the service steps only the port, and
// the helpers talk to its registers as the guest's bus would (devices brought
// up to the current cycle first). An exchange acknowledges each byte as a
// guest handler does: CTRL bit 4, then I_STAT bit 7 cleared.
#ifndef PSX_TESTS_SIO_FIXTURE_H
#define PSX_TESTS_SIO_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace siotest {

constexpr uint32_t kData = 0x1F801040u;
constexpr uint32_t kStat = 0x1F801044u;
constexpr uint32_t kMode = 0x1F801048u;
constexpr uint32_t kCtrl = 0x1F80104Au;
constexpr uint32_t kBaud = 0x1F80104Eu;
// TX enable, select, acknowledge interrupt enable.
constexpr uint16_t kCtrlPoll = 0x1003;

struct Reply {
  uint8_t rx;
  bool ack;
  bool operator==(const Reply&) const = default;
};

class SioTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  uint32_t read(uint32_t address);
  void write(uint32_t address, uint32_t value);
  uint16_t stat() { return uint16_t(read(kStat)); }
  void ctrl(uint16_t value) { write(kCtrl, value); }
  void tx(uint8_t byte) { write(kData, byte); }
  uint8_t rx() { return uint8_t(read(kData)); }
  // Moves guest time and brings the port up to it.
  void wait(uint32_t cycles);

  // One byte: shift, read back, acknowledge window, handler acknowledge.
  Reply exchange(uint8_t byte);
  // Select on port (0 or 1), the bytes, select off.
  std::vector<Reply> transaction(int port, const std::vector<uint8_t>& bytes, bool end = true);
  // The live port rewritten through its snapshot: f edits the block.
  void patch_state(const std::function<void(std::vector<uint8_t>&)>& f);
  static void put32(std::vector<uint8_t>& block, size_t at, int32_t value);

  static std::vector<uint8_t> rx_bytes(const std::vector<Reply>& replies);
  static std::vector<bool> acks(const std::vector<Reply>& replies);

  uint16_t ctrl_ = kCtrlPoll;
};

std::string hex(const std::vector<uint8_t>& bytes);

}  // namespace siotest

#endif
