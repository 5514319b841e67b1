// CD-ROM speed control: the speed divisor and instant budget, warm CD routes,
// holding accelerated reads for the guest, load detection and the post-load
// boost. Streaming audio and movies always keep real speed.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "psx_runtime.h"
#include "runtime/cdrom/cdrom_diag.h"
#include "runtime/cdrom/cdrom_state.h"
#include "runtime/core/host_hooks.h"
#include "runtime/devices/dma.h"

extern "C" {
// Decides how fast the drive may run. Callers pass a real delay and get back the one to use, set
// by the active warm route, if the caller honours routes, or by the divisor, where 1 is real speed
// and 0 selects the rate per frame. The hold check stops the read countdown when the guest falls
// behind. Setloc positions take a route from idle to armed to active, and a wrong one drops it.
// Separately, a loaded savestate opens a window of vblanks in which long pending delays are cut.
int32_t g_disc_speed_divisor = 1;
int32_t g_game_divisor = 1;
int32_t g_instant_max_per_frame = 32;
}

uint64_t s_accel_consumer_waits = 0;
uint64_t s_accel_consumer_wait_cycles = 0;

namespace {

constexpr int kMaxRoutes = 16;
constexpr int kMaxRouteEntries = 64;
constexpr int32_t kMinPeriod = 500;
constexpr int32_t kBoostVblanks = 180;
constexpr int32_t kBoostCap = 4096;
// Streaming reads keep real speed: XA-ADPCM, the XA filter and 2,340-byte
// sectors (movies and raw reads are paced by the guest, never sped up).
constexpr uint8_t kRealSpeedModes = CD_MODE_XA_ADPCM | CD_MODE_XA_FILTER | CD_MODE_SIZE_2340;

// A Setloc to arm_lba arms the route, and the positions in lbas must then follow in order. Only
// the first lba_count entries count; rate is in sectors per frame.
struct CdromWarmRoute {
  int32_t arm_lba;
  int32_t lbas[kMaxRouteEntries];
  int32_t lba_count;
  int32_t rate;
};

CdromWarmRoute s_warm_routes[kMaxRoutes];
int32_t s_warm_routes_count = 0;
uint8_t s_warm_route_configured = 0;
uint32_t s_warm_route_enabled = 0;
uint8_t s_warm_route_armed = 0;
int32_t s_warm_route_armed_lba = -1;
uint8_t s_warm_route_active = 0;
int32_t s_warm_route_active_index = -1;
int32_t s_warm_route_next = 0;
int32_t s_warm_route_last_lba = -1;
uint64_t s_warm_route_matches = 0;
uint64_t s_warm_route_mismatches = 0;
uint64_t s_warm_route_sectors = 0;
uint64_t s_warm_route_consumer_waits = 0;
uint64_t s_warm_route_consumer_wait_cycles = 0;
int32_t s_savestate_cd_boost_vblanks = 0;

inline int32_t clamp_rate(int32_t v) { return v < 1 ? 1 : (v > 4096 ? 4096 : v); }
inline int32_t at_least_min(int32_t v) { return v < kMinPeriod ? kMinPeriod : v; }

inline bool route_valid(int32_t i) { return i >= 0 && i < s_warm_routes_count; }

void route_clear_progress() {
  s_warm_route_armed = 0;
  s_warm_route_armed_lba = -1;
  s_warm_route_active = 0;
  s_warm_route_active_index = -1;
  s_warm_route_next = 0;
  s_warm_route_last_lba = -1;
}

// The guest has not taken the previous sector yet.
bool guest_behind() {
  // An unacknowledged interrupt does not count while a CD-ROM DMA runs, because the guest is then
  // already fetching data.
  return g_cd.pending_dataready || (g_cd.irq_flag != 0 && !dma_cdrom_transfer_active());
}

// Sped-up reads come faster than a guest copies a sector: the one it was
// handed is still being read through the data register, or a CD-ROM DMA is
// moving it (also a second copy after a data-request reset).
bool host_copy_unfinished() {
  if (dma_cdrom_transfer_active()) return true;
  const CdromSectorSlot& host = g_cd.s_sector_ring[g_cd.s_ring_read & 7];
  // A slot read to its end and then rewound is marked drained, so its low position is not taken
  // for unread data.
  return host.size > 0 && host.pos < host.size && !host.drained;
}

int32_t real_sector_period() {
  return (g_cd.mode_reg & CD_MODE_DOUBLE_SPEED) ? kCdSectorCycles2x : kCdSectorCycles1x;
}

// Holds the countdown this step, for at most one real sector period per
// sector; counted in the given statistics.
int hold_bounded(uint32_t n, uint64_t& waits, uint64_t& wait_cycles) {
  // Once the waits for this sector add up to a real period, the countdown runs on even if the
  // guest is still behind, so an idle guest cannot stall the stream. The last wait may pass the
  // limit by part of a step.
  if (g_cd.s_accel_block_accum >= real_sector_period()) return 0;
  const int64_t accum = int64_t{g_cd.s_accel_block_accum} + n;
  g_cd.s_accel_block_accum = accum > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(accum);
  ++waits;
  wait_cycles += n;
  return 1;
}

}  // namespace

