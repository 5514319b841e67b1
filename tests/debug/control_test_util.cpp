/*
 * Runs debug commands in the test's own process and hands their replies back as strings. The reply
 * buffer is shared, so a command's output is copied out before the next one runs. Python does the
 * JSON and PNG parsing, apart from the code under test.
 */
#include "control_test_util.h"

#include <cstdlib>
#include <sstream>

#include "debug_test_util.h"
#include "frontend/frontend_hooks.h"
#include "runtime/debug/debug_commands.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/debug_reply.h"
#include "support/test_support.h"

namespace ctltest {

void CommandTest::SetUp() {
  dbgtest::init_memory();
  s_frame_count = 0;
}

void CommandTest::TearDown() {
  debug_server_set_cpu(nullptr);
  s_frame_count = 0;
}

std::string run(const char* name, const std::string& line) {
  const DebugCommand* c = debug_command_find(name);
  if (!c) return "<not found>";
  // The handler writes into the shared reply, so it must run between begin and end.
  debug_reply_reserve();
  debug_reply_begin();
  c->handler(1, line.c_str());
  debug_reply_end();
  size_t len = 0;
  const char* data = debug_reply_data(&len);
  return std::string(data, len);
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

std::string reply_py(const std::string& reply, const std::string& expr) {
  psx_test::TempDir dir;
  psx_test::write_file(dir.file("reply.json"), reply);
  return dbgtest::py(dir.file("reply.json"), expr);
}

// The message goes in unescaped; quotes in it must already be JSON-escaped.
std::string error(const std::string& message) { return "{\"id\":1,\"ok\":false,\"error\":\"" + message + "\"}\n"; }

Png decode_png(const std::string& path) {
  Png png;
  auto r = psx_test::run_process("/usr/bin/python3", {PSX_SOURCE_DIR "/tests/debug/png_rows.py", path});
  if (r.exit_code != 0) {
    png.problem = "python: " + r.err;
    return png;
  }
  std::istringstream in(r.out);
  std::string hex;
  in >> png.width >> png.height >> hex;
  // Two hex digits make one byte; a lone last digit is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    png.rgb.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  }
  return png;
}

}  // namespace ctltest
