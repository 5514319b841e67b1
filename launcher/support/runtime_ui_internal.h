/* The menu record the model and its renderers share (opaque to hosts). */
#ifndef PSX_LAUNCHER_SUPPORT_RUNTIME_UI_INTERNAL_H
#define PSX_LAUNCHER_SUPPORT_RUNTIME_UI_INTERNAL_H

#include "launcher/support/runtime_ui.h"

struct BrenmarkRuntimeUi {
  BrenmarkRuntimeUiDesc desc;
  const char** sections; /* distinct effective sections, first-seen order */
  size_t section_count;
  size_t section_index;
  size_t item_index;
  int open;
  int in_section;
  int toast_frames;
  char toast[48];
  BrenmarkRuntimeUiItem* owned_items;
  const char** owned_labels;
  int* owned_values;
  int editing;
  char edit_text[128];
};

/* The toast's life in drawn frames. */
constexpr int kRuntimeUiToastFrames = 90;

/* The item's section, "Settings" when it has none. */
const char* runtime_ui_item_section(const BrenmarkRuntimeUiItem* item);
/* The item the cursor is on inside the current section, or null. */
const BrenmarkRuntimeUiItem* runtime_ui_current_item(const BrenmarkRuntimeUi* ui);
/* The label a choice item shows for value: its place in the value table,
 * or value - min without one; null when absent or past the labels. */
const char* runtime_ui_choice_label(const BrenmarkRuntimeUiItem* item, int value);
/* Counts one drawn frame off the toast. */
void runtime_ui_toast_tick(BrenmarkRuntimeUi* ui);

/* The value text of an item row. The ARGB form shows ">" for actions and
 * "?" for what cannot be read; the ImGui form "OPEN", "Unavailable", a text
 * item's text or "(not set)", and the gyro sensitivity as "%.2fx". */
enum RuntimeUiValueForm { kRuntimeUiValueArgb, kRuntimeUiValueImGui };
void runtime_ui_value_text(const BrenmarkRuntimeUi* ui, const BrenmarkRuntimeUiItem* item, RuntimeUiValueForm form,
                           char* out, size_t size);

/* The ARGB renderer's 5 x 7 font: text at (x, y) in scale x scale squares,
 * 6 x scale per character, a-z as capitals, bytes 0x80 and above left out;
 * stops at the first character whose cell would pass right_limit. */
void draw_text(uint32_t* pixels, int width, int height, int pitch, int x, int y, int scale, uint32_t colour,
               const char* text, int right_limit);

#endif
