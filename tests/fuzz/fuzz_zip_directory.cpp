// ZIP central directories: an accepted directory names stored or deflated
// entries with safe names and no more compressed bytes than the archive
// holds (local headers are checked at extraction).
#include "tests/fuzz/fuzz_common.h"

#include "mods/mod_install.h"

// "a/../b" is a name inside the folder; only a ".." with nothing left to
// cancel climbs out.
static bool stays_inside(const std::string& name) {
  int depth = 0;
  size_t pos = 0;
  while (pos <= name.size()) {
    size_t end = name.find('/', pos);
    if (end == std::string::npos) end = name.size();
    const std::string element = name.substr(pos, end - pos);
    if (element == "..") {
      if (--depth < 0) return false;
    } else if (!element.empty() && element != ".") {
      ++depth;
    }
    pos = end + 1;
  }
  return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> archive(data, data + size);
  std::vector<PSXBrenmarkV4::ZipEntry> entries;
  std::string error;
  if (!PSXBrenmarkV4::zip_read_directory(archive, entries, &error)) {
    FUZZ_CHECK(!error.empty(), "a refused archive says why");
    return 0;
  }
  for (const PSXBrenmarkV4::ZipEntry& e : entries) {
    FUZZ_CHECK(!e.name.empty(), "an entry has a name");
    FUZZ_CHECK(e.method == 0 || e.method == 8 || e.directory, "stored or deflated");
    FUZZ_CHECK(e.compressed_size <= size, "no more compressed bytes than the archive holds");
    FUZZ_CHECK(e.name[0] != '/', "no absolute name");
    FUZZ_CHECK(stays_inside(e.name), "no name climbs out of the package folder");
  }
  return 0;
}
