// File access of the binding stores: a binding file is read whole or not at
// all, and a file that exists but cannot be read whole (one larger than the
// game's readers take among them) is never replaced (else one key or a
// default text would stand in for the user's file).
// Writes go through a temporary file and a rename.
#ifndef LAUNCHER_SUPPORT_BIND_FILE_H
#define LAUNCHER_SUPPORT_BIND_FILE_H

#include <string>
#include <vector>

namespace PSXBrenmark {

enum class BindFileState { kRead, kMissing, kUnreadable };

// The whole file into *text (cleared unless kRead).
BindFileState bind_file_read(const std::string& path, std::string* text);

// Replaces the file; false when it could not be written or the user may
// not write it (the old file stays).
bool bind_file_write(const std::string& path, const std::string& text);

// The text's lines split at line feeds, each without a carriage return
// right before its line feed (or the end); a final line feed gives no
// extra empty line.
std::vector<std::string> bind_file_lines(const std::string& text);

// The lines joined, each followed by a line feed.
std::string bind_file_join(const std::vector<std::string>& lines);

// A decimal integer as atoi reads it (leading white space, a sign, the
// digits up to the first other character), false when there are no digits
// or the value lies outside lo..hi.
bool bind_parse_int(const std::string& text, long lo, long hi, int* out);

// Outside text (device names, user names) made safe for one INI line:
// carriage returns and line feeds become blanks.
std::string bind_line_text(const char* text);

}  // namespace PSXBrenmark

#endif
