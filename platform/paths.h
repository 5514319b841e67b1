/* Host paths: the executable's folder and regular-file checks. */
#ifndef PLATFORM_PATHS_H
#define PLATFORM_PATHS_H

#include <string>

namespace platform {

/* Records argv[0] for the executable-folder fallback. Call from main. */
void set_argv0(const char* argv0);

/* Folder of the running executable, without a trailing '/': the module file
 * (/proc/self/exe), else argv[0], else APPIMAGE's folder, else ".". */
std::string executable_dir();

/* Full path of the running executable ("" when unknown). */
std::string executable_path();

bool is_regular_file(const std::string& path);
bool is_directory(const std::string& path);
bool path_exists(const std::string& path);

/* Canonical absolute form (realpath); "" when the path does not exist. */
std::string canonical_path(const std::string& path);

/* Parent folder of a path ("." for a bare name). */
std::string parent_dir(const std::string& path);

/* a + "/" + b, without doubling separators. */
std::string join_path(const std::string& a, const std::string& b);

}  // namespace platform

#endif
