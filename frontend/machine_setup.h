/* The emulated machine's set-up in the front end's fixed order: cold reset
 * of the per-run state, the BIOS image, renderer backend and GPU with its
 * options, the other devices, pads, SPU, CD-ROM with the disc and its
 * region, the game-text guard, disc speed, memory cards; then, once the host
 * is ready, the CPU context at the reset vector.
 *
 * The entry function runs the steps one by one with the run's values (the
 * host set-up lies between the machine and the CPU context); machine_setup
 * runs the same steps with the defaults of a run without game.toml, on the
 * software renderer, for callers that boot a ROM in-process (the test
 * harness, benchmarks). */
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

/* The devices without the front end's video settings: the GPU on the
 * software renderer, then DMA, MDEC, root counters, interrupts and SIO (for
 * callers that drive devices without a guest). */
void machine_devices_init(void);

/* The whole set-up for an in-process boot of a ROM: the backend activated,
 * memory_init with the ROM, the devices on the software renderer, the
 * disc (null: an empty drive), then the CPU context at the reset vector
 * 0xBFC00000 with SR 0x00400000 and no BIOS HLE. 0 when the backend cannot
 * be activated (nothing else set up) or the disc cannot be mounted. */
int machine_setup(const PsxBiosBackend* backend, const char* bios_path, const char* disc_path, CPUState* cpu);

#ifdef __cplusplus
}

#include <string>
#include <vector>

#include "config/runtime_config.h"

/* Phase 1: the console's host table filled (frontend_hooks_install); guest
 * time, the frame counter and the execution bookkeeping back to a cold
 * boot; the presentation state of the host frame reset. */
void machine_cold_reset();

/* Phases 2-3: the renderer backend (0 software, 1 OpenGL, 2 Vulkan, which
 * this build replaces by OpenGL), gpu_init, then supersampling, texture
 * filter, geometry and PGXP options, scanlines, display aspect and screen
 * colours from the front end's video settings. */
void machine_setup_video(int renderer, bool netplay);

/* Phase 4: DMA, MDEC, root counters, interrupts, SIO. */
void machine_setup_devices();

struct MachinePads {
  std::string device[2] = {"keyboard", "none"};
  int mode[2] = {1, 1};  // 1 analog, 2 digital
  int deadzone[2] = {3277, 3277};
};
/* Phase 5: the players' devices and pad modes, the pads plugged in. */
void machine_setup_pads(const MachinePads& pads, bool netplay);

/* Phase 6: the SPU (its float shadow when [audio] spu_hq). */
void machine_setup_spu();

/* Phase 7: the drive with the disc (null: empty), warm CD routes, and the
 * disc's region. False after the "Disc Could Not Be Mounted" report. */
bool machine_setup_cdrom(const char* disc_path,
                         const std::vector<PSXBrenmarkV4::RuntimeConfig::WarmCdRoute>& warm_routes,
                         const std::string& expected_serial, uint32_t expected_crc, bool has_crc);

/* Phase 8: the game's text image as the reference copy of the code checks:
 * from the local EXE, else from the disc's boot EXE. */
void machine_setup_text_guard(uint32_t load_address, const std::string& exe_path, const char* disc_path);

/* Phase 9: disc patches, then the speed divisor ("instant", "4x", "2x",
 * else full speed) and instant-read budget for after the BIOS. */
void machine_setup_disc_speed(const std::string& disc_speed, int instant_max_per_frame);

/* Phase 10: both memory-card slots in the folder (a card path empty: its
 * default name there). */
void machine_setup_memcards(const std::string& folder, const std::string card_path[2], const bool card_enabled[2]);

/* The CPU context of the guest start: prepared, pc at the reset vector with
 * SR 0x00400000 (boot exception vectors). Bound separately. */
void machine_cpu_reset(CPUState* cpu);

#endif

#endif
