/* Screenshot and display capture commands: the displayed picture at 1x, at
 * the renderer's scale and with the native-wide side extensions, a
 * 512 x 240 window of VRAM, the front end's next presented frame, and
 * pictures and VRAM copies of the display ring. Files go only inside the
 * run folder, written through a temporary file renamed over the target. */
#ifndef PSX_DEBUG_DEBUG_CMD_SCREEN_H
#define PSX_DEBUG_DEBUG_CMD_SCREEN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* screenshot: wide_shot when the renderer has a wide compositor and
 * native-wide is engaged, else screenshot_file. */
void handle_present_screenshot(int id, const char* line);
void handle_screenshot_file(int id, const char* line);
void handle_screenshot_hires(int id, const char* line);
void handle_present_shot(int id, const char* line);
void handle_present_shot_seq(int id, const char* line);
void handle_display_ring_get(int id, const char* line);
void handle_display_ring_aux(int id, const char* line);
void handle_display_ring_stats(int id, const char* line);
void handle_dump_buffer(int id, const char* line);
void handle_wide_full(int id, const char* line);
void handle_wide_shot(int id, const char* line);

/* The 1x picture of the display window: w (at most 1024) x h pixels as RGB
 * bytes through the GPU's display colour conversion. */
struct GpuDisplayInfo;
void debug_display_rgb(const struct GpuDisplayInfo* info, int w, int h, uint8_t* rgb);

#ifdef __cplusplus
}
#endif

#endif
