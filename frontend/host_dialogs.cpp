/*
 * Wraps the platform's message box and file picker for the front end. The box call receives the
 * headless setting, while host_pick_file does not look at it, so a caller in a headless run must
 * turn to host_cannot_prompt by itself.
 */
#include "frontend/host_dialogs.h"

#include <cstdio>

#include "frontend/host_config.h"
#include "platform/file_picker.h"
#include "platform/message_box.h"

void host_info(const char* title, const std::string& text) {
  platform::message_box(platform::BoxKind::Information, title, text.c_str(), g_headless != 0);
}

void host_cannot_prompt(const std::string& dialog_title, const char* option) {
  std::fprintf(stderr,
               "psxbrenmark: headless — cannot prompt for '%s'.\n  Supply it on the command line:  %s <path>   (or set "
               "it in game.toml).\n",
               dialog_title.c_str(), option);
}

std::string host_pick_file(const std::string& title, const HostFileFilter& filter) {
  platform::PickerRequest request;
  request.title = title;
  platform::PickerFilter own{filter.label, {}};
  const std::string patterns = filter.patterns;
  // Splits at spaces: "*.cue *.bin" gives "*.cue", then the search resumes at index 6. Repeated
  // spaces yield empty pieces, which are dropped.
  for (size_t start = 0; start < patterns.size();) {
    size_t end = patterns.find(' ', start);
    if (end == std::string::npos) end = patterns.size();
    if (end > start) own.patterns.push_back(patterns.substr(start, end - start));
    start = end + 1;
  }
  request.filters = {own, {"All Files", {"*"}}};
  return platform::run_file_picker(request).path;
}
