/*
 * Presents a CHD, a cue sheet with its files, or a lone raw image as one run of sectors numbered
 * from 0. Open picks the backend by extension: OpenChd builds spans over decompressed frames and
 * OpenSegments builds segments over plain files, while both fill the same track table. ReadSector
 * and ReadRawSector translate an LBA through whichever map exists and return user data or the full
 * 2,352 bytes. CHD reads share a one-hunk cache that changes on each miss. The C functions at the
 * end wrap the reader and pass sectors to the mod hook after a successful read.
 */
#include "runtime/cdrom/iso_reader.h"

#include "runtime/cdrom/cd_ecc.h"
#include "runtime/cdrom/cue.h"
#include "runtime/core/host_hooks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace PS1 {
namespace {

constexpr uint32_t kRaw = kCdSectorBytes;
constexpr uint32_t kUser = 2048;

struct ModeName {
  const char* text;
  CHDTrackMode mode;
};

// Matched exactly against the TYPE word of the track metadata; a type not listed here makes
// OpenChd refuse the image.
constexpr ModeName kModeNames[] = {
    {"MODE1", CHDTrackMode::Mode1},           {"MODE1_RAW", CHDTrackMode::Mode1Raw},
    {"MODE2", CHDTrackMode::Mode2},           {"MODE2_FORM1", CHDTrackMode::Mode2Form1},
    {"MODE2_FORM2", CHDTrackMode::Mode2Form2}, {"MODE2_FORM_MIX", CHDTrackMode::Mode2FormMix},
    {"MODE2_RAW", CHDTrackMode::Mode2Raw},     {"AUDIO", CHDTrackMode::Audio},
};

// Types whose frames hold whole 2,352-byte sectors. The others store their
// payload at frame offset 0 and have no raw sector to give.
bool is_raw_mode(CHDTrackMode m) {
  return m == CHDTrackMode::Mode1Raw || m == CHDTrackMode::Mode2Raw || m == CHDTrackMode::Audio;
}

// Where the 2,048 user bytes start within a frame of that type.
uint32_t user_data_offset(CHDTrackMode m) {
  switch (m) {
    case CHDTrackMode::Mode1:
    case CHDTrackMode::Mode2Form1:
    case CHDTrackMode::Mode2Form2:
      return 0;
    case CHDTrackMode::Mode2:
    case CHDTrackMode::Mode2FormMix:
      return 8;  // after the subheader
    case CHDTrackMode::Mode1Raw:
      // 12 sync bytes and 4 header bytes; the Mode 2 layout below adds 8 subheader bytes to reach
      // 24.
      return 16;
    case CHDTrackMode::Mode2Raw:
    case CHDTrackMode::Audio:
      return 24;
  }
  return 24;
}

// A stretch of a BIN file whose sectors share one geometry.
struct Run {
  uint32_t first_frame, sector_bytes, user_offset;
};

// The stretches of file `fi`: a new one at each track (from its INDEX 00,
// else 01) whose TRACK mode changes the geometry. Without a known mode the
// file size decides, as for a raw image.
std::vector<Run> file_runs(const PSXBrenmarkV4::CueSheet& sheet, uint64_t fi, uint64_t size) {
  std::vector<Run> runs;
  for (const auto& t : sheet.tracks) {
    if (t.file_index != fi || t.sector_bytes == 0) continue;
    // Neighbouring tracks with the same geometry share a run, so a file of raw data and raw audio
    // tracks stays in one piece.
    if (!runs.empty() && runs.back().sector_bytes == t.sector_bytes && runs.back().user_offset == t.user_offset)
      continue;
    // The first run always starts at frame 0, so frames ahead of the first track's index are still
    // mapped.
    const uint32_t first = runs.empty() ? 0 : t.has_index00 ? t.index00_frames : t.index01_frames;
    runs.push_back({first, t.sector_bytes, t.user_offset});
  }
  if (runs.empty()) runs.push_back(size % kRaw == 0 ? Run{0, kRaw, 24} : Run{0, kUser, 0});
  return runs;
}

const CHDSpan* find_span(const CHDState& state, uint32_t lba) {
  // Subtracting after the first test avoids computing first_lba + frames, which could overflow 32
  // bits.
  for (const CHDSpan& s : state.spans)
    if (lba >= s.first_lba && lba - s.first_lba < s.frames) return &s;
  return nullptr;
}

// One CHD frame's 2,352 sector bytes (audio turned little-endian).
bool read_chd_raw(CHDState& state, uint32_t lba, uint8_t* out, CHDTrackMode* mode_out) {
  const CHDSpan* span = find_span(state, lba);
  if (!span) return false;
  if (mode_out) *mode_out = span->mode;
  // A pregap that the CHD only declares has no frames in the file; it reads as zeros and must not
  // use its frame_offset.
  if (!span->stored) {
    std::memset(out, 0, kRaw);
    return true;
  }
  const uint64_t f = span->frame_offset + (lba - span->first_lba);
  // With 8 frames per hunk, frame 21 is in hunk 2 at position 5.
  const uint64_t hunk = f / state.frames_per_hunk;
  const uint64_t k = f % state.frames_per_hunk;
  // The cache index is a signed 32-bit value, so larger hunk numbers are refused before the cast.
  if (hunk >= state.file->header().hunk_count || hunk > INT32_MAX) return false;
  if (k * kCdFrameBytes + kRaw > state.hunk_buffer.size()) return false;
  if (static_cast<int32_t>(hunk) != state.cached_hunk) {
    if (!state.file->ReadHunk(static_cast<uint32_t>(hunk), state.hunk_buffer.data())) {
      // A failed read may have overwritten part of the buffer, so the old hunk number must no
      // longer count as cached.
      state.cached_hunk = -1;
      return false;
    }
    state.cached_hunk = static_cast<int32_t>(hunk);
  }
  const uint8_t* src = state.hunk_buffer.data() + k * kCdFrameBytes;
  if (span->mode == CHDTrackMode::Audio) {
    // Swaps the two bytes of each 16-bit sample; 2,352 is even, so i + 1 stays inside the sector.
    for (uint32_t i = 0; i < kRaw; i += 2) {
      out[i] = src[i + 1];
      out[i + 1] = src[i];
    }
  } else {
    std::memcpy(out, src, kRaw);
  }
  return true;
}

}  // namespace

