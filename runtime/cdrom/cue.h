// Cue sheets: which BIN files make up a disc and where each track and its
// pregap begin. Only FILE, TRACK and INDEX lines are read; everything else
// (REM, TITLE, PREGAP, POSTGAP, FLAGS, ...) is skipped.
#ifndef PSX_CDROM_CUE_H
#define PSX_CDROM_CUE_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace PSXBrenmarkV4 {

// One FILE line.
struct CueFileRef {
  std::string name;                     // as written, quotes removed
  std::filesystem::path resolved_path;  // where it was found, or expected
  bool binary = false;                  // type word BINARY, any case
  bool exists = false;                  // resolved_path is a regular file
};

// One track, recorded at its INDEX 01 line. Frames count from the start of
// the track's own file.
struct CueTrackRef {
  int32_t number = 0;
  bool audio = false;
  uint64_t file_index = 0;
  uint32_t index01_frames = 0;
  uint32_t index00_frames = 0;
  bool has_index00 = false;
  // Sector geometry from the TRACK mode word: 2,352 bytes (AUDIO, MODE1/2352,
  // MODE2/2352), 2,336 (MODE2/2336) or 2,048 (MODE1/2048); 0 for any other
  // word. user_offset is where the 2,048 user bytes start in a sector.
  uint32_t sector_bytes = 0;
  uint32_t user_offset = 0;
};

struct CueSheet {
  bool loaded = false;  // false: the sheet could not be read
  std::vector<CueFileRef> files;
  std::vector<CueTrackRef> tracks;
  std::string error;  // why it could not be read ("<path>: file too large", ...)

  // Loaded, with at least one file, every one binary and present.
  bool usable() const;
  bool has_non_binary_file() const;
  // File of the first data track (0 when there is none).
  uint64_t data_file_index() const;
};

// Larger sheets are refused.
inline constexpr size_t kMaxCueSheetBytes = 16u << 20;

// Never throws for bad content; an unreadable sheet (one that is not a
// regular file, or larger than kMaxCueSheetBytes) gives `loaded` false.
CueSheet parse_cue_sheet(const std::filesystem::path& cue);

// The extension of `p` (dot included) equals `ext` ignoring ASCII case.
bool path_has_extension_ci(const std::filesystem::path& p, const char* ext);

// Where the file a FILE line names lives: an absolute name as written, a
// relative one against the sheet's folder; when that does not exist, the
// entry of its folder whose name matches ignoring ASCII case.
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path& folder, const std::string& name);

}  // namespace PSXBrenmarkV4

#endif
