// Small disc images built in code: raw Mode 2 sectors (Form 1 unless listed
// as Form 2) with a byte pattern that differs in every sector, the same
// volume as 2048-byte user sectors, cue sheets and CHDs made by chdman.
#ifndef TESTS_MODS_MOD_DISC_FIXTURE_H
#define TESTS_MODS_MOD_DISC_FIXTURE_H

#include <cstdint>
#include <set>
#include <string>

#include "support/test_support.h"

namespace mod_disc {

inline constexpr uint32_t kRaw = 2352;
inline constexpr uint32_t kUser = 2048;

inline uint8_t pattern(uint32_t lba, uint32_t i) { return static_cast<uint8_t>(lba * 131u + i * 7u + (i >> 8)); }

inline uint8_t bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

inline std::string raw_sector(uint32_t lba, bool form2 = false) {
  std::string s(kRaw, '\0');
  for (int i = 1; i <= 10; ++i) s[i] = '\xFF';
  const uint32_t frame = lba + 150;
  s[12] = static_cast<char>(bcd(frame / 4500));
  s[13] = static_cast<char>(bcd(frame / 75 % 60));
  s[14] = static_cast<char>(bcd(frame % 75));
  s[15] = 2;
  s[18] = s[22] = static_cast<char>(form2 ? 0x28 : 0x08);
  for (uint32_t i = 0; i < kUser; ++i) s[24 + i] = static_cast<char>(pattern(lba, i));
  return s;
}

inline std::string raw_image(uint32_t sectors, const std::set<uint32_t>& form2 = {}) {
  std::string out;
  for (uint32_t lba = 0; lba < sectors; ++lba) out += raw_sector(lba, form2.count(lba) != 0);
  return out;
}

inline std::string user_image(uint32_t sectors) {
  std::string out;
  for (uint32_t lba = 0; lba < sectors; ++lba) out += raw_sector(lba).substr(24, kUser);
  return out;
}

inline std::string cue_for(const std::string& bin_name) {
  return "FILE \"" + bin_name + "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
}

// dir/<stem>.bin, dir/<stem>.cue and, with chd, dir/<stem>.chd made from the
// cue by chdman (the cue and bin stay). Returns the bin path.
inline std::string write_disc(const std::string& dir, const std::string& stem, const std::string& raw, bool chd) {
  const std::string bin = dir + "/" + stem + ".bin";
  psx_test::write_file(bin, raw);
  psx_test::write_file(dir + "/" + stem + ".cue", cue_for(stem + ".bin"));
  if (chd) {
    const psx_test::RunResult r = psx_test::run_process(
        "/usr/bin/chdman", {"createcd", "-i", dir + "/" + stem + ".cue", "-o", dir + "/" + stem + ".chd", "-f"});
    if (r.exit_code != 0) return "";
  }
  return bin;
}

}  // namespace mod_disc

#endif
