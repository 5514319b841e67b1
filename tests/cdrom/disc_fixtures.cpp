/*
 * Makes the disc image fixtures by running a Python script, then hands out their paths and bytes.
 * The first call to dir(), direct or through the other functions, runs make(), and a failure there
 * ends the process. Test processes share the result on disk, guarded by a lock file.
 */
#include "disc_fixtures.h"

#include "platform/hash.h"
#include "support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace disc_fixtures {
namespace {

std::string make() {
  const std::string scripts = psx_test::source_dir() + "/scripts/";
  // The folder name carries a checksum of the scripts: editing them remakes the files.
  std::string text = psx_test::read_file(scripts + "make_disc_fixtures.py") + psx_test::read_file(scripts + "cdsector.py") +
                     psx_test::read_file(scripts + "xa_fixture.py");
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%08x", crc32_compute(text.data(), text.size()));
  const std::string base = psx_test::test_binary_dir() + "/disc_fixtures";
  const std::string folder = base + "/" + stamp;
  // The base folder has to exist before the lock file can be created in it.
  std::filesystem::create_directories(base);

  const std::string lock_path = base + "/lock";
  int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) return "";
  std::string result = folder;
  // Checked under the lock, so a process that waited finds the finished files and skips the
  // script.
  if (!psx_test::file_exists(folder + "/done")) {
    // The script works in a side folder that is renamed at the end, so a half-made set never
    // carries the final name.
    const std::string work = folder + ".work";
    auto r = psx_test::run_process("/usr/bin/env", {"python3", scripts + "make_disc_fixtures.py", work});
    if (r.exit_code != 0) {
      std::fprintf(stderr, "make_disc_fixtures.py failed (%d):\n%s%s\n", r.exit_code, r.out.c_str(), r.err.c_str());
      result = "";
    } else {
      std::error_code ec;
      // A leftover folder without the done file must go first, since a rename cannot replace a
      // folder that has contents.
      std::filesystem::remove_all(folder, ec);
      std::filesystem::rename(work, folder, ec);
      if (ec) result = "";
    }
  }
  flock(lock, LOCK_UN);
  close(lock);
  return result;
}

}  // namespace

const std::string& dir() {
  // A function-local static is initialised once, even when several threads call.
  static const std::string folder = make();
  if (folder.empty()) {
    std::fprintf(stderr, "disc fixtures could not be made (xorriso, chdman and python3 are needed: scripts/setup)\n");
    std::abort();
  }
  return folder;
}

std::string path(const std::string& name) { return dir() + "/" + name; }

std::vector<uint8_t> read(const std::string& name) {
  const std::string s = psx_test::read_file(path(name));
  return {s.begin(), s.end()};
}

std::vector<uint8_t> mode2_sector(uint32_t lba, uint8_t mode) {
  const std::vector<uint8_t> raw = read("mode2.bin");
  // Skips the 12 sync bytes, or 24 with header and subheader. Sector 16 in mode 0 starts at 16 *
  // 2,352 + 24 = 37,656. lba must be below kMode2Sectors.
  const size_t from = size_t{lba} * 2352 + ((mode & 0x20) ? 12 : 24);
  return std::vector<uint8_t>(raw.begin() + from, raw.begin() + from + ((mode & 0x20) ? 2340 : 2048));
}

std::string copy_to(const std::string& fixture, const std::string& folder, const std::string& name) {
  const std::string to = folder + "/" + name;
  std::filesystem::copy_file(path(fixture), to, std::filesystem::copy_options::overwrite_existing);
  return to;
}

}  // namespace disc_fixtures
