// The setup host's readers of what a release service and a toolchain pack
// say: the release tag of an answer, the digest line of a .sha256 file, the
// pack's "version" in vornik-toolchain.json, the install folder named after
// it, and the version order. The folder name is one plain path component; a
// digest is 64 lowercase hex digits the line starts with; versions order as
// an order does.
#include "tests/fuzz/fuzz_common.h"

#include "launcher/codegen_host_toolchain.h"
#include "launcher/codegen_host_toolchain_install.h"
#include "launcher/codegen_host_toolchain_release.h"

#include <cctype>
#include <string>

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

void check_folder_name(const std::string& version) {
  const std::string tag = toolchain_version_tag(version);
  FUZZ_CHECK(!tag.empty() && tag != "." && tag != ".." && tag != "latest" && tag[0] != '.',
             "an install folder name is a plain name");
  for (char c : tag) {
    FUZZ_CHECK(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_',
               "an install folder name holds only safe characters");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  const std::string tag = toolchain_release_tag(text);
  FUZZ_CHECK(tag.size() <= text.size(), "a tag is part of the answer");
  check_folder_name(tag);

  const std::string digest = toolchain_published_digest(text);
  if (!digest.empty()) {
    FUZZ_CHECK(digest.size() == 64, "a digest has 64 digits");
    for (size_t i = 0; i < 64; ++i) {
      const char c = digest[i];
      FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'), "a digest is lowercase hex");
      FUZZ_CHECK(std::tolower(static_cast<unsigned char>(text[i])) == c, "the digest is the line's start");
    }
  }

  bool found = false;
  const std::string version = quoted_value_after(text, "\"version\"", &found);
  if (found) FUZZ_CHECK(version.find('"') == std::string::npos, "a quoted value holds no quote");
  check_folder_name(version);

  // Three versions out of the text: an order is antisymmetric and transitive.
  const size_t third = text.size() / 3;
  const std::string v[3] = {text.substr(0, third).c_str(), text.substr(third, third).c_str(),
                            text.substr(2 * third).c_str()};
  for (const std::string& a : v) {
    FUZZ_CHECK(compare_versions(a.c_str(), a.c_str()) == 0, "a version equals itself");
    for (const std::string& b : v) {
      FUZZ_CHECK(sign(compare_versions(a.c_str(), b.c_str())) == -sign(compare_versions(b.c_str(), a.c_str())),
                 "the version order is antisymmetric");
      for (const std::string& c : v) {
        if (compare_versions(a.c_str(), b.c_str()) <= 0 && compare_versions(b.c_str(), c.c_str()) <= 0) {
          FUZZ_CHECK(compare_versions(a.c_str(), c.c_str()) <= 0, "the version order is transitive");
        }
      }
    }
  }
  return 0;
}
