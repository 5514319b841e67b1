/*
 * Holds the table that ties each panel name to its place, availability rule and draw function, and
 * answers lookups in it. A view passes its profile's name list to launcher_panel_for, which finds
 * the entry and then applies its rule to the model. The rules only read the model, so availability
 * can change from one draw to the next.
 */
#include "launcher/ui/panels.h"

#include <cstring>

#include "launcher/launcher_cards.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/console_panels.h"
#include "launcher/ui/controller_config.h"
#include "launcher/ui/controller_panel.h"
#include "launcher/ui/game_panel.h"
#include "launcher/ui/save_panel.h"
#include "launcher/ui/settings_panels.h"

namespace {

// The array size is fixed by kPanelCount, so a new panel must raise it too. A count above the rows
// given would leave entries with a null name, which launcher_panel_find would pass to strcmp.
const LauncherPanelDesc kPanelRegistry[kPanelCount] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 2, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
};

}  // namespace

int avail_identity(const LauncherModel* m) { return m && m->identity_offered; }

// Save kind 2 has the panel whatever else is offered, kind 1 only with a battery save, and other
// kinds never.
int avail_save(const LauncherModel* m) {
  if (!m || !m->profile) return 0;
  if (m->profile->save_kind == 2) return 1;
  if (m->profile->save_kind == 1) return m->battery_save_offered ? 1 : 0;
  return 0;
}

int avail_tpak(const LauncherModel* m) { return m && m->tpak_slot_count > 0; }

// Tests the same three conditions as panel_input_draw, so the panel is not listed with nothing in
// it.
int avail_input(const LauncherModel* m) {
  LauncherModel* mm = const_cast<LauncherModel*>(m);
  return launcher_model_multitap_available(mm) || launcher_model_multitap_analog_available(mm) ||
         launcher_model_virtual_stylus_available(mm);
}

int avail_system(const LauncherModel* m) { return m && m->system_panel_offered; }

int avail_solar(const LauncherModel* m) { return m && m->solar_offered; }

extern "C" const LauncherPanelDesc* launcher_panels_all(void) { return kPanelRegistry; }

extern "C" const LauncherPanelDesc* launcher_panel_find(const char* name) {
  if (!name) return nullptr;
  for (const LauncherPanelDesc& d : kPanelRegistry) {
    if (std::strcmp(d.name, name) == 0) return &d;
  }
  return nullptr;
}

extern "C" bool launcher_panel_available(const LauncherPanelDesc* d, const LauncherModel* m) {
  if (!d) return false;
  return !d->avail || d->avail(m) != 0;
}

const LauncherPanelDesc* launcher_panel_for(const LauncherModel* m, const char* const* list, const char* name) {
  if (!list) return nullptr;
  for (const char* const* n = list; *n; ++n) {
    // The list ends at a null pointer, and the first matching name decides.
    if (std::strcmp(*n, name) != 0) continue;
    const LauncherPanelDesc* d = launcher_panel_find(name);
    return launcher_panel_available(d, m) ? d : nullptr;
  }
  return nullptr;
}
