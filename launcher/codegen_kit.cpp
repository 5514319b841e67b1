/*
 * Runs the generate command for a chosen disc and turns its output into progress and error text.
 * host_prepare_generate checks the project folder, finds Python (installing the toolchain if
 * needed), records a multi-disc set, settles the BIOS and starts the child. KitLineSplitter cuts
 * the child's output into lines, which go first to handle_progress_line and then to the tail that
 * words a failure. The steps share g_ state under the host state lock, and their order matters:
 * g_python must be set before the disc set script or the generate child can run.
 */
#include "launcher/codegen_kit.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/codegen_host_children.h"
#include "launcher/codegen_host_paths.h"
#include "launcher/codegen_host_project.h"
#include "launcher/codegen_host_sidecars.h"
#include "launcher/codegen_host_state.h"
#include "launcher/codegen_host_toolchain.h"
#include "launcher/codegen_host_toolchain_install.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/psx_log.h"

namespace {

constexpr const char* kStampFile = ".psxbrenmark_last_generate";
constexpr const char* kProbePrefix = ".psxbrenmark_write_probe.";
constexpr const char* kDiscSetScript = "/tools/new_project_layout/update_disc_set.py";
constexpr const char* kGenerateName = "psxbrenmark generate";
constexpr const char* kNoPython =
    "No usable Python. Install the portable toolchain step (includes CPython under python/), or set VORNIK_PYTHON.";
// A temporary folder path longer than this skips the check for running from inside it.
constexpr size_t kTempDirMax = 259;
// Bounds the arguments as one quoted command line; at this length or above the disc set is not
// recorded.
constexpr size_t kCommandCap = 4096;
// Each counts the terminating null, so a message keeps at most 239 characters.
constexpr size_t kEventCap = 64, kMessageCap = 240, kPhaseCap = 64, kBinCap = 1400, kTailCap = 480;
// The first letter is left out so that "Error" and "error", or "Failed" and "failed", match the
// same entry.
constexpr const char* kErrorTexts[] = {"rror", "ailed", "FAILED", "Traceback", "fatal", "Fatal"};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool has_error_text(std::string_view text) {
  for (const char* e : kErrorTexts) {
    if (contains(text, e)) return true;
  }
  return false;
}

// The string value of `"key":"` (search holds that text) in line, with a
// backslash standing for the character after it, cut to cap - 1 characters.
// False when the key is not there.
bool json_string(std::string_view line, std::string_view search, char* out, size_t cap) {
  // A plain text search, not a JSON parse: the first match wins, and a blank between the colon and
  // the opening quote means no match.
  const size_t at = line.find(search);
  // Emptied before the search, so a caller that ignores the result still gets a terminated string.
  out[0] = 0;
  if (at == std::string_view::npos) return false;
  size_t n = 0;
  for (size_t i = at + search.size(); i < line.size() && line[i] != '"'; ++i) {
    char c = line[i];
    // An escaped quote does not end the value, but other escapes are not decoded: \n gives the
    // letter n.
    if (c == '\\' && i + 1 < line.size()) c = line[++i];
    if (n + 1 < cap) out[n++] = c;
  }
  out[n] = 0;
  return true;
}

// The number after `"pct":`, blanks skipped; -1 when missing.
float json_pct(std::string_view line) {
  static constexpr std::string_view kKey = "\"pct\":";
  const size_t at = line.find(kKey);
  if (at == std::string_view::npos) return -1.0f;
  size_t i = at + kKey.size();
  while (i < line.size() && line[i] == ' ') ++i;
  const char* first = line.data() + i;
  const char* last = line.data() + line.size();
  bool negative = false;
  // from_chars takes no leading "+", so the sign is read by hand; a second sign, as in "+-5", is
  // refused below.
  if (first < last && (*first == '+' || *first == '-')) negative = *first++ == '-';
  double value = 0;
  const std::from_chars_result r = std::from_chars(first, last, value, std::chars_format::general);
  // A number only: "nan", "inf" and values past a float's range are none.
  if (r.ec != std::errc() || first == last || *first == '+' || *first == '-' || !std::isfinite(value) ||
      std::fabs(value) > FLT_MAX)
    return -1.0f;
  return static_cast<float>(negative ? -value : value);
}

// Two quotes and a blank around the text: "abc" counts as 6.
void append_quoted_length(size_t* n, const std::string& s) { *n += s.size() + 3; }  // ` "s"`

// Output lines of one generate run: progress first, then the tail.
struct GenerateRun {
  BrenmarkLauncherCProgressFn progress;
  void* user;
  CliTail tail;
};

// The line lives in the splitter's buffer and is overwritten by the next one, so whatever is kept
// must be copied, as cli_tail_note does.
void generate_line(void* context, const char* line) {
  GenerateRun* run = static_cast<GenerateRun*>(context);
  handle_progress_line(line, run->progress, run->user);
  cli_tail_note(&run->tail, line);
}

// Storing the path in g_python is the last part of the test, so true means the interpreter is
// already selected.
bool accept_interpreter(const std::string& path) {
  return !path.empty() && platform::is_regular_file(path) && host_set_text(g_python, path);
}

// Returns 0, the failure result, so that callers can set the message and return in one statement.
int fail(char* err, size_t err_size, const std::string& message) {
  host_set_error(err, err_size, message);
  return 0;
}

// Whether a new file can be made in folder. The probe is created under a
// name no one can plant in advance, exclusively and without following a link
// or waiting on a special file: whatever stands in the folder is never
// opened. An over-long name skips the probe.
bool folder_takes_new_file(const std::string& folder) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    uint64_t bits = 0;
    // A short read counts as failure too: the name must carry all 64 random bits.
    if (getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) return false;
    // 16 hex digits and the terminating null.
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(bits));
    std::string probe;
    if (!host_join(&probe, folder, std::string(kProbePrefix) + suffix, kHostSidecarCap)) return true;
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      unlink(probe.c_str());
      return true;
    }
    // Only a name already taken is worth another random one; an error such as a missing permission
    // would come back each time.
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

