/*
 * Builds a netplay request from defaults and environment variables, puts pad samples into one
 * canonical form, and prints optional Start-button traces to stderr. The session calls between
 * them are fixed answers or empty bodies that keep no state. A request is filled by
 * psx_netplay_config_defaults first and then overlaid by psx_netplay_apply_env, which touches only
 * what the environment names. The traces share the TraceSwitch records, each read through
 * trace_on, and keep line counters and the last printed sample of each pad.
 */
#include "runtime/state/netplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "runtime/core/psx_switch.h"
#include "runtime/devices/sio.h"

namespace {

// An empty variable counts as unset. The text belongs to the environment, so callers parse or copy
// it at once.
const char* nonempty_env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// strncpy writes no terminator when src has 63 characters or more, so the last byte is set by
// hand; longer addresses are cut to 63.
void copy_address(char (&dst)[64], const char* src) {
  std::strncpy(dst, src, sizeof dst - 1);
  dst[sizeof dst - 1] = '\0';
}

// Leaves *out alone when the variable is unset or empty, which is how a default survives. Base 10
// reads "010" as 10, and text without a leading number gives 0.
void env_int(const char* name, int* out) {
  if (const char* v = nonempty_env(name)) *out = static_cast<int>(std::strtol(v, nullptr, 10));
}

void write_text(char* buf, size_t size, const char* text) {
  if (!buf || size == 0) return;
  std::snprintf(buf, size, "%s", text);
}

// A stick byte within the dead zone of +-23 around the centre.
inline uint8_t dead_zone(uint8_t v) { return v >= 105 && v <= 151 ? 0x80 : v; }

// Start-button trace switches: read once; a switch that turns on prints its
// banner (when it has one) at that first read.
struct TraceSwitch {
  const char* name;
  const char* banner;
  bool flush;
  // -1 until the first read; from 0 up it is the remembered answer, which trace_on returns without
  // consulting the environment.
  int cache;
};

TraceSwitch s_bisect{"PSX_START_BISECT",
                     "psxbrenmark: start-bisect ON (PSX_START_BISECT=1 — every SDL/cap/stage/sio Start sample; "
                     "hold Start 1s offline + online; compare streams)",
                     true, -1};
TraceSwitch s_bisect_no_gc{"PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT",
                           "psxbrenmark: start-bisect NO GameControllerUpdate in admit spin", false, -1};
TraceSwitch s_bisect_no_tiphold{"PSX_START_BISECT_NO_TIPHOLD_CAPTURE",
                                "psxbrenmark: start-bisect NO TipHold capture refresh", false, -1};
TraceSwitch s_bisect_no_catchup{"PSX_START_BISECT_NO_CATCHUP", "psxbrenmark: start-bisect NO catch-up budget", false,
                                -1};
TraceSwitch s_bisect_no_replay{"PSX_START_BISECT_NO_REPLAY_PRODUCE",
                               "psxbrenmark: start-bisect NO Replay tip produce", false, -1};
// Has no banner, so turning it on prints nothing by itself.
TraceSwitch s_bisect_spin{"PSX_START_BISECT_SPIN", nullptr, false, -1};
TraceSwitch s_consumer{"PSX_START_CONSUMER",
                       "psxbrenmark: start-consumer ON (PSX_START_CONSUMER=1 — per-sim Start bit at SIO apply; hold "
                       "Start offline + online; compare game-visible timelines)",
                       true, -1};

// The banner sits behind the cache test, so once psx_switch_read has stored an answer through the
// pointer, later calls return early and do not print it again.
int trace_on(TraceSwitch& s) {
  if (s.cache >= 0) return s.cache;
  const int on = psx_switch_read(&s.cache, PSX_SW_EXACT_ONE, s.name);
  if (on && s.banner) {
    std::fprintf(stderr, "%s\n", s.banner);
    if (s.flush) std::fflush(stderr);
  }
  return on;
}

const char* sample_text(int v) { return v < 0 ? "na" : (v ? "1" : "0"); }

uint32_t s_bisect_lines = 0;
uint32_t s_consumer_frame = 0;
uint32_t s_consumer_lines = 0;
// The last sample printed for one pad, against which psx_start_consumer_note compares the next
// one.
struct ConsumerSlot {
  bool seen;
  uint32_t sim;
  int start;
};
ConsumerSlot s_consumer_slots[3];

}  // namespace

