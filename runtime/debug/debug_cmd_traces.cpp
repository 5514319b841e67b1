/*
 * Controls the parity and device trace recorders and dumps their records as JSON. A dump picks the
 * newest records, writes them oldest first through Writer into one heap buffer, sends it and frees
 * it. Writer checks no bounds, so the dump loops test the length before each entry. In the replies
 * "count" is the number of records in the chosen window and "emitted" the number of entries
 * written, which is smaller when records are collapsed, filtered out or cut off by the length
 * limit.
 */
#include "runtime/debug/debug_cmd_traces.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_text.h"
#include "runtime/debug/traces.h"

namespace {

// Both dumps build one 12 MiB text; an entry is added only while the text
// is at most the limit long, which leaves room for the widest entry and the
// closing part.
constexpr size_t kDumpBytes = 12582912;
// 2048 bytes below the end of the buffer. An entry holds five lists of PARITY_WATCH_SLOTS values,
// so a larger slot count needs a larger margin.
constexpr size_t kParityLimit = 12580864;
// 256 bytes below the end are enough of a margin here because a device entry has six single values
// and no lists.
constexpr size_t kDeviceLimit = 12582656;

// A full parity dump formats about 18,000 entries of some 60 fields: the
// fields are written by hand rather than through printf.
struct Writer {
  // The next byte to write. No terminator is stored behind it; the closing snprintf() of each dump
  // supplies that.
  char* p;

  // N includes the literal's terminating zero, hence N - 1. The length is known at compile time,
  // so no strlen() is needed.
  template <size_t N>
  void lit(const char (&s)[N]) {
    std::memcpy(p, s, N - 1);
    p += N - 1;
  }
  // Copies without JSON escaping, so it suits only names that contain no quotes, backslashes or
  // control characters.
  void str(const char* s) {
    const size_t n = std::strlen(s);
    std::memcpy(p, s, n);
    p += n;
  }
  void dec(uint64_t v) {
    // 20 digits hold the largest 64-bit value, 18446744073709551615. Digits come out lowest first,
    // so 907 is stored as 7, 0, 9 and then copied backwards. The do loop makes zero print as "0"
    // instead of nothing.
    char tmp[20];
    int n = 0;
    do {
      tmp[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    while (n) *p++ = tmp[--n];
  }
  // "0x%08X" in double quotes.
  void hex(uint32_t v) {
    static const char digits[] = "0123456789ABCDEF";
    p[0] = '"';
    p[1] = '0';
    p[2] = 'x';
    // Takes four bits at a time from the top: i = 0 shifts by 28 and i = 7 by 0. With the quotes
    // and the prefix the result is exactly 12 bytes.
    for (int i = 0; i < 8; ++i) p[3 + i] = digits[(v >> (28 - 4 * i)) & 15];
    p[11] = '"';
    p += 12;
  }
  void hex_list(const uint32_t* v) {
    *p++ = '[';
    for (int i = 0; i < PARITY_WATCH_SLOTS; ++i) {
      if (i) *p++ = ',';
      hex(v[i]);
    }
    *p++ = ']';
  }
  template <typename T>
  void dec_list(const T* v) {
    *p++ = '[';
    for (int i = 0; i < PARITY_WATCH_SLOTS; ++i) {
      if (i) *p++ = ',';
      dec(v[i]);
    }
    *p++ = ']';
  }
};

// reps is the number of consecutive records the entry stands for, itself included, so an
// uncollapsed record has 1.
void parity_entry(Writer& o, const ParityRecord& r, unsigned reps, bool first) {
  if (!first) *o.p++ = ',';
  o.lit("{\"seq\":");
  o.dec(r.seq);
  o.lit(",\"frame\":");
  o.dec(r.frame);
  o.lit(",\"cycle\":");
  o.dec(r.cycle);
  o.lit(",\"reps\":");
  o.dec(reps);
  o.lit(",\"kind\":\"");
  o.str(parity_kind_str(static_cast<int>(r.kind)));
  o.lit("\",\"cur_tcb\":");
  o.hex(r.cur_tcb);
  o.lit(",\"pc\":");
  o.hex(r.pc);
  o.lit(",\"ra\":");
  o.hex(r.ra);
  o.lit(",\"sp\":");
  o.hex(r.sp);
  o.lit(",\"epc\":");
  o.hex(r.epc);
  o.lit(",\"state\":");
  o.hex(r.state);
  o.lit(",\"target\":");
  o.hex(r.target);
  o.lit(",\"w\":");
  o.hex_list(r.w);
  o.lit(",\"wwpc\":");
  o.hex_list(r.wwpc);
  o.lit(",\"wwcy\":");
  o.dec_list(r.wwcy);
  o.lit(",\"wwf\":");
  o.dec_list(r.wwf);
  o.lit(",\"wwt\":");
  o.hex_list(r.wwt);
  *o.p++ = '}';
}

// Equal for the collapse of repeated dispatches.
bool same_state(const ParityRecord& a, const ParityRecord& b) {
  // The other fields, such as cycle, pc, ra, sp and target, may differ between records that count
  // as equal. A collapsed entry therefore shows the values of the last record of its run only.
  return a.kind == b.kind && a.epc == b.epc && a.state == b.state && std::memcmp(a.w, b.w, sizeof a.w) == 0;
}

// "reset" (non-zero resets) and "arm" (only 0 or 1 act), in that order.
void ctl(const char* line, void (*reset)(void), void (*arm)(int)) {
  int value = 0;
  // With both fields given, the trace is cleared before it is armed, so records made after the
  // arming are not lost to the reset. value is shared, but is looked at only when its field was
  // found.
  if (debug_field_int(line, "reset", &value) && value != 0) reset();
  if (debug_field_int(line, "arm", &value) && (value == 0 || value == 1)) arm(value);
}

// The smallest of count, total and capacity: a count of 500 with 120 records made and room for
// 1000 gives 120. count must not be negative, as the cast would turn it into a huge number; both
// callers clamp it to at least 1.
unsigned window(uint64_t total, uint32_t capacity, int count) {
  uint64_t n = static_cast<uint64_t>(count);
  if (n > total) n = total;
  if (n > capacity) n = capacity;
  return static_cast<unsigned>(n);
}

}  // namespace

extern "C" {

void handle_parity_ctl(int id, const char* line) {
  ctl(line, parity_trace_reset, parity_trace_arm);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"frozen\":%d,\"total\":%llu}\n", id,
                        parity_trace_is_armed(), parity_trace_is_frozen(),
                        static_cast<unsigned long long>(parity_trace_total()));
}

void handle_devtrace_ctl(int id, const char* line) {
  ctl(line, device_trace_reset, device_trace_arm);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%llu}\n", id, device_trace_is_armed(),
                        static_cast<unsigned long long>(device_trace_total()));
}

