// The bezel artwork: the user's picture file decoded to RGBA for the
// renderer. Its size is read from the header and checked before any pixel is
// decoded: a few bytes can claim a picture of gigabytes, or one of the
// largest size allowed that the file has no bytes for.
#ifndef PSX_FRONTEND_BEZEL_ART_H
#define PSX_FRONTEND_BEZEL_ART_H

#include <cstddef>
#include <cstdint>

namespace PSXBrenmarkV4 {

// A side at most 8192 pixels (the renderer's textures), at most 128 MiB of
// RGBA (an 8K picture fits).
inline constexpr int kBezelMaxSide = 8192;
inline constexpr size_t kBezelMaxPixelBytes = size_t(128) << 20;

// The picture's *w x *h RGBA pixels (released with stbi_image_free), or null
// when the bytes are no picture stb_image decodes, claim one past the
// limits, or are fewer than the format's densest coding of the picture
// takes (a file cut short).
unsigned char* bezel_decode(const uint8_t* bytes, size_t size, int* w, int* h);

}  // namespace PSXBrenmarkV4

#endif
