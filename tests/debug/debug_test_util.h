// Helpers of the debug tests: a debug-server client over real loopback
// sockets, a JSON check through python3, and a guest memory to read.
#ifndef PSX_TESTS_DEBUG_TEST_UTIL_H
#define PSX_TESTS_DEBUG_TEST_UTIL_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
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
// One request (line and "\n") from a client thread, served by this thread
// as the emulation thread: it polls until the reply is in.
std::string serve(int port, const std::string& line);

// The guest programs' handshake over the debug server: the little-endian
// word at addr through read_ram (0xFFFFFFFF when the request failed), and
// the start/end flag at 0x801F0000 through write_ram.
uint32_t guest_word(int port, uint32_t addr);
void set_flag(int port, int value);

// Files in dir whose names start with prefix.
std::vector<std::string> files_starting(const std::string& dir, const std::string& prefix);
// Guest memory reset with an all-zero BIOS image.
void init_memory();

// A parsed JSON value; lookups of what is not there give a null value.
struct Json {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  std::string text;  // a string's value or a number as written
  bool boolean = false;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;  // in order

  const Json& operator[](const std::string& key) const;
  const Json& operator[](size_t index) const;
  bool has(const std::string& key) const;
  size_t size() const { return kind == kObject ? members.size() : items.size(); }
  const std::string& str() const { return text; }
  uint64_t u64() const;
  int64_t i64() const;
  // A "0x..." string's value.
  uint32_t hex() const;
};
// The whole text as one JSON value (white space around it allowed); false
// and a reason otherwise.
bool parse_json(const std::string& text, Json* out, std::string* error = nullptr);
// A reply that must be one JSON value: the test fails (and gets a null
// value) when it is not.
Json parse_reply(const std::string& reply);
// The reply stored under name, parsed; the test fails when it is missing
// or not JSON.
Json parsed(const std::map<std::string, std::string>& replies, const std::string& name);

}  // namespace dbgtest

#endif
