// Bezel artwork: any file through stb_image as the front end decodes it. A
// picture past the limits is refused before its pixels are decoded (the
// harness's memory limit would stop a decode of what a header claims); one
// decoded is within them, every pixel readable.
#include "tests/fuzz/fuzz_common.h"

#include <stb/stb_image.h>

#include "frontend/bezel_art.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int w = -1, h = -1;
  unsigned char* px = PSXBrenmarkV4::bezel_decode(data, size, &w, &h);
  if (!px) {
    FUZZ_CHECK(w == 0 && h == 0, "a refused picture has no size");
    return 0;
  }
  FUZZ_CHECK(w >= 1 && h >= 1 && w <= PSXBrenmarkV4::kBezelMaxSide && h <= PSXBrenmarkV4::kBezelMaxSide,
             "a decoded picture is within the sides");
  const size_t bytes = size_t(w) * size_t(h) * 4;
  FUZZ_CHECK(bytes <= PSXBrenmarkV4::kBezelMaxPixelBytes, "a decoded picture is within the pixel limit");
  unsigned sum = 0;
  for (size_t i = 0; i < bytes; i += 4093) sum += px[i];
  sum += px[bytes - 1];
  (void)sum;
  stbi_image_free(px);
  return 0;
}
