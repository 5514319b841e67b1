/* The launcher's colour and size set: 17 RGBA colours, 10 metrics, the
 * call-to-action's focus-ring width and the scanline switch, in that order.
 * Nine built-in themes; the console id of the configuration picks one. */
#ifndef PSX_LAUNCHER_UI_LAUNCHER_THEME_H
#define PSX_LAUNCHER_UI_LAUNCHER_THEME_H

#include <stdint.h>

struct LauncherTheme {
  float bg[4];           /* 0: window clear, WindowBg, gradient ends */
  float bg_mid[4];       /* 1: gradient middle (42 % down) */
  float panel[4];        /* 2: ChildBg, PopupBg, ScrollbarBg */
  float panel_inset[4];  /* 3: a block inset in a panel */
  float field[4];        /* 4: FrameBg, Button */
  float field_hover[4];  /* 5: hovered and active frames, headers */
  float border[4];       /* 6: Border, Separator, ScrollbarGrab */
  float accent[4];       /* 7: CheckMark, ButtonActive, the call-to-action */
  float accent_deep[4];  /* 8: lower end of the call-to-action's fill */
  float on_accent[4];    /* 9: text on the call-to-action */
  float accent_alt[4];   /* 10: section captions, links */
  float text[4];         /* 11 */
  float text_muted[4];   /* 12: TextDisabled, hints */
  float ok[4];           /* 13 */
  float warn[4];         /* 14 */
  float focus[4];        /* 15: the keyboard/gamepad focus */
  float scanline[4];     /* 16 */
  float space_xs;        /* metric 0: 4 */
  float space_sm;        /* metric 1: 8 */
  float space_md;        /* metric 2: 16 */
  float space_lg;        /* metric 3: 24 */
  float radius_sm;       /* metric 4: 6 */
  float radius_lg;       /* metric 5: 14 */
  float row_height;      /* metric 6: 44 */
  float font_px;         /* metric 7: 18 */
  float spare_metric_a;  /* metric 8: 34 */
  float spare_metric_b;  /* metric 9: 13 */
  float focus_width;     /* 2.5 */
  int32_t scanlines;     /* 1: a line every 3 px over the window */
};

static_assert(sizeof(LauncherTheme) == 17 * 16 + 10 * 4 + 4 + 4, "LauncherTheme layout");

/* Colour n (0..16) of a theme, in record order. */
inline const float* launcher_theme_colour(const LauncherTheme& t, int n) {
  return reinterpret_cast<const float(*)[4]>(&t)[n];
}

/* The theme for a console id: only the first three characters count,
 * letters case-blind, digits exact; null, empty or unknown ids take the
 * default theme. Never null. */
const LauncherTheme* launcher_theme_for_console(const char* console_id);

/* The same choice as an index: 0 psx, 1 gba, 2 gbc, 3 gb, 4 genesis,
 * 5 nds, 6 n64, 7 nes, 8 default; for palettes kept in that order. */
int launcher_theme_index_for_console(const char* console_id);

/* The default theme (no configuration, unknown console). */
const LauncherTheme* launcher_theme_default();

#endif
