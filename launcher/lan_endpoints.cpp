/*
 * Finds free UDP ports for netplay, reads and rewrites the port of a host:port text, and keeps the
 * network settings in a file of key=value lines. Both port searches rest on
 * launcher_udp_port_available, which binds a socket and closes it again, so a port reported free
 * is not reserved and can be taken before the caller binds it. np_save_network_settings and
 * np_load_network_settings share three keys, and the load copies values straight into the model's
 * netplay fields.
 */
#include "launcher/lan_endpoints.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_model.h"
#include "platform/fileio.h"

namespace {

// Copies at most max bytes of src (and up to its first CR or LF) into out,
// NUL-terminated.
void copy_line(char* out, size_t cap, const char* src, size_t max) {
  size_t n = 0;
  while (src[n] && src[n] != '\r' && src[n] != '\n' && n < max && n + 1 < cap) ++n;
  std::memcpy(out, src, n);
  out[n] = '\0';
}

// Stops at cap, so a field filled to its last byte without a NUL is not read past its end; a value
// also cannot carry a line break into the settings file.
std::string value_line(const char* text, size_t cap) {
  size_t n = 0;
  while (n < cap && text[n] && text[n] != '\r' && text[n] != '\n') ++n;
  return std::string(text, n);
}

}  // namespace

extern "C" {

int launcher_udp_port_available(int port) {
  if (port < 1 || port > 65535) return 0;
  // Close-on-exec: a worker's child forked before the close would keep the
  // port bound.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok ? 1 : 0;
}

int launcher_udp_find_free_port(int start, int count) {
  if (start < 1 || start > 65535) start = LAUNCHER_LAN_DEFAULT_PORT;
  if (count <= 0) count = LAUNCHER_PORT_SEARCH_SPAN;
  // The range is cut at the last valid port: start 65530 with count 100 tries the six ports 65530
  // to 65535.
  for (int i = 0; i < count && start + i <= 65535; ++i) {
    if (launcher_udp_port_available(start + i)) return start + i;
  }
  return -1;
}

int launcher_udp_prepare_guest_bind(char* out, size_t out_size) {
  if (!out || out_size < 16) return -1;
  for (int p = LAUNCHER_GUEST_PORT_FIRST; p <= LAUNCHER_GUEST_PORT_LAST; ++p) {
    if (!launcher_udp_port_available(p)) continue;
    const int n = std::snprintf(out, out_size, "0.0.0.0:%d", p);
    return n > 0 && static_cast<size_t>(n) < out_size ? 0 : -1;
  }
  return -1;
}

int launcher_endpoint_port(const char* text) {
  if (!text || !text[0]) return LAUNCHER_LAN_DEFAULT_PORT;
  const char* colon = std::strrchr(text, ':');
  if (!colon || !colon[1]) return LAUNCHER_LAN_DEFAULT_PORT;
  // A leading integer as atoi reads it, but saturating: a client may have
  // rewritten the endpoint with any digits.
  const char* p = colon + 1;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    // Checked after each digit, so v never grows past 655359 and cannot overflow: 70000 passes at
    // 7000 and is refused at the next digit.
    if (v > 65535) return LAUNCHER_LAN_DEFAULT_PORT;
  }
  if (negative || v < 1) return LAUNCHER_LAN_DEFAULT_PORT;
  return static_cast<int>(v);
}

int launcher_endpoint_set_port(char* text, size_t size, int port) {
  if (!text || size < 4 || port < 1 || port > 65535) return -1;
  char host[64];
  const char* colon = std::strrchr(text, ':');
  size_t n = colon ? static_cast<size_t>(colon - text) : std::strlen(text);
  if (n > 63) n = 63;
  std::memcpy(host, text, n);
  host[n] = '\0';
  char result[96];
  const int len = std::snprintf(result, sizeof result, "%s:%d", host[0] ? host : "0.0.0.0", port);
  // Refused before text is touched, so a result that does not fit leaves the old endpoint in
  // place.
  if (len < 0 || static_cast<size_t>(len) >= size) return -1;
  std::memcpy(text, result, static_cast<size_t>(len) + 1);
  return 0;
}

void np_save_network_settings(const LauncherModel* m) {
  if (!m) return;
  mkdir("saves", 0777);
  mkdir("saves/netplay", 0777);
  const LauncherNetplayUi& np = m->np;
  const char* ip = np.preferred_address[0] ? np.preferred_address : np.host_address;
  std::string text;
  text += "lobby_url=" + value_line(np.lobby_server, sizeof np.lobby_server) + "\n";
  text += "preferred_ip=" + value_line(ip, sizeof np.preferred_address) + "\n";
  text += "preferred_port=" + value_line(np.port_text, sizeof np.port_text) + "\n";
  platform::write_file_atomic(LAUNCHER_NETWORK_SETTINGS_PATH, text);
}

void np_load_network_settings(LauncherModel* m) {
  if (!m) return;
  const int fd = platform::open_regular_file(LAUNCHER_NETWORK_SETTINGS_PATH);
  if (fd < 0) return;
  FILE* f = fdopen(fd, "rb");
  if (!f) {
    close(fd);
    return;
  }
  LauncherNetplayUi& np = m->np;
  char line[320];
  while (std::fgets(line, sizeof line, f)) {
    line[std::strcspn(line, "\n")] = '\0';
    line[std::strcspn(line, "\r")] = '\0';
    // Splits at the first equals sign, so a URL value may contain more of them.
    char* eq = std::strchr(line, '=');
    if (!eq) continue;
    *eq = '\0';
    const char* value = eq + 1;
    // An empty value, which the save writes for an empty field, keeps what the model already
    // holds.
    if (!value[0]) continue;
    if (std::strcmp(line, "lobby_url") == 0) {
      copy_line(np.lobby_server, sizeof np.lobby_server, value, 255);
    } else if (std::strcmp(line, "preferred_ip") == 0) {
      // One saved address fills both fields, as the save wrote preferred_address if it was set and
      // host_address otherwise.
      copy_line(np.host_address, sizeof np.host_address, value, 63);
      copy_line(np.preferred_address, sizeof np.preferred_address, value, 63);
    } else if (std::strcmp(line, "preferred_port") == 0) {
      copy_line(np.port_text, sizeof np.port_text, value, 15);
      copy_line(np.preferred_port, sizeof np.preferred_port, value, 15);
    }
  }
  // Closes fd as well, which fdopen handed to the stream.
  std::fclose(f);
}

}  // extern "C"
