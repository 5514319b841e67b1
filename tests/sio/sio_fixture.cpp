/*
 * Runs the serial port by itself under guest time and gives tests a bus-like way to drive it.
 * SetUp installs a device table whose working entries are the port's interrupt forecast and its
 * advance step, then resets the clock, interrupt registers, RAM and port. Register accesses sync
 * devices to the current cycle first. transaction selects a port and feeds exchange byte by byte,
 * and ctrl_ carries the select value between them.
 */
#include "sio_fixture.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/interrupts.h"
#include "runtime/core/timebase.h"
#include "runtime/devices/sio.h"
#include "runtime/memory/memory.h"

namespace siotest {
namespace {

constexpr uint32_t kNoEvent = 0xFFFFFFFFu;
void nothing() {}
void nothing_n(uint32_t) {}
uint32_t no_event() { return kNoEvent; }
uint32_t no_event_mask(uint32_t) { return kNoEvent; }

const PsxDeviceOps kSioOnly = {
    nothing, no_event, no_event_mask, no_event_mask, no_event, no_event_mask, sio_cycles_to_irq, no_event,
    sio_advance, nothing_n, nothing_n, nothing_n, nothing_n, nothing, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

void SioTest::SetUp() {
  psx_devices_set_ops_for_tests(&kSioOnly);
  psx_cycles_reset_for_boot();
  i_stat = 0;
  i_mask = 0;
  std::memset(memory_get_ram_ptr(), 0, 0x200000);
  sio_init();
  ctrl_ = kCtrlPoll;
}

void SioTest::TearDown() { psx_devices_set_ops_for_tests(nullptr); }

uint32_t SioTest::read(uint32_t address) {
  psx_devices_mmio_sync();
  return sio_read(address);
}

void SioTest::write(uint32_t address, uint32_t value) {
  psx_devices_mmio_sync();
  sio_write(address, value);
}

void SioTest::wait(uint32_t cycles) {
  psx_advance_cycles(cycles);
  psx_devices_mmio_sync();
}

Reply SioTest::exchange(uint8_t byte) {
  tx(byte);
  // The reply is ready after 1088 cycles and the acknowledge 170 later, at 1258; sampling STAT
  // sooner would report none.
  wait(1088);
  const uint8_t r = rx();
  wait(170);
  const bool ack = (stat() & 0x80) != 0;
  ctrl(uint16_t(ctrl_ | 0x10));
  i_stat &= ~0x80u;
  return {r, ack};
}

std::vector<Reply> SioTest::transaction(int port, const std::vector<uint8_t>& bytes, bool end) {
  ctrl_ = uint16_t(kCtrlPoll | (port ? 0x2000 : 0));
  ctrl(ctrl_);
  std::vector<Reply> out;
  for (uint8_t b : bytes) out.push_back(exchange(b));
  if (end) ctrl(0);
  return out;
}

void SioTest::patch_state(const std::function<void(std::vector<uint8_t>&)>& f) {
  std::vector<uint8_t> block(sio_snapshot_bytes());
  sio_snapshot_write(block.data());
  f(block);
  // ASSERT_EQ returns from this helper only, so after a refused block the calling test is marked
  // failed but still runs on.
  ASSERT_EQ(sio_snapshot_read(block.data(), block.size()), 1);
}

void SioTest::put32(std::vector<uint8_t>& block, size_t at, int32_t value) { std::memcpy(&block[at], &value, 4); }

std::vector<uint8_t> SioTest::rx_bytes(const std::vector<Reply>& replies) {
  std::vector<uint8_t> v;
  for (const Reply& r : replies) v.push_back(r.rx);
  return v;
}

std::vector<bool> SioTest::acks(const std::vector<Reply>& replies) {
  std::vector<bool> v;
  for (const Reply& r : replies) v.push_back(r.ack);
  return v;
}

std::string hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  // Holds a space, two digits and the terminator.
  char b[4];
  for (uint8_t x : bytes) {
    std::snprintf(b, sizeof b, s.empty() ? "%02X" : " %02X", x);
    s += b;
  }
  return s;
}

}  // namespace siotest
