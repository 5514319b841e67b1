// Widescreen and precision extensions of the GTE, with the widescreen scale
// at 1:1 and the geometry-correction cache off. The generation and
// speculation bookkeeping is live: state loads and the overlay loader's
// speculation drive it whatever the features' state.

#include "runtime/devices/gte_ext.h"

#include "runtime/devices/gte.h"
#include "runtime/devices/pgxp.h"

namespace PSXBrenmark::GTE {
namespace {
int s_speculative_depth = 0;
bool s_speculative_timeline_invalidated = false;
uint32_t s_geom_generation = 1;

void geom_new_generation() {
  // The cache is never allocated here, so a wrap has nothing to zero.
  s_geom_generation = (s_geom_generation == 0xFFFFFFFFu) ? 1u : s_geom_generation + 1u;
}
}  // namespace

bool gte_precision_speculating() { return s_speculative_depth > 0; }

int64_t gte_ws_scale_x(int64_t fx, uint32_t) { return fx; }

void gte_note_projected_vertex(int64_t fx, int64_t fy, uint32_t sz3, int32_t, int32_t,
                               uint32_t packed) {
  if (!g_pgxp_active) return;
  constexpr int64_t kLimit = 0x0FFFFFFF;
  const int64_t x = fx < -kLimit ? -kLimit : (fx > kLimit ? kLimit : fx);
  const int64_t y = fy < -kLimit ? -kLimit : (fy > kLimit ? kLimit : fy);
  pgxp_gte_push_sxy(static_cast<int32_t>(x), static_cast<int32_t>(y), sz3, packed);
}

}  // namespace PSXBrenmark::GTE

using namespace PSXBrenmark::GTE;

extern "C" void gte_precision_timeline_invalidate(void) {
  pgxp_invalidate_all();
  if (s_speculative_depth > 0) s_speculative_timeline_invalidated = true;
  else geom_new_generation();
}

extern "C" int gte_precision_speculative_begin(void) {
  if (++s_speculative_depth == 1) s_speculative_timeline_invalidated = false;
  return pgxp_suppress_begin();
}

extern "C" void gte_precision_speculative_end(void) {
  if (s_speculative_depth == 0) return;
  pgxp_suppress_end();
  if (--s_speculative_depth == 0 && s_speculative_timeline_invalidated) {
    s_speculative_timeline_invalidated = false;
    geom_new_generation();
  }
}

extern "C" void gte_precision_store_word(uint32_t address, uint32_t gte_reg) {
  if (gte_reg >= 12 && gte_reg <= 15 && !s_gte_replay_sandbox) pgxp_store_gte_reg(address, gte_reg);
}

extern "C" void gte_precision_invalidate_word(uint32_t) {}

extern "C" int gte_precision_load_word(uint32_t address, uint32_t raw, int32_t* x, int32_t* y,
                                       uint16_t* z) {
  if (s_speculative_depth > 0) return 0;
  return pgxp_load_precise_word(address, raw, x, y, z);
}

extern "C" int gte_geometry_correction_enabled(void) { return 0; }
extern "C" int gte_geometry_correction_set(int) { return 0; }

extern "C" uint64_t gte_rtp_ring_total(void) { return 0; }
extern "C" uint64_t gte_latch_total(void) { return 0; }
extern "C" uint64_t gte_intpl_ring_total(void) { return 0; }

// Dome sites are not handled yet.
extern "C" void gte_ws_configure_dome_sites(const uint32_t*, int) {}
