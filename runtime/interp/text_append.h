// Clamped text appender for JSON and text dumps: appends printf-style into a
// fixed buffer, never writes past it, and stops for good once a chunk did not
// fit (the output is cut at the last whole chunk). Output that fits is the
// same as plain sequential snprintf calls.
#ifndef PSX_INTERP_TEXT_APPEND_H
#define PSX_INTERP_TEXT_APPEND_H

#include <stdarg.h>
#include <stdio.h>

namespace psx_interp {

class TextAppender {
 public:
  TextAppender(char* buf, int size) : buf_(buf), size_(buf && size > 0 ? size : 0) {
    if (size_ > 0) buf_[0] = '\0';
  }

  __attribute__((format(printf, 2, 3))) bool add(const char* fmt, ...) {
    if (full_ || size_ == 0) return false;
    int room = size_ - pos_;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf_ + pos_, static_cast<size_t>(room), fmt, ap);
    va_end(ap);
    if (n < 0 || n >= room) {
      buf_[pos_] = '\0';  // drop the partial chunk
      full_ = true;
      return false;
    }
    pos_ += n;
    return true;
  }

  int length() const { return pos_; }
  bool full() const { return full_; }

 private:
  char* buf_;
  int size_;
  int pos_ = 0;
  bool full_ = false;
};

}  // namespace psx_interp

#endif
