// The overlay worker's environment files (.psxbrenmark.env, .env): the two
// capture keys they set, each value one line, and a round trip: the values
// read, written back quoted, read again the same.
#include "tests/fuzz/fuzz_common.h"

#include "frontend/overlay_worker.h"

// No value: a value is one line.
const std::string kUnset = "\nunset";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string captures = kUnset, root = kUnset;
  const bool set = PSXBrenmarkV4::overlay_env_keys(text, &captures, &root);
  if (!set) {
    FUZZ_CHECK(captures == kUnset && root == kUnset, "a file that sets no key changes none");
    return 0;
  }
  FUZZ_CHECK((captures == kUnset || captures.find('\n') == std::string::npos) &&
                 (root == kUnset || root.find('\n') == std::string::npos),
             "a value is one line");
  std::string written;
  if (captures != kUnset) written += "PSX_OVERLAY_CAPTURES=\"" + captures + "\"\n";
  if (root != kUnset) written += "PSX_OVERLAY_CAPTURE_ROOT='" + root + "'\n";
  std::string c2 = kUnset, r2 = kUnset;
  FUZZ_CHECK(PSXBrenmarkV4::overlay_env_keys(written, &c2, &r2), "the written keys are read");
  FUZZ_CHECK(c2 == captures && r2 == root, "the written keys read back as they were");
  return 0;
}
