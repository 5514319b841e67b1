/*
 * Builds the exit trace and takes the runtime down, either after the scheduler returned or on a
 * stop request. host_run_end writes the trace first, before any service stops, then prints its
 * lines, shuts the services down and tears the video down last. run_end_take_stop shares
 * shutdown_runtime but leaves through std::exit, without writing a trace or calling the video
 * teardown.
 */
#include "frontend/run_end.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "frontend/host_audio.h"
#include "frontend/host_video.h"
#include "frontend/pad_input.h"
#include "platform/fileio.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/psx_switch.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/crash_report.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/psx_fatal.h"
#include "runtime/devices/memcard.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/interp/precise_slice.h"
#include "runtime/overlay/autocompile.h"
#include "runtime/overlay/overlay_autocapture.h"
#include "runtime/overlay/overlay_capture.h"
#include "runtime/state/netplay.h"

namespace {

constexpr uint64_t kTailLines = 128;
constexpr int kStackWords = 40;

void appendf(std::string* out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string* out, const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  // vsnprintf returns the length the full text would have had, so a result of 256 or more means it
  // was cut and only the 255 characters in the buffer are appended.
  if (n > 0) out->append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

}  // namespace

std::string exit_trace_text(CPUState* cpu) {
  std::string t;
  t.reserve(16 * 1024);
  t += "{\n";
  appendf(&t, "  \"final_pc\": \"0x%08X\",\n", cpu->pc);
  appendf(&t, "  \"final_ra\": \"0x%08X\",\n", cpu->gpr[31]);
  appendf(&t, "  \"final_sp\": \"0x%08X\",\n", cpu->gpr[29]);
  // Read once, so the printed count and the tail agree.
  const uint64_t seq = g_fntrace_seq;
  appendf(&t, "  \"fntrace_seq\": %llu,\n", static_cast<unsigned long long>(seq));
  t += "  \"tail\": [\n";
  // No ring gives an empty tail, and a run with fewer than 128 calls lists them all.
  const uint64_t n = g_fntrace_ring ? (seq < kTailLines ? seq : kTailLines) : 0;
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t k = seq - n + i;
    // The mask stands in for a modulo and needs FNTRACE_RING_ENTRIES to be a power of two. With
    // seq = 1000, k runs from 872 to 999, oldest first.
    const FntraceEntry& e = g_fntrace_ring[k & (FNTRACE_RING_ENTRIES - 1)];
    appendf(&t,
            "    {\"seq\":%llu,\"frame\":%u,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\","
            "\"a1\":\"0x%08X\"}%s\n",
            static_cast<unsigned long long>(k), e.frame, e.target, e.ra, e.sp, e.a0, e.a1, i + 1 < n ? "," : "");
  }
  t += "  ],\n";
  t += "  \"stack\": [\n";
  // Rounded down to a word boundary, since a stopped guest may hold any value in its stack
  // pointer.
  const uint32_t s = cpu->gpr[29] & ~3u;
  for (int i = 0; i < kStackWords; ++i) {
    // The window starts 16 words below the pointer and ends at s + 92, giving 24 words from the
    // pointer up. The unsigned arithmetic wraps for a pointer under 64.
    const uint32_t addr = s - 64u + 4u * static_cast<uint32_t>(i);
    appendf(&t, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", addr, cpu->read_word(addr),
            i + 1 < kStackWords ? "," : "");
  }
  t += "  ]\n";
  t += "}\n";
  return t;
}

// The working folder may be a project root others write to: a link or a
// FIFO planted at the name is replaced by the report, never followed.
void write_exit_trace(CPUState* cpu) {
  platform::write_file_atomic("psx_cps_exit_trace.json", exit_trace_text(cpu), nullptr, platform::kWriteReplaceLink);
}

extern "C" void shutdown_runtime(void) {
  psx_netplay_shutdown();
  psx_rewind_shutdown();
  memcard_flush_all();
  autocompile_shutdown();
  overlay_autocapture_shutdown();
  overlay_capture_wait_pending();
  overlay_capture_write_json();
  host_audio_shutdown();
  close_controller();
  debug_server_shutdown();
}

extern "C" void run_end_take_stop(void) {
  if (!psx_crash_trace_take_stop()) return;
  shutdown_runtime();
  std::exit(0);
}

void host_run_end(CPUState* cpu) {
  write_exit_trace(cpu);
  static int s_exit_halt = -1;
  if (psx_switch(&s_exit_halt, PSX_SW_FLAG, "PSX_EXIT_HALT")) {
    psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit — inspect live)");
  }
  std::printf("psxbrenmark runtime: execution completed, PC=0x%08X\n", cpu->pc);
  std::printf("psxbrenmark runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu dirty_insns=%llu "
              "exit_pc=0x%08X reason=%u iter=%u dispatchable=%u dirty=%u in_text=%u want=%u\n",
              static_cast<unsigned long long>(g_slice_fired), static_cast<unsigned long long>(g_slice_irq_taken),
              static_cast<unsigned long long>(g_dirty_ram_insns_run), g_slice_exit_pc, g_slice_exit_reason,
              g_slice_exit_iter, g_slice_exit_dispatchable, g_slice_exit_dirty, g_slice_exit_in_text,
              g_slice_exit_want);
  shutdown_runtime();
  host_video_teardown();
}
