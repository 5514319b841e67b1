/* Freeze watchdog: a host thread that samples the emulation's progress every
 * 100 ms, rewrites psx_freeze_heartbeat.json and writes a freeze dump when
 * the emulation wedges. */
#ifndef PSX_DEBUG_FREEZE_WATCHDOG_H
#define PSX_DEBUG_FREEZE_WATCHDOG_H

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the watchdog once; call it on the emulation thread (its stack is
 * the one a hard-freeze dump walks). A non-empty name replaces the backend
 * name "psx-runtime" (31 characters kept). */
void freeze_heartbeat_start(const char* name);
/* The one dump of a fatal stop (wedge kind "fatal"); later calls do nothing.
 * Async-signal-safe. */
void freeze_heartbeat_fatal_dump(const char* reason);

#ifdef __cplusplus
}
#endif

#endif
