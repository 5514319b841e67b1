#include "support/psx_harness.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "frontend/frontend_hooks.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/cpu_timing.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/hle_bios.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/timebase.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/devices/dma.h"
#include "runtime/devices/hash.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/timers.h"
#include "runtime/memory/memory.h"
#include "runtime/state/netplay.h"
#include "support/test_support.h"

namespace psx_test {

std::string guest_rom(const std::string& name) { return test_binary_dir() + "/guest/roms/" + name + ".rom"; }

RomIdentity rom_identity(const std::string& path) {
  const std::string bytes = read_file(path);
  RomIdentity id;
  id.size = static_cast<uint32_t>(bytes.size());
  id.crc32 = crc32_compute(bytes.data(), bytes.size());
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    uint32_t w;
    std::memcpy(&w, bytes.data() + i, 4);
    id.wordsum += w;
  }
  uint8_t digest[PSX_SHA256_DIGEST_SIZE];
  psx_sha256_compute(bytes.data(), bytes.size(), digest);
  char hex[2 * PSX_SHA256_DIGEST_SIZE + 1];
  for (size_t i = 0; i < PSX_SHA256_DIGEST_SIZE; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  id.sha256 = hex;
  return id;
}

GuestMachine::GuestMachine(const std::string& rom_path) : rom_path_(rom_path) {
  const PsxBiosBackend* testbios = psx_bios_find("TESTBIOS");
  if (!testbios) {
    std::fprintf(stderr, "harness: TESTBIOS is not registered (link psx_generated_testbios)\n");
    std::abort();
  }
  // Each program has its own ROM: TESTBIOS is activated with its identity.
  const RomIdentity id = rom_identity(rom_path);
  sha256_ = id.sha256;
  image_ = *testbios->image;
  image_.size = id.size;
  image_.crc32 = id.crc32;
  image_.image_wordsum = id.wordsum;
  image_.sha256 = sha256_.c_str();
  backend_ = *testbios;
  backend_.image = &image_;

  // Cold reset of the per-run state, BIOS activation and load.
  psx_cycles_reset_for_boot();
  s_frame_count = 0;
  g_debug_current_func_addr = 0;
  g_debug_last_store_pc = 0;
  g_psx_dispatch_depth = 0;
  psx_bios_activate(&backend_);
  memory_init(rom_path_.c_str());

  // Devices, in the front end's order.
  dma_init();
  mdec_init();
  timers_init();
  interrupts_init();
  sio_init();
  psx_event_step_conservative_env_init();

  // The CPU context, last.
  std::memset(&cpu_, 0, sizeof cpu_);
  cpu_.pending_load_reg = 32;
  psx_icache_reset();
  cpu_.read_word = psx_read_word;
  cpu_.write_word = psx_write_word;
  cpu_.read_half = psx_read_half;
  cpu_.write_half = psx_write_half;
  cpu_.read_byte = psx_read_byte;
  cpu_.write_byte = psx_write_byte;
  psx_bios_hle_configure(0, 0);
  cpu_.pc = 0xBFC00000;
  cpu_.cop0[PSX_COP0_SR] = 0x00400000;
  memory_set_sr_ptr(&cpu_.cop0[PSX_COP0_SR]);
  psx_irq_set_cause_ptr(&cpu_.cop0[PSX_COP0_CAUSE]);
  debug_server_set_cpu(&cpu_);
  psx_netplay_bind_cpu(&cpu_);
}

GuestMachine::~GuestMachine() {
  memory_set_sr_ptr(nullptr);
  psx_irq_set_cause_ptr(nullptr);
  debug_server_set_cpu(nullptr);
  psx_netplay_bind_cpu(nullptr);
  if (psx_bios_active == &backend_) psx_bios_active = nullptr;
}

void GuestMachine::run() { psx_scheduler_run(&cpu_); }

uint32_t GuestMachine::ram_word(uint32_t addr) const {
  uint32_t w;
  std::memcpy(&w, memory_get_ram_ptr() + (addr & 0x1FFFFCu), 4);
  return w;
}

}  // namespace psx_test
