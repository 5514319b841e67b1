/* Portable toolchain health: the probe (cmake and clang answer --version, a
 * linker is there, a minimal C program compiles and links), whether the
 * active pack is usable, readiness with repairs of broken packs in the cache
 * bases, the move out of the legacy cache, and activating an installed pack. */
#ifndef PSX_LAUNCHER_CODEGEN_HOST_TOOLCHAIN_HEALTH_H
#define PSX_LAUNCHER_CODEGEN_HOST_TOOLCHAIN_HEALTH_H

#ifdef __cplusplus
#include <string>

/* A probe that could not run (no temporary folder, no process) gives no
 * verdict: nothing is repaired on it. Every program a probe runs has a
 * deadline of 5,000 ms: one still running then is broken, its group killed,
 * and it is not run again in this process while its file stays the same. */
enum ToolchainProbe { kProbeHealthy, kProbeBroken, kProbeUnknown };
ToolchainProbe toolchain_probe(const std::string& bin);

/* Runs command --version quietly: 1 exit 0, 0 another exit, past the
 * deadline or the program cannot run, -1 no process could be made. */
int host_version_command_ok(const std::string& command);

extern "C" {
#endif

/* The health probe of a bin folder: 1 when it passes. */
int toolchain_bin_is_healthy(const char* bin);
/* The active toolchain is usable: cmake runs, a bin folder resolves, its pack
 * meets the minimum version and passes the probe. */
int host_portable_cmake_ready(void);
/* The toolchain_is_ready hook: readiness after migrating the legacy cache,
 * healing broken latest links and repairing a broken active pack. */
int host_toolchain_is_ready(void);
/* The toolchain_repair_note hook: the note of the last repair, or null. */
const char* host_toolchain_repair_note(void);
/* Deletes the cache bases' latest links whose pack fails the probe; 1 when
 * one was broken. */
int heal_broken_toolchain_pointers(void);
/* Links the shared latest to the legacy cache's latest pack when the shared
 * one holds none (a copy when no link can be made); 1 when done. */
int migrate_legacy_psxbrenmark_toolchain(void);
/* Makes link a link to the folder target (a link already holding a pack
 * stays); 1 when link is a folder afterwards. */
int junction_dir(const char* link, const char* target);
/* Activates the pack at folder (or one below): kit bin, pack variables,
 * pointer file, environment; 1 when its cmake runs and it passes the probe. */
int activate_installed_pack_root(const char* folder);

/* Test seam: the probe deadline (ms; 0 restores 5,000); also forgets the
 * programs that outlived it. */
void codegen_host_set_probe_deadline_for_tests(int ms);

#ifdef __cplusplus
}
#endif

#endif
