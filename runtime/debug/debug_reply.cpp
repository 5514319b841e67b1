/*
 * Gives command handlers their request parsing, their reply buffer and a few shared formatters.
 * The field readers all rest on the text search in after_key. Replies grow in one heap buffer:
 * debug_reply_begin empties it and opens collection, append adds each line, debug_reply_end closes
 * collection and debug_reply_data hands the bytes out. Lines sent outside begin and end are
 * dropped. The buffer is kept from one command to the next.
 */
#include "runtime/debug/debug_reply.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/png_writer.h"
#include "platform/fileio.h"
#include "runtime/devices/sio_diag.h"

namespace {

char* s_resp_buf = nullptr;
size_t s_resp_cap = 0;
size_t s_resp_len = 0;
bool s_in_command = false;

// The handlers may run on a guest fiber's small stack: the format buffer
// is static (emulation thread only).
char s_fmt_buf[65536];

// Start of the value after "key": the position past the key, the spaces
// and colons after it. NULL when the key is absent.
const char* after_key(const char* line, const char* key) {
  char quoted[128];
  size_t len = key ? std::strlen(key) : 0;
  // The 3 covers both quotes and the terminator, so a key may have at most 125 characters; a
  // longer one counts as absent.
  if (!line || len + 3 > sizeof quoted) return nullptr;
  quoted[0] = '"';
  std::memcpy(quoted + 1, key, len);
  quoted[len + 1] = '"';
  quoted[len + 2] = '\0';
  // The quotes are part of the search, so looking for seq does not stop at seq_lo.
  const char* p = std::strstr(line, quoted);
  if (!p) return nullptr;
  p += len + 2;
  while (*p == ' ' || *p == ':') ++p;
  return p;
}

// Makes room for extra more bytes by doubling: a need of 70,000 takes the 65,536 byte buffer to
// 131,072. The test inside the loop refuses before a doubling that would pass the cap.
bool grow_for(size_t extra) {
  const size_t need = s_resp_len + extra;
  if (need <= s_resp_cap) return true;
  size_t cap = s_resp_cap ? s_resp_cap : DEBUG_REPLY_INITIAL_CAP;
  while (cap < need) {
    if (cap > DEBUG_REPLY_MAX_CAP / 2) return false;
    cap *= 2;
  }
  // A failed realloc leaves the old block valid, so the lines collected so far survive and just
  // the new one is lost.
  char* p = static_cast<char*>(std::realloc(s_resp_buf, cap));
  if (!p) return false;
  s_resp_buf = p;
  s_resp_cap = cap;
  return true;
}

void append(const char* text, size_t n) {
  // The 2 is for the line feed and the terminator. The length below counts the line feed but not
  // the terminator, so the next line overwrites the terminator and the reply stays one C string.
  if (!s_in_command || !grow_for(n + 2)) return;
  std::memcpy(s_resp_buf + s_resp_len, text, n);
  s_resp_buf[s_resp_len + n] = '\n';
  s_resp_buf[s_resp_len + n + 1] = '\0';
  s_resp_len += n + 1;
}

// A plain unsigned number with base prefix; false for no digits, a sign or
// an out-of-range value.
bool parse_unsigned(const char*& p, unsigned long long* out) {
  // strtoull would itself accept leading spaces and a sign, so the first character is tested here.
  // errno is cleared next because strtoull sets it on overflow but does not reset it on success.
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(p, &end, 0);
  if (end == p || errno == ERANGE) return false;
  p = end;
  *out = v;
  return true;
}

void skip_space(const char*& p) {
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
}

}  // namespace

