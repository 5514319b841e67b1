/*
 * Fills one DiscIdentity in two passes over the image: a mount through ISOReader for the track
 * layout and its SHA-256 fingerprint, then a separate content scan. identify_disc takes the mount
 * and data paths from resolve_disc_path, and the mount path's extension sends the scan to
 * scan_chd, which reads decoded sectors, or to scan_file, which reads the data file's bytes.
 * Either scan needs a volume descriptor before it goes on to the label, the boot serial and the
 * optional CRC. The helpers write straight into the shared DiscIdentity, so a later message
 * replaces an earlier one.
 */
#include "runtime/cdrom/disc_identity.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/cdrom/disc_file.h"
#include "runtime/cdrom/disc_path.h"
#include "runtime/cdrom/iso_reader.h"
#include "platform/hash.h"

namespace PSXBrenmarkV4 {
namespace {

constexpr size_t kSectorUserBytes = 2048;
constexpr size_t kRawSectorBytes = 2352;
// The descriptor sits in sector 16, and a raw Mode 2 sector puts 12 sync, 4 header and 8 subheader
// bytes ahead of its user data, hence the 24.
constexpr uint64_t kRawDescriptorOffset = 16 * kRawSectorBytes + 24;  // 37,656
constexpr uint64_t kCookedDescriptorOffset = 16 * kSectorUserBytes;   // 32,768
constexpr uint64_t kCrcPieceBytes = 1u << 20;
// 16,777,216 / 2,048 = 8,192 sectors.
constexpr uint32_t kChdScanSectors = kDiscScanBytes / kSectorUserBytes;

// Plain ASCII arithmetic, so the result does not depend on the locale.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

// Type 1 marks the primary descriptor and byte 6 is its version. The caller must supply at least 7
// bytes here, and 72 before calling label_of.
bool is_descriptor(const uint8_t* d) { return d[0] == 1 && std::memcmp(d + 1, "CD001", 5) == 0 && d[6] == 1; }

// The volume identifier is a 32-byte field padded with spaces. Trimming only the tail keeps inner
// spaces, and a blank field gives an empty label.
std::string label_of(const uint8_t* d) {
  std::string label(reinterpret_cast<const char*>(d + 40), 32);
  const size_t end = label.find_last_not_of(" \t");
  label.resize(end == std::string::npos ? 0 : end + 1);
  return label;
}

// Hashes a text form of the layout, so every byte of that text is part of the result: a changed
// label, order or version line gives new fingerprints that no longer equal a stored
// required_disc_fp. A data track 1 at LBA 0 contributes "t=1,a=0,start=0,pregap=0".
std::string toc_fingerprint(PS1::ISOReader& reader, int32_t tracks, uint32_t leadout) {
  std::string text = "psxbrenmark-toc-v1\ntracks=" + std::to_string(tracks) + "\nleadout=" +
                     std::to_string(leadout) + "\n";
  for (int t = 1; t <= tracks; ++t) {
    text += "t=" + std::to_string(t) + ",a=" + (reader.TrackIsAudio(t) ? "1" : "0") +
            ",start=" + std::to_string(reader.TrackStartLBA(t)) +
            ",pregap=" + std::to_string(reader.TrackPregapLBA(t)) + "\n";
  }
  uint8_t digest[PSX_SHA256_DIGEST_SIZE];
  psx_sha256_compute(text.data(), text.size(), digest);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : digest) {
    // High nibble first, so 0xA5 becomes "a5".
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

// "SLUS-09931" is also looked for in the boot file's own spelling, SLUS_099.31.
void match_serial(DiscIdentity& id, std::string_view scan, const std::string& expected) {
  const std::string e = upper(expected);
  std::string a = e;
  // Other shapes are not rewritten; the second search then just repeats the first.
  if (e.size() == 10 && e[4] == '-') a = e.substr(0, 4) + "_" + e.substr(5, 3) + "." + e.substr(8, 2);
  // The byte search is case-sensitive against upper-case text. A lower-case boot path can still
  // match through boot_serial, which scan_boot_serial has already raised to upper case.
  id.serial_match = scan.find(e) != std::string_view::npos || scan.find(a) != std::string_view::npos ||
                    (!id.boot_serial.empty() && id.boot_serial == e);
}

void set_crc(DiscIdentity& id, uint32_t crc, bool check_crc, uint32_t expected) {
  id.crc32 = crc;
  id.crc_computed = true;
  // Without a requested check crc_match stays false, so it means something only together with
  // crc_check_requested.
  if (check_crc) id.crc_match = crc == expected;
}

void region_after_scan(DiscIdentity& id, const std::string& expected_serial) {
  // A serial found on the disc outranks the expected one. When none was found, the region
  // describes the game asked for rather than anything read from the image.
  id.region = region_from_serial(id.boot_serial.empty() ? expected_serial : id.boot_serial);
}

void scan_chd(DiscIdentity& id, const std::string& path, const std::string& expected_serial,
              uint32_t expected_crc, bool check_crc, bool compute_crc) {
  PS1::ISOReader reader;
  if (!reader.Open(path)) {
    id.message = "Could not open or decode the CHD disc image.";
    return;
  }
  id.opened = true;
  // Sized for a raw sector because the CRC loop reuses it; ReadSector fills only the first 2,048
  // bytes.
  uint8_t sector[kRawSectorBytes];
  id.iso_header = reader.ReadSector(16, sector) && is_descriptor(sector);
  if (!id.iso_header) {
    id.message = "No ISO9660 CD001 header was found in the CHD data track.";
    id.region = region_from_serial(expected_serial);
    return;
  }
  id.volume_label = label_of(sector);

  const uint32_t sectors = reader.GetSectorCount();
  const uint32_t n = std::min(sectors, kChdScanSectors);
  std::vector<char> scan(static_cast<size_t>(n) * kSectorUserBytes);
  bool scanned = true;
  // Sectors are packed back to back as user data only, so text that crosses a sector boundary
  // stays contiguous for the search. The first failed read abandons the whole scan.
  for (uint32_t lba = 0; lba < n && scanned; ++lba)
    scanned = reader.ReadSector(lba, reinterpret_cast<uint8_t*>(scan.data()) + lba * kSectorUserBytes);
  if (!scanned) {
    id.message = "The CHD header is present, but its data track could not be scanned.";
  } else {
    const std::string_view bytes(scan.data(), scan.size());
    id.boot_serial = scan_boot_serial(bytes);
    if (id.expected_serial_given) match_serial(id, bytes, expected_serial);
  }
  region_after_scan(id, expected_serial);

  if (!compute_crc) return;
  uint32_t crc = 0xFFFFFFFFu;
  // Covers the raw sectors of all tracks, not the bytes of the CHD file. A track type that holds
  // no raw sectors makes ReadRawSector fail, which ends here without a CRC.
  for (uint32_t lba = 0; lba < sectors; ++lba) {
    if (!reader.ReadRawSector(lba, sector)) {
      id.crc_computed = false;
      id.message = "The CHD opened, but a raw sector could not be decoded.";
      return;
    }
    crc = crc32_update(crc, sector, kRawSectorBytes);
  }
  // The running value starts at all ones and is inverted only once, after the last sector;
  // inverting per piece would break the chaining.
  set_crc(id, ~crc, check_crc, expected_crc);
}

// False when the image has no descriptor at either standard place.
bool find_descriptor(const PS1::DiscFile& file, uint8_t* d) {
  // The size is tested before each read, so a file too short for one layout simply moves on to the
  // next test. On false, the buffer may hold bytes that are not a descriptor.
  const uint64_t size = file.Size();
  if (size >= kRawDescriptorOffset + kSectorUserBytes && file.ReadAt(kRawDescriptorOffset, d, kSectorUserBytes) &&
      is_descriptor(d))
    return true;
  return size >= kCookedDescriptorOffset + kSectorUserBytes &&
         file.ReadAt(kCookedDescriptorOffset, d, kSectorUserBytes) && is_descriptor(d);
}

// Returns false when the data file could not be opened.
bool scan_file(DiscIdentity& id, const std::string& path, const std::string& expected_serial,
               uint32_t expected_crc, bool check_crc, bool compute_crc) {
  PS1::DiscFile file;
  if (!file.Open(path)) return false;
  id.opened = true;
  uint8_t descriptor[kSectorUserBytes];
  id.iso_header = find_descriptor(file, descriptor);
  if (!id.iso_header) {
    id.message = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
    id.region = region_from_serial(expected_serial);
    return true;
  }
  id.volume_label = label_of(descriptor);

  // Small images are scanned whole, larger ones up to the 16 MiB limit.
  const size_t n = static_cast<size_t>(std::min<uint64_t>(file.Size(), kDiscScanBytes));
  std::vector<char> scan(n);
  if (!file.ReadAt(0, scan.data(), n)) {
    id.message = "The ISO header is present, but the image could not be scanned.";
  } else {
    const std::string_view bytes(scan.data(), n);
    id.boot_serial = scan_boot_serial(bytes);
    if (id.expected_serial_given) match_serial(id, bytes, expected_serial);
  }
  region_after_scan(id, expected_serial);

  // Reached even when the serial scan failed, so a CRC can exist beside an empty boot_serial.
  if (compute_crc) {
    // The scan buffer serves as the first piece's storage.
    scan.resize(kCrcPieceBytes);
    uint32_t crc = 0xFFFFFFFFu;
    // Reads in 1 MiB pieces to keep memory use flat: 2,500,000 bytes go as 1,048,576, 1,048,576
    // and 402,848.
    for (uint64_t at = 0; at < file.Size();) {
      const size_t len = static_cast<size_t>(std::min<uint64_t>(kCrcPieceBytes, file.Size() - at));
      if (!file.ReadAt(at, scan.data(), len)) return true;  // no CRC of a partial read
      crc = crc32_update(crc, scan.data(), len);
      at += len;
    }
    set_crc(id, ~crc, check_crc, expected_crc);
  }
  return true;
}

}  // namespace

// Takes the path after "cdrom:", drops folders and punctuation, and accepts it when it starts with
// four letters and five digits. From "cdrom:\SLUS_099.31;1" the name is "SLUS_099.31", the kept
// characters are "SLUS09931" and the result is "SLUS-09931".
std::string scan_boot_serial(std::string_view b) {
  // Every "cdrom:" ends in a colon: jump from colon to colon.
  for (size_t colon = b.find(':', 5); colon != std::string_view::npos && colon + 1 < b.size();
       colon = b.find(':', colon + 1)) {
    // Cannot underflow, because the search for colons starts at index 5.
    const size_t p = colon - 5;
    bool match = true;
    for (int i = 0; i < 5 && match; ++i) match = upper(b[p + i]) == "CDROM"[i];
    if (!match) continue;

    size_t q = colon + 1;
    while (q < b.size() && (b[q] == '\\' || b[q] == '/')) ++q;
    std::string name;
    // The length cap bounds the work when the bytes after the colon are not text and no terminator
    // follows.
    while (q < b.size() && name.size() < 33) {
      const char c = b[q];
      if (c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
      name += c;
      ++q;
    }
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    std::string kept;
    for (char c : name)
      if (is_letter(c) || is_digit(c)) kept += upper(c);
    // A name that does not qualify is not final: the loop goes on to the next colon, so a later
    // boot path can still supply the serial.
    if (kept.size() < 9) continue;
    bool serial = true;
    for (int i = 0; i < 4; ++i) serial = serial && is_letter(kept[i]);
    for (int i = 4; i < 9; ++i) serial = serial && is_digit(kept[i]);
    if (serial) return kept.substr(0, 4) + "-" + kept.substr(4, 5);
  }
  return std::string();
}

std::string region_from_serial(std::string_view serial) {
  // Only the first four characters count, so the serial works with or without its dash.
  if (serial.size() < 4) return std::string();
  const std::string prefix = upper(serial.substr(0, 4));
  static const char* const kUs[] = {"SCUS", "SLUS", "LSP9"};
  static const char* const kPal[] = {"SCES", "SLES", "SCED", "SLED"};
  static const char* const kJp[] = {"SCPS", "SLPS", "SLPM", "SCPM", "ESPM"};
  for (const char* p : kUs)
    if (prefix == p) return "NTSC-U";
  for (const char* p : kPal)
    if (prefix == p) return "PAL";
  for (const char* p : kJp)
    if (prefix == p) return "NTSC-J";
  return std::string();
}

void apply_netplay_disc_expect(DiscIdentity& id, const NetplayDiscExpect& expect) {
  id.netplay_ok = true;
  id.netplay_message.clear();
  char text[160];
  // Must come first: the track count, lead-out and fingerprint tested below are filled only when
  // the TOC was read.
  if (!id.toc_read) {
    id.netplay_message = "Disc TOC could not be opened for netplay.";
  } else if (expect.require_cue && (id.fell_back_to_data_file || !id.via_cue)) {
    id.netplay_message = "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.";
  } else if (expect.required_tracks > 0 && expect.required_tracks != id.track_count) {
    std::snprintf(text, sizeof text,
                  "Disc has %d track(s); netplay requires %d (use the supported multi-track .cue dump).",
                  id.track_count, expect.required_tracks);
    id.netplay_message = text;
  } else if (expect.has_required_leadout_lba && id.leadout_lba != expect.required_leadout_lba) {
    std::snprintf(text, sizeof text, "Disc lead-out LBA %u != required %u.", id.leadout_lba,
                  expect.required_leadout_lba);
    id.netplay_message = text;
  } else if (!expect.required_disc_fp.empty() && expect.required_disc_fp != id.toc_fingerprint) {
    id.netplay_message = "Disc TOC fingerprint does not match this build's required dump.";
  }
  // Success is defined as an empty message, so a new test must set a text to make the disc fail.
  id.netplay_ok = id.netplay_message.empty();
}

DiscIdentity identify_disc(const std::filesystem::path& image, const std::string& expected_serial,
                           uint32_t expected_crc, bool check_crc, bool compute_crc,
                           const NetplayDiscExpect* expect) {
  DiscIdentity id;
  id.expected_serial_given = !expected_serial.empty();
  id.crc_check_requested = check_crc;
  const DiscPathResolution r = resolve_disc_path(image);
  id.via_cue = r.via_cue;
  id.fell_back_to_data_file = r.fell_back_to_data_file;
  id.replaced_raw_image = r.replaced_raw_image;

  {
    // The enclosing block closes this reader before the scan opens the image again.
    PS1::ISOReader reader;
    if (reader.Open(r.mount_path.string())) {
      id.toc_read = true;
      // The fingerprint loop runs over this count, so it always describes at least one track.
      id.track_count = std::max(reader.TrackCount(), 1);
      id.leadout_lba = reader.GetSectorCount();
      id.toc_fingerprint = toc_fingerprint(reader, id.track_count, id.leadout_lba);
    } else {
      id.message = "Could not mount the disc image for TOC inspection (missing track FILE or unreadable cue).";
    }
  }

  if (upper(r.mount_path.extension().string()) == ".CHD") {
    scan_chd(id, r.mount_path.string(), expected_serial, expected_crc, check_crc, compute_crc);
    return id;
  }
  // Scans the data file rather than the mount path, which may be a cue sheet holding no sectors.
  if (!scan_file(id, r.data_path.string(), expected_serial, expected_crc, check_crc, compute_crc)) {
    id.message = r.note.empty() ? "Could not open the disc image or its CUE-referenced BIN file." : r.note;
    if (expect) apply_netplay_disc_expect(id, *expect);
    else if (!id.toc_read) id.netplay_ok = false;
    return id;
  }
  if (expect) apply_netplay_disc_expect(id, *expect);
  return id;
}

}  // namespace PSXBrenmarkV4
