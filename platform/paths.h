/* Host paths: the executable's folder and regular-file checks. */
#ifndef PLATFORM_PATHS_H
#define PLATFORM_PATHS_H

#include <sys/stat.h>

#include <string>

namespace platform {

/* Records argv[0] for the executable-folder fallback. Call from main. */
void set_argv0(const char* argv0);

/* File name of the running module (/proc/self/exe); "" when unknown. */
std::string module_file_name();
/* Test-only: replaces the module file-name reader (nullptr restores it). */
void set_module_file_reader_for_tests(std::string (*reader)());

/* Folder of the running executable, without a trailing '/': the module
 * file's folder, else that of APPIMAGE (made absolute), else that of argv0
 * (made absolute), else ".". Never empty. */
std::string executable_dir_for(const char* argv0);
/* executable_dir_for with the argv[0] recorded by set_argv0. */
std::string executable_dir();

/* Full path of the running executable: the module file, else APPIMAGE,
 * else the recorded argv[0] made canonical; "" when unknown. */
std::string executable_path();

bool is_regular_file(const std::string& path);
bool is_directory(const std::string& path);
bool path_exists(const std::string& path);

/* Why another user may have written a file or folder: nullptr when it is
 * owned by this user or root and writable by neither group nor others, else
 * "is owned by another user" or "is writable by other users". */
const char* foreign_write_reason(const struct stat& st);
/* The same for a path (links followed); "cannot be examined" when it cannot. */
const char* foreign_write_reason(const std::string& path);

/* Canonical absolute form (realpath); "" when the path does not exist. */
std::string canonical_path(const std::string& path);

/* Parent folder of a path ("." for a bare name). */
std::string parent_dir(const std::string& path);

/* a + "/" + b, without doubling separators. */
std::string join_path(const std::string& a, const std::string& b);

/* A path kept beside an install that may move: a path inside dir (both
 * absolute, compared as written without "." and ".." steps) relative to it,
 * "." for dir itself; any other path as it is. */
std::string path_relative_to(const std::string& path, const std::string& dir);

/* A file path that outside input names for writing, taken relative to root:
 * non-empty, relative, without a ".." component, and its folder and any
 * existing file or link there resolve inside root. */
bool path_confined_to(const std::string& root, const std::string& path);

}  // namespace platform

#endif
