/*
 * Sets up overlay capture and compilation away from the caller's thread. overlay_worker_inputs
 * flattens the start-up values into one struct, start moves that struct into the thread, and
 * overlay_worker_run goes through its steps in a fixed order: name checks, capture store, history,
 * loader, backend choice, compile command, code provider. The capture path settled early on is the
 * one that later goes into the compile command and the cache settings. A failure that throws skips
 * the remaining steps and waits in error_ until join collects it.
 */
#include "frontend/overlay_worker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "platform/paths.h"
#include "runtime/overlay/autocompile.h"
#include "runtime/overlay/overlay_autocapture.h"
#include "runtime/overlay/overlay_capture.h"
#include "runtime/overlay/overlay_capture_file.h"
#include "runtime/overlay/overlay_loader.h"

namespace fs = std::filesystem;

namespace PSXBrenmarkV4 {

namespace {

// Bounds the climb from exe_dir towards the root in search_env_files: at most eight folders add a
// file, after the two of the project root.
constexpr int kEnvFolderLimit = 8;
// check_names compares this and the next limit with >=, so the longest id it accepts has 63 bytes
// and the longest cache root 511.
constexpr size_t kGameIdLimit = 64;
constexpr size_t kCacheRootLimit = 512;
// A longer file is cut at 65536 bytes, not refused.
constexpr off_t kEnvFileLimit = 64 * 1024;

// A variable set to the empty string counts as unset, so callers test for null alone.
const char* env_value(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// The casts matter: isspace is undefined for a negative char, which a byte of 0x80 or more can be.
// Blank text makes b meet e and gives an empty string.
std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// The two values as written, with the folder a relative one is resolved against: the project root
// for process variables, the file's own folder for an environment file.
struct CaptureKeys {
  std::string captures;
  std::string root;
  fs::path base;
};

// The text of an environment file another user cannot have written or
// planted: the file and its folder owned by this user or root and writable
// by neither group nor others (the library loader's rule). A refused file is
// named in one line; a missing one is silent.
bool read_trusted_env_file(const fs::path& file, std::string* text) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer. The checks below use this
  // descriptor, so the file examined is the file read.
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  struct stat st;
  // The order counts: st holds nothing usable until fstat has succeeded, so the type and ownership
  // tests come after it.
  const char* file_reason = fstat(fd, &st) != 0 ? "cannot be examined"
                            : !S_ISREG(st.st_mode)  ? "is not a regular file"
                                                    : platform::foreign_write_reason(st);
  const char* folder_reason = file_reason ? nullptr : platform::foreign_write_reason(folder.string());
  bool ok = !file_reason && !folder_reason;
  if (!ok) {
    std::fprintf(stderr, "psxbrenmark: not using %s: %s %s\n", file.c_str(), file_reason ? "it" : "its folder",
                 file_reason ? file_reason : folder_reason);
  } else {
    // The buffer takes the clamped size first; pread may deliver less, and the resize below then
    // drops the unused tail. A read error leaves the text empty and returns false.
    text->assign(static_cast<size_t>(st.st_size < kEnvFileLimit ? st.st_size : kEnvFileLimit), '\0');
    const ssize_t n = pread(fd, text->data(), text->size(), 0);
    ok = n >= 0;
    text->resize(ok ? static_cast<size_t>(n) : 0);
  }
  close(fd);
  return ok;
}

// Reads one environment file; true when it set either key.
bool read_env_file(const fs::path& file, CaptureKeys* keys) {
  std::string text;
  // A file that sets neither key returns false like an unreadable one, so the search goes on to
  // the next. base changes only on success.
  if (!read_trusted_env_file(file, &text) || !overlay_env_keys(text, &keys->captures, &keys->root)) return false;
  keys->base = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  return true;
}

// Candidates in order of precedence: the project root's two files, then .psxbrenmark.env in
// exe_dir and each folder above it. The first file that sets a key ends the search, so keys from
// two files are not combined.
void search_env_files(const fs::path& project_root, const fs::path& exe_dir, CaptureKeys* keys) {
  std::vector<fs::path> files = {project_root / ".psxbrenmark.env", project_root / ".env"};
  fs::path dir = exe_dir;
  for (int i = 0; i < kEnvFolderLimit; ++i) {
    files.push_back(dir / ".psxbrenmark.env");
    fs::path parent = dir.parent_path();
    // The parent of "/" is "/" itself, and a relative path runs out to an empty parent; both end
    // the climb.
    if (parent.empty() || parent == dir) break;
    dir = parent;
  }
  for (const fs::path& f : files) {
    if (read_env_file(f, keys)) return;
  }
}

// The id becomes a single folder name, so a slash, "." or ".." would point elsewhere, and an
// embedded null would cut it short once passed on as a C string. An empty id passes.
void check_names(const OverlayWorkerInputs& in, const fs::path& cache_root) {
  const std::string& id = in.game_id;
  if (id.find('/') != std::string::npos || id.find('\0') != std::string::npos || id == "." || id == ".." ||
      id.size() >= kGameIdLimit) {
    throw std::runtime_error("overlay game id \"" + id + "\" cannot name a cache folder");
  }
  if (cache_root.native().size() >= kCacheRootLimit) {
    throw std::runtime_error("overlay cache root exceeds runtime limit");
  }
}

// Returns the path really in use, which is the fallback beside the executable when the resolved
// one is refused. It throws when the fallback is refused too.
std::string setup_capture(const OverlayWorkerInputs& in) {
  const fs::path fallback = in.exe_dir / "overlay_captures.json";
  const std::string path = resolve_overlay_capture_path(in.project_root, in.exe_dir, in.game_id).string();
  std::string chosen = path;
  if (!overlay_capture_set_path(path.c_str())) {
    chosen = fallback.string();
    if (!overlay_capture_set_path(chosen.c_str())) {
      throw std::runtime_error("overlay capture path exceeds runtime limit");
    }
  }
  overlay_capture_set_enabled(1);
  std::printf("psxbrenmark: additive overlay capture store = %s (+ .d history)\n", chosen.c_str());
  return chosen;
}

void setup_history(const OverlayWorkerInputs& in) {
  const char* id = in.game_id.c_str();
  if (!in.capture_history) {
    overlay_capture_configure_history(0, nullptr, id);
  } else if (in.capture_persist_dir.empty()) {
    overlay_capture_configure_history(1, nullptr, id);
  } else {
    // An absolute capture_persist_dir replaces the project root here, as path joining does. When
    // the folder cannot be made, history stays on with a null folder.
    const fs::path folder = in.project_root / in.capture_persist_dir;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
      std::fprintf(stderr, "psxbrenmark: cannot create overlay capture history %s: %s\n", folder.c_str(),
                   ec.message().c_str());
      overlay_capture_configure_history(1, nullptr, id);
    } else {
      overlay_capture_configure_history(1, folder.c_str(), id);
    }
  }
}

}  // namespace

