/* The program's one PNG writer: 8-bit RGB images in one IDAT chunk holding a
 * zlib stream of stored (uncompressed) DEFLATE blocks, encoded in memory in
 * a single pass and written through the atomic file writer. Screenshots of
 * every present path use it. */
#ifndef PLATFORM_PNG_WRITER_H
#define PLATFORM_PNG_WRITER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the PNG file of a width x height image; 0 when either side is
 * below 1 or the image is too large for one IDAT chunk. */
size_t png_file_size(int width, int height);
/* Writes one chunk at out: data length (big-endian), type, data, CRC-32 of
 * type and data. Returns the bytes written (length + 12). */
size_t png_chunk(uint8_t* out, const char type[4], const uint8_t* data, uint32_t length);
/* The PNG file of top-down, tightly packed RGB rows into out, which holds
 * png_file_size bytes. Returns the bytes written, 0 for an unusable size. */
size_t png_encode_rgb(uint8_t* out, const uint8_t* rgb, int width, int height);
/* Writes the PNG to path through a temporary file renamed over it: 1 when
 * every write and the rename succeeded; a failure leaves no new file (an
 * old one stays untouched). */
int png_write_rgb_file(const char* path, const uint8_t* rgb, int width, int height);

#ifdef __cplusplus
}
#endif

#endif
