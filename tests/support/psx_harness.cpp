#include "support/psx_harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "frontend/host_audio.h"
#include "frontend/machine_setup.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/scheduler.h"
#include "runtime/memory/memory.h"
#include "support/test_support.h"

namespace psx_test {

std::string guest_rom(const std::string& name) { return test_binary_dir() + "/guest/roms/" + name + ".rom"; }

GuestMachine::GuestMachine(const std::string& rom_path, const std::string& disc_path) {
  // A machine runs threads of its own (the recorders' page service, the
  // watchdog): a death test's child forked beside them can hang on a lock
  // one of them held at the fork, so the child starts afresh instead.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each program has its own ROM: TESTBIOS is activated with its identity.
  const std::string bytes = read_file(rom_path);
  if (!testbios_for_rom(bytes.data(), bytes.size(), &bios_)) {
    std::fprintf(stderr, "harness: TESTBIOS is not registered (link psx_generated_testbios)\n");
    std::abort();
  }
  if (!machine_setup(&bios_.backend, rom_path.c_str(), disc_path.empty() ? nullptr : disc_path.c_str(), &cpu_)) {
    std::fprintf(stderr, "harness: cannot set the machine up for %s (disc %s)\n", rom_path.c_str(),
                 disc_path.c_str());
    std::abort();
  }
  // The headless host set-up's audio: the audio trace and the SPU audio pump.
  host_audio_startup(1);
}

GuestMachine::~GuestMachine() {
  psx_set_midframe_audio_pump(nullptr);
  machine_cpu_unbind();
  if (psx_bios_active == &bios_.backend) psx_bios_active = nullptr;
}

void GuestMachine::run() { psx_scheduler_run(&cpu_); }

uint32_t GuestMachine::ram_word(uint32_t addr) const {
  uint32_t w;
  std::memcpy(&w, memory_get_ram_ptr() + (addr & 0x1FFFFCu), 4);
  return w;
}

}  // namespace psx_test
