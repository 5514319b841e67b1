// A debug-server client for tests: real loopback sockets.
#ifndef PSX_TESTS_DEBUG_CLIENT_H
#define PSX_TESTS_DEBUG_CLIENT_H

#include <string>

namespace dbgtest {

// A port nobody listens on now (bound and released at once).
int free_port();
// Sends text as it is, then reads until the server closes the connection;
// "" when nothing could be connected.
std::string request(int port, const std::string& text);
// The same after the client closed its sending side.
std::string request_half_closed(int port, const std::string& text);

}  // namespace dbgtest

#endif
