#include "launcher/launcher_bios.h"

extern "C" {

// Least form until the BIOS choice lands: a BIOS is usable when none can be chosen.
void launcher_model_refresh_bios_status(LauncherModel* m) {
  if (!m) return;
  m->bios_ok = !m->bios_choice_offered;
}

}  // extern "C"
