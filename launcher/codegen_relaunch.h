/* The setup host's relaunch after the launcher left to rebuild or restart:
 * the sidecar files are written again for the next process, then the
 * deferred rebuild script ("/bin/sh SCRIPT", its output appended to
 * "brenmark_deferred_rebuild.log" beside it) or the executable
 * ("EXE --launcher") starts in the project root, detached, with the host's
 * variable table; this process then ends. */
#ifndef PSX_LAUNCHER_CODEGEN_RELAUNCH_H
#define PSX_LAUNCHER_CODEGEN_RELAUNCH_H

#ifdef __cplusplus
extern "C" {
#endif

/* Relaunches with the path the launcher left (the script after a scheduled
 * rebuild, else the executable) and the disc to remember (null or empty:
 * none). Ends the process: 0 when the next process started, else 1. */
__attribute__((noreturn)) void codegen_relaunch_path(const char* path, const char* disc);

/* (psxbrenmark_codegen_host_relaunch_or_exit, in codegen_host.h, asks the
 * launcher for the path and calls codegen_relaunch_path.) */

#ifdef __cplusplus
}
#endif

#endif