// Keeps an unfinished line between calls, so chunks may break anywhere: "ab" and then "c\n"
// deliver "abc" once.
void KitLineSplitter::feed(const char* data, size_t size) {
  const char* end = data + size;
  while (data < end) {
    const char* nl = static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
    const char* stop = nl ? nl : end;
    // Set by any character, even one dropped below, so that finish still delivers a last line
    // holding only "\r".
    pending_ = pending_ || stop > data;
    for (const char* p = data; p < stop; ++p) {
      // An over-long line is cut, not split: the surplus is dropped up to the next newline.
      // Dropping "\r" makes CRLF output read like LF output.
      if (*p != '\r' && len_ < CODEGEN_KIT_LINE_MAX) line_[len_++] = *p;
    }
    if (!nl) return;
    // len_ can equal CODEGEN_KIT_LINE_MAX here, so line_ needs one more element for the
    // terminator.
    line_[len_] = 0;
    fn_(context_, line_);
    len_ = 0;
    pending_ = false;
    data = nl + 1;
  }
}

// Call once the output has ended, to deliver a last line without a newline. A second call does
// nothing, as pending_ is cleared.
void KitLineSplitter::finish() {
  if (!pending_) return;
  line_[len_] = 0;
  fn_(context_, line_);
  len_ = 0;
  pending_ = false;
}

