/*
 * Runs a shell command in the background to compile overlays and hands the libraries it announces
 * to the overlay loader. A watch thread reads the child's output and queues each published path, a
 * prepare thread loads them one at a time, and autocompile_poll_main commits them on its caller's
 * thread and closes the run. s_out_lock guards the queues, the output and the per-run counters,
 * and s_publish_cv wakes the prepare thread. The state goes from idle to running in
 * autocompile_request, to done in the prepare thread, and back to idle in the poll. Failed runs
 * delay the next request by a growing wait.
 */
#include "runtime/overlay/autocompile.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/shell_job.h"
#include "runtime/interp/text_append.h"
#include "runtime/overlay/overlay_loader.h"

namespace {

constexpr size_t kOutRing = 8192;
// A longer line is not parsed in part; it counts as a parse failure of the run.
constexpr size_t kLineMax = 1023;
constexpr size_t kPathMax = 768;
constexpr size_t kTokenMax = 259;
constexpr int kChildNice = 10;
constexpr int kWatchWaitMs = 100;  // how soon the watch thread sees a stop or the leader's end
constexpr int kDrainMs = 1000;     // output still read after the leader's end
constexpr uint32_t kConsecutiveCap = 31;
constexpr uint64_t kBackoffCapMs = 300000;

enum State : int { kIdle = 0, kRunning = 1, kDone = 2 };

// One published library. It passes from the raw queue to the prepare thread, then to the ready
// queue and the poll, and whoever holds it last deletes it. prepared stays null until loading has
// succeeded.
struct PublishEntry {
  PreparedDll* prepared = nullptr;
  char path[kPathMax] = {};
};

char s_cmd[4096];
char s_cwd[512];
char s_cache_dir[512];
char s_captures[512];
char s_degraded[600];
bool s_configured_once = false;
bool s_reported_broken = false;

// Never destroyed: a run's threads may still use them while the process exits.
std::mutex& s_out_lock = *new std::mutex;
std::condition_variable& s_publish_cv = *new std::condition_variable;
// Atomic because it is read without the lock, while the prepare thread may be setting it to done.
std::atomic<int> s_state{kIdle};
pid_t s_proc = -1;  // the child while it runs
pid_t s_job = -1;   // its process group, until the run is finished
std::thread& s_prepare_thread = *new std::thread;
std::thread& s_watch_thread = *new std::thread;
std::atomic<bool> s_watch_stop{false};
std::string& s_out = *new std::string;  // the last 8,192 bytes of output
std::string& s_child_line = *new std::string;
bool s_child_line_overflow = false;
std::deque<PublishEntry*>& s_publish_raw = *new std::deque<PublishEntry*>;
// Holds at most one entry: the prepare thread waits until it is empty before it adds another.
std::deque<PublishEntry*>& s_publish_ready = *new std::deque<PublishEntry*>;
uint32_t s_publish_ready_count = 0;
// Covers the time when an entry has left the raw queue and is not yet in the ready one; without it
// the run would look finished during a load.
uint32_t s_publish_preparing = 0;
uint32_t s_publish_commit_active = 0;
// Set by the watch thread once no more paths can come. Together with an empty raw queue it ends
// the prepare thread.
bool s_publish_input_done = false;
bool s_publish_stop = false;
int s_exit_code = -1;
uint32_t s_shard_ok = 0, s_shard_fail = 0, s_shard_skipped = 0;
int s_shard_result_seen = 0;

// The counters from here to the last prepare time start from 0 with every request; the totals
// further down run on.
uint32_t s_publish_drops_run = 0, s_publish_parse_fail_run = 0, s_publish_load_fail_run = 0;
uint32_t s_publish_ready_highwater = 0, s_publish_prepare_count = 0, s_publish_prepare_fail = 0,
         s_publish_prepare_retry = 0, s_publish_prepare_giveup = 0;
uint64_t s_publish_prepare_total_us = 0, s_publish_prepare_max_us = 0, s_publish_prepare_last_us = 0;

uint32_t s_runs = 0, s_fails = 0, s_consecutive_fails = 0, s_rescans = 0, s_shard_fail_total = 0;
uint64_t s_retry_not_before_ms = 0;

// The only provider here: code_provider_active returns it whatever code_provider_init resolved.
const OverlayCodeProvider s_gcc = {"gcc", autocompile_configured, autocompile_request, autocompile_busy,
                                   autocompile_poll_main};

void copy_cut(char* dst, size_t size, const char* src) {
  std::snprintf(dst, size, "%s", src ? src : "");
}

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool all_digits(const char* p, const char* end) {
  if (p == end) return false;
  for (; p < end; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

// "PSX_SHARD_RESULT ok=%u failed=%u skipped=%u" followed only by white
// space and name=number tokens.
bool parse_result_line(const std::string& line, uint32_t* ok, uint32_t* failed, uint32_t* skipped) {
  static const char* const kKeys[] = {"PSX_SHARD_RESULT ok=", " failed=", " skipped="};
  uint32_t* out[] = {ok, failed, skipped};
  const char* p = line.c_str();
  const char* end = p + line.size();
  uint32_t values[3];
  for (int k = 0; k < 3; ++k) {
    size_t n = std::strlen(kKeys[k]);
    if (static_cast<size_t>(end - p) < n || std::strncmp(p, kKeys[k], n) != 0) return false;
    p += n;
    const char* digits = p;
    while (p < end && *p >= '0' && *p <= '9') ++p;
    // Ten digits are enough for 4294967295 and too few to overflow strtoull, so the range test
    // after the conversion catches everything from 4294967296 up.
    if (p == digits || p - digits > 10) return false;
    unsigned long long v = std::strtoull(std::string(digits, p).c_str(), nullptr, 10);
    if (v > 0xFFFFFFFFull) return false;
    values[k] = static_cast<uint32_t>(v);
  }
  while (p < end) {
    // White space must follow the last number, so "skipped=3x" is refused.
    if (!is_ws(*p)) return false;
    while (p < end && is_ws(*p)) ++p;
    if (p == end) break;
    const char* tok = p;
    while (p < end && !is_ws(*p)) ++p;
    const char* eq = static_cast<const char*>(std::memchr(tok, '=', static_cast<size_t>(p - tok)));
    // A token needs a name and at least one digit: "ms=120" passes, "=5" and "ms=" do not.
    if (eq == nullptr || eq == tok || !all_digits(eq + 1, p)) return false;
    for (const char* c = tok; c < eq; ++c) {
      if (!(std::isalnum(static_cast<unsigned char>(*c)) || *c == '_')) return false;
    }
  }
  // Written only once the whole line has passed, so a malformed line leaves the earlier counts
  // alone.
  for (int k = 0; k < 3; ++k) *out[k] = values[k];
  return true;
}

// One finished line of child output (lock held).
void finish_line() {
  if (s_child_line_overflow) {
    ++s_publish_parse_fail_run;
  } else if (parse_result_line(s_child_line, &s_shard_ok, &s_shard_fail, &s_shard_skipped)) {
    // A later valid result line overwrites the counts of an earlier one.
    s_shard_result_seen = 1;
  } else if (s_child_line.compare(0, 20, "PSX_SHARD_PUBLISHED ") == 0 && s_child_line.size() > 20) {
    // The prefix with its space is 20 characters long; all that follows is the path, spaces
    // included.
    const std::string path = s_child_line.substr(20);
    // The entry's array holds 768 bytes with the terminator, so the longest path accepted is 767.
    if (path.size() >= kPathMax) {
      ++s_publish_parse_fail_run;
    } else if (auto* e = new (std::nothrow) PublishEntry) {
      std::memcpy(e->path, path.c_str(), path.size() + 1);
      s_publish_raw.push_back(e);
      s_publish_cv.notify_one();
    } else {
      // A path lost for want of memory is counted, which makes the poll treat the run as failed.
      ++s_publish_drops_run;
    }
  }
  s_child_line.clear();
  s_child_line_overflow = false;
}

// Reads the child's output until every writer is gone. A process of the run
// that leaves its tree may hold the pipe open: once the leader has ended,
// the run's leftovers are killed and what they wrote is read for at most
// kDrainMs more. Shut-down stops the read within one wait.
void watch_thread(int fd, pid_t pid) {
  char buf[1024];
  bool leader_ended = false;
  std::chrono::steady_clock::time_point drain_deadline{};
  for (;;) {
    if (s_watch_stop.load()) break;
    pollfd p{fd, POLLIN, 0};
    // The timeout lets the loop notice a stop or the end of the leader even when the child prints
    // nothing.
    const int ready = poll(&p, 1, kWatchWaitMs);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) {
      // Checked only when no output is waiting, so what the child wrote before it ended is read
      // first.
      if (!leader_ended && platform::shell_job_leader_ended(pid)) {
        leader_ended = true;
        platform::shell_job_kill(pid);
        drain_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainMs);
      } else if (leader_ended && std::chrono::steady_clock::now() > drain_deadline) {
        break;
      }
      continue;
    }
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    std::lock_guard<std::mutex> lock(s_out_lock);
    for (ssize_t i = 0; i < n; ++i) {
      char c = buf[i];
      // Carriage returns are left out of the parsed line, but the kept output below still has
      // them.
      if (c == '\r') continue;
      if (c == '\n') {
        finish_line();
      } else if (s_child_line.size() < kLineMax) {
        s_child_line.push_back(c);
      } else {
        s_child_line_overflow = true;
      }
    }
    s_out.append(buf, static_cast<size_t>(n));
    // Drops the oldest bytes: 8,192 kept plus 1,024 new loses the first 1,024.
    if (s_out.size() > kOutRing) s_out.erase(0, s_out.size() - kOutRing);
  }
  close(fd);
  // On a stop the leader has been killed, and shut-down reaps it.
  int code = s_watch_stop.load() ? 128 + SIGKILL : platform::shell_job_wait_exit(pid);
  std::lock_guard<std::mutex> lock(s_out_lock);
  // Text without a final newline may have been cut off, so it is not parsed as a line and counts
  // as a failure.
  if (!s_child_line.empty() || s_child_line_overflow) {
    ++s_publish_parse_fail_run;
    s_child_line.clear();
    s_child_line_overflow = false;
  }
  if (s_proc == pid) s_proc = -1;
  // The exit code is stored under the same lock as the end-of-input flag, so whoever sees the run
  // end also sees its code.
  s_exit_code = code;
  s_publish_input_done = true;
  s_publish_cv.notify_all();
}

// Whole ticks per microsecond: at 10 MHz the divisor is 10 and 250 ticks are 25 us. The counter
// must run at 1 MHz or more, or the divisor would be 0.
uint64_t now_us() { return platform_perf_counter() / (platform_perf_frequency() / 1000000u); }

void publish_prepare_thread_main() {
  std::unique_lock<std::mutex> lock(s_out_lock);
  for (;;) {
    s_publish_cv.wait(lock, [] { return s_publish_stop || !s_publish_raw.empty() || s_publish_input_done; });
    // Holds back the next load until the previous library has been taken and its commit is over,
    // so prepared libraries do not pile up when the poll is slow.
    while (!s_publish_raw.empty() && !s_publish_stop &&
           (s_publish_commit_active != 0 || !s_publish_ready.empty())) {
      s_publish_cv.wait(lock);
    }
    if (s_publish_stop || (s_publish_raw.empty() && s_publish_input_done)) {
      // Set while the lock is held and just before returning, so the join in the poll is short. On
      // a stop the state is left to the thread that asked for it.
      if (!s_publish_stop) s_state.store(kDone);
      return;
    }
    if (s_publish_raw.empty()) continue;
    PublishEntry* e = s_publish_raw.front();
    s_publish_raw.pop_front();
    // Raised under the same lock as the pop, so no other thread can find the entry missing from
    // both the queue and this count.
    ++s_publish_preparing;
    // Loading runs without the lock; otherwise the watch thread could not take in output and the
    // pipe would fill up.
    lock.unlock();

    uint64_t started = now_us();
    PreparedDll* dll = overlay_loader_prepare_published(e->path);
    // Three attempts in all, 100 ms apart. A stop between them leaves the loop with no library.
    for (int retry = 0; dll == nullptr && retry < 2; ++retry) {
      {
        std::lock_guard<std::mutex> check(s_out_lock);
        if (s_publish_stop) break;
        ++s_publish_prepare_retry;
      }
      platform_sleep_ms(100);
      // The clock restarts, so the recorded time covers the last attempt only, without the waits.
      started = now_us();
      dll = overlay_loader_prepare_published(e->path);
    }
    uint64_t us = now_us() - started;

    lock.lock();
    --s_publish_preparing;
    ++s_publish_prepare_count;
    s_publish_prepare_total_us += us;
    s_publish_prepare_last_us = us;
    s_publish_prepare_max_us = std::max(s_publish_prepare_max_us, us);
    if (dll == nullptr) {
      ++s_publish_prepare_fail;
      ++s_publish_prepare_giveup;
      ++s_publish_load_fail_run;
      delete e;
      continue;
    }
    while (!s_publish_stop && !s_publish_ready.empty()) s_publish_cv.wait(lock);
    // Nobody will commit the library after a stop, so it is given back here.
    if (s_publish_stop) {
      lock.unlock();
      overlay_loader_discard_prepared(dll);
      delete e;
      return;
    }
    e->prepared = dll;
    s_publish_ready.push_back(e);
    // The queue was empty when the wait above ended, so the count is exactly 1.
    s_publish_ready_count = 1;
    s_publish_ready_highwater = std::max(s_publish_ready_highwater, s_publish_ready_count);
  }
}

// Empties both queues; false while a preparation or a commit runs.
bool publish_discard_all() {
  std::deque<PublishEntry*> raw, ready;
  {
    std::lock_guard<std::mutex> lock(s_out_lock);
    if (s_publish_commit_active != 0 || s_publish_preparing != 0) return false;
    // The entries are swapped out so that discarding libraries happens without the lock.
    raw.swap(s_publish_raw);
    ready.swap(s_publish_ready);
    s_publish_ready_count = 0;
    s_publish_cv.notify_all();
  }
  for (PublishEntry* e : raw) delete e;
  for (PublishEntry* e : ready) {
    overlay_loader_discard_prepared(e->prepared);
    delete e;
  }
  return true;
}

// Must be called without s_out_lock, which both threads need in order to finish. The joinable
// tests allow for a thread that was never started or is already joined.
void join_run_threads() {
  if (s_prepare_thread.joinable()) s_prepare_thread.join();
  if (s_watch_thread.joinable()) s_watch_thread.join();
}

void autocompile_note_failure() {
  ++s_fails;
  if (s_consecutive_fails < kConsecutiveCap) ++s_consecutive_fails;
  const uint32_t n = s_consecutive_fails;
  // Doubles with each failure in a row: 1 s, 2 s, 4 s, up to 256 s at the ninth; the tenth would
  // be 512 s and is cut to 300 s.
  const uint64_t delay = std::min<uint64_t>(1000ull << std::min<uint32_t>(n - 1, 18), kBackoffCapMs);
  s_retry_not_before_ms = platform_tick_ms() + delay;
  // Three failures in a row bring the warning, once per process: the flag is not cleared by a
  // later success.
  if (n >= 3 && !s_reported_broken) {
    s_reported_broken = true;
    autocompile_set_degraded(
        "overlay autocompile failed %u consecutive runs (last exit %d); nothing is being compiled to "
        "native code, so overlay execution stays in the interpreter. Check [runtime] "
        "overlay_autocompile_cmd in game.toml: every path in it must resolve from the process working "
        "directory.",
        n, s_exit_code);
    std::string tail;
    {
      std::lock_guard<std::mutex> lock(s_out_lock);
      tail = s_out.size() > kOutRing - 1 ? s_out.substr(s_out.size() - (kOutRing - 1)) : s_out;
    }
    std::printf(
        "psxbrenmark: WARNING: overlay autocompile has failed %u consecutive runs (last exit %d).\n"
        "  Nothing is being compiled to native code, so overlay execution stays in the interpreter and\n"
        "  frame times will be far worse than this build is capable of.\n"
        "  Check [runtime] overlay_autocompile_cmd in game.toml: every path in it must resolve from the\n"
        "  process working directory, and the recompiler and tools/compile_overlays.py it names must "
        "exist.\n"
        "  Last compiler output:\n%s%s",
        n, s_exit_code, tail.empty() ? "    (no output captured)\n" : tail.c_str(),
        !tail.empty() && tail.back() != '\n' ? "\n" : "");
    std::fflush(stdout);
  }
}

// One shell word from p (POSIX quoting: '...', "..." and backslashes);
// stops at unquoted white space. At most kTokenMax characters are kept.
std::string shell_word(const char** cursor) {
  const char* p = *cursor;
  std::string out;
  // Quoted and plain pieces that touch form one word, so "a b"'c'd gives a bcd. The cursor is left
  // on the white space or the end of the string.
  while (*p && !(*p == ' ' || *p == '\t' || *p == '\n')) {
    if (*p == '\'') {
      ++p;
      while (*p && *p != '\'') out.push_back(*p++);
      if (*p) ++p;
    } else if (*p == '"') {
      ++p;
      while (*p && *p != '"') {
        // Inside double quotes a backslash goes away only before these four characters; before any
        // other it is kept as text.
        if (*p == '\\' && (p[1] == '"' || p[1] == '\\' || p[1] == '$' || p[1] == '`')) ++p;
        out.push_back(*p++);
      }
      // A missing closing quote ends the word at the end of the string, and the test keeps p from
      // stepping past the terminator.
      if (*p) ++p;
    } else if (*p == '\\' && p[1]) {
      out.push_back(p[1]);
      p += 2;
    } else {
      out.push_back(*p++);
    }
  }
  *cursor = p;
  // Cut only after the whole word has been consumed, so the cursor is right even for a word that
  // is too long.
  if (out.size() > kTokenMax) out.resize(kTokenMax);
  return out;
}

bool exists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

// A program name as the shell would find it; "" when it does not resolve.
std::string resolve_program(const std::string& token) {
  if (token.find('/') != std::string::npos) {
    // A name with a slash is not searched on PATH; a relative one is taken from the command's
    // working directory, where the child will run.
    std::string path = token[0] == '/' || !s_cwd[0] ? token : std::string(s_cwd) + "/" + token;
    return exists(path) ? path : "";
  }
  const char* path_env = std::getenv("PATH");
  if (path_env == nullptr) return "";
  std::string all = path_env;
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    if (end > start) {
      std::string candidate = all.substr(start, end - start) + "/" + token;
      struct stat st;
      // Must be an executable regular file, so a directory of the same name does not end the
      // search.
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    start = end + 1;
  }
  return "";
}

void check_path_option(const char* option) {
  // Looks at the first place the option's text occurs in the command; a command without it is
  // fine. The value may follow after spaces or an equals sign. The check only reports and does not
  // stop later runs.
  const char* at = std::strstr(s_cmd, option);
  if (at == nullptr) return;
  const char* p = at + std::strlen(option);
  while (*p == ' ' || *p == '=') ++p;
  std::string value = shell_word(&p);
  if (value.empty()) return;
  std::string resolved = value[0] == '/' || !s_cwd[0] ? value : std::string(s_cwd) + "/" + value;
  if (exists(resolved)) return;
  autocompile_set_degraded(
      "overlay autocompile cannot start: %s \"%s\" does not exist (resolved to \"%s\"). Every compile "
      "will fail and overlay execution will stay in the interpreter. Fix the path in [runtime] "
      "overlay_autocompile_cmd, or build the recompiler where it points.",
      option, value.c_str(), resolved.c_str());
  std::printf(
      "psxbrenmark: WARNING: overlay autocompile %s \"%s\" does not exist (resolved to \"%s\").\n"
      "  Every overlay compile will fail and execution will stay in the interpreter.\n"
      "  Query the debug server's autocompile_status (\"degraded_reason\") to see this without a "
      "console.\n",
      option, value.c_str(), resolved.c_str());
  std::fflush(stdout);
}

const char* state_name(int s) {
  switch (s) {
    case kRunning: return "running";
    case kDone: return "done";
    default: return "idle";
  }
}

}  // namespace

