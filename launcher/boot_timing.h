/* Boot-timing marks: one stderr line per mark with the time since the
 * previous mark and since the first, when PSX_LAUNCHER_BOOT_TIMING (or,
 * when that is unset or empty, LNG_BOOT_TIMING) starts with a character
 * other than '0'. */
#ifndef PSX_LAUNCHER_BOOT_TIMING_H
#define PSX_LAUNCHER_BOOT_TIMING_H

#ifdef __cplusplus
extern "C" {
#endif

/* "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n" ("?" for a null or empty
 * label); the switch is read on the first call. */
void launcher_boot_timing_mark(const char* label);

#ifdef __cplusplus
}
#endif

#endif