// The divisor plays no part here, so the result can be 1 at real speed. An active XA stream rules
// acceleration out whatever the mode bits say.
int cd_accel_applies(void) {
  return !g_cd.xa_stream_active && (g_cd.mode_reg & kRealSpeedModes) == 0;
}

int32_t cd_accelerated_period(int32_t d) {
  // An active route overrides the divisor and ignores the given delay, as divisor 0 does.
  // Otherwise the delay is divided: divisor 4 turns 200,000 cycles into 50,000, but 1,000 into the
  // floor of 500.
  if (s_warm_route_active) {
    const int32_t rate = route_valid(s_warm_route_active_index) ? s_warm_routes[s_warm_route_active_index].rate : 32;
    return at_least_min(kCdFrameCycles / rate);
  }
  if (g_disc_speed_divisor == 0) return at_least_min(kCdFrameCycles / clamp_rate(g_instant_max_per_frame));
  return at_least_min(d / g_disc_speed_divisor);
}

// Unlike the sector period, this takes no account of warm routes, and the mode bits are not
// tested; only an active XA stream bypasses the scaling.
int32_t cd_scaled_delay(int32_t d) {
  if (g_cd.xa_stream_active) return d;
  if (g_disc_speed_divisor == 0) return at_least_min(kCdFrameCycles / clamp_rate(g_instant_max_per_frame));
  return at_least_min(d / g_disc_speed_divisor);
}

int cd_hold_for_guest(uint32_t n) {
  if (s_warm_route_active) {
    // On a warm route an untaken sector holds the countdown without limit, and only a copy in
    // progress is bounded. Without a route both waits are bounded.
    if (guest_behind()) {
      ++s_warm_route_consumer_waits;
      s_warm_route_consumer_wait_cycles += n;
      return 1;
    }
    return host_copy_unfinished() ? hold_bounded(n, s_warm_route_consumer_waits, s_warm_route_consumer_wait_cycles)
                                  : 0;
  }
  if (!cd_accel_applies() || g_disc_speed_divisor == 1) return 0;
  if (guest_behind() || host_copy_unfinished())
    return hold_bounded(n, s_accel_consumer_waits, s_accel_consumer_wait_cycles);
  return 0;
}

int cd_warm_route_active(void) { return s_warm_route_active; }

int32_t cd_warm_route_rate(void) {
  return route_valid(s_warm_route_active_index) ? s_warm_routes[s_warm_route_active_index].rate : -1;
}

void cd_warm_route_count_sector(void) { ++s_warm_route_sectors; }

