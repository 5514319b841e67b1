/* The launcher window the front end hands the player to before a run. */
#ifndef PSX_LAUNCHER_LAUNCHER_WINDOW_H
#define PSX_LAUNCHER_LAUNCHER_WINDOW_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct BrenmarkLauncherCSettings;
struct BrenmarkLauncherCConfig;

/* Results of brenmark_launcher_run_window. */
#define BRENMARK_LAUNCHER_PLAY 0
#define BRENMARK_LAUNCHER_QUIT 1
#define BRENMARK_LAUNCHER_NO_WINDOW 2
#define BRENMARK_LAUNCHER_RELAUNCH 3

/* With a non-zero flag the launcher leaves SDL initialised when its window
 * closes. */
void brenmark_launcher_set_preserve_sdl(int flag);

/* Runs the launcher window; on play or relaunch copies the edited settings
 * back and writes the disc path to play into out_path. The launcher is not
 * part of this build: its window cannot be opened. */
int brenmark_launcher_run_window(const char* title, struct BrenmarkLauncherCSettings* settings,
                                 struct BrenmarkLauncherCConfig* config, const char* exe_dir,
                                 const char* initial_disc, char* out_path, size_t out_size);

#ifdef __cplusplus
}
#endif

#endif