bool overlay_env_keys(const std::string& text, std::string* captures, std::string* root) {
  std::istringstream in(text);
  bool set = false;
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    // The split is at the first "=", so a value may hold more of them: A = "x=y" gives the key A
    // and the value x=y.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(line.substr(0, eq));
    std::string value = trim(line.substr(eq + 1));
    // The length test keeps a lone quote from being taken as both ends of a pair.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    if (key == "PSX_OVERLAY_CAPTURES") {
      *captures = value;
    } else if (key == "PSX_OVERLAY_CAPTURE_ROOT") {
      *root = value;
    } else {
      // Skips the line below, so unrelated keys do not count as a hit. An empty value for a known
      // key does count.
      continue;
    }
    set = true;
  }
  return set;
}

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote closes, an escaped one follows
      // and a new one opens: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

fs::path resolve_overlay_capture_path(const fs::path& project_root, const fs::path& exe_dir,
                                      const std::string& game_id) {
  const fs::path fallback = exe_dir / "overlay_captures.json";
  CaptureKeys keys;
  keys.base = project_root;
  const char* captures = env_value("PSX_OVERLAY_CAPTURES");
  const char* root = env_value("PSX_OVERLAY_CAPTURE_ROOT");
  if (captures) keys.captures = captures;
  if (root) keys.root = root;
  // One process variable is enough to leave the files unread, so values from the two places do not
  // mix.
  if (!captures && !root) search_env_files(project_root, exe_dir, &keys);

  fs::path file = fallback;
  if (!keys.captures.empty()) {
    // An absolute value drops the base and is used as it stands. The capture key wins when both
    // are set.
    file = keys.base / keys.captures;
  } else if (!keys.root.empty()) {
    file = keys.base / keys.root / game_id / "overlay_captures.json";
  }
  std::error_code ec;
  const fs::path folder = file.parent_path();
  if (!folder.empty()) fs::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "psxbrenmark: cannot create overlay capture store %s: %s\n", folder.c_str(),
                 ec.message().c_str());
    return fallback;
  }
  return file.lexically_normal();
}

