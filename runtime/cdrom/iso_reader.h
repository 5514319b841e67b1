// Disc images as a CD drive sees them: sectors by LBA (2,048 bytes of user
// data, or the whole 2,352-byte raw sector where the image has it), a track
// table and the ISO9660 files of the data track. Reads cue sheets with their
// BIN files, CHD files and single raw images (2,352- or 2,048-byte sectors).
//
// LBA 0 is the first sector of the image (disc time 00:02:00). Nothing here
// reports by message or exception: failures answer false, 0 or null and
// leave the reader usable. One instance per user and thread.
#ifndef PSX_CDROM_ISO_READER_H
#define PSX_CDROM_ISO_READER_H

#include "runtime/cdrom/chd.h"
#include "runtime/cdrom/disc_file.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace PS1 {

struct TrackEntry {
  int32_t number = 0;
  bool audio = false;
  uint32_t start_lba = 0;   // INDEX 01
  uint32_t pregap_lba = 0;  // INDEX 00; start_lba without a pregap
};

// One BIN file of a cue sheet (or the raw image), open while the reader is;
// a file whose tracks differ in sector geometry has a segment per stretch.
struct BinSegment {
  std::string path;
  DiscFile stream;
  uint32_t first_lba = 0;
  uint32_t sector_count = 0;
  bool raw = false;             // 2,352-byte sectors
  uint32_t sector_bytes = 2048;  // 2,352, 2,336 or 2,048
  uint32_t user_offset = 0;     // of the 2,048 user bytes within a sector
  uint64_t byte_offset = 0;     // of the first sector within the file
};

// CHD track types, from the TYPE text of the track metadata.
enum class CHDTrackMode : uint32_t {
  Mode1 = 0,         // "MODE1": 2,048 bytes at frame offset 0
  Mode1Raw = 1,      // "MODE1_RAW"
  Mode2 = 2,         // "MODE2": 2,336 bytes, subheader first
  Mode2Form1 = 3,    // "MODE2_FORM1": 2,048 bytes
  Mode2Form2 = 4,    // "MODE2_FORM2": 2,324 bytes
  Mode2FormMix = 5,  // "MODE2_FORM_MIX": 2,336 bytes, subheader first
  Mode2Raw = 6,      // "MODE2_RAW"
  Audio = 7,         // "AUDIO": samples stored big-endian
};

// A run of LBAs backed by consecutive CHD frames (or zeros, for a pregap
// the file does not store).
struct CHDSpan {
  uint32_t first_lba = 0;
  uint32_t frames = 0;
  uint64_t frame_offset = 0;
  CHDTrackMode mode = CHDTrackMode::Mode1;
  bool stored = true;
};

struct CHDState {
  std::unique_ptr<ChdFile> file;
  uint32_t hunk_bytes = 0;
  uint32_t frames_per_hunk = 0;
  int32_t cached_hunk = -1;
  uint32_t total_frames = 0;  // pregaps the file does not store included
  std::vector<uint8_t> hunk_buffer;
  std::vector<CHDSpan> spans;
};

// One ISO9660 directory record.
struct ISOFileEntry {
  std::string name;  // without the ";1" version suffix; case as stored
  uint32_t lba = 0;
  uint32_t size = 0;
  bool is_directory = false;
};

class ISOReader {
 public:
  ISOReader();
  ~ISOReader();
  ISOReader(const ISOReader&) = delete;
  ISOReader& operator=(const ISOReader&) = delete;

  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return is_open; }

  bool ReadSector(uint32_t lba, uint8_t* out);
  bool ReadRawSector(uint32_t lba, uint8_t* out);

  int TrackCount() const { return static_cast<int>(tracks.size()); }
  uint32_t TrackStartLBA(int track) const;
  uint32_t TrackPregapLBA(int track) const;
  bool TrackIsAudio(int track) const;

  // Also the lead-out LBA.
  uint32_t GetSectorCount() const;
  BinSegment* SegmentForLBA(uint32_t lba);

  std::string GetVolumeID() const { return volume_id; }
  std::string GetBinPath() const { return bin_path; }
  // Root directory extent: LBA in the low 32 bits, byte size in the high.
  uint64_t GetRootDirectory() const { return root_directory; }

  bool ParseVolumeDescriptor();

  // ISO9660 files: the root directory and the folders directly below it.
  uint32_t Read733(const uint8_t* p) const;
  bool ParseDirectoryRecord(const uint8_t* record, ISOFileEntry& entry) const;
  std::vector<ISOFileEntry> ListFilesByLBA(uint32_t lba, uint32_t size);
  std::vector<ISOFileEntry> ListFiles(const std::string& dir);
  bool FindFile(const std::string& name, ISOFileEntry& entry);
  uint64_t ReadFile(const std::string& name, uint8_t* out, uint64_t max);
  uint32_t GetFileSize(const std::string& name);

 private:
  bool OpenChd(const std::string& path);
  bool OpenSegments(const std::string& path, bool cue);

  bool is_open = false;
  std::string volume_id;
  std::string bin_path;
  uint64_t root_directory = 0;
  std::vector<TrackEntry> tracks;
  std::vector<BinSegment> segments;
  std::unique_ptr<CHDState> chd;
};

// Largest directory extent ListFilesByLBA reads: far beyond any real disc.
inline constexpr uint32_t kIsoMaxDirectoryBytes = 4u << 20;

}  // namespace PS1

// The interface the CD-ROM controller uses. Every successful sector read
// passes through the mod runtime's disc patcher. int results: 1 success.
extern "C" {

PS1::ISOReader* iso_open(const char* path);
void iso_close(PS1::ISOReader* reader);
int iso_read_sector(PS1::ISOReader* reader, int lba, uint8_t* buffer);
int iso_read_raw_sector(PS1::ISOReader* reader, int lba, uint8_t* buffer, int buffer_length);
uint32_t iso_sector_count(PS1::ISOReader* reader);
int iso_track_count(PS1::ISOReader* reader);
uint32_t iso_track_start_lba(PS1::ISOReader* reader, int track);
uint32_t iso_track_pregap_lba(PS1::ISOReader* reader, int track);
int iso_track_is_audio(PS1::ISOReader* reader, int track);

}

#endif
