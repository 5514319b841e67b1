/* The last-run report (psx_last_run_report.json) and the handlers that write
 * it whatever ends the process: normal exit, console and termination signals,
 * fatal signals and fatal emulation stops. */
#ifndef PSX_DEBUG_CRASH_REPORT_H
#define PSX_DEBUG_CRASH_REPORT_H

#ifdef __cplusplus
extern "C" {
#endif

struct PlatformFault;

/* Reason of the first fatal stop or crash; NULL while there was none. */
extern const char* volatile g_psx_fatal_reason;

/* Who started the exit ("sdl_window_close", "tcp_quit", ...); the text must
 * stay valid. NULL is ignored. */
void psx_crash_trace_set_exit_origin(const char* origin);
/* Builds and writes the report; fault is the native fault record of a fatal
 * signal, NULL otherwise. Async-signal-safe; one writer at a time (a second
 * concurrent caller returns without writing). */
void psx_crash_trace_dump(const char* reason, const struct PlatformFault* fault);
/* 1 once SIGINT, SIGTERM, SIGQUIT or SIGHUP asked the process to stop
 * (the exit origin is set then); the caller's loop then leaves through its
 * normal shut-down and exits with status 0. Taking the stop holds off the
 * backstop that otherwise ends the process 5 seconds after the signal
 * (at once on a second signal). Main thread. */
int psx_crash_trace_take_stop(void);
/* Installs the signal handlers and the exit handler; main calls it once,
 * first thing. */
void psx_crash_trace_install_handlers(void);

#ifdef __cplusplus
}
#endif

#endif
