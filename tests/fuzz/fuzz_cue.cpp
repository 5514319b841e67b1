// Cue sheets: the sheet parser, then the disc reader over the sheet with a
// small data file beside it (read whatever the sheet maps). Every sector read
// from game.bin or audio.bin holds that file's bytes (only 0x5A, only 0x01).
#include "tests/fuzz/fuzz_common.h"

#include "runtime/cdrom/cue.h"
#include "runtime/cdrom/iso_reader.h"

#include <filesystem>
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
      const bool user = reader.ReadSector(lba, sector.data());
      const PS1::BinSegment* seg = reader.SegmentForLBA(lba);
      const std::string file = seg ? std::filesystem::path(seg->path).filename().string() : "";
      if (user && (file == "game.bin" || file == "audio.bin")) {
        const uint8_t fill = file == "audio.bin" ? 0x01 : 0x5A;
        for (size_t i = 0; i < 2048; ++i) FUZZ_CHECK(sector[i] == fill, "a sector read is its file's bytes");
      }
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
