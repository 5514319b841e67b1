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

/* The executable the last run ending in a relaunch named: 1 and the path in
 * buf; 0 for a null buf, size 0, no path, or a path that does not fit. */
int brenmark_launcher_relaunch_exe(char* buf, size_t size);

/* Runs the launcher window ("Launcher" for a null or empty title; the
 * fourth argument is not read). 0 play and 3 relaunch copy the edited
 * settings back and write the path to play into out_path ("" when it does
 * not fit); 1 quit leaves both untouched; 2 no window, nothing done. */
int brenmark_launcher_run_window(const char* title, struct BrenmarkLauncherCSettings* settings,
                                 struct BrenmarkLauncherCConfig* config, const char* exe_dir,
                                 const char* initial_disc, char* out_path, size_t out_size);

#ifdef __cplusplus
}
#endif

#endif
