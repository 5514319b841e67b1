#include "frontend/host_dialogs.h"

#include <SDL.h>
#include <cstdio>
#include <vector>

#include "frontend/host_config.h"
#include "platform/process.h"

void host_info(const char* title, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", title, text.c_str());
  if (!g_headless) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title, text.c_str(), nullptr);
}

void host_cannot_prompt(const std::string& dialog_title, const char* option) {
  std::fprintf(stderr,
               "psxbrenmark: headless — cannot prompt for '%s'.\n  Supply it on the command line:  %s <path>   (or set "
               "it in game.toml).\n",
               dialog_title.c_str(), option);
}

std::string host_pick_file(const std::string& title, const HostFileFilter& filter) {
  std::vector<std::string> args;
  if (std::string zenity = platform::find_on_path("zenity"); !zenity.empty()) {
    args = {zenity, "--file-selection", "--title=" + title,
            std::string("--file-filter=") + filter.label + " | " + filter.patterns, "--file-filter=All Files | *"};
  } else if (std::string kdialog = platform::find_on_path("kdialog"); !kdialog.empty()) {
    args = {kdialog, "--title", title, "--getopenfilename", ".",
            std::string(filter.patterns) + "|" + filter.label + "\n*|All Files"};
  } else {
    return "";
  }
  // The picked path on stdout; the picker's own warnings stay on stderr.
  platform::ProcessResult r = platform::run_process(args, true, "", 16 * 1024, false);
  if (!r.started || r.exit_code != 0) return "";
  std::string& out = r.output;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}
