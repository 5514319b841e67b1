/*
 * Talks to a debug server over loopback TCP and turns its replies into values that tests can
 * compare. Each exchange opens its own connection, sends the text and reads until the peer closes,
 * so the end of the connection marks the end of a reply. When the calling thread must itself poll
 * the server, the client side moves to a second thread. Replies go through a small
 * recursive-descent JSON reader that keeps its first error and the offset, and lookups in the
 * result fall back to one shared null value.
 */
#include "debug_test_util.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>

#include <atomic>
#include <thread>
#include <sys/socket.h>

#include "frontend/frontend_hooks.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/memory/memory.h"
#include "support/test_support.h"

#include "platform/socket.h"

namespace {

// The commands read the front end's state through the console's host
// table, which the product's main road fills before anything runs.
class FrontEndTable : public ::testing::Environment {
 public:
  void SetUp() override { frontend_hooks_install(); }
};
// Registered while globals are initialised, since the environment must be known before gtest runs
// its tests. gtest takes ownership of the object and deletes it, so nothing here may.
const ::testing::Environment* const kFrontEndTable = ::testing::AddGlobalTestEnvironment(new FrontEndTable);

}  // namespace

namespace dbgtest {

// Binding to port 0 makes the system choose an unused port, which is read back before the socket
// closes. Nothing reserves it afterwards, so the caller should bind it soon.
int free_port() {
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
  while (sent < text.size()) {
    // A send may take only part of the text, so the loop goes on from the first unsent byte.
    long n = platform_socket_send(fd, text.data() + sent, text.size() - sent);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  // Shutting only the sending side shows the server an end of input while the reply can still be
  // read.
  if (half_close) shutdown(fd, SHUT_WR);
  std::string reply;
  char buf[65536];
  for (;;) {
    long n = platform_socket_recv(fd, buf, sizeof buf);
    // A close, an error and a timeout all end the loop, so the caller gets whatever arrived until
    // then.
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  platform_socket_close(fd);
  return reply;
}

}  // namespace

std::string request(int port, const std::string& text) { return exchange(port, text, false); }
std::string request_half_closed(int port, const std::string& text) { return exchange(port, text, true); }

std::string serve(int port, const std::string& line) {
  std::atomic<bool> done{false};
  std::string reply;
  std::thread client([&] {
    reply = exchange(port, line + "\n", false);
    // Set once the exchange has returned, also when the connection failed, so the polling loop
    // ends either way. The join below must come before reply is read.
    done = true;
  });
  while (!done.load()) debug_server_poll();
  client.join();
  return reply;
}

uint32_t guest_word(int port, uint32_t addr) {
  char line[96];
  std::snprintf(line, sizeof line, "{\"cmd\":\"read_ram\",\"addr\":\"0x%08X\",\"len\":4}\n", addr);
  const std::string r = request(port, line);
  const size_t at = r.find("\"hex\":\"");
  if (at == std::string::npos) return 0xFFFFFFFFu;
  uint32_t v = 0;
  // The dump is in memory order, so the last byte pair is the highest: for "78563412" the loop
  // takes 12, 34, 56, 78 and gives 0x12345678. The 7 skips the searched text itself.
  for (int i = 3; i >= 0; --i) v = v << 8 | std::strtoul(r.substr(at + 7 + 2 * i, 2).c_str(), nullptr, 16);
  return v;
}

void set_flag(int port, int value) {
  request(port, "{\"cmd\":\"write_ram\",\"addr\":\"0x801F0000\",\"val\":\"" + std::to_string(value) + "\"}\n");
}

std::string py(const std::string& path, const std::string& expr) {
  // The path and the expression travel as separate arguments, so neither needs quoting for Python.
  // An expression that raises also ends as "INVALID: ...", like a file that does not parse.
  auto r = psx_test::run_process(
      "/usr/bin/python3",
      {"-c", "import json,sys\nd=json.load(open(sys.argv[1]))\nprint(json.dumps(eval(sys.argv[2])))", path, expr});
  if (r.exit_code != 0) return "INVALID: " + r.err;
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

std::vector<std::string> files_starting(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  // A folder that cannot be opened gives an empty list. The order is that of readdir, which is
  // unspecified, so callers must not rely on it.
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) out.push_back(dir + "/" + e->d_name);
    }
    closedir(d);
  }
  return out;
}

void init_memory() {
  psx_test::TempDir dir;
  psx_test::write_file(dir.file("bios.bin"), std::string(PSX_BIOS_SIZE, '\0'));
  memory_init(dir.file("bios.bin").c_str());
}

namespace {

// Both lookups return a reference to this one value, which is why a chain such as j["a"][0]["b"]
// stays valid when an early step finds nothing.
const Json kNullJson;

// Works on a reference, so the text must outlive the parser. Each step moves p past what it
// accepted and returns false on the first failure, which the callers pass straight up.
struct Parser {
  const std::string& s;
  size_t p = 0;
  std::string error;

