// The overlay worker: while the launcher runs, a thread prepares the overlay
// capture store and its history, the overlay loader with its cache and
// native blocklist, the compiler backend and the autocompile command. The
// entry function starts it when game.toml turns the overlay machinery on and
// joins it after the launcher; an exception the worker raised is raised again
// at the join.
#ifndef PSX_FRONTEND_OVERLAY_WORKER_H
#define PSX_FRONTEND_OVERLAY_WORKER_H

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "frontend/start_values.h"

namespace PSXBrenmarkV4 {

struct OverlayWorkerInputs {
  std::filesystem::path exe_dir;       // E
  std::filesystem::path project_root;
  std::string game_id;
  std::string game_config_path;        // empty when none
  bool capture_history = false;
  std::string capture_persist_dir;     // project-relative
  uint32_t config_hash = 0;
  std::vector<uint32_t> native_block;
  std::string backend;
  bool has_autocompile_cmd = false;
  std::string autocompile_cmd;
  bool has_autocompile_cmd_tcc = false;
  std::string autocompile_cmd_tcc;
};

// The capture keys one environment file's text sets: PSX_OVERLAY_CAPTURES
// and PSX_OVERLAY_CAPTURE_ROOT of its "KEY=value" lines (both sides trimmed,
// one pair of matching quotes around the value dropped, "#" lines skipped),
// a later line winning. True when it sets either; the others stay as given.
bool overlay_env_keys(const std::string& text, std::string* captures, std::string* root);

// The worker's inputs from the start-up values and the executable's folder.
OverlayWorkerInputs overlay_worker_inputs(const HostStartValues& values, const std::string& exe_dir);

// The worker's body; errors propagate as exceptions.
void overlay_worker_run(const OverlayWorkerInputs& in);

// The capture file: PSX_OVERLAY_CAPTURES, else PSX_OVERLAY_CAPTURE_ROOT/<game
// id>/overlay_captures.json, else E/overlay_captures.json; the two keys may
// also come from the first of the environment files that sets either.
std::filesystem::path resolve_overlay_capture_path(const std::filesystem::path& project_root,
                                                   const std::filesystem::path& exe_dir,
                                                   const std::string& game_id);

// The compile command for compiler ("gcc" or "tcc"): the bundled toolchain's
// interpreter running its compile script, every path quoted for the shell.
std::string overlay_compile_command(const OverlayWorkerInputs& in, const std::string& capture_path,
                                    const std::string& compiler);

// text as one word of a POSIX shell command ('...', with ' as '\'').
std::string shell_quote(const std::string& text);

// The worker thread with the slot that keeps its exception.
class OverlayWorker {
 public:
  OverlayWorker() = default;
  ~OverlayWorker();
  OverlayWorker(const OverlayWorker&) = delete;
  OverlayWorker& operator=(const OverlayWorker&) = delete;

  void start(OverlayWorkerInputs inputs);
  bool started() const { return thread_.joinable(); }
  // Joins a started worker; with rethrow, its exception is raised here (and
  // otherwise dropped).
  void join(bool rethrow);

 private:
  std::thread thread_;
  std::exception_ptr error_;
};

}  // namespace PSXBrenmarkV4

#endif
