#include "frontend/user_report.h"

#include "frontend/host_config.h"
#include "platform/message_box.h"

extern "C" void launcher_warning(const char* caption, const char* text) {
  platform::message_box(platform::BoxKind::Warning, caption, text, g_headless != 0);
}
