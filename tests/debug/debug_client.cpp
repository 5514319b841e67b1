/*
 * Talks to a debug server over loopback TCP, one connection per request. Both request functions go
 * through exchange, which sends the text and then collects the reply until the server closes, an
 * error occurs or the receive timeout ends the wait.
 */
#include "debug_client.h"

#include <sys/socket.h>

#include "platform/socket.h"

namespace dbgtest {

int free_port() {
  // Binding to port 0 lets the system choose.
  int fd = platform_socket_tcp();
  if (fd < 0 || platform_socket_bind_loopback(fd, 0) != 0) return -1;
  int port = platform_socket_local_port(fd);
  platform_socket_close(fd);
  return port;
}

namespace {

std::string exchange(int port, const std::string& text, bool half_close) {
  int fd = platform_socket_connect_loopback(port);
  if (fd < 0) return "";
  platform_socket_set_recv_timeout(fd, 60000);
  size_t sent = 0;
  // A send may take only part of the text.
  while (sent < text.size()) {
    long n = platform_socket_send(fd, text.data() + sent, text.size() - sent);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  // The server sees end of input but can still reply.
  if (half_close) shutdown(fd, SHUT_WR);
  std::string reply;
  char buf[65536];
  for (;;) {
    long n = platform_socket_recv(fd, buf, sizeof buf);
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  platform_socket_close(fd);
  return reply;
}

}  // namespace

std::string request(int port, const std::string& text) { return exchange(port, text, false); }
std::string request_half_closed(int port, const std::string& text) { return exchange(port, text, true); }

}  // namespace dbgtest
