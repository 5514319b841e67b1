#include "frontend/machine_setup.h"

#include <cstring>

#include "frontend/frontend_hooks.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/cpu_timing.h"
#include "runtime/core/hle_bios.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/timebase.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/devices/dma.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/renderer.h"
#include "runtime/memory/memory.h"
#include "runtime/state/netplay.h"

extern "C" {

void machine_cpu_prepare(CPUState* cpu) {
  std::memset(cpu, 0, sizeof *cpu);
  cpu->pending_load_reg = 32;
  psx_icache_reset();
  cpu->read_word = psx_read_word;
  cpu->write_word = psx_write_word;
  cpu->read_half = psx_read_half;
  cpu->write_half = psx_write_half;
  cpu->read_byte = psx_read_byte;
  cpu->write_byte = psx_write_byte;
}

void machine_cpu_bind(CPUState* cpu) {
  memory_set_sr_ptr(&cpu->cop0[PSX_COP0_SR]);
  psx_irq_set_cause_ptr(&cpu->cop0[PSX_COP0_CAUSE]);
  debug_server_set_cpu(cpu);
  psx_netplay_bind_cpu(cpu);
}

void machine_cpu_unbind(void) {
  memory_set_sr_ptr(nullptr);
  psx_irq_set_cause_ptr(nullptr);
  debug_server_set_cpu(nullptr);
  psx_netplay_bind_cpu(nullptr);
}

void machine_devices_init(void) {
  gr_set_backend(GR_BACKEND_SOFTWARE);
  gpu_init();
  dma_init();
  mdec_init();
  timers_init();
  interrupts_init();
  sio_init();
}

int machine_setup(const PsxBiosBackend* backend, const char* bios_path, CPUState* cpu) {
  psx_cycles_reset_for_boot();
  s_frame_count = 0;
  if (!psx_bios_activate(backend)) return 0;
  memory_init(bios_path);

  machine_devices_init();
  psx_event_step_conservative_env_init();

  // The CPU context, last: every device is ready before anything can run.
  machine_cpu_prepare(cpu);
  psx_bios_hle_configure(0, 0);
  cpu->pc = 0xBFC00000;
  cpu->cop0[PSX_COP0_SR] = 0x00400000;
  machine_cpu_bind(cpu);
  return 1;
}

}  // extern "C"
