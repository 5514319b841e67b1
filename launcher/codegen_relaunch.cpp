/*
 * Carries the disc and BIOS choice over to the next process, starts that process and ends this
 * one. codegen_relaunch_path first writes disc.cfg and bios.cfg beside the executable, in the
 * working folder and in the project root, then builds one child spec, for the rebuild script if
 * g_relaunch_is_helper is set and otherwise for the executable. The sidecars have to be written
 * before the child starts, as it may read them at once. Both entry points leave through
 * end_process and never return.
 */
#include "launcher/codegen_relaunch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/codegen_host.h"
#include "launcher/codegen_host_children.h"
#include "launcher/codegen_host_paths.h"
#include "launcher/codegen_host_sidecars.h"
#include "launcher/codegen_host_state.h"
#include "launcher/launcher_window.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/psx_log.h"

namespace {

constexpr size_t kRelaunchPathCap = 512;
constexpr const char* kHelperLog = "brenmark_deferred_rebuild.log";

[[noreturn]] void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(status);
}

bool sidecar_in(const char* folder, const char* name, std::string* path) {
  return folder && *folder && host_join(path, folder, name, kHostSidecarCap);
}

// The remembered BIOS: the file the first line of bios.cfg in the working
// folder names, else that of the project root's; "" when neither names one.
std::string remembered_bios() {
  std::string line, path;
  if (!host_read_first_line("bios.cfg", kHostPathCap, kHostLineStrip, &line) || line.empty()) {
    // Drops whatever the first read left, so a failed second lookup yields an empty result.
    line.clear();
    if (sidecar_in(g_project_root, "bios.cfg", &path)) host_read_first_line(path, kHostPathCap, kHostLineStrip, &line);
  }
  if (line.empty() || !platform::is_regular_file(line)) return "";
  // The next process starts in the project root, where a relative path could name another file.
  const std::string full = host_full_path(line);
  return full.empty() ? line : full;
}

}  // namespace

extern "C" void codegen_relaunch_path(const char* relaunch, const char* disc) {
  const std::string path = relaunch ? relaunch : "";
  // After a scheduled rebuild path is the script, so the sidecars go beside g_exe_path; path
  // stands in only when that is empty.
  const std::string target = g_exe_path[0] ? g_exe_path : path;
  std::string file;
  if (disc && *disc) {
    write_sidecar_near_exe(target.c_str(), "disc.cfg", disc);
    write_line_file("disc.cfg", disc);
    if (sidecar_in(g_project_root, "disc.cfg", &file)) write_line_file(file.c_str(), disc);
  }

  std::string bios;
  // Three cases: a chosen file that exists wins; an explicit choice without one means the built-in
  // BIOS; no choice falls back to the remembered file.
  if (g_wizard_bios[0] && platform::is_regular_file(g_wizard_bios)) {
    bios = host_full_path(g_wizard_bios);
    if (bios.empty()) bios = g_wizard_bios;
  } else if (g_wizard_bios_explicit) {
    // The built-in open BIOS: an empty line replaces every bios.cfg an
    // earlier run wrote, so no later start adopts a retail image instead.
    if (!target.empty()) write_sidecar_near_exe(target.c_str(), "bios.cfg", "");
    write_line_file("bios.cfg", "");
    if (sidecar_in(g_project_root, "bios.cfg", &file)) write_line_file(file.c_str(), "");
    // The rebuild may start an executable from the build folder, so the file beside that one is
    // emptied too.
    std::string build_exe;
    if (g_build_dir[0] && host_join(&build_exe, g_build_dir, g_exe_basename, kHostSidecarCap)) {
      write_sidecar_near_exe(build_exe.c_str(), "bios.cfg", "");
    }
  } else {
    bios = remembered_bios();
  }
  if (!bios.empty()) {
    host_set_text(g_wizard_bios, bios);
    write_sidecar_near_exe(target.c_str(), "bios.cfg", bios.c_str());
    write_line_file("bios.cfg", bios.c_str());
    if (sidecar_in(g_project_root, "bios.cfg", &file)) write_line_file(file.c_str(), bios.c_str());
  }

  PSXBrenmark::HostChildSpec spec;
  spec.cwd = g_project_root;
  spec.detached = true;
  // LNG_SCRIPT_NEXT=b reaches the child as LNG_SCRIPT=b; when it is empty nothing is overridden.
  const std::string next_script = host_env_get("LNG_SCRIPT_NEXT");
  if (!next_script.empty()) spec.env_overrides.push_back("LNG_SCRIPT=" + next_script);
  int log = -1;
  if (g_relaunch_is_helper) {
    std::fputs(PSX_LOG_CODEGEN "starting deferred rebuild helper\n", stderr);
    // Passed to sh as an argument, so the script needs no execute permission.
    spec.argv = {"/bin/sh", path};
    std::string log_path;
    if (host_join(&log_path, host_parent(path), kHelperLog, kHostSidecarCap)) {
      // The build folder may hold anything: a link or a FIFO at the log's
      // name is refused, and the rebuild runs with this process's output.
      std::string why;
      log = platform::open_regular_file_append(log_path, 0644, &why);
      if (log < 0) {
        std::fprintf(stderr, PSX_LOG_CODEGEN "not logging the rebuild to %s: %s\n", log_path.c_str(), why.c_str());
      }
    }
    if (log >= 0) spec.stdout_fd = spec.stderr_fd = log;
  } else {
    std::fprintf(stderr, PSX_LOG_CODEGEN "relaunching %s\n", path.c_str());
    spec.argv = {path, "--launcher"};
    spec.stdin_fd = platform::kChildInherit;
  }
  // Output still buffered here goes out before the child can write to the same streams.
  std::fflush(stdout);
  std::fflush(stderr);
  PSXBrenmark::HostChildResult result;
  const bool started = !path.empty() && PSXBrenmark::host_child_run(spec, &result);
  // Only this process's copy is closed, and only after the start, since the child takes it as its
  // output.
  if (log >= 0) close(log);
  if (!started) {
    std::fputs(PSX_LOG_CODEGEN "process start failed\n", stderr);
    end_process(1);
  }
  end_process(0);
}

extern "C" void psxbrenmark_codegen_host_relaunch_or_exit(const char* disc) {
  char path[kRelaunchPathCap];
  if (!brenmark_launcher_relaunch_exe(path, sizeof path) || !path[0]) {
    std::fputs(PSX_LOG_CODEGEN "relaunch requested but no path\n", stderr);
    end_process(1);
  }
  codegen_relaunch_path(path, disc);
}