extern "C" void autocompile_configure(const char* command, const char* cwd) {
  copy_cut(s_cmd, sizeof s_cmd, command);
  copy_cut(s_cwd, sizeof s_cwd, cwd);
  s_configured_once = true;
  if (!s_cmd[0]) return;
  const char* p = s_cmd;
  while (*p == ' ' || *p == '\t') ++p;
  // Only the first word is looked up. A failed lookup is reported, but the command stays
  // configured and requests still try it.
  std::string token = shell_word(&p);
  if (token.empty()) return;
  std::string resolved = resolve_program(token);
  if (!resolved.empty()) {
    std::printf("psxbrenmark: overlay autocompile interpreter: %s\n", resolved.c_str());
  } else {
    autocompile_set_degraded(
        "overlay autocompile interpreter \"%s\" does not resolve on PATH; every compile run will fail "
        "and overlay execution will stay in the interpreter.",
        token.c_str());
    std::printf("psxbrenmark: overlay autocompile interpreter '%s' does not resolve on PATH \xE2\x80\x94 "
                "every compile run will fail.\n",
                token.c_str());
  }
  std::fflush(stdout);
  check_path_option("--recompiler");
  check_path_option("--runtime-include");
}

extern "C" void autocompile_set_cache_paths(const char* cache_dir, const char* captures) {
  copy_cut(s_cache_dir, sizeof s_cache_dir, cache_dir);
  copy_cut(s_captures, sizeof s_captures, captures);
}

