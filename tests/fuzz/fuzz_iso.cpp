// ISO9660 volumes: the volume descriptor, the root and its folders, a file
// read through the directory, and the disc identification over the image.
#include "tests/fuzz/fuzz_common.h"

#include "runtime/cdrom/disc_identity.h"
#include "runtime/cdrom/iso_reader.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::fresh_dir("iso") + "/disc.iso";
  fuzz::write_file(path, data, size);

  PS1::ISOReader reader;
  if (reader.Open(path)) {
    int listed = 0;
    for (const PS1::ISOFileEntry& e : reader.ListFiles("")) {
      if (e.is_directory && ++listed <= 4) (void)reader.ListFiles(e.name);
    }
    std::vector<uint8_t> buf(64 * 1024);
    PS1::ISOFileEntry entry;
    if (reader.FindFile("SYSTEM.CNF", entry)) (void)reader.ReadFile("SYSTEM.CNF", buf.data(), buf.size());
    (void)reader.GetFileSize("DATA/FILE000.TXT");
    (void)reader.GetVolumeID();
  }
  PSXBrenmarkV4::DiscIdentity id = PSXBrenmarkV4::identify_disc(path, "SLUS-00001", 0, false, false, nullptr);
  (void)id;
  return 0;
}
