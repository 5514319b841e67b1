/* Overlay loader: compiled overlay functions loaded from libraries and run in
 * place of interpreted code. In this build no overlay library is ever loaded:
 * the loader declines every address and its hooks only keep their counters. */
#ifndef PSX_OVERLAY_OVERLAY_LOADER_H
#define PSX_OVERLAY_OVERLAY_LOADER_H

#include <stddef.h>
#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called first by every guest store while set (an overlay function runs). */
extern void (*g_overlay_flush_pending_cycles)(void);
/* Increment the I/O router adds to its shadow hit counter on every access. */
extern int32_t g_shadow_mmio_watch;
/* Nesting of native overlay unit calls. */
extern int32_t g_call_unit_depth;
/* While above 0 the interrupt poll makes no idle-loop notes. */
extern int32_t g_idle_note_suppress;

/* Nonzero once overlay libraries are registered; while 0 every lookup
 * below declines, so per-instruction callers may skip them. */
extern int32_t g_overlay_loader_active;

/* 1 when a compiled overlay function ran for addr (pc holds the next
 * address), 0 when the address is not served here. */
int overlay_loader_dispatch(CPUState* cpu, uint32_t addr);
/* A call from interpreted code into a compiled overlay function; 0 when none. */
int overlay_loader_call_native(CPUState* cpu, uint32_t target);
/* 1 when phys (low 29 bits) is a registered overlay candidate. */
int overlay_loader_is_candidate(uint32_t phys);
/* CRC of the resident overlay image at phys; *resident = 1 when one is. */
uint32_t psx_overlay_resident_crc_at(uint32_t phys, uint8_t* resident);

/* First-pass call logging (off in this build). */
typedef struct OverlayRegsSnap {
  uint32_t gpr[32];
  uint32_t hi, lo;
} OverlayRegsSnap;
int overlay_fp_enabled(void);
void overlay_regs_snap(const CPUState* cpu, OverlayRegsSnap* out);
void overlay_fp_log(uint32_t addr, const OverlayRegsSnap* before, const CPUState* cpu, int native);

/* Bus and exception hooks. */
void overlay_loader_note_code_write(void);
int overlay_loader_active_write_check(uint32_t ram_offset, uint32_t size);
void overlay_loader_resync_validation_after_restore(void);
void overlay_loader_shadow_escape_fixup(uint64_t exception_epoch);
void overlay_loader_shadow_scheduler_escape_fixup(void);
int overlay_loader_shadow_native_thread_switch_bail(void);

/* The native overlay function running now, 0 when none (diagnostics). */
uint32_t overlay_loader_get_inprogress(void);
int overlay_loader_load_frozen(void);
int32_t overlay_loader_registered_count(void);
void overlay_loader_get_counters(int32_t* dlls, uint64_t* invalidations, uint32_t* no_manifest,
                                 uint64_t* native, uint64_t* interp, uint64_t* stale,
                                 uint32_t* self_mod_pc, uint32_t* self_mod_addr,
                                 uint32_t* self_mod_size, int32_t* dlls_again,
                                 uint64_t* revalidations);
void overlay_loader_get_status(int32_t* active, int32_t* valid, int32_t* checked_count,
                               char* cache_dir, size_t cache_dir_size, char* game_id,
                               size_t game_id_size, uint32_t* checked, int checked_max,
                               int32_t* checked_out, uint32_t* last_crc, int32_t* file_found);

#ifdef __cplusplus
}
#endif

#endif