extern "C" int autocompile_configured(void) { return s_cmd[0] != '\0'; }

extern "C" int autocompile_busy(void) { return s_state.load() != kIdle; }

extern "C" int autocompile_request(void) {
  // The run state and the back-off time are shared with autocompile_poll_main without a lock, so
  // both belong on the same thread.
  if (!s_cmd[0] || s_state.load() != kIdle) return 0;
  if (s_retry_not_before_ms != 0 && platform_tick_ms() < s_retry_not_before_ms) return 0;
  // Clears what an earlier run left in the queues, before the flags below are reset for the new
  // one.
  if (!publish_discard_all()) return 0;
  {
    std::lock_guard<std::mutex> lock(s_out_lock);
    s_publish_drops_run = s_publish_parse_fail_run = s_publish_load_fail_run = 0;
    s_publish_ready_highwater = s_publish_prepare_count = s_publish_prepare_fail = 0;
    s_publish_prepare_retry = s_publish_prepare_giveup = 0;
    s_publish_prepare_total_us = s_publish_prepare_max_us = s_publish_prepare_last_us = 0;
    s_child_line.clear();
    s_child_line_overflow = false;
    s_out.clear();
    s_shard_ok = s_shard_fail = s_shard_skipped = 0;
    s_shard_result_seen = 0;
    s_publish_input_done = false;
    s_publish_stop = false;
    s_exit_code = -1;
  }
  s_watch_stop.store(false);
  // The child gets its own environment: the runtime's is not changed.
  std::vector<std::string> vars;
  if (s_cache_dir[0]) vars.push_back(std::string("PSX_OVERLAY_CACHE_DIR=") + s_cache_dir);
  if (s_captures[0]) vars.push_back(std::string("PSX_OVERLAY_CAPTURES=") + s_captures);
  vars.push_back("PSX_OVERLAY_LIVE_AUTOCOMPILE=1");
  vars.push_back("PSX_OVERLAY_FLAVOR=0");
  platform::ShellJob job;
  std::string error;
  // A child that does not start counts towards the back-off like a failed run, though not in the
  // number of runs.
  if (!platform::shell_job_start(s_cmd, s_cwd, platform::environment_with(vars), kChildNice, &job, &error)) {
    autocompile_note_failure();
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(s_out_lock);
    s_proc = job.pid;
  }
  s_job = job.pid;
  // Must come before the threads start: a short run could already be done, and setting this
  // afterwards would overwrite kDone and leave the run open for good.
  s_state.store(kRunning);
  ++s_runs;
  bool prepare_started = false;
  try {
    s_prepare_thread = std::thread(publish_prepare_thread_main);
    prepare_started = true;
    s_watch_thread = std::thread(watch_thread, job.output, job.pid);
  } catch (...) {
    // Thread creation may throw when the system has none left. The child is ended and whatever had
    // started is undone, so a later request finds the state idle.
    platform::shell_job_end(job.pid);
    // Normally the watch thread closes the pipe; here it never took it over.
    close(job.output);
    if (prepare_started) {
      {
        std::lock_guard<std::mutex> lock(s_out_lock);
        s_publish_stop = true;
        // The prepare thread may be asleep on the condition, and without the wake-up the join
        // below would not return.
        s_publish_cv.notify_all();
      }
      s_prepare_thread.join();
    }
    s_job = -1;
    s_state.store(kIdle);
    autocompile_note_failure();
    return 0;
  }
  return 1;
}

