// Cue sheets: the sheet parser, then the disc reader over the sheet with a
// small data file beside it (read whatever the sheet maps).
#include "tests/fuzz/fuzz_common.h"

#include "runtime/cdrom/cue.h"
#include "runtime/cdrom/iso_reader.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    std::string d = fuzz::fresh_dir("cue");
    fuzz::write_file(d + "/game.bin", std::string(2352 * 8, '\x5A'));
    fuzz::write_file(d + "/audio.bin", std::string(2352 * 4, '\x01'));
    return d;
  }();
  const std::string cue = dir + "/disc.cue";
  fuzz::write_file(cue, data, size);

  PSXBrenmarkV4::CueSheet sheet = PSXBrenmarkV4::parse_cue_sheet(cue);
  FUZZ_CHECK(sheet.loaded || !sheet.error.empty(), "a refused sheet says why");
  if (sheet.usable()) (void)sheet.data_file_index();

  PS1::ISOReader reader;
  if (reader.Open(cue)) {
    std::vector<uint8_t> sector(2352);
    const uint32_t count = reader.GetSectorCount();
    for (uint32_t lba = 0; lba < count && lba < 12; ++lba) {
      reader.ReadSector(lba, sector.data());
      reader.ReadRawSector(lba, sector.data());
    }
    for (int t = 0; t < reader.TrackCount(); ++t) {
      (void)reader.TrackStartLBA(t);
      (void)reader.TrackPregapLBA(t);
      (void)reader.TrackIsAudio(t);
    }
    reader.ReadSector(count, sector.data());
  }
  return 0;
}
