// The demo: sets the machine up for the TESTBIOS stand-in as the front end
// does for the subsystems that exist, runs the demo guest program from the
// reset vector to its end, then prints what the program did. Headless. The
// program's code runs compiled (the demo links the program's translated
// unit), or every instruction interpreted with PSX_TESTBIOS_INTERPRET=1 and
// PSX_KERNEL_BLESS=0.
//
//   psxbrenmark_demo [rom]     (default: the demo ROM of this build)
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/machine_setup.h"
#include "platform/clock.h"
#include "runtime/core/psx_log.h"
#include "runtime/core/psx_switch.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/timebase.h"
#include "runtime/devices/hash.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/memory/memory.h"
#include "testbios_for_rom.h"

namespace {

constexpr uint32_t kResult = 0x1F0000;  // GUEST_RESULT, as a RAM offset
constexpr double kCyclesPerSecond = 33868800.0;

uint32_t ram_word(uint32_t addr) {
  uint32_t w;
  std::memcpy(&w, memory_get_ram_ptr() + (addr & 0x1FFFFCu), 4);
  return w;
}

uint32_t result(int index) { return ram_word(kResult + 4u * static_cast<uint32_t>(index)); }

// The guest's text: at most 255 bytes from a RAM address.
std::string guest_text(uint32_t addr, uint32_t length) {
  if (length > 255) length = 255;
  std::string s;
  for (uint32_t i = 0; i < length; ++i) s += static_cast<char>(memory_get_ram_ptr()[(addr + i) & 0x1FFFFFu]);
  return s;
}

// Reads the ROM file the demo runs; TESTBIOS is re-described for it.
bool describe_rom(const char* rom_path, TestBiosForRom* bios) {
  FILE* f = std::fopen(rom_path, "rb");
  if (!f) {
    std::fprintf(stderr, "psxbrenmark demo: cannot open %s\n", rom_path);
    return false;
  }
  std::string bytes;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  std::fclose(f);
  if (bytes.size() != PSX_BIOS_SIZE) {
    std::fprintf(stderr, "psxbrenmark demo: %s is not a %u-byte ROM\n", rom_path, PSX_BIOS_SIZE);
    return false;
  }
  if (!testbios_for_rom(bytes.data(), bytes.size(), bios)) {
    std::fprintf(stderr, "psxbrenmark demo: the TESTBIOS stand-in is not linked in\n");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  psx_stdio_init();
  const char* rom = argc > 1 ? argv[1] : PSX_DEMO_ROM;

  static TestBiosForRom bios;
  static CPUState cpu;
  if (!describe_rom(rom, &bios) || !machine_setup(&bios.backend, rom, &cpu)) return 1;

  static int s_interpreted = -1;
  const bool interpreted = psx_switch(&s_interpreted, PSX_SW_FLAG, "PSX_TESTBIOS_INTERPRET") != 0;
  std::printf("psxbrenmark demo: TESTBIOS stand-in, %s, %s\n", rom,
              interpreted ? "every instruction interpreted" : "compiled (translated by psxtrans)");
  const uint64_t start_ns = platform_clock_ns();
  psx_scheduler_run(&cpu);
  const double wall = static_cast<double>(platform_clock_ns() - start_ns) / 1e9;

  const uint64_t insns = g_dirty_ram_insns_run;
  const uint64_t cycles = psx_get_cycle_count();
  const std::string message = guest_text(result(3), result(4));
  const uint32_t host_crc = crc32_compute(message.data(), message.size());
  std::printf("  the guest says: \"%s\"\n", message.c_str());
  std::printf("  primes up to 1000000: %u, the largest %u\n", result(0), result(1));
  std::printf("  CRC-32 of its message: 0x%08X (%s)\n", result(2),
              result(2) == host_crc ? "the host agrees" : "the host computes something else");
  std::printf("  vertical blanks taken through the kernel's handler: %u\n", result(5));
  std::printf("  BIOS calls through the B0 vector: %u\n", result(6));
  if (interpreted) {
    std::printf("  %llu guest instructions interpreted in %.3f s (%.1f M/s)\n", static_cast<unsigned long long>(insns),
                wall, wall > 0 ? static_cast<double>(insns) / wall / 1e6 : 0.0);
  } else {
    std::printf("  ran in %.3f s, %llu guest instructions left to the interpreter\n", wall,
                static_cast<unsigned long long>(insns));
  }
  std::printf("  %llu cycles = %.3f s of console time\n", static_cast<unsigned long long>(cycles),
              static_cast<double>(cycles) / kCyclesPerSecond);
  machine_cpu_unbind();
  return result(2) == host_crc && result(0) == 78498 ? 0 : 1;
}
