// PS-X EXE headers and images: the parser and its validation, and the
// analysis bound a valid guard record may set.
#include "tests/fuzz/fuzz_common.h"

#include "config/ps1_exe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  std::string error;
  auto exe = PSXBrenmark::PS1ExeParser::parse_buffer(bytes, error);
  if (!exe) {
    FUZZ_CHECK(!error.empty(), "a refused executable says why");
    return 0;
  }
  FUZZ_CHECK(exe->data.size() == exe->header.t_size, "the image holds exactly t_size bytes");
  FUZZ_CHECK(exe->data.size() + PSXBrenmark::kPs1ExeHeaderSize <= size, "the image lies inside the input");
  std::string why;
  (void)exe->validate(why);
  PSXBrenmark::PS1Executable copy = *exe;
  (void)PSXBrenmark::apply_static_analysis_bound(copy, copy.header.t_size / 2, why);
  return 0;
}
