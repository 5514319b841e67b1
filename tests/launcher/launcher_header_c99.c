/* The launcher's records and model header as a C99 unit sees them. */
#include "launcher/launcher_model.h"

size_t launcher_c99_config_size(void);
size_t launcher_c99_settings_size(void);
size_t launcher_c99_model_size(void);

size_t launcher_c99_config_size(void) { return sizeof(BrenmarkLauncherCConfig); }
size_t launcher_c99_settings_size(void) { return sizeof(BrenmarkLauncherCSettings); }
size_t launcher_c99_model_size(void) { return sizeof(LauncherModel); }
