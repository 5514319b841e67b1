/* Small drawing helpers shared by the launcher's panels and views: section
 * captions, coloured texts, row labels, checklist rows, tick-or-cross marks, left elision
 * of long texts, fitted images, the -/value/+ stepper and rows that wrap when
 * the window is narrow. They draw at the
 * current cursor of the current window and keep no state. */
#ifndef PSX_LAUNCHER_UI_WIDGETS_H
#define PSX_LAUNCHER_UI_WIDGETS_H

#include <stddef.h>

#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_theme.h"

struct LauncherTexture;

inline ImVec4 lng_col(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }
/* Packed colour with the style's alpha applied (disabled scopes fade it). */
inline ImU32 lng_col32(const float c[4], float alpha_mul = 1.0f) {
  return ImGui::GetColorU32(ImVec4(c[0], c[1], c[2], c[3] * alpha_mul));
}

/* The text in the given colour, on one line or wrapped to the window. */
void coloured_text(const float colour[4], const char* text);
void coloured_wrapped(const float colour[4], const char* text);

/* Section caption: an accent bar and the text letter-spaced in theme colour
 * 10 of the active theme. */
void eyebrow(const char* text);

/* A settings row's label in theme colour 12; the cursor then stands where
 * the row's control starts: column px from the label's x when column > 0,
 * else one metric-2 gap after the label. */
void row_label(const char* label, const LauncherTheme& theme, float column);

/* One row of a three-column table: key (colour 12), value, optional mark. */
void kv_row(const char* key, const char* value, const LauncherTheme& theme, bool show_mark, bool mark_ok);

/* A tick (ok, colour 13) or cross (colour 14), one text line square. */
void state_mark(bool ok, const LauncherTheme& theme);

/* The text, or "…" and its longest tail that fits max_width, cut on UTF-8
 * character boundaries; written into out (out_size bytes, at least 1). */
char* elide_left(const char* text, float max_width, char* out, size_t out_size);

/* The texture fitted into the box and centred in avail_w; an empty box when
 * the texture is missing. */
void image_fit_centered(const LauncherTexture& tex, float box_w, float box_h, float avail_w);

/* "-" value% "+": *delta becomes -5 or +5 when a button is pressed, and is
 * left alone otherwise. */
void stepper(const char* id, int value, int* delta);

/* Keeps the next item on the current line when width more pixels (after
 * the item spacing) fit before the content edge; otherwise the next item
 * starts a line of its own, so a narrow window wraps a row instead of
 * cutting it. */
void same_line_if_fits(float width);

/* The width of a button sized to its label. */
float label_button_width(const char* label);

/* A button whose right edge meets the content edge on the current line, or
 * at the start of the next line when the current one has no room for it. */
bool right_edge_button(const char* label, float width);

/* A modal window's width: as wanted, or the main viewport's width less a
 * 16 px margin each side when that is narrower. */
float fit_modal_width(float wanted);

/* Length of the longest prefix of text, at most max_bytes long, that ends
 * on a UTF-8 character boundary. */
size_t lng_utf8_cut(const char* text, size_t max_bytes);

/* Copies text into out (out_size bytes), cut on a character boundary. */
void lng_copy_utf8(char* out, size_t out_size, const char* text);

#endif
