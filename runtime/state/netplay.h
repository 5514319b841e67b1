/* Netplay, rollback, delay scheduler, lobby and rewind interfaces.
 *
 * This build carries the entry points of those layers without their
 * implementations: every query answers "inactive" (psx_netplay_active is 0)
 * so that every caller takes its offline path. What carries logic is the
 * netplay request record with its defaults and PSX_NET* overrides, the pad
 * canonicalisation, the default lobby endpoint and the Start-button traces.
 */
#ifndef PSX_STATE_NETPLAY_H
#define PSX_STATE_NETPLAY_H

#include <stddef.h>
#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The netplay request: defaults, PSX_NET* overrides, then the command line
 * and the launcher fill it; the guest start hands it to psx_netplay_start. */
typedef struct PsxNetplayConfig {
  int enabled;
  int slot;
  int relay_enabled;    /* launcher pair copied after the slot */
  int relay_number;
  int host_spectates;   /* 0/1 */
  int identity_present; /* 0/1 */
  uint8_t identity[32];
  int identity_number;
  int slot_count;
  int player_count;
  uint32_t player_mask;
  int input_player;
  int delay;
  int prediction;
  int turn_allowed;     /* copied before force_turn */
  int force_turn;
  int transport;        /* 1 ice, 2 lan */
  int mode;             /* 1 rollback, 0 delay */
  int guest_memcard;    /* 0/1 */
  uint32_t session_id;
  char bind_addr[64];
  char peer_addr[64];
} PsxNetplayConfig;

/* One pad sample as a session exchanges it. */
typedef struct PsxNetPad {
  uint16_t buttons; /* active low, 0xFFFF nothing pressed */
  uint8_t lx, ly, rx, ry; /* 0x80 centre */
  uint8_t analog;
  uint8_t valid;
} PsxNetPad;

/* Fills the defaults (disabled, slot 0 of 2, input player -1, delay 2,
 * prediction 4, session 1, bind "0.0.0.0:7777"); null is ignored. */
void psx_netplay_config_defaults(PsxNetplayConfig* config);
/* Applies the PSX_NET* environment variables; null is ignored. */
void psx_netplay_apply_env(PsxNetplayConfig* config);
/* Marks the pad valid; stick bytes within 105..151 become 0x80, and all four
 * do on a digital pad. Null is ignored. */
void psx_netplay_normalize_pad(PsxNetPad* pad);
/* The pad side of SIO in its fixed session state. */
void psx_netplay_release_pads(void);
/* Diagnostic architecture text ("off") and two zero values; returns 0. */
int psx_netplay_diag_snapshot(char* text, size_t size, uint32_t* a, uint32_t* b);
/* Admit-wait stall text ("off"), simulation tick and lead (0). */
void psx_netplay_admit_wait_info(char* stall, size_t size, uint32_t* sim, int32_t* lead);