ISOReader::ISOReader() = default;
ISOReader::~ISOReader() { Close(); }

void ISOReader::Close() {
  chd.reset();
  segments.clear();
  tracks.clear();
  volume_id.clear();
  bin_path.clear();
  root_directory = 0;
  is_open = false;
}

bool ISOReader::Open(const std::string& path) {
  // Lets a reader be opened again, and makes sure that a failed Open leaves nothing of the former
  // disc behind.
  Close();
  // Only regular files: a folder or FIFO never gets as far as a read.
  if (!is_regular_disc_file(path)) return false;
  bool ok;
  if (PSXBrenmarkV4::path_has_extension_ci(path, ".chd"))
    ok = OpenChd(path);
  else
    ok = OpenSegments(path, PSXBrenmarkV4::path_has_extension_ci(path, ".cue"));
  if (!ok) {
    Close();
    return false;
  }
  // Must be set before the descriptor is parsed, because ReadSector refuses to work on a closed
  // reader.
  is_open = true;
  // A disc without an ISO9660 volume still opens, since its sectors and tracks remain readable. A
  // zero root_directory then makes the file listing come back empty.
  if (!ParseVolumeDescriptor()) {
    volume_id.clear();
    root_directory = 0;
  }
  return true;
}

bool ISOReader::OpenChd(const std::string& path) {
  auto state = std::make_unique<CHDState>();
  state->file = ChdFile::Open(path);
  if (!state->file) return false;
  const uint32_t hunk_bytes = state->file->header().hunk_bytes;
  // Frames must fill hunks exactly; read_chd_raw divides by frames_per_hunk and never joins a
  // frame from two hunks.
  if (hunk_bytes == 0 || hunk_bytes % kCdFrameBytes != 0) return false;
  state->hunk_bytes = hunk_bytes;
  state->frames_per_hunk = hunk_bytes / kCdFrameBytes;
  state->hunk_buffer.assign(hunk_bytes, 0);

  // The two counters drift apart: a declared but unstored pregap advances only the LBA, and
  // padding between tracks advances only the file frame.
  uint64_t lba = 0;     // running LBA, unstored pregaps included
  uint64_t offset = 0;  // running frame of the CHD
  std::vector<TrackEntry> table;
  for (uint32_t i = 0; i < 99; ++i) {
    char text[256];
    // Cleared and read with a limit of 255, so the text handed to sscanf always ends in a zero
    // byte.
    std::memset(text, 0, sizeof text);
    int number = 0, frames = 0, pregap = 0, postgap = 0;
    char type[64] = {}, subtype[64] = {}, pgtype[64] = {}, pgsub[64] = {};
    bool v2 = true;
    // The newer track record is preferred, and the older one is tried only when this index has
    // none. When both are absent, the table ends.
    ChdMetaResult r = state->file->Metadata(kChdMetaCdTrack2, i, text, 255, nullptr);
    if (r == ChdMetaResult::Found) {
      if (std::sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d PGTYPE:%63s PGSUB:%63s POSTGAP:%d",
                      &number, type, subtype, &frames, &pregap, pgtype, pgsub, &postgap) != 8)
        return false;
    } else if (r == ChdMetaResult::NotFound) {
      std::memset(text, 0, sizeof text);
      r = state->file->Metadata(kChdMetaCdTrack, i, text, 255, nullptr);
      if (r == ChdMetaResult::NotFound) break;
      if (r != ChdMetaResult::Found) return false;
      if (std::sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d", &number, type, subtype, &frames) != 4)
        return false;
      v2 = false;
      pregap = 0;
    } else {
      return false;
    }
    // Tracks must be numbered 1, 2, 3 and so on without gaps.
    if (number != static_cast<int>(i) + 1 || frames <= 0) return false;
    const ModeName* mode = nullptr;
    for (const ModeName& m : kModeNames)
      if (std::strcmp(type, m.text) == 0) mode = &m;
    if (!mode) return false;
    const bool audio = mode->mode == CHDTrackMode::Audio;
    const uint32_t n = static_cast<uint32_t>(frames);
    // A PGTYPE starting with V means the pregap frames are in the file and already counted in
    // FRAMES.
    const bool pregap_stored = pgtype[0] == 'V' || pgtype[0] == 'v';
    // Checked in 64 bits before any of the 32-bit casts below, which would otherwise wrap.
    if (lba + (v2 && pregap > 0 && !pregap_stored ? uint64_t(pregap) : 0) + n > UINT32_MAX) return false;
    if (v2 && pregap > 0 && pregap_stored) {
      // The pregap is stored, as the track's first frames.
      const uint32_t p = std::min(static_cast<uint32_t>(pregap), n);
      state->spans.push_back({static_cast<uint32_t>(lba), n, offset, mode->mode, true});
      table.push_back({number, audio, static_cast<uint32_t>(lba + p), static_cast<uint32_t>(lba)});
      lba += n;
    } else if (v2 && pregap > 0) {
      // An unstored pregap takes disc time but no file frames. With lba 1,000, pregap 150 and 500
      // frames, the silent span covers 1,000 to 1,149, the track starts at 1,150 and the next LBA
      // is 1,650.
      const uint32_t p = static_cast<uint32_t>(pregap);
      state->spans.push_back({static_cast<uint32_t>(lba), p, 0, mode->mode, false});
      state->spans.push_back({static_cast<uint32_t>(lba + p), n, offset, mode->mode, true});
      table.push_back({number, audio, static_cast<uint32_t>(lba + p), static_cast<uint32_t>(lba)});
      lba += uint64_t{p} + n;
    } else {
      state->spans.push_back({static_cast<uint32_t>(lba), n, offset, mode->mode, true});
      table.push_back({number, audio, static_cast<uint32_t>(lba), static_cast<uint32_t>(lba)});
      lba += n;
    }
    // Tracks start on a multiple of four frames in the file.
    offset = (offset + n + 3) & ~uint64_t{3};
  }
  if (table.empty()) return false;
  state->total_frames = static_cast<uint32_t>(lba);
  // The reader's own members change only after the whole table has been accepted.
  tracks = std::move(table);
  bin_path = path;
  chd = std::move(state);
  return true;
}

