// A guest's-eye driver of the CD-ROM controller for unit tests: register
// accesses, command issue, interrupt waits and acknowledges at a set
// psx_cycle_count, with the device step called as the scheduler would.
#ifndef PSX_TESTS_CDROM_DRIVE_H
#define PSX_TESTS_CDROM_DRIVE_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace cdrive {

// Resets the controller (and the guest cycle counter to `cycle`) with the
// image at `path` (null: no disc); speed settings back to their defaults.
void reset(const char* path, uint64_t cycle = 1000000);

uint8_t rd(uint32_t off);
void wr(uint32_t off, uint8_t value);
// Selects a bank, writes, and goes back to bank 0.
void wr_bank(uint8_t bank, uint32_t off, uint8_t value);
uint8_t irq_flag();          // low 3 bits of the flag register
void ack(uint8_t bits = 0x1F);
void command(uint8_t cmd, std::initializer_list<uint8_t> params = {});
std::vector<uint8_t> response();  // drains the response FIFO
// Issues a command, waits for its first interrupt, acknowledges it and
// returns its type and bytes.
std::pair<int, std::vector<uint8_t>> exec(uint8_t cmd, std::initializer_list<uint8_t> params = {});

// Steps the drive by n cycles (psx_cycle_count moves first).
void step(uint64_t n);
// Steps exactly to each service point the drive announces until an
// interrupt type is set; returns the cycles that took (~0 when none came
// within `limit`).
uint64_t wait_irq(uint64_t limit = 200000000);
// Steps to service points until `cycles` have passed.
void run_for(uint64_t cycles);

// Cycle at which I_STAT bit 2 was first seen set by wait_irq/run_for (0
// when not); cleared by clear_line().
bool line_raised();
void clear_line();

std::vector<uint8_t> read_data(uint32_t bytes);  // through the data register

}  // namespace cdrive

#endif
