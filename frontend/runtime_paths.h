/* Where the front end finds its runtime files: the executable's folder, the
 * upward folder search, runtime-file resolution, and the remembered-path
 * files "bios.cfg" and "disc.cfg" beside the executable. */
#ifndef PSX_FRONTEND_RUNTIME_PATHS_H
#define PSX_FRONTEND_RUNTIME_PATHS_H

#include <filesystem>
#include <string>

/* The executable's folder: the module file's, else APPIMAGE's, else
 * argv0's, else "." (never empty). */
std::filesystem::path exe_dir_from_argv(const char* argv0);

/* The first folder, from start (its parent when start is not a folder)
 * upward, that holds rel; empty when the root is passed. */
std::filesystem::path find_upward(const std::filesystem::path& start, const std::filesystem::path& rel);

/* Where resolve_existing_runtime_path found its file. */
enum class RuntimePathOrigin { None, WorkingDirectory, ExecutableFolder, AboveExecutable };

/* An absolute path for a runtime file: rel as written when it exists; a
 * fully qualified rel is never searched for elsewhere; else beside the
 * executable; else the first match walking up from the executable's folder,
 * unless a folder on the way down to that match may be written by other
 * users (one stderr line, then empty). Empty when nothing was found; *origin
 * (when given) says which place gave it. */
std::filesystem::path resolve_existing_runtime_path(const char* rel, const char* argv0,
                                                    RuntimePathOrigin* origin = nullptr);

/* How a place of resolve_existing_runtime_path reads in a message: "the
 * working directory", "the executable's folder", ... */
const char* runtime_path_origin_text(RuntimePathOrigin origin);

/* exe_dir_from_argv(argv0) / name. */
std::filesystem::path sidecar_cfg_path(const char* argv0, const char* name);

/* The path remembered in the file name beside the executable: its first
 * line without trailing CR/LF; empty when missing, not a regular file or
 * empty. A relative line is the install's own: beside the executable when
 * it names something there, else as written (the usual search applies). */
std::filesystem::path read_cached_path(const char* argv0, const char* name);
/* Replaces that file with the path and "\n", a path inside the executable's
 * folder relative to it (the install may move). False, with *error, when
 * nothing was written: a path holding CR or LF, a file the user cannot
 * write (left as it is) or a failed write. */
bool write_cached_path(const char* argv0, const char* name, const std::filesystem::path& path,
                       std::string* error = nullptr);
/* The same reader and writer over a named file, paths as they are. */
std::filesystem::path read_path_file(const std::filesystem::path& file);
bool write_path_file(const std::filesystem::path& file, const std::filesystem::path& path,
                     std::string* error = nullptr);

/* text without leading and trailing isspace characters. */
std::string trim_copy(const std::string& text);

/* A path with a root name and a root directory where the platform has root
 * names; on this platform, an absolute path. */
bool is_fully_qualified(const std::filesystem::path& path);

/* Paths the install keeps beside the executable, stored so that the folder
 * can move: a path inside dir becomes relative to it ("." for dir itself),
 * any other stays as it is; and back, a relative path is taken under dir. */
std::filesystem::path path_relative_to_dir(const std::filesystem::path& path, const std::filesystem::path& dir);
std::filesystem::path path_in_dir(const std::filesystem::path& path, const std::filesystem::path& dir);
/* A remembered path: a relative one under dir when it names something
 * there, else as written (for the usual search). */
std::filesystem::path remembered_path_in_dir(const std::filesystem::path& path, const std::filesystem::path& dir);

/* Exists: its status is known and is not "not found" (errors: false). */
bool path_status_exists(const std::filesystem::path& path);

#endif
