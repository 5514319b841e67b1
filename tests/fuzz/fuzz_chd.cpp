// CHD files: header, hunk map, metadata and hunks through the file reader,
// then the disc reader's track table and sectors over the same file.
#include "tests/fuzz/fuzz_common.h"

#include "runtime/cdrom/chd.h"
#include "runtime/cdrom/iso_reader.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::fresh_dir("chd") + "/disc.chd";
  fuzz::write_file(path, data, size);

  if (auto chd = PS1::ChdFile::Open(path)) {
    const PS1::ChdHeader& h = chd->header();
    FUZZ_CHECK(h.hunk_bytes > 0 && h.hunk_bytes <= PS1::kChdMaxHunkBytes, "hunk size within its cap");
    char meta[512];
    size_t length = 0;
    for (uint32_t i = 0; i < 4; ++i) {
      chd->Metadata(PS1::kChdMetaCdTrack2, i, meta, sizeof meta, &length);
      chd->Metadata(PS1::kChdMetaCdTrack, i, meta, sizeof meta, &length);
    }
    std::vector<uint8_t> hunk(h.hunk_bytes);
    for (uint32_t i = 0; i < h.hunk_count && i < 6; ++i) chd->ReadHunk(i, hunk.data());
    if (h.hunk_count) chd->ReadHunk(h.hunk_count - 1, hunk.data());
    chd->ReadHunk(h.hunk_count, hunk.data());
  }

  PS1::ISOReader reader;
  if (reader.Open(path)) {
    std::vector<uint8_t> sector(2352);
    const uint32_t count = reader.GetSectorCount();
    for (uint32_t lba = 0; lba < count && lba < 20; ++lba) {
      reader.ReadSector(lba, sector.data());
      reader.ReadRawSector(lba, sector.data());
    }
    if (count) reader.ReadSector(count - 1, sector.data());
    reader.ReadSector(count, sector.data());
    (void)reader.ListFiles("");
  }
  return 0;
}
