/* Debug-server hooks the emulated console calls, the CPU context bound to
 * the debug server, and the debug poll. Nothing records at the trace hooks
 * below: they are empty and inline so that their callers, some on the
 * hottest paths, need no conditions and pay nothing. */
#ifndef PSX_DEBUG_DEBUG_HOOKS_H
#define PSX_DEBUG_DEBUG_HOOKS_H

#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

static inline void debug_server_trace_dispatch(uint32_t key) { (void)key; }
static inline void debug_server_trace_write_check(uint32_t offset, uint32_t old_value,
                                                  uint32_t new_value, uint32_t width) {
  (void)offset; (void)old_value; (void)new_value; (void)width;
}
static inline void debug_server_trace_mmio_read(uint32_t address, uint32_t value, uint32_t width) {
  (void)address; (void)value; (void)width;
}
static inline void debug_server_trace_mmio_write(uint32_t address, uint32_t value, uint32_t width) {
  (void)address; (void)value; (void)width;
}
static inline void debug_server_log_sio_write(uint32_t address, uint32_t value, uint32_t size) {
  (void)address; (void)value; (void)size;
}
static inline void debug_server_log_thread_event(int kind, const CPUState* ctx, uint32_t a,
                                                 uint32_t b, uint32_t c) {
  (void)kind; (void)ctx; (void)a; (void)b; (void)c;
}
static inline void debug_server_log_restore_event(int kind, uint32_t pc, int flag) {
  (void)kind; (void)pc; (void)flag;
}
static inline void debug_server_log_probe(void) {}
static inline void debug_server_cyc_observe(void) {}
static inline void debug_server_log_call_entry_cpu(void) {}

/* The starvation watchdog (absent in this build: empty): called every
 * 0x10000 guest cycles, every 0x100000 guest cycles and at the start of
 * every debug poll; its recorder of serial-port events (kind in the low
 * byte), and the ring's reset at machine set-up. */
void starvation_watchdog_check(void);
void starvation_ring_pc_sample(void);
void starvation_watchdog_heartbeat(void);
void starvation_ring_record(uint32_t kind, uint32_t value, uint32_t extra, uint32_t ctrl,
                            uint32_t port_state);
void starvation_ring_reset(void);

/* The context debug commands and the freeze watchdog read (null before
 * binding). */
extern CPUState* debug_cpu_ptr;
void debug_server_set_cpu(CPUState* ctx);
uint32_t debug_guest_ra(void);
uint32_t debug_guest_sp(void);

/* The debug server's hand-over word (debug_server.h): 1 while a request
 * waits for the emulation thread. */
extern int32_t g_debug_io_state;
void debug_server_serve_pending(void);
/* Serves at most one pending request on the emulation thread; costs a load
 * when the server is not started or idle. */
static inline void debug_server_poll(void) {
  starvation_watchdog_heartbeat();
  if (__builtin_expect(__atomic_load_n(&g_debug_io_state, __ATOMIC_ACQUIRE) == 1, 0)) {
    debug_server_serve_pending();
  }
}
/* Pause point of the debug server (nothing to wait for in this build). */
static inline void debug_server_wait_if_paused(void) {}

/* The dispatch tail ring is absent in this build. */
uint64_t crash_trace_dispatch_seq_get(void);
const void* crash_trace_dispatch_ring_get(void);

#ifdef __cplusplus
}
#endif

#endif
