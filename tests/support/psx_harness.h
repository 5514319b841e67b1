// In-process runner for guest programs on the TESTBIOS stand-in: sets the
// machine up in the front end's order for the subsystems that exist, runs
// the guest-thread scheduler until the program returns, then lets the test
// read registers and RAM. Tests that use it link psx_generated_testbios.
#ifndef PSX_TEST_HARNESS_H
#define PSX_TEST_HARNESS_H

#include <cstdint>
#include <string>

#include "psx_runtime.h"
#include "testbios_for_rom.h"

namespace psx_test {

// Path of a fixture ROM built from tests/guest (e.g. "canonical").
std::string guest_rom(const std::string& name);

class GuestMachine {
 public:
  // Sets the machine up with machine_setup on TESTBIOS re-described for this
  // ROM, with the disc image in the drive (none: empty): pc at the reset
  // vector, nothing run yet. The machine is a process-wide singleton: one
  // GuestMachine at a time.
  explicit GuestMachine(const std::string& rom_path, const std::string& disc_path = "");
  // Unbinds the CPU context from the modules that keep pointers into it.
  ~GuestMachine();
  GuestMachine(const GuestMachine&) = delete;
  GuestMachine& operator=(const GuestMachine&) = delete;

  // Runs psx_scheduler_run until the guest run ends.
  void run();

  CPUState& cpu() { return cpu_; }
  const PsxBiosImage& image() const { return bios_.image; }
  uint32_t ram_word(uint32_t addr) const;  // any RAM alias
  uint32_t reg(unsigned n) const { return cpu_.gpr[n]; }

 private:
  TestBiosForRom bios_{};
  CPUState cpu_{};
};

}  // namespace psx_test

#endif
