// Which file to mount for the disc path a user gave: a raw image that belongs
// to a cue sheet beside it is replaced by the sheet (so the CD audio tracks
// exist), and a cue sheet that cannot be mounted falls back to its data file.
// Every such decision, and every reason a sheet cannot be used, is one note.
#ifndef PSX_CDROM_DISC_PATH_H
#define PSX_CDROM_DISC_PATH_H

#include <filesystem>
#include <string>

namespace PSXBrenmarkV4 {

struct DiscPathResolution {
  std::filesystem::path requested_path;  // made absolute (as given when that fails)
  std::filesystem::path mount_path;      // the image to mount
  std::filesystem::path data_path;       // the file holding the data track
  bool via_cue = false;
  bool replaced_raw_image = false;      // a raw image gave way to its owning sheet
  bool fell_back_to_data_file = false;  // an unusable sheet gave way to a data file
  std::string note;                     // for the user; empty when nothing to say
};

// Raw image extensions, in the order the fallback tries them.
inline constexpr const char* kImageExtensions[] = {".bin", ".img", ".iso", ".car"};

// Never throws: problems end up in `note`.
DiscPathResolution resolve_disc_path(const std::filesystem::path& p);

}  // namespace PSXBrenmarkV4

#endif
