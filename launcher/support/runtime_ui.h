/* The in-game settings menu: settings grouped into sections, driven by
 * seven abstract input actions, values kept by the host and read and
 * written through its callbacks. The model owns navigation, value
 * stepping, text entry and the short confirmation toast; two renderers draw
 * it. C linkage for a host; nothing in the launcher or the runtime calls
 * it. One thread drives the menu and its renderers. */
#ifndef PSX_LAUNCHER_SUPPORT_RUNTIME_UI_H
#define PSX_LAUNCHER_SUPPORT_RUNTIME_UI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  BRENMARK_RUNTIME_UI_TOGGLE = 0,
  BRENMARK_RUNTIME_UI_RANGE = 1,
  BRENMARK_RUNTIME_UI_CHOICE = 2,
  BRENMARK_RUNTIME_UI_ACTION = 3,
  BRENMARK_RUNTIME_UI_TEXT = 4
};

/* Input actions of brenmark_runtime_ui_handle_input. */
enum {
  BRENMARK_RUNTIME_UI_INPUT_TOGGLE_MENU = 0,
  BRENMARK_RUNTIME_UI_INPUT_BACK = 1,
  BRENMARK_RUNTIME_UI_INPUT_UP = 2,
  BRENMARK_RUNTIME_UI_INPUT_DOWN = 3,
  BRENMARK_RUNTIME_UI_INPUT_LEFT = 4,
  BRENMARK_RUNTIME_UI_INPUT_RIGHT = 5,
  BRENMARK_RUNTIME_UI_INPUT_ACCEPT = 6
};

/* One setting. A null or empty section means "Settings". */
typedef struct BrenmarkRuntimeUiItem {
  const char* id;
  const char* section;
  const char* label;
  const char* help;
  int kind;
  int min;
  int max;
  int step;
  const char* const* choice_labels;
  size_t choice_count;
  const int* choice_values; /* null: label i has the value min + i */
} BrenmarkRuntimeUiItem;

typedef int (*BrenmarkRuntimeUiGetFn)(void* user, const BrenmarkRuntimeUiItem* item, int* out);
typedef int (*BrenmarkRuntimeUiSetFn)(void* user, const BrenmarkRuntimeUiItem* item, int value);
typedef int (*BrenmarkRuntimeUiItemFn)(void* user, const BrenmarkRuntimeUiItem* item);
typedef void (*BrenmarkRuntimeUiChangedFn)(void* user);
typedef void (*BrenmarkRuntimeUiOpenFn)(void* user, int open);
typedef int (*BrenmarkRuntimeUiGetTextFn)(void* user, const BrenmarkRuntimeUiItem* item, char* buf, size_t len);
typedef int (*BrenmarkRuntimeUiSetTextFn)(void* user, const BrenmarkRuntimeUiItem* item, const char* text);

/* What the host supplies; every callback may be null. The item array is
 * not copied: the host keeps it alive. */
typedef struct BrenmarkRuntimeUiDesc {
  const char* title; /* null shows "Settings" */
  const char* subtitle;
  const BrenmarkRuntimeUiItem* items;
  size_t item_count;
  void* user;
  BrenmarkRuntimeUiGetFn get;
  BrenmarkRuntimeUiSetFn set;
  BrenmarkRuntimeUiItemFn activate;
  BrenmarkRuntimeUiItemFn is_enabled; /* null: always enabled */
  BrenmarkRuntimeUiChangedFn on_changed;
  BrenmarkRuntimeUiOpenFn on_open;
  BrenmarkRuntimeUiGetTextFn get_text;
  BrenmarkRuntimeUiSetTextFn set_text;
  const char* console; /* picks the renderers' colours */
  const char* select_label;
  const char* back_label;
  int flags; /* bit 0: touch layout of the ImGui renderer */
} BrenmarkRuntimeUiDesc;