extern "C" void autocompile_poll_main(void) {
  if (!s_configured_once) return;
  PublishEntry* e = nullptr;
  {
    std::lock_guard<std::mutex> lock(s_out_lock);
    if (!s_publish_ready.empty()) {
      e = s_publish_ready.front();
      s_publish_ready.pop_front();
      --s_publish_ready_count;
      // Raised together with the pop, so the prepare thread does not take the emptied queue as
      // leave to load the next library before this one is committed.
      ++s_publish_commit_active;
    }
  }
  if (e != nullptr) {
    // At most one commit per call, made without the lock so that the watch thread can go on
    // reading.
    int r = overlay_loader_commit_published(e->prepared);
    delete e;
    std::lock_guard<std::mutex> lock(s_out_lock);
    if (r <= 0) ++s_publish_load_fail_run;
    --s_publish_commit_active;
    s_publish_cv.notify_all();
    ++s_rescans;
  }

  if (s_state.load() != kDone) return;
  {
    std::lock_guard<std::mutex> lock(s_out_lock);
    // The state turns to done once the last library is prepared, which may still sit in the ready
    // queue; a later call then commits it and closes the run.
    if (!s_publish_raw.empty() || !s_publish_ready.empty() || s_publish_preparing || s_publish_commit_active) {
      return;
    }
  }
  join_run_threads();
  platform::shell_job_end(s_job);  // whatever the child left behind ends with the run
  s_job = -1;
  bool known;
  bool failed;
  {
    std::lock_guard<std::mutex> lock(s_out_lock);
    if (!s_shard_result_seen) {
      // Looks for the last result in the kept output when no line was one by itself, for instance
      // because other text stood before it on the same line.
      size_t at = s_out.rfind("PSX_SHARD_RESULT");
      if (at != std::string::npos) {
        size_t end = s_out.find('\n', at);
        std::string line = s_out.substr(at, std::min<size_t>(end == std::string::npos ? s_out.size() - at : end - at, 255));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (parse_result_line(line, &s_shard_ok, &s_shard_fail, &s_shard_skipped)) s_shard_result_seen = 1;
      }
    }
    known = s_shard_result_seen != 0;
    if (known && s_shard_fail != 0) s_shard_fail_total += s_shard_fail;
    // An exit code of 0 is not enough: the run must also report its result with no failed shards,
    // and every published path must have been read, queued and loaded.
    failed = s_exit_code != 0 || !known || s_shard_fail != 0 || s_publish_drops_run != 0 ||
             s_publish_load_fail_run != 0 || s_publish_parse_fail_run != 0;
  }
  s_state.store(kIdle);
  // Done after a failed run too, since some of its shards may have been built.
  overlay_loader_rescan();
  ++s_rescans;
  if (failed) {
    autocompile_note_failure();
  } else {
    // One good run ends the back-off; the degraded reason, once set, stays.
    s_consecutive_fails = 0;
    s_retry_not_before_ms = 0;
  }
}