extern "C" {

char* json_get_str(const char* line, const char* key, char* out, unsigned size) {
  const char* p = after_key(line, key);
  if (!p || !out || size == 0) return p ? out : nullptr;
  unsigned n = 0;
  if (*p == '"') {
    for (++p; *p && *p != '"' && n + 1 < size; ++p) out[n++] = *p;
    out[n] = '\0';
    return out;
  }
  for (; *p && *p != ' ' && *p != ',' && *p != '}' && n + 1 < size; ++p) out[n++] = *p;
  out[n] = '\0';
  // debug_field_hex reads its text in base 16, so a bare decimal is rewritten first to keep its
  // value: 4096 becomes 0x1000. debug_field_u64 reads the same text correctly through its prefix.
  // Quoted values return earlier and stay as written.
  bool digits = n > 0;
  for (unsigned i = 0; i < n && digits; ++i) digits = out[i] >= '0' && out[i] <= '9';
  if (digits) {
    unsigned long long v = std::strtoull(out, nullptr, 10);
    std::snprintf(out, size, "0x%llX", v);
  }
  return out;
}

int debug_field_int(const char* line, const char* key, int* out) {
  const char* p = after_key(line, key);
  if (!p) return 0;
  if (*p == '"') ++p;
  if (*p != '-' && !(*p >= '0' && *p <= '9')) return 0;
  // The value is read wide and then clamped: 3000000000 gives 2147483647 instead of wrapping to a
  // negative number.
  long long v = std::strtoll(p, nullptr, 0);
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  if (out) *out = static_cast<int>(v);
  return 1;
}

int debug_field_hex(const char* line, const char* key, uint32_t* out) {
  char text[32];
  if (!json_get_str(line, key, text, sizeof text)) return 0;
  const char* p = text;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  *out = static_cast<uint32_t>(std::strtoul(p, nullptr, 16));
  return 1;
}

int debug_field_u64(const char* line, const char* key, uint64_t* out) {
  char text[32];
  if (!json_get_str(line, key, text, sizeof text)) return 0;
  *out = std::strtoull(text, nullptr, 0);
  return 1;
}

void debug_server_send_line(const char* text) {
  if (text) append(text, std::strlen(text));
}

void debug_server_send_fmt(const char* format, ...) {
  if (!s_in_command) return;
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(s_fmt_buf, sizeof s_fmt_buf, format, ap);
  va_end(ap);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof s_fmt_buf) {
    append(s_fmt_buf, static_cast<size_t>(n));
    return;
  }
  // vsnprintf reports the full length even when it cuts the text, so a longer line is formatted
  // again into a heap block of exactly that size. va_start must run again because the first pass
  // used up the argument list.
  char* big = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
  if (!big) return;
  va_start(ap, format);
  std::vsnprintf(big, static_cast<size_t>(n) + 1, format, ap);
  va_end(ap);
  append(big, static_cast<size_t>(n));
  std::free(big);
}

void send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

// The message goes into the JSON string unescaped, so callers must pass text without quotes,
// backslashes or control characters.
void send_error(int id, const char* message) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, message);
}

size_t debug_reply_room(void) {
  // The same 2 bytes that append adds to each line; the two must stay in step, or a listing could
  // choose an entry that append then drops.
  const size_t used = s_resp_len + 2;
  return used < DEBUG_REPLY_MAX_CAP ? DEBUG_REPLY_MAX_CAP - used : 0;
}

int debug_reply_reserve(void) {
  if (s_resp_buf) return 1;
  s_resp_buf = static_cast<char*>(std::malloc(DEBUG_REPLY_INITIAL_CAP));
  if (!s_resp_buf) return 0;
  s_resp_cap = DEBUG_REPLY_INITIAL_CAP;
  s_resp_buf[0] = '\0';
  return 1;
}

void debug_reply_begin(void) {
  s_resp_len = 0;
  if (s_resp_buf) s_resp_buf[0] = '\0';
  s_in_command = true;
}

void debug_reply_end(void) { s_in_command = false; }
int debug_reply_in_command(void) { return s_in_command; }

// The pointer is null until a buffer has been allocated, and a later reply line may move the
// block, so it must not be kept across sends.
const char* debug_reply_data(size_t* length) {
  if (length) *length = s_resp_len;
  return s_resp_buf;
}

void append_word_array(char* buf, uint64_t capacity, uint64_t* position, const uint32_t* words,
                       unsigned count) {
  if (!buf || !position || *position >= capacity) return;
  auto put = [&](const char* fmt, uint32_t v) {
    const uint64_t room = capacity - *position;
    if (room == 0) return;
    int n = std::snprintf(buf + *position, room, fmt, v);
    // snprintf returns the length it wanted, not what it wrote. Advancing by at most room - 1
    // leaves the position on the terminator, where the next piece continues.
    if (n > 0) *position += static_cast<uint64_t>(n) < room ? static_cast<uint64_t>(n) : room - 1;
  };
  put("[", 0);
  // A word takes at most 13 characters with its comma, and the closing bracket and terminator take
  // 2 more, so a margin of 16 keeps the array closed when words are left out.
  for (unsigned i = 0; i < count && words && *position + 16 < capacity; ++i) {
    put(i ? ",\"0x%08X\"" : "\"0x%08X\"", words[i]);
  }
  put("]", 0);
}

int png_write_rgb(const char* path, const uint8_t* rgb, unsigned width, unsigned height) {
  if (!path || !rgb || width > INT_MAX || height > INT_MAX) return 0;
  const size_t size = png_file_size(static_cast<int>(width), static_cast<int>(height));
  uint8_t* png = size ? static_cast<uint8_t*>(std::malloc(size)) : nullptr;
  if (!png) return 0;
  const size_t n = png_encode_rgb(png, rgb, static_cast<int>(width), static_cast<int>(height));
  const int result = n == 0 ? 0 : platform::write_file_atomic(path, png, n) ? 1 : -1;
  std::free(png);
  return result;
}

