/* Widescreen and video tuning commands: live settings of the GPU's
 * widescreen handling (margins, native-wide HUD and backdrops, the backdrop
 * stretch and its debug selector, the census, the 2D background refill),
 * the front end's native-wide mode and scanlines, the GTE's projection
 * squash, far plane and dome widening, and their figures. Nothing is
 * saved. */
#ifndef PSX_DEBUG_DEBUG_CMD_WS_H
#define PSX_DEBUG_DEBUG_CMD_WS_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_ws_aspect_cone_site(int id, const char* line);
void handle_ws_margin(int id, const char* line);
void handle_ws_aspect(int id, const char* line);
void handle_ws_nw(int id, const char* line);
void handle_scanline(int id, const char* line);
void handle_ws_far_threshold(int id, const char* line);
void handle_ws_dome(int id, const char* line);
void handle_ws_dome_probe(int id, const char* line);
void handle_ws_hud_mode(int id, const char* line);
void handle_ws_backdrop_ring(int id, const char* line);
void handle_ws_ui_groups(int id, const char* line);
void handle_ws_backdrop_margin(int id, const char* line);
void handle_ws_backdrop_stretch(int id, const char* line);
void handle_ws_dbg_stretch(int id, const char* line);
void handle_ws_census(int id, const char* line);
void handle_kzp5_freshfix(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
