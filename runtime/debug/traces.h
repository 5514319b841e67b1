/* Parity and device traces, and the RAM read watch. All start unarmed; the
 * guest paths test the armed flags before anything else. */
#ifndef PSX_DEBUG_TRACES_H
#define PSX_DEBUG_TRACES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads one guest word for the parity trace (user = the CPU context). */
typedef uint32_t (*ParityReadFn)(void* user, uint32_t address);

/* Nonzero while the parity trace is armed and not frozen: the store path
 * tests it inline before calling parity_trace_note_write. */
extern int g_parity_trace_live;

int parity_trace_is_armed(void);
void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                         ParityReadFn read, void* user);
void parity_trace_note_write(uint32_t address, uint32_t size, uint32_t pc);

/* Guest start: the thread-control block and trigger of the parity trace,
 * the EPC and state offsets inside the block, and up to six watched
 * addresses; then arming. */
void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t epc_offset, uint32_t state_offset,
                         const uint32_t* watch, int count);
void parity_trace_arm(int on);

/* Device-event trace (source = interrupt line, detail). */
void device_trace_arm(int on);
void device_trace_note(int source, int detail);

/* RAM read watch: reported by raw RAM word reads while the flag is 1 (the
 * frame RAM recording of debug_rings). */
extern int g_ram_read_watch_active;
void debug_server_trace_ram_read_watch(uint32_t ram_offset, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif
