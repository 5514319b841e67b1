// Debug-server request lines handed to the command table as the server's
// poll hands them, on a bare machine.
// PSX_FUZZ_WRITE_SEEDS=<folder>: writes one request per command name and exits.
#include "tests/fuzz/fuzz_common.h"

#include "runtime/debug/debug_commands.h"
#include "runtime/debug/debug_server.h"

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
  if (size > DEBUG_SERVER_LINE_MAX) return 0;
  // The server reads one line: up to the first line feed, without a final CR.
  std::string line(reinterpret_cast<const char*>(data), size);
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  line = line.substr(0, line.find('\0'));
  size_t length = 0;
  const char* reply = debug_server_run_line_for_tests(line.c_str(), &length);
  FUZZ_CHECK(reply != nullptr, "the reply buffer is there");
  return 0;
}
