/* Machine set-up in the front end's order: BIOS activation, memory_init,
 * device initialisation, then the CPU context, prepared last. The caller
 * owns the CPUState record and starts the guest with
 * psx_scheduler_run(cpu) once machine_setup returns.
 *
 * The CPU-context steps are also offered one by one, for callers that run
 * guest code on the bus without a whole machine (tests, benchmarks). */
#ifndef PSX_FRONTEND_MACHINE_SETUP_H
#define PSX_FRONTEND_MACHINE_SETUP_H

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Zeroes the record, sets pending_load_reg to 32 (no load pending), resets
 * the instruction-cache model and stores the six bus entry points in the
 * memory-access fields. */
void machine_cpu_prepare(CPUState* cpu);

/* Hands SR to the bus, Cause to the interrupt controller and the record to
 * the debug server and the netplay layer. */
void machine_cpu_bind(CPUState* cpu);
/* Takes every pointer machine_cpu_bind handed out back. */
void machine_cpu_unbind(void);

/* The devices in set-up order: the GPU on the software renderer, DMA, MDEC,
 * root counters, interrupts, SIO. */
void machine_devices_init(void);

/* Cold start of the time base and the frame counter, activation of the BIOS
 * backend, memory_init with the ROM file, the GPU on the software renderer,
 * the other devices, then the CPU context:
 * prepared, BIOS call plan configured (no HLE tiers), pc at the reset vector
 * 0xBFC00000 with SR 0x00400000 (BEV set), bound. Returns 0, having set
 * nothing else up, when the backend cannot be activated. */
int machine_setup(const PsxBiosBackend* backend, const char* bios_path, CPUState* cpu);

#ifdef __cplusplus
}
#endif

#endif
