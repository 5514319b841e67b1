/*
 * Answers the Vulkan entry points with fixed results: set-up and both VRAM presents return 0, the
 * backend getter returns null, and the other void calls ignore their arguments and keep no state.
 */
#include "runtime/gpu/vk_renderer.h"

#include <cstring>

extern "C" int vk_renderer_init_context(void*) { return 0; }
extern "C" void vk_renderer_shutdown(void) {}
extern "C" void vk_renderer_present_cpu(const uint32_t*, int, int, int) {}
extern "C" void vk_renderer_present_blank(void) {}
extern "C" void vk_renderer_sync_cpu(void) {}
extern "C" void vk_renderer_restage_vram_after_savestate(void) {}
extern "C" void vk_renderer_set_present_mode(int) {}
extern "C" void vk_renderer_set_display_aspect(int, int) {}
extern "C" int vk_renderer_present_vram(int, int, int, int) { return 0; }
extern "C" int vk_renderer_present_wide(int, int, int) { return 0; }

extern "C" int vk_perf_json(char* buf, int size) {
  if (!buf || size < 3) return 0;
  // Three bytes cover the terminating zero, hence the size test, while the returned length of 2
  // leaves it out.
  std::memcpy(buf, "[]", 3);
  return 2;
}

extern "C" const RendererBackend* vk_backend_get(void) { return nullptr; }
