/*
 * Starts an executable with a command script in its environment, collects both output streams
 * under a deadline and turns the shot lines of its stderr into decoded images. The handlers
 * further down work in the process that owns the window: driver_test_command offers a command to
 * the pad, wheel and text handlers in turn, and the first to return non-zero has taken it. The
 * text probe spans both sides, as its hooks print a frame's texts to stderr and probed_texts cuts
 * them out of the captured run. Pads and probe state are process-wide and outlive a command.
 */
#include "support/launcher_script.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stb/stb_image.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "input/virtual_pads.h"
#include "generated/codegen_values.h"
#include "launcher/launcher_debug.h"
#include "support/test_support.h"

extern char** environ;

namespace launcher_test {

namespace {

// Monotonic, so a change of the wall clock can neither stretch nor cut a deadline.
int64_t now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Reads both pipes until they close or the deadline passes; once stderr
// holds the options' signal text, sends its signal to the process.
bool drain(int out_fd, int err_fd, std::string* out, std::string* err, int64_t deadline, pid_t pid,
           const ScriptRunOptions& options) {
  // With no signal to send, the run counts as signalled from the start and stderr is never
  // searched.
  bool signalled = options.signal == 0;
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {out, err};
  int open_count = 2;
  char buf[8192];
  while (open_count > 0) {
    // The time left is worked out afresh each round, so steady output cannot push the deadline
    // back.
    const int64_t left = deadline - now_ms();
    if (left <= 0) return false;
    if (poll(fds, 2, static_cast<int>(left)) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe's entry is set to -1 below, which poll ignores. POLLHUP must lead to a read
      // as well, since the end of a pipe can arrive without POLLIN.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
        // The search covers all that stderr has gathered, so a text split over two reads is still
        // found. An empty signal_when matches at the first output of either pipe.
        if (!signalled && err->find(options.signal_when) != std::string::npos) {
          kill(pid, options.signal);
          signalled = true;
        }
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  return true;
}

std::vector<std::string> environment(const std::string& script, const ScriptRunOptions& o) {
  // One entry a name, so later layers replace earlier ones: the inherited environment less the
  // unset names, then PATH, then the options' variables, and last the script, which nothing
  // overrides.
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) vars[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
  }
  for (const std::string& name : o.unset) vars.erase(name);
  // No desktop picker, whatever the machine has: a test that wants one
  // gives its own PATH.
  vars["PATH"] = psx_test::path_without_desktop_pickers();
  for (const auto& [k, v] : o.env) vars[k] = v;
  vars["LNG_SCRIPT"] = script;
  std::vector<std::string> out;
  for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

}  // namespace

Shot decode_shot(const std::string& path) {
  Shot s;
  s.path = path;
  int w = 0, h = 0, n = 0;
  // The last argument asks for three channels whatever the file holds, so the buffer is w * h * 3
  // bytes; n receives the file's own channel count.
  unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 3);
  if (!px) return s;
  s.width = w;
  s.height = h;
  s.rgb.assign(px, px + static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  stbi_image_free(px);
  return s;
}

ScriptRun run_launcher_script(const std::string& exe, const std::vector<std::string>& args,
                              const std::string& script, const ScriptRunOptions& options) {
  ScriptRun r;
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps these descriptors out of the launched program, while the copies dup2 makes
  // at 1 and 2 stay open there.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return r;
  std::vector<std::string> argv_s = {exe};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  const std::vector<std::string> env_s = environment(script, options);
  // The pointers borrow from argv_s and env_s, which must stay unchanged until execve. Building
  // them before the fork leaves the child nothing to allocate.
  std::vector<char*> argv, envp;
  for (const std::string& a : argv_s) argv.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& e : env_s) envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);  // its own group: a time-out ends everything it started
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    execve(exe.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The parent has to drop its write ends, or the reads in drain would never reach the end of
  // either pipe.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return r;
  }
  const int64_t deadline = now_ms() + options.timeout_ms;
  if (!drain(out_pipe[0], err_pipe[0], &r.out, &r.err, deadline, pid, options)) {
    r.timed_out = true;
    kill(-pid, SIGKILL);
    for (int fd : {out_pipe[0], err_pipe[0]}) close(fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A run ended by SIGKILL after a time-out gives 128 + 9 = 137.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const std::string tag = "[dbg] shot -> ";
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(tag, 0) != 0) continue;
    // Takes the last " (", so a path that holds one itself stays whole: "[dbg] shot -> a (b).png
    // (640x480)" gives "a (b).png".
    const size_t open = line.rfind(" (");
    if (open == std::string::npos) continue;
    r.shots.push_back(decode_shot(line.substr(tag.size(), open - tag.size())));
  }
  return r;
}

::testing::AssertionResult script_ran_cleanly(const ScriptRun& run, const std::vector<std::string>& expected) {
  // The exit code plays no part in the verdict; a test that depends on it has to check it
  // separately.
  if (run.timed_out) return ::testing::AssertionFailure() << "timed out:\n" << run.err;
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("[dbg] unknown") == std::string::npos && line.find("shot FAILED") == std::string::npos) continue;
    bool allowed = false;
    for (const std::string& e : expected) allowed |= line.find(e) != std::string::npos;
    if (!allowed) return ::testing::AssertionFailure() << "unexpected line: " << line << "\n" << run.err;
  }
  return ::testing::AssertionSuccess();
}

