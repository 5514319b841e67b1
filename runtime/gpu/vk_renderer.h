/* Vulkan renderer interface. This build has no Vulkan renderer: every entry
 * point reports failure or does nothing, so a request for Vulkan falls back to
 * the software renderer. */
#ifndef PSX_VK_RENDERER_H
#define PSX_VK_RENDERER_H

#include <stdint.h>

#include "runtime/gpu/renderer.h"

#ifdef __cplusplus
extern "C" {
#endif

int vk_renderer_init_context(void* window);
void vk_renderer_shutdown(void);
void vk_renderer_present_cpu(const uint32_t* pixels, int width, int height, int pitch_bytes);
void vk_renderer_present_blank(void);
void vk_renderer_sync_cpu(void);
void vk_renderer_restage_vram_after_savestate(void);
void vk_renderer_set_present_mode(int mode);
void vk_renderer_set_display_aspect(int num, int den);
int vk_renderer_present_vram(int x, int y, int w, int h);
int vk_renderer_present_wide(int target_x, int y, int h);
/* Writes "[]" and returns 2 when size >= 3; otherwise 0, buf untouched. */
int vk_perf_json(char* buf, int size);
const RendererBackend* vk_backend_get(void);

#ifdef __cplusplus
}
#endif

#endif