extern "C" int find_python(void) {
  // Cleared first, so a failed search leaves no earlier interpreter selected.
  g_python[0] = 0;
  // The search goes from the most explicit choice to the least: these variables, the toolchain
  // pack, the interpreter a command reports, then a bare name on PATH.
  for (const char* var : {"VORNIK_PYTHON", "PYTHON"}) {
    if (accept_interpreter(host_env_get(var))) return 1;
  }
  char bin[kHostToolchainCap];
  std::string python_dir, path;
  // The pack keeps python next to bin, so the search starts from the parent of the bin folder.
  if (resolve_toolchain_bin(bin, sizeof bin) && host_join(&python_dir, host_parent(bin), "python", kHostToolchainCap)) {
    for (const char* name : {"bin/python3", "bin/python"}) {
      if (host_join(&path, python_dir, name, kHostToolchainCap) && accept_interpreter(path)) return 1;
    }
  }
  for (const char* name : {"python3", "python"}) {
    // Asks the interpreter for its own path, so a wrapper on PATH is replaced by the executable
    // behind it, and one that does not run is passed over.
    const char* argv[] = {name, "-c", "import sys; print(sys.executable)", nullptr};
    char line[1100];
    if (capture_cmd_first_line(argv, line) && accept_interpreter(line)) return 1;
  }
  const std::string search = host_env_get("PATH");
  for (const char* name : {"python3", "python"}) {
    // Stores the name, not the path found, so g_python need not be an absolute path.
    if (!platform::find_on_path_in(name, search).empty()) return host_set_text(g_python, name);
  }
  return 0;
}

extern "C" void handle_progress_line(const char* line_text, BrenmarkLauncherCProgressFn progress, void* user) {
  if (!line_text || line_text[0] != '{') return;
  const std::string_view line(line_text);
  char event[kEventCap];
  json_string(line, "\"event\":\"", event, sizeof event);
  // Handled before the check for a progress callback, because the toolchain folder must be taken
  // over even when nobody listens.
  if (std::strcmp(event, "result") == 0) {
    char bin[kBinCap];
    std::string dir;
    if (json_string(line, "\"toolchain_bin\":\"", bin, sizeof bin) && bin[0] && resolve_existing_dir(bin, &dir) &&
        host_set_text(g_cli_toolchain_bin, dir)) {
      // The variable names the pack folder, not its bin: "/x/pack/bin" gives "/x/pack".
      const std::string parent = host_parent(dir);
      if (!parent.empty()) host_env_set("PSXBRENMARK_TOOLCHAIN_DIR", parent);
    }
    return;
  }
  if (!progress) return;
  char message[kMessageCap];
  if (std::strcmp(event, "phase") == 0) {
    json_string(line, "\"message\":\"", message, sizeof message);
    char phase[kPhaseCap];
    const char* text = message;
    if (!message[0]) {
      json_string(line, "\"phase\":\"", phase, sizeof phase);
      text = phase;
    }
    // A missing percentage arrives as -1, and a phase with neither message nor name passes null
    // for the text.
    progress(user, json_pct(line), text[0] ? text : nullptr);
  } else if (std::strcmp(event, "log") == 0 || std::strcmp(event, "error") == 0) {
    if (json_string(line, "\"message\":\"", message, sizeof message) && message[0]) progress(user, -1.0f, message);
  }
}

extern "C" void cli_tail_clear(CliTail* tail) { tail->last[0] = tail->error[0] = 0; }

extern "C" void cli_tail_note(CliTail* tail, const char* line_text) {
  // Empty lines are skipped so that they do not wipe the last useful one.
  if (!line_text || !line_text[0]) return;
  const std::string_view line(line_text);
  if (line[0] == '{') {
    char message[kTailCap];
    // A JSON line without a message, such as a bare percentage, leaves the tail as it was.
    if (!json_string(line, "\"message\":\"", message, sizeof message) || !message[0]) return;
    std::memcpy(tail->last, message, std::strlen(message) + 1);
    // An event other than "error" counts too when its message reads like one. Later plain lines
    // replace only last: after "fatal: a" and "done", error still holds "fatal: a".
    if (contains(line, "\"event\":\"error\"") || has_error_text(message)) {
      std::memcpy(tail->error, message, std::strlen(message) + 1);
    }
    return;
  }
  const size_t n = line.size() < kTailCap - 1 ? line.size() : kTailCap - 1;
  std::memcpy(tail->last, line.data(), n);
  tail->last[n] = 0;
  // Searches the whole line, though the copy may be cut; n + 1 takes the terminator along.
  if (has_error_text(line)) std::memcpy(tail->error, tail->last, n + 1);
}