namespace {

// A pad's place in this vector is the index the commands name.
std::vector<std::unique_ptr<input_test::VirtualPad>>& pads() {
  static std::vector<std::unique_ptr<input_test::VirtualPad>> s;
  return s;
}

int virtual_pad_command(const char* command) {
  const std::string c = command;
  const std::string prefix = "vpad:";
  if (c.rfind(prefix, 0) != 0) return 0;
  std::istringstream in(c.substr(prefix.size()));
  std::string verb;
  in >> verb;
  if (verb == "add") {
    std::string name;
    std::getline(in >> std::ws, name);
    // The number grows with the slots: 0x2000 for the first pad, 0x2001 for the second. A removed
    // pad leaves a null slot behind, so the indexes of the pads after it do not shift.
    pads().push_back(std::make_unique<input_test::VirtualPad>(name.c_str(), static_cast<Uint16>(0x2000 + pads().size())));
    return 1;
  }
  size_t index = 0;
  if (!(in >> index) || index >= pads().size() || !pads()[index]) return 0;
  input_test::VirtualPad& pad = *pads()[index];
  int which = 0, value = 0;
  if (verb == "button" && in >> which >> value) {
    pad.button(static_cast<SDL_GameControllerButton>(which), value != 0);
  } else if (verb == "axis" && in >> which >> value) {
    pad.axis(static_cast<SDL_GameControllerAxis>(which), static_cast<Sint16>(value));
  } else if (verb == "remove") {
    pads()[index].reset();
  } else {
    return 0;
  }
  return 1;
}

// "wheel:X,Y,N": the pointer moved to (X, Y) of the launcher's window, then
// N notches of the mouse wheel (negative: down, as the page scrolls).
int wheel_command(const char* command) {
  float x = 0, y = 0;
  int notches = 0;
  if (std::sscanf(command, "wheel:%f,%f,%d", &x, &y, &notches) != 3) return 0;
  SDL_Window* window = nullptr;
  // SDL counts window ids up from 1; the first live one among 1 to 15 is taken.
  for (Uint32 id = 1; id < 16 && !window; ++id) window = SDL_GetWindowFromID(id);
  if (!window) return 0;
  SDL_WarpMouseInWindow(window, static_cast<int>(x), static_cast<int>(y));
  SDL_Event e;
  SDL_zero(e);
  // The motion is queued by hand ahead of the wheel events, so the position is in the queue before
  // the first notch whatever the warp itself produces.
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = SDL_GetWindowID(window);
  e.motion.x = static_cast<int>(x);
  e.motion.y = static_cast<int>(y);
  SDL_PushEvent(&e);
  // One event a notch: the interface counts events, not their size.
  for (int k = 0; k < (notches < 0 ? -notches : notches); ++k) {
    SDL_zero(e);
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = SDL_GetWindowID(window);
    e.wheel.y = notches < 0 ? -1 : 1;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&e);
  }
  return 1;
}

// "texts": the next frame's texts as Dear ImGui logs them, printed to
// stderr between kTextsBegin and kTextsEnd. 1.86 ends a log at the end of
// any window that is not a child: the frame's texts up to the end of its
// first popup or tooltip. The log goes to the clipboard, which the probe
// takes over for that frame.
bool s_texts_armed = false;
// True from the start of a probed frame to its end; the end hook leaves other frames alone.
bool s_texts_logging = false;
// The context that already carries the hooks. Without it a second command would add them again and
// each callback would run twice a frame.
ImGuiContext* s_texts_context = nullptr;
std::string s_texts;
void (*s_saved_clipboard)(void*, const char*) = nullptr;

