#include "frontend/host_osd.h"

#include <cstdio>

// The display itself (text image, volume bar, presentation) is not built
// yet: a toast is kept as text only.

namespace {

char s_msg[64];
int s_msg_duration;
int s_volume = 100;

}  // namespace

extern "C" {

void host_osd_push(const char* text, int duration) {
  if (!text || !*text) return;
  std::snprintf(s_msg, sizeof s_msg, "%s", text);
  s_msg_duration = duration > 0 ? duration : 2000;
}

int host_volume_get(void) { return s_volume; }

void host_volume_set(int volume) { s_volume = volume < 0 ? 0 : volume > 100 ? 100 : volume; }

const char* host_osd_last_toast_for_tests(int* duration) {
  if (duration) *duration = s_msg_duration;
  return s_msg;
}

}  // extern "C"