extern "C" void host_update_disc_set(BrenmarkLauncherCProgressFn progress, void* user) {
  // A single disc needs no set, and the script needs the interpreter that find_python selected.
  if (g_wizard_disc_count < 2 || !g_python[0] || !g_cli_path[0] || !g_game_toml[0]) return;
  const std::string_view cli(g_cli_path);
  const size_t slash = cli.rfind('/');
  if (slash == std::string_view::npos || slash > 1199) return;
  const std::string script = std::string(cli.substr(0, slash)) + kDiscSetScript;
  // The script is looked for next to the CLI; where it is missing the step is skipped without a
  // message.
  if (script.size() >= kHostSidecarCap || !platform::is_regular_file(script)) return;
  std::vector<std::string> args{g_python, script, "--game-toml", g_game_toml};
  size_t length = 0;  // of the command line these arguments stand for
  for (const std::string& a : args) append_quoted_length(&length, a);
  for (int i = 0; i < g_wizard_disc_count && i < kHostMaxDiscs; ++i) {
    // A gap in the list gives up the whole step, so no partial set is recorded.
    if (!g_wizard_discs[i][0]) return;
    args.emplace_back(g_wizard_discs[i]);
    append_quoted_length(&length, args.back());
  }
  if (length >= kCommandCap) return;
  std::vector<const char*> argv;
  // These pointers lead into args, which must not change or go away until the command has ended.
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  host_progress(progress, user, 0.03f, "Recording the disc set\xE2\x80\xA6");
  int code = 1;
  // A failure is only reported as progress; the caller is not told and generation goes on.
  if (!run_cmdline_wait(argv.data(), &code) || code != 0) {
    host_progress(progress, user, 0.03f,
                  "Could not record every disc \xE2\x80\x94 continuing with the boot disc.");
  }
}

