/*
 * Plays a script from the environment back to the launcher, at most one command per step.
 * launcher_debug_init cuts the script into pieces, and launcher_debug_step walks them by
 * g_cmd_index, counts down waits and ends the launcher when none is left. Commands change the
 * model or window directly, or push SDL events in place of real input. A key's release is held
 * back until the next step or the next synthesised key, so steps must go on after the last key
 * press. Screenshots are read back from OpenGL and written as PNG.
 */
#include "launcher/launcher_debug.h"

#include <GL/gl.h>
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/png_writer.h"
#include "launcher/launcher_model.h"
#include "platform/shell_job.h"

namespace {

// The pointers in g_cmds lie inside this buffer, so it must stay unchanged while the script runs.
char g_script[LAUNCHER_DEBUG_SCRIPT_BYTES];
const char* g_cmds[LAUNCHER_DEBUG_MAX_COMMANDS];
int g_cmd_count = 0;
bool g_active = false;
int g_cmd_index = 0;
int g_wait_frames = 0;
char s_text[256];

// The release of the last synthesised key, pushed at the next step.
bool s_key_up_pending = false;
SDL_Event s_key_up;

LauncherDebugCommandHook s_hook = nullptr;

// Bytes of text that fit in limit without splitting a UTF-8 character.
size_t utf8_fit(const char* text, size_t limit) {
  size_t n = std::strlen(text);
  if (n <= limit) return n;
  // Steps back while the first byte left out is a continuation byte. For "aé" (61 C3 A9) and a
  // limit of 2, byte 2 is A9, so n drops to 1 and the whole "é" is left out.
  n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

void push_text(const char* text) {
  const size_t n = utf8_fit(text, sizeof s_text - 1);
  std::memcpy(s_text, text, n);
  s_text[n] = '\0';
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_TEXTINPUT;
  // The event's own array is smaller than s_text, so the text is fitted a second time, again at a
  // whole character.
  const size_t m = utf8_fit(s_text, sizeof e.text.text - 1);
  std::memcpy(e.text.text, s_text, m);
  e.text.text[m] = '\0';
  SDL_PushEvent(&e);
}

bool starts_with(const char* s, const char* prefix, const char** rest) {
  const size_t n = std::strlen(prefix);
  // Without a match *rest is left alone, so run_command may use arg only inside the branch that
  // matched.
  if (std::strncmp(s, prefix, n) != 0) return false;
  *rest = s + n;
  return true;
}

void run_view(LauncherModel* model, const char* name) {
  static const struct {
    const char* name;
    int view;
  } kViews[] = {{"dashboard", LAUNCHER_VIEW_DASHBOARD}, {"settings", LAUNCHER_VIEW_SETTINGS},
                {"controller", LAUNCHER_VIEW_CONTROLLER}, {"netplay", LAUNCHER_VIEW_LOBBY_BROWSER},
                {"assist_tools", LAUNCHER_VIEW_ASSIST}, {"credits", LAUNCHER_VIEW_CREDITS},
                {"lobby", LAUNCHER_VIEW_LOBBY_ROOM}};
  // A name that matches no entry leaves the view as it is.
  for (const auto& v : kViews) {
    if (std::strcmp(name, v.name) != 0) continue;
    // The lobby browser fetches its list again.
    if (v.view == LAUNCHER_VIEW_LOBBY_BROWSER) model->np.list_requested = false;
    launcher_model_set_view(model, v.view);
    return;
  }
}

void run_key(const char* name) {
  const SDL_Keycode code = std::strcmp(name, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
  if (code == SDLK_UNKNOWN) {
    std::fprintf(stderr, "[dbg] unknown key: %s\n", name);
    return;
  }
  synth_key(code);
}

void run_command(LauncherPlatform* platform, LauncherModel* model, const char* cmd) {
  const char* arg = nullptr;
  if (starts_with(cmd, "view:", &arg)) {
    run_view(model, arg);
  } else if (starts_with(cmd, "player:", &arg)) {
    const int n = std::atoi(arg);
    // Keeps the index within 0-7: "player:9" selects 7, and text that is no number reads as 0.
    model->config_player = n < 0 ? 0 : n > 7 ? 7 : n;
  } else if (starts_with(cmd, "capbtn:", &arg)) {
    launcher_model_begin_capture(model, std::atoi(arg));
  } else if (starts_with(cmd, "caphk:", &arg)) {
    launcher_model_begin_hk_capture(model, std::atoi(arg));
  } else if (starts_with(cmd, "size:", &arg)) {
    int w = 0, h = 0;
    if (std::sscanf(arg, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && platform && platform->window) {
      SDL_SetWindowSize(platform->window, w, h);
      // The stored sizes must follow the new window size, as a later "shot:" takes its width and
      // height from the platform.
      launcher_platform_refresh_metrics(platform);
    }
  } else if (starts_with(cmd, "click:", &arg)) {
    float x = 0, y = 0;
    if (std::sscanf(arg, "%f,%f", &x, &y) == 2) synth_click(platform, x, y);
  } else if (starts_with(cmd, "key:", &arg)) {
    run_key(arg);
  } else if (starts_with(cmd, "text:", &arg)) {
    push_text(arg);
  } else if (starts_with(cmd, "wait:", &arg)) {
    const int n = std::atoi(arg);
    // "wait:3" skips the next three steps, and the command after it runs on the fourth.
    g_wait_frames = n > 0 ? n : 0;
  } else if (starts_with(cmd, "shot:", &arg)) {
    launcher_capture_png(arg, platform ? platform->drawable_w : 0, platform ? platform->drawable_h : 0);
  } else if (std::strcmp(cmd, "quit") == 0) {
    model->result = LAUNCHER_RESULT_QUIT;
  } else if (!(s_hook && s_hook(cmd))) {
    // An unknown command is only reported; the script goes on with the next one.
    std::fprintf(stderr, "[dbg] unknown command: %s\n", cmd);
  }
}

void flush_key_up() {
  if (!s_key_up_pending) return;
  s_key_up_pending = false;
  SDL_PushEvent(&s_key_up);
}

}  // namespace

extern "C" {

int launcher_debug_script_given(void) {
  const char* script = SDL_getenv("LNG_SCRIPT");
  return script && *script ? 1 : 0;
}

void launcher_debug_init(void) {
  const char* script = SDL_getenv("LNG_SCRIPT");
  if (!script || !*script) return;
  const size_t len = std::strlen(script);
  // Keeps at most 2047 bytes and the terminator. If the first byte left out is a ';', the last
  // command kept is complete and stays.
  std::snprintf(g_script, sizeof g_script, "%s", script);
  // A command cut by the limit is dropped rather than run in part.
  if (len >= sizeof g_script && script[sizeof g_script - 1] != ';') {
    char* last = std::strrchr(g_script, ';');
    if (last) {
      *last = '\0';
    } else {
      // Without a ';' the whole buffer is one cut command, so nothing is left to run.
      g_script[0] = '\0';
    }
  }
  char* save = nullptr;
  // strtok_r ends each piece inside g_script itself and passes over empty ones. "view:settings;
  // ;quit" gives two commands, as the lone blank is skipped below.
  for (char* piece = strtok_r(g_script, ";", &save); piece && g_cmd_count < LAUNCHER_DEBUG_MAX_COMMANDS;
       piece = strtok_r(nullptr, ";", &save)) {
    while (*piece == ' ') ++piece;
    if (*piece) g_cmds[g_cmd_count++] = piece;
  }
  g_active = g_cmd_count > 0;
  if (g_active) std::fprintf(stderr, "[dbg] script: %d commands\n", g_cmd_count);
}

// Stays 1 after the last command has run; only the reset clears it.
int launcher_debug_active(void) { return g_active ? 1 : 0; }

void launcher_debug_step(LauncherPlatform* platform, LauncherModel* model) {
  // Comes before the tests below, so a held release goes out during a wait, without a script or
  // once the model has a result.
  flush_key_up();
  if (!g_active || !model || model->result != LAUNCHER_RESULT_RUNNING) return;
  if (g_wait_frames > 0) {
    --g_wait_frames;
    return;
  }
  // The quit takes a step of its own, after the last command and any wait it started.
  if (g_cmd_index >= g_cmd_count) {
    model->result = LAUNCHER_RESULT_QUIT;
    return;
  }
  run_command(platform, model, g_cmds[g_cmd_index++]);
}

int launcher_capture_png(const char* path, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  // 64-bit sizes: width x 3 x height overflows an int well before the PNG
  // writer's own limit.
  const size_t row = static_cast<size_t>(width) * 3;
  const size_t bytes = row * static_cast<size_t>(height);
  // Tested before the allocation, so a size the PNG writer does not accept costs no memory.
  if (png_file_size(width, height) == 0) {
    std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
    return 0;
  }
  std::unique_ptr<unsigned char[]> px(new (std::nothrow) unsigned char[bytes]);
  if (!px) return 0;
  // OpenGL pads rows to 4 bytes by default. A row 3 pixels wide would take 12 bytes instead of 9
  // and run past the buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, px.get());
  // OpenGL delivers the bottom row first.
  if (std::unique_ptr<unsigned char[]> tmp(new (std::nothrow) unsigned char[row]); tmp) {
    // Swaps rows from the outside in: with height 5, rows 0 and 4, then 1 and 3, while row 2
    // stays.
    for (int i = 0; i < height / 2; ++i) {
      unsigned char* a = px.get() + row * static_cast<size_t>(i);
      unsigned char* b = px.get() + row * static_cast<size_t>(height - 1 - i);
      std::memcpy(tmp.get(), a, row);
      std::memcpy(a, b, row);
      std::memcpy(b, tmp.get(), row);
    }
  }
  if (!path || !png_write_rgb_file(path, px.get(), width, height)) {
    std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path ? path : "");
    return 0;
  }
  std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
  return 1;
}

void synth_click(LauncherPlatform* platform, float x, float y) {
  if (!platform || !platform->window) return;
  const int ix = static_cast<int>(x), iy = static_cast<int>(y);
  const Uint32 window_id = SDL_GetWindowID(platform->window);
  SDL_WarpMouseInWindow(platform->window, ix, iy);
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = window_id;
  e.motion.x = ix;
  e.motion.y = iy;
  SDL_PushEvent(&e);
  // SDL_Event is a union, so the motion data is cleared before the button fields are filled. The
  // release below reuses the press and changes only its type and state.
  SDL_zero(e);
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = window_id;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = SDL_PRESSED;
  e.button.clicks = 1;
  e.button.x = ix;
  e.button.y = iy;
  SDL_PushEvent(&e);
  // The interface latches a press, so the release may follow at once.
  e.type = SDL_MOUSEBUTTONUP;
  e.button.state = SDL_RELEASED;
  SDL_PushEvent(&e);
}

void synth_key(int key_code) {
  // Only one release can be held, so an earlier key's goes out before this press would replace it.
  flush_key_up();
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key_code);
  e.key.keysym.sym = key_code;
  SDL_PushEvent(&e);
  // The interface keeps key state, not events: a release in the same frame
  // would hide the press.
  e.type = SDL_KEYUP;
  e.key.state = SDL_RELEASED;
  s_key_up = e;
  s_key_up_pending = true;
}

void launcher_debug_set_command_hook_for_tests(LauncherDebugCommandHook hook) { s_hook = hook; }

// Drops a held release without pushing it, and leaves the command hook set.
void launcher_debug_reset_for_tests(void) {
  g_script[0] = '\0';
  g_cmd_count = 0;
  g_active = false;
  g_cmd_index = 0;
  g_wait_frames = 0;
  s_text[0] = '\0';
  s_key_up_pending = false;
}

}  // extern "C"

std::vector<std::string> launcher_debug_child_environment() {
  const char* next = std::getenv("LNG_SCRIPT_NEXT");
  // An LNG_SCRIPT_NEXT that is set but empty still goes on below, and the child takes an empty
  // LNG_SCRIPT as no script.
  if (!next) return platform::environment_with({});
  return platform::environment_with({std::string("LNG_SCRIPT=") + next});
}
