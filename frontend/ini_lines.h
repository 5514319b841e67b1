// The line walk of the front end's ini readers: every line whole, without
// its line feed (a last line without one included).
#ifndef PSX_FRONTEND_INI_LINES_H
#define PSX_FRONTEND_INI_LINES_H

#include <string>

template <typename Fn>
void for_each_line(const std::string& text, Fn fn) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    fn(text.substr(pos, end - pos));
    pos = end + 1;
  }
}

#endif