// Lays the files end to end in sheet order and cuts each one into segments of equal sector
// geometry. A raw image takes the same path with an empty sheet, so its size alone decides the
// geometry and it gets one data track.
bool ISOReader::OpenSegments(const std::string& path, bool cue) {
  std::vector<std::string> files;
  PSXBrenmarkV4::CueSheet sheet;
  if (cue) {
    sheet = PSXBrenmarkV4::parse_cue_sheet(path);
    if (!sheet.loaded || sheet.files.empty() || sheet.has_non_binary_file()) return false;
    for (const auto& f : sheet.files) {
      if (!f.exists) return false;  // missing or not a regular file
      files.push_back(f.resolved_path.string());
    }
  } else {
    files.push_back(path);
  }

  uint64_t first = 0;
  std::vector<uint32_t> file_first_lba;
  for (size_t fi = 0; fi < files.size(); ++fi) {
    DiscFile probe;
    if (!probe.Open(files[fi])) return false;
    const uint64_t size = probe.Size();
    if (size == 0) return false;
    // Recorded per file because cue indexes count from the start of their own file, not of the
    // disc.
    file_first_lba.push_back(static_cast<uint32_t>(first));
    const std::vector<Run> runs = file_runs(sheet, fi, size);
    uint64_t at = 0;
    for (size_t k = 0; k < runs.size(); ++k) {
      const Run& run = runs[k];
      if (k > 0) {
        const Run& prev = runs[k - 1];
        if (run.first_frame < prev.first_frame) return false;  // tracks out of order
        // Each earlier stretch is measured with its own sector size: if 1,000 frames of 2,048
        // bytes come first, the next run starts at byte 2,048,000.
        at += uint64_t{run.first_frame - prev.first_frame} * prev.sector_bytes;
      }
      uint64_t count = 0;
      if (k + 1 < runs.size())
        count = runs[k + 1].first_frame >= run.first_frame ? runs[k + 1].first_frame - run.first_frame : 0;
      else if (size > at)
        count = (size - at) / run.sector_bytes;  // a partial last sector is dropped
      if (first + count > UINT32_MAX) return false;
      BinSegment seg;
      seg.path = files[fi];
      // The first segment takes over the handle used to read the size. Further segments of the
      // file open their own, as a DiscFile cannot be copied.
      if (k == 0) {
        seg.stream = std::move(probe);
      } else if (!seg.stream.Open(files[fi])) {
        return false;
      }
      seg.first_lba = static_cast<uint32_t>(first);
      seg.sector_count = static_cast<uint32_t>(count);
      seg.raw = run.sector_bytes == kRaw;
      seg.sector_bytes = run.sector_bytes;
      seg.user_offset = run.user_offset;
      // Byte position of the segment's first sector, to which the read functions add whole
      // sectors.
      seg.byte_offset = at;
      first += count;
      segments.push_back(std::move(seg));
    }
  }
  for (const auto& t : sheet.tracks) {
    const uint32_t base = file_first_lba[t.file_index];
    // A track without INDEX 00 has no pregap, so both LBAs are equal. If its file starts at LBA
    // 5,000 and the indexes are 0 and 150, the pregap is at 5,000 and the start at 5,150.
    tracks.push_back({t.number, t.audio, base + t.index01_frames,
                      base + (t.has_index00 ? t.index00_frames : t.index01_frames)});
  }
  if (tracks.empty()) tracks.push_back({1, false, 0, 0});
  bin_path = segments.front().path;
  return true;
}