/* ---- Session: fixed answers of an absent transport ---------------------- */
/* psx_netplay_active's answer, for the interrupt poll to test inline. */
extern int32_t g_psx_netplay_active;
int psx_netplay_active(void);
int psx_netplay_is_resimulating(void);
int psx_netplay_is_running(void);
int psx_netplay_is_host(void);
int psx_netplay_is_spectator(void);
int psx_netplay_host_spectates(void);
int psx_netplay_ice_failed(void);
int psx_netplay_input_desync(void);
int psx_netplay_peer_disconnected(uint32_t timeout_ms);
int psx_netplay_needs_local_sample(void);
int psx_netplay_in_load_barrier(void);
int psx_netplay_consume_load_apply_failed(void);
int psx_netplay_cd_bisect_active(void);
int32_t psx_netplay_remote_lead(void);
uint32_t psx_netplay_catchup_budget(void);
uint32_t psx_netplay_resolved_through(void);
uint32_t psx_netplay_hash_confirm_through(void);
int psx_netplay_rollback_mode(void);
int psx_netplay_input_player(void);
uint32_t psx_netplay_sim_tick(void);
int psx_netplay_request_save(int slot);
int psx_netplay_request_load(int slot);
int psx_netplay_local_slot(void);
int psx_netplay_start(const PsxNetplayConfig* config);
int psx_netplay_poll_admit(void);
int psx_netplay_input_delay(void);
uint32_t psx_netplay_running_liveness_timeout_ms(void);
const char* psx_netplay_transport_name(void);
/* Writes 0xFFFF when given; returns 0. */
int psx_netplay_live_pad_buttons(uint16_t* buttons);
void psx_netplay_shutdown(void);
void psx_netplay_cold_reset(void);
void psx_netplay_stage_local(const PsxNetPad* pad);
void psx_netplay_pad_trace_dev(const PsxNetPad* pad, int device_start_down);
void psx_netplay_on_rb_snap_loaded(void);
void psx_netplay_touch_peer_liveness(void);
void psx_netplay_bind_guest_saves(void);
void psx_netplay_pump(void);
void psx_netplay_finish_frame(void);
void psx_netplay_catchup_consume_frame(void);
void psx_netplay_wait_recv(uint32_t ms);
void psx_netplay_bind_cpu(CPUState* ctx);
void psx_netplay_poll_snap(CPUState* ctx, uint32_t pc);
void psx_netplay_diag_tick(void);
void psx_netplay_hc_fork_recovery_restart(void);
void psx_netplay_hc_fork_recovery_clear(void);
void psx_netplay_cd_bisect_arm(void);

/* ---- Rollback ------------------------------------------------------------ */
void psx_netplay_rb_bind(CPUState* ctx);
void psx_netplay_rb_start(void);
void psx_netplay_rb_shutdown(void);
void psx_netplay_rb_cold_reset(void);
void psx_netplay_rb_poll(CPUState* ctx, uint32_t pc);
void psx_netplay_rb_flush_resume(void);
void psx_netplay_rb_request_snap(void);
void psx_netplay_rb_clear_fmv_desync_hold(void);
void psx_netplay_rb_request_post_fmv_heal_kf(void);
void psx_netplay_rb_poll_replay_stall(void);
void psx_netplay_rb_pump(void);
void psx_netplay_rb_boot_dig0_note_local(uint32_t digest);
void psx_netplay_rb_boot_dig0_note_peer(uint32_t digest);
void psx_netplay_rb_tip_hold_block_quiet(void);
void psx_netplay_rb_finish_frame(void);
void psx_netplay_rb_ownership_step(void);
int psx_netplay_rb_top_level_resume_active(void);
int psx_netplay_rb_begin_rewind(void);
int psx_netplay_rb_tip_extend(void);
int psx_netplay_rb_rewind_suppressed(void);
int psx_netplay_rb_fmv_defer_rewind(void);
int psx_netplay_rb_fmv_media_active(void);
int psx_netplay_rb_lockstep_no_invent(void);
int psx_netplay_rb_fmv_settle_active(void);
int psx_netplay_rb_fmv_desync_hold(void);
int psx_netplay_rb_post_fmv_heal_eligible(void);
int psx_netplay_rb_fmv_episode_unsafe(void);
int psx_netplay_rb_media_kf_probe_match(void);
int psx_netplay_rb_media_kf_on_ready(void);
int psx_netplay_rb_media_kf_busy(void);
int psx_netplay_rb_take_promote_sweep(void);
int psx_netplay_rb_fmv_unlock_grace_active(void);
int psx_netplay_rb_boot_dig0_gate(void);
int psx_netplay_rb_active(void);
int psx_netplay_rb_is_resimulating(void);
int psx_netplay_rb_tip_holding(void);
uint32_t psx_netplay_rb_episode_target(void);
uint32_t psx_netplay_rb_tip_hold_invent_slack(void);
int psx_netplay_rb_tip_hold_rereplay_pending(void);
uint32_t psx_netplay_rb_tip_hold_rereplay_from(void);
uint32_t psx_netplay_rb_tip_runway(void);
int psx_netplay_rb_ignore_peer_frame_commit(void);
int psx_netplay_rb_abort_resim_core_mismatch(void);
int psx_netplay_rb_load_pending(void);
uint32_t psx_netplay_rb_baseline_fork_cap(void);
int psx_netplay_rb_try_admit(void);
uint32_t psx_netplay_rb_confirmed_frontier(void);
uint32_t psx_netplay_rb_confirmed_remaining(void);
uint32_t psx_netplay_rb_episode_count(void);
uint64_t psx_netplay_rb_take_replay_ticks(void);
uint64_t psx_netplay_rb_replay_ticks_total(void);
int psx_netplay_rb_phase(void);
uint32_t psx_netplay_rb_snap_count(void);
uint32_t psx_netplay_rb_sticky_bb_pc(void);
uint32_t psx_netplay_rb_rtt_estimate_ms(void);
/* 1 with a recovered pc in *pc; 0 when none is known (always here). */
int psx_netplay_rb_recover_null_pc(CPUState* ctx, uint32_t* pc);
/* With both given: dst = src with pc 0 (the digest's view of the CPU). */
void psx_netplay_rb_cpu_for_present_digest(CPUState* dst, const CPUState* src);

