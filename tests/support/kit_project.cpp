/*
 * Runs the kit's maker script as a child process and turns the key=value lines it prints into the
 * paths of a KitProject.
 */
#include "support/kit_project.h"

#include "support/test_support.h"

namespace psx_test {

bool make_kit_project(const std::string& root, KitProject* out, std::string* error) {
  const RunResult r = run_process(test_binary_dir() + "/kit/make_kit_project.py", {root});
  const auto value = [&r](const std::string& key) {
    const size_t at = r.out.find(key + "=");
    if (at == std::string::npos) return std::string();
    const size_t start = at + key.size() + 1;
    // When no newline follows the value, find gives npos and the count still reaches to the end of
    // the output.
    return r.out.substr(start, r.out.find('\n', start) - start);
  };
  KitProject p{root, value("disc"), value("bios")};
  if (r.exit_code != 0 || p.disc.empty() || p.bios.empty()) {
    if (error) *error = r.out + r.err;
    return false;
  }
  // The maker states the root it made absolute.
  p.root = p.disc.substr(0, p.disc.rfind('/'));
  *out = p;
  return true;
}

}  // namespace psx_test
