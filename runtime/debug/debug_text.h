/* What the command families share on top of the reply toolkit
 * (debug_reply.h): a reply text built whole in a heap block before it is
 * sent, with room kept in front for a header that is known only once the
 * listing is done, and the request-field forms several families read alike.
 * Plain storage without destructors: handlers run where the guest may
 * escape. C++ only; emulation thread only. */
#ifndef PSX_DEBUG_DEBUG_TEXT_H
#define PSX_DEBUG_DEBUG_TEXT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

/* The text is buf[start, len); appends never pass cap (a cut append keeps
 * the text NUL-terminated). */
struct DebugText {
  char* buf;
  size_t cap;
  size_t start;
  size_t len;

  size_t size() const { return len - start; }
  const char* text() const { return buf + start; }

  template <typename... A>
  void add(const char* fmt, A... args) {
    if (len + 1 >= cap) return;
    const int n = std::snprintf(buf + len, cap - len, fmt, args...);
    if (n > 0) len += static_cast<size_t>(n) < cap - len ? static_cast<size_t>(n) : cap - len - 1;
  }
  /* n bytes as they are, cut like add. */
  void put(const char* s, size_t n) {
    if (len + 1 >= cap) return;
    if (n > cap - len - 1) n = cap - len - 1;
    std::memcpy(buf + len, s, n);
    len += n;
    buf[len] = '\0';
  }
};

/* A text of size bytes after head bytes kept for debug_text_prepend; false
 * (nothing to free) when the block cannot be had. */
bool debug_text_open(DebugText* t, size_t size, size_t head = 0);
/* Puts header (shorter than the head room) in front of the text. */
void debug_text_prepend(DebugText* t, const char* header);
/* Sends the text as one reply line and frees it. */
void debug_text_send(DebugText* t);
void debug_text_free(DebugText* t);

int debug_clamp(int v, int lo, int hi);
/* The text size a listing's "count" field asks for: count (default def,
 * limited to 1..max) x per_entry + 256. */
size_t debug_count_text(const char* line, int def, int max, size_t per_entry);

/* The hex fields lo and hi, both required, reduced to their low 29 bits;
 * false after the error reply "missing lo" or "missing hi". */
bool debug_field_range(int id, const char* line, uint32_t* lo, uint32_t* hi);

/* text as the inside of a JSON string (quotes, backslashes and control
 * characters escaped), cut at a whole escape to fit size. */
void debug_json_escape(const char* text, char* out, size_t size);

#endif
