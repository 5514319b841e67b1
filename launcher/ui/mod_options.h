/* The lower sections of the Mods view's detail panes: the widgets that edit
 * one mod option (boolean, choice, integer, free text), a feature's
 * "Required owner files" with their pickers, its problem line and
 * "Validation" list, and the provider's failure text in the mod status line.
 * Every value is read from the provider each frame and written back through
 * it; nothing applies before PLAY. UI thread only. */
#ifndef PSX_LAUNCHER_UI_MOD_OPTIONS_H
#define PSX_LAUNCHER_UI_MOD_OPTIONS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "launcher/ui/launcher_theme.h"
#include "mods/mod_provider.h"

struct LauncherModel;

/* The provider's last error (or "The mod operation failed." without one)
 * into the model's mod status text, at most 255 bytes. */
void mod_note_error(LauncherModel* model);

/* Where a choice widget fetches its choices: a feature option's when
 * feature_id is set, else a package option's. */
struct ModChoiceSource {
  const BrenmarkLauncherCModProvider* provider;
  const char* package_id;
  const char* feature_id; /* null: a package option */
  const char* option_id;
};

/* The option widgets. Each draws into the current window and returns true
 * when it wrote a new value text (at most 127 bytes) into value. */
bool draw_mod_bool_option(const BrenmarkLauncherCModOption& option, char* value, size_t size);
bool draw_mod_choice_option(const BrenmarkLauncherCModOption& option, const ModChoiceSource& source, char* value,
                            size_t size);
bool draw_mod_integer_option(const BrenmarkLauncherCModOption& option, char* value, size_t size);
bool draw_mod_text_option(const BrenmarkLauncherCModOption& option, char* value, size_t size);

/* One feature option row; a change goes to feature_set_option. */
void draw_mod_feature_option(LauncherModel* model, const BrenmarkLauncherCModFeature& feature,
                             const BrenmarkLauncherCModOption& option);

/* "Required owner files" of a feature (nothing without resources). */
void draw_mod_feature_resources(LauncherModel* model, const LauncherTheme& theme,
                                const BrenmarkLauncherCModFeature& feature);

/* The problem line and the "Validation" list of a feature. */
void draw_mod_feature_diagnostics(LauncherModel* model, const LauncherTheme& theme,
                                  const BrenmarkLauncherCModFeature& feature);

/* Pieces of the integer widget: the shown number of a value text (its
 * base-10 value, the minimum when it does not parse, limited to the maximum
 * and then raised to the minimum), and a number taken from the field:
 * limited the same way and snapped down onto the grid of step (below 2
 * counts 1) that starts at the minimum, for any 64-bit bounds. */
int64_t mod_integer_shown(const char* text, int64_t minimum, int64_t maximum);
int64_t mod_integer_taken(int64_t number, int64_t minimum, int64_t maximum, int64_t step);

/* A resource's pattern text split at every ',' with empty pieces dropped
 * (pieces kept as written). */
std::vector<std::string> mod_resource_patterns(const char* text);

/* Whether a resource format asks for a folder ("directory" or "folder"). */
bool mod_resource_is_folder(const char* format);

#endif
