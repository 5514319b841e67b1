/* The setup host's path conventions: joins and parents within a capacity,
 * file and folder tests, first-line files, folder creation, and the folder
 * operations of toolchain management (a removal deletes a link itself, never
 * what it points to; a move is a rename, else a copy that keeps links). Only
 * "/" separates. */
#ifndef PSX_LAUNCHER_CODEGEN_HOST_PATHS_H
#define PSX_LAUNCHER_CODEGEN_HOST_PATHS_H

#include <cstddef>
#include <string>
#include <string_view>

/* a + "/" + b (no "/" added when a is empty or ends in one) into *out; false
 * when the result is empty or needs cap characters or more. */
bool host_join(std::string* out, std::string_view a, std::string_view b, size_t cap);

/* Parent folder: trailing "/" stripped, then the last component, then the
 * "/" before it (a leading "/" stays); "." when nothing remains. */
std::string host_parent(std::string_view path);
/* Last component, trailing "/" ignored. */
std::string host_last_component(std::string_view path);

/* (Files and folders: platform::is_regular_file, platform::is_directory.)
 * Something is at path, a dangling link included. */
bool host_lexists(const std::string& path);

/* First line of a regular file: at most cap - 1 characters, then the
 * trailing characters in strip removed. False when the file cannot be read. */
bool host_read_first_line(const std::string& path, size_t cap, const char* strip, std::string* out);
constexpr const char* kHostLineStrip = " \t\r\n";

/* At most max bytes from the start of a regular file. */
bool host_read_head(const std::string& path, size_t max, std::string* out);

/* Creates the folder and its missing parents; false for an empty path, one of
 * 1400 characters or more, or when the folder does not exist afterwards. */
bool host_mkdir_p(const std::string& path);

/* Deletes a file, a link or a folder tree; links inside are removed, never
 * followed. True when nothing is left at path. */
bool host_remove_tree(const std::string& path);
/* Copies the contents of folder from into folder to (created when missing),
 * replacing files and keeping links as links. */
bool host_copy_tree(const std::string& from, const std::string& to);
/* Moves folder from to to (which must not exist): a rename, else a copy
 * followed by removing from. */
bool host_move_tree(const std::string& from, const std::string& to);
/* Makes link a symbolic link to the folder target (made absolute). */
bool host_symlink_dir(const std::string& link, const std::string& target);

/* Absolute form without resolving links ("." and ".." folded). */
std::string host_full_path(const std::string& path);
/* x lies under folder d (or is d): its full path starts with d's and the
 * next character is the end or "/". */
bool path_is_under_dir(const std::string& x, const std::string& d);

#endif
