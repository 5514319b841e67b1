/*
 * Formats text and writes files with its own code, so that a report can be produced where stdio
 * cannot be used. The formatter behind diag_vfmt feeds the other formatting calls, which differ in
 * what they do with a piece that does not fit: diag_fmt cuts it, diag_append drops it,
 * diag_file_printf flushes and tries again. A DiagFile gathers bytes in the caller's buffer and
 * hands them to write() when room runs out. Errors stick in the struct, so callers can write on
 * unchecked and learn the outcome from diag_file_close.
 */
#include "runtime/debug/diag_text.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/native_fault.h"

namespace {

// n goes on counting after storing has stopped, which is how the full length comes out of a cut
// text. The last byte is left for the NUL.
struct Out {
  char* buf;
  size_t size;
  size_t n;  // full length so far
  void put(char c) {
    if (n + 1 < size) buf[n] = c;
    ++n;
  }
};

// Digits come out lowest first and are emitted backwards; 24 bytes hold the 20 decimal digits of
// the largest 64-bit value. Spaces go before the sign and zeros after it: -42 at width 6 gives "
// -42" or "-00042".
void put_number(Out& o, unsigned long long v, bool negative, unsigned base, bool upper, int width,
                bool zero, bool left) {
  char digits[24];
  int k = 0;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  do {
    digits[k++] = set[v % base];
    v /= base;
  } while (v);
  int len = k + (negative ? 1 : 0);
  if (!left && !zero) for (; width > len; --width) o.put(' ');
  if (negative) o.put('-');
  if (!left && zero) for (; width > len; --width) o.put('0');
  while (k) o.put(digits[--k]);
  if (left) for (; width > len; --width) o.put(' ');
}

}  // namespace

extern "C" {

int diag_vfmt(char* out, size_t size, const char* fmt, va_list ap) {
  Out o{out, size, 0};
  for (const char* p = fmt; *p; ++p) {
    if (*p != '%') {
      o.put(*p);
      continue;
    }
    ++p;
    bool zero = false, left = false;
    for (;; ++p) {
      if (*p == '0') zero = true;
      else if (*p == '-') left = true;
      else break;
    }
    int width = 0;
    while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    int lng = 0;  // 1 long, 2 long long, 3 size_t
    if (*p == 'l') {
      lng = 1;
      if (*++p == 'l') {
        lng = 2;
        ++p;
      }
    } else if (*p == 'z') {
      lng = 3;
      ++p;
    }
    switch (*p) {
      case '%': o.put('%'); break;
      case 'c': o.put(static_cast<char>(va_arg(ap, int))); break;
      case 's': {
        const char* s = va_arg(ap, const char*);
        if (!s) s = "(null)";
        size_t len = std::strlen(s);
        if (!left) for (int w = width; w > static_cast<int>(len); --w) o.put(' ');
        for (size_t i = 0; i < len; ++i) o.put(s[i]);
        if (left) for (int w = width; w > static_cast<int>(len); --w) o.put(' ');
        break;
      }
      case 'd':
      case 'i': {
        long long v = lng == 2 ? va_arg(ap, long long)
                    : lng == 1 ? va_arg(ap, long)
                    : lng == 3 ? static_cast<long long>(va_arg(ap, size_t))
                               : va_arg(ap, int);
        // Negating in unsigned arithmetic keeps the smallest long long, which has no positive
        // counterpart, from overflowing.
        unsigned long long mag = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        put_number(o, mag, v < 0, 10, false, width, zero, left);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        unsigned long long v = lng == 2 ? va_arg(ap, unsigned long long)
                             : lng == 1 ? va_arg(ap, unsigned long)
                             : lng == 3 ? va_arg(ap, size_t)
                                        : va_arg(ap, unsigned);
        put_number(o, v, false, *p == 'u' ? 10 : 16, *p == 'X', width, zero, left);
        break;
      }
      case 'p': {
        uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(ap, void*));
        o.put('0');
        o.put('x');
        put_number(o, v, false, 16, false, width > 2 ? width - 2 : 0, zero, left);
        break;
      }
      case '\0':
        // The format ended right after '%': stepping back lets the loop's ++p land on the NUL
        // instead of running past it.
        --p;
        break;
      default:
        break;
    }
  }
  // With size 4 and "abcdef", "abc" is stored, the NUL goes to index 3 and the result is 6.
  if (size) out[o.n < size ? o.n : size - 1] = '\0';
  return static_cast<int>(o.n);
}

