/*
 * Sorts command-line arguments into valued options, flags and unknown words, where a repeated
 * option keeps its last value.
 */
#include "tools/psxtrans/commands.h"

namespace psxtrans {

Args::Args(int argc, char** argv, const std::set<std::string>& valued, const std::set<std::string>& flags) {
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    const size_t eq = a.find('=');
    if (a.rfind("--", 0) == 0 && eq != std::string::npos && valued.count(a.substr(0, eq))) {
      values[a.substr(0, eq)] = a.substr(eq + 1);
    } else if (valued.count(a) && i + 1 < argc) {
      values[a] = argv[++i];
    } else if (flags.count(a)) {
      flags_seen.insert(a);
    } else {
      unknown.push_back(a);
    }
  }
}

// An absent option and one given as "--name=" both return an empty string; has() tells them apart.
std::string Args::value(const std::string& name) const {
  auto it = values.find(name);
  return it == values.end() ? std::string() : it->second;
}

}  // namespace psxtrans
