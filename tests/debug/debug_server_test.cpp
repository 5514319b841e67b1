/*
 * Runs the debug server over real loopback connections and checks what a client receives, also
 * when one side stalls or leaves. The server's I/O thread reads a request and posts it;
 * debug_server_poll runs it on the emulation thread, and the I/O thread sends the reply. The
 * Server fixture supplies a thread that polls. Tests that need a hung or exactly timed emulator
 * stop that thread first and then poll themselves or not at all, so that there is one polling
 * thread at a time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "debug_test_util.h"
#include "platform/socket.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/debug_rings.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/pc_probe.h"
#include "runtime/memory/memory.h"
#include "support/test_support.h"

namespace {

// The I/O thread answers a ping itself, with id 0 even when the request carries id 5.
const std::string kPong = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
const std::string kBusy = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// A test thread plays the emulation thread: it polls until stopped.
class Server : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = dbgtest::free_port();
    ASSERT_GT(port_, 0);
    ASSERT_EQ(debug_server_init(port_), 1);
    StartEmu();
  }
  void TearDown() override {
    StopEmu();
    debug_server_shutdown();
  }
  void StartEmu() {
    // Set before the thread starts, or its loop could see false and end at once.
    run_ = true;
    emu_ = std::thread([this] {
      while (run_) {
        debug_server_poll();
        std::this_thread::yield();
      }
    });
  }
  void StopEmu() {
    run_ = false;
    // Some tests stop the thread themselves and TearDown does so again, so a second call must find
    // nothing to join.
    if (emu_.joinable()) emu_.join();
  }
  std::string Ask(const std::string& text) { return dbgtest::request(port_, text); }

  int port_ = 0;
  std::atomic<bool> run_{false};
  std::thread emu_;
};

// The ping shortcut needs the quoted word: a bare ping is an ordinary command, run by the
// emulation thread, and returns the frame and miss counts. Once "cmd" is present, a quoted ping in
// another field no longer matters. Command names must match whole and in exact case, so read is
// not taken for read_ram.
TEST_F(Server, WireProtocol) {
  struct Case {
    std::string line;
    std::string reply;
  } const cases[] = {
      {"{\"cmd\":\"ping\",\"id\":5}\n", kPong},
      {"{\"x\":\"ping\"}\n", kPong},                               // no "cmd": the quoted word anywhere
      {"{\"cmd\":\"frame\",\"id\":2,\"note\":\"ping\"}\n", "{\"id\":2,\"ok\":true,\"frame\":0}\n"},
      {"ping\n", "{\"id\":0,\"ok\":true,\"frame\":0,\"dispatch_miss_total\":0,\"dispatch_miss_unique\":0}\n"},
      {"{\"cmd\":\"frame\",\"id\":0x10}\n", "{\"id\":16,\"ok\":true,\"frame\":0}\n"},
      {"{\"cmd\":\"frame\",\"id\":\"0x10\"}\n", "{\"id\":16,\"ok\":true,\"frame\":0}\n"},
      {"{\"cmd\":\"frame\",\"id\":010}\n", "{\"id\":8,\"ok\":true,\"frame\":0}\n"},
      {"{\"cmd\":\"frame\",\"id\":-3}\n", "{\"id\":-3,\"ok\":true,\"frame\":0}\n"},
      {"{\"cmd\":\"frame\",\"id\":true}\n", "{\"id\":0,\"ok\":true,\"frame\":0}\n"},
      {"{\"cmd\":\"frame\"}\n", "{\"id\":0,\"ok\":true,\"frame\":0}\n"},
      {"frame\r\n", "{\"id\":0,\"ok\":true,\"frame\":0}\n"},
      {"frame  \r\n", "{\"id\":0,\"ok\":true,\"frame\":0}\n"},
      {"frame\nping\n", "{\"id\":0,\"ok\":true,\"frame\":0}\n"},     // one request per connection
      {"\n", ""},
      {"\r\n", ""},
      {"{\"cmd\":\"read\",\"id\":4}\n", "{\"id\":4,\"ok\":false,\"error\":\"unknown command\"}\n"},
      {"Ping\n", "{\"id\":0,\"ok\":false,\"error\":\"unknown command\"}\n"},
      {"{\"cmd\":\"READ_RAM\",\"id\":1}\n", "{\"id\":1,\"ok\":false,\"error\":\"unknown command\"}\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(c.line), c.reply) << c.line;
}

TEST_F(Server, PingNeverReachesTheEmulationThread) {
  StopEmu();
  EXPECT_EQ(Ask("{\"cmd\":\"ping\"}\n"), kPong);
  // The counter counts requests posted to the emulation thread, so 0 shows that the ping was not
  // posted.
  EXPECT_EQ(debug_server_request_seq(), 0u);
}

TEST_F(Server, LongLinesRunOnTheirFirst8191Bytes) {
  auto line = [](size_t pad) {
    return "{\"cmd\":\"record_frame\",\"pad\":\"" + std::string(pad, 'x') + "\",\"frame\":12}";
  };
  // The text around the padding is 42 characters, so this line is 8,042 long and its frame field
  // lies before the cut.
  Ask(line(8000) + "\n");
  EXPECT_EQ(debug_rec_frame(), 12);
  // 9,000 characters without a newline: the field past the cut is not seen.
  dbgtest::request_half_closed(port_, line(9000 - 40));
  // Here the frame field starts near offset 8,990. The command still runs on the shortened line
  // and, finding no frame, disarms the recorder.
  EXPECT_EQ(debug_rec_frame(), -1);
  EXPECT_EQ(Ask("frame\n"), "{\"id\":0,\"ok\":true,\"frame\":0}\n");
}

TEST_F(Server, ClientsThatStallLeaveOrBreakOffDoNotHurt) {
  // A slow client holds the I/O thread; the poll returns at once meanwhile.
  int slow = platform_socket_connect_loopback(port_);
  ASSERT_GE(slow, 0);
  ASSERT_EQ(platform_socket_send(slow, "{\"cmd\":\"fra", 11), 11);
  StopEmu();
  const auto t0 = Clock::now();
  for (int i = 0; i < 100000; ++i) debug_server_poll();
  EXPECT_LT(seconds_since(t0), 0.5);
  StartEmu();
  platform_socket_close(slow);  // left before its newline: no reply, no harm
  EXPECT_EQ(Ask("frame\n"), "{\"id\":0,\"ok\":true,\"frame\":0}\n");

  // Half-closed before a newline: nothing is run, nothing is sent.
  EXPECT_EQ(dbgtest::request_half_closed(port_, "{\"cmd\":\"record_frame\",\"frame\":3}"), "");
  EXPECT_EQ(Ask("frame\n"), "{\"id\":0,\"ok\":true,\"frame\":0}\n");

  // A client that leaves in the middle of a 4 MiB reply.
  StopEmu();
  dbgtest::init_memory();
  StartEmu();
  for (int round = 0; round < 3; ++round) {
    int fd = platform_socket_connect_loopback(port_);
    ASSERT_GE(fd, 0);
    const std::string req = "{\"cmd\":\"read_ram\",\"addr\":\"0x80000000\",\"len\":2097152}\n";
    ASSERT_EQ(platform_socket_send(fd, req.data(), req.size()), static_cast<long>(req.size()));
    char buf[4096];
    // Waiting for the first bytes makes sure that the reply is under way when the connection
    // closes.
    ASSERT_GT(platform_socket_recv(fd, buf, sizeof buf), 0);
    platform_socket_close(fd);
  }
  const std::string whole = Ask("{\"cmd\":\"read_ram\",\"addr\":\"0x80000000\",\"len\":2097152}\n");
  // Two hexadecimal digits per byte make 4,194,304 characters, plus the surrounding text and its
  // newline.
  EXPECT_EQ(whole.size(), 2097152u * 2 + std::string("{\"id\":0,\"ok\":true,\"addr\":\"0x80000000\",\"len\":2097152,\"hex\":\"\"}\n").size());
  EXPECT_EQ(Ask("{\"cmd\":\"read_ram\"}\n"), "{\"id\":0,\"ok\":false,\"error\":\"missing addr\"}\n");
  EXPECT_EQ(Ask("{\"cmd\":\"write_ram\",\"addr\":\"zz\"}\n"), "{\"id\":0,\"ok\":false,\"error\":\"missing val\"}\n");
  EXPECT_EQ(Ask("{\"cmd\":\"frame\",\"id\":}\n"), "{\"id\":0,\"ok\":true,\"frame\":0}\n");
}

TEST_F(Server, BusyReplyAndStaleRequests) {
  debug_server_set_wait_step_ms_for_tests(5);
  // Nobody polls: the client gets the busy reply after 31 time-outs.
  StopEmu();
  const auto t0 = Clock::now();
  EXPECT_EQ(Ask("{\"cmd\":\"frame\",\"id\":1}\n"), kBusy);
  // 31 time-outs of 5 ms make 155 ms, so this bound sits just below the full wait.
  EXPECT_GE(seconds_since(t0), 0.150);
  // A newer request replaces the one nobody picked up.
  std::string reply2;
  // Ask blocks until its reply comes, so it gets its own thread while this one waits for the post
  // and then polls once.
  std::thread second([&] { reply2 = Ask("{\"cmd\":\"frame\",\"id\":2}\n"); });
  while (debug_server_request_seq() < 2) std::this_thread::yield();
  debug_server_poll();
  second.join();
  EXPECT_EQ(reply2, "{\"id\":2,\"ok\":true,\"frame\":0}\n");

  // A request still running when its client gave up: its reply is dropped,
  // and the newer request posted meanwhile is answered with its own reply.
  static std::atomic<int> phase{0};
  // A lambda without captures can reach phase because phase is static. Phase 1 makes the hook hold
  // the next request taken, 2 reports that it is held, 3 lets it go, and 4 ends the polling loop.
  // After phase 1 the hook returns at once, so request 4 is not held.
  debug_server_set_take_hook_for_tests([] {
    if (phase.load() != 1) return;
    phase = 2;
    while (phase.load() != 3) std::this_thread::yield();
  });
  phase = 1;
  std::string reply3, reply4;
  std::thread third([&] { reply3 = Ask("{\"cmd\":\"frame\",\"id\":3}\n"); });
  std::thread emu([] {
    while (phase.load() != 4) debug_server_poll();
  });
  while (phase.load() != 2) std::this_thread::yield();  // request 3 is running
  // Request 3 is still held, so its client can return only because its wait ran out.
  third.join();
  EXPECT_EQ(reply3, kBusy);
  std::thread fourth([&] { reply4 = Ask("{\"cmd\":\"frame\",\"id\":4}\n"); });
  while (debug_server_request_seq() < 4) std::this_thread::yield();
  // Request 4 has to be posted before this, or no newer request would exist for the stale reply to
  // be confused with.
  phase = 3;  // request 3 completes now: stale
  fourth.join();
  phase = 4;
  emu.join();
  EXPECT_EQ(reply4, "{\"id\":4,\"ok\":true,\"frame\":0}\n");
  // The hook belongs to the server, not to the fixture, so it would otherwise stay set after this
  // test.
  debug_server_set_take_hook_for_tests(nullptr);
}

// A lone brace leaves the request unfinished, so the connection does not end by itself and
// shutdown has to break it off. The port is still reported afterwards, though nothing listens on
// it.
TEST_F(Server, ShutdownWakesAReceivingIoThread) {
  int slow = platform_socket_connect_loopback(port_);
  ASSERT_GE(slow, 0);
  ASSERT_EQ(platform_socket_send(slow, "{", 1), 1);
  std::this_thread::yield();
  StopEmu();
  const auto t0 = Clock::now();
  debug_server_shutdown();
  EXPECT_LT(seconds_since(t0), 2.0);
  platform_socket_close(slow);
  int listening = 1, port = 0;
  debug_server_get_status(&listening, &port, nullptr);
  EXPECT_EQ(listening, 0);
  EXPECT_EQ(port, port_);
  EXPECT_EQ(platform_socket_connect_loopback(port_), -1);
}

// A sequence number of 1 means that the I/O thread has posted the request, and with nobody polling
// no result can come. Shutdown has to end that wait itself. TearDown then shuts down a second
// time, which must do no harm.
TEST_F(Server, ShutdownWakesAWaitingIoThread) {
  StopEmu();
  std::string reply = "unset";
  std::thread client([&] { reply = Ask("{\"cmd\":\"frame\"}\n"); });
  while (debug_server_request_seq() < 1) std::this_thread::yield();
  const auto t0 = Clock::now();
  debug_server_shutdown();
  EXPECT_LT(seconds_since(t0), 2.0);
  client.join();
  EXPECT_EQ(reply, "") << "the client's connection is shut down too";
}

TEST(ServerNotStarted, EveryEntryIsHarmless) {
  debug_server_poll();
  int listening = -1, port = -1, err = -1;
  debug_server_get_status(&listening, &port, &err);
  EXPECT_EQ(listening, 0);
  // This is the port reported before a debug_server_init. As shutdown keeps the last port, the
  // test needs a process in which no server was started earlier.
  EXPECT_EQ(port, 4370);
  EXPECT_EQ(err, 0);
  debug_server_get_status(nullptr, nullptr, nullptr);
  debug_server_shutdown();
  EXPECT_EQ(debug_server_is_connected(), 0);
  EXPECT_EQ(debug_server_get_tcp_stall_ms(), 0u);
  EXPECT_EQ(debug_server_get_tcp_drops(), 0u);
}

TEST(ServerStart, SwitchesAndItsLines) {
  // The third address repeats the first, hence two pcs below. The variables have to be set before
  // debug_server_init, which reads them.
  setenv("PSX_PC_PROBE", "0x80010000, 0x80010004 0x80010000", 1);
  setenv("PSX_READ_WATCH", "0x100,0x200", 1);
  setenv("PSX_RECORD_FRAME", "0x10", 1);
  setenv("PSX_FN_FILTER", "0x100 - 0x200", 1);
  const int port = dbgtest::free_port();
  testing::internal::CaptureStdout();
  ASSERT_EQ(debug_server_init(port), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("psxbrenmark: pc_probe armed (2 pcs)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("psxbrenmark: debug server LISTENING on 127.0.0.1:" + std::to_string(port) + "\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(pc_probe_count(), 2);
  EXPECT_EQ(pc_probe_armed(), 1);
  EXPECT_EQ(pc_probe_sample_max(), 48);
  EXPECT_EQ(g_ram_read_watch_active, 1);
  EXPECT_EQ(debug_rec_frame(), 16);
  uint32_t lo = 0, hi = 0;
  EXPECT_EQ(debug_server_fn_filter(&lo, &hi), 1);
  EXPECT_EQ(lo, 0x100u);
  EXPECT_EQ(hi, 0x200u);

  // The switches are read at each call; a filter without a separator is none.
  setenv("PSX_FN_FILTER", "0x100 0x200", 1);
  unsetenv("PSX_PC_PROBE");
  testing::internal::CaptureStdout();
  // There is no shutdown before this call; it is made to have the changed variables read again.
  debug_server_init(0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(debug_server_fn_filter(&lo, &hi), 0);
  EXPECT_EQ(hi, 0xFFFFFFFFu);
  EXPECT_EQ(pc_probe_count(), 2) << "without either switch the list stays";
  debug_server_shutdown();
}

TEST(ServerStart, BindFailureLeavesTheServerNotStarted) {
  int taken = platform_socket_tcp();
  ASSERT_EQ(platform_socket_bind_loopback(taken, 0), 0);
  // The listening socket holds a port picked by the system, so the server's own bind to it must
  // fail. The port tried and a nonzero error are still reported.
  ASSERT_EQ(platform_socket_listen(taken, 1), 0);
  const int port = platform_socket_local_port(taken);
  testing::internal::CaptureStdout();
  EXPECT_EQ(debug_server_init(port), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "psxbrenmark: debug server bind(" + std::to_string(port) + ") FAILED\n");
  int listening = -1, p = 0, err = 0;
  debug_server_get_status(&listening, &p, &err);
  EXPECT_EQ(listening, 0);
  EXPECT_EQ(p, port);
  EXPECT_NE(err, 0);
  debug_server_poll();
  platform_socket_close(taken);
}

}  // namespace
