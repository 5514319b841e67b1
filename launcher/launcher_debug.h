/* The launcher's scripted driver: LNG_SCRIPT holds commands separated by
 * ';' (view, player, capture, size, click, key, text, wait, shot, quit),
 * one run per frame after the frame is drawn and before it is presented;
 * when they are used up the launcher quits. Screenshots go through the
 * program's PNG writer. UI thread only. */
#ifndef PSX_LAUNCHER_LAUNCHER_DEBUG_H
#define PSX_LAUNCHER_LAUNCHER_DEBUG_H

#include "launcher/launcher_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

struct LauncherModel;

/* Commands kept of one script, and its byte limit. */
#define LAUNCHER_DEBUG_MAX_COMMANDS 64
#define LAUNCHER_DEBUG_SCRIPT_BYTES 2048

/* Reads LNG_SCRIPT once, before the first frame. */
void launcher_debug_init(void);
/* LNG_SCRIPT holds a script (read now; the window's run reads it again). */
int launcher_debug_script_given(void);
/* The script held at least one command. */
int launcher_debug_active(void);
/* Runs at most one command; after the last, sets the model's result to quit.
 * Does nothing once the model holds a result. */
void launcher_debug_step(LauncherPlatform* platform, struct LauncherModel* model);

/* The current read buffer's width x height pixels as a PNG at path; false
 * (with "[dbg] shot FAILED -> path" when the image cannot be written). */
int launcher_capture_png(const char* path, int width, int height);
/* The pointer moved to (x, y) of the window, then a left click there. */
void synth_click(LauncherPlatform* platform, float x, float y);
/* A key press now; its release follows at the next step (the interface
 * reads key state once per frame). */
void synth_key(int key_code);

/* Test-only: commands that match none of the driver's go to hook first
 * (non-zero: handled). The product never sets it. */
typedef int (*LauncherDebugCommandHook)(const char* command);
void launcher_debug_set_command_hook_for_tests(LauncherDebugCommandHook hook);
/* Test-only: forgets the script and every pending event. */
void launcher_debug_reset_for_tests(void);

#ifdef __cplusplus
}

#include <string>
#include <vector>

/* The environment of a relaunched program: this process's, where
 * LNG_SCRIPT_NEXT (when set) becomes the child's LNG_SCRIPT. */
std::vector<std::string> launcher_debug_child_environment();
#endif

#endif
