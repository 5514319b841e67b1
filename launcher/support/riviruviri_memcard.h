/* The launcher's memory-card formatter: a freshly formatted 131,072-byte
 * PlayStation card file, byte for byte the image the runtime makes when a
 * card file is missing (it is the runtime's formatter). */
#ifndef PSX_LAUNCHER_SUPPORT_RIVIRUVIRI_MEMCARD_H
#define PSX_LAUNCHER_SUPPORT_RIVIRUVIRI_MEMCARD_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the image to path, replacing the file through a temporary and a
 * rename. 0 on success; -1 for an empty path, a missing folder (none is
 * created) or a file that cannot be written. Concurrent calls on different
 * paths are independent. */
int riviruviri_memcard_format_file(const char* path);
/* The same; a failure writes its reason into why (why_size bytes, cut). */
int riviruviri_memcard_format_file_why(const char* path, char* why, size_t why_size);

#ifdef __cplusplus
}
#endif

#endif
