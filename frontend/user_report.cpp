#include "frontend/user_report.h"

#include "frontend/host_config.h"
#include "launcher/launcher_notices.h"
#include "platform/psx_log.h"

// A box the desktop cannot show (no dialog helper) waits for the launcher
// window, which shows it when it is open or opens later in this run.
extern "C" void launcher_warning(const char* caption, const char* text) {
  launcher_notice_warn(caption, text, g_headless);
}

void report_gone_remembered_path(const char* what, const char* where, const std::string& path, const char* instead) {
  psx_log_warning("the %s remembered in %s is gone: %s. %s\n", what, where, path.c_str(), instead);
  const std::string caption = std::string("Remembered ") + what + " not found";
  const std::string text =
      std::string("The ") + what + " remembered in " + where + " is gone:\n" + path + "\n\n" + instead;
  launcher_notice_post(caption.c_str(), text.c_str());
}
