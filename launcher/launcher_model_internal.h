/* Helpers shared by the launcher model's files. */
#ifndef PSX_LAUNCHER_LAUNCHER_MODEL_INTERNAL_H
#define PSX_LAUNCHER_LAUNCHER_MODEL_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "launcher/launcher_model.h"

namespace lm {

// Copies at most cap - 1 bytes of src (null reads "") and terminates.
void copy_text(char* dst, size_t cap, const char* src);
template <size_t N>
inline void copy_text(char (&dst)[N], const char* src) {
  copy_text(dst, N, src);
}

inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
// A 64-bit value clamped into lo..hi.
inline int clamp_wide(int64_t v, int lo, int hi) {
  return v < lo ? lo : (v > hi ? hi : static_cast<int>(v));
}
// An index into a list of count entries: 0 for a negative one, the last at or past the end.
inline int clamp_index(int index, int count) { return index < 0 ? 0 : (index >= count ? count - 1 : index); }
inline int clamp_port(int port) { return clamp_int(port, 0, LNCH_MAX_PORTS - 1); }

// The file name: the part after the last '/'.
const char* file_part(const char* path);

// A regular file that may be opened for reading, checked without opening it
// (a FIFO or a device never hangs the launcher).
bool file_opens(const char* path);

// The profile's button limit: its button count capped at 24, 12 without one.
int button_limit(const LauncherModel* m);

}  // namespace lm

#endif
