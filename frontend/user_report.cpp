#include "frontend/user_report.h"

#include "frontend/host_config.h"
#include "launcher/launcher_notices.h"

// A box the desktop cannot show (no dialog helper) waits for the launcher
// window, which shows it when it is open or opens later in this run.
extern "C" void launcher_warning(const char* caption, const char* text) {
  launcher_notice_warn(caption, text, g_headless);
}