int diag_fmt(char* out, size_t size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = diag_vfmt(out, size, format, ap);
  va_end(ap);
  return n;
}

int diag_append(char* buf, size_t cap, size_t* len, const char* format, ...) {
  if (!buf || !len || *len >= cap) return 0;
  va_list ap;
  va_start(ap, format);
  int n = diag_vfmt(buf + *len, cap - *len, format, ap);
  va_end(ap);
  // A length equal to the room is already too long because of the NUL: with cap 8 and *len 5, "ab"
  // fits and "abc" is dropped.
  if (n < 0 || static_cast<size_t>(n) >= cap - *len) {
    buf[*len] = '\0';  // the piece that did not fit is dropped
    return 0;
  }
  *len += static_cast<size_t>(n);
  return 1;
}

int diag_file_open(DiagFile* f, const char* path, char* buf, size_t cap) {
  const size_t n = path ? std::strlen(path) : 0;
  // Fields are filled in on failure too; a negative fd turns the later write, printf and close
  // calls into no-ops.
  f->fd = -1;
  f->path[0] = f->tmp[0] = '\0';
  if (n > 0 && n < sizeof f->path) {
    std::memcpy(f->path, path, n + 1);
    f->fd = platform_replace_begin(path, f->tmp, sizeof f->tmp);
  }
  f->buf = buf;
  f->cap = cap;
  f->len = 0;
  f->error = f->fd < 0;
  return f->fd >= 0;
}

// Repeats write() after short counts and interrupts. The buffer is emptied even after an error, so
// callers always regain room, but those bytes are lost and error stays set.
static void flush(DiagFile* f) {
  size_t done = 0;
  while (done < f->len && !f->error) {
    ssize_t n = write(f->fd, f->buf + done, f->len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) f->error = 1;
    else done += static_cast<size_t>(n);
  }
  f->len = 0;
}

// Needs cap of at least 1, or the loop would never advance. Data larger than the buffer passes
// through in pieces: 10,000 bytes with cap 4096 go as 4096, 4096 and 1808.
void diag_file_write(DiagFile* f, const char* data, size_t size) {
  if (f->fd < 0) return;
  while (size) {
    if (f->len == f->cap) flush(f);
    size_t room = f->cap - f->len, take = size < room ? size : room;
    std::memcpy(f->buf + f->len, data, take);
    f->len += take;
    data += take;
    size -= take;
  }
}

void diag_file_puts(DiagFile* f, const char* text) { diag_file_write(f, text, std::strlen(text)); }

void diag_file_printf(DiagFile* f, const char* format, ...) {
  if (f->fd < 0) return;
  // The first try uses the room left, the second the whole buffer after a flush. A failed try
  // never advances len, so its cut text is not written; the argument list has to be restarted for
  // each try.
  for (int attempt = 0; attempt < 2; ++attempt) {
    va_list ap;
    va_start(ap, format);
    int n = diag_vfmt(f->buf + f->len, f->cap - f->len, format, ap);
    va_end(ap);
    if (n >= 0 && static_cast<size_t>(n) < f->cap - f->len) {
      f->len += static_cast<size_t>(n);
      return;
    }
    if (f->len == 0) break;
    flush(f);
  }
  f->error = 1;  // one piece larger than the whole buffer
}

int diag_file_close(DiagFile* f) {
  if (f->fd < 0) return 0;
  flush(f);
  // The result of close counts because a write error may surface only here, and it must be known
  // before the temporary replaces the old file.
  if (close(f->fd) != 0) f->error = 1;
  f->fd = -1;
  if (!platform_replace_finish(f->tmp, f->path, !f->error)) f->error = 1;
  return !f->error;
}

}  // extern "C"