void texts_take(void*, const char* text) { s_texts += text; }

void texts_frame_begin(ImGuiContext*, ImGuiContextHook*) {
  if (!s_texts_armed) return;
  s_texts_armed = false;
  s_texts_logging = true;
  s_texts.clear();
  ImGuiIO& io = ImGui::GetIO();
  s_saved_clipboard = io.SetClipboardTextFn;
  // Swapped in before logging starts, because the text is handed over when the log ends, which can
  // be in the middle of the frame.
  io.SetClipboardTextFn = texts_take;
  ImGui::LogToClipboard();
}

void texts_frame_end(ImGuiContext* ctx, ImGuiContextHook*) {
  if (!s_texts_logging) return;
  s_texts_logging = false;
  // If no window's end has finished the log yet, this hands the text over, so it must come before
  // the clipboard function is put back.
  if (ctx->LogEnabled) ImGui::LogFinish();
  ImGui::GetIO().SetClipboardTextFn = s_saved_clipboard;
  std::fprintf(stderr, "%s%s\n%s", kTextsBegin, s_texts.c_str(), kTextsEnd);
  std::fflush(stderr);
}

void texts_context_gone(ImGuiContext* ctx, ImGuiContextHook*) {
  // Forgets a context that shuts down, so that a later one at the same address gets hooks of its
  // own.
  if (ctx == s_texts_context) s_texts_context = nullptr;
}

int texts_command(const char* command) {
  if (std::strcmp(command, "texts") != 0) return 0;
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (!ctx) return 0;
  if (ctx != s_texts_context) {
    s_texts_context = ctx;
    const struct {
      ImGuiContextHookType type;
      ImGuiContextHookCallback call;
    } hooks[] = {{ImGuiContextHookType_NewFramePost, texts_frame_begin},
                 {ImGuiContextHookType_EndFramePre, texts_frame_end},
                 {ImGuiContextHookType_Shutdown, texts_context_gone}};
    for (const auto& h : hooks) {
      ImGuiContextHook hook;
      hook.Type = h.type;
      hook.Callback = h.call;
      ImGui::AddContextHook(ctx, &hook);
    }
  }
  // Takes effect at the next new frame; a second command before then adds nothing, and both share
  // one printed frame.
  s_texts_armed = true;
  return 1;
}

}  // namespace

int driver_test_command(const char* command) {
  return virtual_pad_command(command) || wheel_command(command) || texts_command(command);
}

std::vector<std::string> probed_texts(const ScriptRun& run) {
  std::vector<std::string> frames;
  const std::string begin = kTextsBegin, end = kTextsEnd;
  for (size_t at = run.err.find(begin); at != std::string::npos; at = run.err.find(begin, at)) {
    at += begin.size();
    const size_t stop = run.err.find(end, at);
    // A begin marker without its end stops the search, and the unfinished text is dropped.
    if (stop == std::string::npos) break;
    frames.push_back(run.err.substr(at, stop - at));
    at = stop + end.size();
  }
  return frames;
}

void install_virtual_pad_commands() { launcher_debug_set_command_hook_for_tests(driver_test_command); }

void remove_virtual_pads() { pads().clear(); }

const std::vector<std::string> kProductRoadUnset = {"PSX_NO_LAUNCHER",  "PSX_HEADLESS",    "LNG_SCRIPT_NEXT",
                                                    "LNG_SMOKE_FRAMES", "LNG_FORCE_SCALE", "PSX_LAUNCHER_BOOT_TIMING",
                                                    "LNG_BOOT_TIMING",  "SDL_VIDEODRIVER", "LNG_NAV_ALWAYS",
                                                    PSX_CODEGEN_PROJECT_ROOT_ENV, PSX_CODEGEN_FORCE_SETUP_ENV};

std::string join_script(const std::vector<std::string>& commands) {
  std::string s;
  // The separator goes between commands only: "a" and "b" give "a;b", and an empty list gives an
  // empty string.
  for (const std::string& c : commands) s += (s.empty() ? "" : ";") + c;
  return s;
}

std::vector<std::string> typed(const std::string& text) {
  std::vector<std::string> r;
  // A text of 70 bytes becomes three commands of 31, 31 and 8 bytes; an empty text gives none.
  for (size_t at = 0; at < text.size(); at += 31) r.push_back("text:" + text.substr(at, 31));
  return r;
}

}  // namespace launcher_test
