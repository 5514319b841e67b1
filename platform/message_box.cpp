/*
 * Prints each message to standard error, then passes it to the test hook if one is set, or
 * otherwise to SDL's simple message box.
 */
#include "platform/message_box.h"

#include <SDL.h>

#include <cstdio>

namespace platform {

namespace {
MessageBoxHook s_hook = nullptr;
}

bool message_box(BoxKind kind, const char* caption, const char* text, bool headless) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
  if (headless) return false;
  // Tested after headless, so a headless run never reaches the hook.
  if (s_hook) return s_hook(kind, caption, text);
  const Uint32 flags = kind == BoxKind::Error     ? SDL_MESSAGEBOX_ERROR
                       : kind == BoxKind::Warning ? SDL_MESSAGEBOX_WARNING
                                                  : SDL_MESSAGEBOX_INFORMATION;
  return SDL_ShowSimpleMessageBox(flags, caption, text, nullptr) == 0;
}

void set_message_box_hook_for_tests(MessageBoxHook hook) { s_hook = hook; }

}  // namespace platform
