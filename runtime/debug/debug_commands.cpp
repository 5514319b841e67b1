/*
 * Maps the command names of the debug protocol to their handler functions and looks a name up in
 * that map. The table is constant data ended by a pair of null pointers, and debug_command_find
 * walks it from the top until a name matches or the end pair is reached. Handlers come from the
 * per-topic headers included here, so a new command needs its header, a table entry and a matching
 * DEBUG_COMMAND_COUNT. The lookup does not run the handler; it gives the caller the entry. Section
 * comments repeat because the entries follow the protocol's order, not their grouping by topic.
 */
#include "runtime/debug/debug_commands.h"

#include <cstring>

#include "runtime/debug/debug_cmd_bios.h"
#include "runtime/debug/debug_cmd_calls.h"
#include "runtime/debug/debug_cmd_card.h"
#include "runtime/debug/debug_cmd_cdrom.h"
#include "runtime/debug/debug_cmd_dirty.h"
#include "runtime/debug/debug_cmd_fntrace.h"
#include "runtime/debug/debug_cmd_freeze.h"
#include "runtime/debug/debug_cmd_gl.h"
#include "runtime/debug/debug_cmd_gpu.h"
#include "runtime/debug/debug_cmd_gpu_capture.h"
#include "runtime/debug/debug_cmd_history.h"
#include "runtime/debug/debug_cmd_inactive.h"
#include "runtime/debug/debug_cmd_input.h"
#include "runtime/debug/debug_cmd_inspect.h"
#include "runtime/debug/debug_cmd_irq.h"
#include "runtime/debug/debug_cmd_loading.h"
#include "runtime/debug/debug_cmd_movie.h"
#include "runtime/debug/debug_cmd_overlay.h"
#include "runtime/debug/debug_cmd_probe.h"
#include "runtime/debug/debug_cmd_profile.h"
#include "runtime/debug/debug_cmd_run.h"
#include "runtime/debug/debug_cmd_screen.h"
#include "runtime/debug/debug_cmd_sio.h"
#include "runtime/debug/debug_cmd_spu.h"
#include "runtime/debug/debug_cmd_status.h"
#include "runtime/debug/debug_cmd_threads.h"
#include "runtime/debug/debug_cmd_traces.h"
#include "runtime/debug/debug_cmd_watch.h"
#include "runtime/debug/debug_cmd_ws.h"
#include "runtime/debug/debug_cmd_wtrace.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_server.h"