/* Bits of standard_flags, one per standard setting. */
enum {
  BRENMARK_RUNTIME_UI_STD_FULLSCREEN = 1 << 0,
  BRENMARK_RUNTIME_UI_STD_WINDOW_SCALE = 1 << 1,
  BRENMARK_RUNTIME_UI_STD_VIEW_MODE = 1 << 2,
  BRENMARK_RUNTIME_UI_STD_WIDESCREEN_HUD = 1 << 3,
  BRENMARK_RUNTIME_UI_STD_INTEGER_SCALE = 1 << 4,
  BRENMARK_RUNTIME_UI_STD_LINEAR_FILTER = 1 << 5,
  BRENMARK_RUNTIME_UI_STD_TEXTURE_FILTER = 1 << 6,
  BRENMARK_RUNTIME_UI_STD_RESOLUTION_SCALE = 1 << 7,
  BRENMARK_RUNTIME_UI_STD_COLOR_CORRECTION = 1 << 8,
  BRENMARK_RUNTIME_UI_STD_LCD_GHOSTING = 1 << 9,
  BRENMARK_RUNTIME_UI_STD_AUDIO = 1 << 10,
  BRENMARK_RUNTIME_UI_STD_VOLUME = 1 << 11,
  BRENMARK_RUNTIME_UI_STD_RESUME = 1 << 12,
  BRENMARK_RUNTIME_UI_STD_SAVE_STATE = 1 << 13,
  BRENMARK_RUNTIME_UI_STD_LOAD_STATE = 1 << 14,
  BRENMARK_RUNTIME_UI_STD_RESET = 1 << 15,
  BRENMARK_RUNTIME_UI_STD_FMV_FILTER = 1 << 16
};

typedef struct BrenmarkRuntimeUiStandardDesc {
  BrenmarkRuntimeUiDesc base; /* its items and item_count are ignored */
  uint64_t standard_flags;
  int view_modes; /* bit 1: "16:9 fixed", bit 2: "Adaptive" */
  const char* native_label;
  const char* fixed_label;
  const char* adaptive_label;
  int window_scale_max;     /* below 1: 8 */
  int resolution_scale_max; /* below 1: 8 */
  const BrenmarkRuntimeUiItem* extra_items;
  size_t extra_count;
} BrenmarkRuntimeUiStandardDesc;

typedef struct BrenmarkRuntimeUi BrenmarkRuntimeUi;

/* A closed menu, or null without items or memory. */
BrenmarkRuntimeUi* brenmark_runtime_ui_create(const BrenmarkRuntimeUiDesc* desc);
/* The standard settings the flags select, then the extra items. */
BrenmarkRuntimeUi* brenmark_runtime_ui_create_standard(const BrenmarkRuntimeUiStandardDesc* desc);
void brenmark_runtime_ui_destroy(BrenmarkRuntimeUi* ui);

int brenmark_runtime_ui_is_open(const BrenmarkRuntimeUi* ui);
void brenmark_runtime_ui_open(BrenmarkRuntimeUi* ui);
void brenmark_runtime_ui_close(BrenmarkRuntimeUi* ui);

size_t brenmark_runtime_ui_section_item_count(const BrenmarkRuntimeUi* ui, size_t section);
const BrenmarkRuntimeUiItem* brenmark_runtime_ui_section_item(const BrenmarkRuntimeUi* ui, size_t section, size_t n);
/* These three need a valid menu. */
int brenmark_runtime_ui_item_enabled(const BrenmarkRuntimeUi* ui, const BrenmarkRuntimeUiItem* item);
int brenmark_runtime_ui_current_value(const BrenmarkRuntimeUi* ui, const BrenmarkRuntimeUiItem* item, int* out);
void brenmark_runtime_ui_adjust_current(BrenmarkRuntimeUi* ui, int delta, int activate, int repeat);

void brenmark_runtime_ui_current_text(const BrenmarkRuntimeUi* ui, const BrenmarkRuntimeUiItem* item, char* buf,
                                      size_t len);
int brenmark_runtime_ui_commit_text(BrenmarkRuntimeUi* ui, const BrenmarkRuntimeUiItem* item, const char* text);
int brenmark_runtime_ui_wants_text_input(const BrenmarkRuntimeUi* ui);

void brenmark_runtime_ui_enter_section(BrenmarkRuntimeUi* ui, size_t section);
void brenmark_runtime_ui_leave_section(BrenmarkRuntimeUi* ui);

/* 1 when the menu consumed the input. */
int brenmark_runtime_ui_handle_input(BrenmarkRuntimeUi* ui, int action, int pressed, int repeat);

/* Draws the open menu over a 0xAARRGGBB frame (pitch in bytes), dimming
 * the picture under it; needs no graphics library. Counts one toast frame. */
void brenmark_runtime_ui_render_argb8888(BrenmarkRuntimeUi* ui, uint32_t* pixels, int width, int height, int pitch);
/* Draws the open menu as a Dear ImGui window; call between the host's
 * new-frame and render calls. Counts one toast frame. */
void brenmark_runtime_ui_render_imgui(BrenmarkRuntimeUi* ui);

#ifdef __cplusplus
}
#endif

#endif
