/* Cartridge ROM patches applied in memory: IPS ("PATCH" ... "EOF", 24-bit
 * offsets), IPS32 ("IPS32" ... "EEOF", 32-bit offsets) and BPS ("BPS1",
 * with its source, target and patch CRC-32 checks). Every operation reads
 * the source and the patch only and, on success alone, hands out a result
 * from malloc that the caller frees; a failure leaves the out-parameters
 * untouched and nothing allocated. No state: any thread may call them.
 *
 * A result may not exceed ROM_PATCH_MAX_RESULT bytes: a patch asking for
 * more (an IPS32 record near 4 GiB, a BPS target size) fails before anything
 * is allocated. */
#ifndef PSX_LAUNCHER_SUPPORT_ROM_PATCH_H
#define PSX_LAUNCHER_SUPPORT_ROM_PATCH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ROM_PATCH_MAX_RESULT ((size_t)1 << 30)

enum { ROM_PATCH_UNKNOWN = 0, ROM_PATCH_IPS = 1, ROM_PATCH_IPS32 = 2, ROM_PATCH_BPS = 3 };

/* Picks IPS or IPS32 by "PATCH"/"IPS32", BPS by "BPS1"; 1 patched, 0
 * failed (any other signature, malformed data, a failed check). */
int rom_patch_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                    uint8_t** out, size_t* out_size);
/* IPS or IPS32 with run-length records; the result grows with zeros as the
 * records need and never shrinks below the source. A patch ending without
 * its marker is accepted; bytes after the marker are ignored. */
int ips_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
              uint8_t** out, size_t* out_size);
int bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
              uint8_t** out, size_t* out_size);
/* ROM_PATCH_* of the patch's signature. */
int ips_detect_format(const uint8_t* patch, size_t patch_size);
/* One BPS variable-length number read at *pos, before limit: 1 read (pos
 * advanced), 0 when it runs past limit or does not fit 64 bits. */
int bps_read_number(const uint8_t* patch, size_t limit, size_t* pos, uint64_t* value);

#ifdef __cplusplus
}
#endif

#endif
