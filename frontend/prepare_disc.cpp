/*
 * Turns a raw dump into a launchable disc image by running the Python converter as a child process
 * and waiting for its exit code. The work is a chain of checks: source file, script location,
 * child status, written file, path length. The first failure puts its reason in message and
 * returns 0 with out_path empty. Only the last step fills out_path, so a caller can read it after
 * a return of 1.
 */
#include "frontend/prepare_disc.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "frontend/disc_choice.h"
#include "frontend/launcher_handoff.h"
#include "frontend/runtime_paths.h"
#include "launcher/codegen_host_children.h"

namespace fs = std::filesystem;

namespace {

// stat follows symbolic links, so a link to a regular file passes; a folder or a missing path does
// not.
bool regular_file(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void say(char* message, size_t size, const char* text) {
  if (message && size > 0) std::snprintf(message, size, "%s", text);
}

}  // namespace

extern "C" int ae_prepare_disc(const char* source, char* out_path, size_t out_size, char* message,
                               size_t message_size, BrenmarkLauncherCProgressFn, void*) {
  if (!source || !*source || !out_path || out_size == 0) return 0;
  out_path[0] = '\0';
  say(message, message_size, "");
  try {
    if (!regular_file(source)) {
      say(message, message_size, "Source dump not found.");
      return 0;
    }
    const fs::path root = find_upward(exe_dir_from_argv(g_lnch_argv0.c_str()), PSX_PREPARE_DISC_SCRIPT);
    if (root.empty()) {
      say(message, message_size, PSX_PREPARE_DISC_SCRIPT " not found near the executable.");
      return 0;
    }
    // The output folder is a sibling of tools/, because root is the folder that contains
    // tools/prepare_disc.py.
    const fs::path out_dir = root / "qern";
    std::error_code ec;
    fs::create_directories(out_dir, ec);  // the script reports a folder it cannot write

    // A relative path starting with '-' would read as an option.
    std::string arg = source;
    // For example, "-dump.bin" is passed as "./-dump.bin", which names the same file.
    if (arg[0] == '-') arg = "./" + arg;
    PSXBrenmark::HostChildSpec spec;
    spec.argv = {"python3", (root / PSX_PREPARE_DISC_SCRIPT).string(), arg, "--out-dir", out_dir.string()};
    spec.host_env = false;
    spec.stdout_fd = platform::kChildNull;
    PSXBrenmark::HostChildResult result;
    const bool started = PSXBrenmark::host_child_run(spec, &result);
    // A child that could not be started is reported as 127, the shell's code for a command not
    // found.
    const int status = started ? result.exit_code : 127;
    if (status != 0) {
      if (message && message_size > 0) {
        std::snprintf(message, message_size, "prepare_disc.py failed (exit %d). Check the dump is 2448 bytes/sector.",
                      status);
      }
      return 0;
    }
    fs::path chosen = out_dir / (PSX_PREPARE_DISC_TITLE " (USA).cue");
    // The .cue is preferred; the .bin is tried only when there is no .cue.
    if (!regular_file(chosen)) chosen = out_dir / (PSX_PREPARE_DISC_TITLE " (USA).bin");
    if (!regular_file(chosen)) {
      say(message, message_size, "prepare_disc finished but no .cue/.bin was written.");
      return 0;
    }
    const std::string prepared = normalize_disc_path_for_launch(chosen).string();
    // Never cut: a cut path names another file.
    if (prepared.size() >= out_size) {
      say(message, message_size, "The prepared disc's path is too long.");
      return 0;
    }
    std::snprintf(out_path, out_size, "%s", prepared.c_str());
    return 1;
  } catch (...) {
    // No exception may cross the C interface, so a failed allocation or path conversion also ends
    // as a plain 0.
    out_path[0] = '\0';
    say(message, message_size, "prepare_disc failed.");
    return 0;
  }
}
