#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Successful calls do not clear it, so it means something only right after a call that returned
// -1.
thread_local int t_error = 0;

int fail() {
  t_error = errno;
  return -1;
}

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Splits milliseconds into seconds and microseconds: 1500 gives 1 s and 500000 us. With 0 the
// kernel waits without a limit.
int set_timeout(int fd, int option, uint32_t ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000u);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000u) * 1000u);
  return setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0 ? 0 : fail();
}

}  // namespace

extern "C" {

int platform_socket_error(void) { return t_error; }

int platform_socket_tcp(void) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  return fd >= 0 ? fd : fail();
}

// Port 0 lets the kernel pick a free port, which platform_socket_local_port then reports.
int platform_socket_bind_loopback(int fd, int port) {
  int one = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) return fail();
  sockaddr_in a = loopback(port);
  return bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : fail();
}

int platform_socket_listen(int fd, int backlog) { return listen(fd, backlog) == 0 ? 0 : fail(); }

int platform_socket_local_port(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return fail();
  return ntohs(a.sin_port);
}

int platform_socket_accept(int listen_fd) {
  for (;;) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd = accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != EINTR) return fail();
  }
}

int platform_socket_connect_loopback(int port) {
  int fd = platform_socket_tcp();
  if (fd < 0) return -1;
  sockaddr_in a = loopback(port);
  for (;;) {
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (errno != EINTR) break;
  }
  // Recorded before close, which may overwrite errno.
  fail();
  close(fd);
  return -1;
}

int platform_socket_set_blocking(int fd, int blocking) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return fail();
  // Only O_NONBLOCK changes; the other status flags are written back as read.
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0 ? 0 : fail();
}

int platform_socket_set_recv_timeout(int fd, uint32_t ms) { return set_timeout(fd, SO_RCVTIMEO, ms); }
int platform_socket_set_send_timeout(int fd, uint32_t ms) { return set_timeout(fd, SO_SNDTIMEO, ms); }

long platform_socket_recv(int fd, void* buf, size_t size) {
  for (;;) {
    ssize_t n = recv(fd, buf, size, 0);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return fail();
  }
}

long platform_socket_send(int fd, const void* data, size_t size) {
  for (;;) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; SIGPIPE would by default end
    // the process.
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return fail();
  }
}

void platform_socket_shutdown(int fd) {
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

void platform_socket_close(int fd) {
  if (fd >= 0) close(fd);
}

}  // extern "C"
