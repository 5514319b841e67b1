/* Overlay loader: compiled overlay functions loaded from cache libraries and
 * run in place of interpreted code while the RAM they were compiled from is
 * unchanged. Start-up and the runtime-service table handed to libraries,
 * the cache index and loading, candidate validation and lazy loading,
 * dispatch into library code, the shadow comparison against the
 * interpreter, publication of freshly compiled libraries, the compiler
 * backend choice and the diagnostics. Until overlay_loader_init finishes,
 * every lookup declines and every getter reads zeros. Emulation thread
 * unless stated. */
#ifndef PSX_OVERLAY_OVERLAY_LOADER_H
#define PSX_OVERLAY_OVERLAY_LOADER_H

#include <stddef.h>
#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Start-up and the library interface ---------------------------------- */

/* Called first by every guest store while set (a library function runs). */
extern void (*g_overlay_flush_pending_cycles)(void);
/* Increment the I/O router adds to its shadow hit counter on every access. */
extern int32_t g_shadow_mmio_watch;
/* Nesting of native overlay unit calls. */
extern int32_t g_call_unit_depth;
/* While above 0 the interrupt poll makes no idle-loop notes. */
extern int32_t g_idle_note_suppress;
/* 1 from the end of overlay_loader_init; while 0 every lookup declines. */
extern int32_t g_overlay_loader_active;
/* Set by psx_native_bad_entry during a native call. */
extern int32_t g_native_bad_entry;

/* Indexes the cache of game_id under cache_dir, preloads resident
 * libraries, reads the loader's switches and marks the loader active.
 * Overlay worker thread, before emulation starts. */
void overlay_loader_init(const char* cache_dir, const char* game_id, uint32_t config_hash);
/* The runtime-service table every library's overlay_init receives. */
struct OverlayRuntimeServices;
const struct OverlayRuntimeServices* overlay_loader_services(void);
/* The architecture folder of the cache ("linux-x64"). */
const char* overlay_loader_arch_abi(void);

/* Entries of the runtime-service table. */
int overlay_dispatch_call_probed(CPUState* ctx, uint32_t target, uint32_t return_address);
void overlay_ci_wrapper(CPUState* ctx);
void overlay_ci_at_wrapper(CPUState* ctx, uint32_t pc);
void psx_native_bad_entry(CPUState* ctx, uint32_t owner, uint32_t pc);
void overlay_loader_bad_entry_stats(uint32_t* owner, uint32_t* pc, uint64_t* count);

/* ---- Candidates and the cache ------------------------------------------- */

int overlay_loader_is_candidate(uint32_t phys);
void overlay_loader_note_code_write(void);
void overlay_loader_clear_lazy_miss(void);
void overlay_loader_resync_validation_after_restore(void);
void overlay_loader_rescan(void);
int overlay_loader_has_cached_crc(uint32_t region, uint32_t second_id);
/* Writes 0 to *crc_out (when given) and returns the last CRC computed. */
uint32_t psx_overlay_resident_crc_at(uint32_t phys, uint8_t* crc_out);
int overlay_native_blocked(uint32_t addr);
/* Called by overlay capture for each recorded DMA transfer; nothing here. */
void overlay_loader_check_cache(uint32_t destination, uint32_t length, const uint8_t* data);

int32_t overlay_loader_registered_count(void);
uint64_t overlay_loader_gen_fastpath(void);
int32_t overlay_loader_range_link_count(void);
int32_t overlay_loader_range_index_overflow(void);
int32_t overlay_loader_lazy_manifest_count(void);
int32_t overlay_loader_lazy_manifest_overflow(void);
uint64_t overlay_loader_candidate_overflow(void);
uint64_t overlay_loader_pair_aliases(void);

/* ---- Dispatch -------------------------------------------------------------- */

/* 1 when a compiled overlay function ran for addr (pc holds the next
 * address), 0 when the caller must interpret it. */
int overlay_loader_dispatch(CPUState* cpu, uint32_t addr);
/* A call from interpreted code into a compiled overlay function; 0 when none. */
int overlay_loader_call_native(CPUState* cpu, uint32_t target);
/* A store into a watched page: blacklists running functions it hits;
 * returns the active depth. */
int overlay_loader_active_write_check(uint32_t ram_offset, uint32_t size);

int overlay_loader_set_native_exec(int on);
int overlay_loader_get_native_exec(void);
int overlay_loader_native_block_add(uint32_t addr);
void overlay_loader_native_block_clear(void);
int overlay_loader_native_block_list(uint32_t* buffer, int n);
uint64_t overlay_loader_native_block_hits(void);
void overlay_loader_cps_probe_set(uint32_t addr);
void overlay_loader_cps_probe_get(uint32_t* addr, uint64_t* count, uint32_t* found,
                                  int32_t* candidate, int32_t* ranges, int32_t* matched,
                                  int32_t* outcome, int32_t* in_range);