/* ---- Delay scheduler ----------------------------------------------------- */
uint32_t np_sched_wire_for_sim(uint32_t frame);
int np_sched_real_delay_enabled(void);
int np_sched_pre_admit(void);
/* Sets *reason to "stub" when given; returns 1. */
int np_sched_on_remote_miss(uint32_t frame, uint32_t have, uint32_t want, int lead, int delay,
                            const char** reason);
const char* np_sched_admit_stall_tag(void);
void np_sched_bind(void);
void np_sched_reset_session(void);
void np_sched_sync_delay_from_session(void);
void np_sched_note_remote_hit(uint32_t frame);
void np_sched_post_admit(void);
void np_sched_set_admit_stall(const char* tag);
void np_sched_clear_admit_stall(void);
void np_sched_note_mispredict(uint32_t frame);
void np_sched_note_episode_boundary(uint32_t frame);
void psx_netplay_timesync_on_episode_boundary(uint32_t frame);
void np_sched_arm_absurd_invent_catchup(void);

/* ---- Lobby client -------------------------------------------------------- */
/* PSX_NET_LOBBY_URL when set and non-empty, else the built-in endpoint. */
const char* psx_lobby_default_url(void);
/* -1 for null or a size under 9; else "openbios" (cut to size - 1), 0. */
int psx_lobby_settle_session_bios(char* buf, size_t size);
int psx_lobby_connect(const char* url);
int psx_lobby_create(const char* name, int max_slots);
int psx_lobby_join(const char* lobby_id);
int psx_lobby_leave(void);
int psx_lobby_kick(const char* player_id);
int psx_lobby_move_member(const char* player_id, int seat);
int psx_lobby_set_match_caps(const void* caps);
int psx_lobby_member_latency_ms(int index);
int psx_lobby_send_server_chat(const char* text);
int psx_lobby_send_signal(const char* peer, const char* text);
int psx_lobby_request_turn_credentials(void);
int psx_lobby_send_chat(const char* text);
int psx_lobby_seat_move_self(int seat);
int psx_lobby_seat_swap_request(int seat);
int psx_lobby_seat_swap_respond(int accept);
int psx_lobby_request_start(void);
int psx_lobby_spectator_slot(void);
int psx_lobby_local_wire_slot(void);
int psx_lobby_set_ready(int ready);
int psx_lobby_connected(void);
int psx_lobby_connecting(void);
int psx_lobby_list_count(void);
int psx_lobby_list_get(int index, void* out);
int psx_lobby_allow_spectators_pref(void);
int psx_lobby_allow_spectators(void);
int psx_lobby_max_spectators(void);
int psx_lobby_spectator_count(void);
int psx_lobby_local_is_spectator(void);
int psx_lobby_in_lobby(void);
int psx_lobby_is_host(void);
int psx_lobby_member_count(void);
int psx_lobby_member_get(int index, void* out);
int psx_lobby_server_chat_count(void);
int psx_lobby_server_chat_get(int index, void* out);
int psx_lobby_member_is_host(int index);
int psx_lobby_poll_signal(void* out);
int psx_lobby_local_ready(void);
int psx_lobby_all_ready(void);
int psx_lobby_seat_swap_incoming(void);
int psx_lobby_seat_swap_outgoing(void);
int psx_lobby_chat_count(void);
int psx_lobby_chat_get(int index, void* out);
int psx_lobby_launch_pending(void);
const char* psx_lobby_display_name(void);
const char* psx_lobby_player_id(void);
const char* psx_lobby_disc_fp(void);
const char* psx_lobby_host_player_id(void);
/* Each points at a zero-filled record of its own. */
const void* psx_lobby_join_info(void);
const void* psx_lobby_match_caps(void);
const void* psx_lobby_turn_credentials(void);
const void* psx_lobby_bios_offer(void);
const void* psx_lobby_memcard_offer(void);
const char* psx_lobby_game_version(void);
int psx_lobby_spectator_slot_base(void);
/* 1 for seats 0-7. */
int psx_lobby_seat_valid(int seat);
void psx_lobby_disconnect(void);
void psx_lobby_set_display_name(const char* name);
void psx_lobby_pump(void);
void psx_lobby_request_list(void);
void psx_lobby_set_game_identity(const char* game_id, const char* version);
void psx_lobby_set_disc_fp(const char* fingerprint);
void psx_lobby_set_max_slots(int slots);
void psx_lobby_set_allow_spectators(int allow);
void psx_lobby_resume_waiting_room_rtt(void);
void psx_lobby_clear_signals(void);
void psx_lobby_set_ice_signal_accept(int accept);
void psx_lobby_set_bios_offer(const void* offer);
void psx_lobby_set_memcard_offer(const void* offer);
void psx_lobby_seat_swap_clear(void);
void psx_lobby_chat_clear(void);
void psx_lobby_clear_launch_pending(void);

