// The kit's output as the setup host reads it: the bytes split into lines
// however they arrive (the same lines whether fed whole or in pieces), each
// line through the progress reader and the output tail. Progress texts are
// terminated and within their fields, a fraction is a number or "none", and
// a result line adopts only a folder that exists.
// Input: a byte seeding the piece sizes, then the output.
#include "tests/fuzz/fuzz_common.h"

#include "launcher/codegen_host_state.h"
#include "launcher/codegen_kit.h"
#include "platform/paths.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

void collect(void* context, const char* line) { static_cast<std::vector<std::string>*>(context)->push_back(line); }

int s_calls = 0;

void progress(void*, float fraction, const char* text) {
  ++s_calls;
  FUZZ_CHECK(fraction == -1.0f || std::isfinite(fraction), "a progress fraction is a number");
  if (text) FUZZ_CHECK(std::strlen(text) < 240, "a progress text fits its field");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const char* out = reinterpret_cast<const char*>(data + 1);
  const size_t n = size - 1;

  std::vector<std::string> whole, pieces;
  KitLineSplitter a(collect, &whole), b(collect, &pieces);
  a.feed(out, n);
  a.finish();
  uint32_t seed = data[0] | 1u;
  for (size_t at = 0; at < n;) {
    seed = seed * 1103515245u + 12345u;
    const size_t step = std::min<size_t>(n - at, 1 + (seed >> 16) % 97);
    b.feed(out + at, step);
    at += step;
  }
  b.finish();
  FUZZ_CHECK(whole == pieces, "the same lines however the output arrives");

  CliTail tail;
  cli_tail_clear(&tail);
  g_cli_toolchain_bin[0] = 0;
  for (const std::string& line : whole) {
    FUZZ_CHECK(line.size() <= CODEGEN_KIT_LINE_MAX && line.find('\n') == std::string::npos &&
                   line.find('\r') == std::string::npos,
               "a line holds no line end and keeps its limit");
    handle_progress_line(line.c_str(), progress, nullptr);
    handle_progress_line(line.c_str(), nullptr, nullptr);
    cli_tail_note(&tail, line.c_str());
    FUZZ_CHECK(std::memchr(tail.last, 0, sizeof tail.last) && std::memchr(tail.error, 0, sizeof tail.error),
               "the tail's texts are terminated");
    if (g_cli_toolchain_bin[0]) {
      FUZZ_CHECK(platform::is_directory(g_cli_toolchain_bin), "a result adopts only a folder that exists");
      g_cli_toolchain_bin[0] = 0;
    }
  }
  return 0;
}
