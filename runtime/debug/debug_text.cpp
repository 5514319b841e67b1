/*
 * Helpers for building replies. A DebugText keeps free room before its body, so a header that
 * depends on the finished body can be put in front without moving it; debug_text_send then sends
 * the text and frees the buffer. The others read request fields and escape JSON strings.
 */
#include "runtime/debug/debug_text.h"

#include <cstdlib>
#include <cstring>

#include "runtime/debug/debug_reply.h"

bool debug_text_open(DebugText* t, size_t size, size_t head) {
  t->cap = head + size;
  t->start = t->len = head;
  t->buf = static_cast<char*>(std::malloc(t->cap));
  if (t->buf) t->buf[head] = '\0';
  return t->buf != nullptr;
}

// With a head of 64, a 20-byte header moves start to 44. One longer than the room left is dropped
// whole.
void debug_text_prepend(DebugText* t, const char* header) {
  const size_t n = std::strlen(header);
  if (n > t->start) return;
  t->start -= n;
  std::memcpy(t->buf + t->start, header, n);
}

void debug_text_send(DebugText* t) {
  debug_server_send_line(t->buf + t->start);
  debug_text_free(t);
}

void debug_text_free(DebugText* t) {
  std::free(t->buf);
  t->buf = nullptr;
}

int debug_clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The clamp keeps a negative count from becoming a huge size: -5 counts as 1.
size_t debug_count_text(const char* line, int def, int max, size_t per_entry) {
  int count = def;
  debug_field_int(line, "count", &count);
  return static_cast<size_t>(debug_clamp(count, 1, max)) * per_entry + 256;
}

bool debug_field_range(int id, const char* line, uint32_t* lo, uint32_t* hi) {
  if (!debug_field_hex(line, "lo", lo)) {
    send_error(id, "missing lo");
    return false;
  }
  if (!debug_field_hex(line, "hi", hi)) {
    send_error(id, "missing hi");
    return false;
  }
  *lo &= 0x1FFFFFFFu;
  *hi &= 0x1FFFFFFFu;
  return true;
}

void debug_json_escape(const char* text, char* out, size_t size) {
  if (!size) return;
  size_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
    char piece[8];
    size_t len = 1;
    piece[0] = static_cast<char>(*p);
    if (*p == '"' || *p == '\\') {
      piece[0] = '\\';
      piece[1] = static_cast<char>(*p);
      len = 2;
    } else if (*p < 0x20) {
      len = static_cast<size_t>(std::snprintf(piece, sizeof piece, "\\u%04X", *p));
    }
    // Stops before a piece that does not fit whole, so an escape is never cut in half and the NUL
    // has room.
    if (n + len >= size) break;
    std::memcpy(out + n, piece, len);
    n += len;
  }
  out[n] = '\0';
}
