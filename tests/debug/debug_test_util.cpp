#include "debug_test_util.h"

#include <cstring>
#include <dirent.h>
#include <sys/socket.h>

#include "runtime/memory/memory.h"
#include "support/test_support.h"

#include "platform/socket.h"

namespace dbgtest {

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
    long n = platform_socket_send(fd, text.data() + sent, text.size() - sent);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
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

std::string py(const std::string& path, const std::string& expr) {
  auto r = psx_test::run_process(
      "/usr/bin/python3",
      {"-c", "import json,sys\nd=json.load(open(sys.argv[1]))\nprint(json.dumps(eval(sys.argv[2])))", path, expr});
  if (r.exit_code != 0) return "INVALID: " + r.err;
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

std::vector<std::string> files_starting(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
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

}  // namespace dbgtest
