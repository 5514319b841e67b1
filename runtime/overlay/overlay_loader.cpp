#include "runtime/overlay/overlay_loader.h"

#include <initializer_list>

#include "runtime/interp/dirty_dispatch.h"

// No overlay library is ever loaded in this build: every lookup declines and
// the hooks keep only the state their callers read.

extern "C" {

void (*g_overlay_flush_pending_cycles)(void) = nullptr;
int32_t g_shadow_mmio_watch = 0;
int32_t g_call_unit_depth = 0;
int32_t g_idle_note_suppress = 0;
int32_t g_overlay_loader_active = 0;

}  // extern "C"

namespace {
uint32_t s_code_write_gen = 0;
}

extern "C" int overlay_loader_dispatch(CPUState*, uint32_t) { return 0; }

extern "C" int overlay_loader_call_native(CPUState*, uint32_t) { return 0; }

extern "C" int overlay_loader_is_candidate(uint32_t) { return 0; }

extern "C" uint32_t psx_overlay_resident_crc_at(uint32_t, uint8_t* resident) {
  if (resident) *resident = 0;
  return 0;
}

extern "C" int overlay_fp_enabled(void) { return 0; }

extern "C" void overlay_regs_snap(const CPUState* cpu, OverlayRegsSnap* out) {
  for (int i = 0; i < 32; ++i) out->gpr[i] = cpu->gpr[i];
  out->hi = cpu->hi;
  out->lo = cpu->lo;
}

extern "C" void overlay_fp_log(uint32_t, const OverlayRegsSnap*, const CPUState*, int) {}

// The decision cache keyed by this generation is empty here; the wrap rule
// (restart at 1 after 0xFFFFFFFF) keeps 0 meaning "never".
extern "C" void overlay_loader_note_code_write(void) {
  if (++s_code_write_gen == 0) s_code_write_gen = 1;
}

extern "C" int overlay_loader_active_write_check(uint32_t, uint32_t) { return 0; }

extern "C" void overlay_loader_resync_validation_after_restore(void) {}

extern "C" void overlay_loader_shadow_escape_fixup(uint64_t) {}

// The scheduler's longjmp abandoned every guest frame on the host stack:
// interpreted, overlay and compiled code alike. The execution-mode words go
// back to their top-level values and a load still in flight belonged to the
// abandoned thread.
extern "C" void overlay_loader_shadow_scheduler_escape_fixup(void) {
  g_dirty_interp_active = 0;
  g_exec_phase = 0;
  g_mixed_depth = 0;
  dirty_ram_ld_delay_discard();
}

extern "C" int overlay_loader_shadow_native_thread_switch_bail(void) { return 0; }

extern "C" uint32_t overlay_loader_get_inprogress(void) { return 0; }

// Nothing is ever loaded: every status figure is 0 and every text empty.
extern "C" int overlay_loader_load_frozen(void) { return 0; }
extern "C" int32_t overlay_loader_registered_count(void) { return 0; }

extern "C" void overlay_loader_get_counters(int32_t* dlls, uint64_t* invalidations, uint32_t* no_manifest,
                                            uint64_t* native, uint64_t* interp, uint64_t* stale,
                                            uint32_t* self_mod_pc, uint32_t* self_mod_addr,
                                            uint32_t* self_mod_size, int32_t* dlls_again,
                                            uint64_t* revalidations) {
  for (int32_t* p : {dlls, dlls_again}) if (p) *p = 0;
  for (uint64_t* p : {invalidations, native, interp, stale, revalidations}) if (p) *p = 0;
  for (uint32_t* p : {no_manifest, self_mod_pc, self_mod_addr, self_mod_size}) if (p) *p = 0;
}

extern "C" void overlay_loader_get_status(int32_t* active, int32_t* valid, int32_t* checked_count,
                                          char* cache_dir, size_t cache_dir_size, char* game_id,
                                          size_t game_id_size, uint32_t*, int, int32_t* checked_out,
                                          uint32_t* last_crc, int32_t* file_found) {
  for (int32_t* p : {active, valid, checked_count, checked_out, file_found}) if (p) *p = 0;
  if (last_crc) *last_crc = 0;
  if (cache_dir && cache_dir_size) cache_dir[0] = '\0';
  if (game_id && game_id_size) game_id[0] = '\0';
}
