// The disc image fixtures of the CD benchmarks (scripts/make_disc_fixtures.py),
// made once into the build folder and again when the scripts change.
#ifndef PSX_BENCH_DISC_FIXTURES_H
#define PSX_BENCH_DISC_FIXTURES_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

#include "platform/hash.h"

extern char** environ;

namespace bench_disc {

inline std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The fixture folder, made once (and again when the scripts change).
inline const std::string& fixtures() {
  static const std::string dir = [] {
    const std::string scripts = std::string(PSX_SOURCE_DIR) + "/scripts/";
    const std::string text = read_text(scripts + "make_disc_fixtures.py") + read_text(scripts + "cdsector.py") +
                             read_text(scripts + "xa_fixture.py");
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%08x", crc32_compute(text.data(), text.size()));
    const std::string folder = std::string(PSX_BENCH_FIXTURE_DIR) + "/" + stamp;
    struct stat st;
    if (stat((folder + "/done").c_str(), &st) == 0) return folder;
    const std::string script = scripts + "make_disc_fixtures.py";
    const char* argv[] = {"python3", script.c_str(), folder.c_str(), nullptr};
    pid_t pid;
    int status = 0;
    if (posix_spawnp(&pid, "python3", nullptr, nullptr, const_cast<char**>(argv), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "disc_bench: make_disc_fixtures.py failed (xorriso, chdman, python3: scripts/setup)\n");
      std::exit(1);
    }
    return folder;
  }();
  return dir;
}

}  // namespace bench_disc

#endif
