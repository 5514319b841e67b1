// PGXP with tracking off: the shadow tables are never allocated, so the
// update hooks return at once and the queries answer "native". Suppression
// nesting and invalidation requests are still honoured, because the GTE's
// replay sandbox and state loads drive them whatever the tracking state.

#include "runtime/devices/pgxp.h"

extern "C" {
int g_pgxp_active = 0;
}

namespace {
int s_suppress = 0;
bool s_deferred_invalidate = false;
int s_cpu_mode = 0;
float s_tolerance = 0.5f;
uint32_t s_gen = 1;

void new_generation() {
  // No tables exist to zero on wrap; restart at 1 all the same.
  s_gen = (s_gen == 0xFFFFFFFFu) ? 1u : s_gen + 1u;
}
}  // namespace

extern "C" int pgxp_set_enabled(int) {
  // The shadow tables are not available in this build: tracking stays off.
  g_pgxp_active = 0;
  return 0;
}

extern "C" int pgxp_enabled(void) { return 0; }

extern "C" int pgxp_set_cpu_mode(int on) { return s_cpu_mode = on != 0; }
extern "C" int pgxp_cpu_mode(void) { return s_cpu_mode; }
extern "C" void pgxp_set_tolerance(float tolerance) { s_tolerance = tolerance; }
extern "C" float pgxp_tolerance(void) { return s_tolerance; }

extern "C" void pgxp_invalidate_all(void) {
  if (s_suppress > 0) s_deferred_invalidate = true;
  else new_generation();
}

extern "C" int pgxp_suppress_begin(void) {
  ++s_suppress;
  g_pgxp_active = 0;
  return s_suppress;
}

extern "C" void pgxp_suppress_end(void) {
  if (s_suppress == 0) return;
  if (--s_suppress == 0 && s_deferred_invalidate) {
    s_deferred_invalidate = false;
    new_generation();
  }
}

extern "C" void pgxp_gte_push_sxy(int32_t, int32_t, uint32_t, uint32_t) {}
extern "C" void pgxp_gte_reg_written(uint32_t, uint32_t) {}
extern "C" void pgxp_store_gte_reg(uint32_t, uint32_t) {}

extern "C" int pgxp_get_gte_sxy_checked(int, uint32_t, int, int32_t*, int32_t*) { return 0; }

extern "C" void psx_pgxp_load(CPUState*, uint32_t, uint32_t, uint32_t) {}
extern "C" void psx_pgxp_store(CPUState*, uint32_t, uint32_t, uint32_t) {}
extern "C" void psx_pgxp_cop2(CPUState*, uint32_t, uint32_t, uint32_t) {}
extern "C" void psx_pgxp_alu(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t) {}
extern "C" void psx_pgxp_muldiv(CPUState*, uint64_t, uint32_t, uint32_t) {}

extern "C" int pgxp_get_precise_vertex(uint32_t, uint32_t, int32_t x, int32_t y, int32_t* out_x,
                                       int32_t* out_y, uint16_t* out_z) {
  if (out_x) *out_x = static_cast<int32_t>(static_cast<uint32_t>(x) << 16);
  if (out_y) *out_y = static_cast<int32_t>(static_cast<uint32_t>(y) << 16);
  if (out_z) *out_z = 0;
  return 0;
}

extern "C" int pgxp_load_precise_word(uint32_t, uint32_t, int32_t*, int32_t*, uint16_t*) { return 0; }