void fn_dump_parse(const char* line, uint64_t* seq_lo, uint64_t* seq_hi, uint32_t* addr_lo,
                   uint32_t* addr_hi, int* count) {
  // The field readers leave their output untouched when a key is absent, so these values are the
  // defaults. The count is then held to 1 to 2048: 5000 becomes 2048 and -3 becomes 1.
  uint64_t slo = 0, shi = 0;
  uint32_t alo = 0, ahi = 0xFFFFFFFFu;
  int n = 256;
  debug_field_u64(line, "seq_lo", &slo);
  debug_field_u64(line, "seq_hi", &shi);
  debug_field_hex(line, "addr_lo", &alo);
  debug_field_hex(line, "addr_hi", &ahi);
  debug_field_int(line, "count", &n);
  if (n < 1) n = 1;
  if (n > 2048) n = 2048;
  if (seq_lo) *seq_lo = slo;
  if (seq_hi) *seq_hi = shi;
  if (addr_lo) *addr_lo = alo;
  if (addr_hi) *addr_hi = ahi;
  if (count) *count = n;
}

namespace {

const char* card_end_reason(unsigned reason) {
  static const char* const names[] = {"open",          "success",       "abort_reselect", "abort_reset",
                                      "abort_slot",    "abort_bad_cmd", "abort_other"};
  return reason < 7 ? names[reason] : "unknown";
}

constexpr size_t kCardTxnHeadMax = 420;  // the first line at its widest, with its line feed

// byte_count can exceed what the log stores, so the arrays may be read just up to their size; the
// reply still reports the full count.
unsigned card_txn_shown_bytes(const SioCardTxn* txn) {
  return txn->byte_count < SIO_TXN_LOG_BYTES ? txn->byte_count : SIO_TXN_LOG_BYTES;
}

}  // namespace

void emit_card_txn_json(const SioCardTxn* txn, int live) {
  debug_server_send_fmt("{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\",\"bytes\":%u,"
                        "\"acks\":%u,\"start_byte_seq\":%u,\"end_byte_seq\":%u,\"start_func\":\"0x%08X\","
                        "\"end_func\":\"0x%08X\",\"end_reason\":\"%s\",\"terminal_state\":%u,\"live\":%s,\"tx\":[",
                        txn->seq, txn->port, txn->cmd, txn->sector, txn->byte_count, txn->ack_bytes,
                        txn->byte_seq_open, txn->byte_seq_last, txn->func_open, txn->func_close,
                        card_end_reason(txn->close_reason), txn->state_at_close, live ? "true" : "false");
  const unsigned n = card_txn_shown_bytes(txn);
  const auto bytes = [n](const uint8_t* b) {
    for (unsigned i = 0; i < n; ++i) {
      if (i) debug_server_send_line(",");
      debug_server_send_fmt("\"0x%02X\"", b[i]);
    }
  };
  bytes(txn->tx);
  debug_server_send_line("],\"rx\":[");
  bytes(txn->rx);
  debug_server_send_line("]}");
}

size_t emit_card_txn_json_bound(const SioCardTxn* txn) {
  const size_t n = card_txn_shown_bytes(txn);
  // Per side: n byte lines "\"0xXX\"" and n - 1 comma lines, each with its line feed.
  const size_t side = n ? n * 7 + (n - 1) * 2 : 0;
  // The 9 and the 3 are the middle and closing lines with their line feeds. For 10 shown bytes a
  // side takes 70 + 18 = 88, and the bound is 420 + 176 + 12 = 608. Any change to the lines of
  // emit_card_txn_json must be repeated here.
  return kCardTxnHeadMax + 2 * side + 9 + 3;
}

int psx_debug_parse_trace_ranges(const char* text, PsxTraceRange* out, int capacity) {
  if (!text || !out || capacity < 0) return -1;
  const char* p = text;
  skip_space(p);
  if (!*p) return 0;
  int n = 0;
  for (;;) {
    unsigned long long lo, hi;
    skip_space(p);
    if (!parse_unsigned(p, &lo)) return -1;
    skip_space(p);
    if (*p++ != ',') return -1;
    skip_space(p);
    if (!parse_unsigned(p, &hi)) return -1;
    if (lo > 0xFFFFFFFFull || hi > 0xFFFFFFFFull) return -1;
    // The order is checked after the reduction, so 0x80010000,0x80010100 becomes 0x10000 to
    // 0x10100, while 0x1FFFFFF0,0x20000000 is refused because its end becomes 0.
    const uint32_t l = static_cast<uint32_t>(lo) & 0x1FFFFFFFu, h = static_cast<uint32_t>(hi) & 0x1FFFFFFFu;
    if (l >= h) return -1;
    // Tested after a further valid range has been read, so a list of exactly capacity ranges still
    // succeeds.
    if (n >= capacity) return -2;
    out[n++] = PsxTraceRange{l, h};
    skip_space(p);
    if (!*p) return n;
    // After a semicolon another range must follow; a trailing one ends in -1.
    if (*p++ != ';') return -1;
  }
}

}  // extern "C"
