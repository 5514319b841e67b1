/* The debug server: a TCP listener on 127.0.0.1 that takes one request line
 * per connection, runs the named command on the emulation thread at its next
 * poll (debug_server_poll, debug_hooks.h) and sends the reply back. Nothing
 * in the product starts it; every entry point is harmless while it is not
 * started. */
#ifndef PSX_DEBUG_DEBUG_SERVER_H
#define PSX_DEBUG_DEBUG_SERVER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DEBUG_SERVER_DEFAULT_PORT 4370
#define DEBUG_SERVER_LINE_MAX 8191

/* Starts the server (port > 0 replaces the default). Reads its switches
 * each call. Returns 1 when listening. */
int debug_server_init(int port);
/* Stops the I/O thread and the listener; wakes a blocked accept, receive or
 * send. Harmless when never started. */
void debug_server_shutdown(void);
/* Each pointer may be null: 1 while listening, the port, the last socket
 * error of start-up. */
void debug_server_get_status(int* listening, int* port, int* last_error);
int debug_server_is_connected(void);
uint64_t debug_server_get_tcp_stall_ms(void);
uint32_t debug_server_get_tcp_drops(void);

/* Sends a reply in 1 MiB pieces (2 s each, 15 s in all, stopping at the
 * first failure); returns the milliseconds spent and adds them to the
 * send-stall total. */
uint64_t send_all_blocking(int socket, const char* data, uint64_t length);

/* A fatal stop inside a command handler: the running request is answered
 * with what it produced so far, so that the park loop can serve the next. */
void debug_server_complete_for_halt(void);

/* Function-trace address filter set up by start-up: 1 and [lo, hi] when
 * active. */
int debug_server_fn_filter(uint32_t* lo, uint32_t* hi);
void debug_server_set_fn_filter(int active, uint32_t lo, uint32_t hi);

/* quit: the handler only marks the request; once its reply went out (or
 * the send gave up), the poll records the exit origin "tcp_quit", shuts the
 * server down and ends the process with status 0. */
void handle_quit(int id, const char* line);

/* Requests handed to the emulation thread so far. */
uint64_t debug_server_request_seq(void);

/* The request line in the bytes a client sent (held of them, at most
 * DEBUG_SERVER_LINE_MAX, in a buffer of one more): cut at the first line
 * feed, one carriage return before the cut dropped, NUL-terminated in place.
 * Returns the line's length in bytes. */
size_t debug_server_frame_line(char* bytes, size_t held);

/* Test seams: the I/O thread's wait step (1,000 ms; the busy reply comes at
 * the 31st time-out), and a hook the poll calls after taking a request,
 * before running it. */
void debug_server_set_wait_step_ms_for_tests(uint32_t ms);
/* Test seam: one request line (NUL-terminated, at most DEBUG_SERVER_LINE_MAX
 * characters) run as the poll runs it, without a connection or a started
 * server; the reply and its length (null when the reply buffer cannot be
 * had). A quit is only marked, never acted on. */
const char* debug_server_run_line_for_tests(const char* line, size_t* length);
void debug_server_set_take_hook_for_tests(void (*hook)(void));

#ifdef __cplusplus
}
#endif

#endif