// An unknown track number gives 0, which is also a valid start; check against TrackCount to tell
// the two apart.
uint32_t ISOReader::TrackStartLBA(int track) const {
  for (const TrackEntry& t : tracks)
    if (t.number == track) return t.start_lba;
  return 0;
}

uint32_t ISOReader::TrackPregapLBA(int track) const {
  for (const TrackEntry& t : tracks)
    if (t.number == track) return t.pregap_lba;
  return 0;
}

bool ISOReader::TrackIsAudio(int track) const {
  for (const TrackEntry& t : tracks)
    if (t.number == track) return t.audio;
  return false;
}

uint32_t ISOReader::GetSectorCount() const {
  if (!is_open) return 0;
  if (chd) return chd->total_frames;
  if (segments.empty()) return 0;
  // Segments follow one another without gaps, so the end of the last one is the size of the disc.
  return segments.back().first_lba + segments.back().sector_count;
}

BinSegment* ISOReader::SegmentForLBA(uint32_t lba) {
  for (BinSegment& s : segments)
    if (lba >= s.first_lba && lba - s.first_lba < s.sector_count) return &s;
  return nullptr;
}

// Copies 2,048 user bytes whatever the track's sector layout, so the buffer must hold that many.
// An LBA outside the disc fails and does not give zeros.
bool ISOReader::ReadSector(uint32_t lba, uint8_t* out) {
  if (!out || !is_open) return false;
  if (chd) {
    uint8_t raw[kRaw];
    CHDTrackMode mode = CHDTrackMode::Mode1;
    if (!read_chd_raw(*chd, lba, raw, &mode)) return false;
    std::memcpy(out, raw + user_data_offset(mode), kUser);
    return true;
  }
  const BinSegment* seg = SegmentForLBA(lba);
  if (!seg) return false;
  const uint64_t index = lba - seg->first_lba;
  // The user offset comes last because it counts from the start of the sector.
  const uint64_t at = seg->byte_offset + index * seg->sector_bytes + seg->user_offset;
  return seg->stream.ReadAt(at, out, kUser);
}

