/*
 * Carries guest RAM values from one run to the next as name=value text. game_options_configure
 * fills the per-option arrays and reads the file at once; psx_game_option_store then swaps a value
 * bound for a matching address for the loaded one, and game_options_save_now reads RAM back and
 * rewrites the file. The functions share plain globals, with g_count above 0 meaning armed. Saving
 * needs a successful configure and an earlier game_options_note_guest_started.
 */
#include "runtime/state/game_options_store.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fileio.h"
#include "runtime/memory/memory.h"

namespace {

int32_t g_count;
char g_path[GAME_OPTIONS_PATH_MAX + 1];
uint32_t g_addr[GAME_OPTIONS_MAX];
uint8_t g_size[GAME_OPTIONS_MAX];
char g_name[GAME_OPTIONS_MAX][GAME_OPTIONS_NAME_MAX + 1];
int32_t g_vmin[GAME_OPTIONS_MAX];
int32_t g_vmax[GAME_OPTIONS_MAX];
int32_t g_loaded[GAME_OPTIONS_MAX];
uint8_t g_loaded_valid[GAME_OPTIONS_MAX];
uint8_t g_have_file;
uint8_t g_dbg_fopen;
int32_t g_dbg_matched;
int32_t g_dbg_rejected;
uint8_t g_dbg_ver_bad;
// Until the guest runs, RAM holds nothing of the game's: an early exit must
// not overwrite the saved values with zeros.
bool g_guest_started;

constexpr const char* kHeader = "# Persistent game options (issue #5). Written by the runtime on exit.";
constexpr int kFormatVersion = 1;

// strtol base 0, saturated to 32 bits; unusable text gives 0.
int32_t parse_value(const char* text) {
  errno = 0;
  // Base 0 lets the prefix choose: "0x10" gives 16, "010" gives 8 and "10" gives 10. Parsing stops
  // at the line's newline.
  long v = std::strtol(text, nullptr, 0);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Regular files only: a FIFO at the path would block the start-up.
FILE* open_regular(const char* path) {
  // O_NONBLOCK makes opening a FIFO return at once; fstat then judges the opened descriptor, not a
  // path that may have been replaced meanwhile.
  int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  // On success the FILE owns the descriptor and fclose releases it; on failure it must still be
  // closed here.
  FILE* f = fdopen(fd, "r");
  if (!f) ::close(fd);
  return f;
}

// Splits each line at its first '=' and compares the key exactly, spaces included. When a name
// appears twice, the later accepted value wins, while a later out-of-range one leaves the earlier
// value in place.
void load_value_file() {
  FILE* f = open_regular(g_path);
  if (!f) return;
  g_dbg_fopen = 1;
  int32_t matched = 0;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    if (line[0] == '\n' || line[0] == '\r' || line[0] == '#') continue;
    char* eq = std::strchr(line, '=');
    if (!eq) continue;
    *eq = '\0';
    const int32_t value = parse_value(eq + 1);
    if (std::strcmp(line, "format_version") == 0) {
      if (value >= 2) {
        // Lines above this one may already have filled g_loaded, but g_have_file stays 0, so
        // psx_game_option_store ignores them.
        g_dbg_ver_bad = 1;
        std::fclose(f);
        return;
      }
      continue;
    }
    for (int32_t i = 0; i < g_count; ++i) {
      if (std::strcmp(line, g_name[i]) != 0) continue;
      if (value < g_vmin[i] || value > g_vmax[i]) {
        ++g_dbg_rejected;
      } else {
        g_loaded[i] = value;
        g_loaded_valid[i] = 1;
        ++matched;
      }
      break;
    }
  }
  std::fclose(f);
  g_dbg_matched = matched;
  g_have_file = matched > 0 ? 1 : 0;
}

// Little-endian, read byte by byte: 0x34 followed by 0x12 gives 0x1234. The result is unsigned, so
// a lone 0xFF reads as 255.
uint32_t current_value(int32_t i) {
  uint32_t v = psx_read_byte(g_addr[i]) & 0xFFu;
  if (g_size[i] == 2) v |= (psx_read_byte(g_addr[i] + 1) & 0xFFu) << 8;
  return v;
}

// JSON string body: quotes, backslashes and control characters escaped.
std::string json_escape(const char* s) {
  std::string out;
  for (; *s; ++s) {
    const unsigned char c = static_cast<unsigned char>(*s);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Bounded appender: writes what fits, always counts the full length.
struct Appender {
  char* buf;
  int32_t size;
  int32_t total = 0;
  void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    // With no buffer, or none left, room is 0 and vsnprintf only measures. A 10-byte buffer
    // already holding 8 takes one more character and the NUL, yet total grows by the whole piece.
    const int32_t room = (buf && total < size) ? size - total : 0;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(room ? buf + total : nullptr, static_cast<size_t>(room), fmt, ap);
    va_end(ap);
    if (n > 0) total += n;
  }
};

}  // namespace

extern "C" void game_options_configure(const char* path, const uint32_t* addrs, const uint8_t* sizes,
                                       const char* const* names, const int32_t* mins,
                                       const int32_t* maxs, int32_t count) {
  // Disarming first means that a refused call also ends an earlier configuration.
  g_count = 0;
  // A cut path would name another file.
  if (!path || count <= 0 || std::strlen(path) > GAME_OPTIONS_PATH_MAX) return;
  const int32_t n = count < GAME_OPTIONS_MAX ? count : GAME_OPTIONS_MAX;
  std::snprintf(g_path, sizeof g_path, "%s", path);
  for (int32_t i = 0; i < n; ++i) {
    g_addr[i] = addrs ? addrs[i] : 0;
    g_size[i] = (sizes && sizes[i] == 2) ? 2 : 1;
    std::snprintf(g_name[i], sizeof g_name[i], "%s", (names && names[i]) ? names[i] : "f");
    g_vmin[i] = mins ? mins[i] : INT32_MIN;
    g_vmax[i] = maxs ? maxs[i] : INT32_MAX;
    g_loaded[i] = 0;
    g_loaded_valid[i] = 0;
  }
  // Must come before load_value_file, which matches names only below g_count.
  g_count = n;
  g_have_file = g_dbg_fopen = g_dbg_ver_bad = 0;
  g_dbg_matched = g_dbg_rejected = 0;
  load_value_file();
}

extern "C" uint32_t psx_game_option_store(uint32_t addr, uint32_t value) {
  if (g_have_file != 1) return value;
  for (int32_t i = 0; i < g_count; ++i) {
    // Dropping the top three bits lets mirrors of one address match: 0x80012344 and 0xA0012344
    // differ only in bit 29.
    if (((g_addr[i] ^ addr) & 0x1FFFFFFFu) != 0) continue;
    // The first option at the address decides, even when the file gave it no value.
    return g_loaded_valid[i] ? static_cast<uint32_t>(g_loaded[i]) : value;
  }
  return value;
}

extern "C" void game_options_note_guest_started(void) { g_guest_started = true; }

extern "C" void game_options_save_now(void) {
  if (g_count <= 0 || !g_guest_started) return;
  uint32_t values[GAME_OPTIONS_MAX];
  bool any = false;
  for (int32_t i = 0; i < g_count; ++i) {
    values[i] = current_value(i);
    any = any || values[i] != 0;
  }
  if (!any && !g_have_file) return;
  std::string text = std::string(kHeader) + "\n";
  text += "format_version=" + std::to_string(kFormatVersion) + "\n";
  for (int32_t i = 0; i < g_count; ++i)
    text += std::string(g_name[i]) + "=" + std::to_string(values[i]) + "\n";
  platform::write_file_atomic(g_path, text);
}

extern "C" int32_t game_options_debug_json(char* buf, int32_t size) {
  std::string path = g_path;
  for (char& c : path)
    if (c == '\\') c = '/';
  Appender a{buf, size};
  a.add("{\"count\":%d,\"have_file\":%d,\"fopen\":%d,\"matched\":%d,\"rejected\":%d,"
        "\"version_rejected\":%d,\"format_version\":%d,\"path\":\"%s\",\"fields\":[",
        g_count, g_have_file, g_dbg_fopen, g_dbg_matched, g_dbg_rejected, g_dbg_ver_bad, kFormatVersion,
        json_escape(path.c_str()).c_str());
  for (int32_t i = 0; i < g_count && a.total < size; ++i) {
    a.add("%s{\"name\":\"%s\",\"addr\":\"0x%08X\",\"size\":%d,\"min\":%d,\"max\":%d,\"loaded\":%u,"
          "\"valid\":%d,\"cur\":%u}",
          i ? "," : "", json_escape(g_name[i]).c_str(), g_addr[i], g_size[i], g_vmin[i], g_vmax[i],
          static_cast<uint32_t>(g_loaded[i]), g_loaded_valid[i], current_value(i));
  }
  if (buf && a.total < size) std::snprintf(buf + a.total, static_cast<size_t>(size - a.total), "]}");
  return a.total + 2;
}

// Addresses, names and limits keep their old contents; g_count 0 hides them until the next
// configure overwrites them.
extern "C" void game_options_reset_for_tests(void) {
  g_count = 0;
  g_path[0] = '\0';
  g_have_file = g_dbg_fopen = g_dbg_ver_bad = 0;
  g_dbg_matched = g_dbg_rejected = 0;
  g_guest_started = false;
  std::memset(g_loaded, 0, sizeof g_loaded);
  std::memset(g_loaded_valid, 0, sizeof g_loaded_valid);
}
