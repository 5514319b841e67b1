// CHD v5 files (MAME's compressed hunks of data) as chdman writes CD images:
// header, hunk map, metadata chain and hunk decoding with CRC checks.
// Files that need a parent, or use a codec this reader lacks (cdzs, zstd,
// huff), do not open.
#ifndef PSX_CDROM_CHD_H
#define PSX_CDROM_CHD_H

#include "runtime/cdrom/chd_codec.h"
#include "runtime/cdrom/chd_map.h"
#include "runtime/cdrom/disc_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace PS1 {

struct ChdHeader {
  uint32_t version = 0;
  uint32_t compressors[4] = {};
  uint64_t logical_bytes = 0;
  uint64_t map_offset = 0;
  uint64_t meta_offset = 0;
  uint32_t hunk_bytes = 0;
  uint32_t unit_bytes = 0;
  uint32_t hunk_count = 0;
};

enum class ChdMetaResult { Found, NotFound, Error };

inline constexpr uint32_t kChdMetaCdTrack2 = chd_tag('C', 'H', 'T', '2');
inline constexpr uint32_t kChdMetaCdTrack = chd_tag('C', 'H', 'T', 'R');

// Bounds that keep a hostile header from making the reader allocate much:
// no CD image needs more.
inline constexpr uint32_t kChdMaxHunkBytes = 1u << 20;
inline constexpr uint64_t kChdMaxHunks = 1u << 20;
inline constexpr size_t kChdMaxMetadataEntries = 4096;

class ChdFile {
 public:
  ChdFile() = default;
  ChdFile(const ChdFile&) = delete;
  ChdFile& operator=(const ChdFile&) = delete;

  // Opens `path` read-only; null when it cannot be read as a v5 file.
  static std::unique_ptr<ChdFile> Open(const std::string& path);

  const ChdHeader& header() const { return header_; }

  // The index-th metadata entry with `tag` (counting only that tag): at most
  // `max` bytes of its data into `out`, its full length into *length.
  ChdMetaResult Metadata(uint32_t tag, uint32_t index, void* out, size_t max, size_t* length) const;

  // Decodes hunk `hunk` into `out` (hunk bytes) and checks its CRC.
  bool ReadHunk(uint32_t hunk, uint8_t* out);

  uint64_t ecc_frames_rebuilt() const { return codecs_.ecc_frames_rebuilt(); }

 private:
  struct MetaEntry {
    uint32_t tag;
    uint64_t data_offset;
    uint32_t length;
  };

  bool Load(const std::string& path);
  bool LoadMap();
  bool LoadMetadata();

  DiscFile file_;
  ChdHeader header_;
  std::vector<ChdMapEntry> map_;
  std::vector<MetaEntry> metadata_;
  ChdCodecs codecs_;
  std::vector<uint8_t> compressed_;  // one stored hunk's bytes
};

}  // namespace PS1

#endif
