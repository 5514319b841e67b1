#include "launcher/ui/launcher_i18n.h"

extern "C" const char* launcher_i18n_language(void) { return "en"; }

extern "C" const char* launcher_i18n_text(const char* text) { return text ? text : ""; }

extern "C" const char* launcher_backend_name(void) { return "Dear ImGui"; }