std::string overlay_compile_command(const OverlayWorkerInputs& in, const std::string& capture_path,
                                    const std::string& compiler) {
  const fs::path t = in.exe_dir / "overlay_toolchain";
  std::string cmd = shell_quote((t / "python" / "python").string()) + " " +
                    shell_quote((t / "compile_overlays.py").string());
  cmd += " --captures " + shell_quote(capture_path);
  cmd += " --game-toml " + shell_quote(in.game_config_path.empty() ? "game.toml" : in.game_config_path);
  cmd += " --recompiler " + shell_quote((t / "psxbrenmark-game").string());
  cmd += " --runtime-include " + shell_quote((t / "include").string());
  cmd += " --project-root " + shell_quote(t.string());
  cmd += " --out-dir " + shell_quote((in.exe_dir / "cache").string());
  if (g_psx_cps_mode) cmd += " --cps";
  // Goes in unquoted; overlay_worker_run passes the plain word gcc or tcc.
  cmd += " --compiler " + compiler;
  if (compiler == "tcc") cmd += " --tcc " + shell_quote((t / "tcc" / "tcc").string());
  return cmd;
}

OverlayWorkerInputs overlay_worker_inputs(const HostStartValues& v, const std::string& exe_dir) {
  OverlayWorkerInputs in;
  in.exe_dir = exe_dir;
  in.project_root = v.overlay.project_root.empty() ? v.project_root : v.overlay.project_root;
  in.game_id = v.game_id;
  // Without a loaded game the path stays empty, and overlay_compile_command then names game.toml.
  in.game_config_path = v.game_loaded ? v.game_path : "";
  in.capture_history = v.overlay.capture_history;
  in.capture_persist_dir = v.overlay.capture_persist_dir;
  in.config_hash = v.overlay.codegen_hash;
  in.native_block = v.overlay.native_block;
  in.backend = v.overlay.backend;
  in.has_autocompile_cmd = v.overlay.has_autocompile_cmd;
  in.autocompile_cmd = v.overlay.autocompile_cmd;
  in.has_autocompile_cmd_tcc = v.overlay.has_autocompile_cmd_tcc;
  in.autocompile_cmd_tcc = v.overlay.autocompile_cmd_tcc;
  return in;
}

