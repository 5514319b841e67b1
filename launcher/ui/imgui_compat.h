/* The few newer Dear ImGui calls the launcher screens use, written over the
 * Debian 1.86 build (16-bit ImWchar, key state rather than key events, no
 * auto-sizing child flags, no text links). Every screen includes ImGui
 * through this header. */
#ifndef PSX_LAUNCHER_UI_IMGUI_COMPAT_H
#define PSX_LAUNCHER_UI_IMGUI_COMPAT_H

#include <imgui.h>

/* The keyboard/gamepad focus colour; newer ImGui names it NavCursor. */
constexpr ImGuiCol kLngColNavCursor = ImGuiCol_NavHighlight;

/* Checks that the headers match the library's data layout (1.86). */
void lng_imgui_check_version();

/* Keeps the navigation cursor shown although the mouse moved; call each
 * frame after NewFrame when the switch is on. */
void lng_nav_cursor_keep_visible();

/* Whether the last item has keyboard/gamepad focus and the focus cursor
 * is shown (the mouse hides it). */
bool lng_item_nav_focused();

/* Moves keyboard/gamepad focus to the item just drawn and shows the cursor. */
void lng_focus_last_item();

/* A child window whose height follows its content: sized from the content
 * height it reached in the previous frame (1.86 has no auto-resizing child
 * flag). width 0 takes the available width. Always pair with
 * lng_end_child_auto_y, whatever the result. */
bool lng_begin_child_auto_y(const char* id, float width, bool border, ImGuiWindowFlags flags = 0);
void lng_end_child_auto_y();

/* Whether the given SDL scancode went down this frame (repeat: also its
 * auto-repeats); the SDL back-end of 1.86 keeps key state by scancode. */
bool lng_scancode_pressed(int sdl_scancode, bool repeat);

/* Tooltip of the last item while it is hovered, disabled items included. */
void lng_item_tooltip(const char* text);

/* Whether the last item (disabled ones included) has been hovered for the
 * normal tooltip delay, 0.40 s (newer ImGui's ImGuiHoveredFlags_DelayNormal). */
constexpr float kLngHoverDelayNormal = 0.40f;
bool lng_item_hovered_delay_normal();

/* A text link in the link colour: underlined while hovered, hand cursor;
 * true when clicked. */
bool lng_text_link(const char* label);

/* The link colour (newer ImGui's TextLink style colour), set by the style. */
void lng_set_text_link_colour(const ImVec4& colour);
ImVec4 lng_text_link_colour();

#endif
