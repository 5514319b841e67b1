/*
 * Builds the last-run report as JSON in one static buffer and replaces the report file with it
 * when the process exits, gets a signal or faults. These paths reach write_report through
 * psx_crash_trace_dump, which admits one writer at a time; the append functions then add their
 * sections in order through the shared s_report and s_len. Soft signals only post a semaphore: a
 * detached thread marks the stop, gives the main loop time to take it, and otherwise ends the
 * process. The fatal handlers set g_psx_fatal_reason after their dump, which keeps a later exit
 * report from replacing theirs.
 */
#include "runtime/debug/crash_report.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <semaphore.h>
#include <unistd.h>

#include "platform/native_fault.h"
#include "platform/thread.h"
#include "psx_runtime.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/host_hooks.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/debug_rings.h"
#include "runtime/debug/diag_text.h"
#include "runtime/debug/freeze_watchdog.h"
#include "runtime/debug/guest_peek.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/interp/xprobe.h"
#include "runtime/overlay/autocompile.h"
#include "runtime/overlay/overlay_loader.h"
#include "runtime/state/netplay.h"

// While this is null, an ordinary exit writes its own report. Once it is set, the atexit handler
// and the exit thread leave the file alone.
const char* volatile g_psx_fatal_reason = nullptr;

namespace {

constexpr char kReportPath[] = "psx_last_run_report.json";
constexpr char kBuild[] = "psxbrenmark runtime (built " __DATE__ " " __TIME__ ")";

// Holds the caller's pointer, not a copy; the text is read only when a report is formatted. The
// latest non-null origin wins.
const char* volatile s_exit_origin = "unknown";
// 1 while a report is being built. It guards s_report, s_len and the piece buffers, which have no
// other lock.
std::atomic<int> s_writer{0};

// Everything the writer formats lives here: it runs in signal handlers and
// on faulting threads, where nothing may be allocated.
char s_report[8u << 20];
size_t s_len = 0;
char s_piece_re954[8192];
char s_piece_stack[24576];
char s_piece_xprobe[1u << 20];
char s_piece_ce[49152];
// Static because g_psx_fatal_reason may go on pointing at this text after the handler that
// formatted it has moved on.
char s_signal_reason[64];

#define APPEND(...) diag_append(s_report, sizeof s_report, &s_len, __VA_ARGS__)

// JSON string text of src: quote and backslash escaped; control bytes below
// `below` dropped, or turned into spaces.
void escape(char* out, size_t size, const char* src, size_t max, unsigned below, bool to_space) {
  size_t n = 0;
  // The bound n + 3 < size keeps room for a two-byte escape and the terminator, so a pair is not
  // cut in half. max counts source bytes, which can double: 519 bytes of path need at most 1,039
  // with the terminator, within the 1,100 of the callers. A null src gives an empty string.
  for (size_t i = 0; src && src[i] && i < max && n + 3 < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(src[i]);
    if (c < below) {
      if (to_space) out[n++] = ' ';
      continue;
    }
    if (c == '"' || c == '\\') out[n++] = '\\';
    out[n++] = static_cast<char>(c);
  }
  out[n] = '\0';
}

// Returns a pointer into path, so it lives as long as path does: "/usr/lib/libm.so" gives
// "libm.so", and a path without a slash comes back whole.
const char* file_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Reads a stack slot; the scans read the redzones of instrumented frames.
__attribute__((no_sanitize("address"))) uintptr_t read_slot(uintptr_t at) {
  return *reinterpret_cast<const volatile uintptr_t*>(at);
}

__attribute__((no_sanitize("address"))) uint8_t read_code(uintptr_t at) {
  return *reinterpret_cast<const volatile uint8_t*>(at);
}

void append_fault(const PlatformFault* f) {
  const char* access = "?";
  uintptr_t fault_addr = 0;
  // The access kind and fault address are reported for SIGSEGV alone; other signals show "?" and
  // 0. Access codes other than 1 and 2 are shown as a read.
  if (f->signo == SIGSEGV) {
    access = f->access == 1 ? "write" : f->access == 2 ? "execute" : "read";
    fault_addr = f->fault_addr;
  }
  APPEND("  \"seh\": {\n    \"code\": \"0x%08lX\",\n    \"address\": \"0x%llX\",\n    \"access\": \"%s\",\n"
         "    \"fault_addr\": \"0x%llX\",\n    \"rip\": \"0x%llX\",\n    \"rsp\": \"0x%llX\",\n"
         "    \"stack_base\": \"0x%llX\",\n    \"stack_limit\": \"0x%llX\",\n",
         static_cast<unsigned long>(f->signo), static_cast<unsigned long long>(f->address), access,
         static_cast<unsigned long long>(fault_addr), static_cast<unsigned long long>(f->rip),
         static_cast<unsigned long long>(f->rsp), static_cast<unsigned long long>(f->stack_hi),
         static_cast<unsigned long long>(f->stack_lo));
  APPEND("    \"thread_id\": %lu,\n    \"registers\": {\"rax\":\"0x%llX\",\"rcx\":\"0x%llX\",\"rdx\":\"0x%llX\","
         "\"r8\":\"0x%llX\",\"r9\":\"0x%llX\"},\n",
         static_cast<unsigned long>(f->thread_id), static_cast<unsigned long long>(f->rax),
         static_cast<unsigned long long>(f->rcx), static_cast<unsigned long long>(f->rdx),
         static_cast<unsigned long long>(f->r8), static_cast<unsigned long long>(f->r9));
  const char* path = nullptr;
  uintptr_t base = 0;
  char name[1100];
  // The offset from the module base stays the same when the module is loaded elsewhere, so it can
  // be matched with symbols: address 0x401234 in a module based at 0x400000 gives 0x1234.
  if (platform_module_find(f->address, &path, &base, nullptr)) {
    escape(name, sizeof name, path, 519, 0x20, false);
    APPEND("    \"module\": \"%s\",\n    \"module_base\": \"0x%llX\",\n    \"module_offset\": \"0x%llX\",\n", name,
           static_cast<unsigned long long>(base), static_cast<unsigned long long>(f->address - base));
  } else {
    APPEND("    \"module\": \"?\",\n    \"module_base\": \"0x0\",\n    \"module_offset\": \"0x0\",\n");
  }
  APPEND("    \"stack_scan\": [");
  int listed = 0;
  uintptr_t page = 0;
  // Looks at up to 512 slots, 4,096 bytes from the stack pointer rounded down to 8, and lists at
  // most 24 hits. Readability is asked again whenever the scan enters a new page, as the stack may
  // end there.
  for (int i = 0; i < 512 && listed < 24; ++i) {
    const uintptr_t at = (f->rsp & ~uintptr_t{7}) + static_cast<uintptr_t>(i) * 8;
    if ((at & ~uintptr_t{4095}) != page) {
      page = at & ~uintptr_t{4095};
      if (!platform_memory_readable(reinterpret_cast<const void*>(at), 8)) break;
    }
    const uintptr_t v = read_slot(at);
    int exec = 0;
    // Small values are dropped before the costlier module lookup. What remains counts only if it
    // points into executable memory, so the list holds likely return addresses, not a proven call
    // chain.
    if (v < 0x10000 || !platform_module_find(v, &path, &base, &exec) || !exec) continue;
    escape(name, sizeof name, file_name(path), 519, 0x20, false);
    APPEND("%s\n      {\"module\": \"%s\", \"offset\": \"0x%llX\"}", listed ? "," : "", name,
           static_cast<unsigned long long>(v - base));
    ++listed;
  }
  APPEND("\n    ]\n  },\n");
}

void append_peek(const char* sep, const char* name, uint32_t addr, int len) {
  const size_t before = s_len;
  if (APPEND("%s\"%s\":", sep, name) && !guest_peek_append(s_report, sizeof s_report, &s_len, addr, len, 1)) {
    // Taking the length back removes the key written just before, so a peek that fails does not
    // leave a name without a value in the JSON.
    s_len = before;
    s_report[s_len] = '\0';
  }
}

void append_cpu_and_peeks() {
  const CPUState* cpu = debug_cpu_ptr;
  if (cpu) {
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    APPEND("  \"cpu\": {\n    \"pc\": \"0x%08X\",\n    \"hi\": \"0x%08X\",\n    \"lo\": \"0x%08X\",\n"
           "    \"sr\": \"0x%08X\",\n    \"cause\": \"0x%08X\",\n    \"epc\": \"0x%08X\",\n    \"iec\": %u,\n"
           "    \"im2\": %u,\n    \"gpr\": [",
           cpu->pc, cpu->hi, cpu->lo, sr, cpu->cop0[PSX_COP0_CAUSE], cpu->cop0[PSX_COP0_EPC], sr & 1u, (sr >> 10) & 1u);
    for (int i = 0; i < 32; ++i) APPEND("%s\"0x%08X\"", i ? "," : "", cpu->gpr[i]);
    APPEND("]\n  },\n");
  } else {
    APPEND("  \"cpu\": null,\n");
  }
  APPEND("  \"ram_peeks\": {");
  append_peek("", "ra", guest_peek_ra_start(cpu), 64);
  append_peek(",", "s0", guest_peek_s0_start(cpu), 48);
  uint32_t target = 0;
  // Without a jump target an empty entry is written instead, so readers find the key in both
  // cases.
  if (guest_peek_jal_target(cpu, &target)) append_peek(",", "jal_target", target, 64);
  else APPEND(",\"jal_target\":{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}");
  append_peek(",", "overlay_80165000", 0x80165000u, 64);
  append_peek(",", "scratchpad", 0x1F800000u, 1024);
  APPEND("},\n");
}

void append_overlay_loader() {
  int32_t active = 0, valid = 0, checked = 0, file_found = 0, dlls = 0;
  uint32_t last_crc = 0;
  // Null is passed for the outputs this report does not show. The 64-bit invalidation and
  // revalidation counts are cut to 32 bits when printed, so very large ones wrap.
  overlay_loader_get_status(&active, &valid, &checked, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, &last_crc,
                            &file_found);
  uint64_t invalidations = 0, native = 0, interp = 0, stale = 0, revalidations = 0;
  overlay_loader_get_counters(&dlls, &invalidations, nullptr, &native, &interp, &stale, nullptr, nullptr, nullptr,
                              nullptr, &revalidations);
  const int frozen = overlay_loader_load_frozen();
  const int resim = psx_netplay_is_resimulating();
  APPEND("  \"overlay_loader\": {\n    \"inprogress\": \"0x%08X\",\n    \"load_freeze\": %d,\n"
         "    \"resimulating\": %d,\n    \"loads_allowed\": %d,\n    \"active\": %d,\n    \"valid_count\": %d,\n"
         "    \"registered\": %d,\n    \"regions_checked\": %d,\n    \"last_crc\": \"0x%08X\",\n"
         "    \"last_file_found\": %d,\n    \"loads\": %u,\n    \"invalidations\": %u,\n    \"revalidations\": %u,\n"
         "    \"stale_blocked\": %llu,\n    \"disp_native\": %llu,\n    \"disp_interp\": %llu\n  },\n",
         overlay_loader_get_inprogress(), frozen, resim, !frozen && !resim ? 1 : 0, active, valid,
         static_cast<int>(overlay_loader_registered_count()), checked, last_crc, file_found,
         static_cast<unsigned>(dlls), static_cast<unsigned>(invalidations), static_cast<unsigned>(revalidations),
         static_cast<unsigned long long>(stale), static_cast<unsigned long long>(native),
         static_cast<unsigned long long>(interp));
}

void append_recent() {
  const uint32_t total = g_psx_recent_fn_i;
  // The ring has 64 slots and the counter keeps running, so the list goes from oldest to newest.
  // With total 70, count is 64 and reading starts at slot 6, wraps after slot 63 and ends at slot
  // 5.
  const int count = total < 64 ? static_cast<int>(total) : 64;
  APPEND("  \"recursion_func\": \"0x%08X\",\n  \"recent_fn\": {\n    \"total\": %u,\n    \"count\": %d,\n"
         "    \"addrs\": [",
         g_psx_recursion_func, total, count);
  for (int k = 0; k < count; ++k) {
    APPEND("%s\"0x%08X\"", k ? "," : "", g_psx_recent_fn[(total - static_cast<uint32_t>(count) + k) % 64]);
  }
  APPEND("]\n  },\n");
}

// Each optional section is first formatted into its own buffer and joined to the report only when
// it has a positive length, so an absent one leaves no empty key behind.
void append_pieces() {
  int n = dirty_ram_re954_json(s_piece_re954, sizeof s_piece_re954);
  if (n > 0) APPEND("%s", s_piece_re954);
  if (g_psx_host.diag.stack_profile_json(s_piece_stack, sizeof s_piece_stack) > 0) {
    APPEND("  \"stack_profile\": %s,\n", s_piece_stack);
  }
  if (dirty_ram_xprobe_json(s_piece_xprobe, sizeof s_piece_xprobe) > 0) APPEND("  \"xprobe\": %s,\n", s_piece_xprobe);
  if (ce_profile_json(s_piece_ce, sizeof s_piece_ce) > 0) APPEND("  \"ce_profile\": %s,\n", s_piece_ce);
}

// Bytes before a return address that end a call instruction.
bool after_call(uintptr_t v) {
  // A near call is the opcode plus a four-byte displacement, five bytes in all, so the opcode sits
  // at v - 5. The indirect form below has a two-byte opcode and starts at v - 6.
  if (read_code(v - 5) == 0xE8) return true;                                   // call rel32
  if (read_code(v - 6) == 0xFF && read_code(v - 5) == 0x15) return true;       // call [rip+disp32]
  if (read_code(v - 3) == 0xFF) {
    const uint8_t m = read_code(v - 2) & 0xF8;
    if (m == 0x10 || m == 0xD0) return true;                                   // call [reg] / call reg
  }
  return read_code(v - 4) == 0xFF && (read_code(v - 3) & 0xF8) == 0x50;        // call [reg+disp8]
}

// Scans the raw stack upward for values in the main program's text that follow a call. Nothing is
// unwound, so it works on a damaged frame chain, but old return addresses left in dead slots can
// appear too.
void append_native_stack(const PlatformFault* fault) {
  uintptr_t base = 0, lo = 0, hi = 0;
  // A fault record gives the stack pointer of the code that faulted. Without one the walk starts
  // at this function's own frame and so shows the thread that asked for the report.
  uintptr_t start = fault ? fault->rsp : reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  uintptr_t stack_hi = fault ? fault->stack_hi : 0;
  if (!fault) platform_stack_bounds(nullptr, &stack_hi);
  const bool text = platform_main_text(&base, &lo, &hi) != 0;
  APPEND("  \"native_stack\": {\n    \"module_base\": \"0x%llX\",\n    \"text_lo_rva\": \"0x%llX\",\n"
         "    \"text_hi_rva\": \"0x%llX\",\n    \"frames\": [",
         static_cast<unsigned long long>(base), static_cast<unsigned long long>(text ? lo - base : 0),
         static_cast<unsigned long long>(text ? hi - base : 0));
  int total = 0, runs = 0;
  uint32_t hist_rva[24], hist_n[24];
  int hist = 0;
  uint32_t run_rva = 0;
  int run_n = 0;
  // Deep recursion repeats one return address many times, so equal neighbours are folded into a
  // run. Hits A A A B give the runs A with n 3 and B with n 1, while total_frames is 4. After 256
  // runs no more are written, but counting goes on.
  auto flush_run = [&]() {
    if (run_n && runs < 256 && APPEND("%s{\"rva\":\"0x%X\",\"n\":%d}", runs ? "," : "", run_rva, run_n)) ++runs;
    run_n = 0;
  };
  if (text && start) {
    // Without known bounds the walk ends at the first unreadable page.
    const uintptr_t end = stack_hi > start ? stack_hi : start + (uintptr_t{32} << 20);
    uintptr_t page = 0;
    // The start is rounded up to 8 so that no read falls below the stack pointer. The cap of
    // 300,000 hits bounds the time spent on a runaway recursion.
    for (uintptr_t at = (start + 7) & ~uintptr_t{7}; at + 8 <= end && total < 300000; at += 8) {
      if ((at & ~uintptr_t{4095}) != page) {
        page = at & ~uintptr_t{4095};
        if (!platform_memory_readable(reinterpret_cast<const void*>(page), 4096)) break;
      }
      const uintptr_t v = read_slot(at);
      // The margin of 7 above the start of the text keeps the look-back in after_call, at most 6
      // bytes, inside the mapped code.
      if (v < lo + 7 || v >= hi || !after_call(v)) continue;
      const uint32_t rva = static_cast<uint32_t>(v - base);
      ++total;
      if (run_n && rva != run_rva) flush_run();
      run_rva = rva;
      ++run_n;
      int h = 0;
      while (h < hist && hist_rva[h] != rva) ++h;
      // The histogram follows the first 24 distinct addresses met, which are those nearest the
      // stack pointer. Later new addresses count in total_frames but get no row.
      if (h < hist) ++hist_n[h];
      else if (hist < 24) {
        hist_rva[hist] = rva;
        hist_n[hist++] = 1;
      }
    }
    // The last run is still open when the loop ends and would be lost without this call.
    flush_run();
  }
  APPEND("],\n    \"total_frames\": %d,\n    \"runs_emitted\": %d,\n    \"histogram\": [", total, runs);
  for (int h = 0; h < hist; ++h) APPEND("%s{\"rva\":\"0x%X\",\"n\":%u}", h ? "," : "", hist_rva[h], hist_n[h]);
  APPEND("]\n  },\n");
}

void append_tails() {
  const uint64_t dtotal = crash_trace_dispatch_seq_get();
  const uint32_t* ring = static_cast<const uint32_t*>(crash_trace_dispatch_ring_get());
  // Shows the newest 256 of a ring of 65,536, oldest first. With dtotal 65,600 the first index is
  // 65,344, and the 193rd entry wraps to slot 0. A missing ring gives an empty list.
  const int dcount = ring ? static_cast<int>(dtotal < 256 ? dtotal : 256) : 0;
  APPEND("  \"dispatch_tail\": {\n    \"total\": %llu,\n    \"count\": %d,\n    \"addrs\": [",
         static_cast<unsigned long long>(dtotal), dcount);
  for (int k = 0; k < dcount; ++k) {
    APPEND("%s\"0x%08X\"", k ? "," : "", ring[(dtotal - static_cast<uint64_t>(dcount) + k) % 65536u]);
  }
  APPEND("]\n  },\n");
  const uint64_t utotal = crash_trace_unknown_seq_get();
  const int ucount = static_cast<int>(utotal < 50 ? utotal : 50);
  APPEND("  \"unknown_dispatch_tail\": {\n    \"total\": %llu,\n    \"count\": %d,\n    \"entries\": [",
         static_cast<unsigned long long>(utotal), ucount);
  for (int k = 0; k < ucount; ++k) {
    const UnknownDispatchEntry e = crash_trace_unknown_get(static_cast<uint32_t>(utotal - static_cast<uint64_t>(ucount) + k));
    APPEND("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
           "\"a1\":\"0x%08X\",\"frame\":%u}",
           k ? "," : "", static_cast<unsigned long long>(e.seq), e.addr, e.phys, e.ra, e.a0, e.a1, e.frame);
  }
  APPEND("]\n  },\n");
  // The log holds just the latest block, so count is 0 or 1; the entry is copied once so that its
  // fields are printed from one local value.
  const uint64_t btotal = g_dirty_ram_block_log_seq;
  const DirtyRamBlockLog b = g_dirty_ram_block_log;
  APPEND("  \"dirty_block_tail\": {\n    \"total\": %llu,\n    \"count\": %d,\n    \"entries\": [",
         static_cast<unsigned long long>(btotal), btotal ? 1 : 0);
  if (btotal) {
    APPEND("{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u}",
           static_cast<unsigned long long>(b.seq), b.target, b.ra, b.a0, b.a1, b.frame);
  }
  APPEND("]\n  }\n}\n");
}

// Must run with s_writer held. Sections bring their own trailing comma and append_tails closes the
// whole object, so a new section belongs before that last call.
void write_report(const PlatformFault* fault, const char* reason) {
  s_len = 0;
  s_report[0] = '\0';
  char stamp[32];
  platform_utc_text(platform_wall_seconds(), stamp, sizeof stamp);
  const char* degraded = autocompile_degraded_reason();
  static char degraded_text[1300];
  // With the limit at 0x21, line breaks, other control bytes and spaces each become one space. A
  // null reason gives empty text, and the flag next to it says 0.
  escape(degraded_text, sizeof degraded_text, degraded, 639, 0x21, true);
  static char reason_text[800];
  escape(reason_text, sizeof reason_text, reason && reason[0] ? reason : "(unknown)", 383, 0x20, false);
  const char* why = g_dirty_ram_last_unsupported_reason;
  APPEND("{\n  \"reason\": \"%s\",\n  \"exit_origin\": \"%s\",\n  \"autocompile_degraded\": %d,\n"
         "  \"autocompile_degraded_reason\": \"%s\",\n  \"build\": \"%s\",\n  \"timestamp\": \"%s\",\n"
         "  \"frame\": %llu,\n  \"dispatch_depth\": %d,\n  \"last_func_addr\": \"0x%08X\",\n"
         "  \"last_store_pc\": \"0x%08X\",\n  \"interp_unsupported\": {\n    \"midblock_count\": %llu,\n"
         "    \"pc\": \"0x%08X\",\n    \"insn\": \"0x%08X\",\n    \"reason\": \"%s\",\n    \"block_entry\": \"0x%08X\",\n"
         "    \"entry_ra\": \"0x%08X\",\n    \"entry_sp\": \"0x%08X\",\n    \"insns_into_block\": %u\n  },\n",
         reason_text, s_exit_origin, degraded ? 1 : 0, degraded_text, kBuild, stamp,
         static_cast<unsigned long long>(s_frame_count), static_cast<int>(g_psx_dispatch_depth),
         g_debug_current_func_addr, g_debug_last_store_pc,
         static_cast<unsigned long long>(g_dirty_ram_unsupported_midblock), g_dirty_ram_last_unsupported_pc,
         g_dirty_ram_last_unsupported_insn, why ? why : "(none)", g_dirty_ram_last_unsupported_entry,
         g_dirty_ram_last_unsupported_entry_ra, g_dirty_ram_last_unsupported_entry_sp,
         g_dirty_ram_last_unsupported_insns);
  if (fault) append_fault(fault);
  append_cpu_and_peeks();
  append_overlay_loader();
  append_recent();
  append_pieces();
  // First write: a complete report before the stack walk, which may meet a
  // damaged stack.
  size_t first = s_len;
  // first is a copy of s_len, so the closing text lies past the real end of the report and does
  // not become part of it. A fault during the walk below finds s_writer taken and writes nothing,
  // which leaves this file standing.
  if (diag_append(s_report, sizeof s_report, &first, "  \"native_stack\": null\n}\n")) {
    platform_write_file_replace(kReportPath, s_report, first);
  }
  // Cuts off the closing text of the first write; the next sections are written over it.
  s_report[s_len] = '\0';
  append_native_stack(fault);
  append_tails();
  platform_write_file_replace(kReportPath, s_report, s_len);
}

void record_fatal_reason(const char* reason) {
  // Only the change from null succeeds, so the first reason is kept when a second failure follows
  // during the shut-down.
  __sync_bool_compare_and_swap(&g_psx_fatal_reason, static_cast<const char*>(nullptr), reason);
}

// ---- handlers ---------------------------------------------------------------------

sem_t s_exit_sem;
// The first soft signal, 0 while there was none; later signals do not replace it, so the origin
// names what really began the exit.
std::atomic<int> s_exit_signal{0};
std::atomic<int> s_exit_code{0};
std::atomic<int> s_stop_asked{0};  // 1 asked, 2 taken by a loop that leaves
// Set once exit() has reached the atexit handler, including exits that never took a stop.
std::atomic<int> s_exiting{0};

// Seconds a loop has to take the stop before the process ends without it.
constexpr int kStopGraceSeconds = 5;

// Does no more than store atomics and post the semaphore, which is allowed in a signal handler.
// The values are stored before the post, so exit_thread sees them when it wakes.
void psx_soft_exit_handler(int signo, int si_code) {
  int expected = 0;
  if (s_exit_signal.compare_exchange_strong(expected, signo)) s_exit_code.store(si_code);
  // A second signal ends the wait for the main loop at once.
  sem_post(&s_exit_sem);
}

// Waits for a post; false when the deadline passed first.
bool wait_exit_sem(const timespec* until) {
  // An interrupted wait is resumed. The deadline is an absolute time, so resuming does not
  // lengthen it.
  while ((until ? sem_timedwait(&s_exit_sem, until) : sem_wait(&s_exit_sem)) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Soft exits are taken by the main thread's loops (the frame, the
// launcher), which leave through their own shut-down: exit() run here
// would free statics under them. This thread only ends a process whose
// loops do not look in time, or on a second signal, and runs no
// destructors then.
void exit_thread(void*) {
  wait_exit_sem(nullptr);
  const int signo = s_exit_signal.load();
  const char* origin = "signal_soft";
  // SI_KERNEL marks an interrupt raised by the kernel, as for Ctrl-C on a terminal; one sent by
  // another process with kill carries a different code.
  if (signo == SIGINT) origin = s_exit_code.load() == SI_KERNEL ? "console_ctrl_c" : "signal_sigint";
  else if (signo == SIGTERM) origin = "signal_sigterm";
  else if (signo == SIGQUIT) origin = "console_ctrl_break";
  else if (signo == SIGHUP) origin = "console_close";
  psx_crash_trace_set_exit_origin(origin);
  s_stop_asked.store(1);
  timespec until{};
  // sem_timedwait measures its deadline against CLOCK_REALTIME, so the time must come from the
  // same clock.
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += kStopGraceSeconds;
  const bool second = wait_exit_sem(&until);
  // The main thread is leaving: only a second signal cuts that short.
  if (!second && (s_stop_asked.load() == 2 || s_exiting.load())) wait_exit_sem(nullptr);
  if (!g_psx_fatal_reason) psx_crash_trace_dump("atexit", nullptr);
  // _exit does not flush stdio, so it is done here. A stream whose lock is held elsewhere is
  // skipped, since waiting for a stuck thread could keep the process from ending.
  for (FILE* f : {stdout, stderr}) {
    if (ftrylockfile(f) == 0) {
      fflush_unlocked(f);
      funlockfile(f);
    }
  }
  _exit(0);
}

void psx_signal_handler(int signo, int) {
  diag_fmt(s_signal_reason, sizeof s_signal_reason, "signal_%d", signo);
  psx_crash_trace_dump(s_signal_reason, nullptr);
  // Recorded after the dump; the signal is raised again last, because the process may not survive
  // that call.
  record_fatal_reason(s_signal_reason);
  freeze_heartbeat_fatal_dump(s_signal_reason);
  platform_signal_reraise(signo);
}

void psx_seh_handler(const PlatformFault* fault) {
  psx_crash_trace_dump("seh", fault);
  record_fatal_reason("seh");
  freeze_heartbeat_fatal_dump("seh");
}

void psx_atexit_handler() {
  // Set before the dump, so that exit_thread, on reaching its deadline, waits for a second signal
  // and does not cut off a shut-down already in progress.
  s_exiting.store(1);
  if (!g_psx_fatal_reason) psx_crash_trace_dump("atexit", nullptr);
}

}  // namespace

extern "C" {

void psx_crash_trace_set_exit_origin(const char* origin) {
  if (origin) s_exit_origin = origin;
}

void psx_crash_trace_dump(const char* reason, const struct PlatformFault* fault) {
  int expected = 0;
  // A caller that finds a writer at work returns at once and does not wait. Waiting could hang for
  // good if a signal had interrupted that very writer on the same thread.
  if (!s_writer.compare_exchange_strong(expected, 1)) return;
  write_report(fault, reason);
  s_writer.store(0);
}

// Moving from 1 to 2 tells exit_thread that a loop is leaving. Later calls return 1 again, so
// nested loops can each see the stop.
int psx_crash_trace_take_stop(void) {
  if (s_stop_asked.load() == 0) return 0;
  s_stop_asked.store(2);
  return 1;
}

void psx_crash_trace_install_handlers(void) {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Facts the handlers cannot gather safely later.
  platform_modules_capture();
  platform_stack_capture_thread();
  // The semaphore must exist before the thread waits on it and before a handler can post to it, so
  // both come after this line.
  sem_init(&s_exit_sem, 0, 0);
  platform_thread_start_detached("psx-exit", exit_thread, nullptr);
  platform_signal_install(SIGINT, psx_soft_exit_handler);
  platform_signal_install(SIGTERM, psx_soft_exit_handler);
  platform_signal_install(SIGABRT, psx_signal_handler);
  platform_fault_install(psx_seh_handler);
  platform_signal_install(SIGQUIT, psx_soft_exit_handler);
  platform_signal_install(SIGHUP, psx_soft_exit_handler);
  // Exit functions run in reverse order of registration. Registered this early, the report is
  // written after the clean-up of whatever is registered later.
  std::atexit(psx_atexit_handler);
}

}  // extern "C"
