/* NES bindings: two players' keys (up, down, left, right, a, b, start,
 * select), the Zapper light-gun options and the 12 keys of the optional 3D
 * camera, in one INI file (keybinds.ini of the NES profile). A missing file
 * is written whole with the defaults; afterwards each change is written as
 * one key of one section, every other line kept. Players 0..1. Launcher
 * thread only. */
#ifndef LAUNCHER_SUPPORT_NES_BINDS_H
#define LAUNCHER_SUPPORT_NES_BINDS_H

#ifdef __cplusplus
extern "C" {
#endif

#define BUI_NES_BUTTONS 8
#define BUI_NES_CAMERA_ACTIONS 12

/* Loads the file over the defaults (always reloads); camera keys the file
 * lacks are added to it. Every other operation loads on first use. */
void bui_nes_binds_init(const char* path);
int bui_nes_binds_get(const char* path, int player, int button);
void bui_nes_binds_set(const char* path, int player, int button, int key);
void bui_nes_binds_reset(const char* path, int player);
void bui_nes_zapper_get(const char* path, int* mouse, int* crosshair);
void bui_nes_zapper_set(const char* path, int mouse, int crosshair);
int bui_nes_camera_bind_get(const char* path, int action);
void bui_nes_camera_bind_set(const char* path, int action, int key);
void bui_nes_camera_bind_reset(const char* path);

/* The NES reader of key names: SDL's names, then the common aliases. */
int nes_kb_name_to_scancode(const char* name);

/* Test-only: the store unloaded. */
void bui_nes_binds_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
