// Debug-server requests: the bytes a client sent, framed into a line by the
// server's own reader, handed to the command table as the server's poll
// hands them, on a bare machine. Every reply (but the empty one of a command
// this build leaves out) is JSON text answering the request's id.
// PSX_FUZZ_WRITE_SEEDS=<folder>: writes one request per command name and exits.
#include "tests/fuzz/fuzz_common.h"

#include "runtime/debug/debug_commands.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_server.h"

#include <cstring>
#include <filesystem>

namespace {

CPUState s_cpu;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = fuzz::seed_output_dir()) {
    std::filesystem::create_directories(dir);
    for (int i = 0; s_commands[i].name; ++i) {
      if (std::string(s_commands[i].name) == "quit") continue;
      fuzz::write_file(std::string(dir) + "/" + s_commands[i].name,
                       std::string("{\"id\":7,\"cmd\":\"") + s_commands[i].name + "\",\"addr\":\"0x80010000\",\"len\":16}");
    }
    std::exit(0);
  }
  // Files a command writes land in the scratch folder.
  std::filesystem::current_path(fuzz::scratch());
  fuzz::boot_bare_machine(&s_cpu);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The server's own framing of what a client sent.
  static char line[DEBUG_SERVER_LINE_MAX + 1];
  const size_t held = std::min<size_t>(size, DEBUG_SERVER_LINE_MAX);
  if (held) std::memcpy(line, data, held);
  debug_server_frame_line(line, held);
  int id = 0;
  const bool has_id = debug_field_int(line, "id", &id);
  size_t length = 0;
  const char* reply = debug_server_run_line_for_tests(line, &length);
  FUZZ_CHECK(reply != nullptr, "the reply buffer is there");
  if (!line[0]) return 0;
  // A JSON reply answering the request's id, read to the connection's end
  // (a command this build does not record answers nothing).
  if (length == 0) return 0;
  const std::string text(reply, length);
  char head[32];
  std::snprintf(head, sizeof head, "{\"id\":%d,", has_id ? id : 0);
  FUZZ_CHECK(text.compare(0, std::strlen(head), head) == 0, "a reply answers the request's id");
  FUZZ_CHECK(length >= 2 && text.back() == '\n' && text.find('\0') == std::string::npos,
             "a reply is text ending its line");
  return 0;
}
