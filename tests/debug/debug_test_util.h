// Helpers of the debug tests: a debug-server client over real loopback
// sockets, a JSON check through python3, and a guest memory to read.
#ifndef PSX_TESTS_DEBUG_TEST_UTIL_H
#define PSX_TESTS_DEBUG_TEST_UTIL_H

#include <string>
#include <vector>

namespace dbgtest {

// A port nobody listens on now (bound and released at once).
int free_port();
// Sends text as it is, then reads until the server closes the connection;
// "" when nothing could be connected.
std::string request(int port, const std::string& text);
// The same after the client closed its sending side.
std::string request_half_closed(int port, const std::string& text);

// json.dumps of a Python expression over the JSON file parsed as d;
// "INVALID: ..." when the file is not JSON.
std::string py(const std::string& path, const std::string& expr);
// Files in dir whose names start with prefix.
std::vector<std::string> files_starting(const std::string& dir, const std::string& prefix);
// Guest memory reset with an all-zero BIOS image.
void init_memory();

}  // namespace dbgtest

#endif