  void space() {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t' || s[p] == '\n' || s[p] == '\r')) ++p;
  }
  bool fail(const std::string& why) {
    // Only the first reason is kept, as it is the one nearest the cause.
    if (error.empty()) error = why + " at " + std::to_string(p);
    return false;
  }
  bool literal(const char* word) {
    const size_t n = std::strlen(word);
    if (s.compare(p, n, word) != 0) return fail("bad literal");
    p += n;
    return true;
  }
  bool string(std::string* out) {
    if (p >= s.size() || s[p] != '"') return fail("string expected");
    ++p;
    while (p < s.size() && s[p] != '"') {
      char c = s[p++];
      if (static_cast<unsigned char>(c) < 0x20) return fail("control character in string");
      if (c == '\\') {
        if (p >= s.size()) return fail("cut escape");
        c = s[p++];
        switch (c) {
          case 'n': c = '\n'; break;
          case 't': c = '\t'; break;
          case 'r': c = '\r'; break;
          case 'b': c = '\b'; break;
          case 'f': c = '\f'; break;
          case 'u': {
            if (p + 4 > s.size()) return fail("cut escape");
            const long v = std::strtol(s.substr(p, 4).c_str(), nullptr, 16);
            p += 4;
            if (v >= 0x80) return fail("non-ASCII escape");
            c = static_cast<char>(v);
            break;
          }
          case '"': case '\\': case '/': break;
          default: return fail("bad escape");
        }
      }
      out->push_back(c);
    }
    if (p >= s.size()) return fail("unterminated string");
    ++p;
    return true;
  }
  bool value(Json* v) {
    space();
    if (p >= s.size()) return fail("value expected");
    const char c = s[p];
    if (c == '{') {
      v->kind = Json::kObject;
      ++p;
      space();
      // The empty object is handled before the loop, which insists on a member after each comma;
      // {"a":1,} therefore fails. Arrays work the same way.
      if (p < s.size() && s[p] == '}') return ++p, true;
      for (;;) {
        space();
        std::string key;
        if (!string(&key)) return false;
        space();
        if (p >= s.size() || s[p++] != ':') return fail("colon expected");
        Json member;
        if (!value(&member)) return false;
        v->members.emplace_back(key, std::move(member));
        space();
        if (p < s.size() && s[p] == ',') { ++p; continue; }
        if (p < s.size() && s[p] == '}') return ++p, true;
        return fail("comma or brace expected");
      }
    }
    if (c == '[') {
      v->kind = Json::kArray;
      ++p;
      space();
      if (p < s.size() && s[p] == ']') return ++p, true;
      for (;;) {
        Json item;
        if (!value(&item)) return false;
        v->items.push_back(std::move(item));
        space();
        if (p < s.size() && s[p] == ',') { ++p; continue; }
        if (p < s.size() && s[p] == ']') return ++p, true;
        return fail("comma or bracket expected");
      }
    }
    if (c == '"') {
      v->kind = Json::kString;
      return string(&v->text);
    }
    if (c == 't' || c == 'f') {
      v->kind = Json::kBool;
      v->boolean = c == 't';
      return literal(c == 't' ? "true" : "false");
    }
    // The kind is left alone, which is right because every value handed in is freshly constructed
    // as null.
    if (c == 'n') return literal("null");
    const size_t start = p;
    if (s[p] == '-') ++p;
    while (p < s.size() && (std::isdigit(static_cast<unsigned char>(s[p])) || std::strchr(".eE+-", s[p]))) ++p;
    if (p == start || (p == start + 1 && s[start] == '-')) return fail("value expected");
    v->kind = Json::kNumber;
    // The digits are kept as written, so a 64-bit cycle count loses nothing to a double; u64 and
    // i64 convert on demand.
    v->text = s.substr(start, p - start);
    return true;
  }
};

}  // namespace

const Json& Json::operator[](const std::string& key) const {
  // With duplicate keys the first one wins. A value that is not an object has no members and so
  // finds nothing.
  for (const auto& m : members) {
    if (m.first == key) return m.second;
  }
  return kNullJson;
}

const Json& Json::operator[](size_t index) const { return index < items.size() ? items[index] : kNullJson; }

bool Json::has(const std::string& key) const {
  for (const auto& m : members) {
    if (m.first == key) return true;
  }
  return false;
}

uint64_t Json::u64() const { return std::strtoull(text.c_str(), nullptr, 10); }
int64_t Json::i64() const { return std::strtoll(text.c_str(), nullptr, 10); }
uint32_t Json::hex() const {
  // Text without the 0x prefix gives 0xDEADBEEF, so a missing field does not pass for a real 0.
  return text.rfind("0x", 0) == 0 ? static_cast<uint32_t>(std::strtoul(text.c_str() + 2, nullptr, 16)) : 0xDEADBEEFu;
}

bool parse_json(const std::string& text, Json* out, std::string* error) {
  Parser parser{text};
  *out = Json();
  // On failure out may hold the part read before the error, so callers must go by the result.
  bool ok = parser.value(out);
  if (ok) {
    parser.space();
    if (parser.p != text.size()) ok = parser.fail("text after the value");
  }
  if (!ok && error) *error = parser.error;
  return ok;
}

Json parse_reply(const std::string& reply) {
  Json j;
  std::string error;
  if (!parse_json(reply, &j, &error)) ADD_FAILURE() << error << ": " << reply.substr(0, 400);
  return j;
}

Json parsed(const std::map<std::string, std::string>& replies, const std::string& name) {
  Json j;
  std::string error;
  const auto it = replies.find(name);
  EXPECT_TRUE(it != replies.end() && parse_json(it->second, &j, &error))
      << name << ": " << (it == replies.end() ? "<none>" : it->second.substr(0, 300)) << " " << error;
  return j;
}

}  // namespace dbgtest
