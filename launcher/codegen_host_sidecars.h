/* The setup host's sidecar files ("bios.cfg", "disc.cfg": the chosen BIOS
 * and discs, one path a line) in the project root, the working folder, beside
 * the built executable and in the build folder (beside an executable a path
 * inside its folder is relative to it); and the BIOS handed to the
 * kit: the one chosen in setup, a remembered one, or a retail image found
 * near the project. Every write replaces its file atomically (a link in its
 * place is replaced, never followed); a value holding a line break is
 * refused. An empty bios.cfg line is the built-in open BIOS chosen: no
 * retail image is searched for. */
#ifndef PSX_LAUNCHER_CODEGEN_HOST_SIDECARS_H
#define PSX_LAUNCHER_CODEGEN_HOST_SIDECARS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the lines (a null line is empty), each followed by a line feed, to
 * path, or removes the file when count is 0. 0 when nothing was changed: no
 * path, a line holding a line break (said on standard error), or a failed
 * write. */
int write_lines_file(const char* path, const char* const* lines, int count);
/* write_lines_file with the one line value ("" an empty line); a null value
 * removes the file. */
int write_line_file(const char* path, const char* value);
/* write_lines_file for a sidecar ("bios.cfg", "disc.cfg", ...) at path: a
 * line naming something inside the sidecar's folder is stored relative to
 * it, so the folder keeps its choices when it moves; other lines as given. */
int write_sidecar_lines(const char* path, const char* const* lines, int count);
/* write_sidecar_lines with the one line value (as write_line_file) on
 * file_name in the folder of exe_path: what that executable reads relative
 * to its folder. */
void write_sidecar_near_exe(const char* exe_path, const char* file_name, const char* value);
/* 1 with the full path (capacity 1100) of the existing file name: as written,
 * else (when relative) under the project root, else beside the built
 * executable. */
int absolutize_existing_file(char* out, const char* name);
/* The same for a line of the sidecar at sidecar_path: a relative line is
 * first taken under the sidecar's own folder. */
int absolutize_sidecar_line(char* out, const char* sidecar_path, const char* line);

/* The persist_setup hook: a non-null bios ("" = the built-in open BIOS, an
 * empty line) is the explicit choice, written as "bios.cfg"; a non-empty disc
 * is written as "disc.cfg", as received. Returns 0. */
int host_persist_setup(void* user, const char* disc, const char* bios);
/* The persist_setup_discs hook: the BIOS as above, then up to 8 discs, one a
 * line, as "disc.cfg". Returns 0. */
int host_persist_setup_discs(void* user, const char* const* paths, int count, const char* bios);

/* The BIOS for generate: 1 with its full path in out (capacity 1100), 0 with
 * out empty for the built-in open BIOS. A remembered or explicit choice is
 * never replaced by a search. */
int resolve_bios_arg(char* out);
/* The retail search alone: 1 with the first accepted image near the project
 * root or the built executable in out (capacity 1300). */
int discover_retail_bios_c(char* out);

#ifdef __cplusplus
}
#endif

#endif