/* ---- Rewind browser ------------------------------------------------------ */
void psx_rewind_set_depth(int frames);
void psx_rewind_set_interval(int frames);
void psx_rewind_set_enabled(int on);
void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc);
void psx_rewind_shutdown(void);
void psx_rewind_poll(CPUState* ctx, uint32_t pc);
void psx_rewind_note_frame(void);
void psx_rewind_present_tick(uint32_t ms);
void psx_rewind_nav_held(int left, int right, int confirm, int cancel, uint32_t ms);
void psx_rewind_move(int step);
int psx_rewind_enabled(void);
int psx_rewind_is_open(void);
int psx_rewind_needs_present(void);
int psx_rewind_toggle(void);
int psx_rewind_cancel(void);
int psx_rewind_accept(void);
/* 0 with null, 0 and 0 in the given outputs. */
int psx_rewind_overlay_image(uint32_t** pixels, int* width, int* height);
float psx_rewind_slide(void);

/* ---- Start-button traces (PSX_START_*: on only for exactly "1") ---------- */
int psx_start_bisect_enabled(void);
int psx_start_bisect_no_gc_update_in_admit(void);
int psx_start_bisect_no_tiphold_capture(void);
int psx_start_bisect_no_catchup(void);
int psx_start_bisect_no_replay_produce(void);
int psx_start_bisect_spin_log(void);
/* One bisect line; a negative sample prints "na". */
void psx_start_bisect_log(const char* path, uint32_t sim, int sdl, int cap, int deb, int sio, int latch,
                          int tip_hold, int resim);
int psx_start_consumer_enabled(void);
/* A running frame number (1 first) while the consumer trace is on, else 0. */
uint32_t psx_start_consumer_offline_frame(void);
/* One line per Start change or new frame for pads 0-2. */
void psx_start_consumer_note(int slot, uint32_t sim, uint16_t buttons);

#ifdef __cplusplus
}
#endif

#endif
