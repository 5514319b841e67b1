/* The launcher's digests: CRC-32 and SHA-256 are the platform layer's (one
 * implementation, the same values), SHA-1 lives here because only the
 * launcher names cartridge ROMs and patches by it. Every function is
 * stateless and safe on any thread. */
#ifndef PSX_LAUNCHER_SUPPORT_RIVIRUVIRI_HASH_H
#define PSX_LAUNCHER_SUPPORT_RIVIRUVIRI_HASH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RIVIRUVIRI_SHA1_SIZE 20
#define RIVIRUVIRI_SHA1_HEX_SIZE 41
#define RIVIRUVIRI_SHA256_SIZE 32

/* Standard CRC-32 (zlib, PNG); 0 for no bytes. data may be null when
 * length is 0. */
uint32_t riviruviri_crc32_compute(const void* data, size_t length);
void riviruviri_sha256_compute(const void* data, size_t length, uint8_t out[RIVIRUVIRI_SHA256_SIZE]);
/* FIPS 180-4 SHA-1, in one call or streamed (init, updates, final). */
typedef struct RiviruviriSha1Ctx {
  uint32_t state[5];
  uint64_t count;     /* bytes fed so far */
  uint8_t buffer[64];
  uint32_t buffer_len; /* bytes waiting in buffer */
} RiviruviriSha1Ctx;

void riviruviri_sha1_init(RiviruviriSha1Ctx* ctx);
void riviruviri_sha1_update(RiviruviriSha1Ctx* ctx, const void* data, size_t length);
void riviruviri_sha1_final(RiviruviriSha1Ctx* ctx, uint8_t out[RIVIRUVIRI_SHA1_SIZE]);
void riviruviri_sha1_compute(const void* data, size_t length, uint8_t out[RIVIRUVIRI_SHA1_SIZE]);
/* 40 lowercase hexadecimal digits and a NUL. */
void riviruviri_sha1_hex(const uint8_t digest[RIVIRUVIRI_SHA1_SIZE], char out[RIVIRUVIRI_SHA1_HEX_SIZE]);

/* Test-only: nonzero makes SHA-1 use the portable compression even on a CPU
 * with the SHA extensions; returns whether it has them. */
int riviruviri_sha1_force_portable_for_tests(int on);

#ifdef __cplusplus
}
#endif

#endif