extern "C" void autocompile_shutdown(void) {
  if (!s_configured_once) return;
  {
    std::lock_guard<std::mutex> lock(s_out_lock);
    // Raised first, so that the prepare thread gives back the library it is loading instead of
    // queueing it.
    s_publish_stop = true;
    s_publish_cv.notify_all();
  }
  // Must be set before the kill: otherwise the watch thread could see the pipe close and wait for
  // the leader itself, which is left to the call after the join.
  s_watch_stop.store(true);
  platform::shell_job_kill(s_job);
  join_run_threads();
  platform::shell_job_end(s_job);
  s_job = -1;
  s_watch_stop.store(false);
  {
    std::lock_guard<std::mutex> lock(s_out_lock);
    s_proc = -1;
  }
  // With both threads joined no preparation is under way, so what is left in the queues can be
  // freed.
  publish_discard_all();
  s_state.store(kIdle);
}

extern "C" int autocompile_toolchain_available(void) {
  static int s_cached = -1;
  if (s_cached >= 0) return s_cached;
  // The answer is kept even when nothing is found, so a PATH changed later is not looked at again.
  s_cached = 0;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return 0;
  static const char* const kNames[] = {"gcc", "cc", "clang"};
  const char* p = path;
  while (*p && !s_cached) {
    const char* end = std::strchr(p, ':');
    size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
    // 479 characters plus the slash, the longest name and the terminator make 486, which fits the
    // 512-byte buffer.
    if (len >= 1 && len <= 479) {
      for (const char* name : kNames) {
        char candidate[512];
        std::snprintf(candidate, sizeof candidate, "%.*s/%s", static_cast<int>(len), p, name);
        if (FILE* f = std::fopen(candidate, "rb")) {
          std::fclose(f);
          s_cached = 1;
          break;
        }
      }
    }
    if (!end) break;
    p = end + 1;
  }
  return s_cached;
}

