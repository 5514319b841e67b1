/* Project discovery of the setup host: the project root (a folder holding the
 * game description and the kit script) found from the root variable, the
 * working folder or the executable's folder; whether the generated sources a
 * build needs are missing; and the note that breaks a generate loop. */
#ifndef PSX_LAUNCHER_CODEGEN_HOST_PROJECT_H
#define PSX_LAUNCHER_CODEGEN_HOST_PROJECT_H

#include "launcher/codegen_host.h"

#ifdef __cplusplus
#include <string>

/* The kit script under folder: the configured script, else the default one. */
bool resolve_cli_path(const std::string& folder, std::string* out);
/* folder holds the config marker and a kit script. */
bool looks_like_project_root(const std::string& folder);
/* The start folder and its parents, 10 folders at most; "" when none. */
std::string walk_up_for_project_root(const std::string& start);
/* A project in <top>/src/current seen from <top>/releases/<version>/...; the
 * start folder and its parents, 8 at most; "" when none. */
std::string try_vornik_src_current(const std::string& start);
/* Folder of the running executable (at most 1023 characters); "" when
 * unknown. */
std::string resolve_host_exe_dir();

extern "C" {
#endif

/* Finds the project root into g_project_root; 1 when found. */
int discover_project_root(void);
/* 1 when the generated sources needed for a build are missing; stores codegen
 * as the record in force. 0 for a null record, one without build target or
 * executable name, or when no project root is known or found. */
int psxbrenmark_codegen_host_sources_missing(const CodegenConfig* codegen);
/* Each half of the source check, with the root known. */
int game_source_missing(void);
int bios_backends_missing(void);
/* The note of a generate that completed recently yet left sources missing
 * (also written to standard error), or null. */
const char* host_loop_breaker_note(void);
/* Why no project was found, naming where discovery looked (the working
 * folder, the executable's folder and the root variable). */
const char* host_no_project_note(void);
/* Removes the generate stamp of the project root. */
void host_clear_generate_stamp(void);

#ifdef __cplusplus
}
#endif

#endif
