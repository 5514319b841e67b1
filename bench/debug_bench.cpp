#include <benchmark/benchmark.h>

#include "platform/socket.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/event_ring.h"

// One event-ring entry per interrupt, DMA and device decision: a slot write,
// a cycle read and two small queries. Target: 100 M appends per second.
static void BM_EventRingRecordAux(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) event_ring_record_aux(EVENT_RING_ENQ, 28, ++i);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventRingRecordAux);

// The poll runs from the interrupt check and the interpreter: with the
// server not started it costs a call and a test (target: 3 ns).
static void BM_DebugPollNotStarted(benchmark::State& state) {
  for (auto _ : state) debug_server_poll();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DebugPollNotStarted);

// Started and idle: one load of the hand-over word (target: 10 ns). Runs
// after the not-started case, which it leaves behind for good.
static void BM_DebugPollIdle(benchmark::State& state) {
  static bool started = false;
  if (!started) {
    int fd = platform_socket_tcp();
    platform_socket_bind_loopback(fd, 0);
    const int port = platform_socket_local_port(fd);
    platform_socket_close(fd);
    started = debug_server_init(port) == 1;
  }
  if (!started) {
    state.SkipWithError("debug server did not start");
    return;
  }
  for (auto _ : state) debug_server_poll();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DebugPollIdle);
