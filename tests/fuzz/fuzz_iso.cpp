// ISO9660 volumes: the volume descriptor, the root and its folders, a file
// read through the directory, and the disc identification over the image.
// The image is its own BIN, its layout fixed by its size: a multiple of
// 2,352 bytes is raw sectors, user data 24 bytes into each (Mode 2 Form 1),
// anything else 2,048-byte sectors (a partial last one dropped). Every
// sector read holds the image's bytes at that place.
#include "tests/fuzz/fuzz_common.h"

#include "runtime/cdrom/disc_identity.h"
#include "runtime/cdrom/iso_reader.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::fresh_dir("iso") + "/disc.iso";
  fuzz::write_file(path, data, size);

  PS1::ISOReader reader;
  if (reader.Open(path)) {
    const bool raw = size % 2352 == 0;
    const uint64_t sector_bytes = raw ? 2352 : 2048;
    const uint64_t user_offset = raw ? 24 : 0;
    uint8_t sector[2352];
    const uint32_t count = reader.GetSectorCount();
    FUZZ_CHECK(count == size / sector_bytes, "every whole sector of the image, and no more");
    for (uint32_t lba = 0; lba < count && lba < 48; ++lba) {
      FUZZ_CHECK(reader.ReadSector(lba, sector), "a sector of the image reads");
      const uint64_t at = lba * sector_bytes + user_offset;
      FUZZ_CHECK(at + 2048 <= size && std::memcmp(sector, data + at, 2048) == 0, "a sector read is the image's bytes");
    }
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
