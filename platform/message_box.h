/* Message boxes: the line "caption: text" on standard error always, then a
 * modal SDL box unless the run is headless. Tests may take the boxes over. */
#ifndef PLATFORM_MESSAGE_BOX_H
#define PLATFORM_MESSAGE_BOX_H

namespace platform {

enum class BoxKind { Information, Warning, Error };

/* One OK button; returns when the player has dismissed it: true, or false
 * when no box reached the screen (headless, or the desktop could not show
 * one, as without a dialog helper). */
bool message_box(BoxKind kind, const char* caption, const char* text, bool headless);

/* Test-only: every box goes to hook instead of SDL (the stderr line stays),
 * which answers whether it was shown; nullptr restores SDL. */
using MessageBoxHook = bool (*)(BoxKind kind, const char* caption, const char* text);
void set_message_box_hook_for_tests(MessageBoxHook hook);

}  // namespace platform

#endif
