/*
 * Drives the controller as a guest and a scheduler would, through its memory-mapped registers.
 * After reset sets the cycle counter, step alone moves it here, adding the cycles before it
 * advances the device. wait_irq and run_for use next_distance to hop between the service points
 * the drive announces. Helpers that switch banks go back to bank 0.
 */
#include "cdrom_drive.h"

#include "psx_runtime.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/memory/memory.h"

namespace cdrive {

namespace {
constexpr uint32_t kBase = 0x1F801800u;
}

void reset(const char* path, uint64_t cycle) {
  psx_cycle_count = cycle;
  i_stat = 0;
  cdrom_set_speed(1);
  cdrom_set_game_speed(1);
  cdrom_set_instant_rate(32);
  static const uint8_t kScea[4] = {'S', 'C', 'E', 'A'};
  cdrom_set_disc_scex(kScea);
  // A path that does not open closes the disc of an earlier test.
  cdrom_init(path ? path : "/nonexistent/no-disc.cue");
}

uint8_t rd(uint32_t off) { return static_cast<uint8_t>(cdrom_read(kBase + off)); }
void wr(uint32_t off, uint8_t value) { cdrom_write(kBase + off, value); }

void wr_bank(uint8_t bank, uint32_t off, uint8_t value) {
  wr(0, bank);
  wr(off, value);
  wr(0, 0);
}

uint8_t irq_flag() {
  wr(0, 1);
  uint8_t v = rd(3);
  wr(0, 0);
  return v & 7;
}

void ack(uint8_t bits) { wr_bank(1, 3, bits); }

void command(uint8_t cmd, std::initializer_list<uint8_t> params) {
  wr(0, 0);
  for (uint8_t p : params) wr(2, p);
  wr(1, cmd);
}

std::vector<uint8_t> response() {
  std::vector<uint8_t> r;
  while (rd(0) & 0x20) r.push_back(rd(1));
  return r;
}

std::pair<int, std::vector<uint8_t>> exec(uint8_t cmd, std::initializer_list<uint8_t> params) {
  command(cmd, params);
  wait_irq();
  const int type = irq_flag();
  std::vector<uint8_t> r = response();
  ack();
  return {type, r};
}

void step(uint64_t n) {
  while (n > 0) {
    // A longer count goes in pieces of at most 0x7FFFFFFF cycles.
    const uint32_t k = n > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<uint32_t>(n);
    psx_cycle_count += k;
    cdrom_advance(k);
    n -= k;
  }
}

namespace {

// The next service distance, after serving what is due now.
uint32_t next_distance() {
  uint32_t d = cdrom_cycles_to_irq(0xFFFFFFFFu);
  // Zero means something is due now, so it is served without moving time. If the answer is still
  // zero, one is returned, so the callers' loops make progress.
  if (d == 0) {
    cdrom_advance(0);
    d = cdrom_cycles_to_irq(0xFFFFFFFFu);
  }
  return d == 0 ? 1 : d;
}

}  // namespace

uint64_t wait_irq(uint64_t limit) {
  const uint64_t start = psx_cycle_count;
  while (irq_flag() == 0) {
    if (psx_cycle_count - start >= limit) return ~uint64_t{0};
    uint32_t d = next_distance();
    // next_distance may just have served the interrupt; stepping on would add cycles to the
    // result.
    if (irq_flag() != 0) break;
    const uint64_t left = limit - (psx_cycle_count - start);
    // Shortened so that the last step ends on the limit.
    if (d > left) d = static_cast<uint32_t>(left > 0x7FFFFFFF ? 0x7FFFFFFF : left);
    step(d);
  }
  return psx_cycle_count - start;
}

void run_for(uint64_t cycles) {
  const uint64_t end = psx_cycle_count + cycles;
  while (psx_cycle_count < end) {
    uint32_t d = next_distance();
    const uint64_t left = end - psx_cycle_count;
    if (d > left) d = static_cast<uint32_t>(left);
    step(d);
  }
}

bool line_raised() { return (i_stat & 4u) != 0; }
void clear_line() { i_stat &= ~4u; }

std::vector<uint8_t> read_data(uint32_t bytes) {
  std::vector<uint8_t> v(bytes);
  for (uint32_t i = 0; i < bytes; ++i) v[i] = rd(2);
  return v;
}

}  // namespace cdrive
