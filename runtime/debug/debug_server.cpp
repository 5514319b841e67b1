/*
 * Serves one request line per connection, with the work split over two threads. The I/O thread
 * accepts, reads the line, answers ping itself, and otherwise copies the line to s_io_req, raises
 * s_io_seq and sets the state to 1. The emulation thread takes it in debug_server_serve_pending,
 * runs the command into the reply buffer, and finish sets the state to 2; the I/O thread then
 * sends the reply and sets 0. The sequence number lets finish drop a reply that a newer request
 * has overtaken. debug_server_init has to come first, as it creates the mutex and the condition
 * variables.
 */
#include "runtime/debug/debug_server.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>

#include "platform/clock.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/host_hooks.h"
#include "runtime/core/psx_switch.h"
#include "runtime/debug/crash_report.h"
#include "runtime/debug/debug_cmd_bios.h"
#include "runtime/debug/debug_cmd_calls.h"
#include "runtime/debug/debug_cmd_probe.h"
#include "runtime/debug/debug_cmd_wtrace.h"
#include "runtime/debug/debug_commands.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_rings.h"
#include "runtime/debug/frame_recorder.h"
#include "runtime/debug/pc_probe.h"
#include "runtime/debug/phase_sampler.h"
#include "runtime/interp/lockstep.h"

