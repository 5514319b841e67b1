/* Small file and path helpers of the launcher model's console features.
 * Files are read whole only when regular and at most 1 GiB, and written
 * through a temporary and a rename, never in place; only '/' separates path
 * components. */
#ifndef PSX_LAUNCHER_LAUNCHER_FILES_H
#define PSX_LAUNCHER_LAUNCHER_FILES_H

#include <stddef.h>

#ifdef __cplusplus
#include <cstdint>
#include <string>
#include <vector>

/* The whole regular file (at most 1 GiB); false when it cannot be read. */
bool lm_read_whole_file(const char* path, std::vector<uint8_t>* out);
/* Copies source over destination through a temporary and a rename; true
 * only when the whole copy is in place. */
bool lm_copy_file(const char* source, const char* destination);
/* Replaces path with the bytes (temporary and rename). */
bool lm_write_file(const char* path, const void* data, size_t size, std::string* error = nullptr);
/* Whether a and b name the same existing file. */
bool lm_same_file(const char* a, const char* b);

extern "C" {
#endif

/* The extension of the path's last component (its last '.' on), when
 * shorter than 13 characters; else ".rom". */
const char* lm_path_extension(const char* path);
/* "<folder>/<name>.msu1<.ext>" of path into out (600 bytes); 0 when it does
 * not fit (out then holds the cut text). */
int lm_msu1_target_path(const char* path, char* out, size_t out_size);

#ifdef __cplusplus
}
#endif

#endif