void overlay_worker_run(const OverlayWorkerInputs& in) {
  const fs::path cache_root = in.exe_dir / "cache";
  // Runs before any folder is created, so a bad id throws without leaving traces on disk.
  check_names(in, cache_root);
  const std::string capture_path = setup_capture(in);
  setup_history(in);

  overlay_loader_init(cache_root.c_str(), in.game_id.c_str(), in.config_hash);
  for (uint32_t addr : in.native_block) overlay_loader_native_block_add(addr);
  if (!in.native_block.empty()) {
    std::printf("psxbrenmark: overlay native blocklist seeded with %zu entr%s\n", in.native_block.size(),
                in.native_block.size() == 1 ? "y" : "ies");
  }
  // Off until a compile command has been configured further down; without one it stays off.
  overlay_autocapture_set_enabled(0);

  const fs::path toolchain = in.exe_dir / "overlay_toolchain";
  const bool interpreter = fs::exists(fs::symlink_status(toolchain / "python" / "python"));
  // The toolchain is probed only when a bundled interpreter or a configured command could make use
  // of it.
  const int gcc_flag = (interpreter || in.has_autocompile_cmd) ? autocompile_toolchain_available() : 0;
  const char* backend = in.backend.empty() ? nullptr : in.backend.c_str();
  const int chosen = overlay_backend_resolve(backend, gcc_flag);

  std::string cmd;
  // In either branch a configured command beats the bundled toolchain, and with neither cmd stays
  // empty.
  if (chosen == 3) {
    if (in.has_autocompile_cmd_tcc) {
      cmd = in.autocompile_cmd_tcc;
    } else if (interpreter) {
      cmd = overlay_compile_command(in, capture_path, "tcc");
      std::printf("psxbrenmark: tcc tier using bundled toolchain (%s)\n", toolchain.c_str());
    } else {
      std::printf("psxbrenmark: tcc tier active but no bundled toolchain at %s (overlay gaps -> interpreter)\n",
                  toolchain.c_str());
    }
  } else if (in.has_autocompile_cmd) {
    cmd = in.autocompile_cmd;
  } else if (interpreter) {
    cmd = overlay_compile_command(in, capture_path, "gcc");
    std::printf("psxbrenmark: gcc tier using bundled toolchain (%s) with gcc from PATH\n", toolchain.c_str());
  }
  // Replaces the command of whichever tier was chosen; the tier itself stays, and the closing
  // message still names it.
  if (const char* env = env_value("PSX_OVERLAY_AUTOCOMPILE_CMD")) {
    cmd = env;
    std::printf("psxbrenmark: overlay autocompile command overridden by environment\n");
  }
  const char* off = env_value("PSX_OVERLAY_AUTOCOMPILE_OFF");
  // Only the first character is looked at: "0" leaves autocompile on, while "1" or "off" turns it
  // off.
  if (off && off[0] != '0') {
    std::printf("psxbrenmark: overlay autocompile disabled by environment\n");
  } else if (!cmd.empty()) {
    autocompile_set_cache_paths(cache_root.c_str(), capture_path.c_str());
    const char* cwd_env = env_value("PSX_OVERLAY_AUTOCOMPILE_CWD");
    const std::string cwd = cwd_env ? cwd_env : in.project_root.string();
    autocompile_configure(cmd.c_str(), cwd.c_str());
    overlay_autocapture_set_enabled(1);
    std::printf("psxbrenmark: overlay autocompile enabled (%s); cache=%s; captures=%s\n",
                overlay_backend_name(chosen), cache_root.c_str(), capture_path.c_str());
  }
  std::fflush(stdout);
  // Reached with or without a compile command, with the same backend and flag as the choice above.
  code_provider_init(backend, gcc_flag);
}

// Destroying a joinable std::thread ends the process, hence the join. An exception still stored is
// dropped.
OverlayWorker::~OverlayWorker() {
  if (thread_.joinable()) thread_.join();
}

// Needs a worker that is not running: assigning over a joinable std::thread ends the process.
// error_ is cleared before the thread exists, as the thread may write it.
void OverlayWorker::start(OverlayWorkerInputs inputs) {
  error_ = nullptr;
  thread_ = std::thread([this, in = std::move(inputs)] {
    try {
      overlay_worker_run(in);
    } catch (...) {
      // An exception leaving the thread function would end the process, so it is kept for join.
      error_ = std::current_exception();
    }
  });
}

void OverlayWorker::join(bool rethrow) {
  if (thread_.joinable()) thread_.join();
  // Read after the join, so the worker has finished writing and no lock is needed. Clearing the
  // slot makes a second join raise nothing.
  std::exception_ptr e = error_;
  error_ = nullptr;
  if (rethrow && e) std::rethrow_exception(e);
}

}  // namespace PSXBrenmarkV4