extern "C" int host_prepare_generate(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                                     BrenmarkLauncherCProgressFn progress, void* user) {
  using PSXBrenmark::HostChildResult;
  using PSXBrenmark::HostChildSpec;
  // Held until the function returns, as the g_ state settled in the first steps is read again for
  // the child's arguments.
  const auto hold = host_state_lock();
  if (!g_ready) return fail(err, err_size, "Local codegen tools are not available.");
  if (!disc || !*disc) return fail(err, err_size, "No disc selected.");
  const std::string root = g_project_root;
  std::string temp;
  if (host_temp_dir(&temp) && temp.size() <= kTempDirMax && path_is_under_dir(root, temp)) {
    return fail(err, err_size,
                "This game is running from a temporary folder (" + root +
                    "), usually because the downloaded ZIP was opened without extracting it. Extract the whole ZIP "
                    "to a normal folder, then run the game from there.");
  }
  if (!folder_takes_new_file(root)) {
    return fail(err, err_size,
                "The install folder is not writable: " + root +
                    ". Move the game folder somewhere writable (e.g. your user folder) or fix its permissions, "
                    "then retry.");
  }
  // Done before the search for Python, which also looks inside the toolchain pack.
  activate_toolchain_path();
  if (!find_python()) {
    // Mode 1 may download a pack. On failure err already holds the message, so it is not replaced
    // here.
    if (!host_ensure_toolchain_with_progress(1, nullptr, err, err_size, progress, user)) return 0;
    activate_toolchain_path();
    if (!find_python()) return fail(err, err_size, kNoPython);
  }
  host_progress(progress, user, 0.02f, "Starting psxbrenmark generate\xE2\x80\xA6");
  host_update_disc_set(progress, user);

  // Looks for a BIOS only when none is staged and the choice was not made explicitly; an explicit
  // empty choice stays empty.
  if (!g_wizard_bios[0] && !g_wizard_bios_explicit) {
    char found[kHostPathCap];
    if (resolve_bios_arg(found)) host_set_text(g_wizard_bios, found);
  }
  if (g_wizard_bios[0]) {
    char full[kHostPathCap];
    if (!absolutize_existing_file(full, g_wizard_bios)) {
      return fail(err, err_size, std::string("Staged BIOS not found: ") + g_wizard_bios);
    }
    host_set_text(g_wizard_bios, full);
  }
  const std::string disc_path = disc;  // the hooks below may be handed g_ state
  host_persist_setup(nullptr, disc_path.c_str(), g_wizard_bios);
  char bios[kHostPathCap] = {0};
  // Resolved again after the setup was saved: a file that no longer resolves leaves bios empty,
  // and the run goes on without --bios.
  if (g_wizard_bios[0] && !absolutize_existing_file(bios, g_wizard_bios)) bios[0] = 0;
  std::fprintf(stderr, PSX_LOG_CODEGEN "generate disc=%s bios=%s\n", disc_path.c_str(), bios[0] ? bios : "(OpenBIOS)");

  // Only the file name is passed on: the default gives "SLUS_099.42_dispatch.c".
  const std::string marker =
      host_last_component(host_cfg_text(&CodegenConfig::dispatch_source, "generated/SLUS_099.42_dispatch.c"));
  HostChildSpec spec;
  spec.argv = {g_python, g_cli_path, "generate", "--project-root", root, "--config", g_game_toml, "--disc", disc_path};
  if (bios[0]) {
    spec.argv.emplace_back("--bios");
    spec.argv.emplace_back(bios);
  }
  spec.argv.insert(spec.argv.end(), {"--gen-marker", marker, "--json-progress"});
  spec.cwd = root;
  spec.stdin_fd = platform::kChildInherit;
  // Error output joins the same stream, so a Python traceback reaches the tail as well.
  spec.merge_stderr = true;
  GenerateRun run{progress, user, {}};
  cli_tail_clear(&run.tail);
  const std::unique_ptr<KitLineSplitter> lines = std::make_unique<KitLineSplitter>(generate_line, &run);
  // Captures lines by reference, so the splitter must live until the child run has returned.
  spec.on_output = [&lines](const char* data, size_t size) {
    lines->feed(data, size);
    return true;
  };
  HostChildResult result;
  if (!PSXBrenmark::host_child_run(spec, &result)) {
    return fail(err, err_size, result.no_pipe ? "Cannot create pipe." : std::string("Failed to spawn ") + kGenerateName + ".");
  }
  // Must come before the tail is read, or a last line without a newline would be missing from the
  // failure message.
  lines->finish();
  const long code = result.exit_code;
  // This exit code has a message of its own; other failures quote the output.
  if (code == 3) return fail(err, err_size, "Disc verification failed (wrong dump).");
  if (code != 0) {
    // Prefers the latest line that looked like an error over the last line printed, giving for
    // example "psxbrenmark generate failed (exit 2): fatal: a".
    const char* note = run.tail.error[0] ? run.tail.error : run.tail.last;
    std::string message = std::string(kGenerateName) + " failed (exit " + std::to_string(code) + ")";
    return fail(err, err_size, note[0] ? message + ": " + note : message + ".");
  }
  std::string stamp;
  // The stamp holds the time in seconds and is written only after success; failing to write it
  // does not fail the run.
  if (host_join(&stamp, root, kStampFile, kHostSidecarCap)) {
    platform::write_file_atomic(stamp, std::to_string(static_cast<long long>(host_wall_seconds())), nullptr,
                                platform::kWriteReplaceLink);
  }
  // host_set_error serves here as a plain copy into a sized buffer: out receives the disc path,
  // not an error.
  if (out && out_size) host_set_error(out, out_size, disc_path);
  host_progress(progress, user, 1.0f, "Generate complete");
  return 1;
}
