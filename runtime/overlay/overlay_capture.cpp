#include "runtime/overlay/overlay_capture.h"

// Capture is never switched on in this build.

extern "C" void overlay_capture_before_dma(uint32_t, uint32_t) {}

extern "C" void overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t*) {}

extern "C" int overlay_capture_count(void) { return 0; }

extern "C" void overlay_autocapture_shutdown(void) {}

extern "C" void overlay_capture_wait_pending(void) {}

extern "C" void overlay_capture_write_json(void) {}
