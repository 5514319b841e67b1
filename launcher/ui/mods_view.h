/* The mods view (view 4): the ROM patch box, packages that failed to load,
 * the "Features" sub-view (a grouped, searchable feature list beside the
 * selected feature's detail) and the "Installed packages" sub-view (package
 * list, versions, removal and, for a provider without features, package
 * options), with install through the desktop's picker or the built-in
 * browser. Every fact comes from the model's mod provider each frame; every
 * change is staged in it and applies on PLAY. UI thread only. */
#ifndef PSX_LAUNCHER_UI_MODS_VIEW_H
#define PSX_LAUNCHER_UI_MODS_VIEW_H

#include <vector>

#include "launcher/ui/launcher_theme.h"
#include "mods/mod_provider.h"

struct LauncherModel;

void draw_mods_view(LauncherModel* model, const LauncherTheme& theme);

/* The Features sub-view alone. */
void draw_mod_features(LauncherModel* model, const LauncherTheme& theme);

/* Every feature on or off, all or nothing: a failed switch undoes the
 * earlier ones of the same call in reverse order. */
void set_all_mod_features(LauncherModel* model, bool enabled);

/* Whether the provider has every feature entry the Features sub-view uses. */
bool mod_provider_feature_capable(const BrenmarkLauncherCModProvider* provider);

/* One row of the feature list. */
struct ModFeatureListItem {
  int index;
  BrenmarkLauncherCModFeature feature;
};

/* The package search: an empty search matches every package; otherwise
 * name, id, author and description, ASCII letters compared case-blind. */
bool mod_text_matches(const char* search, const BrenmarkLauncherCModPackage& package);

/* The feature search over the same kind of haystack (name, id, group,
 * author, description, package name, package id, diagnostic, channel). */
bool mod_feature_matches(const char* search, const BrenmarkLauncherCModFeature& feature);

/* The list rows of a frame: the shown features (hidden ones only while
 * enabled; the search applied), ordered by group, name, package id and
 * feature id. Clamps the model's selected feature index; returns the
 * provider's feature count. */
int mod_feature_list(LauncherModel* model, std::vector<ModFeatureListItem>* rows);

#endif
