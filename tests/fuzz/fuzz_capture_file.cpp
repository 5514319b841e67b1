// Overlay capture files as the kit reads them: every window inside RAM, its
// bytes exactly as declared, every seed address inside its window.
#include "tests/fuzz/fuzz_common.h"

#include "tools/psxtrans/capture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<psxtrans::CaptureWindow> windows;
  std::string error;
  if (!psxtrans::parse_capture(text, &windows, &error)) {
    FUZZ_CHECK(!error.empty(), "a refused capture says why");
    return 0;
  }
  for (const psxtrans::CaptureWindow& w : windows) {
    FUZZ_CHECK(uint64_t{w.offset} + w.bytes.size() <= 0x200000u, "a window lies inside RAM");
    for (uint32_t seed : w.seeds) {
      const uint32_t off = seed & 0x1FFFFFFFu;
      FUZZ_CHECK(off >= w.offset && off < w.offset + w.bytes.size(), "a seed lies inside its window");
    }
  }
  return 0;
}
