/* File writes that never lose the old file: data goes to a temporary file in
 * the same folder, is flushed, and is renamed over the target. */
#ifndef PLATFORM_FILEIO_H
#define PLATFORM_FILEIO_H

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <string>
#include <vector>

namespace platform {

/* What write_file_atomic may replace. */
enum WriteFlags : unsigned {
  kWriteDefault = 0,
  /* An existing file the user cannot write is refused, as an in-place write
   * would be, rather than replaced through its folder. */
  kWriteRefuseUnwritable = 1u << 0,
  /* A symbolic link at path is replaced by the new file itself instead of
   * being followed: for files of ours in folders others may write to. */
  kWriteReplaceLink = 1u << 1,
};

/* Returns true on success; on failure the target is untouched, the temporary
 * is removed and *error (when given) says why. A symbolic link at path is
 * followed (unless kWriteReplaceLink): its final target is replaced and the
 * link stays. A replaced file
 * keeps its mode; a new one gets 0666 less the start-up umask. */
bool write_file_atomic(const std::string& path, const void* data, size_t size,
                       std::string* error = nullptr, unsigned flags = kWriteDefault);
inline bool write_file_atomic(const std::string& path, const std::string& text,
                              std::string* error = nullptr, unsigned flags = kWriteDefault) {
  return write_file_atomic(path, text.data(), text.size(), error, flags);
}

/* An existing file (links followed) this user may not write: what
 * kWriteRefuseUnwritable refuses. */
bool file_is_read_only(const std::string& path);

/* Writes all n bytes to an open descriptor, retrying after interruptions
 * and short writes. */
bool write_all(int fd, const void* data, size_t n);

/* Reads a whole regular file of at most max_bytes. False (with *error) when
 * the path is not a regular file, is larger, or cannot be read whole: a
 * failed read, or fewer bytes than the file held when it was opened. */
bool read_file(const std::string& path, std::vector<uint8_t>* out, size_t max_bytes,
               std::string* error = nullptr);
bool read_text_file(const std::string& path, std::string* out, size_t max_bytes,
                    std::string* error = nullptr);

/* Test seam: the read call read_file and read_text_file use (null restores
 * read(2)), so tests can fail a read part-way. */
typedef ssize_t (*FileReadFn)(int fd, void* buf, size_t n);
void set_file_read_for_tests(FileReadFn fn);

/* Opens a regular file for reading, close-on-exec and without blocking (a
 * FIFO at the path never stalls the caller); -1 for a null, missing or
 * unreadable path and for anything but a regular file. */
int open_regular_file(const char* path);

/* Opens path for appending (created with mode when missing), close-on-exec,
 * in a folder others may write to: a link at path is not followed and a FIFO
 * is not waited on. -1 (with *error) for anything but a regular file. */
int open_regular_file_append(const std::string& path, mode_t mode, std::string* error = nullptr);

/* Moves a file to a new name that must not exist yet: an existing target is
 * never replaced (renameat2 with RENAME_NOREPLACE, else link and unlink).
 * False (with *error) when the target exists or the move fails. */
bool rename_noreplace(const std::string& from, const std::string& to, std::string* error = nullptr);

}  // namespace platform

#endif