namespace {

constexpr char kPong[] = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
constexpr char kBusy[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";
static_assert(sizeof kPong - 1 == 48 && sizeof kBusy - 1 == 40, "built-in reply sizes");

int s_port = DEBUG_SERVER_DEFAULT_PORT;
std::atomic<int> s_listen{PLATFORM_SOCKET_INVALID};
int s_listen_err = 0;
std::atomic<int> s_client{PLATFORM_SOCKET_INVALID};
PlatformThread s_io_thread = 0;
std::atomic<int> s_io_running{0};
uint64_t s_tcp_send_stall_ms = 0;
uint32_t s_wait_step_ms = 1000;
void (*s_take_hook)(void) = nullptr;

// Hand-over. The mutex guards the request, its sequence number and the
// state word; the state is also read without the lock by the idle poll.
bool s_sync_ready = false;
pthread_mutex_t s_io_mutex;
pthread_cond_t s_io_req_cv;
// Used for two conditions: serve waits on it for state 2, quit_after_reply for the state to leave
// 2. Each waiter therefore tests the state again after waking.
pthread_cond_t s_io_resp_cv;
// The state word is g_debug_io_state (debug_hooks.h): 0 idle, 1 request
// pending or running, 2 reply ready; the poll's fast path reads it without
// the lock.
int io_state() { return __atomic_load_n(&g_debug_io_state, __ATOMIC_ACQUIRE); }
// The release pairs with the acquire in io_state, so a thread that sees the new state without the
// lock also sees what was written before it.
void set_io_state(int v) { __atomic_store_n(&g_debug_io_state, v, __ATOMIC_RELEASE); }
char s_io_req[DEBUG_SERVER_LINE_MAX + 1];
uint64_t s_io_seq = 0;           // sequence number of the pending request
uint64_t s_running_seq = 0;      // the request the emulation thread runs
bool s_started = false;          // the poll serves (the hand-over exists)
bool s_quit_requested = false;   // set by quit; acted on after the hand-over

// Fields of the function-trace filter.
int s_fn_trace_active = 0;
uint32_t s_fn_trace_filter_lo = 0;
uint32_t s_fn_trace_filter_hi = 0xFFFFFFFFu;

// The poll's copy of the request: static, for the handlers may run on a
// guest fiber's small stack.
char s_poll_line[DEBUG_SERVER_LINE_MAX + 1];

bool create_sync() {
  if (s_sync_ready) return true;
  pthread_condattr_t ca;
  pthread_condattr_init(&ca);
  // deadline_after reads the monotonic clock, and a timed wait compares its deadline with the
  // condition's own clock. With the default clock the two would not match.
  pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
  bool ok = pthread_mutex_init(&s_io_mutex, nullptr) == 0;
  ok = ok && pthread_cond_init(&s_io_req_cv, &ca) == 0;
  ok = ok && pthread_cond_init(&s_io_resp_cv, &ca) == 0;
  pthread_condattr_destroy(&ca);
  s_sync_ready = ok;
  return ok;
}

const char* env_text(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

void read_switches() {
  if (const char* v = env_text("PSX_RECORD_FRAME")) {
    debug_rec_arm_frame(std::strtoll(v, nullptr, 0));
  }
  if (const char* v = env_text("PSX_READ_WATCH")) {
    // Works on a copy, for the comma is overwritten to split the text. "0x100,0x200" gives lo 256
    // and hi 512; without a comma no watch is set.
    char text[64];
    std::snprintf(text, sizeof text, "%s", v);
    if (char* comma = std::strchr(text, ',')) {
      *comma = '\0';
      uint32_t lo = static_cast<uint32_t>(std::strtoul(text, nullptr, 0));
      uint32_t hi = static_cast<uint32_t>(std::strtoul(comma + 1, nullptr, 0));
      debug_read_watch_set(lo, hi);
    }
  }
  const char* intro = std::getenv("PSX_QX_INTRO_PROBE");
  const bool intro_on = psx_switch_eval(PSX_SW_FLAG, intro) != 0;
  const char* list = env_text("PSX_PC_PROBE");
  if (intro_on || list) {
    pc_probe_reset(48);
    if (intro_on) {
      // The switch's value also picks the probe set: 2 to 5 have their own, and other numbers, or
      // text that is no number, take the default one.
      switch (std::strtol(intro, nullptr, 0)) {
        case 2: pc_probe_arm_qx_intro_ot_defaults(); break;
        case 3: pc_probe_arm_qx_intro_wood_defaults(); break;
        case 4: pc_probe_arm_qx_intro_depth_defaults(); break;
        case 5: pc_probe_arm_qx_intro_wood_dl_defaults(); break;
        default: pc_probe_arm_qx_intro_defaults(); break;
      }
    }
    if (list) pc_probe_parse_list(list);
    if (pc_probe_count() > 0) {
      pc_probe_set_armed(1);
      std::printf("psxbrenmark: pc_probe armed (%d pcs)\n", pc_probe_count());
    }
  }
}

// Resets the filter first, so a missing or malformed variable leaves it inactive over the full
// range. "0x1000-0x2000" activates it with lo 0x1000 and hi 0x2000; an upper end not above the
// lower one is refused.
void read_fn_filter() {
  s_fn_trace_active = 0;
  s_fn_trace_filter_lo = 0;
  s_fn_trace_filter_hi = 0xFFFFFFFFu;
  const char* v = env_text("PSX_FN_FILTER");
  if (!v) return;
  char* end = nullptr;
  unsigned long lo = std::strtoul(v, &end, 0);
  if (end == v) return;
  const char* p = end;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != ',' && *p != '-' && *p != ':' && *p != ';') return;
  ++p;
  while (*p == ' ' || *p == '\t') ++p;
  unsigned long hi = std::strtoul(p, &end, 0);
  if (end == p || hi <= lo) return;
  s_fn_trace_filter_lo = static_cast<uint32_t>(lo);
  s_fn_trace_filter_hi = static_cast<uint32_t>(hi);
  s_fn_trace_active = 1;
}

// Reads one line; false when the client left or stalled before a newline.
bool read_line(int fd, char* line) {
  size_t held = 0;
  while (held < DEBUG_SERVER_LINE_MAX) {
    long n = platform_socket_recv(fd, line + held, DEBUG_SERVER_LINE_MAX - held);
    if (n <= 0) return false;
    held += static_cast<size_t>(n);
    // Only the bytes just received are searched, as earlier ones held no newline. A line that
    // fills the buffer without one is taken as it stands.
    if (std::memchr(line + held - static_cast<size_t>(n), '\n', static_cast<size_t>(n))) break;
  }
  debug_server_frame_line(line, held);
  return true;
}

// The I/O thread answers ping itself: "cmd" exactly ping, or no "cmd" and
// the word in double quotes anywhere.
bool is_ping(const char* line) {
  char name[64];
  if (json_get_str(line, "cmd", name, sizeof name)) return std::strcmp(name, "ping") == 0;
  return std::strstr(line, "\"ping\"") != nullptr;
}

void send_all(int fd, const char* data, size_t size) {
  while (size) {
    long n = platform_socket_send(fd, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

timespec deadline_after(uint32_t ms) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += static_cast<time_t>(ms / 1000u);
  ts.tv_nsec += static_cast<long>(ms % 1000u) * 1000000L;
  // Both parts are below one second, so one carry is enough: 1,500 ms after 10.7 s makes 11 s and
  // 1,200,000,000 ns, which becomes 12.2 s.
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

void serve(int fd) {
  static char line[DEBUG_SERVER_LINE_MAX + 1];
  if (!read_line(fd, line)) return;
  if (is_ping(line)) {
    send_all(fd, kPong, sizeof kPong - 1);
    return;
  }
  pthread_mutex_lock(&s_io_mutex);
  std::memcpy(s_io_req, line, std::strlen(line) + 1);
  // The new number makes an earlier, timed-out request stale. Setting the state to 1 also discards
  // a late reply that was left at 2 with no client to take it.
  ++s_io_seq;
  set_io_state(1);
  pthread_cond_signal(&s_io_req_cv);
  uint32_t waited = 0;
  while (io_state() != 2 && s_io_running.load()) {
    timespec until = deadline_after(s_wait_step_ms);
    if (pthread_cond_timedwait(&s_io_resp_cv, &s_io_mutex, &until) == ETIMEDOUT) {
      // Each time-out counts as 1,000 whatever the real step: after 30 of them waited is 30,000,
      // and the 31st ends the wait. Other wake-ups do not count.
      if (waited > 29000) break;
      waited += 1000;
    }
  }
  const bool ready = io_state() == 2;
  pthread_mutex_unlock(&s_io_mutex);
  if (!ready) {
    send_all(fd, kBusy, sizeof kBusy - 1);
    return;
  }
  // While the state is 2 nobody writes the reply: it is sent unlocked.
  size_t len = 0;
  const char* data = debug_reply_data(&len);
  if (len) send_all_blocking(fd, data, len);
  pthread_mutex_lock(&s_io_mutex);
  if (io_state() == 2) set_io_state(0);
  pthread_cond_broadcast(&s_io_resp_cv);  // a quit waits for its reply to go out
  pthread_mutex_unlock(&s_io_mutex);
}

void io_thread_main(void*) {
  while (s_io_running.load()) {
    int fd = platform_socket_accept(s_listen.load());
    if (fd < 0) {
      if (!s_io_running.load()) break;
      platform_thread_sleep_ms(5);
      continue;
    }
    s_client.store(fd);
    // The client is stored before the flag is read again, while debug_server_shutdown clears the
    // flag before it reads the client. Whichever comes first, one side shuts this socket down, so
    // the join cannot be held up by a silent client.
    if (!s_io_running.load()) platform_socket_shutdown(fd);
    platform_socket_set_recv_timeout(fd, 5000);
    serve(fd);
    // Cleared before the close, since the system may give the descriptor's number to another file
    // afterwards.
    s_client.store(PLATFORM_SOCKET_INVALID);
    platform_socket_close(fd);
  }
}

// Command name: "cmd", else the line itself (63 characters, trailing
// spaces and carriage returns dropped).
void command_name(const char* line, char* name) {
  if (json_get_str(line, "cmd", name, 64)) return;
  // A bare line serves as the command name: "quit \r" becomes "quit". The trimming keeps at least
  // one character.
  size_t n = 0;
  for (; n < 63 && line[n]; ++n) name[n] = line[n];
  name[n] = '\0';
  while (n > 1 && (name[n - 1] == ' ' || name[n - 1] == '\r')) name[--n] = '\0';
}

// Runs one request line into the reply buffer: its command, or the error
// reply of an unknown one.
void run_line(const char* line) {
  debug_reply_begin();
  // An empty line runs nothing but still passes through begin and end, so the caller can complete
  // the request and the client need not wait for the time-out.
  if (line[0]) {
    char name[64];
    command_name(line, name);
    int id = 0;
    debug_field_int(line, "id", &id);
    if (const DebugCommand* c = debug_command_find(name)) {
      ls_suppress_begin();
      c->handler(id, line);
      ls_suppress_end();
    } else {
      send_error(id, "unknown command");
    }
  }
  debug_reply_end();
}

// Publishes the reply of request seq. If request 7 timed out and 8 is pending, finish(7) changes
// nothing and the next poll takes 8.
void finish(uint64_t seq) {
  pthread_mutex_lock(&s_io_mutex);
  // A reply is ready only for the request still pending; a stale one (its
  // client already had the busy reply and a newer request waits) is dropped.
  if (io_state() == 1 && s_io_seq == seq) {
    set_io_state(2);
    pthread_cond_signal(&s_io_resp_cv);
  }
  pthread_mutex_unlock(&s_io_mutex);
}

// Opens the listener and starts the I/O thread; false when the socket
// cannot be had (the error is kept).
bool start_listening() {
  int fd = platform_socket_tcp();
  if (fd < 0) {
    s_listen_err = platform_socket_error();
    std::printf("psxbrenmark: debug server socket() FAILED\n");
    return false;
  }
  if (platform_socket_bind_loopback(fd, s_port) != 0 || platform_socket_listen(fd, 16) != 0) {
    // Read before the close below, which could replace the error.
    s_listen_err = platform_socket_error();
    std::printf("psxbrenmark: debug server bind(%d) FAILED\n", s_port);
    platform_socket_close(fd);
    return false;
  }
  s_listen.store(fd);
  std::printf("psxbrenmark: debug server LISTENING on 127.0.0.1:%d\n", s_port);
  phase_sampler_start();
  if (create_sync() && debug_reply_reserve()) {
    s_started = true;
    // Set before the thread starts, because its loop tests the flag at once and would end on 0.
    s_io_running.store(1);
    if (!platform_thread_start(&s_io_thread, "psx-dbg-io", io_thread_main, nullptr)) {
      s_io_running.store(0);
      s_io_thread = 0;
    }
  }
  return true;
}

// quit's steps after its reply: the shut-down joins the I/O thread, which
// must not still be sending that reply.
[[noreturn]] void quit_after_reply() {
  pthread_mutex_lock(&s_io_mutex);
  // The broadcast in serve ends this wait once the state is 0; the 100 ms limit only makes the
  // loop look at both conditions again.
  while (io_state() == 2 && s_io_running.load()) {
    timespec until = deadline_after(100);
    pthread_cond_timedwait(&s_io_resp_cv, &s_io_mutex, &until);
  }
  pthread_mutex_unlock(&s_io_mutex);
  psx_crash_trace_set_exit_origin("tcp_quit");
  debug_server_shutdown();
  std::exit(0);
}

}  // namespace

int32_t g_debug_io_state = 0;

extern "C" {

int debug_server_init(int port) {
  if (port > 0) s_port = port;
  read_switches();
  // An open listener is kept and only the set-up below is repeated. The switches above are read
  // first, so they take effect even when the socket fails.
  if (s_listen.load() < 0 && !start_listening()) {
    std::fflush(stdout);
    return 0;
  }
  fntrace_arm_from_env("PSX_FNTRACE_ARM");
  fn_rings_alloc();
  frame_recorder_alloc_history();
  wtrace_server_init();
  evcb_server_init();
  regtrace_server_init();
  read_fn_filter();
  frame_recorder_clear_snapshots();
  std::fflush(stdout);
  return 1;
}

void debug_server_serve_pending(void) {
  // A poll reached from inside a running handler returns here; otherwise it would begin a second
  // reply in the middle of the first.
  if (!s_started || debug_reply_in_command()) return;
  pthread_mutex_lock(&s_io_mutex);
  if (io_state() != 1) {
    pthread_mutex_unlock(&s_io_mutex);
    return;
  }
  // The line and its number are copied under one lock, for after a time-out the I/O thread may
  // overwrite s_io_req while the handler still reads its line.
  std::memcpy(s_poll_line, s_io_req, sizeof s_poll_line);
  const uint64_t seq = s_io_seq;
  pthread_mutex_unlock(&s_io_mutex);

  s_running_seq = seq;
  s_quit_requested = false;
  if (s_take_hook) s_take_hook();
  run_line(s_poll_line);
  finish(seq);
  // Comes after finish, because the I/O thread can send the reply to quit only once the state is
  // 2.
  if (s_quit_requested) quit_after_reply();
}

void debug_server_complete_for_halt(void) {
  if (!s_started || !debug_reply_in_command()) return;
  debug_reply_end();
  finish(s_running_seq);
}

void debug_server_shutdown(void) {
  s_io_running.store(0);
  const int listen_fd = s_listen.exchange(PLATFORM_SOCKET_INVALID);
  platform_socket_shutdown(listen_fd);
  platform_socket_shutdown(s_client.load());
  if (s_io_thread) {
    if (s_sync_ready) {
      // The flag was cleared without the lock. Taking it here means that serve either has yet to
      // test the flag or is already waiting and gets the broadcast, so the wake-up is not lost.
      pthread_mutex_lock(&s_io_mutex);
      pthread_cond_broadcast(&s_io_resp_cv);
      pthread_mutex_unlock(&s_io_mutex);
    }
    platform_thread_join(s_io_thread);
    s_io_thread = 0;
  }
  // Closed only after the join, so the I/O thread cannot call accept on a descriptor number that
  // has been reused.
  platform_socket_close(listen_fd);
}

void debug_server_get_status(int* listening, int* port, int* last_error) {
  if (listening) *listening = s_listen.load() >= 0;
  if (port) *port = s_port;
  if (last_error) *last_error = s_listen_err;
}

int debug_server_is_connected(void) { return 0; }
uint64_t debug_server_get_tcp_stall_ms(void) { return s_tcp_send_stall_ms; }
uint32_t debug_server_get_tcp_drops(void) { return 0; }

uint64_t send_all_blocking(int socket, const char* data, uint64_t length) {
  const uint64_t start = platform_tick_ms();
  platform_socket_set_blocking(socket, 1);
  platform_socket_set_send_timeout(socket, 2000);
  while (length) {
    // Tested only between pieces, so a send begun just before 15 s can stretch the total to about
    // 17 s.
    if (platform_tick_ms() - start > 15000) break;
    const size_t piece = length > 1048576u ? 1048576u : static_cast<size_t>(length);
    long n = platform_socket_send(socket, data, piece);
    if (n <= 0) break;
    data += n;
    length -= static_cast<uint64_t>(n);
    starvation_watchdog_heartbeat();
  }
  platform_socket_set_blocking(socket, 0);
  const uint64_t spent = platform_tick_ms() - start;
  s_tcp_send_stall_ms += spent;
  return spent;
}

int debug_server_fn_filter(uint32_t* lo, uint32_t* hi) {
  if (lo) *lo = s_fn_trace_filter_lo;
  if (hi) *hi = s_fn_trace_filter_hi;
  return s_fn_trace_active;
}

void debug_server_set_fn_filter(int active, uint32_t lo, uint32_t hi) {
  s_fn_trace_active = active != 0;
  s_fn_trace_filter_lo = lo;
  s_fn_trace_filter_hi = hi;
}

void handle_quit(int id, const char*) {
  send_ok(id);
  s_quit_requested = true;
}

uint64_t debug_server_request_seq(void) {
  if (!s_sync_ready) return 0;
  // A ping does not raise this number, as the I/O thread answers it without a hand-over.
  pthread_mutex_lock(&s_io_mutex);
  const uint64_t seq = s_io_seq;
  pthread_mutex_unlock(&s_io_mutex);
  return seq;
}

size_t debug_server_frame_line(char* bytes, size_t held) {
  bytes[held] = '\0';
  // Bytes after the first line feed are dropped: "ab\r\ncd" is cut to 3 bytes, then loses the
  // carriage return and gives "ab" with length 2.
  if (const char* nl = static_cast<const char*>(std::memchr(bytes, '\n', held))) held = static_cast<size_t>(nl - bytes);
  if (held && bytes[held - 1] == '\r') --held;
  bytes[held] = '\0';
  return held;
}

const char* debug_server_run_line_for_tests(const char* line, size_t* length) {
  *length = 0;
  if (!debug_reply_reserve() || debug_reply_in_command()) return nullptr;
  run_line(line);
  s_quit_requested = false;  // a quit only ends a served request
  return debug_reply_data(length);
}

// Changes the length of a step, not their number: at 1 ms the busy reply comes after roughly 31
// ms.
void debug_server_set_wait_step_ms_for_tests(uint32_t ms) { s_wait_step_ms = ms ? ms : 1; }
void debug_server_set_take_hook_for_tests(void (*hook)(void)) { s_take_hook = hook; }

}  // extern "C"