bool ISOReader::ReadRawSector(uint32_t lba, uint8_t* out) {
  if (!out || !is_open) return false;
  if (chd) {
    const CHDSpan* span = find_span(*chd, lba);
    // Tested before reading, since read_chd_raw would also copy a frame that holds just a payload.
    if (!span || !is_raw_mode(span->mode)) return false;
    return read_chd_raw(*chd, lba, out, nullptr);
  }
  const BinSegment* seg = SegmentForLBA(lba);
  if (!seg || !seg->raw) return false;
  return seg->stream.ReadAt(seg->byte_offset + uint64_t{lba - seg->first_lba} * kRaw, out, kRaw);
}

bool ISOReader::ParseVolumeDescriptor() {
  uint8_t pvd[kUser];
  if (!ReadSector(16, pvd) || pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0) return false;
  volume_id.clear();
  // Drops every space and zero byte, also between words, so "MY GAME" becomes "MYGAME".
  for (int i = 40; i < 72; ++i)
    if (pvd[i] != 0x00 && pvd[i] != 0x20) volume_id.push_back(static_cast<char>(pvd[i]));
  // The root folder's record starts at byte 156, with its LBA at +2 and its size at +10. Both are
  // packed into one value, which ListFiles takes apart.
  root_directory = uint64_t{Read733(pvd + 158)} | (uint64_t{Read733(pvd + 166)} << 32);
  return true;
}

}  // namespace PS1

extern "C" {

// The caller owns the result and must give it to iso_close. A null path, a failed allocation and
// an image that does not open all return null.
PS1::ISOReader* iso_open(const char* path) {
  if (!path) return nullptr;
  auto* reader = new (std::nothrow) PS1::ISOReader();
  if (!reader) return nullptr;
  if (!reader->Open(path)) {
    delete reader;
    return nullptr;
  }
  return reader;
}

void iso_close(PS1::ISOReader* reader) { delete reader; }

// A negative lba turns into a large unsigned one: -1 becomes 4,294,967,295, which no disc reaches
// because the frame total is capped at that value. The hook runs only after a successful read and
// works on the caller's buffer.
int iso_read_sector(PS1::ISOReader* reader, int lba, uint8_t* buffer) {
  if (!reader || !reader->ReadSector(static_cast<uint32_t>(lba), buffer)) return 0;
  if (g_psx_mod_sector_hook) g_psx_mod_sector_hook(static_cast<uint32_t>(lba), 0, buffer, 2048);
  return 1;
}

// The length is tested before the read, so a short buffer is left untouched. The hook's second
// argument is 1 here and 0 for user data.
int iso_read_raw_sector(PS1::ISOReader* reader, int lba, uint8_t* buffer, int buffer_length) {
  if (!reader || buffer_length < 2352 || !reader->ReadRawSector(static_cast<uint32_t>(lba), buffer)) return 0;
  if (g_psx_mod_sector_hook) g_psx_mod_sector_hook(static_cast<uint32_t>(lba), 1, buffer, 2352);
  return 1;
}

uint32_t iso_sector_count(PS1::ISOReader* reader) { return reader ? reader->GetSectorCount() : 0; }
// A null reader reports one track, while the other queries answer 0.
int iso_track_count(PS1::ISOReader* reader) { return reader ? reader->TrackCount() : 1; }
uint32_t iso_track_start_lba(PS1::ISOReader* reader, int track) {
  return reader ? reader->TrackStartLBA(track) : 0;
}
uint32_t iso_track_pregap_lba(PS1::ISOReader* reader, int track) {
  return reader ? reader->TrackPregapLBA(track) : 0;
}
int iso_track_is_audio(PS1::ISOReader* reader, int track) {
  return reader && reader->TrackIsAudio(track) ? 1 : 0;
}

}  // extern "C"