extern "C" {

// Clearing the record first leaves what is not set below at zero: disabled, slot 0, delay mode, no
// transport chosen and an empty peer address.
void psx_netplay_config_defaults(PsxNetplayConfig* c) {
  if (!c) return;
  std::memset(c, 0, sizeof *c);
  c->slot_count = 2;
  c->input_player = -1;
  c->delay = 2;
  c->prediction = 4;
  c->session_id = 1;
  copy_address(c->bind_addr, "0.0.0.0:7777");
}

void psx_netplay_apply_env(PsxNetplayConfig* c) {
  if (!c) return;
  // The first character decides, so "1" and "yes" both enable. A leading '0' does not clear a flag
  // that is already set.
  if (const char* v = nonempty_env("PSX_NETPLAY"); v && v[0] != '0') c->enabled = 1;
  env_int("PSX_NET_SLOT", &c->slot);
  env_int("PSX_NET_SLOTS", &c->slot_count);
  env_int("PSX_NET_INPUT_PLAYER", &c->input_player);
  env_int("PSX_NET_DELAY", &c->delay);
  env_int("PSX_NET_PREDICTION", &c->prediction);
  if (const char* v = nonempty_env("PSX_NET_SESSION_ID"))
    c->session_id = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
  if (const char* v = nonempty_env("PSX_NET_BIND")) copy_address(c->bind_addr, v);
  if (const char* v = nonempty_env("PSX_NET_PEER")) copy_address(c->peer_addr, v);
  // Only these exact spellings count; other text keeps the transport already in the record. The
  // mode below works the same way.
  if (const char* v = nonempty_env("PSX_NET_TRANSPORT")) {
    if (!std::strcmp(v, "ice") || !std::strcmp(v, "ICE")) c->transport = 1;
    else if (!std::strcmp(v, "lan") || !std::strcmp(v, "LAN")) c->transport = 2;
  }
  if (const char* v = nonempty_env("PSX_NET_FORCE_TURN"); v && v[0] != '0') c->force_turn = 1;
  if (const char* v = nonempty_env("PSX_NET_MODE")) {
    if (!std::strcmp(v, "rollback") || !std::strcmp(v, "rb")) c->mode = 1;
    else if (!std::strcmp(v, "delay") || !std::strcmp(v, "delay-sync")) c->mode = 0;
  }
  // Unlike the enabled and force_turn switches, these two are assigned both ways, so "0" turns a
  // set flag off.
  if (const char* v = nonempty_env("PSX_NET_GUEST_MEMCARD")) c->guest_memcard = v[0] != '0';
  if (const char* v = nonempty_env("PSX_NET_HOST_SPECTATES")) c->host_spectates = v[0] != '0';
}

// Centring the sticks of a digital pad keeps leftover stick bytes from making two otherwise equal
// samples differ. Buttons and the analog flag pass through unchanged.
void psx_netplay_normalize_pad(PsxNetPad* pad) {
  if (!pad) return;
  pad->valid = 1;
  if (!pad->analog) {
    pad->lx = pad->ly = pad->rx = pad->ry = 0x80;
    return;
  }
  // The zone snaps without rescaling: 110 becomes 128, while 104 and 152 just outside it stay as
  // they are.
  pad->lx = dead_zone(pad->lx);
  pad->ly = dead_zone(pad->ly);
  pad->rx = dead_zone(pad->rx);
  pad->ry = dead_zone(pad->ry);
}

void psx_netplay_release_pads(void) { sio_netplay_canonicalize_session_pads(); }

int psx_netplay_diag_snapshot(char* text, size_t size, uint32_t* a, uint32_t* b) {
  write_text(text, size, "off");
  if (a) *a = 0;
  if (b) *b = 0;
  return 0;
}

void psx_netplay_admit_wait_info(char* stall, size_t size, uint32_t* sim, int32_t* lead) {
  write_text(stall, size, "off");
  if (sim) *sim = 0;
  if (lead) *lead = 0;
}

// ---- Session: no transport in this build ----------------------------------
int32_t g_psx_netplay_active = 0;
// Returns the variable rather than a constant, so callers of the function and code testing the
// variable inline get the same answer.
int psx_netplay_active(void) { return g_psx_netplay_active; }
int psx_netplay_is_resimulating(void) { return 0; }
int psx_netplay_is_running(void) { return 0; }
int psx_netplay_is_host(void) { return 0; }
int psx_netplay_is_spectator(void) { return 0; }
int psx_netplay_host_spectates(void) { return 0; }
int psx_netplay_ice_failed(void) { return 0; }
int psx_netplay_input_desync(void) { return 0; }
int psx_netplay_peer_disconnected(uint32_t) { return 0; }
int psx_netplay_needs_local_sample(void) { return 0; }
int psx_netplay_in_load_barrier(void) { return 0; }
int psx_netplay_consume_load_apply_failed(void) { return 0; }
int psx_netplay_cd_bisect_active(void) { return 0; }
int32_t psx_netplay_remote_lead(void) { return 0; }
uint32_t psx_netplay_catchup_budget(void) { return 0; }
uint32_t psx_netplay_resolved_through(void) { return 0; }
uint32_t psx_netplay_hash_confirm_through(void) { return 0; }
int psx_netplay_rollback_mode(void) { return 0; }
int psx_netplay_input_player(void) { return 0; }
uint32_t psx_netplay_sim_tick(void) { return 0; }
int psx_netplay_request_save(int) { return 0; }
int psx_netplay_request_load(int) { return 0; }
// -1 and not 0, because 0 is a real slot number and the default one.
int psx_netplay_local_slot(void) { return -1; }
int psx_netplay_start(const PsxNetplayConfig*) { return -1; }
// Answers 1, so a loop that waits for a non-zero result ends at its first call.
int psx_netplay_poll_admit(void) { return 1; }
// Equals the default delay of psx_netplay_config_defaults, but is a constant: PSX_NET_DELAY
// changes the record, not this answer.
int psx_netplay_input_delay(void) { return 2; }
uint32_t psx_netplay_running_liveness_timeout_ms(void) { return 1500; }
const char* psx_netplay_transport_name(void) { return "none"; }

// Pad bits are active low, so 0xFFFF reads as nothing pressed even if the caller ignores the 0
// returned.
int psx_netplay_live_pad_buttons(uint16_t* buttons) {
  if (buttons) *buttons = 0xFFFF;
  return 0;
}

void psx_netplay_shutdown(void) {}
void psx_netplay_cold_reset(void) {}
void psx_netplay_stage_local(const PsxNetPad*) {}
void psx_netplay_pad_trace_dev(const PsxNetPad*, int) {}
void psx_netplay_on_rb_snap_loaded(void) {}
void psx_netplay_touch_peer_liveness(void) {}
void psx_netplay_bind_guest_saves(void) {}
void psx_netplay_pump(void) {}
void psx_netplay_finish_frame(void) {}
void psx_netplay_catchup_consume_frame(void) {}
void psx_netplay_wait_recv(uint32_t) {}
void psx_netplay_bind_cpu(CPUState*) {}
void psx_netplay_poll_snap(CPUState*, uint32_t) {}
void psx_netplay_diag_tick(void) {}
void psx_netplay_hc_fork_recovery_restart(void) {}
void psx_netplay_hc_fork_recovery_clear(void) {}
void psx_netplay_cd_bisect_arm(void) {}

// ---- Start-button traces ---------------------------------------------------
int psx_start_bisect_enabled(void) { return trace_on(s_bisect); }
// This switch and the four below are read independently of PSX_START_BISECT; each can be on while
// the main trace is off.
int psx_start_bisect_no_gc_update_in_admit(void) { return trace_on(s_bisect_no_gc); }
int psx_start_bisect_no_tiphold_capture(void) { return trace_on(s_bisect_no_tiphold); }
int psx_start_bisect_no_catchup(void) { return trace_on(s_bisect_no_catchup); }
int psx_start_bisect_no_replay_produce(void) { return trace_on(s_bisect_no_replay); }
int psx_start_bisect_spin_log(void) { return trace_on(s_bisect_spin); }

// The four samples are three-state, with negative meaning unknown, while latch, tip_hold and resim
// are reduced to 0 or 1. The line number advances only while the trace is on, so n counts printed
// lines from 1.
void psx_start_bisect_log(const char* path, uint32_t sim, int sdl, int cap, int deb, int sio, int latch, int tip_hold,
                          int resim) {
  if (!psx_start_bisect_enabled()) return;
  ++s_bisect_lines;
  std::fprintf(stderr,
               "psxbrenmark: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s deb=%s sio=%s "
               "latch=%d tip_hold=%d resim=%d\n",
               s_bisect_lines, "offline", path ? path : "?", static_cast<uint32_t>(platform_tick_ms()), sim,
               sample_text(sdl), sample_text(cap), sample_text(deb), sample_text(sio), latch ? 1 : 0,
               tip_hold ? 1 : 0, resim ? 1 : 0);
  std::fflush(stderr);
}

int psx_start_consumer_enabled(void) { return trace_on(s_consumer); }

// The counter moves only while the trace is on, and each call takes a new number, so it should be
// called once per frame.
uint32_t psx_start_consumer_offline_frame(void) { return psx_start_consumer_enabled() ? ++s_consumer_frame : 0; }

void psx_start_consumer_note(int slot, uint32_t sim, uint16_t buttons) {
  if (!psx_start_consumer_enabled() || slot < 0 || slot > 2) return;
  ConsumerSlot& last = s_consumer_slots[slot];
  // Start is bit 3, active low: 0xFFF7 gives 1 (pressed) and 0xFFFF gives 0.
  const int start = (buttons & 0x0008u) == 0;
  const char* edge = "-";
  // For one pad, sim 5 with 0xFFFF prints edge "-", the same again is dropped, sim 5 with 0xFFF7
  // prints a down arrow, and sim 6 with 0xFFF7 prints "-". A differing sim is enough; it need not
  // be larger.
  if (last.seen) {
    if (start != last.start) edge = start ? "↓" : "↑";
    else if (sim == last.sim) return;
  }
  ++s_consumer_lines;
  std::fprintf(stderr,
               "psxbrenmark: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s buttons=%04x wall_ms=%u "
               "resim=%d\n",
               s_consumer_lines, "offline", sim, slot, start, edge, buttons,
               static_cast<uint32_t>(platform_tick_ms()), 0);
  std::fflush(stderr);
  last.seen = true;
  last.sim = sim;
  last.start = start;
}

}  // extern "C"
