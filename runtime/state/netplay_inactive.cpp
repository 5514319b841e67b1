/*
 * Supplies the netplay rollback, delay scheduler, lobby and rewind entry points as fixed answers.
 * Nearly every function ignores its arguments and returns a constant, and no function writes state
 * that another one reads, so the calls may come in any order and any number of times. Setters
 * therefore never change what the matching getters report. The few functions with a body check
 * their pointers before use, then fill the caller's buffer, copy a context or read one environment
 * variable. The lobby record getters return pointers to constant static storage, which callers may
 * keep but must not free or write.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/state/netplay.h"

// Rollback, the delay scheduler, the lobby client and the rewind browser are
// interfaces only in this build: each entry point gives the answer of an
// inactive layer, so that callers behave exactly as with netplay and rewind
// off.

namespace {

// Zero-filled records the lobby getters hand out, one each.
struct LobbyRecord {
  // A reader of one of these records must stay within 256 bytes, as the getters return only an
  // untyped pointer and no size.
  uint8_t bytes[256];
};
// The empty braces zero every byte. Static storage keeps the addresses valid for the whole run,
// and separate objects give each getter its own address.
const LobbyRecord s_join_info{}, s_match_caps{}, s_turn_credentials{}, s_bios_offer{}, s_memcard_offer{};

}  // namespace

extern "C" {

// ---- Rollback ----------------------------------------------------------------
void psx_netplay_rb_bind(CPUState*) {}
// Nothing is allocated or recorded by start, so shutdown and cold reset have nothing to undo and
// are harmless without an earlier start.
void psx_netplay_rb_start(void) {}
void psx_netplay_rb_shutdown(void) {}
void psx_netplay_rb_cold_reset(void) {}
void psx_netplay_rb_poll(CPUState*, uint32_t) {}
void psx_netplay_rb_flush_resume(void) {}
void psx_netplay_rb_request_snap(void) {}
void psx_netplay_rb_clear_fmv_desync_hold(void) {}
void psx_netplay_rb_request_post_fmv_heal_kf(void) {}
void psx_netplay_rb_poll_replay_stall(void) {}
void psx_netplay_rb_pump(void) {}
void psx_netplay_rb_boot_dig0_note_local(uint32_t) {}
void psx_netplay_rb_boot_dig0_note_peer(uint32_t) {}
void psx_netplay_rb_tip_hold_block_quiet(void) {}
void psx_netplay_rb_finish_frame(void) {}
void psx_netplay_rb_ownership_step(void) {}
// Zero from the state queries means "no" to each question, so a caller that tests one takes its
// ordinary path.
int psx_netplay_rb_top_level_resume_active(void) { return 0; }
int psx_netplay_rb_begin_rewind(void) { return 0; }
int psx_netplay_rb_tip_extend(void) { return 0; }
int psx_netplay_rb_rewind_suppressed(void) { return 0; }
int psx_netplay_rb_fmv_defer_rewind(void) { return 0; }
int psx_netplay_rb_fmv_media_active(void) { return 0; }
int psx_netplay_rb_lockstep_no_invent(void) { return 0; }
int psx_netplay_rb_fmv_settle_active(void) { return 0; }
int psx_netplay_rb_fmv_desync_hold(void) { return 0; }
int psx_netplay_rb_post_fmv_heal_eligible(void) { return 0; }
int psx_netplay_rb_fmv_episode_unsafe(void) { return 0; }
int psx_netplay_rb_media_kf_probe_match(void) { return 0; }
int psx_netplay_rb_media_kf_on_ready(void) { return 0; }
int psx_netplay_rb_media_kf_busy(void) { return 0; }
int psx_netplay_rb_take_promote_sweep(void) { return 0; }
int psx_netplay_rb_fmv_unlock_grace_active(void) { return 0; }
int psx_netplay_rb_boot_dig0_gate(void) { return 0; }
// refused_by_netplay in savestate.cpp asks this first. With 0 it lets the request through and
// never goes on to ask who is host.
int psx_netplay_rb_active(void) { return 0; }
int psx_netplay_rb_is_resimulating(void) { return 0; }
int psx_netplay_rb_tip_holding(void) { return 0; }
uint32_t psx_netplay_rb_episode_target(void) { return 0; }
uint32_t psx_netplay_rb_tip_hold_invent_slack(void) { return 0; }
int psx_netplay_rb_tip_hold_rereplay_pending(void) { return 0; }
uint32_t psx_netplay_rb_tip_hold_rereplay_from(void) { return 0; }
uint32_t psx_netplay_rb_tip_runway(void) { return 0; }
int psx_netplay_rb_ignore_peer_frame_commit(void) { return 0; }
int psx_netplay_rb_abort_resim_core_mismatch(void) { return 0; }
int psx_netplay_rb_load_pending(void) { return 0; }
uint32_t psx_netplay_rb_baseline_fork_cap(void) { return 0; }
int psx_netplay_rb_try_admit(void) { return 0; }
uint32_t psx_netplay_rb_confirmed_frontier(void) { return 0; }
uint32_t psx_netplay_rb_confirmed_remaining(void) { return 0; }
uint32_t psx_netplay_rb_episode_count(void) { return 0; }
// No replay ever adds ticks, so taking them yields 0 each time and the running total below stays 0
// as well.
uint64_t psx_netplay_rb_take_replay_ticks(void) { return 0; }
uint64_t psx_netplay_rb_replay_ticks_total(void) { return 0; }
int psx_netplay_rb_phase(void) { return 0; }
uint32_t psx_netplay_rb_snap_count(void) { return 0; }
// choose_resume_pc lists this value among its candidates. Zero fails the resumable test there, so
// the search simply moves on to the next address.
uint32_t psx_netplay_rb_sticky_bb_pc(void) { return 0; }
uint32_t psx_netplay_rb_rtt_estimate_ms(void) { return 0; }

// Reports that nothing was recovered. Neither the context nor the output word is touched, so a
// caller must not read the output after a 0.
int psx_netplay_rb_recover_null_pc(CPUState*, uint32_t*) { return 0; }

// Gives dst a full copy of the context with pc forced to 0, so two contexts that differ only in pc
// produce equal copies. src itself keeps its pc when the two are separate objects.
void psx_netplay_rb_cpu_for_present_digest(CPUState* dst, const CPUState* src) {
  // With either pointer null nothing is written, so dst keeps whatever it held before.
  if (!dst || !src) return;
  *dst = *src;
  // Has to follow the structure copy, which would otherwise bring the source pc back.
  dst->pc = 0;
}

// ---- Delay scheduler -----------------------------------------------------------
uint32_t np_sched_wire_for_sim(uint32_t frame) { return frame; }
// One of the few queries here that answers yes. Together with the identity mapping above, where
// simulation frame 120 gives wire frame 120, it adds no frame offset.
int np_sched_real_delay_enabled(void) { return 1; }

// Gives the same answer for every miss, whatever the frame numbers and flags. The reason is
// optional, and when asked for it points to a string literal that must not be freed or changed.
int np_sched_on_remote_miss(uint32_t, uint32_t, uint32_t, int, int, const char** reason) {
  if (reason) *reason = "stub";
  return 1;
}

// Stays an empty string, never null, even after np_sched_set_admit_stall, because that setter
// drops its argument.
const char* np_sched_admit_stall_tag(void) { return ""; }
int np_sched_pre_admit(void) { return 0; }
void np_sched_bind(void) {}
void np_sched_reset_session(void) {}
void np_sched_sync_delay_from_session(void) {}
void np_sched_note_remote_hit(uint32_t) {}
void np_sched_post_admit(void) {}
void np_sched_set_admit_stall(const char*) {}
void np_sched_clear_admit_stall(void) {}
void np_sched_note_mispredict(uint32_t) {}
void np_sched_note_episode_boundary(uint32_t) {}
void psx_netplay_timesync_on_episode_boundary(uint32_t) {}
void np_sched_arm_absurd_invent_catchup(void) {}

// ---- Lobby client --------------------------------------------------------------
const char* psx_lobby_default_url(void) {
  // The pointer may refer to the process environment, so it must not be freed, and a later change
  // to the environment can invalidate it.
  const char* v = std::getenv("PSX_NET_LOBBY_URL");
  // A variable that is set but empty counts as unset. The first test guards the dereference in the
  // second.
  return v && *v ? v : "ws://127.0.0.1:8765";
}

// Writes a fixed name and returns 0, or returns -1 with the buffer untouched when it is null or
// too small.
int psx_lobby_settle_session_bios(char* buf, size_t size) {
  // The name has 8 characters and needs a terminator, so 9 bytes is the smallest size that holds
  // it uncut. A size of 8 is refused rather than truncated.
  if (!buf || size < 9) return -1;
  std::snprintf(buf, size, "%s", "openbios");
  return 0;
}

const void* psx_lobby_join_info(void) { return &s_join_info; }
const void* psx_lobby_match_caps(void) { return &s_match_caps; }
const void* psx_lobby_turn_credentials(void) { return &s_turn_credentials; }
const void* psx_lobby_bios_offer(void) { return &s_bios_offer; }
const void* psx_lobby_memcard_offer(void) { return &s_memcard_offer; }
const char* psx_lobby_game_version(void) { return "0.1.0"; }
// Lies well above the seats accepted by psx_lobby_seat_valid, so the two number ranges do not
// overlap.
int psx_lobby_spectator_slot_base(void) { return 64; }
// A real range check even here: seats 0 and 7 give 1, while -1 and 8 give 0.
int psx_lobby_seat_valid(int seat) { return seat >= 0 && seat <= 7; }
// Actions fail with -1 straight away, without looking at their arguments, so null strings do no
// harm. The slot and latency queries in this group use -1 for "none".
int psx_lobby_connect(const char*) { return -1; }
int psx_lobby_create(const char*, int) { return -1; }
int psx_lobby_join(const char*) { return -1; }
int psx_lobby_leave(void) { return -1; }
int psx_lobby_kick(const char*) { return -1; }
int psx_lobby_move_member(const char*, int) { return -1; }
int psx_lobby_set_match_caps(const void*) { return -1; }
int psx_lobby_member_latency_ms(int) { return -1; }
int psx_lobby_send_server_chat(const char*) { return -1; }
int psx_lobby_send_signal(const char*, const char*) { return -1; }
int psx_lobby_request_turn_credentials(void) { return -1; }
int psx_lobby_send_chat(const char*) { return -1; }
int psx_lobby_seat_move_self(int) { return -1; }
int psx_lobby_seat_swap_request(int) { return -1; }
int psx_lobby_seat_swap_respond(int) { return -1; }
int psx_lobby_request_start(void) { return -1; }
int psx_lobby_spectator_slot(void) { return -1; }
int psx_lobby_local_wire_slot(void) { return -1; }
int psx_lobby_set_ready(int) { return -1; }
int psx_lobby_connected(void) { return 0; }
int psx_lobby_connecting(void) { return 0; }
int psx_lobby_list_count(void) { return 0; }
// Returns 0 and leaves the record unwritten. The count above is 0 too, so a loop bounded by it
// never gets here.
int psx_lobby_list_get(int, void*) { return 0; }
int psx_lobby_allow_spectators_pref(void) { return 0; }
int psx_lobby_allow_spectators(void) { return 0; }
int psx_lobby_max_spectators(void) { return 0; }
int psx_lobby_spectator_count(void) { return 0; }
int psx_lobby_local_is_spectator(void) { return 0; }
int psx_lobby_in_lobby(void) { return 0; }
int psx_lobby_is_host(void) { return 0; }
int psx_lobby_member_count(void) { return 0; }
int psx_lobby_member_get(int, void*) { return 0; }
int psx_lobby_server_chat_count(void) { return 0; }
int psx_lobby_server_chat_get(int, void*) { return 0; }
int psx_lobby_member_is_host(int) { return 0; }
// Zero means no signal was delivered, so a caller that drains signals until 0 stops at the first
// call.
int psx_lobby_poll_signal(void*) { return 0; }
int psx_lobby_local_ready(void) { return 0; }
int psx_lobby_all_ready(void) { return 0; }
int psx_lobby_seat_swap_incoming(void) { return 0; }
int psx_lobby_seat_swap_outgoing(void) { return 0; }
int psx_lobby_chat_count(void) { return 0; }
int psx_lobby_chat_get(int, void*) { return 0; }
int psx_lobby_launch_pending(void) { return 0; }
// The text getters return an empty string instead of null, so callers can print or compare the
// result directly. The setters below do not alter it.
const char* psx_lobby_display_name(void) { return ""; }
const char* psx_lobby_player_id(void) { return ""; }
const char* psx_lobby_disc_fp(void) { return ""; }
const char* psx_lobby_host_player_id(void) { return ""; }
void psx_lobby_disconnect(void) {}
void psx_lobby_set_display_name(const char*) {}
void psx_lobby_pump(void) {}
void psx_lobby_request_list(void) {}
void psx_lobby_set_game_identity(const char*, const char*) {}
void psx_lobby_set_disc_fp(const char*) {}
void psx_lobby_set_max_slots(int) {}
void psx_lobby_set_allow_spectators(int) {}
void psx_lobby_resume_waiting_room_rtt(void) {}
void psx_lobby_clear_signals(void) {}
void psx_lobby_set_ice_signal_accept(int) {}
void psx_lobby_set_bios_offer(const void*) {}
void psx_lobby_set_memcard_offer(const void*) {}
void psx_lobby_seat_swap_clear(void) {}
void psx_lobby_chat_clear(void) {}
void psx_lobby_clear_launch_pending(void) {}

// ---- Rewind browser ------------------------------------------------------------
void psx_rewind_set_depth(int) {}
// Settings are discarded, not stored for later. After psx_rewind_set_enabled(1),
// psx_rewind_enabled still returns 0.
void psx_rewind_set_interval(int) {}
void psx_rewind_set_enabled(int) {}
void psx_rewind_configure(uint32_t, uint32_t) {}
void psx_rewind_shutdown(void) {}
void psx_rewind_poll(CPUState*, uint32_t) {}
void psx_rewind_note_frame(void) {}
void psx_rewind_present_tick(uint32_t) {}
void psx_rewind_nav_held(int, int, int, int, uint32_t) {}
void psx_rewind_move(int) {}
int psx_rewind_enabled(void) { return 0; }
int psx_rewind_is_open(void) { return 0; }
int psx_rewind_needs_present(void) { return 0; }
// Toggle, cancel and accept change nothing, so psx_rewind_is_open gives 0 before and after them.
int psx_rewind_toggle(void) { return 0; }
int psx_rewind_cancel(void) { return 0; }
int psx_rewind_accept(void) { return 0; }

// Clears each output the caller supplied and returns 0 for "no image". Any of the pointers may be
// null.
int psx_rewind_overlay_image(uint32_t** pixels, int* width, int* height) {
  // Overwrites a pointer left from an earlier call, so the caller does not go on to draw from it.
  if (pixels) *pixels = nullptr;
  if (width) *width = 0;
  if (height) *height = 0;
  return 0;
}

float psx_rewind_slide(void) { return 0.0f; }

}  // extern "C"