extern "C" {

// The order is the protocol's.
const DebugCommand s_commands[DEBUG_COMMAND_COUNT + 1] = {
    // profiling
    {"phase_profile", handle_phase_profile},
    {"starv_ring", handle_starv_ring},
    // switches and status
    {"data_shards", handle_data_shards},
    {"vsync_query_hle", handle_vsync_query_hle},
    {"warm_cd_route", handle_warm_cd_route},
    // profiling
    {"phase_hot", handle_phase_hot},
    // switches and status
    {"idle_skip", handle_idle_skip},
    {"lockstep", handle_lockstep},
    {"lockstep_func", handle_lockstep_func},
    {"ping", handle_ping},
    {"xlate", handle_xlate},
    // parity and device traces
    {"parity_dump", handle_parity_dump},
    {"parity_ctl", handle_parity_ctl},
    {"devtrace_dump", handle_devtrace_dump},
    {"devtrace_ctl", handle_devtrace_ctl},
    // profiling
    {"latency", handle_latency},
    {"vk_perf", handle_vk_perf},
    // switches and status
    {"game_options", handle_game_options},
    // profiling
    {"stack_profile", handle_stack_profile},
    {"xprobe", handle_xprobe},
    {"xprobe_arm", handle_xprobe_arm},
    {"xprobe_watch", handle_xprobe_watch},
    {"ce_profile", handle_ce_profile},
    // frame and RAM inspection
    {"frame", handle_frame},
    {"frame_fingerprint", handle_frame_fingerprint},
    {"record_frame", handle_record_frame},
    {"record_frame_dump", handle_record_frame_dump},
    {"record_reads_dump", handle_record_reads_dump},
    {"get_registers", handle_get_registers},
    {"read_ram", handle_read_ram},
    {"dump_ram", handle_read_ram},
    {"write_ram", handle_write_ram},
    // GPU state, geometry correction, memory peeks
    {"gpu_state", handle_gpu_state},
    {"geom_correction", handle_geom_correction},
    {"pgxp", handle_pgxp},
    // widescreen and video tuning
    {"ws_aspect_cone_site", handle_ws_aspect_cone_site},
    {"ws_margin", handle_ws_margin},
    {"ws_hud_mode", handle_ws_hud_mode},
    // GPU state, geometry correction, memory peeks
    {"kernel_bless", handle_kernel_bless},
    // widescreen and video tuning
    {"ws_aspect", handle_ws_aspect},
    {"ws_nw", handle_ws_nw},
    {"scanline", handle_scanline},
    {"ws_backdrop_ring", handle_ws_backdrop_ring},
    {"ws_ui_groups", handle_ws_ui_groups},
    {"ws_backdrop_margin", handle_ws_backdrop_margin},
    {"ws_backdrop_stretch", handle_ws_backdrop_stretch},
    {"ws_dbg_stretch", handle_ws_dbg_stretch},
    {"ws_far_threshold", handle_ws_far_threshold},
    {"ws_dome", handle_ws_dome},
    {"ws_dome_probe", handle_ws_dome_probe},
    {"ws_census", handle_ws_census},
    {"kzp5_freshfix", handle_kzp5_freshfix},
    // GPU state, geometry correction, memory peeks
    {"mem_words", handle_mem_words},
    {"vram_peek", handle_vram_peek},
    // OpenGL probes and presentation rings
    {"gl_coh_ring", handle_gl_coh_ring},
    {"gl_present_ring", handle_gl_present_ring},
    {"present_ring", handle_present_ring},
    {"frame_perf", handle_frame_perf},
    {"gl_ws_ablate", handle_gl_ws_ablate},
    {"gl_interp", handle_gl_interp},
    {"gl_wide_fast", handle_gl_wide_fast},
    // inactive traces
    {"synth_recurse", handle_synth_recurse},
    // OpenGL probes and presentation rings
    {"gl_fbo_peek", handle_gl_fbo_peek},
    {"gl_vram_diff", handle_gl_vram_diff},
    // interrupts, timers, DMA
    {"irq_state", handle_irq_state},
    {"vblank_rate", handle_vblank_rate},
    {"cycles_to_next_event", handle_cycles_to_next_event},
    {"timers_state", handle_timers_state},
    // CD-ROM inspection and traces
    {"cdrom_state", handle_cdrom_state},
    {"cdrom_sector_dump", handle_cdrom_sector_dump},
    {"cdrom_sector_history", handle_cdrom_sector_history},
    {"cdrom_sector_history_clear", handle_cdrom_sector_history_clear},
    {"cdrom_command_history", handle_cdrom_command_history},
    {"cdrom_command_history_clear", handle_cdrom_command_history_clear},
    {"cdrom_trace_dump", handle_cdrom_trace_dump},
    {"cdrom_trace_clear", handle_cdrom_trace_clear},
    // interrupts, timers, DMA
    {"dma_state", handle_dma_state},
    {"dma_trace_dump", handle_dma_trace_dump},
    {"dma_trace_clear", handle_dma_trace_clear},
    {"dma_cdrom_history", handle_dma_cdrom_history},
    // SIO, pads, memory cards
    {"sio_state", handle_sio_state},
    {"mc_status", handle_mc_status},
    // SPU and audio
    {"spu_status", handle_spu_status},
    {"spu_voices", handle_spu_voices},
    {"spu_ram", handle_spu_ram},
    {"spu_events", handle_spu_events},
    {"spu_events_reset", handle_spu_events_reset},
    {"audio_stats", handle_audio_stats},
    {"audio_wav", handle_audio_wav},
    {"audio_events", handle_audio_events},
    // SIO, pads, memory cards
    {"card_buffer_dump", handle_card_buffer_dump},
    {"sio_arm_audit", handle_sio_arm_audit},
    {"sio_burst_stats", handle_sio_burst_stats},
    {"pace_state", handle_pace_state},
    // inactive traces
    {"chain_trace", handle_chain_trace},
    // SIO, pads, memory cards
    {"sio_trace", handle_sio_trace},
    {"sio_trace_window", handle_sio_trace_window},
    // inactive traces
    {"sio_pc_trace", handle_sio_pc_trace},
    {"sio_pc_window", handle_sio_pc_window},
    {"sio_ctrl_reg_trace", handle_sio_ctrl_reg_trace},
    {"sio_ctrl_reg_window", handle_sio_ctrl_reg_window},
    {"sio_ctrl_reg_clear", handle_inactive_clear},
    {"restore_trace", handle_restore_trace},
    {"restore_trace_window", handle_restore_trace_window},
    {"restore_trace_clear", handle_inactive_clear},
    {"thread_trace", handle_thread_trace},
    {"thread_trace_clear", handle_inactive_clear},
    // guest threads, registers, probe traces
    {"thread_ctx_ring", handle_thread_ctx_ring},
    {"sreg_trace_dump", handle_sreg_trace_dump},
    {"sreg_trace_find", handle_sreg_trace_find},
    {"sreg_trace_stats", handle_sreg_trace_stats},
    {"sreg_trace_clear", handle_sreg_trace_clear},
    {"probe_trace", handle_probe_trace},
    {"probe_clear", handle_probe_clear},
    // dirty-RAM statistics and logs
    {"dirty_ram_stats", handle_dirty_ram_stats},
    {"dirty_ram_unsupported", handle_dirty_ram_unsupported},
    {"dirty_block_log", handle_dirty_block_log},
    {"dirty_flow_log", handle_dirty_flow_log},
    {"dirty_insn_log", handle_dirty_insn_log},
    {"dirty_insn_dump_file", handle_dirty_insn_dump_file},
    {"dirty_block_dump_file", handle_dirty_block_dump_file},
    // function trace, dispatch logs
    {"fntrace_arm", handle_fntrace_arm},
    {"fntrace_arm_clear", handle_fntrace_arm_clear},
    {"fntrace_armed", handle_fntrace_armed},
    {"fntrace_clear", handle_fntrace_clear},
    {"fntrace_dump", handle_fntrace_dump},
    {"unknown_dispatch_log", handle_unknown_dispatch_log},
    {"bioscall_dump", handle_bioscall_dump},
    // BIOS, HLE, event control blocks
    {"bios_info", handle_bios_info},
    {"hle_dump", handle_hle_dump},
    // memory-card, serial-interrupt, interrupt-mask traces
    {"card_trace_dump", handle_card_trace_dump},
    {"card_txn_dump", handle_card_txn_dump},
    {"card_read_summary", handle_card_read_summary},
    {"card_read_summary_reset", handle_card_read_summary_reset},
    {"card_data_writes", handle_card_data_writes},
    {"card_data_writes_reset", handle_card_data_writes_reset},
    {"sio_irq_dump", handle_sio_irq_dump},
    {"sio_irq_window", handle_sio_irq_window},
    // BIOS, HLE, event control blocks
    {"evcb_snapshot", handle_evcb_snapshot},
    {"evcb_walk_dump", handle_evcb_walk_dump},
    {"evcb_walk_stats", handle_evcb_walk_stats},
    // memory-card, serial-interrupt, interrupt-mask traces
    {"imask_trace", handle_imask_trace},
    {"card_handoff", handle_card_handoff},
    // watchpoints, write traces, call focus
    {"watch", handle_watch},
    {"unwatch", handle_unwatch},
    {"wtrace_arm", handle_wtrace_add},
    {"wtrace_disarm", handle_wtrace_del},
    {"wtrace_disarm_all", handle_wtrace_disarm_all},
    {"wtrace_reset", handle_wtrace_clear},
    {"wtrace_ranges", handle_wtrace_ranges},
    {"wtrace_dump", handle_wtrace_dump},
    // freeze check, diagnostic rings, CD-ROM timing
    {"cdrom_timing_dump", handle_cdrom_timing_dump},
    // watchpoints, write traces, call focus
    {"wtrace_stats", handle_wtrace_stats},
    {"wtrace_boot_dump", handle_wtrace_boot_dump},
    {"wtrace_boot_summary", handle_wtrace_boot_summary},
    {"wtrace_boot_stats", handle_wtrace_boot_stats},
    {"wtrace_boot_reset", handle_wtrace_boot_clear},
    {"wtrace_all_dump", handle_wtrace_all_dump},
    {"wtrace_all_stats", handle_wtrace_all_stats},
    {"wtrace_all_reset", handle_wtrace_all_reset},
    {"wtrace_trans_dump", handle_wtrace_trans_dump},
    {"wtrace_trans_stats", handle_wtrace_trans_stats},
    {"wtrace_trans_reset", handle_wtrace_trans_reset},
    {"call_focus_dump", handle_call_focus_dump},
    {"call_focus_stats", handle_call_focus_stats},
    {"call_focus_reset", handle_call_focus_reset},
    {"wtrace_range", handle_wtrace_range},
    {"wtrace_add", handle_wtrace_add},
    {"wtrace_del", handle_wtrace_del},
    {"wtrace_clear", handle_wtrace_clear},
    // freeze check, diagnostic rings, CD-ROM timing
    {"freeze_check", handle_freeze_check},
    {"d44_ring", handle_d44_ring},
    {"irqctx_ring", handle_irqctx_ring},
    {"sp_ring", handle_sp_ring},
    {"disp_ring", handle_disp_ring},
    // cycle watch, PC probes, MMIO, read traces, GP1
    {"cyc_watch", handle_cyc_watch},
    {"cyc_watch_dump", handle_cyc_watch_dump},
    {"cyc_watch_clear", handle_cyc_watch_clear},
    {"pc_probe_arm", handle_pc_probe_arm},
    {"pc_probe_dump", handle_pc_probe_dump},
    {"pc_probe_clear", handle_pc_probe_clear},
    {"mmio_dump", handle_mmio_dump},
    {"mmio_clear", handle_mmio_clear},
    // freeze check, diagnostic rings, CD-ROM timing
    {"capture_freeze", handle_capture_freeze},
    // cycle watch, PC probes, MMIO, read traces, GP1
    {"rtrace_dump", handle_rtrace_dump},
    {"rtrace_clear", handle_rtrace_clear},
    {"rtrace_arm", handle_rtrace_arm},
    {"rtrace_ranges", handle_rtrace_ranges},
    {"rtrace_stats", handle_rtrace_stats},
    {"gp1_dump", handle_gp1_dump},
    // MDEC and movies
    {"mdec_state", handle_mdec_state},
    {"mdec_trace", handle_mdec_trace},
    {"fmv_state", handle_fmv_state},
    {"mdec_trace_clear", handle_mdec_trace_clear},
    // input injection and routes
    {"set_input", handle_set_input},
    {"press", handle_press},
    {"pad_status", handle_pad_status},
    {"clear_input", handle_clear_input},
    {"input_route_clear", handle_input_route_clear},
    {"input_route_append", handle_input_route_append},
    {"input_route_start", handle_input_route_start},
    {"input_route_stop", handle_input_route_stop},
    {"input_route_status", handle_input_route_status},
    // savestates, turbo, run control, dirty break
    {"savestate", handle_savestate},
    {"savestate_status", handle_savestate_status},
    {"turbo", handle_turbo},
    {"turbo_state", handle_turbo_state},
    {"pause", handle_pause},
    {"continue", handle_continue},
    {"step", handle_step},
    {"run_to_frame", handle_run_to_frame},
    {"dirty_break_range", handle_dirty_break_range},
    {"dirty_break_clear", handle_dirty_break_clear},
    {"dirty_break_state", handle_dirty_break_state},
    // frame history and RAM snapshots
    {"history", handle_history},
    {"get_frame", handle_get_frame},
    {"frame_range", handle_frame_range},
    {"frame_timeseries", handle_frame_timeseries},
    {"first_failure", handle_first_failure},
    {"read_frame_ram", handle_read_frame_ram},
    {"set_snapshot", handle_set_snapshot},
    {"get_snapshots", handle_get_snapshots},
    // screenshots and display capture
    {"screenshot", handle_present_screenshot},
    {"screenshot_file", handle_screenshot_file},
    {"screenshot_hires", handle_screenshot_hires},
    {"present_shot", handle_present_shot},
    {"present_shot_seq", handle_present_shot_seq},
    {"display_ring_get", handle_display_ring_get},
    {"display_ring_aux", handle_display_ring_aux},
    {"display_ring_stats", handle_display_ring_stats},
    {"dump_buffer", handle_dump_buffer},
    {"wide_full", handle_wide_full},
    {"wide_shot", handle_wide_shot},
    // GPU command capture, GTE
    {"gpu_opcodes", handle_gpu_opcodes},
    {"gpu_ring_stats", handle_gpu_ring_stats},
    {"gpu_frame_dump", handle_gpu_frame_dump},
    {"a0_history", handle_a0_history},
    {"c0_history", handle_c0_history},
    {"capture_quads", handle_capture_quads},
    {"get_quads", handle_get_quads},
    {"gte_state", handle_gte_state},
    {"gte_ring_dump", handle_gte_ring_dump},
    {"gte_intpl_dump", handle_gte_intpl_dump},
    {"gte_frame_stats", handle_gte_frame_stats},
    {"gte_latch_dump", handle_gte_latch_dump},
    // quit, dispatch statistics, function trace, event ring
    {"quit", handle_quit},
    {"dispatch_stats", handle_dispatch_stats},
    {"dispatch_check", handle_dispatch_check},
    {"dispatch_tail", handle_dispatch_tail},
    {"card_mgr_trace", handle_card_mgr_trace},
    {"card_mgr_clear", handle_card_mgr_clear},
    {"fn_filter", handle_fn_filter},
    {"fn_disable", handle_fn_disable},
    {"fn_clear", handle_fn_clear},
    {"fn_stats", handle_fn_stats},
    {"fn_entry_dump", handle_fn_entry_dump},
    {"fn_entry_tail", handle_fn_entry_tail},
    {"fn_exit_dump", handle_fn_exit_dump},
    // overlay loader
    {"overlay_dump", handle_overlay_dump},
    // CD-ROM timing, load acceleration, autocompile
    {"cd_read_log", handle_cd_read_log},
    // overlay loader
    {"overlay_loader_status", handle_overlay_loader_status},
    {"overlay_candidates", handle_overlay_candidates},
    {"overlay_native_ring", handle_overlay_native_ring},
    {"overlay_irq_suppress_on", handle_overlay_irq_suppress_on},
    {"overlay_irq_suppress_off", handle_overlay_irq_suppress_off},
    {"overlay_irq_ratelimit", handle_overlay_irq_ratelimit},
    {"overlay_native_event_granularity", handle_overlay_native_event_granularity},
    // quit, dispatch statistics, function trace, event ring
    {"event_ring_dump", handle_event_ring_dump},
    {"event_ring_tail", handle_event_ring_tail},
    {"event_ring_clear", handle_event_ring_clear},
    // overlay loader
    {"overlay_diff_on", handle_overlay_diff_on},
    {"overlay_diff_off", handle_overlay_diff_off},
    {"overlay_shadow_dump", handle_overlay_shadow_dump},
    {"overlay_shadow_detail", handle_overlay_shadow_detail},
    {"overlay_fp_dump", handle_overlay_fp_dump},
    // instruction freeze, register watch
    {"dirty_insn_gate", handle_dirty_insn_gate},
    {"insn_freeze", handle_insn_freeze},
    {"insn_freeze_status", handle_insn_freeze_status},
    {"insn_freeze_target", handle_insn_freeze_target},
    {"s3_smear_watch", handle_s3_smear_watch},
    {"callret_watch", handle_callret_watch},
    {"insn_freeze_snapshot", handle_insn_freeze_snapshot},
    {"ra_load_watch", handle_ra_load_watch},
    // overlay loader
    {"overlay_native_on", handle_overlay_native_on},
    {"overlay_native_off", handle_overlay_native_off},
    {"overlay_native_block", handle_overlay_native_block},
    {"overlay_cps_probe", handle_overlay_cps_probe},
    {"overlay_capture_dump", handle_overlay_capture_dump},
    // CD-ROM timing, load acceleration, autocompile
    {"cdrom_instant_rate", handle_cdrom_instant_rate},
    {"cd_overwrite", handle_cd_overwrite},
    {"cdrom_bursts", handle_cdrom_bursts},
    {"cdrom_timing", handle_cdrom_timing},
    {"turbo_loads", handle_turbo_loads},
    {"turbo_audio_sink", handle_turbo_audio_sink},
    {"load_transitions", handle_load_transitions},
    {"autocompile_status", handle_autocompile_status},
    {"autocompile_run", handle_autocompile_run},
    // overlay loader
    {"overlay_rescan", handle_overlay_rescan},
    {nullptr, nullptr},
};

// Finds the entry for a command name by a linear scan, or returns null when there is none. The
// result points into the static table, so it stays valid for the life of the program and must not
// be freed. Several names may lead to one handler: "read_ram" and "dump_ram" both give
// handle_read_ram, and "wtrace_arm" and "wtrace_add" both give handle_wtrace_add. The handler
// therefore cannot tell from the entry alone which name the client used. The scan changes no
// state, so it can be repeated freely.
const DebugCommand* debug_command_find(const char* name) {
  // A null name gives the same answer as an unknown one. The test has to come before the loop,
  // because strcmp needs two valid strings and would otherwise read through the null pointer on
  // the first entry.
  if (!name) return nullptr;
  // The loop has no index bound and relies on the entry with a null name that closes the table.
  // The array is declared with DEBUG_COMMAND_COUNT + 1 elements, the extra one being for that
  // entry. Too many initialisers fail to compile, while too few leave the rest filled with nulls,
  // so the scan still stops. A null name placed in the middle would hide every command after it.
  for (const DebugCommand* c = s_commands; c->name; ++c) {
    // The whole name must match, including case: "lockstep" does not select "lockstep_func", and
    // "PING" does not select "ping". The first match wins, so if a name were listed twice the
    // later entry would be out of reach. The cost grows with the position: "ping" is the tenth
    // entry and is found after nine failed comparisons. The comparison is by content, not by
    // pointer, so the caller may pass text from its own buffer.
    if (std::strcmp(c->name, name) == 0) return c;
  }
  // Reached when the scan has passed the last named entry, "overlay_rescan", without a match.
  // Callers must test for null before using the handler; no reply is sent from here, so telling
  // the client about an unknown command is left to them.
  return nullptr;
}

}  // extern "C"
