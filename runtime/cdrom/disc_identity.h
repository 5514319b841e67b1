// Disc identification: whether an image is the expected game and how it is
// laid out. Resolves the path as mounting would, fingerprints the table of
// contents, checks for an ISO9660 volume, finds the boot serial and its
// region, optionally computes the image's CRC-32 and judges the disc against
// a netplay expectation. Problems become a message, never an exception.
#ifndef PSX_CDROM_DISC_IDENTITY_H
#define PSX_CDROM_DISC_IDENTITY_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "config/netplay_disc.h"

namespace PSXBrenmarkV4 {

struct DiscIdentity {
  bool opened = false;      // the CHD, or the data file of any other image, opened for the scan
  bool iso_header = false;  // an ISO9660 primary volume descriptor was found
  std::string volume_label;
  std::string boot_serial;  // "SLUS-09931" form; empty when none
  std::string region;       // "NTSC-U", "PAL", "NTSC-J" or empty
  bool expected_serial_given = false;
  bool serial_match = false;
  bool crc_computed = false;
  uint32_t crc32 = 0;
  bool crc_check_requested = false;
  bool crc_match = false;
  bool via_cue = false;
  bool fell_back_to_data_file = false;
  bool replaced_raw_image = false;
  bool toc_read = false;
  int32_t track_count = 0;
  uint32_t leadout_lba = 0;
  std::string toc_fingerprint;  // 64 lower-case hex digits; empty without toc_read
  bool netplay_ok = true;
  std::string netplay_message;
  std::string message;  // the last problem met; empty when none
};

// The serial scan reads at most this much of an image.
inline constexpr size_t kDiscScanBytes = 16u << 20;

// check_crc makes crc_match meaningful; compute_crc computes the CRC-32 (a
// whole-image read, for explicit checks only); expect may be null.
DiscIdentity identify_disc(const std::filesystem::path& image, const std::string& expected_serial,
                           uint32_t expected_crc, bool check_crc, bool compute_crc,
                           const NetplayDiscExpect* expect);

// Sets netplay_ok and netplay_message; the first failing test wins.
void apply_netplay_disc_expect(DiscIdentity& identity, const NetplayDiscExpect& expect);

// The boot serial after the first usable "cdrom:" in the bytes ("ABCD-12345"), or "".
std::string scan_boot_serial(std::string_view bytes);
// Region of a serial by its first four characters, or "".
std::string region_from_serial(std::string_view serial);

}  // namespace PSXBrenmarkV4

#endif