void cd_warm_route_on_setloc(int32_t lba) {
  if (!s_warm_route_configured || !s_warm_route_enabled) return;
  // Arm positions are checked first, so meeting one in the middle of an active route starts over.
  for (int i = 0; i < s_warm_routes_count; ++i) {
    if (s_warm_routes[i].arm_lba != lba) continue;
    route_clear_progress();
    s_warm_route_armed = 1;
    s_warm_route_armed_lba = lba;
    s_warm_route_last_lba = lba;
    return;
  }
  if (!s_warm_route_active) {
    if (!s_warm_route_armed) return;
    for (int i = 0; i < s_warm_routes_count; ++i) {
      const CdromWarmRoute& r = s_warm_routes[i];
      // Routes may share an arm position and are told apart by their first entry: if two are armed
      // by 100 and begin with 200 and 300, a Setloc to 100 and then 300 picks the second.
      if (r.arm_lba == s_warm_route_armed_lba && r.lbas[0] == lba) {
        s_warm_route_armed = 0;
        s_warm_route_armed_lba = -1;
        s_warm_route_active = 1;
        s_warm_route_active_index = i;
        s_warm_route_next = 1;
        s_warm_route_last_lba = lba;
        ++s_warm_route_matches;
        return;
      }
    }
    s_warm_route_armed = 0;
    s_warm_route_armed_lba = -1;
    ++s_warm_route_mismatches;
    return;
  }
  if (lba == s_warm_route_last_lba) return;
  if (route_valid(s_warm_route_active_index)) {
    const CdromWarmRoute& r = s_warm_routes[s_warm_route_active_index];
    if (s_warm_route_next < r.lba_count && r.lbas[s_warm_route_next] == lba) {
      ++s_warm_route_next;
      s_warm_route_last_lba = lba;
      return;
    }
  }
  // Also reached after the last entry: a finished route stays active until the guest seeks
  // somewhere new, and that seek counts as a mismatch.
  route_clear_progress();
  ++s_warm_route_mismatches;
}

// The divisors, the instant rate and a running savestate boost survive this reset. Old route
// entries stay in the table but are out of reach with the count at zero.
void cd_speed_reset(void) {
  s_warm_routes_count = 0;
  s_warm_route_configured = 0;
  s_warm_route_enabled = 0;
  route_clear_progress();
  s_warm_route_matches = s_warm_route_mismatches = s_warm_route_sectors = 0;
  s_warm_route_consumer_waits = s_warm_route_consumer_wait_cycles = 0;
}

