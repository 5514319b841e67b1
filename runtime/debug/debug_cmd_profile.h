/* Profiling commands: the phase sampler's seconds and hot addresses, the
 * host frame latency and stack profile of the front end, the interpreter's
 * boundary probe, and the reports of features this build does not have
 * (starvation ring, Vulkan performance, call-entry profile), which answer
 * empty. */
#ifndef PSX_DEBUG_DEBUG_CMD_PROFILE_H
#define PSX_DEBUG_DEBUG_CMD_PROFILE_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_phase_profile(int id, const char* line);
void handle_phase_hot(int id, const char* line);
void handle_starv_ring(int id, const char* line);
void handle_latency(int id, const char* line);
void handle_vk_perf(int id, const char* line);
void handle_stack_profile(int id, const char* line);
void handle_ce_profile(int id, const char* line);
void handle_xprobe(int id, const char* line);
void handle_xprobe_arm(int id, const char* line);
void handle_xprobe_watch(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