extern "C" const char* autocompile_degraded_reason(void) { return s_degraded[0] ? s_degraded : nullptr; }

extern "C" void autocompile_set_degraded(const char* fmt, ...) {
  // The first reason stays: later calls change nothing, so the reason shown is the earliest
  // problem.
  if (s_degraded[0]) return;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(s_degraded, sizeof s_degraded, fmt, ap);
  va_end(ap);
}

extern "C" void json_escape_into(char* out, size_t size, const char* in, size_t len) {
  if (out == nullptr || size == 0) return;
  size_t o = 0;
  // The longest escape takes 6 characters. Stopping with more than 8 left means that none is cut
  // in half and the terminator still fits.
  for (size_t i = 0; i < len && in && o + 8 < size; ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == '\r') continue;
    if (c == '\t') {
      out[o++] = '\\';
      out[o++] = 't';
    } else if (c == '\n') {
      out[o++] = '\\';
      out[o++] = 'n';
    } else if (c == '"' || c == '\\') {
      out[o++] = '\\';
      out[o++] = static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x80) {
      o += static_cast<size_t>(std::snprintf(out + o, size - o, "\\u%04x", c));
    } else {
      out[o++] = static_cast<char>(c);
    }
  }
  out[o] = '\0';
}

extern "C" int autocompile_status_json(char* buf, size_t size) {
  char reason[721];
  char tail[2049];
  std::string out_tail;
  uint32_t ready, highwater, preparing, count, fail, retry, giveup, ok, sfail, skipped;
  uint64_t total_us, max_us, last_us;
  int exit_code, seen;
  {
    std::lock_guard<std::mutex> lock(s_out_lock);
    // Copied with the counters under one lock, so they describe the same moment; escaping and
    // formatting wait until it is released.
    out_tail = s_out.size() > 900 ? s_out.substr(s_out.size() - 900) : s_out;
    ready = s_publish_ready_count;
    highwater = s_publish_ready_highwater;
    preparing = s_publish_preparing;
    count = s_publish_prepare_count;
    fail = s_publish_prepare_fail;
    retry = s_publish_prepare_retry;
    giveup = s_publish_prepare_giveup;
    total_us = s_publish_prepare_total_us;
    max_us = s_publish_prepare_max_us;
    last_us = s_publish_prepare_last_us;
    // Stays -1 from a request until the child's exit code is known; without any configuration 0 is
    // shown.
    exit_code = s_configured_once ? s_exit_code : 0;
    ok = s_shard_ok;
    sfail = s_shard_fail;
    skipped = s_shard_skipped;
    seen = s_shard_result_seen;
  }
  json_escape_into(reason, sizeof reason, s_degraded, std::strlen(s_degraded));
  json_escape_into(tail, sizeof tail, out_tail.data(), out_tail.size());
  uint64_t now = platform_tick_ms();
  // Compared first because the values are unsigned: a time already past gives 0 and not a huge
  // wait.
  uint64_t retry_ms = s_retry_not_before_ms > now ? s_retry_not_before_ms - now : 0;
  // The appender takes an int, so a larger size is cut to the largest one.
  psx_interp::TextAppender out(buf, static_cast<int>(size > 0x7FFFFFFF ? 0x7FFFFFFF : size));
  out.add("{\"degraded\":%d,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\",\"runs\":%u,"
          "\"fails\":%u,\"rescans\":%u,\"last_exit\":%d,\"consecutive_fails\":%u,\"retry_ms\":%llu,"
          "\"shard_ok\":%u,\"shard_fail\":%u,\"shard_skipped\":%u,\"shard_fail_total\":%u,"
          "\"shard_result_seen\":%d,\"publish_ready\":%u,\"publish_ready_highwater\":%u,"
          "\"publish_preparing\":%u,\"publish_prepare_count\":%u,\"publish_prepare_fail\":%u,"
          "\"publish_prepare_retry\":%u,\"publish_prepare_giveup\":%u,\"publish_prepare_total_us\":%llu,"
          "\"publish_prepare_max_us\":%llu,\"publish_prepare_last_us\":%llu,\"output_tail\":\"%s\"}",
          s_degraded[0] ? 1 : 0, reason, autocompile_configured(), state_name(s_state.load()), s_runs, s_fails,
          s_rescans, exit_code, s_consecutive_fails, static_cast<unsigned long long>(retry_ms), ok, sfail,
          skipped, s_shard_fail_total, seen, ready, highwater, preparing, count, fail, retry, giveup,
          static_cast<unsigned long long>(total_us), static_cast<unsigned long long>(max_us),
          static_cast<unsigned long long>(last_us), tail);
  return out.length();
}

extern "C" int code_provider_init(const char* backend, int gcc_toolchain_available) {
  return overlay_backend_resolve(backend, gcc_toolchain_available);
}

extern "C" const OverlayCodeProvider* code_provider_active(void) { return &s_gcc; }