extern "C" {

void cdrom_set_speed(int32_t divisor) { g_disc_speed_divisor = divisor; }
void cdrom_set_game_speed(int32_t divisor) { g_game_divisor = divisor; }

int32_t cdrom_notify_game_started(void) {
  g_disc_speed_divisor = g_game_divisor;
  return g_disc_speed_divisor;
}

void cdrom_set_instant_rate(int32_t sectors_per_frame) { g_instant_max_per_frame = clamp_rate(sectors_per_frame); }
int32_t cdrom_get_instant_rate(void) { return g_instant_max_per_frame; }

void cdrom_register_warm_route(int32_t arm_lba, const int32_t* lbas, int32_t count, int32_t rate) {
  if (s_warm_routes_count >= kMaxRoutes || !lbas || count < 1 || count > kMaxRouteEntries || arm_lba < 0) return;
  CdromWarmRoute& r = s_warm_routes[s_warm_routes_count++];
  r.arm_lba = arm_lba;
  std::memset(r.lbas, 0, sizeof r.lbas);
  std::memcpy(r.lbas, lbas, sizeof(int32_t) * static_cast<size_t>(count));
  r.lba_count = count;
  r.rate = clamp_rate(rate);
  s_warm_route_configured = 1;
  s_warm_route_enabled = 1;
  // Registering a route also ends one that is active.
  route_clear_progress();
}

int cdrom_warm_route_set_enabled(int enabled) {
  s_warm_route_enabled = enabled != 0;
  if (!enabled) route_clear_progress();
  return static_cast<int>(s_warm_route_enabled);
}

int cdrom_warm_route_stats_json(char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  int32_t shown = s_warm_route_active && route_valid(s_warm_route_active_index) ? s_warm_route_active_index
                  : s_warm_routes_count > 0                                      ? 0
                                                                                 : -1;
  const CdromWarmRoute* r = shown >= 0 ? &s_warm_routes[shown] : nullptr;
  // Writes the members without enclosing braces. The result is the length snprintf wanted, so a
  // value of size or more means the text was cut.
  return std::snprintf(
      buffer, static_cast<size_t>(size),
      "\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,\"active_route\":%d,"
      "\"arm_lba\":%d,\"route_entries\":%d,\"next_entry\":%d,\"rate\":%d,\"matches\":%llu,"
      "\"mismatches\":%llu,\"sectors\":%llu,\"consumer_waits\":%llu,\"consumer_wait_cycles\":%llu",
      s_warm_route_configured, s_warm_route_enabled ? 1 : 0, s_warm_route_armed, s_warm_route_active,
      s_warm_routes_count, s_warm_route_active ? s_warm_route_active_index : -1, r ? r->arm_lba : -1,
      r ? r->lba_count : 0, s_warm_route_next, r ? r->rate : 0,
      static_cast<unsigned long long>(s_warm_route_matches),
      static_cast<unsigned long long>(s_warm_route_mismatches),
      static_cast<unsigned long long>(s_warm_route_sectors),
      static_cast<unsigned long long>(s_warm_route_consumer_waits),
      static_cast<unsigned long long>(s_warm_route_consumer_wait_cycles));
}

int cdrom_load_in_progress(void) {
  // A live XA stream is not a load even though the drive is reading, while a recent burst still
  // counts after reading has stopped.
  if (g_cd.xa_stream_active) return 0;
  if (g_cd.reading) return 1;
  return cd_burst_recent(static_cast<uint32_t>(s_frame_count));
}

void cdrom_apply_savestate_delay_caps(int log) {
  CdromState& c = g_cd;
  const uint64_t cap = psx_cycle_count + kBoostCap;
  if (c.pending.active && c.pending.due > cap) {
    if (log) {
      std::fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n", c.pending.cmd,
                   static_cast<int>(cd_remaining(c.pending.due)), kBoostCap);
    }
    c.pending.due = cap;
  }
  // The countdown and its absolute due time are capped together so that they still name the same
  // cycle. XA streams keep their pace.
  if (c.reading && !c.xa_stream_active && c.read_delay >= kBoostCap + 1) {
    if (log) std::fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", c.read_delay, kBoostCap);
    c.read_delay = kBoostCap;
    c.s_cd_timing_next_due = cap;
  }
  if (c.cdrom_irq_present_due != 0 && c.cdrom_irq_present_due > cap) c.cdrom_irq_present_due = cap;
}

void cdrom_accelerate_after_savestate(void) {
  const char* probe = std::getenv("PSX_POST_LOAD_PROBE");
  const int log = probe && probe[0] == '1';
  s_savestate_cd_boost_vblanks = kBoostVblanks;
  cdrom_apply_savestate_delay_caps(log);
  if (log) std::fprintf(stderr, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n", kBoostVblanks, kBoostCap);
}

void cdrom_savestate_boost_vblank(void) {
  if (s_savestate_cd_boost_vblanks <= 0) return;
  // Capping again at each vblank also catches delays set since the load, until the window runs
  // out.
  cdrom_apply_savestate_delay_caps(0);
  --s_savestate_cd_boost_vblanks;
}

int cdrom_savestate_cd_wait_active(void) {
  // Outside the boost window no wait is reported. Inside it, a command not yet due or a data read
  // counts, XA streaming does not.
  if (s_savestate_cd_boost_vblanks <= 0) return 0;
  if (g_cd.pending.active && g_cd.pending.due > psx_cycle_count) return 1;
  return g_cd.reading && !g_cd.xa_stream_active ? 1 : 0;
}

int32_t cdrom_savestate_boost_vblanks_remaining(void) { return s_savestate_cd_boost_vblanks; }

void cdrom_resync_deadlines_after_restore(void) {
  CdromState& c = g_cd;
  // read_delay is relative and stays valid when the cycle counter changes; the absolute due time
  // does not, so it is rebuilt from it.
  if (c.reading && c.read_delay > 0) c.s_cd_timing_next_due = psx_cycle_count + static_cast<uint64_t>(c.read_delay);
  if (!c.reading) c.s_cd_timing_next_due = 0;
  c.s_lid = CdromLidState{};
  c.s_lid_irq_pending = 0;
}

}  // extern "C"
