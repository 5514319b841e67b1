/* TCP sockets on the loopback interface only. Calls retry on EINTR; sends
 * never raise SIGPIPE. A socket is a plain descriptor; -1 is invalid. */
#ifndef PLATFORM_SOCKET_H
#define PLATFORM_SOCKET_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PLATFORM_SOCKET_INVALID (-1)

/* errno of the last failed call on this thread. */
int platform_socket_error(void);

/* A TCP stream socket (close-on-exec), or -1. */
int platform_socket_tcp(void);
/* SO_REUSEADDR, then bind to 127.0.0.1:port; 0 on success, -1 on failure. */
int platform_socket_bind_loopback(int fd, int port);
int platform_socket_listen(int fd, int backlog);
/* The port a bound socket holds, or -1. */
int platform_socket_local_port(int fd);
/* Next connection (close-on-exec), or -1 (also once the listener was shut
 * down). */
int platform_socket_accept(int listen_fd);
/* Connects a new socket to 127.0.0.1:port; -1 on failure. */
int platform_socket_connect_loopback(int port);

int platform_socket_set_blocking(int fd, int blocking);
int platform_socket_set_recv_timeout(int fd, uint32_t ms);
int platform_socket_set_send_timeout(int fd, uint32_t ms);

/* Bytes received, 0 at the peer's end, -1 on failure or time-out. */
long platform_socket_recv(int fd, void* buf, size_t size);
/* Bytes sent (possibly fewer), -1 on failure or time-out. */
long platform_socket_send(int fd, const void* data, size_t size);

/* Ends both directions: wakes a thread blocked in accept, receive or send
 * on this socket. The descriptor stays open. */
void platform_socket_shutdown(int fd);
void platform_socket_close(int fd);

#ifdef __cplusplus
}
#endif

#endif
