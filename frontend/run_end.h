/* The end of a run: the exit trace "psx_cps_exit_trace.json" (where the
 * guest stopped, its last calls and the words around its stack pointer),
 * the end lines, and the shut-down of every service that owns threads,
 * files or devices. */
#ifndef PSX_FRONTEND_RUN_END_H
#define PSX_FRONTEND_RUN_END_H

#include <string>

#include "psx_runtime.h"

/* The exit trace's text for the context (stack words read through its
 * read-word accessor). */
std::string exit_trace_text(CPUState* cpu);

/* Writes the exit trace into the working folder; failures are silent. */
void write_exit_trace(CPUState* cpu);

/* After the scheduler returned: the exit trace, PSX_EXIT_HALT, the two end
 * lines, shutdown_runtime, then the renderer and SDL. main returns 0 next. */
void host_run_end(CPUState* cpu);

extern "C" {
/* Stops the runtime's services in order: netplay and rewind, memory-card
 * flush, autocompile, overlay capture, audio, controllers, debug server. */
void shutdown_runtime(void);
/* Called by the main thread's loops: when a termination signal asked the
 * process to stop, shuts the runtime down and exits with status 0 from
 * this thread; otherwise returns. */
void run_end_take_stop(void);
}

#endif
