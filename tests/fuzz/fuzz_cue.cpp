// Cue sheets: the sheet parser, then the disc reader over the sheet with two
// small data files beside it (read whatever the sheet maps). Each file's
// bytes tell where they lie in it (each 32-bit word holds its own offset,
// audio.bin's with the top bit set), so every sector read is 2,048
// contiguous bytes of the file the reader names; and where every TRACK of a
// file names one mode, they start where that mode puts user data (after 16
// bytes of a MODE1/2352 sector, 24 of a MODE2/2352 or AUDIO one, 8 of a
// MODE2/2336 one, at a MODE1/2048 sector's start; a file without tracks is
// raw sectors when its size is a multiple of 2,352 bytes).
#include "tests/fuzz/fuzz_common.h"

#include "runtime/cdrom/cue.h"
#include "runtime/cdrom/iso_reader.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

namespace {

constexpr uint32_t kAudioTag = 0x80000000u;

std::string position_coded(size_t bytes, uint32_t tag) {
  std::string out(bytes, '\0');
  for (size_t at = 0; at + 4 <= bytes; at += 4) {
    const uint32_t w = uint32_t(at) | tag;
    std::memcpy(&out[at], &w, 4);
  }
  return out;
}

struct Geometry {
  uint64_t bytes = 0, offset = 0;
};

bool all_digits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// The mode words of each FILE's TRACK lines, read from the sheet's words
// (in any letter case); no files at all for a sheet whose FILE or TRACK
// words run into others ("TRACK01", "FILEx"), which a plain reading of
// words may take otherwise than the parser.
std::vector<std::vector<std::string>> file_modes(const std::string& sheet) {
  std::vector<std::vector<std::string>> files;
  std::istringstream lines(sheet);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string first, number, mode;
    words >> first >> number >> mode;
    for (char& c : first) c = char(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : mode) c = char(std::toupper(static_cast<unsigned char>(c)));
    const bool glued = (first.compare(0, 4, "FILE") == 0 && first != "FILE") ||
                       (first.compare(0, 5, "TRACK") == 0 && (first != "TRACK" || !all_digits(number)));
    if (glued) return {};
    if (first == "FILE") files.emplace_back();
    if (first == "TRACK" && !files.empty()) files.back().push_back(mode);
  }
  return files;
}

// Where a file's sectors hold their user data: the one mode all its tracks
// name; a file of no tracks by its size (raw sectors when it is a multiple of
// 2,352 bytes). Bytes 0: the tracks name several modes, or one unknown.
Geometry file_geometry(const std::vector<std::string>& modes, uint64_t size) {
  struct Mode {
    const char* word;
    Geometry g;
  };
  static const Mode kModes[] = {{"MODE1/2048", {2048, 0}}, {"MODE1/2352", {2352, 16}}, {"MODE2/2352", {2352, 24}},
                                {"MODE2/2336", {2336, 8}}, {"AUDIO", {2352, 24}}};
  if (modes.empty()) return size % 2352 == 0 ? Geometry{2352, 24} : Geometry{2048, 0};
  Geometry g;
  for (const Mode& m : kModes) {
    if (modes[0] == m.word) g = m.g;
  }
  for (const std::string& mode : modes) {
    if (mode != modes[0]) return Geometry();
  }
  return g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    std::string d = fuzz::fresh_dir("cue");
    fuzz::write_file(d + "/game.bin", position_coded(2352 * 8, 0));
    fuzz::write_file(d + "/audio.bin", position_coded(2352 * 4, kAudioTag));
    return d;
  }();
  const std::string cue = dir + "/disc.cue";
  fuzz::write_file(cue, data, size);
  const std::string text(reinterpret_cast<const char*>(data), size);

  PSXBrenmarkV4::CueSheet sheet = PSXBrenmarkV4::parse_cue_sheet(cue);
  FUZZ_CHECK(sheet.loaded || !sheet.error.empty(), "a refused sheet says why");
  if (sheet.usable()) (void)sheet.data_file_index();

  PS1::ISOReader reader;
  if (reader.Open(cue)) {
    const std::vector<std::vector<std::string>> modes = file_modes(text);
    std::vector<uint8_t> sector(2352);
    const uint32_t count = reader.GetSectorCount();
    for (uint32_t lba = 0; lba < count && lba < 12; ++lba) {
      const bool user = reader.ReadSector(lba, sector.data());
      const PS1::BinSegment* seg = reader.SegmentForLBA(lba);
      const std::string file = seg ? std::filesystem::path(seg->path).filename().string() : "";
      if (user && (file == "game.bin" || file == "audio.bin")) {
        const uint32_t tag = file == "audio.bin" ? kAudioTag : 0;
        uint32_t first = 0;
        std::memcpy(&first, sector.data(), 4);
        FUZZ_CHECK((first & kAudioTag) == tag, "a sector read is its file's bytes");
        const uint32_t at = first & ~kAudioTag;
        for (uint32_t i = 0; i < 512; ++i) {
          uint32_t w = 0;
          std::memcpy(&w, sector.data() + 4 * i, 4);
          FUZZ_CHECK(w == ((at + 4 * i) | tag), "a sector read is 2,048 contiguous bytes of its file");
        }
        // The file's place in the sheet: its index among the files (when
        // the sheet names it once).
        size_t index = sheet.files.size();
        int named = 0;
        for (size_t i = 0; i < sheet.files.size(); ++i) {
          if (sheet.files[i].resolved_path == std::filesystem::path(seg->path)) index = i, ++named;
        }
        if (named != 1) index = sheet.files.size();
        // Only where every TRACK line of the file made a track (one INDEX 01
        // each): the tracks the reader lays the file out by.
        size_t tracks = 0;
        for (const auto& t : sheet.tracks) tracks += t.file_index == index ? 1 : 0;
        if (modes.size() == sheet.files.size() && index < modes.size() && modes[index].size() == tracks) {
          const Geometry g = file_geometry(modes[index], std::filesystem::file_size(seg->path));
          if (g.bytes != 0) {
            FUZZ_CHECK(at % g.bytes == g.offset, "a sector's user data lies where its track's mode puts it");
          }
        }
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
