/* CRC-32 (ISO-HDLC / IEEE 802.3, as zlib and PNG use it) and FIPS 180-4
 * SHA-256. Callers print hashes as lowercase hexadecimal. Safe to call from
 * any thread: the CRC tables are built once, on first use. */
#ifndef PLATFORM_HASH_H
#define PLATFORM_HASH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Continues a reflected CRC-32 (polynomial 0xEDB88320) over the bytes,
 * without inverting at either end. */
uint32_t crc32_update(uint32_t crc, const void* data, size_t length);
/* The standard CRC-32: crc32_update(0xFFFFFFFF, ...) inverted. */
uint32_t crc32_compute(const void* data, size_t length);

typedef struct PsxSha256Ctx {
  uint32_t state[8];
  uint64_t count;      /* bytes fed so far */
  uint8_t buffer[64];
  uint64_t buffer_len; /* bytes waiting in buffer */
} PsxSha256Ctx;

#define PSX_SHA256_DIGEST_SIZE 32

void psx_sha256_init(PsxSha256Ctx* ctx);
void psx_sha256_update(PsxSha256Ctx* ctx, const void* data, size_t length);
void psx_sha256_final(PsxSha256Ctx* ctx, uint8_t out[PSX_SHA256_DIGEST_SIZE]);
void psx_sha256_compute(const void* data, size_t length, uint8_t out[PSX_SHA256_DIGEST_SIZE]);

/* 1 when the CPU has the SHA extensions and SSE4.1 (the accelerated
 * compressions need both). */
int psx_cpu_has_sha_ni(void);

/* Test-only: nonzero makes SHA-256 use the portable compression even on a CPU
 * with the SHA extensions (picked otherwise); returns whether it has them. */
int psx_sha256_force_portable_for_tests(int on);

#ifdef __cplusplus
}
#endif

#endif
