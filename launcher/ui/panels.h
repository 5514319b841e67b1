/* The named panels of the dashboard, settings and controller views: one
 * fixed registry of twelve entries (name, view, column, availability rule,
 * draw function) that the console profiles' panel lists refer to. */
#ifndef PSX_LAUNCHER_UI_PANELS_H
#define PSX_LAUNCHER_UI_PANELS_H

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

struct LauncherPanelDesc {
  const char* name;
  int view;   /* 0 dashboard, 1 settings, 2 controller configuration */
  int column; /* 0 left, 1 right, 2 full width or below */
  int (*avail)(const LauncherModel* model); /* null: always */
  void (*draw)(LauncherModel* model, const LauncherTheme* theme);
};

#ifdef __cplusplus
extern "C" {
#endif

/* The first of the 12 entries. */
const LauncherPanelDesc* launcher_panels_all(void);
/* The entry of that exact (case-sensitive) name; null for null or unknown. */
const LauncherPanelDesc* launcher_panel_find(const char* name);
/* false for null; true without a rule; else the rule's answer. */
bool launcher_panel_available(const LauncherPanelDesc* desc, const LauncherModel* model);

#ifdef __cplusplus
}
#endif

constexpr int kPanelCount = 12;

int avail_identity(const LauncherModel* model);
int avail_save(const LauncherModel* model);
int avail_tpak(const LauncherModel* model);
int avail_input(const LauncherModel* model);
int avail_system(const LauncherModel* model);
int avail_solar(const LauncherModel* model);

/* The profile's panel of that name for a view list, when listed, known and
 * available; else null. */
const LauncherPanelDesc* launcher_panel_for(const LauncherModel* model, const char* const* list, const char* name);

#endif
