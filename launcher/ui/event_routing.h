/* Where the launcher's SDL events go: to ImGui while nothing is being
 * captured, else to the binding capture the model records (a key, a pad
 * input, a hotkey or a camera binding). Also the per-frame d-pad check of
 * a gamepad capture and the gamepad-navigation switch. */
#ifndef PSX_LAUNCHER_UI_EVENT_ROUTING_H
#define PSX_LAUNCHER_UI_EVENT_ROUTING_H

#include <SDL.h>

struct LauncherModel;

enum class EventRoute {
  ToImGui,  /* nothing is captured: the widgets get it */
  Captured, /* a capture took it (stored, cancelled or advanced) */
  Dropped,  /* a capture runs and the event is not for it */
};

/* Routes one event; the caller hands ToImGui events to ImGui. */
EventRoute launcher_route_event(LauncherModel* model, const SDL_Event& e);

/* Per-frame part of a gamepad capture: the map-all rest wait and the PSX
 * d-pad read from the pad's button state. */
void launcher_capture_frame_check(LauncherModel* model);

/* Whether any capture (binding, hotkey or camera) runs. */
bool launcher_capture_running(const LauncherModel* model);

/* Gamepad navigation for the next frame: on once a pad button was pressed
 * outside any capture, off while a capture or an automatic mapping runs. */
bool launcher_pad_nav_wanted(const LauncherModel* model);

/* Forgets the pad press that arms gamepad navigation (start of a run). */
void launcher_pad_nav_reset();

/* Where captured bindings are stored: the binding front (launcher_binds_*)
 * unless a test installs a recorder (null restores the binding front). */
struct LauncherCaptureSink {
  void (*set_pad_button)(LauncherModel*, int player, int index, int kind, int number, int direction);
  void (*set_button_slot)(LauncherModel*, int player, int index, int slot, int code);
  void (*set_button)(LauncherModel*, int player, int index, int scancode);
  void (*set_field)(LauncherModel*, int player, int index, int slot, int kind, int value);
  void (*set_hotkey)(LauncherModel*, int hotkey, int keycode, int modifiers);
  void (*set_camera)(LauncherModel*, int camera, int scancode);
};
void launcher_capture_set_sink(const LauncherCaptureSink* sink);

#endif