void handle_parity_dump(int id, const char* line) {
  int count = static_cast<int>(PARITY_TRACE_RECORDS), transitions = 0;
  debug_field_int(line, "count", &count);
  debug_field_int(line, "transitions", &transitions);
  count = debug_clamp(count, 1, static_cast<int>(PARITY_TRACE_RECORDS));
  char* buf = static_cast<char*>(std::malloc(kDumpBytes));
  if (!buf) return send_error(id, "oom");
  const uint64_t total = parity_trace_total();
  const unsigned n = window(total, PARITY_TRACE_RECORDS, count);
  Writer o{buf};
  // snprintf() returns the length of the text without its terminator, so the first entry
  // overwrites the terminator. Advancing by that length is valid only while the header fits in 256
  // bytes.
  o.p += std::snprintf(buf, 256, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"frozen\":%d,\"count\":%u,\"entries\":[",
                       id, static_cast<unsigned long long>(total), parity_trace_is_armed(), parity_trace_is_frozen(), n);
  unsigned emitted = 0, reps = 1;
  for (uint64_t seq = total - n; seq < total && static_cast<size_t>(o.p - buf) <= kParityLimit; ++seq) {
    const ParityRecord& r = *parity_trace_at(seq);
    // Looks one record ahead and skips r when its successor is an equal dispatch. Dispatches A A A
    // B give A with reps 3, taken from the third A, and B with reps 1. The seq + 1 < total test
    // keeps the look-ahead within the recorded range and makes the final record end its run.
    if (transitions && r.kind == PARITY_KIND_DISPATCH && seq + 1 < total && same_state(r, *parity_trace_at(seq + 1))) {
      ++reps;
      continue;
    }
    parity_entry(o, r, reps, emitted == 0);
    ++emitted;
    reps = 1;
  }
  // These 64 bytes come out of the margin that kParityLimit leaves.
  o.p += std::snprintf(o.p, 64, "],\"emitted\":%u}\n", emitted);
  debug_server_send_line(buf);
  std::free(buf);
}

void handle_devtrace_dump(int id, const char* line) {
  int count = 65536, src = -1;
  // The defaults cover the range from cycle 0 up to the largest 64-bit value, which is itself
  // excluded; src -1 accepts all sources.
  uint64_t cyc_lo = 0, cyc_hi = ~uint64_t{0};
  debug_field_int(line, "count", &count);
  debug_field_int(line, "src", &src);
  debug_field_u64(line, "cyc_lo", &cyc_lo);
  debug_field_u64(line, "cyc_hi", &cyc_hi);
  count = debug_clamp(count, 1, static_cast<int>(DEVICE_TRACE_RECORDS));
  char* buf = static_cast<char*>(std::malloc(kDumpBytes));
  if (!buf) return send_error(id, "oom");
  const uint64_t total = device_trace_total();
  // The window is chosen before the filters run, so count limits the records examined, not the
  // matches. A count of 100 with a src filter may return far fewer than 100 events although older
  // matches exist.
  const unsigned n = window(total, DEVICE_TRACE_RECORDS, count);
  Writer o{buf};
  o.p += std::snprintf(buf, 256, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"count\":%u,\"events\":[", id,
                       static_cast<unsigned long long>(total), device_trace_is_armed(), n);
  unsigned emitted = 0;
  for (uint64_t seq = total - n; seq < total && static_cast<size_t>(o.p - buf) <= kDeviceLimit; ++seq) {
    const DeviceRecord& r = *device_trace_at(seq);
    // The range is half-open: cyc_lo 100 and cyc_hi 200 keep cycles 100 and 199 but drop 200.
    if (r.cycle < cyc_lo || r.cycle >= cyc_hi) continue;
    if (src >= 0 && r.source != static_cast<uint32_t>(src)) continue;
    // Tests emitted and not seq, because the first records of the window may have been filtered
    // out.
    if (emitted) *o.p++ = ',';
    o.lit("{\"seq\":");
    o.dec(r.seq);
    o.lit(",\"cycle\":");
    o.dec(r.cycle);
    o.lit(",\"frame\":");
    o.dec(r.frame);
    o.lit(",\"srcn\":");
    o.dec(r.source);
    o.lit(",\"src\":\"");
    o.str(device_source_str(static_cast<int>(r.source)));
    o.lit("\",\"detail\":");
    o.dec(r.detail);
    *o.p++ = '}';
    ++emitted;
  }
  o.p += std::snprintf(o.p, 64, "],\"emitted\":%u}\n", emitted);
  debug_server_send_line(buf);
  std::free(buf);
}

}  // extern "C"
