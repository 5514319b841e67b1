// The subcommands of psxtrans and their shared argument reader.
#ifndef PSXTRANS_COMMANDS_H
#define PSXTRANS_COMMANDS_H

#include <map>
#include <set>
#include <string>
#include <vector>

namespace psxtrans {

// "--name value" (or "--name=value") for the named options, bare flags for
// the others; anything else is kept in `unknown`.
struct Args {
  Args(int argc, char** argv, const std::set<std::string>& valued, const std::set<std::string>& flags);
  std::string value(const std::string& name) const;
  bool has(const std::string& name) const { return values.count(name) != 0; }
  bool flag(const std::string& name) const { return flags_seen.count(name) != 0; }

  std::map<std::string, std::string> values;
  std::set<std::string> flags_seen;
  std::vector<std::string> unknown;
};

int compile_overlays(int argc, char** argv);
int generate(int argc, char** argv);
int ensure_toolchain(int argc, char** argv);
int rebuild(int argc, char** argv);

}  // namespace psxtrans

#endif
