// In-process runner for guest programs on the TESTBIOS stand-in: sets the
// machine up in the front end's order for the subsystems that exist, runs
// the guest-thread scheduler until the program returns, then lets the test
// read registers and RAM. Tests that use it link psx_generated_testbios.
#ifndef PSX_TEST_HARNESS_H
#define PSX_TEST_HARNESS_H

#include <cstdint>
#include <string>

#include "psx_runtime.h"

namespace psx_test {

// Path of a fixture ROM built from tests/guest (e.g. "canonical").
std::string guest_rom(const std::string& name);

// Size, CRC-32, word sum and SHA-256 (lowercase hex) of a ROM file.
struct RomIdentity {
  uint32_t size = 0;
  uint32_t crc32 = 0;
  uint32_t wordsum = 0;
  std::string sha256;
};
RomIdentity rom_identity(const std::string& path);

class GuestMachine {
 public:
  // Activates TESTBIOS with the descriptor of this ROM, loads the ROM with
  // memory_init, initialises the devices and prepares the CPU context with
  // pc at the reset vector. The machine is a process-wide singleton: one
  // GuestMachine at a time.
  explicit GuestMachine(const std::string& rom_path);
  // Unbinds the CPU context from the modules that keep pointers into it.
  ~GuestMachine();
  GuestMachine(const GuestMachine&) = delete;
  GuestMachine& operator=(const GuestMachine&) = delete;

  // Runs psx_scheduler_run until the guest run ends.
  void run();

  CPUState& cpu() { return cpu_; }
  const PsxBiosImage& image() const { return image_; }
  uint32_t ram_word(uint32_t addr) const;  // any RAM alias
  uint32_t reg(unsigned n) const { return cpu_.gpr[n]; }

 private:
  std::string rom_path_;
  std::string sha256_;
  PsxBiosImage image_{};
  PsxBiosBackend backend_{};
  CPUState cpu_{};
};

}  // namespace psx_test

#endif