uint32_t overlay_loader_native_inprogress(void);
/* The native overlay function running now, 0 when none (diagnostics). */
uint32_t overlay_loader_get_inprogress(void);
int overlay_loader_set_load_freeze(int on);
int overlay_loader_load_frozen(void);
const char* overlay_loader_last_msg(void);
int overlay_unit_defer_enabled(void);
int overlay_loader_set_irq_suppress(int on, uint32_t rate);
void overlay_loader_get_irq_suppress(int* on, uint32_t* rate, uint64_t* suppressed);
void overlay_loader_get_ci_skip_diag(uint64_t* in_unit, uint64_t* suppressed,
                                     uint64_t* none_pending, uint64_t* sr_disabled,
                                     uint64_t* no_delivery, uint64_t* entered);
int32_t overlay_loader_call_unit_depth(void);

/* Register fingerprints of overlay calls (PSX_OVERLAY_FP_LOG). */
typedef struct OverlayRegsSnap {
  uint32_t gpr[32];
  uint32_t hi, lo;
} OverlayRegsSnap;
int overlay_fp_enabled(void);
void overlay_regs_snap(const CPUState* cpu, OverlayRegsSnap* out);
uint32_t overlay_fp_log(uint32_t addr, const OverlayRegsSnap* before, const CPUState* cpu,
                        int native);
uint32_t overlay_regs_crc(const CPUState* cpu);

/* ---- Shadow comparison ----------------------------------------------------- */

int overlay_loader_set_diff_mode(int on);
void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences,
                                       uint32_t* detail_address);
void overlay_loader_shadow_escape_fixup(uint64_t exception_epoch);
void overlay_loader_shadow_scheduler_escape_fixup(void);
int overlay_loader_shadow_native_thread_switch_bail(void);

/* ---- Diagnostics ------------------------------------------------------------ */

void overlay_loader_get_counters(int32_t* dlls, uint64_t* invalidations, uint32_t* no_manifest,
                                 uint64_t* native, uint64_t* interp, uint64_t* stale,
                                 uint32_t* self_mod_pc, uint32_t* self_mod_addr,
                                 uint32_t* self_mod_size, int32_t* dlls_again,
                                 uint64_t* revalidations);
void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us);
uint64_t overlay_loader_take_hot_native(uint32_t* addr, uint64_t* count);
uint32_t overlay_loader_get_reload_debug(int32_t* valid, uint64_t* blacklists,
                                         int32_t* registered, int32_t* dlls, uint32_t* last_crc,
                                         uint64_t* rehash, uint64_t* rehash_miss,
                                         uint32_t* last_crc_again);
void overlay_loader_get_status(int32_t* active, int32_t* valid, int32_t* checked_count,
                               char* cache_dir, size_t cache_dir_size, char* game_id,
                               size_t game_id_size, uint32_t* checked, int checked_max,
                               int32_t* checked_out, uint32_t* last_crc, int32_t* file_found);
int overlay_loader_dump_native_ring(char* buf, int size);
int overlay_loader_dump_candidates(char* buf, int size);
int overlay_loader_dump_candidates_at(uint32_t addr, char* buf, int size);
int overlay_loader_dump_lazy_at(uint32_t addr, char* buf, int size);
int overlay_loader_dump_shadow(char* buf, int size);
int overlay_loader_dump_shadow_detail(char* buf, int size);
/* Writes the fingerprint ring as a JSON array through a temporary file
 * renamed over path: the records written, -1 when the file cannot be
 * written (an old one stays). */
int overlay_loader_write_fp_file(const char* path);
/* Overlay images warmed so far and waiting (image-warm thread counters). */
int32_t overlay_loader_image_warm_loaded(void);
int32_t overlay_loader_image_warm_pending(void);

/* ---- Publication and the backend choice ----------------------------------- */

typedef struct PreparedDll PreparedDll;
/* Preparation thread: validates the announced path and maps the library. */
PreparedDll* overlay_loader_prepare_published(const char* path);
/* Emulation thread: checks again and loads it; consumes the record. */
int overlay_loader_commit_published(PreparedDll* prepared);
void overlay_loader_discard_prepared(PreparedDll* prepared);
int published_path_valid(const char* path, char* canonical, size_t canonical_size);

/* Backend codes: 0 unset, 1 gcc, 2 auto, 3 tcc, 4 auto-no-gcc. */
const char* overlay_backend_name(int code);
int overlay_backend_resolve(const char* configured, int gcc_toolchain_available);
int overlay_backend_active(void);
const char* overlay_backend_last_msg(void);

#ifdef __cplusplus
}
#endif

#endif
